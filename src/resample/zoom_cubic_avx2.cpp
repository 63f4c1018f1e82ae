// AVX2 cubic 8U passes of the enlargement: the horizontal pass over whole pixels and the vertical pass,
// byte-identical to the scalar twins in zoom_kernels.cpp.
//
// Horizontal, per pixel (the pass without a table, and the last pixels of an enlarging chunk): one 16-byte
// load from the first tap holds all four taps of every channel; one channel per double lane.
// Horizontal with the table of coefficients per element, in chunks of up to 32 pixels. The integer terms
// f0 = s[e - step], d1 = s[e] - f0, d2 = (s[e + step] - s[e]) - d1, d3 = (s[e] + (s[e + 2 step] -
// 2 s[e + step])) - d2 of a first tap e are exact in 32-bit lanes (the twin computes the same integers). A
// chunk whose taps span no more source elements than it has output elements (an enlargement) takes them
// once for every source element of its span, eight per step, and each vector of four output elements
// reads its terms at its first taps (two loads and a blend put the elements of two pixels into one
// vector); a wider chunk (a reduction) takes them per output element in output order, one 16-byte load
// per pixel. Each vector then widens the terms to double and computes ((f0 + c1 d1) + c2 d2) + c3 d3 with
// the table's coefficients (each product exact, each sum rounded as in the twin), rounded once to float.
// No fused multiply-add.
//
// Vertical: eight outputs per step in float lanes, each output proven equal to the scalar twin's
// (zoomCubicV<uint8_t>) or recomputed by it. The twin computes v = ((f0 + c1 d1) + c2 d2) + c3 d3 in double
// (d1, d2, d3 rounded to float) and stores the nearest integer to r = (v + 0.00001) - 0.5, ties to even,
// clamped to 0 .. 255. This pass computes the same formula with every operation in float:
//   d1 = f1 - f0, d2 = (f2 - f1) - d1, d3 = (f1 + (f3 - (f2 + f2))) - d2,
//   v' = ((f0 + c1 d1) + c2 d2) + c3 d3, y = v' + float(0.00001 - 0.5), k = nearest integer to y,
//   e = y - k (exact: e = y where k = 0, else y and k share their sign and k / 2 <= y <= 2 k, Sterbenz),
// and keeps k, clamped by the saturating packs, for a lane only when |e| < 1/2 - E, where E bounds |y - r|
// (proof below) and every |f| is at most B = 448 (horizontal 8U rows stay within 416: 255 times the largest
// sum of the cubic's absolute weights for t in [-1, 2], 1.6311). Then r lies inside (k - 1/2, k + 1/2) by
// more than the twin's own double roundings (below 2^-43 here), so the twin's integer is k, clamped alike.
// Every other lane (a value near a rounding boundary, a sample beyond B, infinite or NaN: NaN reaches v'
// and fails the test) is recomputed by the twin. Row tails go through the twin.
//
// The bound. Let u = 2^-24 under round to nearest (the SSE control word's mode, read once per call), 2^-23
// under the directed modes: one float operation is then off by at most u times its result's magnitude (plus
// 2^-149 in the subnormal range). With |f_i| <= B and a_i = |c_i|:
//   d1 is the twin's d1 exactly (a double subtraction rounded to float equals the float subtraction: 53 >=
//     2 * 24 + 2 for round to nearest, and directed roundings compose); |d1| <= 2B.
//   |d2 - D2| <= 10 B u (6 B u for this pass's two roundings of magnitudes <= 2B and <= 4B, 4 B u for the
//     twin's rounding to float); |d2| <= 4B.
//   |d3 - D3| <= 33 B u (3 B u + 4 B u for f3 - 2 f2 and f1 + ..., 10 B u carried from d2, 8 B u each for
//     the two roundings to float of magnitudes <= 8B); |d3| <= 8B.
//   The products and sums of v' are off by u times 2 a1 B, 4 a2 B, 8 a3 B, (1 + 2 a1) B, (1 + 2 a1 + 4 a2) B
//     and (1 + 2 a1 + 4 a2 + 8 a3) B; the d2, d3 differences add a2 10 B u + a3 33 B u; y's rounding adds
//     u (1 + 2 a1 + 4 a2 + 8 a3) B + u / 2.
//   Together |y - r| <= B u (4 + 10 a1 + 26 a2 + 57 a3), plus u / 2, float(0.00001 - 0.5) against
//   0.00001 - 0.5 (2^-26) and terms below 2^-36 (the twin's double roundings, second-order terms, subnormal
//   results), which a relative margin of 2^-10 and an absolute one of 2^-20 cover. The coefficients of
//   the position tables give, under round to nearest, E < 0.0046 (t = 2) and E < 0.0014 for t in [0, 1].
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

constexpr int32_t kBoundBits = 0x43e00000;  // the bits of B = 448.0f
constexpr double kBound = 448.0;

// The per-call constants: the coefficients and the largest accepted |e|.
struct Fast {
  __m256 c1, c2, c3, half;
  bool usable;
  Fast(const CubicCoefficients &c, double u) {
    const double a1 = std::fabs(static_cast<double>(c.c1)), a2 = std::fabs(static_cast<double>(c.c2));
    const double a3 = std::fabs(static_cast<double>(c.c3));
    const double e = kBound * u * (4.0 + 10.0 * a1 + 26.0 * a2 + 57.0 * a3) * (1.0 + 0x1p-10) + 0x1p-20;
    usable = e < 0.25;  // false for NaN coefficients too
    // Rounded down by a step, whatever the rounding mode: at most 1/2 - E.
    const float h = usable ? std::nextafter(static_cast<float>(0.5 - e), 0.0f) : 0.0f;
    c1 = _mm256_set1_ps(c.c1);
    c2 = _mm256_set1_ps(c.c2);
    c3 = _mm256_set1_ps(c.c3);
    half = _mm256_set1_ps(h);
  }
};

// u of the bound for the current rounding mode.
inline double unitRoundoff() { return (_mm_getcsr() & 0x6000) == 0 ? 0x1p-24 : 0x1p-23; }

// The differences of eight outputs and the lanes whose samples all lie within the bound.
struct Diff8 {
  __m256 f0, d1, d2, d3;
  int inRange;  // bit j: lane j's four samples are at most B in magnitude (false for NaN)
};

inline Diff8 diff8(const float *r0, const float *r1, const float *r2, const float *r3) {
  const __m256 f0 = _mm256_loadu_ps(r0), f1 = _mm256_loadu_ps(r1);
  const __m256 f2 = _mm256_loadu_ps(r2), f3 = _mm256_loadu_ps(r3);
  const __m256i abs = _mm256_set1_epi32(0x7fffffff);
  const __m256i m01 = _mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(f0), abs),
                                       _mm256_and_si256(_mm256_castps_si256(f1), abs));
  const __m256i m23 = _mm256_max_epi32(_mm256_and_si256(_mm256_castps_si256(f2), abs),
                                       _mm256_and_si256(_mm256_castps_si256(f3), abs));
  // Magnitude bits compare as integers; NaN bits exceed every finite value's.
  const __m256i over = _mm256_cmpgt_epi32(_mm256_max_epi32(m01, m23), _mm256_set1_epi32(kBoundBits));
  Diff8 d;
  d.f0 = f0;
  d.d1 = _mm256_sub_ps(f1, f0);
  d.d2 = _mm256_sub_ps(_mm256_sub_ps(f2, f1), d.d1);
  d.d3 = _mm256_sub_ps(_mm256_add_ps(f1, _mm256_sub_ps(f3, _mm256_add_ps(f2, f2))), d.d2);
  d.inRange = ~_mm256_movemask_ps(_mm256_castsi256_ps(over)) & 0xff;
  return d;
}

// Stores the eight bytes of one row; returns the lanes that were proven (bit j set), the others hold a
// placeholder for the twin to overwrite.
inline int store8(const Diff8 &d, const Fast &w, uint8_t *out) {
  const __m256 v =
      _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(d.f0, _mm256_mul_ps(w.c1, d.d1)), _mm256_mul_ps(w.c2, d.d2)),
                    _mm256_mul_ps(w.c3, d.d3));
  const __m256 y = _mm256_add_ps(v, _mm256_set1_ps(static_cast<float>(0.00001 - 0.5)));
  const __m256 k = _mm256_round_ps(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 e = _mm256_and_ps(_mm256_sub_ps(y, k), _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
  const __m256 ok = _mm256_cmp_ps(e, w.half, _CMP_LT_OQ);
  const __m256i i = _mm256_cvttps_epi32(k);
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(words, words));
  return _mm256_movemask_ps(ok) & d.inRange;
}

// Lanes not proven: the twin's value, one output at a time.
inline void redo(const float *r0, const float *r1, const float *r2, const float *r3, int32_t k, int proven,
                 const CubicCoefficients &c, uint8_t *out) {
  for (unsigned left = ~static_cast<unsigned>(proven) & 0xffu; left != 0; left &= left - 1) {
    const int32_t j = k + __builtin_ctz(left);
    zoomCubicV(r0 + j, r1 + j, r2 + j, r3 + j, 1, c, out + j);
  }
}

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

void cubicHPixelsAvx2Any(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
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

// Output pixels per chunk, and the source elements whose terms a chunk keeps: at most as many as it has
// output elements (wider chunks, reductions, keep the terms of their output elements instead).
constexpr int32_t kChunkPixels = 32;
constexpr int32_t kSpanMax = kChunkPixels * 4;
constexpr int32_t kPad = 8;  // readable, zeroed lanes before and after the terms (the blends' far loads)

struct Terms {
  alignas(32) int32_t q[4][kPad + kSpanMax + kPad];
};

// The terms of source elements lo .. lo + span - 1; bytes past `last` (the last one the pass may read) are
// never read.
template <int Step>
void fillTerms(const uint8_t *row, int32_t lo, int32_t span, int32_t last, Terms &t) {
  int32_t i = 0;
  for (; i + 8 <= span && lo + i + 7 + 2 * Step <= last; i += 8) {
    const uint8_t *s = row + lo + i;
    const __m256i f0 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s - Step)));
    const __m256i f1 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)));
    const __m256i f2 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + Step)));
    const __m256i f3 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + 2 * Step)));
    const __m256i d1 = _mm256_sub_epi32(f1, f0);
    const __m256i d2 = _mm256_sub_epi32(_mm256_sub_epi32(f2, f1), d1);
    const __m256i d3 =
        _mm256_sub_epi32(_mm256_add_epi32(f1, _mm256_sub_epi32(f3, _mm256_add_epi32(f2, f2))), d2);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.q[0] + kPad + i), f0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.q[1] + kPad + i), d1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.q[2] + kPad + i), d2);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(t.q[3] + kPad + i), d3);
  }
  for (; i < span; ++i) {
    const uint8_t *s = row + lo + i;
    const int32_t f0 = s[-Step], f1 = s[0], f2 = s[Step], f3 = s[2 * Step];
    const int32_t d1 = f1 - f0, d2 = (f2 - f1) - d1;
    t.q[0][kPad + i] = f0;
    t.q[1][kPad + i] = d1;
    t.q[2][kPad + i] = d2;
    t.q[3][kPad + i] = (f1 + (f3 - 2 * f2)) - d2;
  }
}

// Four output values from the terms: lanes below `split` from elements a .. a + split - 1, the others from
// b + split .. b + 3 (b = the second pixel's first element less split), with coefficients c[0..11].
template <int Split>
inline __m128 value4Of(const Terms &t, int32_t a, int32_t b, const double *c) {
  __m256d q[4];
  for (int m = 0; m < 4; ++m) {
    const int32_t *p = t.q[m] + kPad;
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + a));
    if (Split < 4)
      x = _mm_blend_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + b)), (0xf << Split) & 0xf);
    q[m] = _mm256_cvtepi32_pd(x);
  }
  const __m256d v = _mm256_add_pd(q[0], _mm256_mul_pd(_mm256_loadu_pd(c), q[1]));
  const __m256d w = _mm256_add_pd(v, _mm256_mul_pd(_mm256_loadu_pd(c + 4), q[2]));
  return _mm256_cvtpd_ps(_mm256_add_pd(w, _mm256_mul_pd(_mm256_loadu_pd(c + 8), q[3])));
}

// The terms of the chunk's output elements, element k = j * Nc + c of the chunk at k: one 16-byte load per
// pixel where it stays within the bytes the pass may read (the fourth lane of a three-element pixel is
// the next pixel's first, which that pixel then writes), else element by element.
template <int Step, int Nc>
void fillCompact(const uint8_t *row, const int32_t *ofs, int32_t pixels, int32_t last, Terms &t) {
  for (int32_t j = 0; j < pixels; ++j) {
    const int32_t first = ofs[j] - Step, k = kPad + j * Nc;
    if (first + 15 <= last) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + first));
      const __m128i f0 = _mm_cvtepu8_epi32(x), f1 = _mm_cvtepu8_epi32(_mm_srli_si128(x, Step));
      const __m128i f2 = _mm_cvtepu8_epi32(_mm_srli_si128(x, 2 * Step));
      const __m128i f3 = _mm_cvtepu8_epi32(_mm_srli_si128(x, 3 * Step));
      const __m128i d1 = _mm_sub_epi32(f1, f0);
      const __m128i d2 = _mm_sub_epi32(_mm_sub_epi32(f2, f1), d1);
      const __m128i d3 = _mm_sub_epi32(_mm_add_epi32(f1, _mm_sub_epi32(f3, _mm_add_epi32(f2, f2))), d2);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(t.q[0] + k), f0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(t.q[1] + k), d1);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(t.q[2] + k), d2);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(t.q[3] + k), d3);
    } else {
      for (int32_t c = 0; c < Nc; ++c) {
        const uint8_t *e = row + ofs[j] + c;
        const int32_t f0 = e[-Step], f1 = e[0], f2 = e[Step], f3 = e[2 * Step];
        const int32_t d1 = f1 - f0, d2 = (f2 - f1) - d1;
        t.q[0][k + c] = f0;
        t.q[1][k + c] = d1;
        t.q[2][k + c] = d2;
        t.q[3][k + c] = (f1 + (f3 - 2 * f2)) - d2;
      }
    }
  }
}

// Output elements 0 .. n - 1 from terms in output order, coefficients from the table (at the chunk).
inline void compact(const Terms &t, const double *table, int32_t n, float *out) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) _mm_storeu_ps(out + k, value4Of<4>(t, k, 0, table + 3 * k));
  for (; k < n; ++k) {
    const double *c = table + k / 4 * 12 + k % 4;
    const int32_t i = kPad + k;
    out[k] = static_cast<float>(((t.q[0][i] + c[0] * t.q[1][i]) + c[4] * t.q[2][i]) + c[8] * t.q[3][i]);
  }
}

template <int Step, int Nc>
void cubicHTableAvx2(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                     const double *table, int32_t pixels, float *out) {
  if (pixels <= 0) return;
  int32_t maxOfs = ofs[0];
  for (int32_t j = 1; j < pixels; ++j) maxOfs = std::max(maxOfs, ofs[j]);
  const int32_t last = maxOfs + Nc - 1 + 2 * Step;  // the last byte any pixel reads
  Terms t;
  for (int m = 0; m < 4; ++m)
    for (int32_t i = 0; i < kPad; ++i) t.q[m][i] = t.q[m][kPad + kSpanMax + i] = 0;
  for (int32_t j0 = 0; j0 < pixels; j0 += kChunkPixels) {
    const int32_t jn = std::min(kChunkPixels, pixels - j0), whole = jn / 4 * 4;
    int32_t lo = ofs[j0], hi = ofs[j0];
    for (int32_t j = j0 + 1; j < j0 + jn; ++j) {
      lo = std::min(lo, ofs[j]);
      hi = std::max(hi, ofs[j]);
    }
    const int32_t span = hi - lo + Nc;
    if (span > jn * Nc) {
      // Taps farther apart than the outputs (a reduction): the terms of each output element in output order.
      fillCompact<Step, Nc>(row, ofs + j0, jn, last, t);
      compact(t, table + static_cast<std::ptrdiff_t>(j0) * Nc * 3, jn * Nc,
              out + static_cast<std::ptrdiff_t>(j0) * Nc);
      continue;
    }
    if (whole == 0) {
      cubicHPixels8uAvx2<Step>(row, ofs + j0, coef + j0, jn, Nc, out + j0 * Nc);
      continue;
    }
    fillTerms<Step>(row, lo, span, last, t);
    // Zeroed lanes behind the terms keep the far loads of the blends on defined values.
    for (int m = 0; m < 4; ++m)
      for (int32_t i = 0; i < kPad; ++i) t.q[m][kPad + span + i] = 0;
    for (int32_t j = j0; j < j0 + whole; j += 4) {
      const int32_t a0 = ofs[j] - lo, a1 = ofs[j + 1] - lo, a2 = ofs[j + 2] - lo, a3 = ofs[j + 3] - lo;
      const double *c = table + static_cast<std::ptrdiff_t>(j) * Nc * 3;
      float *o = out + static_cast<std::ptrdiff_t>(j) * Nc;
      if (Nc == 3) {
        _mm_storeu_ps(o, value4Of<3>(t, a0, a1 - 3, c));
        _mm_storeu_ps(o + 4, value4Of<2>(t, a1 + 1, a2 - 2, c + 12));
        _mm_storeu_ps(o + 8, value4Of<1>(t, a2 + 2, a3 - 1, c + 24));
      } else {
        _mm_storeu_ps(o, value4Of<4>(t, a0, 0, c));
        _mm_storeu_ps(o + 4, value4Of<4>(t, a1, 0, c + 12));
        _mm_storeu_ps(o + 8, value4Of<4>(t, a2, 0, c + 24));
        _mm_storeu_ps(o + 12, value4Of<4>(t, a3, 0, c + 36));
      }
    }
    if (whole < jn)
      cubicHPixels8uAvx2<Step>(row, ofs + j0 + whole, coef + j0 + whole, jn - whole, Nc,
                               out + static_cast<std::ptrdiff_t>(j0 + whole) * Nc);
  }
}

template <int Step>
void cubicHTableAvx2Nc(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                       const double *table, int32_t pixels, int32_t nc, float *out) {
  if (nc == 3) return cubicHTableAvx2<Step, 3>(row, ofs, coef, table, pixels, out);
  return cubicHTableAvx2<Step, 4>(row, ofs, coef, table, pixels, out);
}

}  // namespace

void zoomCubicV8uAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                      const CubicCoefficients &c, uint8_t *out) {
  const Fast w(c, unitRoundoff());
  int32_t k = 0;
  if (w.usable)
    for (; k + 8 <= n; k += 8) {
      const Diff8 d = diff8(r0 + k, r1 + k, r2 + k, r3 + k);
      const int proven = store8(d, w, out + k);
      if (proven != 0xff) redo(r0, r1, r2, r3, k, proven, c, out);
    }
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

void zoomCubicV8uRowsAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                          const CubicCoefficients *c, int32_t rows, uint8_t *const *out) {
  const double u = unitRoundoff();
  for (int32_t first = 0; first < rows; first += kZoomCubicRowsMax) {
    const int32_t group = rows - first < kZoomCubicRowsMax ? rows - first : kZoomCubicRowsMax;
    const CubicCoefficients *cg = c + first;
    uint8_t *const *og = out + first;
    const Fast w[kZoomCubicRowsMax] = {Fast(cg[0], u), Fast(group > 1 ? cg[1] : cg[0], u),
                                       Fast(group > 2 ? cg[2] : cg[0], u),
                                       Fast(group > 3 ? cg[3] : cg[0], u)};
    bool usable = true;
    for (int32_t m = 0; m < group; ++m) usable = usable && w[m].usable;
    int32_t k = 0;
    if (usable)
      for (; k + 8 <= n; k += 8) {
        const Diff8 d = diff8(r0 + k, r1 + k, r2 + k, r3 + k);
        for (int32_t m = 0; m < group; ++m) {
          const int proven = store8(d, w[m], og[m] + k);
          if (proven != 0xff) redo(r0, r1, r2, r3, k, proven, cg[m], og[m]);
        }
      }
    if (k < n)
      for (int32_t m = 0; m < group; ++m) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, cg[m], og[m] + k);
  }
}

void zoomCubicHPixels8uAvx2(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                            int32_t pixels, int32_t nc, int32_t step, float *out) {
  cubicHPixelsAvx2Any(row, ofs, coef, pixels, nc, step, out);
}

void zoomCubicHPixels8uTableAvx2(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                                 const double *table, int32_t pixels, int32_t nc, int32_t step, float *out) {
  if (nc != 3 && nc != 4) return zoomCubicHPixels8uScalar(row, ofs, coef, pixels, nc, step, out);
  switch (step) {
    case 1:
      return cubicHTableAvx2Nc<1>(row, ofs, coef, table, pixels, nc, out);
    case 2:
      return cubicHTableAvx2Nc<2>(row, ofs, coef, table, pixels, nc, out);
    case 3:
      return cubicHTableAvx2Nc<3>(row, ofs, coef, table, pixels, nc, out);
    case 4:
      return cubicHTableAvx2Nc<4>(row, ofs, coef, table, pixels, nc, out);
    default:
      return zoomCubicHPixels8uScalar(row, ofs, coef, pixels, nc, step, out);
  }
}

}  // namespace zox
