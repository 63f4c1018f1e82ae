// SSSE3 row of the super-sampling kernels: the SSE2 row, with 2 x 2 cells of three-channel 8U pixels taken
// four destination pixels a step through byte shuffles and multiply-adds (the SSE2 row leaves them to the
// scalar integer path).
//
// Arithmetic: as decimate_super_sse2.hpp for 2 x 2 cells of whole pixels: the four samples of a channel
// summed in 16-bit lanes (at most 1020, exact), stored as (sum + 2) >> 2 = trunc(0.5 + sum x 0.25). Each step
// reads the bytes of its source pixels of each row (24 for four destination pixels) and nothing past them,
// and writes the bytes of its destination pixels.
#include <tmmintrin.h>

#include "resample/decimate_super_sse2.hpp"

namespace zox {
namespace {

// One source row of four destination pixels (eight source pixels, 24 bytes): the sums of the horizontal
// pairs of samples, elements 0..5 (destination pixels 0, 1) in the low six 16-bit lanes of *lo, elements
// 6..11 in those of *hi, the last two lanes 0. A byte shuffle puts each pair side by side and a multiply-add
// by ones sums it (unsigned bytes times 1, at most 510: no saturation); an index of 0x80 clears.
inline void rowSums3(const uint8_t *p, __m128i *lo, __m128i *hi) {
  const int8_t z = -128;
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));      // bytes 0..15
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));  // bytes 8..23
  *lo = _mm_maddubs_epi16(
      _mm_shuffle_epi8(a, _mm_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, z, z, z, z)), ones);
  *hi = _mm_maddubs_epi16(
      _mm_shuffle_epi8(b, _mm_setr_epi8(4, 7, 5, 8, 6, 9, 10, 13, 11, 14, 12, 15, z, z, z, z)), ones);
}

// The twelve bytes of four destination pixels, in the low twelve bytes (the top four 0).
inline __m128i fourPixels3(const uint8_t *r0, const uint8_t *r1) {
  const int8_t z = -128;
  const __m128i two = _mm_set1_epi16(2);
  __m128i lo0, hi0, lo1, hi1;
  rowSums3(r0, &lo0, &hi0);
  rowSums3(r1, &lo1, &hi1);
  const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
  const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2);
  // Bytes 0..5 and 8..13 of the pack are the twelve elements: close the gap.
  return _mm_shuffle_epi8(_mm_packus_epi16(lo, hi),
                          _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, z, z, z, z));
}

// kStream: out is 16-byte aligned; the 48-byte blocks go out by non-temporal stores, the rest as usual.
template <class T, bool kStream = false>
std::ptrdiff_t unit2x2Ssse3(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                            std::ptrdiff_t L, bool firstRow, std::ptrdiff_t dstPixStep,
                            std::ptrdiff_t dstChanStep) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    if (L == 3 && dstChanStep == 1 && dstPixStep == 3) {
      std::ptrdiff_t j = 0;
      for (; j + 16 <= W; j += 16) {  // sixteen pixels: four groups of twelve bytes in three stores
        const __m128i p0 = fourPixels3(r0 + 6 * j, r1 + 6 * j),
                      p1 = fourPixels3(r0 + 6 * j + 24, r1 + 6 * j + 24);
        const __m128i p2 = fourPixels3(r0 + 6 * j + 48, r1 + 6 * j + 48);
        const __m128i p3 = fourPixels3(r0 + 6 * j + 72, r1 + 6 * j + 72);
        uint8_t *o = out + 3 * j;
        put16<kStream>(o, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        put16<kStream>(o + 16, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        put16<kStream>(o + 32, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
      }
      for (; j + 4 <= W; j += 4) {
        const __m128i bytes = fourPixels3(r0 + 6 * j, r1 + 6 * j);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * j), bytes);
        const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
        std::memcpy(out + 3 * j + 8, &tail, 4);
      }
      return j;
    }
  }
  return unit2x2Sse2<T, kStream>(r0, r1, out, W, L, firstRow, dstPixStep, dstChanStep);
}

struct Ssse3SuperPasses : Sse2SuperPasses {
  template <class T>
  static std::ptrdiff_t unit2x2(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                                std::ptrdiff_t L, bool firstRow, std::ptrdiff_t dstPixStep,
                                std::ptrdiff_t dstChanStep) {
    return unit2x2Ssse3<T>(r0, r1, out, W, L, firstRow, dstPixStep, dstChanStep);
  }
  template <class T>
  static std::ptrdiff_t unit2x2Streamed(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                                        std::ptrdiff_t L, bool firstRow) {
    return unit2x2Ssse3<T, true>(r0, r1, out, W, L, firstRow, L, 1);
  }
};

}  // namespace

const DecimateSuperRow kDecimateSuperSsse3{
    "ssse3",
    Isa::ssse3,
    {superKernel<uint8_t, Ssse3SuperPasses>, superKernel<uint16_t, Ssse3SuperPasses>,
     superKernel<float, Ssse3SuperPasses>}};

}  // namespace zox
