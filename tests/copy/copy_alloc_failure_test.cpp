// Every heap allocation a masked copy makes is refused in turn: the call never crashes, ends with a failing
// status whenever it reported, and leaves the destination either as it was or fully written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "copy_model.hpp"
#include "image/failing_malloc.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::runIsolated;

struct Call {
  const char *name;
  int32_t depth;
  bool srcMask, dstMask;
};

const Call kCalls[] = {
    {"1U under the destination's mask", ZOX_DEPTH_1U, false, true},
    {"1U under two masks", ZOX_DEPTH_1U, true, true},
    {"8U under two masks", ZOX_DEPTH_8U, true, true},
    {"16U under two masks", ZOX_DEPTH_16U, true, true},
};

TEST(CopyAllocationFailures, EveryRefusedAllocationEndsCleanly) {
#if !defined(ZOX_TEST_FAILING_MALLOC)
  GTEST_SKIP() << "allocations cannot be refused in this build";
#else
  for (const Call &c : kCalls) {
    int32_t refused = 0;
    for (long k = 0;; ++k) {
      Image s(c.depth, 1, 37, 21), d(c.depth, 1, 35, 23), m1(ZOX_DEPTH_1U, 1, 36, 22),
          m2(ZOX_DEPTH_1U, 1, 34, 20);
      s.fillRandom(uint32_t(k) + 1);
      d.fillRandom(uint32_t(k) + 2);
      m1.fillRandom(3);
      m2.fillRandom(4);
      if (c.srcMask) s.setMask(m1.get());
      if (c.dstMask) d.setMask(m2.get());
      const std::vector<uint8_t> before = d.bytes(), want = copytest::modelCopy(s.get(), d.get());
      long made = 0;
      const auto run = runIsolated([&] {
        failing_malloc::arm(k);
        zoxCopy(s.get(), d.get());
        made = failing_malloc::disarm();
      });
      if (made <= k) {  // nothing was refused: the call ran to its end
        EXPECT_TRUE(run.reports.empty()) << c.name;
        EXPECT_EQ(d.bytes(), want) << c.name;
        break;
      }
      ++refused;
      EXPECT_FALSE(run.reports.empty()) << c.name << ": allocation " << k << " refused without a report";
      EXPECT_LT(run.finalStatus, 0) << c.name << ": allocation " << k;
      EXPECT_TRUE(d.bytes() == before || d.bytes() == want) << c.name << ": allocation " << k;
    }
    EXPECT_GT(refused, 0) << c.name;
  }
#endif
}

}  // namespace
