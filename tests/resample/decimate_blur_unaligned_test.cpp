// zoxDecimateBlur on rows at odd addresses (any widthStep > 0): the same samples as on aligned rows.
#include "resample/decimate_unaligned.hpp"

namespace {

// Runs 48 combinations: eight layouts, three modes and two mask values.
TEST(DecimateBlurUnaligned, OddRowStepsGiveTheAlignedResult) {
  // 16U and 32F samples lose their natural alignment at odd addresses; 8U and 1U rows have none to
  // lose.
  const unaligned::Layout layouts[] = {
      {ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED}, {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED},
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED}, {ZOX_DEPTH_32F, 4, ZOX_INTERLEAVED},
      {ZOX_DEPTH_16U, 2, ZOX_PLANAR},      {ZOX_DEPTH_32F, 3, ZOX_PLANAR},
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED},  {ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED}};
  // Modes 0 to 2 are nearest, linear and cubic; super-sampling (3) is not run here.
  for (const auto &l : layouts)
    for (int32_t mode = 0; mode <= 2; ++mode)
      for (const int32_t mask : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << "depth " << l.depth << " ch " << l.channels << " order "
                                          << l.order << " mode " << mode << " mask " << mask);
        // Scaling by 2/3 and 3/4 turns 37 x 23 into 24 x 17, which fits within 30 x 20.
        unaligned::compare(l, 37, 23, 30, 20, true, [&](const ZoxImage *s, ZoxImage *d) {
          return zoxDecimateBlur(s, d, 2, 3, 3, 4, mode, mask, mask);
        });
      }
}

}  // namespace
