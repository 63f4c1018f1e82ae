// zoxCopy with a thread count above 1 gives the bytes, reports and status of one thread: a randomised
// battery over depths, channels, orders, ROIs, channels of interest, masks and padded rows, at sizes around
// the one at which rows are split into bands; and images that share memory.
#include <gtest/gtest.h>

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

// mask holds two bits, 1 for a source mask and 2 for a destination mask; extra is in bytes. The
// seed determines pixels and regions, so the printed line is enough to repeat a case.
struct Drawn {
  int32_t depth, srcCh, dstCh, order, w, h, extra, roi, coi, mask;
  uint32_t seed;
  std::string str() const {
    std::ostringstream o;
    o << "depth " << depth << " ch " << srcCh << "->" << dstCh << " order " << order << " " << w << "x" << h
      << " extra " << extra << " roi " << roi << " coi " << coi << " mask " << mask << " seed " << seed;
    return o.str();
  }
};

struct Outcome {
  std::vector<uint8_t> bytes;
  std::vector<Report> reports;
  int32_t status;
};

Outcome runCase(const Drawn &d, int32_t threads) {
  // Regions and pixels derive from d.seed alone, so two calls with the same d differ only in the
  // thread count.
  std::mt19937 gen(d.seed);
  Image src(d.depth, d.srcCh, d.w, d.h, d.order, 4, 0, d.extra);
  // The destination is 5 wider and 3 taller and has twice the extra bytes, so the row steps of the
  // two images differ.
  Image dst(d.depth, d.dstCh, d.w + 5, d.h + 3, d.order, 8, 0, d.extra * 2);
  src.fillRandom(d.seed + 1);
  dst.fillRandom(d.seed + 2);
  if (d.roi) {
    const int32_t x = int32_t(gen() % 7), y = int32_t(gen() % 5);
    // Offsets reach at most 6 and 4 while w is at least 9 and h at least 8, so at least 3 x 4
    // pixels remain. Destination and masks are never smaller than this region, so it decides the
    // size copied.
    src.setRoi(d.coi ? 1 + int32_t(gen() % d.srcCh) : 0, x, y, d.w - x, d.h - y);
    dst.setRoi(d.coi ? 1 + int32_t(gen() % d.dstCh) : 0, int32_t(gen() % 5), int32_t(gen() % 3), d.w + 5,
               d.h + 3);
  }
  Image srcMask(ZOX_DEPTH_1U, 1, d.w + 3, d.h), dstMask(ZOX_DEPTH_1U, 1, d.w, d.h + 1);
  srcMask.fillRandom(d.seed + 3);
  dstMask.fillRandom(d.seed + 4);
  if (d.mask & 1) src.setMask(srcMask.get());
  if (d.mask & 2) dst.setMask(dstMask.get());
  const auto run = runIsolated([&] {
    zoxSetNumThreads(threads);
    zoxCopy(src.get(), dst.get());
  });
  return {dst.bytes(), run.reports, run.finalStatus};
}

TEST(CopyThreads, EveryThreadCountGivesTheBytesOfOneThread) {
  static const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                                   ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
  std::mt19937 gen(17);
  for (int32_t k = 0; k < 80; ++k) {
    Drawn d{};
    d.seed = uint32_t(300 + k);
    d.depth = depths[gen() % 7];
    const bool oneBit = d.depth == ZOX_DEPTH_1U;
    d.srcCh = oneBit ? 1 : int32_t(1 + gen() % 4);
    // For 1U the && stops before gen() is called, so which numbers later fields get depends on the
    // depth drawn.
    d.coi = !oneBit && gen() % 3 == 0;
    // Counts may differ only with channels of interest, where one channel is processed on each
    // side.
    d.dstCh = d.coi ? int32_t(1 + gen() % 4) : d.srcCh;
    d.order = oneBit || gen() % 2 ? ZOX_INTERLEAVED : ZOX_PLANAR;
    const int32_t scale = int32_t(gen() % 3);
    // Widths reach 58, 408 or 908 by scale, and heights 27, 307 or 707, to fall on both sides of
    // the split.
    d.w = int32_t(9 + gen() % (scale == 0 ? 50 : scale == 1 ? 400 : 900));
    d.h = int32_t(8 + gen() % (scale == 0 ? 20 : scale == 1 ? 300 : 700));
    if (oneBit) d.w *= 4;
    // Half the cases have no padding; the others get 1 to 3 whole samples, such as 2, 4 or 6 bytes
    // for 16U, or 1 to 3 bytes for 1U.
    d.extra = gen() % 2 ? 0 : (oneBit ? 1 : (d.depth & 0xFF) / 8) * int32_t(1 + gen() % 3);
    // runCase passes channels of interest through setRoi, so coi without roi would be lost.
    d.roi = d.coi || gen() % 2;
    d.mask = int32_t(gen() % 4);
    const Outcome one = runCase(d, 1);
    ASSERT_TRUE(one.reports.empty()) << d.str() << ": " << one.reports[0];
    for (int32_t n : {2, 3, 7, 16}) {
      const Outcome many = runCase(d, n);
      ASSERT_EQ(many.reports, one.reports) << d.str() << " threads " << n;
      ASSERT_EQ(many.status, one.status) << d.str() << " threads " << n;
      // Comparing inside ASSERT_TRUE prints just the case on failure, not two large byte vectors.
      ASSERT_TRUE(many.bytes == one.bytes) << d.str() << " threads " << n;
    }
  }
}

// Sizes just below and above the point where a copy is split (two bands need twice a band's bytes), 1U
// included, with and without masks.
TEST(CopyThreads, SizesAroundTheSplit) {
  struct Case {
    int32_t depth, channels, w, h;
  };
  // The first three step one row at a time through 1024 * 2048 = 2097152 bytes. A 1U row of 8192
  // pixels also takes 1024 bytes; 8195 pixels leave 3 bits in a last, partly used byte.
  const Case cases[] = {{ZOX_DEPTH_8U, 1, 1024, 2047}, {ZOX_DEPTH_8U, 1, 1024, 2048},
                        {ZOX_DEPTH_8U, 1, 1024, 2049}, {ZOX_DEPTH_8U, 3, 1001, 1400},
                        {ZOX_DEPTH_1U, 1, 8192, 2049}, {ZOX_DEPTH_1U, 1, 8195, 2100},
                        {ZOX_DEPTH_16S, 2, 700, 1500}};
  uint32_t seed = 90;
  // The mask loop steps by 3, giving 0 for no masks and 3 for both.
  for (const Case &c : cases)
    for (int32_t mask = 0; mask < 4; mask += 3) {
      Drawn d{};
      d.depth = c.depth;
      d.srcCh = d.dstCh = c.channels;
      d.order = ZOX_INTERLEAVED;
      d.w = c.w;
      d.h = c.h;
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

// Two headers over one buffer, the destination rows a few rows below the source's: the rows are copied in
// one pass, in order, as with one thread.
TEST(CopyThreads, OverlappingImagesCopyAsWithOneThread) {
  for (int32_t shift : {1, 3, -2}) {
    std::vector<uint8_t> results[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
      Image buffer(ZOX_DEPTH_8U, 1, 1024, 1100);
      buffer.fillRandom(7);
      // Both headers point at the same pixels; the buffer has 100 rows more than they describe,
      // which leaves room for the shift.
      ZoxImage a = *buffer.get(), b = *buffer.get();
      a.height = b.height = 1000;
      a.dataSize = b.dataSize = a.widthStep * 1000;
      // A negative shift moves the source down instead: with -2 it starts at row 2 and the
      // destination at row 0, so neither leaves the buffer.
      uint8_t *base = buffer.data() + (shift < 0 ? -shift : 0) * a.widthStep;
      a.imageData = base;
      // With shift 1 each row written is the next one read, so a pass from top to bottom spreads
      // row 0 downwards. Another row order would give other bytes.
      b.imageData = base + shift * a.widthStep;
      a.roi = b.roi = nullptr;
      const auto run = runIsolated([&] {
        zoxSetNumThreads(pass == 0 ? 1 : 7);
        zoxCopy(&a, &b);
      });
      ASSERT_TRUE(run.reports.empty());
      results[pass] = buffer.bytes();
    }
    EXPECT_TRUE(results[0] == results[1]) << "shift " << shift;
  }
}

// A failing call reports the same with any thread count and writes nothing.
TEST(CopyThreads, FailingCallsReportAsWithOneThread) {
  // Fault 0 differs in depth, 1 in data order and 2 in channel count.
  for (int32_t fault = 0; fault < 3; ++fault) {
    std::vector<Report> first;
    for (int32_t n : {1, 2, 3, 7, 16}) {
      Image src(ZOX_DEPTH_8U, 3, 600, 600, fault == 1 ? ZOX_PLANAR : ZOX_INTERLEAVED);
      Image dst(fault == 0 ? ZOX_DEPTH_16U : ZOX_DEPTH_8U, fault == 2 ? 2 : 3, 600, 600);
      src.fillRandom(1);
      dst.fillRandom(2);
      const std::vector<uint8_t> before = dst.bytes();
      const auto run = runIsolated([&] {
        zoxSetNumThreads(n);
        zoxCopy(src.get(), dst.get());
      });
      EXPECT_FALSE(run.reports.empty()) << "fault " << fault;
      // The count 1 has to stay first in the list, since its reports are the reference for the
      // others.
      if (n == 1) first = run.reports;
      EXPECT_EQ(run.reports, first) << "fault " << fault << " threads " << n;
      EXPECT_TRUE(dst.bytes() == before) << "fault " << fault << " threads " << n;
    }
  }
}

}  // namespace
