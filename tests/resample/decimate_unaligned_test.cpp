// zoxDecimate on rows at odd addresses (any widthStep > 0): the same samples as on aligned rows; a row step
// that is not a whole number of samples counts in whole samples (the decimation addresses rows in samples).
#include "resample/decimate_unaligned.hpp"

namespace {

TEST(DecimateUnaligned, OddRowStepsGiveTheAlignedResult) {
  const unaligned::Layout layouts[] = {
      {ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED}, {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED},
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED}, {ZOX_DEPTH_32F, 4, ZOX_INTERLEAVED},
      {ZOX_DEPTH_16U, 2, ZOX_PLANAR},      {ZOX_DEPTH_32F, 3, ZOX_PLANAR},
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED},  {ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED}};
  const struct {
    int32_t xDst, xSrc, yDst, ySrc;
  } ratios[] = {{1, 2, 1, 2}, {2, 3, 2, 3}, {1, 2, 2, 3}, {2, 3, 1, 1}, {1, 1, 3, 4}};
  for (const auto &l : layouts)
    for (const auto &r : ratios)
      for (int32_t mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(::testing::Message()
                     << "depth " << l.depth << " ch " << l.channels << " order " << l.order << " " << r.xDst
                     << "/" << r.xSrc << " " << r.yDst << "/" << r.ySrc << " mode " << mode);
        unaligned::compare(l, 37, 23, 30, 20, false, [&](const ZoxImage *s, ZoxImage *d) {
          return zoxDecimate(s, d, r.xDst, r.xSrc, r.yDst, r.ySrc, mode);
        });
      }
}

}  // namespace
