// Every heap allocation a blur makes is refused in turn: the call never crashes, reports, ends with a
// failing status, and leaves the destination either as it was or as the call without failures writes it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/failing_malloc.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::runIsolated;

// One blur configuration: box nCols by nRows, optional masks, thread count, and whether the source
// is also the destination.
struct Call {
  const char *name;
  int32_t depth, channels, w, h, nCols, nRows, threads;
  bool srcMask, dstMask, inPlace;
};

const Call kCalls[] = {
    {"8U three channels in strips", ZOX_DEPTH_8U, 3, 70, 150, 5, 3, 1, false, false, false},
    {"8U strips in bands", ZOX_DEPTH_8U, 1, 300, 700, 3, 3, 3, false, true, false},
    {"16S under two masks", ZOX_DEPTH_16S, 2, 40, 90, 4, 4, 1, true, true, false},
    {"32F one window in bands", ZOX_DEPTH_32F, 1, 400, 400, 7, 5, 3, false, false, false},
    {"32F three channels", ZOX_DEPTH_32F, 3, 30, 20, 3, 3, 1, false, true, false},
    {"1U in place under a mask", ZOX_DEPTH_1U, 1, 90, 80, 3, 3, 1, false, true, true},
    {"8U in place in bands", ZOX_DEPTH_8U, 1, 300, 700, 9, 9, 3, false, false, true},
};

TEST(BlurAllocationFailures, EveryRefusedAllocationEndsCleanly) {
#if !defined(ZOX_TEST_FAILING_MALLOC)
  GTEST_SKIP() << "allocations cannot be refused in this build";
#else
  for (const Call &c : kCalls) {
    std::vector<uint8_t> want;
    int32_t refused = 0;
    // There is no upper bound: k counts up until the call makes too few allocations to reach index
    // k. With three allocations, k = 0, 1 and 2 are refused and k = 3 ends the loop.
    for (long k = -1;; ++k) {  // k = -1: the call without failures
      // Rebuilt from the same seeds on every pass, so results compare byte for byte even after an
      // in-place call overwrote its source.
      Image s(c.depth, c.channels, c.w, c.h), d(c.depth, c.channels, c.w, c.h);
      Image m1(ZOX_DEPTH_1U, 1, c.w, c.h), m2(ZOX_DEPTH_1U, 1, c.w + 1, c.h);
      s.fillRandom(1);
      // Random bytes could form NaNs or infinities, so float sources get finite values instead.
      if (c.depth == ZOX_DEPTH_32F) s.fillRandomFloat(1, -50.0f, 50.0f);
      d.fillRandom(2);
      m1.fillRandom(3);
      m2.fillRandom(4);
      if (c.srcMask) s.setMask(m1.get());
      Image &out = c.inPlace ? s : d;
      if (c.dstMask) out.setMask(m2.get());
      const std::vector<uint8_t> before = out.bytes();
      long made = 0;
      const auto run = runIsolated([&] {
        // Set before arming, so that only allocations from zoxBlur onward are counted; disarming
        // inside the lambda keeps the later checks unaffected.
        zoxSetNumThreads(c.threads);
        if (k >= 0) failing_malloc::arm(k);
        zoxBlur(s.get(), out.get(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
        made = failing_malloc::disarm();
      });
      if (k < 0) {
        ASSERT_TRUE(run.reports.empty()) << c.name;
        want = out.bytes();
        continue;
      }
      // Indices start at 0, so made == k means allocation k was never requested and the result
      // must equal want.
      if (made <= k) {
        EXPECT_TRUE(run.reports.empty()) << c.name;
        EXPECT_TRUE(out.bytes() == want) << c.name;
        break;
      }
      ++refused;
      EXPECT_FALSE(run.reports.empty()) << c.name << ": allocation " << k << " refused without a report";
      EXPECT_LT(run.finalStatus, 0) << c.name << ": allocation " << k;
      // A partly written destination matches neither snapshot and fails.
      EXPECT_TRUE(out.bytes() == before || out.bytes() == want) << c.name << ": allocation " << k;
    }
    // Without this, a call with no counted allocations would pass untested.
    EXPECT_GT(refused, 0) << c.name;
  }
#endif
}

}  // namespace
