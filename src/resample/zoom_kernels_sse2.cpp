// SSE2 bilinear 8U passes of the enlargement; byte-identical to the scalar twins in zoom_kernels.cpp.
//
// Horizontal: the two taps of an element are gathered into one 32-bit lane (s[E] low, s[E + next] high) and
// multiplied-added with the weight pair (16384 - w, w) (pmaddwd: exact int32 sums, weights fit int16 since
// w lies in -1 .. 16384); an arithmetic shift by 8 is floor division; packssdw keeps -1 .. 16321 exact.
// Vertical: h0 and h1 are interleaved per element and multiplied-added with (16384 - a, a); arithmetic
// shift by 20, then packssdw and packuswb saturate to 0 .. 255 as the scalar twin does.
// Row tails go through the scalar twins.
#include <emmintrin.h>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

inline int32_t pairAt(const uint8_t *row, int32_t ofs, int32_t next) {
  return static_cast<int32_t>(row[ofs]) | (static_cast<int32_t>(row[ofs + next]) << 16);
}

void linear8uHSse2(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t n, int32_t next,
                   int16_t *out) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i p0 = _mm_set_epi32(pairAt(row, ofs[k + 3], next), pairAt(row, ofs[k + 2], next),
                                     pairAt(row, ofs[k + 1], next), pairAt(row, ofs[k], next));
    const __m128i p1 = _mm_set_epi32(pairAt(row, ofs[k + 7], next), pairAt(row, ofs[k + 6], next),
                                     pairAt(row, ofs[k + 5], next), pairAt(row, ofs[k + 4], next));
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 2 * k));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 2 * k + 8));
    const __m128i v0 = _mm_srai_epi32(_mm_madd_epi16(p0, w0), 8);
    const __m128i v1 = _mm_srai_epi32(_mm_madd_epi16(p1, w1), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packs_epi32(v0, v1));
  }
  if (k < n) zoomLinear8uHScalar(row, ofs + k, weights + 2 * k, n - k, next, out + k);
}

void linear8uVSse2(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out) {
  const int32_t a0 = 16384 - a;
  const __m128i w = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(a) << 16) |
                                                        (static_cast<uint32_t>(a0) & 0xFFFFu)));
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + k));
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + k));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + k + 8));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + k + 8));
    const __m128i r0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x0, y0), w), 20);
    const __m128i r1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x0, y0), w), 20);
    const __m128i r2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x1, y1), w), 20);
    const __m128i r3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x1, y1), w), 20);
    const __m128i lo = _mm_packs_epi32(r0, r1);
    const __m128i hi = _mm_packs_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(lo, hi));
  }
  if (k < n) zoomLinear8uVScalar(h0 + k, h1 + k, n - k, a, out + k);
}

}  // namespace

extern const ZoomLinear8uKernels kZoomLinear8uSse2;
const ZoomLinear8uKernels kZoomLinear8uSse2 = {"sse2", linear8uHSse2, linear8uVSse2};

}  // namespace zox
