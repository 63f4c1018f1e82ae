// The point loads that every AVX2 warp row starts a step of eight points with, and the stores of the pixels
// of a step that cannot be written whole. Included only by files built with AVX2.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "warp/warp_kernels.hpp"

namespace zox {
namespace warp_points_avx2 {

// The source bounds of the bounds-testing rows, one per lane.
struct Bounds8 {
  __m256 left, right, top, bottom;
  explicit Bounds8(const WarpRows &rows)
      : left(_mm256_set1_ps(static_cast<float>(rows.left))),
        right(_mm256_set1_ps(static_cast<float>(rows.right))),
        top(_mm256_set1_ps(static_cast<float>(rows.top))),
        bottom(_mm256_set1_ps(static_cast<float>(rows.bottom))) {}
};

// The n (1..8) points from j of a row into x and y (lanes past n hold 0), and in *inside the lanes whose
// point lies within [left, right] x [top, bottom] (all lanes unless Bounded). False when Bounded and none
// of the n points lies within: the step writes nothing.
template <bool Bounded>
inline bool load8(const float *xs, const float *ys, int32_t j, int32_t n, const Bounds8 &b, __m256 *x,
                  __m256 *y, int32_t *inside) {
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
        _mm256_and_ps(_mm256_cmp_ps(*x, b.left, _CMP_GE_OQ), _mm256_cmp_ps(*x, b.right, _CMP_LE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(*y, b.top, _CMP_GE_OQ), _mm256_cmp_ps(*y, b.bottom, _CMP_LE_OQ)));
    *inside = _mm256_movemask_ps(in);
    if ((*inside & ((1 << n) - 1)) == 0) return false;
  }
  return true;
}

// Pixel m (< n) of a step, its NC bytes at NC * m in the first 16 bytes of `results` for m < 4 and at
// 16 + NC * (m - 4) after, to out + m * outPixel; when Bounded only the pixels whose bit is set in inside.
template <bool Bounded, int NC>
inline void storePixels(const uint8_t *results, int32_t n, int32_t inside, uint8_t *out, int32_t outPixel) {
  for (int32_t m = 0; m < n; ++m) {
    if (Bounded && !((inside >> m) & 1)) continue;
    std::memcpy(out + m * outPixel, results + (m < 4 ? NC * m : 16 + NC * (m - 4)), NC);
  }
}

}  // namespace warp_points_avx2
}  // namespace zox
