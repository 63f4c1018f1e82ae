// zoxBlur with a thread count above 1 gives the bytes, reports and status of one thread: a randomised
// battery over depths, channels, orders, boxes, anchors, borders, ROIs, channels of interest, masks, in-place
// calls, padded rows and sizes around the size at which the rows are split into bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::Report;
using zoxtest::runIsolated;

struct Drawn {
  int32_t depth, channels, alpha, order, w, h, extra;
  int32_t nCols, nRows, ax, ay;
  int32_t roi, coi, mask, inPlace;
  uint32_t seed;
  std::string str() const {
    std::ostringstream o;
    o << "depth " << depth << " ch " << channels << " alpha " << alpha << " order " << order << " " << w
      << "x" << h << " extra " << extra << " box " << nCols << "x" << nRows << " anchor " << ax << "," << ay
      << " roi " << roi << " coi " << coi << " mask " << mask << " inPlace " << inPlace << " seed " << seed;
    return o.str();
  }
};

Drawn draw(std::mt19937 &gen, uint32_t seed) {
  static const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                                   ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
  static const int32_t boxes[][2] = {{3, 3},  {5, 5}, {31, 31}, {1, 40}, {40, 1},
                                     {5, 17}, {2, 2}, {16, 16}, {1, 1}};
  Drawn d{};
  d.seed = seed;
  d.depth = depths[gen() % 7];
  const bool oneBit = d.depth == ZOX_DEPTH_1U;
  d.channels = oneBit ? 1 : int32_t(1 + gen() % 4);
  d.alpha = d.channels == 4 && gen() % 2 ? 4 : 0;
  d.order = oneBit || gen() % 3 ? ZOX_INTERLEAVED : ZOX_PLANAR;
  // Sizes from a few rows to well above the split size; widths odd and even.
  const int32_t scale = int32_t(gen() % 3);
  d.w = int32_t(17 + gen() % (scale == 0 ? 40 : scale == 1 ? 300 : 700));
  d.h = int32_t(6 + gen() % (scale == 0 ? 30 : scale == 1 ? 200 : 500));
  if (oneBit) d.w *= 4;
  const int32_t sb = oneBit ? 1 : (d.depth & 0xFF) / 8;
  d.extra = gen() % 2 ? 0 : sb * int32_t(1 + gen() % 5);
  const auto &b = boxes[gen() % 9];
  d.nCols = b[0];
  d.nRows = b[1];
  d.ax = int32_t(gen() % d.nCols);
  d.ay = int32_t(gen() % d.nRows);
  d.roi = int32_t(gen() % 3);
  d.coi = !oneBit && d.roi && gen() % 3 == 0 ? int32_t(1 + gen() % d.channels) : 0;
  if (d.alpha && d.coi == 4) d.coi = 3;
  d.mask = int32_t(gen() % 4);  // 0 none, 1 source, 2 destination, 3 both
  d.inPlace = gen() % 4 == 0;
  return d;
}

void fill(Image &img, uint32_t seed) {
  const ZoxImage *h = img.get();
  if (h->depth == ZOX_DEPTH_32F) {
    img.fillRandomFloat(seed, -1000.0f, 1000.0f);
    return;
  }
  img.fillRandom(seed);
}

struct Outcome {
  std::vector<uint8_t> bytes;
  std::vector<Report> reports;
  int32_t status;
};

Outcome runCase(const Drawn &d, int32_t threads) {
  std::mt19937 gen(d.seed);
  Image src(d.depth, d.channels, d.w, d.h, d.order, 4, d.alpha, d.extra);
  Image dst(d.depth, d.channels, d.w + 3, d.h + 2, d.order, 8, d.alpha, d.extra);
  fill(src, d.seed + 1);
  fill(dst, d.seed + 2);
  for (int32_t side : {ZOX_EDGE_TOP, ZOX_EDGE_BOTTOM, ZOX_EDGE_LEFT, ZOX_EDGE_RIGHT})
    src.setBorder(int32_t(gen() % 4), side, int32_t(gen() % 100));
  if (d.roi) {
    const int32_t x = int32_t(gen() % 5), y = int32_t(gen() % 4);
    src.setRoi(d.coi, x, y, d.w - x - int32_t(gen() % 3), d.h - y);
    dst.setRoi(d.coi, int32_t(gen() % 3), int32_t(gen() % 3), d.w + 3, d.h + 2);
  }
  Image srcMask(ZOX_DEPTH_1U, 1, d.w + 2, d.h + 1), dstMask(ZOX_DEPTH_1U, 1, d.w + 5, d.h + 2);
  srcMask.fillRandom(d.seed + 3);
  dstMask.fillRandom(d.seed + 4);
  if (d.mask & 1) src.setMask(srcMask.get());
  if (d.mask & 2) (d.inPlace ? src : dst).setMask(dstMask.get());
  Image &out = d.inPlace ? src : dst;
  Outcome o;
  const auto run = runIsolated([&] {
    zoxSetNumThreads(threads);
    zoxBlur(src.get(), out.get(), d.nCols, d.nRows, d.ax, d.ay);
  });
  o.bytes = out.bytes();
  o.reports = run.reports;
  o.status = run.finalStatus;
  return o;
}

TEST(BlurThreads, EveryThreadCountGivesTheBytesOfOneThread) {
  std::mt19937 gen(2027);
  for (int32_t k = 0; k < 160; ++k) {
    const Drawn d = draw(gen, uint32_t(1000 + k));
    const Outcome one = runCase(d, 1);
    ASSERT_TRUE(one.reports.empty()) << d.str() << ": " << one.reports[0];
    for (int32_t n : {2, 3, 7, 16}) {
      const Outcome many = runCase(d, n);
      ASSERT_EQ(many.reports, one.reports) << d.str() << " threads " << n;
      ASSERT_EQ(many.status, one.status) << d.str() << " threads " << n;
      ASSERT_TRUE(many.bytes == one.bytes) << d.str() << " threads " << n;
    }
  }
}

// Boxes as high as the picture and sizes right at the split: the bands' first rows must still see the
// column sums of the whole walk.
TEST(BlurThreads, SizesAroundTheSplitAndTallBoxes) {
  struct Case {
    int32_t depth, channels, w, h, nCols, nRows;
  };
  const Case cases[] = {
      {ZOX_DEPTH_8U, 1, 256, 512, 3, 3},    {ZOX_DEPTH_8U, 1, 256, 511, 3, 3},
      {ZOX_DEPTH_8U, 1, 256, 513, 3, 3},    {ZOX_DEPTH_8U, 3, 300, 300, 31, 31},
      {ZOX_DEPTH_16S, 1, 400, 400, 1, 399}, {ZOX_DEPTH_16U, 4, 128, 600, 7, 150},
      {ZOX_DEPTH_8S, 2, 333, 777, 9, 2},    {ZOX_DEPTH_1U, 1, 2048, 300, 5, 5},
      {ZOX_DEPTH_8U, 3, 1024, 64, 16, 16},
  };
  uint32_t seed = 5000;
  for (const Case &c : cases) {
    Drawn d{};
    d.depth = c.depth;
    d.channels = c.channels;
    d.order = ZOX_INTERLEAVED;
    d.w = c.w;
    d.h = c.h;
    d.nCols = c.nCols;
    d.nRows = c.nRows;
    d.ax = c.nCols / 2;
    d.ay = c.nRows / 3;
    for (int32_t mask = 0; mask < 4; mask += 3) {
      d.mask = mask;
      d.seed = seed++;
      const Outcome one = runCase(d, 1);
      ASSERT_TRUE(one.reports.empty()) << d.str();
      for (int32_t n : {2, 3, 7, 16}) {
        const Outcome many = runCase(d, n);
        ASSERT_EQ(many.reports, one.reports) << d.str() << " threads " << n;
        ASSERT_TRUE(many.bytes == one.bytes) << d.str() << " threads " << n;
      }
    }
  }
}

// Calls that fail report the same sequence, leave the same status and bytes with any thread count.
TEST(BlurThreads, FailingCallsReportAsWithOneThread) {
  for (int32_t fault = 0; fault < 4; ++fault) {
    std::vector<Report> first;
    std::vector<uint8_t> firstBytes;
    for (int32_t n : {1, 2, 3, 7, 16}) {
      Image src(ZOX_DEPTH_8U, 3, 400, 300), dst(fault == 0 ? ZOX_DEPTH_16U : ZOX_DEPTH_8U, 3, 400, 300);
      src.fillRandom(1);
      dst.fillRandom(2);
      const int32_t nCols = fault == 1 ? -1 : 5, ax = fault == 2 ? 5 : 1;
      const auto run = runIsolated([&] {
        zoxSetNumThreads(n);
        if (fault == 3) zoxSetErrorStatus(-7);  // an earlier failure stops nothing here, the blur runs
        zoxBlur(src.get(), dst.get(), nCols, 5, ax, 1);
      });
      if (n == 1) {
        first = run.reports;
        firstBytes = dst.bytes();
        if (fault < 3) {
          EXPECT_FALSE(first.empty()) << "fault " << fault;
        }
      } else {
        EXPECT_EQ(run.reports, first) << "fault " << fault << " threads " << n;
        EXPECT_TRUE(dst.bytes() == firstBytes) << "fault " << fault << " threads " << n;
      }
    }
  }
}

// The source window is read in strips of rows into one reused buffer (integer depths rebuild their column
// sums at each strip's first row, 32S and 32F carry theirs over); in place, where later windows must see
// unblurred pixels, the whole window is read first. Both give the same bytes, at heights around the strip
// size, with any box, anchor, mask, channel count (the three-channel 32F path included) and order.
TEST(BlurStrips, StripsGiveTheBytesOfOneWholeWindow) {
  static const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                                   ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
  std::mt19937 gen(64);
  for (int32_t k = 0; k < 200; ++k) {
    const int32_t depth = depths[gen() % 7];
    const bool oneBit = depth == ZOX_DEPTH_1U;
    const int32_t channels = oneBit ? 1 : int32_t(1 + gen() % 4);
    const int32_t order = oneBit || gen() % 3 ? ZOX_INTERLEAVED : ZOX_PLANAR;
    const int32_t nRows = int32_t(1 + gen() % (gen() % 4 == 0 ? 40 : 9)), nCols = int32_t(1 + gen() % 12);
    if (nRows == 1 && nCols == 1) continue;
    const int32_t strip = std::max(64, 8 * nRows);
    const int32_t h = strip * int32_t(1 + gen() % 3) + int32_t(gen() % 3) - 1, w = int32_t(5 + gen() % 90);
    // (widths from 16 with three channels take the three-channel paths)
    const int32_t ax = int32_t(gen() % nCols), ay = int32_t(gen() % nRows);
    const uint32_t seed = uint32_t(k * 11 + 3);
    Image a(depth, channels, w, h, order, 4, 0, oneBit ? 1 : 0),
        b(depth, channels, w, h, order, 4, 0, oneBit ? 1 : 0);
    if (depth == ZOX_DEPTH_32F)
      a.fillRandomFloat(seed, -1000.0f, 1000.0f);
    else
      a.fillRandom(seed);
    std::memcpy(b.data(), a.data(), a.dataSize());
    Image out(depth, channels, w, h, order, 4, 0, oneBit ? 1 : 0);
    std::memcpy(out.data(), a.data(), a.dataSize());
    Image mask(ZOX_DEPTH_1U, 1, w, h);
    mask.fillRandom(seed + 1);
    const bool masked = gen() % 2;
    for (Image *im : {&a, &b}) {
      for (int32_t side : {ZOX_EDGE_TOP, ZOX_EDGE_BOTTOM, ZOX_EDGE_LEFT, ZOX_EDGE_RIGHT})
        im->setBorder(int32_t(seed % 4), side, int32_t(seed % 50));
    }
    if (masked) {
      a.setMask(mask.get());
      out.setMask(mask.get());
    }
    const auto inPlace = runIsolated([&] { zoxBlur(a.get(), a.get(), nCols, nRows, ax, ay); });
    const auto strips = runIsolated([&] { zoxBlur(b.get(), out.get(), nCols, nRows, ax, ay); });
    ASSERT_TRUE(inPlace.reports.empty() && strips.reports.empty());
    ASSERT_TRUE(a.bytes() == out.bytes())
        << "depth " << depth << " ch " << channels << " order " << order << " " << w << "x" << h << " box "
        << nCols << "x" << nRows << " anchor " << ax << "," << ay << " mask " << masked;
  }
}

}  // namespace
