// zoxDecimateBlur with several threads: byte-identical to one thread for random sizes, depths, modes, boxes,
// ROIs and unaligned rows (32F under every rounding mode), on both sides of the band threshold; failing
// calls make the same reports.
#include "resample/decimate_alloc_faults.hpp"
#include "resample/decimate_threads.hpp"

namespace {

using threads::Case;

std::vector<uint8_t> run(const Case &c, int32_t n) {
  threads::Images im(c);
  const int32_t previous = zoxSetNumThreads(n);
  const int saved = std::fegetround();
  std::fesetround(c.rounding);
  zoxDecimateBlur(im.src.get(), im.dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode, c.xMask, c.yMask);
  std::fesetround(saved);
  zoxSetNumThreads(previous);
  EXPECT_EQ(zoxGetErrorStatus(), 0) << c;
  return im.dst.bytes();
}

TEST(DecimateBlurThreads, EveryThreadCountGivesTheOneThreadBytes) {
  std::mt19937 rng(2028);
  for (int iteration = 0; iteration < 240; ++iteration) {
    Case c = threads::randomCase(rng, iteration % 2 == 0 ? 500 : 60);
    c.mode = int32_t(rng() % 3);
    const std::vector<uint8_t> one = run(c, 1);
    for (const int32_t n : threads::kThreadCounts) ASSERT_EQ(run(c, n), one) << c << " threads " << n;
  }
}

// Heights around the first split (two bands at two threads): the same bytes on both sides. The split point
// is found by the call itself: the first height whose two-thread call touches memory in two bands is not
// observable from outside, so every height in a range spanning the threshold is compared.
TEST(DecimateBlurThreads, SizesAroundTheBandThresholdGiveTheOneThreadBytes) {
  for (const int32_t mode : {0, 1, 2})
    for (const int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_1U}) {
      Case c{};
      c.depth = depth, c.channels = depth == ZOX_DEPTH_1U ? 1 : 3, c.order = ZOX_INTERLEAVED, c.sw = 301;
      c.xDst = 2, c.xSrc = 3, c.yDst = 1, c.ySrc = 2, c.mode = mode, c.xMask = 3, c.yMask = 5;
      c.rounding = FE_TONEAREST, c.dw = 200;
      // 301 x 2h source rows of 3 channels: about 1800 samples a destination row, so the 2^18-sample band
      // starts near h = 2 x 144; 1U has a third of the work a row.
      const int32_t from = depth == ZOX_DEPTH_1U ? 840 : 270, to = depth == ZOX_DEPTH_1U ? 885 : 305;
      for (int32_t h = from; h <= to; h += 3) {
        c.sh = 2 * h + 1, c.dh = h;
        const std::vector<uint8_t> one = run(c, 1);
        for (const int32_t n : threads::kThreadCounts) ASSERT_EQ(run(c, n), one) << c << " threads " << n;
      }
    }
}

TEST(DecimateBlurThreads, FailingCallsMakeTheOneThreadReports) {
  Case c{};
  c.depth = ZOX_DEPTH_8U, c.channels = 3, c.order = ZOX_INTERLEAVED, c.sw = 600, c.sh = 600, c.dw = 300,
  c.dh = 300, c.xDst = 1, c.xSrc = 2, c.yDst = 1, c.ySrc = 2, c.rounding = FE_TONEAREST;
  struct Call {
    const char *name;
    int32_t xDst, mode;
    bool refuseMemory;
  } calls[] = {{"bad mode", 1, 3, false}, {"enlarging", 3, 1, false}, {"no memory", 1, 1, true}};
  for (const Call &call : calls) {
    if (call.refuseMemory && !allocfaults::available()) continue;
    SCOPED_TRACE(call.name);
    auto runOnce = [&](int32_t n) {
      threads::Images im(c);
      int32_t result = 0;
      zoxtest::Isolated iso = zoxtest::runIsolated([&] {
        zoxSetNumThreads(n);
        if (call.refuseMemory) allocfaults::arm(allocfaults::kRefuseAll);
        result =
            zoxDecimateBlur(im.src.get(), im.dst.get(), call.xDst, c.xSrc, c.yDst, c.ySrc, call.mode, 0, 0);
        allocfaults::disarm();
      });
      return std::make_tuple(iso, im.dst.bytes(), result);
    };
    const auto one = runOnce(1);
    ASSERT_FALSE(std::get<0>(one).reports.empty());
    for (const int32_t n : threads::kThreadCounts) {
      const auto many = runOnce(n);
      EXPECT_EQ(std::get<0>(many).reports, std::get<0>(one).reports) << "threads " << n;
      EXPECT_EQ(std::get<0>(many).finalStatus, std::get<0>(one).finalStatus) << "threads " << n;
      EXPECT_EQ(std::get<2>(many), std::get<2>(one)) << "threads " << n;
      EXPECT_EQ(std::get<1>(many), std::get<1>(one)) << "threads " << n;
    }
  }
}

}  // namespace
