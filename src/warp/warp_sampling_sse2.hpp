// SSE2 forms of the warp's window rules (warp_sampling.hpp) for four points at once, under the conditions of
// floatRowVectorFits (cubic): the buffer starts at or after column and row 0, holds at least four columns and
// rows and ends inside the image, so every hold of the scalar rules is one max and one min.
#pragma once

#include <emmintrin.h>

#include "warp/warp_kernels.hpp"

namespace zox {
namespace warp_sampling_sse2 {

inline __m128i minEpi32(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}
inline __m128i maxEpi32(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

// Cubic window start of four points: the scalar cubicStart when lo = max(origin, 0) and hi = min(last - 3,
// imageLast - 3) (cubicHolds).
inline __m128i cubicStarts(__m128 v, __m128i lo, __m128i hi) {
  const __m128d tiny = _mm_set1_pd(1e-7), half = _mm_set1_pd(0.5);
  const __m128d low = _mm_set1_pd(-1073741824.0), high = _mm_set1_pd(1073741824.0);
  __m128d s0 = _mm_sub_pd(_mm_add_pd(_mm_cvtps_pd(v), tiny), half);
  __m128d s1 = _mm_sub_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), tiny), half);
  // max(s, low) gives low for NaN.
  s0 = _mm_min_pd(_mm_max_pd(s0, low), high);
  s1 = _mm_min_pd(_mm_max_pd(s1, low), high);
  const __m128i n = _mm_unpacklo_epi64(_mm_cvtpd_epi32(s0), _mm_cvtpd_epi32(s1));
  const __m128i g = _mm_sub_epi32(n, _mm_set1_epi32(1));
  return minEpi32(maxEpi32(g, lo), hi);
}

struct CubicHolds {
  __m128i loX, hiX, loY, hiY;
};
inline CubicHolds cubicHolds(const WarpSource &src) {
  // G held to 0..imageLast - 3 and then to origin..last - 3: one max and one min under the fit conditions.
  CubicHolds h;
  h.loX = _mm_set1_epi32(src.originX > 0 ? src.originX : 0);
  h.loY = _mm_set1_epi32(src.originY > 0 ? src.originY : 0);
  h.hiX = _mm_set1_epi32(src.lastX - 3 < src.imageLastX - 3 ? src.lastX - 3 : src.imageLastX - 3);
  h.hiY = _mm_set1_epi32(src.lastY - 3 < src.imageLastY - 3 ? src.lastY - 3 : src.imageLastY - 3);
  return h;
}

// The bounds test of four points (bit m for point m), the bounds converted to floats (exact under the fit
// conditions).
inline int32_t insideBits(const WarpRows &rows, __m128 x, __m128 y) {
  const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, _mm_set1_ps(static_cast<float>(rows.left))),
                                          _mm_cmple_ps(x, _mm_set1_ps(static_cast<float>(rows.right)))),
                               _mm_and_ps(_mm_cmpge_ps(y, _mm_set1_ps(static_cast<float>(rows.top))),
                                          _mm_cmple_ps(y, _mm_set1_ps(static_cast<float>(rows.bottom)))));
  return _mm_movemask_ps(in);
}

// The points of group j (n of them, the other lanes 0).
inline void loadPoints(const float *xs, const float *ys, int32_t j, int32_t n, __m128 *x, __m128 *y) {
  if (n == 4) {
    *x = _mm_loadu_ps(xs + j);
    *y = _mm_loadu_ps(ys + j);
    return;
  }
  float bx[4] = {0, 0, 0, 0}, by[4] = {0, 0, 0, 0};
  for (int32_t m = 0; m < n; ++m) bx[m] = xs[j + m], by[m] = ys[j + m];
  *x = _mm_loadu_ps(bx);
  *y = _mm_loadu_ps(by);
}

}  // namespace warp_sampling_sse2
}  // namespace zox
