// SSE2 bilinear and cubic rows of one-channel 16U and 32F pixels: the scalar twin's arithmetic, bit for bit.
//
// Four points at a time, one point per lane; every float step is the scalar row's, in its order:
//   bilinear: ix = trunc(clamp(x, originX, lastX - 1)) (a NaN point takes originX), fx = x - ix, rows alike;
//             16U holds fx and fy to 0..1 (max then min: NaN and -0 give +0); gx = 1 - fx, gy = 1 - fy;
//             h0 = s00 * gx + s01 * fx, h1 = s10 * gx + s11 * fx, v = h0 * gy + h1 * fy.
//             The clamp equals the scalar rule (truncate, last column -> last - 1, hold to the buffer)
//             because the buffer starts at or after column 0 and never ends past the image's last column.
//   cubic:    s = (double(x) + 1e-7) - 0.5 held to +-2^30 (NaN takes -2^30), n = nearest(s) in double,
//             G = n - 1 held to 0..imageLast - 3, then to the buffer (origin..last - 3): one max and one
//             min (32-bit integers); t = (x - float(G)) - 1, t2 = t * t, t3 = t2 * t,
//             w-1 = (t2 / 2 - t3 / 6) - t / 3, w0 = ((t3 / 2 - t2) - t / 2) + 1,
//             w1 = (t2 / 2 - t3 / 2) + t, w2 = t3 / 6 - t / 6 (rows alike with u);
//             per window row h = ((w-1 s0 + w0 s1) + w1 s2) + w2 s3, v = ((u-1 h0 + u0 h1) + u1 h2) + u2 h3.
//   16U stores nearest(v) held to 0..65535 (max then min: NaN gives 0), 32F stores v.
// Each lane's window is loaded as whole rows (two or four samples) and transposed so that a register holds
// one window position of the four points. Only samples of the windows are read. The bounds test compares
// floats, so the callers take these rows only where the bounds and the buffer's coordinates are exact floats
// (floatRowVectorFits); the cubic rows also need a buffer and an image of at least four columns and rows, so
// that every hold is a min and a max.
#include <emmintrin.h>

#include <cstring>

#include "warp/warp_kernels.hpp"
#include "warp/warp_sampling_sse2.hpp"

namespace zox {

namespace {

using namespace warp_sampling_sse2;

struct Frame {
  __m128 left, right, top, bottom;
  const uint8_t *base;  // the buffer's address of image pixel (0, 0)
  std::ptrdiff_t rowStep;
};

Frame frameOf(const WarpSource &src, const WarpRows &rows) {
  Frame f;
  f.left = _mm_set1_ps(static_cast<float>(rows.left));
  f.right = _mm_set1_ps(static_cast<float>(rows.right));
  f.top = _mm_set1_ps(static_cast<float>(rows.top));
  f.bottom = _mm_set1_ps(static_cast<float>(rows.bottom));
  f.rowStep = src.rowStep;
  f.base = src.base - static_cast<std::ptrdiff_t>(src.originY) * src.rowStep -
           static_cast<std::ptrdiff_t>(src.originX) * src.pixelStep;
  return f;
}

inline int32_t insideMask(const Frame &f, __m128 x, __m128 y) {
  const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, f.left), _mm_cmple_ps(x, f.right)),
                               _mm_and_ps(_mm_cmpge_ps(y, f.top), _mm_cmple_ps(y, f.bottom)));
  return _mm_movemask_ps(in);
}

// Window addresses of the four lanes: column ix * S, row iy.
template <class S>
inline void windowAddresses(const Frame &f, __m128i ix, __m128i iy, const uint8_t **p) {
  alignas(16) int32_t cx[4], cy[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(cx), ix);
  _mm_store_si128(reinterpret_cast<__m128i *>(cy), iy);
  for (int m = 0; m < 4; ++m)
    p[m] = f.base + static_cast<std::ptrdiff_t>(cy[m]) * f.rowStep +
           static_cast<std::ptrdiff_t>(cx[m]) * static_cast<std::ptrdiff_t>(sizeof(S));
}

// The values of the n lanes (those of inside only when Bounded) to out, outPixel bytes apart.
template <class S, bool Bounded>
inline void storeValues(__m128 v, int32_t n, int32_t inside, uint8_t *out, std::ptrdiff_t outPixel) {
  if constexpr (sizeof(S) == 4) {
    if (n == 4 && outPixel == 4 && (!Bounded || inside == 15)) {
      _mm_storeu_ps(reinterpret_cast<float *>(out), v);
      return;
    }
    alignas(16) float r[4];
    _mm_store_ps(r, v);
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      std::memcpy(out + m * outPixel, &r[m], 4);
    }
  } else {
    // nearest(v) held to 0..65535: max(v, 0) gives 0 for NaN.
    const __m128 held = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
    const __m128i i = _mm_cvtps_epi32(held);
    if (n == 4 && outPixel == 2 && (!Bounded || inside == 15)) {
      // 0..65535 through the signed pack: shift by 32768 and back.
      const __m128i bias = _mm_set1_epi32(32768);
      const __m128i packed =
          _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(i, bias), bias), _mm_set1_epi16(-32768));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
      return;
    }
    alignas(16) int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(r), i);
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      const uint16_t s = static_cast<uint16_t>(r[m]);
      std::memcpy(out + m * outPixel, &s, 2);
    }
  }
}

inline void cubicWeights(__m128 t, __m128 *w) {
  const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f), six = _mm_set1_ps(6.0f);
  const __m128 t2 = _mm_mul_ps(t, t);
  const __m128 t3 = _mm_mul_ps(t2, t);
  const __m128 t2h = _mm_div_ps(t2, two), t3h = _mm_div_ps(t3, two), t36 = _mm_div_ps(t3, six);
  w[0] = _mm_sub_ps(_mm_sub_ps(t2h, t36), _mm_div_ps(t, three));
  w[1] = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(t3h, t2), _mm_div_ps(t, two)), _mm_set1_ps(1.0f));
  w[2] = _mm_add_ps(_mm_sub_ps(t2h, t3h), t);
  w[3] = _mm_sub_ps(t36, _mm_div_ps(t, six));
}

// Four samples of a window row (columns 0..3) of each lane, transposed: c[k] holds column k of the lanes.
inline void windowRow4(const float *, const uint8_t *const *p, std::ptrdiff_t offset, __m128 *c) {
  __m128 r0 = _mm_loadu_ps(reinterpret_cast<const float *>(p[0] + offset));
  __m128 r1 = _mm_loadu_ps(reinterpret_cast<const float *>(p[1] + offset));
  __m128 r2 = _mm_loadu_ps(reinterpret_cast<const float *>(p[2] + offset));
  __m128 r3 = _mm_loadu_ps(reinterpret_cast<const float *>(p[3] + offset));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  c[0] = r0;
  c[1] = r1;
  c[2] = r2;
  c[3] = r3;
}
inline void windowRow4(const uint16_t *, const uint8_t *const *p, std::ptrdiff_t offset, __m128 *c) {
  const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p[0] + offset));
  const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p[1] + offset));
  const __m128i r2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p[2] + offset));
  const __m128i r3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p[3] + offset));
  const __m128i a = _mm_unpacklo_epi16(r0, r1), b = _mm_unpacklo_epi16(r2, r3);
  const __m128i c01 = _mm_unpacklo_epi32(a, b), c23 = _mm_unpackhi_epi32(a, b);
  const __m128i zero = _mm_setzero_si128();
  c[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(c01, zero));
  c[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(c01, zero));
  c[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(c23, zero));
  c[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(c23, zero));
}

// The two samples of a window row of each lane: a holds column 0 of the lanes, b column 1.
inline void windowRow2(const float *, const uint8_t *const *p, std::ptrdiff_t offset, __m128 *a, __m128 *b) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 r01 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64 *>(p[0] + offset)),
                                  reinterpret_cast<const __m64 *>(p[1] + offset));
  const __m128 r23 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64 *>(p[2] + offset)),
                                  reinterpret_cast<const __m64 *>(p[3] + offset));
  *a = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0));
  *b = _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void windowRow2(const uint16_t *, const uint8_t *const *p, std::ptrdiff_t offset, __m128 *a,
                       __m128 *b) {
  int32_t v[4];
  for (int m = 0; m < 4; ++m) std::memcpy(&v[m], p[m] + offset, 4);
  const __m128i pairs = _mm_setr_epi32(v[0], v[1], v[2], v[3]);
  *a = _mm_cvtepi32_ps(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)));
  *b = _mm_cvtepi32_ps(_mm_srli_epi32(pairs, 16));
}

template <class S, bool Bounded>
void bilinearRowC1Sse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                       int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const Frame f = frameOf(src, rowsIn);
  const __m128 loX = _mm_set1_ps(static_cast<float>(src.originX));
  const __m128 hiX = _mm_set1_ps(static_cast<float>(src.lastX - 1));
  const __m128 loY = _mm_set1_ps(static_cast<float>(src.originY));
  const __m128 hiY = _mm_set1_ps(static_cast<float>(src.lastY - 1));
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  for (int32_t j = 0; j < count; j += 4, out += 4 * outPixel) {
    const int32_t n = count - j < 4 ? count - j : 4;
    __m128 x, y;
    loadPoints(xs, ys, j, n, &x, &y);
    int32_t inside = 15;
    if (Bounded) {
      inside = insideMask(f, x, y);
      if (inside == 0) continue;
    }
    const __m128i ix = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, loX), hiX));
    const __m128i iy = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(y, loY), hiY));
    __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix)), fy = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
    if constexpr (sizeof(S) == 2) {
      fx = _mm_min_ps(_mm_max_ps(fx, zero), one);
      fy = _mm_min_ps(_mm_max_ps(fy, zero), one);
    }
    const uint8_t *p[4];
    windowAddresses<S>(f, ix, iy, p);
    __m128 s00, s01, s10, s11;
    windowRow2(static_cast<const S *>(nullptr), p, 0, &s00, &s01);
    windowRow2(static_cast<const S *>(nullptr), p, f.rowStep, &s10, &s11);
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    const __m128 h0 = _mm_add_ps(_mm_mul_ps(s00, gx), _mm_mul_ps(s01, fx));
    const __m128 h1 = _mm_add_ps(_mm_mul_ps(s10, gx), _mm_mul_ps(s11, fx));
    const __m128 v = _mm_add_ps(_mm_mul_ps(h0, gy), _mm_mul_ps(h1, fy));
    storeValues<S, Bounded>(v, n, inside, out, outPixel);
  }
}

template <class S, bool Bounded>
void cubicRowC1Sse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                    int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const Frame f = frameOf(src, rowsIn);
  const CubicHolds holds = cubicHolds(src);
  const __m128i loX = holds.loX, hiX = holds.hiX, loY = holds.loY, hiY = holds.hiY;
  const __m128 one = _mm_set1_ps(1.0f);
  const std::ptrdiff_t rowStep = f.rowStep;
  for (int32_t j = 0; j < count; j += 4, out += 4 * outPixel) {
    const int32_t n = count - j < 4 ? count - j : 4;
    __m128 x, y;
    loadPoints(xs, ys, j, n, &x, &y);
    int32_t inside = 15;
    if (Bounded) {
      inside = insideMask(f, x, y);
      if (inside == 0) continue;
    }
    const __m128i g = cubicStarts(x, loX, hiX);
    const __m128i h = cubicStarts(y, loY, hiY);
    __m128 wx[4], wy[4];
    cubicWeights(_mm_sub_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(g)), one), wx);
    cubicWeights(_mm_sub_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(h)), one), wy);
    const uint8_t *p[4];
    windowAddresses<S>(f, g, h, p);
    __m128 v = _mm_setzero_ps();
    for (int r = 0; r < 4; ++r) {
      __m128 c[4];
      windowRow4(static_cast<const S *>(nullptr), p, r * rowStep, c);
      const __m128 hr = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx[0], c[0]), _mm_mul_ps(wx[1], c[1])), _mm_mul_ps(wx[2], c[2])),
          _mm_mul_ps(wx[3], c[3]));
      v = r == 0 ? _mm_mul_ps(wy[0], hr) : _mm_add_ps(v, _mm_mul_ps(wy[r], hr));
    }
    storeValues<S, Bounded>(v, n, inside, out, outPixel);
  }
}

}  // namespace

extern const FloatRowKernel kFloatRowsSse2;
const FloatRowKernel kFloatRowsSse2{"sse2",
                                    Isa::sse2,
                                    {{{bilinearRowC1Sse2<uint16_t, false>, bilinearRowC1Sse2<uint16_t, true>},
                                      {bilinearRowC1Sse2<float, false>, bilinearRowC1Sse2<float, true>}},
                                     {{cubicRowC1Sse2<uint16_t, false>, cubicRowC1Sse2<uint16_t, true>},
                                      {cubicRowC1Sse2<float, false>, cubicRowC1Sse2<float, true>}}}};

}  // namespace zox
