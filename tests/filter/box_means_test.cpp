// The single-precision box mean of the integer kernels equals the double-precision one for every sum it is
// used for (|sum| < 2^24), under the kernels' rounding toward zero.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

#include "blur_reference.hpp"
#include "filter/box_kernels.hpp"

namespace {

// Rounding toward zero for the test's duration, as inside the kernels.
struct TowardZero {
  int saved = std::fegetround();
  TowardZero() { std::fesetround(FE_TOWARDZERO); }
  ~TowardZero() { std::fesetround(saved); }
};

// Every sum for boxes whose sums span a whole depth's range at the areas the kernels meet most, and the
// sums next to every multiple of the area (where the truncated mean changes) for every area up to the
// largest that takes the single-precision mean with 16-bit samples (512 for 16S).
TEST(BoxMeans, SinglePrecisionMeanEqualsTheDoublePrecisionMean) {
  const TowardZero mode;
  int64_t checked = 0;
  for (int32_t area : {2, 3, 5, 9, 15, 25, 49, 255, 256, 512}) {
    const float s = blurref::scaleOf(area, 1);
    const int64_t lo = -int64_t(area) * 32768, hi = int64_t(area) * 65535;
    for (int64_t sum = lo; sum <= hi; ++sum) {
      if (sum <= -(int64_t(1) << 24) || sum >= (int64_t(1) << 24)) continue;
      const int32_t f = zox::boxMeanFloat(int32_t(sum), s), d = zox::boxMeanDouble(sum, s);
      if (f != d) FAIL() << "area " << area << " sum " << sum << ": " << f << " vs " << d;
      ++checked;
    }
  }
  for (int32_t area = 2; area <= 512; ++area) {
    const float s = blurref::scaleOf(area, 1);
    for (int64_t k = -32768; k <= 65535; ++k)
      for (int64_t r = -2; r <= 2; ++r) {
        const int64_t sum = k * area + r;
        if (sum <= -(int64_t(1) << 24) || sum >= (int64_t(1) << 24)) continue;
        const int32_t f = zox::boxMeanFloat(int32_t(sum), s), d = zox::boxMeanDouble(sum, s);
        if (f != d) FAIL() << "area " << area << " sum " << sum << ": " << f << " vs " << d;
        ++checked;
      }
  }
  EXPECT_GT(checked, 100000000);
}

}  // namespace
