// zoxResize routing: super-sampling goes to zoxDecimate, every other mode to zoxZoom, once per call.
#include <gtest/gtest.h>

#include "resample/zoom_reference.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;

TEST(ResizeRouting, SuperSamplingIsTheDecimation) {
  Image src(ZOX_DEPTH_8U, 3, 20, 16), viaResize(ZOX_DEPTH_8U, 3, 10, 8), viaDecimate(ZOX_DEPTH_8U, 3, 10, 8);
  // Both destinations start from the same fill, so a byte that neither call writes cannot make the
  // whole-buffer comparison below fail.
  src.fillRandom(1), viaResize.fillBytes(9), viaDecimate.fillBytes(9);
  int32_t result = -1;
  auto run = zoxtest::runIsolated(
      [&] { result = zoxResize(src.get(), viaResize.get(), 1, 2, 1, 2, ZOX_INTER_SUPER); });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, 0);
  run = zoxtest::runIsolated([&] { zoxDecimate(src.get(), viaDecimate.get(), 1, 2, 1, 2, ZOX_INTER_SUPER); });
  EXPECT_EQ(viaResize.bytes(), viaDecimate.bytes());
  // The 2 x 2 mean rounded half up.
  const int32_t sum =
      src.at<uint8_t>(0, 0) + src.at<uint8_t>(1, 0) + src.at<uint8_t>(0, 1) + src.at<uint8_t>(1, 1);
  // In integers, (2 * sum + 4) / 8 is sum / 4 + 1/2 rounded down: a sum of 6 (mean 1.5) gives 16 /
  // 8 = 2, a sum of 5 (mean 1.25) gives 14 / 8 = 1.
  EXPECT_EQ(viaResize.at<uint8_t>(0, 0), (sum * 2 + 4) / 8);
}

TEST(ResizeRouting, ShrinkingBilinearIsTheCornerAlignedZoom) {
  // Only the width shrinks, 22 to 11. The corner-aligned step is (22 - 1) / (11 - 1) = 2.1, so
  // column 10 lands on source column 21, where a 2-to-1 average would mix in column 20.
  Image src(ZOX_DEPTH_8U, 1, 22, 9), dst(ZOX_DEPTH_8U, 1, 11, 9), expected(ZOX_DEPTH_8U, 1, 11, 9);
  src.fillRandom(3), dst.fillBytes(0), expected.fillBytes(0);
  auto run = zoxtest::runIsolated([&] { zoxResize(src.get(), dst.get(), 1, 2, 1, 1, ZOX_INTER_LINEAR); });
  EXPECT_TRUE(run.reports.empty());
  zoomref::reference(src.get(), expected.get(), 1, 2, 1, 1, ZOX_INTER_LINEAR);
  EXPECT_EQ(dst.bytes(), expected.bytes());
  // Corner-aligned: the last destination column is the last source column.
  for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(dst.at<uint8_t>(10, y), src.at<uint8_t>(21, y));
}

TEST(ResizeRouting, DecimationFailuresAreBackTraced) {
  // The depths differ on purpose, which the decimation reports as an error; the size and channel
  // count match the factors.
  Image src(ZOX_DEPTH_8U, 3, 20, 16), dst(ZOX_DEPTH_16U, 3, 10, 8);
  auto run = zoxtest::runIsolated([&] { zoxResize(src.get(), dst.get(), 1, 2, 1, 2, ZOX_INTER_SUPER); });
  // This has to be an ASSERT, because the lines below index both reports. The order matters too:
  // the failing function comes first, then its caller's backtrace.
  ASSERT_EQ(run.reports.size(), 2u);
  EXPECT_EQ(run.reports[0].function, "Decimate");
  EXPECT_EQ(run.reports[0].source, "zoxdecim");
  EXPECT_EQ(run.reports[1], (zoxtest::Report{ZOX_STATUS_BACKTRACE, "zoxResize", "", "zoxresiz", 58}));
}

}  // namespace
