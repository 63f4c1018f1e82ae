// Every depth, mode and data order against the per-pixel reference on random sizes, ROIs and ratios.
#include "resample/zoom_reference.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/support.hpp"

namespace {

using zoxtest::Image;

struct Ratio {
  int32_t xDst, xSrc, yDst, ySrc;
};
// Mixes whole factors, which take their own path in nearest mode, with fractions, and pairs
// enlarging on one axis with shrinking on the other.
const Ratio kRatios[] = {{1, 1, 1, 1}, {7, 1, 7, 1}, {1, 7, 1, 7}, {2, 1, 3, 1}, {3, 2, 5, 3},
                         {2, 3, 3, 5}, {7, 1, 1, 7}, {5, 4, 4, 5}, {9, 4, 1, 1}, {1, 2, 7, 3}};

struct Layout {
  int32_t channels, alpha, order;
};
// No layout is a lone alpha channel, since the reference returns without writing anything for
// that.
const Layout kLayouts[] = {{1, 0, ZOX_INTERLEAVED},
                           {3, 0, ZOX_INTERLEAVED},
                           {4, 4, ZOX_INTERLEAVED},
                           {2, 0, ZOX_PLANAR},
                           {3, 3, ZOX_PLANAR}};

// Each case builds a source and two identical destinations, runs the library on one and the
// reference on the other, and requires equal bytes. Both destinations must share size, padding,
// fill, ROI and mask, or the comparison means nothing.
TEST(ZoomReference, EveryDepthModeOrderAndRatio) {
  // The fixed seed makes a rerun of the same build repeat its cases. Adding or removing a draw
  // changes all the cases after it.
  std::mt19937 gen(2024);
  // Both ends are included, and hi must not be below lo: hi = lo - 1 would make the divisor zero.
  auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(gen() % uint32_t(hi - lo + 1)); };
  int32_t cases = 0;
  for (int32_t depth : {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    for (const Layout &layout : kLayouts) {
      if (depth == ZOX_DEPTH_1U && layout.channels != 1) continue;
      for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
        for (const Ratio &r : kRatios) {
          // Sizes start at 1 so that the fallbacks for sources under 2 and under 4 pixels are
          // reached.
          const int32_t sw = pick(1, 24), sh = pick(1, 20);
          Image src(depth, layout.channels, sw, sh, layout.order, 4 << pick(0, 3), layout.alpha,
                    depth == ZOX_DEPTH_1U ? 0 : pick(0, 2) * 4, pick(0, 3) * 4);
          const int32_t dw = pick(1, 60), dh = pick(1, 50);
          const int32_t extra = depth == ZOX_DEPTH_1U ? 0 : pick(0, 1) * 4;
          Image dst(depth, layout.channels, dw, dh, layout.order, 4, layout.alpha, extra);
          Image expected(depth, layout.channels, dw, dh, layout.order, 4, layout.alpha, extra);
          const uint32_t seed = gen();
          // Random bytes could form NaNs or infinities, so float images are filled from a bounded
          // range.
          if (depth == ZOX_DEPTH_32F) {
            src.fillRandomFloat(seed, -1000.f, 1000.f);
            dst.fillRandomFloat(seed + 1, -1.f, 1.f), expected.fillRandomFloat(seed + 1, -1.f, 1.f);
          } else {
            // Both destinations start from seed + 1, so pixels that neither side writes still
            // compare equal.
            src.fillRandom(seed), dst.fillRandom(seed + 1), expected.fillRandom(seed + 1);
          }
          // Half the cases with ROIs, a quarter of those with a channel of interest on both sides; some
          // source ROIs run past the image.
          if (gen() % 2) {
            const int32_t x = pick(0, sw - 1), y = pick(0, sh - 1);
            const int32_t coi = (gen() % 4 == 0) ? pick(1, layout.channels) : 0;
            src.setRoi(coi, x, y, pick(1, sw - x + 3), pick(1, sh - y + 3));
            const int32_t dx = pick(0, dw - 1), dy = pick(0, dh - 1);
            // Set only when the source has one, so a channel of interest is on both sides or on
            // neither.
            const int32_t dcoi = coi ? pick(1, layout.channels) : 0;
            dst.setRoi(dcoi, dx, dy, pick(1, dw - dx), pick(1, dh - dy));
            // Copied from dst, because fresh draws would give a different rectangle.
            expected.setRoi(dcoi, dx, dy, dst->roi->width, dst->roi->height);
          }
          // A quarter of the cases with a source mask, a quarter with a destination mask.
          Image sm(ZOX_DEPTH_1U, 1, sw + pick(-2, 2) + 2, sh + pick(-2, 2) + 2, pick(0, 1));
          Image dm(ZOX_DEPTH_1U, 1, dw + pick(0, 9), dh + pick(0, 3));
          sm.fillRandom(seed + 2), dm.fillRandom(seed + 3);
          if (gen() % 2) sm.setRoi(0, pick(0, 2), pick(0, 2), pick(1, sw + 2), pick(1, sh + 2));
          if (gen() % 2) dm.setRoi(0, pick(0, 9), pick(0, 3), pick(1, dw), pick(1, dh));
          // Drawn independently, so about one case in sixteen has both masks and exercises their
          // combination.
          const bool srcMask = gen() % 4 == 0, dstMask = gen() % 4 == 0;
          if (srcMask) src.setMask(sm.get());
          if (dstMask) dst.setMask(dm.get()), expected.setMask(dm.get());
          std::ostringstream what;
          what << "depth " << depth << " ch " << layout.channels << " order " << layout.order << " mode "
               << mode << " ratio " << r.xDst << "/" << r.xSrc << "," << r.yDst << "/" << r.ySrc << " src "
               << sw << "x" << sh << " dst " << dw << "x" << dh << " masks " << srcMask << dstMask;
          const zoxtest::Isolated run = zoxtest::runIsolated(
              [&] { zoxResize(src.get(), dst.get(), r.xDst, r.xSrc, r.yDst, r.ySrc, mode); });
          // Channel counts can disagree with an alpha channel and a channel of interest on one side only.
          if (!run.reports.empty()) {
            // This mismatch is the one report accepted first; the case is then skipped and not
            // counted.
            ASSERT_EQ(run.reports.front().context, "srcImage COI != dstImage COI") << what.str();
            continue;
          }
          zoomref::reference(src.get(), expected.get(), r.xDst, r.xSrc, r.yDst, r.ySrc, mode);
          // Exact equality, with no tolerance even for floats.
          ASSERT_EQ(dst.bytes(), expected.bytes()) << what.str();
          ++cases;
        }
      }
    }
  }
  // The loops make 480 cases: 30 for 1U and 150 for each other depth. This bound fails the test if
  // too many are skipped.
  EXPECT_GT(cases, 300);
}

// Destinations past 4 MiB take the passes made for destinations larger than the caches (32F bilinear
// vertical with non-temporal stores): still the reference's bytes, with rows starting off the 32-byte
// boundary and padded, under a destination ROI.
TEST(ZoomReference, DestinationsLargerThanTheCaches) {
  for (int32_t misalign : {0, 4, 12}) {
    Image src(ZOX_DEPTH_32F, 1, 700, 400);
    Image dst(ZOX_DEPTH_32F, 1, 1405, 802, ZOX_INTERLEAVED, 4, 0, 4 * misalign, misalign);
    Image expected(ZOX_DEPTH_32F, 1, 1405, 802, ZOX_INTERLEAVED, 4, 0, 4 * misalign, misalign);
    src.fillRandomFloat(uint32_t(misalign) + 1, -1000.f, 1000.f);
    dst.fillRandomFloat(77, -1.f, 1.f), expected.fillRandomFloat(77, -1.f, 1.f);
    dst.setRoi(0, 3, 1, 1401, 801), expected.setRoi(0, 3, 1, 1401, 801);
    ASSERT_GE(int64_t(1400) * 800 * 4, int64_t(4) << 20);
    const zoxtest::Isolated run =
        zoxtest::runIsolated([&] { zoxResize(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR); });
    ASSERT_TRUE(run.reports.empty()) << run.reports.front();
    zoomref::reference(src.get(), expected.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
    ASSERT_EQ(dst.bytes(), expected.bytes()) << "misalign " << misalign;
  }
}

}  // namespace
