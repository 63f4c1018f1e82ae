// zoxBlur's sums at the edges of their integer range, and sample access on rows at any byte step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "blur_reference.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::runIsolated;

// A box one column wide and 65535 rows high over columns that alternate between the depth's largest and
// smallest sample: each step of the window from one column to the next adds the difference of two column
// sums of opposite extremes, 65535 x 65535 for 16S, beyond 32 bits although the box area times the largest
// magnitude is not. In place, 4 channels in plane order, a 210-byte row step, clamped borders (the rows
// below the image repeat its last row). Run under UBSan this catches any 32-bit intermediate; natively it
// checks every result against sums formed in 64 bits.
TEST(BlurSums, ColumnSumDifferencesBeyond32BitsAtTheLargestBox) {
  struct Case {
    int32_t depth;
    int32_t lo, hi;
  };
  const Case cases[] = {{ZOX_DEPTH_16S, -32768, 32767}, {ZOX_DEPTH_16U, 0, 65535}};
  for (const Case &c : cases) {
    const int32_t W = 76, H = 76, nRows = 65535;
    Image img(c.depth, 4, W, H, ZOX_PLANAR, 4, 0, 210 - W * 2);
    ASSERT_EQ(img->widthStep, 210);
    img.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    for (int32_t ch = 0; ch < 4; ++ch)
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          // Mostly alternating extremes; a few rows differ so that the column sums are not all equal.
          int32_t v = ((x + ch) % 2) ? c.hi : c.lo;
          if (y % 17 == 3) v = (v == c.hi) ? c.lo : c.hi;
          blurref::storeAt(img, x, y, ch, v);
        }
    // Sums in 64 bits: column x, rows j .. j + nRows - 1, the rows past the image equal to row H - 1.
    Image expected(c.depth, 4, W, H, ZOX_PLANAR, 4, 0, 210 - W * 2);
    std::memcpy(expected.data(), img.data(), img.dataSize());
    const float s = blurref::scaleOf(1, nRows);
    for (int32_t ch = 0; ch < 4; ++ch)
      for (int32_t x = 0; x < W; ++x) {
        std::vector<int64_t> v(H);
        for (int32_t y = 0; y < H; ++y) v[y] = int64_t(blurref::sampleAt(img, x, y, ch));
        for (int32_t j = 0; j < H; ++j) {
          int64_t sum = 0;
          for (int32_t y = j; y < H; ++y) sum += v[y];
          sum += int64_t(nRows - (H - j)) * v[H - 1];
          blurref::storeAt(expected, x, j, ch, blurref::resultOf(c.depth, double(sum), s));
        }
      }
    const auto run = runIsolated([&] { zoxBlur(img.get(), img.get(), 1, nRows, 0, 0); });
    ASSERT_TRUE(run.reports.empty()) << run.reports[0];
    EXPECT_EQ(img.bytes(), expected.bytes()) << "depth " << c.depth;
  }
}

// Rows whose step is not a multiple of the sample size put 16- and 32-bit samples at addresses their type
// cannot sit on: every access must be byte-safe (UBSan checks it) and give the reference's results.
TEST(BlurSums, RowStepsOfAnyByteCount) {
  const int32_t depths[] = {ZOX_DEPTH_16U, ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F, ZOX_DEPTH_8U};
  uint32_t seed = 70;
  for (int32_t depth : depths)
    for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR})
      for (int32_t ch : {1, 3, 4})
        for (int32_t extra : {1, 3}) {
          const int32_t W = 23, H = 9;
          Image src(depth, ch, W, H, order, 4, ch == 4 ? 4 : 0, extra);
          Image dst(depth, ch, W, H, order, 4, ch == 4 ? 4 : 0, extra + 2);
          src.fillBytes(0);
          std::mt19937 gen(seed++);
          for (int32_t c = 0; c < ch; ++c)
            for (int32_t y = 0; y < H; ++y)
              for (int32_t x = 0; x < W; ++x)
                blurref::storeAt(src, x, y, c,
                                 double(int32_t(gen() % 200) - (depth & ZOX_DEPTH_SIGN ? 100 : 0)));
          src.setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0);
          dst.fillRandom(seed++);
          Image expected(depth, ch, W, H, order, 4, ch == 4 ? 4 : 0, extra + 2);
          std::memcpy(expected.data(), dst.data(), dst.dataSize());
          blurref::blurInto(src, expected, 5, 3, 2, 1, W, H, [](int32_t, int32_t) { return true; });
          const auto run = runIsolated([&] { zoxBlur(src.get(), dst.get(), 5, 3, 2, 1); });
          ASSERT_TRUE(run.reports.empty()) << run.reports[0];
          EXPECT_EQ(dst.bytes(), expected.bytes())
              << "depth " << depth << " order " << order << " channels " << ch << " extra " << extra;
        }
}

}  // namespace
