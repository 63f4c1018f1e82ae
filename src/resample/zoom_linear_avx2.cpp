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
// Vertical: 16-bit lanes, the product of the row difference and the weight by vpmulhw (see
// zoomLinear8uVAvx2 for why it is exact); the tail of fewer than 32 elements goes through the scalar twin.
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

// Fused: the window pass's quarters of both rows as above, packed to words, then the vertical pass's
// 16-bit arithmetic on them (the base row chosen by the weight, as in zoomLinear8uVAvx2), packed to bytes.
void zoomLinear8uRowFusedAvx2(const uint8_t *r0, const uint8_t *r1, const ZoomLinearWindows &w,
                              const int32_t *ofs, const int16_t *weights, int32_t pixels, int32_t nc,
                              int32_t next, int32_t a, uint8_t *out) {
  const uint8_t *rb = a <= 8192 ? r0 : r1;
  const uint8_t *ro = a <= 8192 ? r1 : r0;
  const __m128i c2 = _mm_set1_epi16(static_cast<int16_t>(2 * (a <= 8192 ? a : 16384 - a)));
  const int32_t *base = w.base;
  const int8_t *pick = w.pick;
  const int16_t *pair = w.weights;
  for (int32_t g = 0; g < w.groups; ++g, base += 4, pick += 64, pair += 32) {
    __m128i hb[4], ho[4];
    for (int32_t q = 0; q < 4; ++q) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pick + 16 * q));
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair + 8 * q));
      const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rb + base[q]));
      const __m128i xo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ro + base[q]));
      hb[q] = _mm_srai_epi32(_mm_madd_epi16(_mm_shuffle_epi8(xb, p), m), 8);
      ho[q] = _mm_srai_epi32(_mm_madd_epi16(_mm_shuffle_epi8(xo, p), m), 8);
    }
    auto value = [&](__m128i b, __m128i o) {
      const __m128i d = _mm_sub_epi16(o, b);
      return _mm_srai_epi16(_mm_add_epi16(b, _mm_mulhi_epi16(_mm_add_epi16(d, d), c2)), 6);
    };
    // Quarters 0 and 2 hold elements 0-7, 1 and 3 elements 8-15.
    const __m128i lo = value(_mm_packs_epi32(hb[0], hb[2]), _mm_packs_epi32(ho[0], ho[2]));
    const __m128i hi = value(_mm_packs_epi32(hb[1], hb[3]), _mm_packs_epi32(ho[1], ho[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * g), _mm_packus_epi16(lo, hi));
  }
  const int32_t t = w.tailPixel;
  if (t < pixels) {
    // At most 15 elements after the groups and the part of their pixel the groups already wrote.
    int16_t h0[32], h1[32];
    zoomLinear8uHPixelsScalar(r0, ofs + t, weights + 2 * t, pixels - t, nc, next, h0);
    zoomLinear8uHPixelsScalar(r1, ofs + t, weights + 2 * t, pixels - t, nc, next, h1);
    zoomLinear8uVScalar(h0, h1, (pixels - t) * nc, a, out + t * nc);
  }
}

void zoomLinear8uVAvx2(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out) {
  // The row nearer the position is the base b, the other o, and c its weight: (h0, h1, a) for a <= 8192,
  // else (h1, h0, 16384 - a); c lies in -1 .. 8192. Then h0 (16384 - a) + h1 a = b * 2^14 + (o - b) c, and
  // floor(x / 2^20) = floor(floor(x / 2^14) / 2^6) = (b + floor((o - b) c / 2^14)) >> 6, b * 2^14 being a
  // multiple of 2^14. vpmulhw gives floor(2 (o - b) * 2 c / 2^16) = floor((o - b) c / 2^14) exactly: the
  // factors fit int16 (|o - b| <= 16322, 2 c in -2 .. 16384). The sum lies in -2 .. 16322 (between b and o
  // but for the rounding and the -1 weight), the arithmetic shift is the floor, and vpackuswb saturates to
  // 0 .. 255 as the scalar twin's clamp does.
  const int16_t *hb = a <= 8192 ? h0 : h1;
  const int16_t *ho = a <= 8192 ? h1 : h0;
  const __m256i c2 = _mm256_set1_epi16(static_cast<int16_t>(2 * (a <= 8192 ? a : 16384 - a)));
  auto value = [&](int32_t k) {
    const __m256i b = load256(hb + k), d = _mm256_sub_epi16(load256(ho + k), b);
    return _mm256_srai_epi16(_mm256_add_epi16(b, _mm256_mulhi_epi16(_mm256_add_epi16(d, d), c2)), 6);
  };
  int32_t k = 0;
  for (; k + 32 <= n; k += 32) {
    // vpackuswb works per 128-bit lane: elements 0-7, 16-23 | 8-15, 24-31, put in order by the permutation.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(value(k), value(k + 16)), 0xD8));
  }
  if (k < n) zoomLinear8uVScalar(h0 + k, h1 + k, n - k, a, out + k);
}

}  // namespace zox
