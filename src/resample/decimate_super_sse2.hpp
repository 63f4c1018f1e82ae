// The SSE2 passes of the super-sampling kernels, shared by the SSE2 row and the wider rows built on it: the
// vertical runs four elements a step and the horizontal pass of an even number of accumulator rows two rows
// per register, each the vector twin of the scalar pass in decimate_super_kernels.hpp (same operations, same
// order; weight-1 steps as single-precision sums, exact as stated there); odd row groups and run tails take
// the scalar passes. Large calls of whole-pixel cells write their rows with non-temporal stores (see
// kStreamTouched): the same bytes, only not through the caches. Internal linkage in each including file
// (built with that file's instruction set).
#pragma once

#include <emmintrin.h>

#include "resample/decimate_super_kernels.hpp"

namespace zox {
namespace {  // NOLINT: one copy per file on purpose

// The vector twin of horizontalPass for an even number of rows: rows 2p and 2p + 1 share the two low lanes of
// a single-precision vector. Weighted steps go through double exactly as the scalar pass does; a weight-1
// step is the single-precision sum itself (rounding the double sum of two floats to float gives it, see
// verticalRunSse2); stores convert exactly as storeRounded does (clamps to 0 and the maximum, then the
// truncating conversion).
template <class T, int M, int R>
void horizontalPassPairs(const DecimateView &v, const float *const *a, uint8_t *const *row, std::ptrdiff_t c,
                         const ColumnStep *plan, std::ptrdiff_t cols, std::ptrdiff_t accPix,
                         std::ptrdiff_t accChan, std::ptrdiff_t W, double n) {
  constexpr int P = R / 2;
  __m128 sum[P][M];
  for (int p = 0; p < P; ++p)
    for (int m = 0; m < M; ++m) sum[p][m] = _mm_setzero_ps();
  const __m128d scale = _mm_set1_pd(n);
  std::ptrdiff_t j = 0;
  auto value = [&](int p, std::ptrdiff_t col, int m) {
    const std::ptrdiff_t e = col * accPix + m * accChan;
    return _mm_unpacklo_ps(_mm_load_ss(a[2 * p] + e), _mm_load_ss(a[2 * p + 1] + e));
  };
  auto emit = [&] {
    const std::ptrdiff_t d = j * v.dstPixStep + c * v.dstChanStep;
    for (int p = 0; p < P; ++p) {
      for (int m = 0; m < M; ++m) {
        const std::ptrdiff_t at = d + m * v.dstChanStep;
        const __m128d total = _mm_cvtps_pd(sum[p][m]);
        if constexpr (std::is_floating_point_v<T>) {
          const __m128 f = _mm_cvtpd_ps(_mm_mul_pd(total, scale));
          storeAt<float>(row[2 * p], at, _mm_cvtss_f32(f));
          storeAt<float>(row[2 * p + 1], at, _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1)));
        } else {
          __m128d t = _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(total, scale));
          t = _mm_min_pd(_mm_max_pd(t, _mm_setzero_pd()), _mm_set1_pd(DepthTraits<T>::kMax));
          const __m128i i = _mm_cvttpd_epi32(t);
          storeAt<T>(row[2 * p], at, static_cast<T>(_mm_cvtsi128_si32(i)));
          storeAt<T>(row[2 * p + 1], at, static_cast<T>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))));
        }
      }
    }
  };
  auto weighted = [](__m128 x, __m128d w) { return _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), w)); };
  for (std::ptrdiff_t col = 0; col < cols && j < W; ++col) {
    const ColumnStep &step = plan[col];
    switch (step.kind) {
      case kFirst: {
        const __m128d w = _mm_set1_pd(step.remainder);
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = weighted(value(p, col, m), w);
        break;
      }
      case kFull:
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = _mm_add_ps(sum[p][m], value(p, col, m));
        break;
      case kFullEnd:
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = _mm_add_ps(sum[p][m], value(p, col, m));
        emit();
        ++j;
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = _mm_setzero_ps();
        break;
      default: {  // kSplit
        const __m128d part = _mm_set1_pd(step.part), rest = _mm_set1_pd(step.remainder);
        for (int p = 0; p < P; ++p) {
          for (int m = 0; m < M; ++m) {
            const __m128 x = value(p, col, m);
            sum[p][m] = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(sum[p][m]), _mm_mul_pd(_mm_cvtps_pd(x), part)));
          }
        }
        emit();
        ++j;
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = weighted(value(p, col, m), rest);
        break;
      }
    }
  }
  if (j < W) emit();  // the accumulator columns ran out first: the partly filled column
}

// Four source samples as two pairs of doubles.
template <class T>
inline void loadPairs(const uint8_t *s, __m128d *lo, __m128d *hi) {
  if constexpr (std::is_same_v<T, float>) {
    const __m128 x = _mm_loadu_ps(reinterpret_cast<const float *>(s));
    *lo = _mm_cvtps_pd(x);
    *hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
  } else {
    __m128i x;
    if constexpr (std::is_same_v<T, uint8_t>) {
      int32_t w;
      std::memcpy(&w, s, 4);
      x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), _mm_setzero_si128()),
                             _mm_setzero_si128());
    } else {
      x = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)), _mm_setzero_si128());
    }
    *lo = _mm_cvtepi32_pd(x);
    *hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE));
  }
}

template <int kOp>
inline __m128d combinePairs(__m128d acc, __m128d product) {
  if constexpr (kOp == kSet) {
    return product;
  } else if constexpr (kOp == kAddToZero) {
    return _mm_add_pd(_mm_setzero_pd(), product);
  } else {
    return _mm_add_pd(acc, product);
  }
}

// The vector twin of verticalRun's loop, four elements a step, the same double operations in the same order;
// returns how many elements it did.
template <class T, int kOp, bool kUnit>
std::ptrdiff_t verticalRunSse2(float *a, const uint8_t *s, std::ptrdiff_t n, double w) {
  const __m128d weight = _mm_set1_pd(w);
  std::ptrdiff_t e = 0;
  if constexpr (kUnit) {
    // Weight 1: s is a single-precision value (8U and 16U samples convert exactly), and so is the
    // accumulator. Rounding the double sum of two such values to single precision gives their
    // single-precision sum, since double carries 53 >= 2 x 24 + 2 significant bits (double rounding is
    // innocuous then, Figueroa 1995); setting is the conversion alone, adding to zero is 0 + s.
    for (; e + 4 <= n; e += 4) {
      __m128 value;
      if constexpr (std::is_same_v<T, float>) {
        value = _mm_loadu_ps(reinterpret_cast<const float *>(s + 4 * e));
      } else if constexpr (std::is_same_v<T, uint8_t>) {
        int32_t word;
        std::memcpy(&word, s + e, 4);
        value = _mm_cvtepi32_ps(_mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()), _mm_setzero_si128()));
      } else {
        value = _mm_cvtepi32_ps(_mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + 2 * e)), _mm_setzero_si128()));
      }
      if constexpr (kOp == kSet) {
        _mm_storeu_ps(a + e, value);
      } else if constexpr (kOp == kAddToZero) {
        _mm_storeu_ps(a + e, _mm_add_ps(_mm_setzero_ps(), value));
      } else {
        _mm_storeu_ps(a + e, _mm_add_ps(_mm_loadu_ps(a + e), value));
      }
    }
    return e;
  }
  for (; e + 4 <= n; e += 4) {
    __m128d lo, hi;
    loadPairs<T>(s + e * static_cast<std::ptrdiff_t>(sizeof(T)), &lo, &hi);
    if constexpr (!kUnit) {
      lo = _mm_mul_pd(lo, weight);
      hi = _mm_mul_pd(hi, weight);
    }
    __m128d accLo = _mm_setzero_pd(), accHi = _mm_setzero_pd();
    if constexpr (kOp == kAdd) {
      const __m128 x = _mm_loadu_ps(a + e);
      accLo = _mm_cvtps_pd(x);
      accHi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    }
    lo = combinePairs<kOp>(accLo, lo);
    hi = combinePairs<kOp>(accHi, hi);
    _mm_storeu_ps(a + e, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
  return e;
}

// ---- 2 x 2 cells of whole pixels (the integer path of decimate_super_kernels.hpp)
// --------------------------- 8U/16U: sums of four samples, stored as trunc(0.5 + sum x 0.25) = (sum + 2) >>
// 2 (exact: the double operations of the scalar store are exact on these integers). 32F: ((0 + a0) + a1) per
// column pair, as the scalar twin orders it, then 0 + that for every pixel but the row's first, times 0.25 (a
// power of two: the double product rounded to float is the float product).
inline __m128i avg4u8(__m128i sum16) {  // (sum + 2) >> 2 on 16-bit lanes
  return _mm_srli_epi16(_mm_add_epi16(sum16, _mm_set1_epi16(2)), 2);
}

// A 16-byte store of destination pixels: kStream, non-temporal into a 16-byte aligned address (the caller
// makes sure of it); else an ordinary store to any address.
template <bool kStream>
inline void put16(uint8_t *p, __m128i v) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
}

// kStream: out is 16-byte aligned and every store lands 16 bytes on from the previous one.
template <class T, bool kStream = false>
std::ptrdiff_t unit2x2Sse2(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                           std::ptrdiff_t L, bool firstRow, std::ptrdiff_t dstPixStep,
                           std::ptrdiff_t dstChanStep) {
  if (dstChanStep != 1 || dstPixStep != L) return 0;  // the vector stores write whole pixels side by side
  const __m128i zero = _mm_setzero_si128();
  std::ptrdiff_t j = 0;
  if constexpr (std::is_same_v<T, uint8_t>) {
    auto load = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    if (L == 1) {
      const __m128i low = _mm_set1_epi16(0x00FF);
      for (; j + 16 <= W; j += 16) {  // 32 source bytes a row -> 16 destination bytes
        const __m128i a0 = load(r0 + 2 * j), a1 = load(r0 + 2 * j + 16);
        const __m128i b0 = load(r1 + 2 * j), b1 = load(r1 + 2 * j + 16);
        const __m128i s0 = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a0, low), _mm_srli_epi16(a0, 8)),
                                         _mm_add_epi16(_mm_and_si128(b0, low), _mm_srli_epi16(b0, 8)));
        const __m128i s1 = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a1, low), _mm_srli_epi16(a1, 8)),
                                         _mm_add_epi16(_mm_and_si128(b1, low), _mm_srli_epi16(b1, 8)));
        put16<kStream>(out + j, _mm_packus_epi16(avg4u8(s0), avg4u8(s1)));
      }
    } else if (L == 4) {
      for (; j + 4 <= W; j += 4) {  // eight 4-byte pixels a row -> four
        const __m128i a = load(r0 + 8 * j), a2 = load(r0 + 8 * j + 16);
        const __m128i b = load(r1 + 8 * j), b2 = load(r1 + 8 * j + 16);
        const __m128i v0 = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));  // px 0, 1
        const __m128i v1 = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));  // px 2, 3
        const __m128i v2 = _mm_add_epi16(_mm_unpacklo_epi8(a2, zero), _mm_unpacklo_epi8(b2, zero));
        const __m128i v3 = _mm_add_epi16(_mm_unpackhi_epi8(a2, zero), _mm_unpackhi_epi8(b2, zero));
        const __m128i p01 = _mm_unpacklo_epi64(_mm_add_epi16(v0, _mm_srli_si128(v0, 8)),
                                               _mm_add_epi16(v1, _mm_srli_si128(v1, 8)));
        const __m128i p23 = _mm_unpacklo_epi64(_mm_add_epi16(v2, _mm_srli_si128(v2, 8)),
                                               _mm_add_epi16(v3, _mm_srli_si128(v3, 8)));
        put16<kStream>(out + 4 * j, _mm_packus_epi16(avg4u8(p01), avg4u8(p23)));
      }
    }
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    if (L == 1) {
      // Samples with the top bit flipped are x - 32768 as signed 16-bit values, so one multiply-add by ones
      // gives a horizontal pair's sum less 65536 and the two rows' sums S - 131072, exact in 32 bits. Then
      // (S - 131072 + 2) >> 2 (arithmetic) = ((S + 2) >> 2) - 32768 lies in the signed 16-bit range: the
      // saturating pack keeps it and flipping the top bit back gives (S + 2) >> 2.
      const __m128i flip = _mm_set1_epi16(-32768), ones = _mm_set1_epi16(1), two = _mm_set1_epi32(2);
      auto load = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
      auto pairs = [&](const uint8_t *p) { return _mm_madd_epi16(_mm_xor_si128(load(p), flip), ones); };
      for (; j + 8 <= W; j += 8) {  // 16 samples a row -> 8
        const __m128i s0 = _mm_add_epi32(pairs(r0 + 4 * j), pairs(r1 + 4 * j));
        const __m128i s1 = _mm_add_epi32(pairs(r0 + 4 * j + 16), pairs(r1 + 4 * j + 16));
        const __m128i q0 = _mm_srai_epi32(_mm_add_epi32(s0, two), 2);
        const __m128i q1 = _mm_srai_epi32(_mm_add_epi32(s1, two), 2);
        put16<kStream>(out + 2 * j, _mm_xor_si128(_mm_packs_epi32(q0, q1), flip));
      }
    }
  } else {
    if (L == 1) {
      const __m128 quarter = _mm_set1_ps(0.25f), fzero = _mm_setzero_ps();
      auto load = [](const uint8_t *p) { return _mm_loadu_ps(reinterpret_cast<const float *>(p)); };
      for (; j + 4 <= W; j += 4) {  // 8 samples a row -> 4
        __m128 c0 = load(r0 + 8 * j), c1 = load(r0 + 8 * j + 16);
        if (!firstRow) {
          c0 = _mm_add_ps(fzero, c0);
          c1 = _mm_add_ps(fzero, c1);
        }
        c0 = _mm_add_ps(c0, load(r1 + 8 * j));
        c1 = _mm_add_ps(c1, load(r1 + 8 * j + 16));
        const __m128 even = _mm_shuffle_ps(c0, c1, 0x88), odd = _mm_shuffle_ps(c0, c1, 0xDD);
        __m128 first = _mm_add_ps(fzero, even);
        if (j == 0) first = _mm_move_ss(first, even);  // the row's first pixel starts from its column sum
        put16<kStream>(out + 4 * j, _mm_castps_si128(_mm_mul_ps(_mm_add_ps(first, odd), quarter)));
      }
    }
  }
  return j;
}

struct Sse2SuperPasses {
  template <class T, int M, int R>
  static void horizontal(const DecimateView &v, const float *const *a, uint8_t *const *row, std::ptrdiff_t c,
                         const ColumnStep *plan, std::ptrdiff_t cols, std::ptrdiff_t accPix,
                         std::ptrdiff_t accChan, std::ptrdiff_t W, double n) {
    if constexpr (R % 2 == 0) {
      horizontalPassPairs<T, M, R>(v, a, row, c, plan, cols, accPix, accChan, W, n);
    } else {
      horizontalPassScalar<T, M, R>(v, a, row, c, plan, cols, accPix, accChan, W, n);
    }
  }
  template <class T, int kOp, bool kUnit>
  static std::ptrdiff_t vertical(float *a, const uint8_t *s, std::ptrdiff_t n, double w) {
    return verticalRunSse2<T, kOp, kUnit>(a, s, n, w);
  }
  template <class T>
  static std::ptrdiff_t unit2x2(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                                std::ptrdiff_t L, bool firstRow, std::ptrdiff_t dstPixStep,
                                std::ptrdiff_t dstChanStep) {
    return unit2x2Sse2<T>(r0, r1, out, W, L, firstRow, dstPixStep, dstChanStep);
  }
  // The layouts unit2x2 can write straight to a 16-byte aligned line with non-temporal stores (0: none).
  template <class T>
  static std::ptrdiff_t unit2x2Streamed(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                                        std::ptrdiff_t L, bool firstRow) {
    return unit2x2Sse2<T, true>(r0, r1, out, W, L, firstRow, L, 1);
  }
  static constexpr bool kStreams = true;
  // bytes from the stage to caller memory: the 16-byte blocks of the destination by non-temporal stores, the
  // bytes before the first block and after the last one by ordinary stores (nothing outside [to, to+bytes)).
  static void streamRow(uint8_t *to, const uint8_t *from, std::ptrdiff_t bytes) {
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>((16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
    if (i > bytes) i = bytes;
    std::memcpy(to, from, static_cast<size_t>(i));
    for (; i + 16 <= bytes; i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i *>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    std::memcpy(to + i, from + i, static_cast<size_t>(bytes - i));
  }
  static void streamFence() { _mm_sfence(); }
};

}  // namespace
}  // namespace zox
