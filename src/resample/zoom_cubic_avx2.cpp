// AVX2 vertical cubic 8U pass of the enlargement: eight outputs per step in float lanes, each output proven
// equal to the scalar twin's (zoomCubicV<uint8_t>) or recomputed by it.
//
// The twin computes v = ((f0 + c1 d1) + c2 d2) + c3 d3 in double (d1, d2, d3 rounded to float) and stores
// the nearest integer to (v + 0.00001) - 0.5, ties to even, clamped to 0 .. 255: that is k = floor(s) for
// s = v + 0.00001 unless s lies within a hair (2^-43) of an integer. This pass computes the same formula
// with every operation in float:
//   d1 = f1 - f0, d2 = (f2 - f1) - d1, d3 = (f1 + (f3 - (f2 + f2))) - d2,
//   v' = ((f0 + c1 d1) + c2 d2) + c3 d3, y = v' + 0.00001f, yc = min(max(y, 0.5), 255.5),
//   k = floor(yc), r = yc - k (exact: r = yc where k = 0, else yc / 2 <= k <= yc and Sterbenz applies),
// and keeps k for a lane only when r lies in (E, 1 - E), where E bounds |y - s| (proof below) and every
// |f| is at most B = 512. Then s lies strictly inside (k, k + 1) by more than the twin's own double
// roundings, so the twin's integer is k (for y below 0.5, s < 1 and the twin clamps to 0; above 255.5,
// s > 255 and it clamps to 255). Every other lane (a value near a rounding boundary, a sample beyond B,
// infinite or NaN) is recomputed by the twin. Row tails go through the twin.
//
// The bound. Let u = 2^-23: one float operation, in any rounding mode, is off by less than u times its
// result's magnitude (plus 2^-149 in the subnormal range). With |f_i| <= B and a_i = |c_i|:
//   d1 is the twin's d1 exactly (a double subtraction rounded to float equals the float subtraction: 53 >=
//     2 * 24 + 2 for round to nearest, and directed roundings compose); |d1| <= 2B.
//   |d2 - D2| <= 10 B u (6 B u for this pass's two roundings of magnitudes <= 2B and <= 4B, 4 B u for the
//     twin's rounding to float); |d2| <= 4B.
//   |d3 - D3| <= 33 B u (3 B u + 4 B u for f3 - 2 f2 and f1 + ..., 10 B u carried from d2, 8 B u each for
//     the two roundings to float of magnitudes <= 8B); |d3| <= 8B.
//   The products and sums of v' are off by u times 2 a1 B, 4 a2 B, 8 a3 B, (1 + 2 a1) B, (1 + 2 a1 + 4 a2) B
//     and (1 + 2 a1 + 4 a2 + 8 a3) B; the d2, d3 differences add a2 10 B u + a3 33 B u; y's rounding adds
//     (1 + 2 a1 + 4 a2 + 8 a3) B u.
//   Together |y - s| <= B u (4 + 10 a1 + 26 a2 + 57 a3), plus terms below 2^-36 (the twin's double
//   roundings, 0.00001f against 0.00001, second-order terms, subnormal results), which a relative margin of
//   2^-10 and an absolute one of 2^-30 cover. Coefficients of the position tables give E < 0.011.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

constexpr float kBound = 512.0f;
constexpr int32_t kBoundBits = 0x44000000;  // the bits of 512.0f

// The per-call constants: coefficients and the accepted range (E, 1 - E) of r.
struct Fast {
  __m256 c1, c2, c3, lo, hi;
  bool usable;
  explicit Fast(const CubicCoefficients &c) {
    const double a1 = std::fabs(static_cast<double>(c.c1)), a2 = std::fabs(static_cast<double>(c.c2));
    const double a3 = std::fabs(static_cast<double>(c.c3));
    const double e = kBound * 0x1p-23 * (4.0 + 10.0 * a1 + 26.0 * a2 + 57.0 * a3) * (1.0 + 0x1p-10) + 0x1p-30;
    usable = e < 0.25;  // false for NaN coefficients too
    // The float limits are rounded outward by a step, whatever the rounding mode.
    const float eLo = usable ? std::nextafter(static_cast<float>(e), 1.0f) : 0.25f;
    const float eHi = usable ? std::nextafter(static_cast<float>(1.0 - e), 0.0f) : 0.75f;
    c1 = _mm256_set1_ps(c.c1);
    c2 = _mm256_set1_ps(c.c2);
    c3 = _mm256_set1_ps(c.c3);
    lo = _mm256_set1_ps(eLo);
    hi = _mm256_set1_ps(eHi);
  }
};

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
  const __m256 y = _mm256_add_ps(v, _mm256_set1_ps(0.00001f));
  const __m256 yc = _mm256_min_ps(_mm256_max_ps(y, _mm256_set1_ps(0.5f)), _mm256_set1_ps(255.5f));
  const __m256 k = _mm256_round_ps(yc, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256 r = _mm256_sub_ps(yc, k);
  const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(r, w.lo, _CMP_GT_OQ), _mm256_cmp_ps(r, w.hi, _CMP_LT_OQ));
  const __m256i i = _mm256_cvttps_epi32(k);  // integral, 0 .. 255
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(words, words));
  return _mm256_movemask_ps(ok) & d.inRange;
}

// Lanes not proven: the twin's value, one output at a time.
inline void redo(const float *r0, const float *r1, const float *r2, const float *r3, int32_t k, int proven,
                 const CubicCoefficients &c, uint8_t *out) {
  for (int j = 0; j < 8; ++j)
    if (!((proven >> j) & 1)) zoomCubicV(r0 + k + j, r1 + k + j, r2 + k + j, r3 + k + j, 1, c, out + k + j);
}

}  // namespace

void zoomCubicV8uAvx2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                      const CubicCoefficients &c, uint8_t *out) {
  const Fast w(c);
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
  for (int32_t first = 0; first < rows; first += kZoomCubicRowsMax) {
    const int32_t group = rows - first < kZoomCubicRowsMax ? rows - first : kZoomCubicRowsMax;
    const CubicCoefficients *cg = c + first;
    uint8_t *const *og = out + first;
    const Fast w[kZoomCubicRowsMax] = {Fast(cg[0]), Fast(group > 1 ? cg[1] : cg[0]),
                                       Fast(group > 2 ? cg[2] : cg[0]), Fast(group > 3 ? cg[3] : cg[0])};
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

}  // namespace zox
