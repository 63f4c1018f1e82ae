// SSE2 variant of the 8U plane-to-pixel row: eight pixels per step, the remainder through the scalar twin.
//
// Lane by lane it performs the scalar twin's arithmetic (yuv_kernels.cpp): U" = (U - 128) << 4 and
// V" = (V - 128) << 4 in 16-bit lanes, Y2 = Y + Y, s = adds(adds(Y2, mulhi(U", cu)), mulhi(V", cv)) with
// signed saturation, s >> 1 arithmetic, packed to bytes with unsigned saturation. Loads and stores are
// unaligned: caller rows may start anywhere. Each step reads 8 bytes of every plane and writes 24 bytes.
#include <emmintrin.h>

#include "color/yuv_kernels.hpp"

namespace zox {
namespace {

// Four 4-byte pixels (fourth byte zero) to 12 contiguous bytes in the low part of the register.
inline __m128i compactPixels(__m128i pixels, __m128i lowMask, __m128i highMask) {
  // Within each 64-bit half: bytes 0..2 stay, bytes 4..6 move down to 3..5.
  const __m128i halves =
      _mm_or_si128(_mm_and_si128(pixels, lowMask), _mm_and_si128(_mm_srli_epi64(pixels, 8), highMask));
  // The upper half's six bytes join the lower half's at bytes 6..11.
  return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

inline __m128i channel(__m128i y2, __m128i u16, __m128i v16, __m128i cu, __m128i cv) {
  const __m128i sum = _mm_adds_epi16(_mm_adds_epi16(y2, _mm_mulhi_epi16(u16, cu)), _mm_mulhi_epi16(v16, cv));
  return _mm_srai_epi16(sum, 1);
}

inline __m128i loadWidened(const uint8_t *p, __m128i zero) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
}

}  // namespace

void yuvPlanesRow8uSse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst, int32_t count,
                        int32_t bgr) {
  const YuvPlanesCoefficients &c = bgr ? kYuvPlanesBgr : kYuvPlanesRgb;
  const __m128i cu0 = _mm_set1_epi16(c.cu[0]), cu1 = _mm_set1_epi16(c.cu[1]), cu2 = _mm_set1_epi16(c.cu[2]);
  const __m128i cv0 = _mm_set1_epi16(c.cv[0]), cv1 = _mm_set1_epi16(c.cv[1]), cv2 = _mm_set1_epi16(c.cv[2]);
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i lowMask = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i highMask =
      _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
  int32_t i = 0;
  for (; count - i >= 8; i += 8, dst += 24) {
    __m128i y2 = loadWidened(y + i, zero);
    y2 = _mm_add_epi16(y2, y2);
    const __m128i u16 = _mm_slli_epi16(_mm_sub_epi16(loadWidened(u + i, zero), bias), 4);
    const __m128i v16 = _mm_slli_epi16(_mm_sub_epi16(loadWidened(v + i, zero), bias), 4);

    const __m128i first = _mm_packus_epi16(channel(y2, u16, v16, cu0, cv0), channel(y2, u16, v16, cu1, cv1));
    const __m128i third = _mm_packus_epi16(channel(y2, u16, v16, cu2, cv2), zero);
    // Interleave to 4-byte pixels c0 c1 c2 0, then drop every fourth byte.
    const __m128i pairs = _mm_unpacklo_epi8(first, _mm_srli_si128(first, 8));
    const __m128i lasts = _mm_unpacklo_epi8(third, zero);
    const __m128i low = compactPixels(_mm_unpacklo_epi16(pairs, lasts), lowMask, highMask);
    const __m128i high = compactPixels(_mm_unpackhi_epi16(pairs, lasts), lowMask, highMask);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_or_si128(low, _mm_slli_si128(high, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 16), _mm_srli_si128(high, 4));
  }
  yuvPlanesRow8uScalar(y + i, u + i, v + i, dst, count - i, bgr);
}

}  // namespace zox
