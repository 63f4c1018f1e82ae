// AVX2 bilinear 8U passes of the enlargement over byte-shuffle windows and the vertical pass; byte-identical
// to the scalar twins in zoom_kernels.cpp.
//
// Horizontal (windows): per group of 16 output elements, two registers of two 16-byte source windows each
// (one window per 128-bit lane; see ZoomLinearWindows). vpshufb puts the taps (s[E], s[E + next]) of each
// element into a 32-bit lane as two zero-extended words; vpmaddwd with the element's pair (16384 - w, w)
// gives the exact int32 sum s[E] * (16384 - w) + s[E + next] * w (w in -1 .. 16384, so both weights fit
// int16 and no sum leaves 32 bits); vpsrad by 8 is floor division by 2^8; vpackssdw keeps the values
// (-1 .. 16321) exactly, and puts the two registers' lanes in element order. Plans of four windows per
// group run the same instructions on 128-bit registers, one window each. The pixels after the last whole
// group go through the scalar twin.
// Vertical: h0 and h1 interleaved per element, vpmaddwd with (16384 - a, a) (exact int32 sums), vpsrad by
// 20 (floor), then vpackssdw and vpackuswb saturate to 0 .. 255 as the scalar twin's clamp does; the tail
// of fewer than 32 elements goes through the scalar twin.
#include <immintrin.h>

#include <cstdint>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

inline __m256i twoWindows(const uint8_t *row, int32_t a, int32_t b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + a))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + b)), 1);
}

inline __m256i load256(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

template <bool Shared>
void linear8uHWindowsAvx2(const uint8_t *row, const ZoomLinearWindows &w, const int32_t *ofs,
                          const int16_t *weights, int32_t pixels, int32_t nc, int32_t next, int16_t *out) {
  const int32_t *base = w.base;
  const int8_t *pick = w.pick;
  const int16_t *pair = w.weights;
  for (int32_t g = 0; g < w.groups; ++g, base += 4, pick += 64, pair += 32, out += 16) {
    if (!Shared) {
      // Four windows: each quarter in 128-bit registers, which spares the lane inserts.
      auto quarter = [&](int32_t q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + base[q]));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pick + 16 * q));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair + 8 * q));
        return _mm_srai_epi32(_mm_madd_epi16(_mm_shuffle_epi8(x, p), m), 8);
      };
      const __m128i e0 = quarter(0), e8 = quarter(1), e4 = quarter(2), e12 = quarter(3);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packs_epi32(e0, e4));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_packs_epi32(e8, e12));
      continue;
    }
    const __m256i xa = twoWindows(row, base[0], base[1]);
    const __m256i xb = Shared ? xa : twoWindows(row, base[2], base[3]);
    const __m256i va =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(xa, load256(pick)), load256(pair)), 8);
    const __m256i vb = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_shuffle_epi8(xb, load256(pick + 32)), load256(pair + 16)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_packs_epi32(va, vb));
  }
  const int32_t t = w.tailPixel;
  if (t < pixels) {
    out -= w.groups * 16;
    zoomLinear8uHPixelsScalar(row, ofs + t, weights + 2 * t, pixels - t, nc, next, out + t * nc);
  }
}

}  // namespace

void zoomLinear8uHWindowsAvx2(const uint8_t *row, const ZoomLinearWindows &w, const int32_t *ofs,
                              const int16_t *weights, int32_t pixels, int32_t nc, int32_t next,
                              int16_t *out) {
  if (w.shared) return linear8uHWindowsAvx2<true>(row, w, ofs, weights, pixels, nc, next, out);
  linear8uHWindowsAvx2<false>(row, w, ofs, weights, pixels, nc, next, out);
}

void zoomLinear8uVAvx2(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out) {
  const int32_t a0 = 16384 - a;
  const __m256i w = _mm256_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(a0) & 0xFFFFu)));
  int32_t k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i x0 = load256(h0 + k), y0 = load256(h1 + k);
    const __m256i x1 = load256(h0 + k + 16), y1 = load256(h1 + k + 16);
    // Per 128-bit lane: unpacklo takes elements 0-3 (8-11), unpackhi 4-7 (12-15); the packs restore order
    // within lanes, the final permutation across them.
    const __m256i r0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x0, y0), w), 20);
    const __m256i r1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x0, y0), w), 20);
    const __m256i r2 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x1, y1), w), 20);
    const __m256i r3 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x1, y1), w), 20);
    const __m256i lo = _mm256_packs_epi32(r0, r1);  // elements 0-7 | 8-15
    const __m256i hi = _mm256_packs_epi32(r2, r3);  // elements 16-23 | 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
  }
  if (k < n) zoomLinear8uVScalar(h0 + k, h1 + k, n - k, a, out + k);
}

}  // namespace zox
