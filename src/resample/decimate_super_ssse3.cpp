// SSSE3 row of the super-sampling kernels: the SSE2 row, with 2 x 2 cells of three-channel 8U pixels taken
// four destination pixels a step through byte shuffles (the SSE2 row leaves them to the scalar integer path).
//
// Arithmetic: as decimate_super_sse2.hpp for 2 x 2 cells of whole pixels: the four samples of a channel
// summed in 16-bit lanes (at most 1020, exact), stored as (sum + 2) >> 2 = trunc(0.5 + sum x 0.25). Each step
// reads the 24 bytes of eight source pixels of each row and nothing past them.
#include <tmmintrin.h>

#include "resample/decimate_super_sse2.hpp"

namespace zox {
namespace {

// Byte shuffles of one row's eight pixels: a = bytes 0..15, b = bytes 8..23; every index below 0x80 picks a
// byte into the low half of a 16-bit lane (0x80 clears).
inline __m128i lanes(int8_t q0, int8_t q1, int8_t q2, int8_t q3, int8_t q4, int8_t q5, int8_t q6, int8_t q7) {
  const int8_t z = -128;
  return _mm_setr_epi8(q0, z, q1, z, q2, z, q3, z, q4, z, q5, z, q6, z, q7, z);
}

// The eight destination sums of elements 0..7 (pixels 0, 1 and channels 0, 1 of pixel 2) in *lo and of
// elements 8..11 in the low four lanes of *hi, for one source row.
inline void rowSums3(const uint8_t *p, __m128i *lo, __m128i *hi) {
  const int8_t z = -128;
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
  // Even pixels 0, 2, 4 (channels 0, 1 of 4) and odd pixels 1, 3, 5 (channels 0, 1 of 5; byte 16 is b[8]).
  const __m128i even = _mm_shuffle_epi8(a, lanes(0, 1, 2, 6, 7, 8, 12, 13));
  const __m128i odd = _mm_or_si128(_mm_shuffle_epi8(a, lanes(3, 4, 5, 9, 10, 11, 15, z)),
                                   _mm_shuffle_epi8(b, lanes(z, z, z, z, z, z, z, 8)));
  // The rest from b: channel 2 of pixel 4 and pixel 6 (bytes 14, 18..20), then channel 2 of 5 and pixel 7.
  const __m128i rest = _mm_shuffle_epi8(b, lanes(6, 10, 11, 12, 9, 13, 14, 15));
  *lo = _mm_add_epi16(even, odd);
  *hi = _mm_add_epi16(rest, _mm_srli_si128(rest, 8));
}

template <class T>
std::ptrdiff_t unit2x2Ssse3(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                            std::ptrdiff_t L, bool firstRow, std::ptrdiff_t dstPixStep,
                            std::ptrdiff_t dstChanStep) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    if (L == 3 && dstChanStep == 1 && dstPixStep == 3) {
      const __m128i two = _mm_set1_epi16(2);
      std::ptrdiff_t j = 0;
      for (; j + 4 <= W; j += 4) {
        __m128i lo0, hi0, lo1, hi1;
        rowSums3(r0 + 6 * j, &lo0, &hi0);
        rowSums3(r1 + 6 * j, &lo1, &hi1);
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2);
        const __m128i bytes = _mm_packus_epi16(lo, hi);  // elements 0..11 (12..15 mean nothing)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * j), bytes);
        const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
        std::memcpy(out + 3 * j + 8, &tail, 4);
      }
      return j;
    }
  }
  return unit2x2Sse2<T>(r0, r1, out, W, L, firstRow, dstPixStep, dstChanStep);
}

struct Ssse3SuperPasses : Sse2SuperPasses {
  template <class T>
  static std::ptrdiff_t unit2x2(const uint8_t *r0, const uint8_t *r1, uint8_t *out, std::ptrdiff_t W,
                                std::ptrdiff_t L, bool firstRow, std::ptrdiff_t dstPixStep,
                                std::ptrdiff_t dstChanStep) {
    return unit2x2Ssse3<T>(r0, r1, out, W, L, firstRow, dstPixStep, dstChanStep);
  }
};

}  // namespace

const DecimateSuperRow kDecimateSuperSsse3{
    "ssse3",
    Isa::ssse3,
    {superKernel<uint8_t, Ssse3SuperPasses>, superKernel<uint16_t, Ssse3SuperPasses>,
     superKernel<float, Ssse3SuperPasses>}};

}  // namespace zox
