// Warp robustness: quadrangles whose clipping overflows end in bounded time, and rows at any byte step
// (samples at odd addresses) give the same pixels as aligned rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "support/support.hpp"

using namespace zoxtest;

namespace {

// Runs fn isolated on a thread of its own and gives it a generous bound: a call that does not come back
// ends the test program with a failure instead of hanging the suite.
Isolated runBounded(const std::function<void()> &fn, const char *what) {
  auto task = std::async(std::launch::async, [&] { return runIsolated(fn); });
  if (task.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not return within 60 s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return task.get();
}

struct HangCase {
  const char *name;
  double quad[4][2];
};

// Clipping at y = 0 divides by a denormal difference (x becomes infinite), the right-edge clip then makes
// y = 0 * inf = NaN: the spans and the blending must still end, and write nothing outside the destination.
TEST(WarpRobustness, OverflowingClipEndsAndStaysInside) {
  const double tiny = 2.7950052732074341e-312;
  const HangCase cases[] = {
      {"denormal top edge",
       {{0.96875, -0.0},
        {-2914, 992},
        {-2.4323699421965319, 1.146820809248555},
        {0.9386160714285714, -tiny}}},
      {"denormal bottom edge", {{-1.0, 2.0 + tiny}, {150.0, 2.0}, {150.0, 40.0}, {-1.5, 40.0}}},
      {"huge coordinates", {{-1e308, -1e308}, {1.5e308, -1e308}, {1.5e308, 1.2e308}, {-1e308, 1.2e308}}},
      {"huge slope", {{-1e300, 1.0}, {1e-300, 0.5}, {200.0, 2.0}, {1e-300, 2.5}}},
  };
  for (const HangCase &c : cases) {
    for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS, ZOX_INTER_CUBIC}) {
      Image src(ZOX_DEPTH_32F, 1, 32, 28), dst(ZOX_DEPTH_32F, 1, 142, 3, ZOX_INTERLEAVED, 4, 0, 16);
      src.fillRandomFloat(1, -10.0f, 10.0f);
      dst.fillRandom(2);
      const std::vector<uint8_t> before = dst.bytes();
      const Isolated run =
          runBounded([&] { zoxWarpPerspectiveQ(src.get(), dst.get(), c.quad, 0, mode); }, c.name);
      // A quadrangle with a zero or non-finite turn is refused as degenerate; the others are drawn.
      for (const Report &r : run.reports) {
        EXPECT_EQ(r.line, 1155) << c.name << " " << r;
      }
      // The row padding past the 142 samples of each row is never written.
      const std::vector<uint8_t> after = dst.bytes();
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t b = 142 * 4; b < dst->widthStep; ++b) {
          const size_t i = size_t(y) * dst->widthStep + b;
          ASSERT_EQ(after[i], before[i]) << c.name << " padding row " << y << " byte " << b;
        }
    }
  }
}

// The fuzzed call itself, through both exports.
TEST(WarpRobustness, FuzzedQuadrangleAndMatrixEnd) {
  const double quad[4][2] = {{0.96875, -0.0},
                             {-2914, 992},
                             {-2.4323699421965319, 1.146820809248555},
                             {0.9386160714285714, -2.7950052732074341e-312}};
  const double matrix[3][3] = {{95, -30, -31}, {-32, 9.2752767584929451e-311, 0}, {1, -32, -32}};
  Image src(ZOX_DEPTH_32F, 1, 32, 28), dst(ZOX_DEPTH_32F, 1, 142, 3);
  src.fillRandomFloat(3, 0.0f, 1.0f);
  dst.fillRandom(4);
  const Isolated q = runBounded([&] { zoxWarpPerspectiveQ(src.get(), dst.get(), quad, 0, ZOX_INTER_NN); },
                                "zoxWarpPerspectiveQ");
  EXPECT_TRUE(q.reports.empty()) << q.reports[0];
  EXPECT_EQ(q.finalStatus, 0);
  const Isolated m = runBounded([&] { zoxWarpPerspective(src.get(), dst.get(), matrix, 0, ZOX_INTER_NN); },
                                "zoxWarpPerspective");
  // Whatever the matrix makes of the corners, the call ends with the status its reports left.
  if (m.reports.empty()) {
    EXPECT_EQ(m.finalStatus, 0);
  } else {
    EXPECT_LT(m.finalStatus, 0);
  }
}

// Non-finite vertices are refused as degenerate before any drawing.
TEST(WarpRobustness, NonFiniteVerticesAreDegenerate) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double quads[][4][2] = {
      {{0, 0}, {nan, 0}, {10, 10}, {0, 10}},
      {{0, 0}, {10, 0}, {10, inf}, {0, 10}},
      {{-inf, -inf}, {inf, -inf}, {inf, inf}, {-inf, inf}},
  };
  for (const auto &q : quads) {
    Image src(ZOX_DEPTH_8U, 1, 20, 20), dst(ZOX_DEPTH_8U, 1, 20, 20);
    src.fillRandom(5);
    dst.fillRandom(6);
    const std::vector<uint8_t> before = dst.bytes();
    for (int32_t flag : {0, 1}) {
      const Isolated run = runBounded(
          [&] { zoxWarpPerspectiveQ(src.get(), dst.get(), q, flag, ZOX_INTER_LINEAR); }, "non-finite");
      ASSERT_EQ(run.reports.size(), 1u);
      EXPECT_EQ(run.reports[0].line, 1155);
      EXPECT_EQ(dst.bytes(), before);
    }
  }
}

// ---- rows at any byte step -------------------------------------------------------------------------------

// A header whose rows are `step` bytes apart and whose data starts `offset` bytes past a 32-byte boundary,
// both free of the sample size.
struct OddImage {
  ZoxImage *header = nullptr;
  std::vector<uint8_t> storage;
  OddImage(int32_t depth, int32_t channels, int32_t order, int32_t w, int32_t h, int32_t extra,
           int32_t offset) {
    char model[4] = {'R', 'G', 'B', ' '}, seq[4] = {'B', 'G', 'R', ' '};
    if (channels == 1) std::memcpy(model, "GRAY", 4), std::memcpy(seq, "G   ", 4);
    header =
        zoxCreateImageHeader(channels, 0, depth, model, seq, order, 0, 4, w, h, nullptr, nullptr, 0, nullptr);
    header->widthStep += extra;
    const int32_t planes = order == ZOX_PLANAR ? channels : 1;
    header->dataSize = header->widthStep * h * planes;
    storage.assign(size_t(header->dataSize) + 64, 0);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(storage.data());
    header->imageData = reinterpret_cast<void *>(((raw + 31) & ~uintptr_t(31)) + offset);
  }
  ~OddImage() { zoxDeallocateHeader(header); }
  uint8_t *row(int32_t plane, int32_t y) const {
    return static_cast<uint8_t *>(header->imageData) +
           (ptrdiff_t(plane) * header->height + y) * header->widthStep;
  }
  int32_t rowBytes() const {
    const int32_t bytes = (header->depth & 0xFF) / 8;
    return header->width * bytes * (header->dataOrder == ZOX_PLANAR ? 1 : header->nChannels);
  }
  int32_t planes() const { return header->dataOrder == ZOX_PLANAR ? header->nChannels : 1; }
};

void copyPixels(const OddImage &from, OddImage &to) {
  for (int32_t p = 0; p < from.planes(); ++p)
    for (int32_t y = 0; y < from.header->height; ++y)
      std::memcpy(to.row(p, y), from.row(p, y), from.rowBytes());
}

std::string firstRowDifference(const OddImage &a, const OddImage &b) {
  for (int32_t p = 0; p < a.planes(); ++p)
    for (int32_t y = 0; y < a.header->height; ++y)
      if (std::memcmp(a.row(p, y), b.row(p, y), a.rowBytes()) != 0) {
        std::ostringstream os;
        os << "plane " << p << " row " << y;
        return os.str();
      }
  return "";
}

// Every depth, order, mode and direction with samples at odd addresses gives what aligned rows give.
TEST(WarpRobustness, OddByteStepsGiveTheAlignedResult) {
  const double toDest[4][2] = {{3.2, 1.7}, {40.5, 4.1}, {37.9, 29.3}, {1.4, 26.6}};
  const double fromSource[4][2] = {{-2.5, 1.25}, {33.75, -1.5}, {30.5, 27.25}, {2.25, 25.5}};
  int compared = 0;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
    for (int32_t channels : {1, 3})
      for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
        if (channels == 1 && order == ZOX_PLANAR) continue;
        for (int32_t flag : {0, 1})
          for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR | 16}) {
            OddImage s0(depth, channels, order, 36, 30, 0, 0), d0(depth, channels, order, 44, 32, 0, 0);
            OddImage s1(depth, channels, order, 36, 30, 7, 1), d1(depth, channels, order, 44, 32, 13, 3);
            std::mt19937 rng(uint32_t(depth * 7 + channels + order + flag + mode));
            for (uint8_t &b : s0.storage) b = uint8_t(rng() >> 24);
            for (uint8_t &b : d0.storage) b = uint8_t(rng() >> 24);
            if (depth == ZOX_DEPTH_32F) {  // finite samples: NaN payloads need not survive arithmetic
              for (int32_t p = 0; p < s0.planes(); ++p)
                for (int32_t y = 0; y < 30; ++y)
                  for (int32_t i = 0; i < s0.rowBytes(); i += 4) {
                    const float f = float(int32_t(rng() % 2000) - 500) / 8.0f;
                    std::memcpy(s0.row(p, y) + i, &f, 4);
                  }
              for (int32_t p = 0; p < d0.planes(); ++p)
                for (int32_t y = 0; y < 32; ++y)
                  for (int32_t i = 0; i < d0.rowBytes(); i += 4) {
                    const float f = float(y * 100 + i);
                    std::memcpy(d0.row(p, y) + i, &f, 4);
                  }
            }
            copyPixels(s0, s1);
            copyPixels(d0, d1);
            const auto &q = flag ? fromSource : toDest;
            const Isolated a = runIsolated([&] { zoxWarpPerspectiveQ(s0.header, d0.header, q, flag, mode); });
            const Isolated b = runIsolated([&] { zoxWarpPerspectiveQ(s1.header, d1.header, q, flag, mode); });
            std::ostringstream what;
            what << "depth " << (depth & 0xFF) << " channels " << channels << " order " << order << " flag "
                 << flag << " mode " << mode;
            ASSERT_TRUE(a.reports.empty()) << what.str();
            ASSERT_TRUE(b.reports.empty()) << what.str();
            ASSERT_EQ(firstRowDifference(d0, d1), "") << what.str();
            ++compared;
          }
      }
  EXPECT_EQ(compared, 3 * 3 * 2 * 4);
}

}  // namespace
