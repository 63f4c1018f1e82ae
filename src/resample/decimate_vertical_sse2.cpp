// SSE2 variants of the vertical step of the two-axis linear and cubic decimation kernels (8U and 16U).
//
// Same arithmetic as the scalar twins in decimate_sample_kernels.cpp, two elements per register in double
// lanes:
//   linear  v = g*h1 + (1-g)*h0;
//   cubic   v = c*(((6*p0 + (((-2*pm - 3*p0) + 6*p1) - p2)*t) + ((3*pm - 6*p0) + 3*p1)*t2)
//                  + (((-pm + 3*p0) - 3*p1) + p2)*t3), c = (double)(float)(1/6), t2 = t*t, t3 = t*t*t;
//   every operation a separate mulpd/addpd/subpd in that order (no fused steps).
//   Stores: linear cvttpd2dq (truncation of a value within 0..max); cubic clamped to 0..max in double first
//   (maxpd against 0 also maps NaN to 0), then truncated: the scalar !(v > 0) -> 0, v >= max -> max,
//   trunc(v).
// Odd tails go through the scalar twin, so only one arithmetic exists.
#include <emmintrin.h>

#include <cstring>

#include "resample/decimate.hpp"

namespace zox {
namespace {

template <class T>
inline void storeTwo(uint8_t *out, std::ptrdiff_t e, __m128i q) {
  const T a = static_cast<T>(_mm_cvtsi128_si32(q));
  const T b = static_cast<T>(_mm_cvtsi128_si32(_mm_srli_si128(q, 4)));
  std::memcpy(out + e * static_cast<std::ptrdiff_t>(sizeof(T)), &a, sizeof(T));
  std::memcpy(out + (e + 1) * static_cast<std::ptrdiff_t>(sizeof(T)), &b, sizeof(T));
}

template <class T>
void verticalLinearSse2(const double *const *h, std::ptrdiff_t m, double g, uint8_t *out) {
  const __m128d vg = _mm_set1_pd(g), vr = _mm_set1_pd(1.0 - g);
  std::ptrdiff_t e = 0;
  for (; e + 2 <= m; e += 2) {
    const __m128d h0 = _mm_loadu_pd(h[0] + e), h1 = _mm_loadu_pd(h[1] + e);
    const __m128d v = _mm_add_pd(_mm_mul_pd(vg, h1), _mm_mul_pd(vr, h0));
    storeTwo<T>(out, e, _mm_cvttpd_epi32(v));
  }
  if (e < m) {
    const double *tail[2] = {h[0] + e, h[1] + e};
    kDecimateVerticalScalar.pass[sizeof(T) == 1 ? kVerticalLinear8U : kVerticalLinear16U](
        tail, m - e, g, out + e * static_cast<std::ptrdiff_t>(sizeof(T)));
  }
}

template <class T>
void verticalCubicSse2(const double *const *h, std::ptrdiff_t m, double g, uint8_t *out) {
  constexpr double kMax = sizeof(T) == 1 ? 255.0 : 65535.0;
  const double t2s = g * g, t3s = g * g * g;
  const __m128d t = _mm_set1_pd(g), t2 = _mm_set1_pd(t2s), t3 = _mm_set1_pd(t3s);
  const __m128d c = _mm_set1_pd(static_cast<double>(static_cast<float>(1.0 / 6.0)));
  const __m128d k2n = _mm_set1_pd(-2.0), k3 = _mm_set1_pd(3.0), k6 = _mm_set1_pd(6.0);
  const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd(), top = _mm_set1_pd(kMax);
  std::ptrdiff_t e = 0;
  for (; e + 2 <= m; e += 2) {
    const __m128d pm = _mm_loadu_pd(h[0] + e), p0 = _mm_loadu_pd(h[1] + e);
    const __m128d p1 = _mm_loadu_pd(h[2] + e), p2 = _mm_loadu_pd(h[3] + e);
    const __m128d a = _mm_mul_pd(k6, p0);
    const __m128d b =
        _mm_sub_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(k2n, pm), _mm_mul_pd(k3, p0)), _mm_mul_pd(k6, p1)), p2);
    const __m128d q = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k3, pm), _mm_mul_pd(k6, p0)), _mm_mul_pd(k3, p1));
    const __m128d d =
        _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_xor_pd(pm, sign), _mm_mul_pd(k3, p0)), _mm_mul_pd(k3, p1)), p2);
    const __m128d sum =
        _mm_add_pd(_mm_add_pd(_mm_add_pd(a, _mm_mul_pd(b, t)), _mm_mul_pd(q, t2)), _mm_mul_pd(d, t3));
    const __m128d v = _mm_mul_pd(c, sum);
    storeTwo<T>(out, e, _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, zero), top)));
  }
  if (e < m) {
    const double *tail[4] = {h[0] + e, h[1] + e, h[2] + e, h[3] + e};
    kDecimateVerticalScalar.pass[sizeof(T) == 1 ? kVerticalCubic8U : kVerticalCubic16U](
        tail, m - e, g, out + e * static_cast<std::ptrdiff_t>(sizeof(T)));
  }
}

}  // namespace

const DecimateVerticalRow kDecimateVerticalSse2{"sse2",
                                                Isa::sse2,
                                                {verticalLinearSse2<uint8_t>, verticalLinearSse2<uint16_t>,
                                                 verticalCubicSse2<uint8_t>, verticalCubicSse2<uint16_t>}};

}  // namespace zox
