// AVX2 row of the integer linear decimation: two shuffle windows (sixteen horizontal values) per step,
// thirty-two stored bytes per vertical step.
//
// Arithmetic: that of the scalar row (decimate_linear_fixed.cpp), exact in every lane, with the lane bounds
// of the SSSE3 row: pmaddubsw sums at most 16320, pmaddwd sums below 2^31, shifted right by 12, packed with
// saturation that never applies. The in-lane packs keep the elements in order within each 128-bit half;
// one qword permutation restores the order of the two halves before the store.
// Groups in increasing order, each storing eight lanes from its first element (a later group overwrites
// the spare lanes). A lone window takes a half-width step; groups without one and groups the range cuts go
// through the scalar row.
#include <immintrin.h>

#include <algorithm>

#include "resample/decimate_linear_fixed.hpp"

namespace zox {
namespace {

// One group through a 128-bit shuffle, or the scalar row when it has no window.
inline void oneGroup(const uint8_t *srow, const FixedColumns &cols, std::ptrdiff_t q, int16_t *h) {
  const std::ptrdiff_t g0 = q * cols.groupElements;
  if (cols.window[q] < 0) {
    kDecimateLinearFixedScalar.horizontal(srow, cols, g0, std::min(g0 + cols.groupElements, cols.count), h);
    return;
  }
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(srow + cols.window[q]));
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(fixedShuffle(cols, q)));
  const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(fixedPairWeight(cols, q)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h + g0), _mm_maddubs_epi16(_mm_shuffle_epi8(s, m), w));
}

// Pairs of groups from the even group q to qb (an even count), per elements a group (kPer, or per when kPer
// is 0): one 32-byte shuffle and weight block each, walked by pointers (few registers on 32-bit x86).
template <std::ptrdiff_t kPer>
void pairs(const uint8_t *srow, const FixedColumns &cols, std::ptrdiff_t q, std::ptrdiff_t qb, int16_t *h) {
  const std::ptrdiff_t per = kPer > 0 ? kPer : cols.groupElements;
  const int32_t *win = cols.window + q;
  const int32_t *const end = cols.window + qb;
  const uint8_t *block = cols.table + (q >> 1) * 64;
  int16_t *out = h + q * per;
  for (; win < end; win += 2, block += 64, out += 2 * per) {
    const int32_t wa = win[0], wb = win[1];
    if ((wa | wb) < 0) {  // a group without a window
      const std::ptrdiff_t g = win - cols.window;
      oneGroup(srow, cols, g, h);
      oneGroup(srow, cols, g + 1, h);
      continue;
    }
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(srow + wa));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(srow + wb));
    const __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i *>(block));
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i *>(block + 32));
    const __m256i v = _mm256_maddubs_epi16(_mm256_shuffle_epi8(s, m), w);
    if (per == kFixedGroup) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v);
    } else {  // the second group's store overwrites the first one's spare lanes
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(v));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + per), _mm256_extracti128_si256(v, 1));
    }
  }
}

void horizontalAvx2(const uint8_t *srow, const FixedColumns &cols, std::ptrdiff_t e0, std::ptrdiff_t e1,
                    int16_t *h) {
  const std::ptrdiff_t per = cols.groupElements;
  // Groups q .. qb - 1 lie wholly within [e0, e1); the elements before and after them are scalar.
  std::ptrdiff_t q = (e0 + per - 1) / per;
  const std::ptrdiff_t qb = e1 >= cols.count ? cols.groups : e1 / per;
  if (q >= qb) {
    kDecimateLinearFixedScalar.horizontal(srow, cols, e0, e1, h);
    return;
  }
  if (e0 < q * per) kDecimateLinearFixedScalar.horizontal(srow, cols, e0, q * per, h);
  if (q & 1) oneGroup(srow, cols, q++, h);  // pairs start on even groups
  const std::ptrdiff_t pairEnd = q + (qb - q) / 2 * 2;
  if (per == 6) {
    pairs<6>(srow, cols, q, pairEnd, h);
  } else if (per == 8) {
    pairs<8>(srow, cols, q, pairEnd, h);
  } else {
    pairs<0>(srow, cols, q, pairEnd, h);
  }
  if (pairEnd < qb) oneGroup(srow, cols, pairEnd, h);
  const std::ptrdiff_t done = std::min(qb * per, cols.count);
  if (done < e1) kDecimateLinearFixedScalar.horizontal(srow, cols, done, e1, h);
}

inline __m128i weighted(__m128i h0, __m128i h1, __m128i w) {
  const __m128i lo = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(h0, h1), w), 2 * kFixedBits);
  const __m128i hi = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(h0, h1), w), 2 * kFixedBits);
  return _mm_packs_epi32(lo, hi);
}

inline __m256i weighted(__m256i h0, __m256i h1, __m256i w) {
  const __m256i lo = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(h0, h1), w), 2 * kFixedBits);
  const __m256i hi = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(h0, h1), w), 2 * kFixedBits);
  return _mm256_packs_epi32(lo, hi);  // elements 0..7 | 8..15, in order within each half
}

void verticalAvx2(const int16_t *h0, const int16_t *h1, std::ptrdiff_t m, int32_t g, uint8_t *out) {
  const __m256i w = _mm256_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(g) << 16) | static_cast<uint32_t>(kFixedOne - g)));
  std::ptrdiff_t e = 0;
  for (; e + 32 <= m; e += 32) {
    const auto *a0 = reinterpret_cast<const __m256i *>(h0 + e),
               *a1 = reinterpret_cast<const __m256i *>(h1 + e);
    const __m256i lo = weighted(_mm256_loadu_si256(a0), _mm256_loadu_si256(a1), w);
    const __m256i hi = weighted(_mm256_loadu_si256(a0 + 1), _mm256_loadu_si256(a1 + 1), w);
    // packus: lo 0..7, hi 0..7 | lo 8..15, hi 8..15; the permutation makes it lo 0..15, hi 0..15.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + e), bytes);
  }
  if (e + 16 <= m) {  // one half-width step
    const __m128i w1 = _mm256_castsi256_si128(w);
    const auto *a0 = reinterpret_cast<const __m128i *>(h0 + e),
               *a1 = reinterpret_cast<const __m128i *>(h1 + e);
    const __m128i lo = weighted(_mm_loadu_si128(a0), _mm_loadu_si128(a1), w1);
    const __m128i hi = weighted(_mm_loadu_si128(a0 + 1), _mm_loadu_si128(a1 + 1), w1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + e), _mm_packus_epi16(lo, hi));
    e += 16;
  }
  if (e < m) kDecimateLinearFixedScalar.vertical(h0 + e, h1 + e, m - e, g, out + e);
}

}  // namespace

const DecimateLinearFixedRow kDecimateLinearFixedAvx2{"avx2", Isa::avx2, horizontalAvx2, verticalAvx2};

}  // namespace zox
