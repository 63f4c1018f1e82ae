// The band runner and the per-thread thread count: every item exactly once, bands as documented, real
// concurrency, the lowest failing band's code, the caller's floating-point environment on every worker,
// several callers and nested calls without deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/parallel.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

// Sets the calling thread's count for a scope.
struct Threads {
  explicit Threads(int32_t n) : previous(zoxSetNumThreads(n)) {}
  ~Threads() { zoxSetNumThreads(previous); }
  int32_t previous;
};

TEST(ThreadCount, DefaultsToOneAndIsKeptPerThread) {
  std::thread([] {
    EXPECT_EQ(zoxGetNumThreads(), 1);
    EXPECT_EQ(zox::requestedThreads(), 1);
    EXPECT_EQ(zoxSetNumThreads(5), 1);
    EXPECT_EQ(zoxGetNumThreads(), 5);
    std::thread([] { EXPECT_EQ(zoxGetNumThreads(), 1); }).join();  // a new thread starts at 1
    EXPECT_EQ(zoxSetNumThreads(0), 5);
    const unsigned cores = std::thread::hardware_concurrency();
    EXPECT_EQ(zox::requestedThreads(), cores == 0 ? 1 : static_cast<int32_t>(cores));
  }).join();
}

TEST(ThreadCount, NegativeCountIsReportedAndChangesNothing) {
  const zoxtest::Isolated run = zoxtest::runIsolated([] {
    zoxSetNumThreads(3);
    EXPECT_EQ(zoxSetNumThreads(-1), 3);
    EXPECT_EQ(zoxGetNumThreads(), 3);
  });
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].status, ZOX_STATUS_BAD_ARG);
  EXPECT_EQ(run.reports[0].function, "zoxSetNumThreads");
  EXPECT_EQ(run.finalStatus, ZOX_STATUS_BAD_ARG);
}

TEST(BandCount, ShrinksToWhatPays) {
  Threads t(8);
  EXPECT_EQ(zox::bandCount(1000, 100), 8);
  EXPECT_EQ(zox::bandCount(500, 100), 5);
  EXPECT_EQ(zox::bandCount(199, 100), 1);  // two bands need twice the minimum
  EXPECT_EQ(zox::bandCount(0, 100), 1);
  Threads one(1);
  EXPECT_EQ(zox::bandCount(1 << 20, 1), 1);
}

TEST(RunBands, EveryItemOnceInTheDocumentedBands) {
  Threads t(7);
  for (int32_t bands = 1; bands <= 17; ++bands) {
    for (int32_t count : {0, 1, 2, 5, 16, 17, 100, 1001}) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
      std::mutex m;
      std::vector<std::pair<int32_t, int32_t>> seen(static_cast<size_t>(bands), {-1, -1});
      const int32_t rc = zox::runBands(bands, count, [&](int32_t band, int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) ++hits[static_cast<size_t>(i)];
        std::lock_guard<std::mutex> lock(m);
        seen[static_cast<size_t>(band)] = {begin, end};
        return 0;
      });
      EXPECT_EQ(rc, 0);
      for (int32_t i = 0; i < count; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)], 1) << bands << " " << count;
      const int32_t used = bands <= 1 ? 1 : std::min(bands, std::max(count, 1));
      for (int32_t b = 0; b < used; ++b) {
        EXPECT_EQ(seen[static_cast<size_t>(b)].first, static_cast<int32_t>(int64_t(count) * b / used));
        EXPECT_EQ(seen[static_cast<size_t>(b)].second, static_cast<int32_t>(int64_t(count) * (b + 1) / used));
      }
    }
  }
}

TEST(RunBands, BandZeroOnTheCallerAndTheOthersAtTheSameTime) {
  Threads t(4);
  // Each band waits until all four have started: this finishes only if they run at once.
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  bool allMet = true;
  std::thread::id band0;
  zox::runBands(4, 4, [&](int32_t band, int32_t, int32_t) {
    std::unique_lock<std::mutex> lock(m);
    if (band == 0) band0 = std::this_thread::get_id();
    ++started;
    cv.notify_all();
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return started == 4; })) allMet = false;
    return 0;
  });
  EXPECT_TRUE(allMet);
  EXPECT_EQ(band0, std::this_thread::get_id());
}

TEST(RunBands, ReturnsTheLowestFailingBandsCode) {
  Threads t(6);
  for (int rep = 0; rep < 50; ++rep) {
    const int32_t rc = zox::runBands(6, 600, [](int32_t band, int32_t, int32_t) -> int32_t {
      if (band == 5) return -50;
      if (band == 2) return -20;
      return 0;
    });
    ASSERT_EQ(rc, -20);
  }
  EXPECT_EQ(zox::runBands(1, 10, [](int32_t, int32_t, int32_t) { return -7; }), -7);
}

// The rounding mode every band saw, for a caller running under `mode`.
std::vector<int> roundingSeen(int mode, int32_t bands) {
  std::vector<int> seen(static_cast<size_t>(bands), -1);
  const int saved = std::fegetround();
  std::fesetround(mode);
  zox::runBands(bands, bands, [&](int32_t band, int32_t, int32_t) {
    seen[static_cast<size_t>(band)] = std::fegetround();
    // Keep the bands alive long enough for the workers to take some of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
  });
  std::fesetround(saved);
  return seen;
}

TEST(RunBands, WorkersRunUnderTheCallersRoundingMode) {
  Threads t(8);
  for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST, FE_UPWARD}) {
    for (int seen : roundingSeen(mode, 8)) EXPECT_EQ(seen, mode);
  }
}

#if defined(__i386__) || defined(__x86_64__)
uint16_t x87ControlWord() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void setX87ControlWord(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
uint32_t sseControl() {
  uint32_t csr;
  __asm__ volatile("stmxcsr %0" : "=m"(csr));
  return csr;
}
void setSseControl(uint32_t csr) { __asm__ volatile("ldmxcsr %0" : : "m"(csr)); }

// MXCSR: rounding (bits 13-14) and flush-to-zero / denormals-are-zero; every worker takes the caller's and
// gives it back (seen by a later call under the default environment).
TEST(RunBands, WorkersRunUnderTheCallersSseControlAndRestoreTheirOwn) {
  Threads t(8);
  const uint32_t saved = sseControl();
  for (uint32_t bits : {0x2000u, 0x4000u, 0x6000u, 0x8040u, 0x0000u}) {
    const uint32_t csr = (saved & ~0xE040u) | bits;
    setSseControl(csr);
    std::vector<uint32_t> seen(8, 0);
    zox::runBands(8, 8, [&](int32_t band, int32_t, int32_t) {
      seen[static_cast<size_t>(band)] = sseControl() & ~0x3Fu;  // the flags may differ
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    });
    setSseControl(saved);
    for (uint32_t s : seen) EXPECT_EQ(s, csr & ~0x3Fu) << std::hex << bits;
  }
}

TEST(RunBands, WorkersRunUnderTheCallersX87PrecisionAndRestoreTheirOwn) {
  Threads t(8);
  const uint16_t saved = x87ControlWord();
  for (uint16_t precision : {uint16_t(0x0000), uint16_t(0x0200), uint16_t(0x0300)}) {  // 24, 53, 64 bits
    const uint16_t cw = static_cast<uint16_t>((saved & ~0x0300) | precision);
    setX87ControlWord(cw);
    std::vector<uint16_t> seen(8, 0);
    zox::runBands(8, 8, [&](int32_t band, int32_t, int32_t) {
      seen[static_cast<size_t>(band)] = x87ControlWord();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    });
    setX87ControlWord(saved);
    for (uint16_t s : seen) EXPECT_EQ(s, cw);
  }
}
#endif

TEST(RunBands, SeveralCallersAndNestedCallsFinish) {
  std::vector<std::thread> callers;
  std::atomic<int64_t> total{0};
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&] {
      zoxSetNumThreads(5);
      for (int rep = 0; rep < 40; ++rep) {
        zox::runBands(5, 50, [&](int32_t, int32_t begin, int32_t end) {
          // A band that itself splits its work: the nested call is served even with every worker busy.
          zox::runBands(3, end - begin, [&](int32_t, int32_t b, int32_t e) {
            total += e - b;
            return 0;
          });
          return 0;
        });
      }
    });
  }
  for (std::thread &t : callers) t.join();
  EXPECT_EQ(total.load(), int64_t(6) * 40 * 50);
}

}  // namespace
