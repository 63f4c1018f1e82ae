// zoxDecimate with several threads: byte-identical to one thread for random sizes, depths, modes, ROIs and
// unaligned rows (32F under every rounding mode), on both sides of the band threshold; failing calls make
// the same reports.
#include "resample/decimate_threads.hpp"

#include "resample/decimate.hpp"
#include "resample/decimate_alloc_faults.hpp"

namespace {

using threads::Case;

std::vector<uint8_t> run(const Case &c, int32_t n, int32_t *bands = nullptr) {
  threads::Images im(c);
  const int32_t previous = zoxSetNumThreads(n);
  const int saved = std::fegetround();
  std::fesetround(c.rounding);
  zoxDecimate(im.src.get(), im.dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode);
  std::fesetround(saved);
  if (bands) {
    const int32_t W = c.dstRoi ? c.droi[2] : c.dw, H = c.dstRoi ? c.droi[3] : c.dh;
    *bands = zox::decimateBands(im.src.get(), im.dst.get(), W, H, c.channels, double(c.xSrc) / c.xDst,
                                double(c.ySrc) / c.yDst, c.mode);
  }
  zoxSetNumThreads(previous);
  EXPECT_EQ(zoxGetErrorStatus(), 0) << c;
  return im.dst.bytes();
}

TEST(DecimateThreads, EveryThreadCountGivesTheOneThreadBytes) {
  std::mt19937 rng(2027);
  int split = 0;
  for (int iteration = 0; iteration < 240; ++iteration) {
    Case c = threads::randomCase(rng, iteration % 4 == 0 ? 1100 : 60);
    c.mode = int32_t(rng() % 4);
    const std::vector<uint8_t> one = run(c, 1);
    for (const int32_t n : threads::kThreadCounts) {
      int32_t bands = 1;
      ASSERT_EQ(run(c, n, &bands), one) << c << " threads " << n;
      split += bands > 1;
    }
  }
  EXPECT_GT(split, 60) << "too few cases were split into bands";
}

// Heights just below and just above the smallest split: one band, then two, with the same bytes.
TEST(DecimateThreads, SizesAroundTheBandThresholdGiveTheOneThreadBytes) {
  for (const int32_t mode : {0, 1, 2, 3}) {
    for (const int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_32F}) {
      Case c{};
      c.depth = depth, c.channels = 3, c.order = ZOX_INTERLEAVED, c.sw = 301, c.xDst = 2, c.xSrc = 3;
      c.yDst = 1, c.ySrc = 2, c.mode = mode, c.rounding = FE_TONEAREST;
      c.dw = 200;
      // The smallest destination height that is split into two bands at 2 threads (the count grows with
      // the height).
      auto split = [&](int32_t h) {
        c.sh = 2 * h, c.dh = h;
        threads::Images im(c);
        zoxSetNumThreads(2);
        const bool many = zox::decimateBands(im.src.get(), im.dst.get(), c.dw, h, 3, 1.5, 2.0, mode) > 1;
        zoxSetNumThreads(1);
        return many;
      };
      int32_t lo = 2, hi = 1024;  // split(lo) is false, split(hi) true
      ASSERT_FALSE(split(lo));
      ASSERT_TRUE(split(hi));
      while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        (split(mid) ? hi : lo) = mid;
      }
      const int32_t threshold = hi;
      ASSERT_GT(threshold, 2) << "mode " << mode;
      for (const int32_t h : {threshold - 1, threshold, threshold + 1}) {
        c.sh = 2 * h + 1, c.dh = h;
        const std::vector<uint8_t> one = run(c, 1);
        for (const int32_t n : threads::kThreadCounts) {
          int32_t bands = 0;
          ASSERT_EQ(run(c, n, &bands), one) << c << " threads " << n;
          if (h < threshold) {
            EXPECT_EQ(bands, 1) << c;
          } else {
            EXPECT_GE(bands, 2) << c;
          }
        }
      }
    }
  }
}

// Failing calls: argument checks, and super-sampling scratch that cannot be had (at 2/3 the cells split
// pixels, so the general passes and their scratch are needed; every band then fails);
// the reports, their order and the final status are those of one thread.
TEST(DecimateThreads, FailingCallsMakeTheOneThreadReports) {
  Case c{};
  c.depth = ZOX_DEPTH_16U, c.channels = 1, c.order = ZOX_INTERLEAVED, c.sw = 600, c.sh = 600, c.dw = 300,
  c.dh = 300, c.xDst = 1, c.xSrc = 3, c.yDst = 1, c.ySrc = 2, c.rounding = FE_TONEAREST;
  struct Call {
    const char *name;
    int32_t xDst, mode;
    bool refuseMemory;
  } calls[] = {{"bad mode", 1, 7, false}, {"enlarging", 4, 3, false}, {"no scratch", 2, 3, true}};
  for (const Call &call : calls) {
    if (call.refuseMemory && !allocfaults::available()) continue;
    SCOPED_TRACE(call.name);
    auto runOnce = [&](int32_t n) {
      threads::Images im(c);
      zoxtest::Isolated iso = zoxtest::runIsolated([&] {
        zoxSetNumThreads(n);
        if (call.refuseMemory) allocfaults::arm(allocfaults::kRefuseAll);
        zoxDecimate(im.src.get(), im.dst.get(), call.xDst, c.xSrc, c.yDst, c.ySrc, call.mode);
        allocfaults::disarm();
      });
      return std::make_pair(iso, im.dst.bytes());
    };
    const auto one = runOnce(1);
    ASSERT_FALSE(one.first.reports.empty());
    for (const int32_t n : threads::kThreadCounts) {
      const auto many = runOnce(n);
      EXPECT_EQ(many.first.reports, one.first.reports) << "threads " << n;
      EXPECT_EQ(many.first.finalStatus, one.first.finalStatus) << "threads " << n;
      EXPECT_EQ(many.second, one.second) << "threads " << n;  // every band failed: nothing written
    }
  }
}

}  // namespace
