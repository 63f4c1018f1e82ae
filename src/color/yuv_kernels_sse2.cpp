// SSE2 variants of the 8U rows: plane-to-pixel (eight pixels per step) and pixel-to-pixel (sixteen per step);
// the remainders go through the scalar twins.
//
// Plane-to-pixel, lane by lane the scalar twin's arithmetic (yuv_kernels.cpp): U" = (U - 128) << 4 and
// V" = (V - 128) << 4 in 16-bit lanes, Y2 = Y + Y, s = adds(adds(Y2, mulhi(U", cu)), mulhi(V", cv)) with
// signed saturation, s >> 1 arithmetic, packed to bytes with unsigned saturation. Loads and stores are
// unaligned: caller rows may start anywhere. Each step reads 8 bytes of every plane and writes 24 bytes.
//
// Pixel-to-pixel, the generic 8U formulas with U' = U - 127, V' = V - 127 in 16-bit lanes. Coefficients past
// the 16-bit range are split at a multiple of 2^15, which leaves the floor shift exact:
//   (37222 V' - 31 U') >> 15 = V'    + ((4454 V' - 31 U') >> 15)
//   (66883 U' - 53 V') >> 15 = 2 U'  + ((1347 U' - 53 V') >> 15)
// The bracketed sums come from pmaddwd on (U', V') pairs (exact in 32 bits), psrad 15 floors them; every
// 16-bit sum stays within -400..700, so packssdw and the 16-bit additions are exact and packuswb is the clamp
// to 0..255. Sixteen pixels (48 bytes) are separated into samples by four rounds of byte interleaving and
// put back by four rounds of the inverse.
#include <emmintrin.h>

#include <cstddef>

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

// One round of the 48-byte shuffle: with halves h0..h5 of (a, b, c), a = h0|h3, b = h1|h4, c = h2|h5
// interleaved byte by byte. Four rounds turn 16 three-sample pixels into three 16-sample registers.
inline void separateRound(__m128i &a, __m128i &b, __m128i &c) {
  const __m128i r0 = _mm_unpacklo_epi8(a, _mm_srli_si128(b, 8));
  const __m128i r1 = _mm_unpacklo_epi8(_mm_srli_si128(a, 8), c);
  const __m128i r2 = _mm_unpacklo_epi8(b, _mm_srli_si128(c, 8));
  a = r0;
  b = r1;
  c = r2;
}

// The inverse round: even and odd bytes of each register become the halves again.
inline void joinRound(__m128i &a, __m128i &b, __m128i &c, __m128i evenMask) {
  const __m128i r0 = _mm_packus_epi16(_mm_and_si128(a, evenMask), _mm_and_si128(b, evenMask));
  const __m128i r1 = _mm_packus_epi16(_mm_and_si128(c, evenMask), _mm_srli_epi16(a, 8));
  const __m128i r2 = _mm_packus_epi16(_mm_srli_epi16(b, 8), _mm_srli_epi16(c, 8));
  a = r0;
  b = r1;
  c = r2;
}

// (cu U' + cv V') >> 15 for eight (U', V') pairs held as two registers of four pairs.
inline __m128i chromaTerm(__m128i pairsLow, __m128i pairsHigh, __m128i coefficients) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(pairsLow, coefficients), 15),
                         _mm_srai_epi32(_mm_madd_epi16(pairsHigh, coefficients), 15));
}

// Packs a coefficient pair for pmaddwd: cu multiplies the low (U') lane, cv the high (V') lane.
inline __m128i coefficientPair(int16_t cu, int16_t cv) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(cv)) << 16) |
                                             static_cast<uint16_t>(cu)));
}

struct Rgb16 {
  __m128i r, g, b;
};

// Eight pixels from their samples widened to 16 bits.
inline Rgb16 pixels8(__m128i y, __m128i u, __m128i v, __m128i cR, __m128i cG, __m128i cB) {
  const __m128i pairsLow = _mm_unpacklo_epi16(u, v), pairsHigh = _mm_unpackhi_epi16(u, v);
  return {_mm_add_epi16(_mm_add_epi16(y, v), chromaTerm(pairsLow, pairsHigh, cR)),
          _mm_add_epi16(y, chromaTerm(pairsLow, pairsHigh, cG)),
          _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(u, u)), chromaTerm(pairsLow, pairsHigh, cB))};
}

void yuvPixelsRow8uSse2(const uint8_t *src, uint8_t *dst, int32_t count, char order) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i centre = _mm_set1_epi16(127);
  const __m128i evenMask = _mm_set1_epi16(0x00FF);
  const __m128i cR = coefficientPair(-31, 4454), cG = coefficientPair(-12974, -18949),
                cB = coefficientPair(1347, -53);
  const bool rgb = order == 'R';
  int32_t i = 0;
  for (; count - i >= 16; i += 16) {
    const uint8_t *s = src + 3 * static_cast<std::ptrdiff_t>(i);
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
    for (int round = 0; round < 4; ++round) separateRound(y, u, v);

    const Rgb16 low = pixels8(_mm_unpacklo_epi8(y, zero), _mm_sub_epi16(_mm_unpacklo_epi8(u, zero), centre),
                              _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), centre), cR, cG, cB);
    const Rgb16 high = pixels8(_mm_unpackhi_epi8(y, zero), _mm_sub_epi16(_mm_unpackhi_epi8(u, zero), centre),
                               _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), centre), cR, cG, cB);
    const __m128i r = _mm_packus_epi16(low.r, high.r);
    const __m128i b = _mm_packus_epi16(low.b, high.b);
    __m128i first = rgb ? r : b;
    __m128i second = _mm_packus_epi16(low.g, high.g);
    __m128i third = rgb ? b : r;
    for (int round = 0; round < 4; ++round) joinRound(first, second, third, evenMask);

    uint8_t *d = dst + 3 * static_cast<std::ptrdiff_t>(i);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), first);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), second);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), third);
  }
  yuvPixelsRow8uScalar(src + 3 * static_cast<std::ptrdiff_t>(i), dst + 3 * static_cast<std::ptrdiff_t>(i),
                       count - i, order);
}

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

}  // namespace

extern const YuvPlanesKernel kYuvPlanesSse2;
extern const YuvPixelsKernel kYuvPixelsSse2;
const YuvPlanesKernel kYuvPlanesSse2{"sse2", Isa::sse2, yuvPlanesRow8uSse2};
const YuvPixelsKernel kYuvPixelsSse2{"sse2", Isa::sse2, yuvPixelsRow8uSse2};

}  // namespace zox
