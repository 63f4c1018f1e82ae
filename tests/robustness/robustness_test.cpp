// Random calls of every exported operation: no crash, no write outside the destination's buffer, caller data
// left alone, tile protocol held, rounding mode kept, reports well formed.
// To rerun or widen a draw: ROBUST_FIRST=<seed> ROBUST_CALLS=<n> (per operation, with --gtest_filter) and
// ROBUST_TRACE=1 to print every case before it runs.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "robustness/harness.hpp"

namespace {

using robust::Op;

struct OpCase {
  Op op;
  uint32_t firstSeed;
  int calls;
};

class RandomCalls : public ::testing::TestWithParam<OpCase> {};

TEST_P(RandomCalls, SurviveAndLeaveCallerDataAlone) {
  const OpCase c = GetParam();
  int failures = 0;
  size_t reported = 0;
  const uint32_t first =
      std::getenv("ROBUST_FIRST") ? uint32_t(std::atol(std::getenv("ROBUST_FIRST"))) : c.firstSeed;
  const int calls = std::getenv("ROBUST_CALLS") ? std::atoi(std::getenv("ROBUST_CALLS")) : c.calls;
  const int maxFailures = std::getenv("ROBUST_MAXFAIL") ? std::atoi(std::getenv("ROBUST_MAXFAIL")) : 5;
  for (int i = 0; i < calls && failures < maxFailures; ++i) {
    const uint32_t seed = first + uint32_t(i);
    if (std::getenv("ROBUST_TRACE")) std::fprintf(stderr, "T %u\n", seed);
    const robust::CaseOutcome outcome = robust::runRandomCase(c.op, seed);
    reported += outcome.result.reports ? 1 : 0;
    if (!outcome.result.faults.empty()) {
      std::string all;
      for (const std::string &f : outcome.result.faults) all += "\n  - " + f;
      ADD_FAILURE() << outcome.description << all;
      ++failures;
    }
  }
  // The draw must reach the kernels as well as the checks: neither every call refused nor none.
  EXPECT_GT(reported, size_t(0)) << robust::opName(c.op) << ": no call was refused";
  EXPECT_LT(reported, size_t(calls)) << robust::opName(c.op) << ": every call was refused";
  std::printf("%s: %d calls, %zu of them reported a failure\n", robust::opName(c.op), calls, reported);
}

// Fixed seeds: each operation has its own range, so a failing case reruns from the seed it prints.
INSTANTIATE_TEST_SUITE_P(
    EveryOperation, RandomCalls,
    ::testing::Values(OpCase{Op::Copy, 100000, 500}, OpCase{Op::Blur, 200000, 500},
                      OpCase{Op::Decimate, 300000, 500}, OpCase{Op::Resize, 400000, 500},
                      OpCase{Op::DecimateBlur, 500000, 500}, OpCase{Op::WarpPerspective, 600000, 500},
                      OpCase{Op::WarpPerspectiveQ, 700000, 500}, OpCase{Op::YUV2RGB, 800000, 500}),
    [](const ::testing::TestParamInfo<OpCase> &info) { return std::string(robust::opName(info.param.op)); });

}  // namespace

namespace {

// The checks themselves: each planted fault must be caught by checkedCall.
struct Planted {
  const char *name;
  const char *expect;  // a piece of the fault text
  std::function<void(ZoxImage *src, ZoxImage *dst)> fault;
};

TEST(RobustnessHarness, CatchesPlantedFaults) {
  const std::vector<Planted> planted = {
      {"write past the end", "past the data's end",
       [](ZoxImage *, ZoxImage *d) { static_cast<uint8_t *>(d->imageData)[d->dataSize] ^= 1; }},
      {"write before the start", "before imageData",
       [](ZoxImage *, ZoxImage *d) { static_cast<uint8_t *>(d->imageData)[-1] ^= 1; }},
      {"source pixel", "pixels changed",
       [](ZoxImage *s, ZoxImage *) { static_cast<uint8_t *>(s->imageData)[0] ^= 1; }},
      {"header word", "header", [](ZoxImage *, ZoxImage *d) { d->userTag ^= 1; }},
      {"ROI word", "header", [](ZoxImage *s, ZoxImage *) { s->roi->width ^= 1; }},
      {"rounding mode", "rounding mode", [](ZoxImage *, ZoxImage *) { std::fesetround(FE_UPWARD); }},
      {"null context", "null context",
       [](ZoxImage *, ZoxImage *) {
         ErrorCallback cb = zoxRedirectError(nullptr);
         zoxRedirectError(cb);
         cb(-5, "f", nullptr, "m", 1);
       }},
      {"positive status", "non-negative status",
       [](ZoxImage *, ZoxImage *) {
         ErrorCallback cb = zoxRedirectError(nullptr);
         zoxRedirectError(cb);
         cb(1, "f", "c", "m", 1);
       }},
  };
  for (const Planted &p : planted) {
    robust::Rng rng(7);
    robust::ImageShape shape;
    shape.width = 5, shape.height = 3, shape.misalign = 1;
    robust::TestImage src(shape, rng, false, 0, 0, -1), dst(shape, rng, false, 0, 0, -1);
    src.attachRoi(0, 1, 1, 2, 2);
    ZoxImage *s = src.get(), *d = dst.get();
    const robust::CallResult r = robust::checkedCall([&] { p.fault(s, d); }, {&src}, {&dst}, 1);
    std::string all;
    for (const std::string &f : r.faults) all += f + "\n";
    EXPECT_NE(all.find(p.expect), std::string::npos) << p.name << ": " << all;
  }
}

TEST(RobustnessHarness, CatchesTileProtocolFaults) {
  robust::Rng rng(9);
  robust::ImageShape shape;
  shape.width = 20, shape.height = 20;
  robust::TestImage tiled(shape, rng, true, 8, 8, -1), dst(shape, rng, false, 0, 0, -1);
  ZoxImage *t = tiled.get();
  // A tile requested and never released.
  const robust::CallResult r =
      robust::checkedCall([&] { t->tileInfo->callBack(t, 1, 1, ZOX_TILE_READ); }, {&tiled}, {&dst}, 0);
  std::string all;
  for (const std::string &f : r.faults) all += f + "\n";
  EXPECT_NE(all.find("still held"), std::string::npos) << all;
}

}  // namespace
