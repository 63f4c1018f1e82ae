// AVX2 cubic vertical pass of the enlargement; byte-identical to the scalar twin in zoom_kernels.cpp.
//
// The SSE2 variant's arithmetic four lanes wide: each double operation and each float rounding is the
// scalar twin's (vcvtpd2ps/vcvtps2pd round and widen exactly as the scalar casts; d1 is the float
// subtraction, which equals the double one rounded to float). The 8U/16U store clamps with maxpd/minpd,
// truncates, and adds 1 where the remainder is above one half or exactly one half on an odd integer (ties
// to even); the integers are then packed (exact: they lie in the depth's range). No fused multiply-add.
// Row tails go through the scalar twin. Chosen at run time when the processor and the system support AVX2.
#include <immintrin.h>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

struct Coeffs {
  __m256d c1, c2, c3;
  explicit Coeffs(const CubicCoefficients &c)
      : c1(_mm256_set1_pd(c.c1)), c2(_mm256_set1_pd(c.c2)), c3(_mm256_set1_pd(c.c3)) {}
};

inline __m256d toFloat(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// Values of outputs k .. k + 3.
inline __m256d cubic4(const float *r0, const float *r1, const float *r2, const float *r3, const Coeffs &w) {
  const __m128 g0 = _mm_loadu_ps(r0), g1 = _mm_loadu_ps(r1);
  const __m256d f0 = _mm256_cvtps_pd(g0), f1 = _mm256_cvtps_pd(g1);
  const __m256d f2 = _mm256_cvtps_pd(_mm_loadu_ps(r2)), f3 = _mm256_cvtps_pd(_mm_loadu_ps(r3));
  const __m256d d1 = _mm256_cvtps_pd(_mm_sub_ps(g1, g0));
  const __m256d d2 = toFloat(_mm256_sub_pd(_mm256_sub_pd(f2, f1), d1));
  const __m256d d3 = toFloat(
      _mm256_sub_pd(_mm256_add_pd(f1, _mm256_sub_pd(f3, _mm256_mul_pd(_mm256_set1_pd(2.0), f2))), d2));
  return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(f0, _mm256_mul_pd(w.c1, d1)), _mm256_mul_pd(w.c2, d2)),
                       _mm256_mul_pd(w.c3, d3));
}

// Four rounded, clamped integers.
inline __m128i round4(__m256d v, __m256d hi) {
  const __m256d half = _mm256_set1_pd(0.5);
  __m256d r = _mm256_sub_pd(_mm256_add_pd(v, _mm256_set1_pd(0.00001)), half);
  r = _mm256_min_pd(_mm256_max_pd(r, _mm256_setzero_pd()), hi);
  const __m128i i = _mm256_cvttpd_epi32(r);
  const __m256d fi = _mm256_cvtepi32_pd(i);
  const __m256d d = _mm256_sub_pd(r, fi);
  const __m256d odd = _mm256_cvtepi32_pd(_mm_and_si128(i, _mm_set1_epi32(1)));
  const __m256d up = _mm256_or_pd(
      _mm256_cmp_pd(d, half, _CMP_GT_OQ),
      _mm256_and_pd(_mm256_cmp_pd(d, half, _CMP_EQ_OQ), _mm256_cmp_pd(odd, _mm256_set1_pd(1.0), _CMP_EQ_OQ)));
  return _mm256_cvttpd_epi32(_mm256_add_pd(fi, _mm256_and_pd(up, _mm256_set1_pd(1.0))));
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

}  // namespace

extern const ZoomCubicVKernels kZoomCubicVAvx2;
const ZoomCubicVKernels kZoomCubicVAvx2 = {"avx2", cubicV8uAvx2, cubicV16uAvx2, cubicV32fAvx2};

}  // namespace zox
