// AVX2 variant of the 8U pixel-to-pixel row: sixteen pixels per step, the remainder through the scalar twin.
//
// The arithmetic is the SSE2 row's (yuv_kernels_sse2.cpp), lane by lane, on sixteen 16-bit lanes at once:
// U' = U - 127, V' = V - 127, and with coefficients past the 16-bit range split at a multiple of 2^15
//   R = Y + V'  + ((4454 V' - 31 U') >> 15),  G = Y + ((-12974 U' - 18949 V') >> 15),
//   B = Y + 2U' + ((1347 U' - 53 V') >> 15),
// the bracketed sums from pmaddwd on (U', V') pairs (exact in 32 bits), floored by psrad 15, every 16-bit sum
// within -400..700 (packssdw and the additions exact), packuswb the clamp to 0..255. The 48 bytes of a step
// are separated into samples and put back with byte shuffles (pshufb); all loads and stores are unaligned
// and each step reads its 48 bytes before it writes them, so a conversion may run in place.
#include <immintrin.h>

#include <cstddef>

#include "color/yuv_kernels.hpp"

namespace zox {
namespace {

// Shuffle masks: sep[c][r] gathers sample c of the sixteen pixels from source register r (bytes 16r..16r+15);
// join[r][c] places sample c of the sixteen pixels into output register r.
struct ShuffleMasks {
  __m128i sep[3][3];
  __m128i join[3][3];
  ShuffleMasks() {
    alignas(16) int8_t m[16];
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 16; ++k) {
          const int at = 3 * k + c - 16 * r;
          m[k] = static_cast<int8_t>(at >= 0 && at < 16 ? at : -128);
        }
        sep[c][r] = _mm_load_si128(reinterpret_cast<const __m128i *>(m));
      }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 16; ++k) {
          const int j = 16 * r + k;
          m[k] = static_cast<int8_t>(j % 3 == c ? j / 3 : -128);
        }
        join[r][c] = _mm_load_si128(reinterpret_cast<const __m128i *>(m));
      }
  }
};

inline __m128i gatherSample(const ShuffleMasks &k, int c, __m128i a, __m128i b, __m128i d) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, k.sep[c][0]), _mm_shuffle_epi8(b, k.sep[c][1])),
                      _mm_shuffle_epi8(d, k.sep[c][2]));
}

inline __m128i placeSamples(const ShuffleMasks &k, int r, __m128i s0, __m128i s1, __m128i s2) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s0, k.join[r][0]), _mm_shuffle_epi8(s1, k.join[r][1])),
                      _mm_shuffle_epi8(s2, k.join[r][2]));
}

inline __m256i coefficientPair(int16_t cu, int16_t cv) {
  return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(cv)) << 16) |
                                                static_cast<uint16_t>(cu)));
}

// (cu U' + cv V') >> 15 for sixteen (U', V') pairs, in their lane order.
inline __m256i chromaTerm(__m256i pairsLow, __m256i pairsHigh, __m256i coefficients) {
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(pairsLow, coefficients), 15),
                            _mm256_srai_epi32(_mm256_madd_epi16(pairsHigh, coefficients), 15));
}

// Sixteen 16-bit results to sixteen bytes in order.
inline __m128i packBytes(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

void yuvPixelsRow8uAvx2(const uint8_t *src, uint8_t *dst, int32_t count, char order) {
  static const ShuffleMasks masks;
  const __m256i centre = _mm256_set1_epi16(127);
  const __m256i cR = coefficientPair(-31, 4454), cG = coefficientPair(-12974, -18949),
                cB = coefficientPair(1347, -53);
  const bool rgb = order == 'R';
  int32_t i = 0;
  for (; count - i >= 16; i += 16) {
    const uint8_t *s = src + 3 * static_cast<std::ptrdiff_t>(i);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32));
    const __m256i y = _mm256_cvtepu8_epi16(gatherSample(masks, 0, a, b, c));
    const __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(gatherSample(masks, 1, a, b, c)), centre);
    const __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(gatherSample(masks, 2, a, b, c)), centre);
    const __m256i pairsLow = _mm256_unpacklo_epi16(u, v), pairsHigh = _mm256_unpackhi_epi16(u, v);
    const __m256i r16 = _mm256_add_epi16(_mm256_add_epi16(y, v), chromaTerm(pairsLow, pairsHigh, cR));
    const __m256i g16 = _mm256_add_epi16(y, chromaTerm(pairsLow, pairsHigh, cG));
    const __m256i b16 =
        _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(u, u)), chromaTerm(pairsLow, pairsHigh, cB));
    const __m128i r8 = packBytes(r16), g8 = packBytes(g16), b8 = packBytes(b16);
    const __m128i first = rgb ? r8 : b8, third = rgb ? b8 : r8;
    uint8_t *d = dst + 3 * static_cast<std::ptrdiff_t>(i);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), placeSamples(masks, 0, first, g8, third));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), placeSamples(masks, 1, first, g8, third));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), placeSamples(masks, 2, first, g8, third));
  }
  yuvPixelsRow8uScalar(src + 3 * static_cast<std::ptrdiff_t>(i), dst + 3 * static_cast<std::ptrdiff_t>(i),
                       count - i, order);
}

}  // namespace

extern const YuvPixelsKernel kYuvPixelsAvx2;
const YuvPixelsKernel kYuvPixelsAvx2{"avx2", Isa::avx2, yuvPixelsRow8uAvx2};

}  // namespace zox
