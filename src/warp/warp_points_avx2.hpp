// The point loads that every AVX2 warp row starts a step of eight points with. Included only by files built
// with AVX2.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace zox {
namespace warp_points_avx2 {

// The n (1..8) points from j of a row into x and y (lanes past n hold 0), and in *inside the lanes whose
// point lies within [left, right] x [top, bottom] (all lanes unless Bounded). False when Bounded and none
// of the n points lies within: the step writes nothing.
template <bool Bounded>
inline bool load8(const float *xs, const float *ys, int32_t j, int32_t n, __m256 left, __m256 right, __m256 top,
                  __m256 bottom, __m256 *x, __m256 *y, int32_t *inside) {
  if (n == 8) {
    *x = _mm256_loadu_ps(xs + j);
    *y = _mm256_loadu_ps(ys + j);
  } else {
    float bx[8] = {0, 0, 0, 0, 0, 0, 0, 0}, by[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t m = 0; m < n; ++m) bx[m] = xs[j + m], by[m] = ys[j + m];
    *x = _mm256_loadu_ps(bx);
    *y = _mm256_loadu_ps(by);
  }
  *inside = 255;
  if (Bounded) {
    const __m256 in = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(*x, left, _CMP_GE_OQ), _mm256_cmp_ps(*x, right, _CMP_LE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(*y, top, _CMP_GE_OQ), _mm256_cmp_ps(*y, bottom, _CMP_LE_OQ)));
    *inside = _mm256_movemask_ps(in);
    if ((*inside & ((1 << n) - 1)) == 0) return false;
  }
  return true;
}

}  // namespace warp_points_avx2
}  // namespace zox
