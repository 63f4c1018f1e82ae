// SSE2 variants of the 8U decimate-with-blur routines: column-sum updates and row output.
//
// Same arithmetic as the scalar twins in decimate_blur_kernels.cpp, lane by lane:
//   column update  col = (col - leave) + enter in 32-bit integers (exact, so the order cannot matter);
//   nearest        cvtdq2ps (the caller's rounding mode, as the scalar int-to-float conversion), mulps by s,
//                  cvttps2dq (truncation), low 8 bits;
//   linear         ((h1 - h0) * fy + h0) * s, clamped to 0..255 in float, truncated;
//   cubic          (((w0 h0 + w1 h1) + w2 h2) + w3 h3) * s, clamped to 0..255 in float, truncated.
// Caller rows are read with unaligned loads that never pass the row's last sample of the channel; results
// for interleaved destinations are written byte by byte so other channels are never touched.
#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "resample/decimate_blur.hpp"

namespace zox {
namespace dblur {
namespace sse2 {

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Adds delta (8 x int16, already enter - leave) to col[0..7].
inline void addDelta8(int32_t *col, __m128i delta) {
  const __m128i sign = _mm_srai_epi16(delta, 15);
  const __m128i lo = _mm_unpacklo_epi16(delta, sign);
  const __m128i hi = _mm_unpackhi_epi16(delta, sign);
  __m128i *c = reinterpret_cast<__m128i *>(col);
  _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), lo));
  _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), hi));
}

void columnUpdate8uSse2(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n,
                        int32_t pixStep) {
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  if (pixStep == 1) {
    for (; k + 16 <= n; k += 16) {
      const __m128i e = enter ? load16(enter + k) : zero;
      const __m128i l = leave ? load16(leave + k) : zero;
      addDelta8(col + k, _mm_sub_epi16(_mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi8(l, zero)));
      addDelta8(col + k + 8, _mm_sub_epi16(_mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi8(l, zero)));
    }
  } else if (pixStep == 4) {
    // Two 16-byte loads cover 8 pixels; the loads end before pixel k + 8's sample, so 9 pixels must remain.
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; k + 9 <= n; k += 8) {
      const uint8_t *ep = enter ? enter + std::ptrdiff_t(k) * 4 : nullptr;
      const uint8_t *lp = leave ? leave + std::ptrdiff_t(k) * 4 : nullptr;
      const __m128i e0 = ep ? _mm_and_si128(load16(ep), low) : zero;
      const __m128i e1 = ep ? _mm_and_si128(load16(ep + 16), low) : zero;
      const __m128i l0 = lp ? _mm_and_si128(load16(lp), low) : zero;
      const __m128i l1 = lp ? _mm_and_si128(load16(lp + 16), low) : zero;
      __m128i *c = reinterpret_cast<__m128i *>(col + k);
      _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), _mm_sub_epi32(e0, l0)));
      _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), _mm_sub_epi32(e1, l1)));
    }
  }
  if (k < n)
    columnUpdate8uScalar(col + k, enter ? enter + std::ptrdiff_t(k) * pixStep : nullptr,
                         leave ? leave + std::ptrdiff_t(k) * pixStep : nullptr, n - k, pixStep);
}

void columnSet8uSse2(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep) {
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  if (pixStep == 1) {
    for (; k + 16 <= n; k += 16) {
      const __m128i x = a ? load16(a + k) : zero;
      const __m128i y = b ? load16(b + k) : zero;
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
      __m128i *c = reinterpret_cast<__m128i *>(col + k);
      _mm_storeu_si128(c, _mm_unpacklo_epi16(lo, zero));
      _mm_storeu_si128(c + 1, _mm_unpackhi_epi16(lo, zero));
      _mm_storeu_si128(c + 2, _mm_unpacklo_epi16(hi, zero));
      _mm_storeu_si128(c + 3, _mm_unpackhi_epi16(hi, zero));
    }
  } else if (pixStep == 4) {
    // As for the update: two 16-byte loads end before pixel k + 8's sample, so 9 pixels must remain.
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; k + 9 <= n; k += 8) {
      const uint8_t *ap = a ? a + std::ptrdiff_t(k) * 4 : nullptr;
      const uint8_t *bp = b ? b + std::ptrdiff_t(k) * 4 : nullptr;
      const __m128i a0 = ap ? _mm_and_si128(load16(ap), low) : zero;
      const __m128i a1 = ap ? _mm_and_si128(load16(ap + 16), low) : zero;
      const __m128i b0 = bp ? _mm_and_si128(load16(bp), low) : zero;
      const __m128i b1 = bp ? _mm_and_si128(load16(bp + 16), low) : zero;
      __m128i *c = reinterpret_cast<__m128i *>(col + k);
      _mm_storeu_si128(c, _mm_add_epi32(a0, b0));
      _mm_storeu_si128(c + 1, _mm_add_epi32(a1, b1));
    }
  }
  if (k < n)
    columnSet8uScalar(col + k, a ? a + std::ptrdiff_t(k) * pixStep : nullptr,
                      b ? b + std::ptrdiff_t(k) * pixStep : nullptr, n - k, pixStep);
}

// 8 int32 results (0..255 or low bits taken) to 8 bytes at dst with the given pixel step.
inline void storeBytes8(uint8_t *dst, int32_t pixStep, __m128i a, __m128i b) {
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
  if (pixStep == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), bytes);
    return;
  }
  alignas(16) uint8_t tmp[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(tmp), bytes);
  for (int32_t q = 0; q < 8; ++q) dst[std::ptrdiff_t(q) * pixStep] = tmp[q];
}

void rowNearest8uSse2(uint8_t *dst, int32_t pixStep, const int32_t *box, int32_t n, float s) {
  const __m128 vs = _mm_set1_ps(s);
  const __m128i low = _mm_set1_epi32(0xFF);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(box + i));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(box + i + 4));
    const __m128i r0 = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(b0), vs)), low);
    const __m128i r1 = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(b1), vs)), low);
    storeBytes8(dst + std::ptrdiff_t(i) * pixStep, pixStep, r0, r1);
  }
  if (i < n) rowNearest8uScalar(dst + std::ptrdiff_t(i) * pixStep, pixStep, box + i, n - i, s);
}

inline __m128i clampTrunc(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvttps_epi32(c);
}

void rowLinear8uSse2(uint8_t *dst, int32_t pixStep, const float *h0, const float *h1, int32_t n, float fy,
                     float s) {
  const __m128 vfy = _mm_set1_ps(fy), vs = _mm_set1_ps(s);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i r[2];
    for (int32_t q = 0; q < 2; ++q) {
      const __m128 a = _mm_loadu_ps(h0 + i + 4 * q);
      const __m128 b = _mm_loadu_ps(h1 + i + 4 * q);
      r[q] = clampTrunc(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), vfy), a), vs));
    }
    storeBytes8(dst + std::ptrdiff_t(i) * pixStep, pixStep, r[0], r[1]);
  }
  if (i < n) rowLinear8uScalar(dst + std::ptrdiff_t(i) * pixStep, pixStep, h0 + i, h1 + i, n - i, fy, s);
}

void rowCubic8uSse2(uint8_t *dst, int32_t pixStep, const float *const *h, int32_t n, const float *w,
                    float s) {
  const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]), w2 = _mm_set1_ps(w[2]), w3 = _mm_set1_ps(w[3]);
  const __m128 vs = _mm_set1_ps(s);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i r[2];
    for (int32_t q = 0; q < 2; ++q) {
      const int32_t o = i + 4 * q;
      __m128 v = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(h[0] + o)), _mm_mul_ps(w1, _mm_loadu_ps(h[1] + o)));
      v = _mm_add_ps(v, _mm_mul_ps(w2, _mm_loadu_ps(h[2] + o)));
      v = _mm_add_ps(v, _mm_mul_ps(w3, _mm_loadu_ps(h[3] + o)));
      r[q] = clampTrunc(_mm_mul_ps(v, vs));
    }
    storeBytes8(dst + std::ptrdiff_t(i) * pixStep, pixStep, r[0], r[1]);
  }
  if (i < n) {
    const float *tail[4] = {h[0] + i, h[1] + i, h[2] + i, h[3] + i};
    rowCubic8uScalar(dst + std::ptrdiff_t(i) * pixStep, pixStep, tail, n - i, w, s);
  }
}

inline __m128i loadI(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// kBoxes box sums B(x) .. B(x + kBoxes - 1) of one pixel of 2 to 4 lanes (one vector, lanes beyond the
// pixel's mean nothing), base = col + x * lanes. 32-bit wrapping sums of sums that fit 32 bits: the exact
// integers. kLanes / kWindow fix the lanes and the window at compile time (0: the run-time values).
template <int kBoxes, int kLanes, int kWindow>
inline void boxesAt(const int32_t *base, std::ptrdiff_t lanesRt, int32_t windowRt, __m128i *b) {
  const std::ptrdiff_t lanes = kLanes ? kLanes : lanesRt;
  const int32_t window = kWindow ? kWindow : windowRt;
  if (window == 1) {
    for (int q = 0; q < kBoxes; ++q) b[q] = loadI(base + q * lanes);
    return;
  }
  __m128i acc = loadI(base);
  for (int32_t u = 1; u < window; ++u) acc = _mm_add_epi32(acc, loadI(base + u * lanes));
  b[0] = acc;
  for (int q = 1; q < kBoxes; ++q) {
    acc = _mm_add_epi32(acc,
                        _mm_sub_epi32(loadI(base + (q - 1 + window) * lanes), loadI(base + (q - 1) * lanes)));
    b[q] = acc;
  }
}

inline bool oneVectorPixel(int32_t lanes) { return lanes >= 2 && lanes <= 4; }

template <int N>
using Int = std::integral_constant<int, N>;

// Runs body(Int<lanes>, Int<window>) with the common pixel sizes and windows fixed at compile time.
template <class Body>
inline void byPixel(int32_t lanes, int32_t window, Body body) {
  auto withLanes = [&](auto ln) {
    switch (window) {
      case 1:
        return body(ln, Int<1>());
      case 2:
        return body(ln, Int<2>());
      case 3:
        return body(ln, Int<3>());
      default:
        return body(ln, Int<0>());
    }
  };
  switch (lanes) {
    case 3:
      return withLanes(Int<3>());
    case 4:
      return withLanes(Int<4>());
    default:
      return withLanes(Int<0>());
  }
}

void sampleNearest8uSse2(int32_t *out, const int32_t *col, const int32_t *colIndex, int32_t cols,
                         int32_t lanes, int32_t window) {
  if (!oneVectorPixel(lanes)) return sampleNearest8uScalar(out, col, colIndex, cols, lanes, window);
  byPixel(lanes, window, [&](auto kl, auto kw) {
    constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
    const std::ptrdiff_t ln = kLanes ? kLanes : lanes;
    for (int32_t i = 0; i < cols; ++i) {
      __m128i b[1];
      boxesAt<1, kLanes, kWindow>(col + colIndex[i] * ln, ln, window, b);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * ln), b[0]);
    }
  });
}

// Whole pixels of 3 or 4 lanes straight to bytes, four pixels (12 or 16 bytes) at a time.
void nearestPixels8uSse2(uint8_t *dst, const int32_t *col, const int32_t *colIndex, int32_t cols,
                         int32_t lanes, int32_t window, float s) {
  int32_t i = 0;
  if (lanes == 3 || lanes == 4) {
    const __m128 vs = _mm_set1_ps(s);
    const __m128i low = _mm_set1_epi32(0xFF);
    byPixel(lanes, window, [&](auto kl, auto kw) {
      constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
      if constexpr (kLanes == 3 || kLanes == 4) {
        for (; i + 4 <= cols; i += 4) {
          __m128i r[4];
          for (int q = 0; q < 4; ++q) {
            __m128i b[1];
            boxesAt<1, kLanes, kWindow>(col + colIndex[i + q] * std::ptrdiff_t(kLanes), kLanes, window, b);
            r[q] = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(b[0]), vs)), low);
          }
          const __m128i v = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
          uint8_t *d = dst + std::ptrdiff_t(i) * kLanes;
          if constexpr (kLanes == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
          } else {
            // Drop every fourth byte: pixels 0, 1 and 2, 3 pair up in the two 8-byte halves, then the halves
            // close up to 12 bytes.
            const __m128i keep0 = _mm_set1_epi64x(0x0000000000FFFFFFll);
            const __m128i keep1 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
            const __m128i y =
                _mm_or_si128(_mm_and_si128(v, keep0), _mm_and_si128(_mm_srli_epi64(v, 8), keep1));
            const __m128i z = _mm_or_si128(_mm_move_epi64(y), _mm_slli_si128(_mm_srli_si128(y, 8), 6));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d), z);
            const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(z, 8));
            std::memcpy(d + 8, &last, 4);
          }
        }
      }
    });
  }
  if (i < cols)
    nearestPixels8uScalar(dst + std::ptrdiff_t(i) * lanes, col, colIndex + i, cols - i, lanes, window, s);
}

void sampleLinear8uSse2(float *h, const int32_t *col, const int32_t *colIndex, const float *fx, int32_t cols,
                        int32_t lanes, int32_t window) {
  int32_t i = 0;
  if (oneVectorPixel(lanes)) {
    byPixel(lanes, window, [&](auto kl, auto kw) {
      constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
      const std::ptrdiff_t ln = kLanes ? kLanes : lanes;
      for (int32_t k = 0; k < cols; ++k) {
        __m128i b[2];
        boxesAt<2, kLanes, kWindow>(col + colIndex[k] * ln, ln, window, b);
        const __m128 f0 = _mm_cvtepi32_ps(b[0]), f1 = _mm_cvtepi32_ps(b[1]);
        _mm_storeu_ps(h + k * ln, _mm_add_ps(f0, _mm_mul_ps(_mm_set1_ps(fx[k]), _mm_sub_ps(f1, f0))));
      }
    });
    return;
  }
  if (lanes == 1 && window == 1) {
    // Four columns at a time: B(c), B(c + 1) of each with one 8-byte load.
    for (; i + 4 <= cols; i += 4) {
      const __m128i q0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(col + colIndex[i]));
      const __m128i q1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(col + colIndex[i + 1]));
      const __m128i q2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(col + colIndex[i + 2]));
      const __m128i q3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(col + colIndex[i + 3]));
      const __m128 a = _mm_cvtepi32_ps(_mm_unpacklo_epi64(q0, q1));
      const __m128 c = _mm_cvtepi32_ps(_mm_unpacklo_epi64(q2, q3));
      const __m128 f0 = _mm_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 f1 = _mm_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1));
      _mm_storeu_ps(h + i, _mm_add_ps(f0, _mm_mul_ps(_mm_loadu_ps(fx + i), _mm_sub_ps(f1, f0))));
    }
  }
  if (i < cols)
    sampleLinear8uScalar(h + i * std::ptrdiff_t(lanes), col, colIndex + i, fx + i, cols - i, lanes, window);
}

void sampleCubic8uSse2(float *h, const int32_t *col, const int32_t *colIndex, const float *wx, int32_t cols,
                       int32_t lanes, int32_t window) {
  int32_t i = 0;
  if (oneVectorPixel(lanes)) {
    byPixel(lanes, window, [&](auto kl, auto kw) {
      constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
      const std::ptrdiff_t ln = kLanes ? kLanes : lanes;
      for (int32_t k = 0; k < cols; ++k) {
        __m128i b[4];
        boxesAt<4, kLanes, kWindow>(col + colIndex[k] * ln, ln, window, b);
        const __m128 w = _mm_loadu_ps(wx + 4 * std::ptrdiff_t(k));
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(w, w, 0x00), _mm_cvtepi32_ps(b[0])),
                              _mm_mul_ps(_mm_shuffle_ps(w, w, 0x55), _mm_cvtepi32_ps(b[1])));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xAA), _mm_cvtepi32_ps(b[2])));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xFF), _mm_cvtepi32_ps(b[3])));
        _mm_storeu_ps(h + k * ln, v);
      }
    });
    return;
  }
  if (lanes == 1 && window == 1) {
    // Four columns at a time: B(c) .. B(c + 3) of each with one load, transposed with their weights.
    for (; i + 4 <= cols; i += 4) {
      __m128 b0 = _mm_cvtepi32_ps(loadI(col + colIndex[i]));
      __m128 b1 = _mm_cvtepi32_ps(loadI(col + colIndex[i + 1]));
      __m128 b2 = _mm_cvtepi32_ps(loadI(col + colIndex[i + 2]));
      __m128 b3 = _mm_cvtepi32_ps(loadI(col + colIndex[i + 3]));
      _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
      const float *wp = wx + 4 * std::ptrdiff_t(i);
      __m128 w0 = _mm_loadu_ps(wp), w1 = _mm_loadu_ps(wp + 4), w2 = _mm_loadu_ps(wp + 8),
             w3 = _mm_loadu_ps(wp + 12);
      _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
      __m128 v = _mm_add_ps(_mm_mul_ps(w0, b0), _mm_mul_ps(w1, b1));
      v = _mm_add_ps(v, _mm_mul_ps(w2, b2));
      v = _mm_add_ps(v, _mm_mul_ps(w3, b3));
      _mm_storeu_ps(h + i, v);
    }
  }
  if (i < cols)
    sampleCubic8uScalar(h + i * std::ptrdiff_t(lanes), col, colIndex + i, wx + 4 * std::ptrdiff_t(i),
                        cols - i, lanes, window);
}

}  // namespace sse2

using namespace sse2;
const Kernels8u kKernels8uSse2{"sse2",
                               Isa::sse2,
                               columnUpdate8uSse2,
                               rowNearest8uSse2,
                               rowLinear8uSse2,
                               rowCubic8uSse2,
                               sampleNearest8uSse2,
                               sampleLinear8uSse2,
                               sampleCubic8uSse2,
                               columnSet8uSse2,
                               nearestPixels8uSse2};

}  // namespace dblur
}  // namespace zox
