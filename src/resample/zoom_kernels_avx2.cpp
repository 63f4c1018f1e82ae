// AVX2 cubic passes of the enlargement (vertical, and horizontal 8U over whole pixels); byte-identical to
// the scalar twins in zoom_kernels.cpp.
//
// Vertical: the SSE2 variant's arithmetic four lanes wide: each double operation and each float rounding
// is the scalar twin's (vcvtpd2ps/vcvtps2pd round and widen exactly as the scalar casts; d1 is the float
// subtraction, which equals the double one rounded to float). The 8U/16U store clamps with maxpd/minpd and
// rounds to nearest with ties to even by vroundpd's immediate mode (the twin's truncation and tie step,
// independent of the rounding mode), then truncates the integral value and packs (exact: the integers lie
// in the depth's range).
// Horizontal 8U: one pixel per step, one channel per double lane: the four taps widened to 32-bit
// integers, the exact integer differences d1, d2, d3, then ((f0 + c1 d1) + c2 d2) + c3 d3 in double
// with the pixel's coefficients (each product exact, each sum rounded as in the twin), rounded once to
// float. No fused multiply-add.
// Bilinear 8U horizontal over whole pixels: three channels go eight pixels (24 elements, three registers)
// per step, each 128-bit lane holding four elements of at most two pixels; four channels go two pixels per
// step, one per 128-bit lane. A byte shuffle puts the taps (s[c], s[c + next]) of each element into a
// 32-bit lane as two words, multiplied-added with the pixel's pair (16384 - w, w) (vpmaddwd: exact int32
// sums), shifted right arithmetically by 8 (floor division) and packed with signed saturation (exact: the
// values lie in -1 .. 16321), as in the SSE2 variant. The element passes are the SSE2 ones; the vertical
// pass and the pass over shuffle windows are in zoom_linear_avx2.cpp. Row tails go through the scalar
// twins. Chosen at run time when the processor and the system support AVX2.
// Bilinear 32F: the horizontal and vertical passes eight elements per step, the scalar twins' float
// operations in their order (see linear32fHAvx2 and linear32fVAvx2).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

struct Coeffs {
  __m256d c1, c2, c3;
  explicit Coeffs(const CubicCoefficients &c)
      : c1(_mm256_set1_pd(c.c1)), c2(_mm256_set1_pd(c.c2)), c3(_mm256_set1_pd(c.c3)) {}
};

inline __m256d toFloat(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// f0 and the rounded differences d1, d2, d3 of outputs k .. k + 3.
struct Diff4 {
  __m256d f0, d1, d2, d3;
};
inline Diff4 diff4(const float *r0, const float *r1, const float *r2, const float *r3) {
  const __m128 g0 = _mm_loadu_ps(r0), g1 = _mm_loadu_ps(r1);
  Diff4 d;
  d.f0 = _mm256_cvtps_pd(g0);
  const __m256d f1 = _mm256_cvtps_pd(g1);
  const __m256d f2 = _mm256_cvtps_pd(_mm_loadu_ps(r2)), f3 = _mm256_cvtps_pd(_mm_loadu_ps(r3));
  d.d1 = _mm256_cvtps_pd(_mm_sub_ps(g1, g0));
  d.d2 = toFloat(_mm256_sub_pd(_mm256_sub_pd(f2, f1), d.d1));
  d.d3 = toFloat(
      _mm256_sub_pd(_mm256_add_pd(f1, _mm256_sub_pd(f3, _mm256_mul_pd(_mm256_set1_pd(2.0), f2))), d.d2));
  return d;
}
inline __m256d value4(const Diff4 &d, const Coeffs &w) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(d.f0, _mm256_mul_pd(w.c1, d.d1)), _mm256_mul_pd(w.c2, d.d2)),
      _mm256_mul_pd(w.c3, d.d3));
}

// Values of outputs k .. k + 3.
inline __m256d cubic4(const float *r0, const float *r1, const float *r2, const float *r3, const Coeffs &w) {
  return value4(diff4(r0, r1, r2, r3), w);
}

// Four rounded, clamped integers. vroundpd with an immediate rounds to nearest, ties to even, whatever the
// rounding mode: the scalar twin's truncation and tie step in one instruction.
inline __m128i round4(__m256d v, __m256d hi) {
  __m256d r = _mm256_sub_pd(_mm256_add_pd(v, _mm256_set1_pd(0.00001)), _mm256_set1_pd(0.5));
  r = _mm256_min_pd(_mm256_max_pd(r, _mm256_setzero_pd()), hi);  // NaN becomes 0, as in the twin
  return _mm256_cvttpd_epi32(_mm256_round_pd(r, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

void cubicV8uAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                  const CubicCoefficients &c, uint8_t *out) {
  const Coeffs w(c);
  const __m256d hi = _mm256_set1_pd(255.0);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i a = round4(cubic4(r0 + k, r1 + k, r2 + k, r3 + k, w), hi);
    const __m128i b = round4(cubic4(r0 + k + 4, r1 + k + 4, r2 + k + 4, r3 + k + 4, w), hi);
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(words, words));
  }
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

// Several destination rows on the same four source rows: the differences once per eight outputs, then the
// sums and roundings of every row.
void cubicV8uRowGroupAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                          const CubicCoefficients *c, int32_t rows, uint8_t *const *out) {
  const Coeffs w[kZoomCubicRowsMax] = {Coeffs(c[0]), Coeffs(rows > 1 ? c[1] : c[0]),
                                       Coeffs(rows > 2 ? c[2] : c[0]), Coeffs(rows > 3 ? c[3] : c[0])};
  const __m256d hi = _mm256_set1_pd(255.0);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const Diff4 da = diff4(r0 + k, r1 + k, r2 + k, r3 + k);
    const Diff4 db = diff4(r0 + k + 4, r1 + k + 4, r2 + k + 4, r3 + k + 4);
    for (int32_t m = 0; m < rows; ++m) {
      const __m128i a = round4(value4(da, w[m]), hi), b = round4(value4(db, w[m]), hi);
      const __m128i words = _mm_packs_epi32(a, b);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out[m] + k), _mm_packus_epi16(words, words));
    }
  }
  if (k < n)
    for (int32_t m = 0; m < rows; ++m) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c[m], out[m] + k);
}

void cubicV8uRowsAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                      const CubicCoefficients *c, int32_t rows, uint8_t *const *out) {
  for (int32_t first = 0; first < rows; first += kZoomCubicRowsMax) {
    const int32_t group = rows - first < kZoomCubicRowsMax ? rows - first : kZoomCubicRowsMax;
    cubicV8uRowGroupAvx2(r0, r1, r2, r3, n, c + first, group, out + first);
  }
}

void cubicV16uAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                   const CubicCoefficients &c, uint16_t *out) {
  const Coeffs w(c);
  const __m256d hi = _mm256_set1_pd(65535.0);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i a = round4(cubic4(r0 + k, r1 + k, r2 + k, r3 + k, w), hi);
    const __m128i b = round4(cubic4(r0 + k + 4, r1 + k + 4, r2 + k + 4, r3 + k + 4, w), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi32(a, b));
  }
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

void cubicV32fAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                   const CubicCoefficients &c, float *out) {
  const Coeffs w(c);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4)
    _mm_storeu_ps(out + k, _mm256_cvtpd_ps(cubic4(r0 + k, r1 + k, r2 + k, r3 + k, w)));
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

// Whole pixels of three or four channels: one 16-byte load from the first tap holds all four taps of every
// channel (bytes c + m * step, m = 0 .. 3). Pixels whose load would pass the last byte that any pixel
// reads, and the last pixel of a three-element row (its store covers four floats), go through the twin.
template <int Step>
void cubicHPixels8uAvx2(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef, int32_t pixels,
                        int32_t nc, float *out) {
  int32_t maxOfs = 0;
  for (int32_t j = 0; j < pixels; ++j) maxOfs = ofs[j] > maxOfs ? ofs[j] : maxOfs;
  const int32_t end = maxOfs + nc + 2 * Step;  // one past the last byte read
  const int32_t vectorPixels = nc == 4 ? pixels : pixels - 1;
  for (int32_t j = 0; j < pixels; ++j) {
    const int32_t first = ofs[j] - Step;
    if (j >= vectorPixels || first + 16 > end) {
      zoomCubicHPixels8uScalar(row, ofs + j, coef + j, 1, nc, Step, out + j * nc);
      continue;
    }
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + first));
    const __m128i f0 = _mm_cvtepu8_epi32(x), f1 = _mm_cvtepu8_epi32(_mm_srli_si128(x, Step));
    const __m128i f2 = _mm_cvtepu8_epi32(_mm_srli_si128(x, 2 * Step));
    const __m128i f3 = _mm_cvtepu8_epi32(_mm_srli_si128(x, 3 * Step));
    const __m128i d1 = _mm_sub_epi32(f1, f0);
    const __m128i d2 = _mm_sub_epi32(_mm_sub_epi32(f2, f1), d1);
    const __m128i d3 = _mm_sub_epi32(_mm_add_epi32(f1, _mm_sub_epi32(f3, _mm_add_epi32(f2, f2))), d2);
    const __m256d c1 = _mm256_set1_pd(coef[j].c1), c2 = _mm256_set1_pd(coef[j].c2);
    const __m256d c3 = _mm256_set1_pd(coef[j].c3);
    const __m256d v = _mm256_add_pd(_mm256_cvtepi32_pd(f0), _mm256_mul_pd(c1, _mm256_cvtepi32_pd(d1)));
    const __m256d w = _mm256_add_pd(v, _mm256_mul_pd(c2, _mm256_cvtepi32_pd(d2)));
    _mm_storeu_ps(out + j * nc, _mm256_cvtpd_ps(_mm256_add_pd(w, _mm256_mul_pd(c3, _mm256_cvtepi32_pd(d3)))));
  }
}

void cubicHPixels8uAvx2Any(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                           int32_t pixels, int32_t nc, int32_t step, float *out) {
  switch (step) {
    case 1:
      return cubicHPixels8uAvx2<1>(row, ofs, coef, pixels, nc, out);
    case 2:
      return cubicHPixels8uAvx2<2>(row, ofs, coef, pixels, nc, out);
    case 3:
      return cubicHPixels8uAvx2<3>(row, ofs, coef, pixels, nc, out);
    case 4:
      return cubicHPixels8uAvx2<4>(row, ofs, coef, pixels, nc, out);
    default:
      return zoomCubicHPixels8uScalar(row, ofs, coef, pixels, nc, step, out);
  }
}

inline int32_t pairOf(const int16_t *w) {
  int32_t v;
  std::memcpy(&v, w, sizeof(v));
  return v;
}

template <int Next>
void linear8uHPixelsAvx2(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t pixels,
                         int32_t nc, int16_t *out) {
  int32_t maxOfs = 0;
  for (int32_t j = 0; j < pixels; ++j) maxOfs = ofs[j] > maxOfs ? ofs[j] : maxOfs;
  const int32_t end = maxOfs + nc + Next;  // one past the last byte read
  const int32_t vectorPixels = nc == 4 ? pixels : pixels - 1;
  // Words (s[c], s[c + Next]) of the eight loaded bytes, c = 0 .. 3, in both lanes (-1: a zero byte).
  const __m256i pick =
      _mm256_setr_epi8(0, -1, Next, -1, 1, -1, 1 + Next, -1, 2, -1, 2 + Next, -1, 3, -1, 3 + Next, -1, 0, -1,
                       Next, -1, 1, -1, 1 + Next, -1, 2, -1, 2 + Next, -1, 3, -1, 3 + Next, -1);
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  // The leading pixels whose loads and stores all stay inside go two at a time without further checks.
  int32_t safe = 0;
  while (safe < vectorPixels && ofs[safe] + 8 <= end) ++safe;
  int32_t j = 0;
  if (nc == 3) {
    // Eight pixels, 24 elements, per step: lane k of three registers holds elements 4k .. 4k + 3, which
    // belong to at most two pixels; their two 8-byte loads fill the lane, and one of three byte shuffles
    // takes each element's pair from them. The weight pairs of the eight pixels are spread per element.
#define ZOX_P(c, h) static_cast<char>((h)*8 + (c)), -1, static_cast<char>((h)*8 + (c) + Next), -1
    const __m256i pick01 = _mm256_setr_epi8(ZOX_P(0, 0), ZOX_P(1, 0), ZOX_P(2, 0), ZOX_P(0, 1), ZOX_P(1, 0),
                                            ZOX_P(2, 0), ZOX_P(0, 1), ZOX_P(1, 1));
    const __m256i pick20 = _mm256_setr_epi8(ZOX_P(2, 0), ZOX_P(0, 1), ZOX_P(1, 1), ZOX_P(2, 1), ZOX_P(0, 0),
                                            ZOX_P(1, 0), ZOX_P(2, 0), ZOX_P(0, 1));
    const __m256i pick12 = _mm256_setr_epi8(ZOX_P(1, 0), ZOX_P(2, 0), ZOX_P(0, 1), ZOX_P(1, 1), ZOX_P(2, 0),
                                            ZOX_P(0, 1), ZOX_P(1, 1), ZOX_P(2, 1));
#undef ZOX_P
    const __m256i w0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2),
                  w1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i w2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    auto two = [&](int32_t p, int32_t q) {
      return _mm_castpd_si128(
          _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + ofs[p]))),
                       reinterpret_cast<const double *>(row + ofs[q])));
    };
    for (; j + 8 <= safe; j += 8) {
      const __m256i x0 = _mm256_inserti128_si256(_mm256_castsi128_si256(two(j, j + 1)), two(j + 1, j + 2), 1);
      const __m256i x1 =
          _mm256_inserti128_si256(_mm256_castsi128_si256(two(j + 2, j + 3)), two(j + 4, j + 5), 1);
      const __m256i x2 =
          _mm256_inserti128_si256(_mm256_castsi128_si256(two(j + 5, j + 6)), two(j + 6, j + 7), 1);
      const __m256i wp = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 2 * j));
      const __m256i v0 = _mm256_srai_epi32(
          _mm256_madd_epi16(_mm256_shuffle_epi8(x0, pick01), _mm256_permutevar8x32_epi32(wp, w0)), 8);
      const __m256i v1 = _mm256_srai_epi32(
          _mm256_madd_epi16(_mm256_shuffle_epi8(x1, pick20), _mm256_permutevar8x32_epi32(wp, w1)), 8);
      const __m256i v2 = _mm256_srai_epi32(
          _mm256_madd_epi16(_mm256_shuffle_epi8(x2, pick12), _mm256_permutevar8x32_epi32(wp, w2)), 8);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j * 3),
                          _mm256_permute4x64_epi64(_mm256_packs_epi32(v0, v1), 0xD8));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j * 3 + 16),
                       _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(v2, v2), 0x08)));
    }
  }
  for (; j + 2 <= safe; j += 2) {
    const __m256i x = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + ofs[j]))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + ofs[j + 1])), 1);
    const __m256i w = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + 2 * j))), spread);
    const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(x, pick), w), 8);
    const __m256i p = _mm256_packs_epi32(v, v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j * nc), _mm256_castsi256_si128(p));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + (j + 1) * nc), _mm256_extracti128_si256(p, 1));
  }
  // The rest one at a time: in the low lane where its load and store stay inside, else by the twin.
  for (; j < pixels; ++j) {
    const int32_t a = ofs[j];
    if (j < vectorPixels && a + 8 <= end) {
      const __m256i x = _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + a)));
      const __m256i w = _mm256_set1_epi32(pairOf(weights + 2 * j));
      const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(x, pick), w), 8);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j * nc),
                       _mm256_castsi256_si128(_mm256_packs_epi32(v, v)));
    } else {
      zoomLinear8uHPixelsScalar(row, ofs + j, weights + 2 * j, 1, nc, Next, out + j * nc);
    }
  }
}

void linear8uHPixelsAvx2Any(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t pixels,
                            int32_t nc, int32_t next, int16_t *out) {
  switch (next) {
    case 1:
      return linear8uHPixelsAvx2<1>(row, ofs, weights, pixels, nc, out);
    case 2:
      return linear8uHPixelsAvx2<2>(row, ofs, weights, pixels, nc, out);
    case 3:
      return linear8uHPixelsAvx2<3>(row, ofs, weights, pixels, nc, out);
    case 4:
      return linear8uHPixelsAvx2<4>(row, ofs, weights, pixels, nc, out);
    default:
      return zoomLinear8uHPixelsScalar(row, ofs, weights, pixels, nc, next, out);
  }
}

// 32F horizontal, eight elements per step: h = s[E] + w * (s[E + next] - s[E]) lane by lane (difference,
// product, sum: the scalar twin's float operations in its order, no contraction). Neighbouring taps
// (next = 1) come as one 8-byte load per element, split into the two tap vectors by shuffles; other tap
// distances gather the samples one by one.
inline __m128 pairOf2(const float *p, const float *q) {
  return _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q))));
}

void linear32fHAvx2(const float *row, const int32_t *ofs, const float *weights, int32_t n, int32_t next,
                    float *out) {
  int32_t k = 0;
  if (next == 1) {
    for (; k + 8 <= n; k += 8) {
      const __m128 p01 = pairOf2(row + ofs[k], row + ofs[k + 1]),
                   p23 = pairOf2(row + ofs[k + 2], row + ofs[k + 3]);
      const __m128 p45 = pairOf2(row + ofs[k + 4], row + ofs[k + 5]),
                   p67 = pairOf2(row + ofs[k + 6], row + ofs[k + 7]);
      const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
      const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
      const __m256 s0 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      const __m256 s1 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      const __m256 prod = _mm256_mul_ps(_mm256_loadu_ps(weights + k), _mm256_sub_ps(s1, s0));
      _mm256_storeu_ps(out + k, _mm256_add_ps(s0, prod));
    }
  } else {
    for (; k + 8 <= n; k += 8) {
      const float *p[8];
      for (int32_t m = 0; m < 8; ++m) p[m] = row + ofs[k + m];
      const __m256 s0 =
          _mm256_setr_ps(p[0][0], p[1][0], p[2][0], p[3][0], p[4][0], p[5][0], p[6][0], p[7][0]);
      const __m256 s1 = _mm256_setr_ps(p[0][next], p[1][next], p[2][next], p[3][next], p[4][next], p[5][next],
                                       p[6][next], p[7][next]);
      const __m256 prod = _mm256_mul_ps(_mm256_loadu_ps(weights + k), _mm256_sub_ps(s1, s0));
      _mm256_storeu_ps(out + k, _mm256_add_ps(s0, prod));
    }
  }
  if (k < n) zoomLinear32fH(row, ofs + k, weights + k, n - k, next, out + k);
}

// 32F vertical, eight elements per step: r = (1 - a) * h0 + a * h1, both products then the sum.
void linear32fVAvx2(const float *h0, const float *h1, int32_t n, float a, float *out) {
  const __m256 wa0 = _mm256_set1_ps(1.0f - a), wa = _mm256_set1_ps(a);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 p0 = _mm256_mul_ps(wa0, _mm256_loadu_ps(h0 + k));
    const __m256 p1 = _mm256_mul_ps(wa, _mm256_loadu_ps(h1 + k));
    _mm256_storeu_ps(out + k, _mm256_add_ps(p0, p1));
  }
  if (k < n) zoomLinear32fV(h0 + k, h1 + k, n - k, a, out + k);
}

// The same values for destinations larger than the caches: the elements up to the first 32-byte boundary
// by the scalar twin, then non-temporal stores (no read of the destination lines), a store fence, the tail
// by the twin.
void linear32fVStreamAvx2(const float *h0, const float *h1, int32_t n, float a, float *out) {
  int32_t k =
      static_cast<int32_t>(((32 - (reinterpret_cast<std::uintptr_t>(out) & 31)) & 31) / sizeof(float));
  if ((reinterpret_cast<std::uintptr_t>(out) & 3) != 0 || k > n)
    k = n;  // not on a float boundary: no vectors
  if (k > 0) zoomLinear32fV(h0, h1, k, a, out);
  const __m256 wa0 = _mm256_set1_ps(1.0f - a), wa = _mm256_set1_ps(a);
  for (; k + 8 <= n; k += 8) {
    const __m256 p0 = _mm256_mul_ps(wa0, _mm256_loadu_ps(h0 + k));
    const __m256 p1 = _mm256_mul_ps(wa, _mm256_loadu_ps(h1 + k));
    _mm256_stream_ps(out + k, _mm256_add_ps(p0, p1));
  }
  _mm_sfence();
  if (k < n) zoomLinear32fV(h0 + k, h1 + k, n - k, a, out + k);
}

}  // namespace

extern const ZoomLinear32fRow kZoomLinear32fAvx2;
const ZoomLinear32fRow kZoomLinear32fAvx2 = {"avx2", Isa::avx2, linear32fHAvx2, linear32fVAvx2,
                                             linear32fVStreamAvx2};

extern const ZoomLinear8uRow kZoomLinear8uAvx2;
const ZoomLinear8uRow kZoomLinear8uAvx2 = {"avx2",
                                           Isa::avx2,
                                           zoomLinear8uHSse2,
                                           zoomLinear8uVAvx2,
                                           linear8uHPixelsAvx2Any,
                                           zoomLinear8uHWindowsAvx2,
                                           zoomLinear8uRowFusedAvx2};

extern const ZoomCubicHRow kZoomCubicHAvx2;
const ZoomCubicHRow kZoomCubicHAvx2 = {"avx2", Isa::avx2, cubicHPixels8uAvx2Any};

extern const ZoomCubicVRow kZoomCubicVAvx2;
const ZoomCubicVRow kZoomCubicVAvx2 = {"avx2",        Isa::avx2,     cubicV8uAvx2,
                                       cubicV16uAvx2, cubicV32fAvx2, cubicV8uRowsAvx2};

}  // namespace zox
