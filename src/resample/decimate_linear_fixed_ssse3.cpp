// SSSE3 row of the integer linear decimation: eight horizontal values per byte shuffle and multiply-add,
// sixteen stored bytes per vertical step.
//
// Arithmetic: that of the scalar row (decimate_linear_fixed.cpp), exact in every lane:
//   horizontal pmaddubsw of the (left, right) byte pairs by (64 - F, F): at most 255*64 = 16320, no
//   saturation; vertical pmaddwd of (h0, h1) pairs by (64 - G, G): at most 16320*64 < 2^31, shifted right by
//   12 (the sums are never negative), then packed with saturation that never applies (0..255).
// Groups in increasing order, each storing eight lanes from its first element: the lanes past a group's
// elements are overwritten by the next group. Groups without a window and groups the range cuts go through
// the scalar row.
#include <tmmintrin.h>

#include <algorithm>

#include "resample/decimate_linear_fixed.hpp"

namespace zox {
namespace {

void horizontalSsse3(const uint8_t *srow, const FixedColumns &cols, std::ptrdiff_t e0, std::ptrdiff_t e1,
                     int16_t *h) {
  const std::ptrdiff_t per = cols.groupElements;
  for (std::ptrdiff_t q = e0 / per; q * per < e1; ++q) {
    const std::ptrdiff_t g0 = q * per, g1 = std::min(g0 + per, cols.count);
    if (cols.window[q] < 0 || g0 < e0 || g1 > e1) {
      kDecimateLinearFixedScalar.horizontal(srow, cols, std::max(g0, e0), std::min(g1, e1), h);
      continue;
    }
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(srow + cols.window[q]));
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(fixedShuffle(cols, q)));
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(fixedPairWeight(cols, q)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + g0), _mm_maddubs_epi16(_mm_shuffle_epi8(s, m), w));
  }
}

inline __m128i weighted(__m128i h0, __m128i h1, __m128i w) {
  const __m128i lo = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(h0, h1), w), 2 * kFixedBits);
  const __m128i hi = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(h0, h1), w), 2 * kFixedBits);
  return _mm_packs_epi32(lo, hi);
}

void verticalSsse3(const int16_t *h0, const int16_t *h1, std::ptrdiff_t m, int32_t g, uint8_t *out) {
  const __m128i w = _mm_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(g) << 16) | static_cast<uint32_t>(kFixedOne - g)));
  std::ptrdiff_t e = 0;
  for (; e + 16 <= m; e += 16) {
    const auto *a0 = reinterpret_cast<const __m128i *>(h0 + e),
               *a1 = reinterpret_cast<const __m128i *>(h1 + e);
    const __m128i lo = weighted(_mm_loadu_si128(a0), _mm_loadu_si128(a1), w);
    const __m128i hi = weighted(_mm_loadu_si128(a0 + 1), _mm_loadu_si128(a1 + 1), w);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + e), _mm_packus_epi16(lo, hi));
  }
  if (e < m) kDecimateLinearFixedScalar.vertical(h0 + e, h1 + e, m - e, g, out + e);
}

}  // namespace

const DecimateLinearFixedRow kDecimateLinearFixedSsse3{"ssse3", Isa::ssse3, horizontalSsse3, verticalSsse3};

}  // namespace zox
