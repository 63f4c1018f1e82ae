// zoxDecimateBlur results: the edge cases that pin the geometry and arithmetic, and random calls of every
// depth, mode and order against the straightforward reference.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "resample/decimate_blur_reference.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;

// Runs the call on a fresh thread with a recording callback; returns the call's result.
int32_t run(const ZoxImage *src, ZoxImage *dst, const dbref::Call &c, std::vector<zoxtest::Report> *reports,
            int rounding = FE_TONEAREST) {
  int32_t result = 0;
  zoxtest::Isolated iso = zoxtest::runIsolated([&] {
    std::fesetround(rounding);
    result = zoxDecimateBlur(src, dst, c.xDst, c.xSrc, c.yDst, c.ySrc, c.interpolate, c.xMask, c.yMask);
    std::fesetround(FE_TONEAREST);
  });
  if (reports) *reports = iso.reports;
  return result;
}

std::vector<uint8_t> runBytes(const Image &src, const Image &dst, const dbref::Call &c) {
  std::vector<zoxtest::Report> reports;
  run(src.get(), dst.get(), c, &reports);
  EXPECT_TRUE(reports.empty()) << reports.front();
  return dst.bytes();
}

Image constant8u(int32_t w, int32_t h, uint8_t v) {
  Image im(ZOX_DEPTH_8U, 1, w, h);
  im.fillBytes(v);
  return im;
}

TEST(DecimateBlurEdges, OneToOneIsACentredBoxBlurAndIgnoresTheMode) {
  Image src(ZOX_DEPTH_8U, 1, 9, 13);
  src.fillRandom(11);
  for (int32_t mode = 0; mode < 3; ++mode) {
    Image dst(ZOX_DEPTH_8U, 1, 9, 13);
    dst.fillBytes(0xA5);
    runBytes(src, dst, {1, 1, 1, 1, mode, 3, 5});
    const float s = float(1.0 / 15.0);
    for (int32_t y = 0; y < 13; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        int32_t sum = 0;
        for (int32_t v = y - 2; v <= y + 2; ++v)
          for (int32_t u = x - 1; u <= x + 1; ++u)
            if (u >= 0 && v >= 0 && u < 9 && v < 13) sum += src.at<uint8_t>(u, v);
        ASSERT_EQ(dst.at<uint8_t>(x, y), uint8_t(int32_t(float(sum) * s)))
            << "mode " << mode << " at " << x << "," << y;
      }
  }
}

TEST(DecimateBlurEdges, OneToOneBoxesAreCentredAndReadPastTheRegion) {
  // The box at a pixel covers x - xMask/2 .. x - xMask/2 + xMask - 1 (rows likewise): even sizes reach one
  // more to the left than to the right. The untiled source is read in place, so pixels outside the source
  // ROI but inside the image count with their values; pixels outside the image count 0.
  struct Case {
    int32_t xMask, yMask, interpolate;
    std::array<int32_t, 4> srcRoi, dstRoi;  // x, y, w, h; w = 0: no ROI
  };
  const Case cases[] = {
      {4, 2, ZOX_INTER_NN, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {2, 3, ZOX_INTER_CUBIC, {3, 2, 7, 8}, {1, 1, 7, 6}},
      {3, 3, ZOX_INTER_LINEAR, {5, 3, 6, 6}, {2, 0, 8, 8}},
      {4, 1, ZOX_INTER_NN, {0, 1, 11, 8}, {0, 2, 10, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.xMask << "x" << c.yMask << " source ROI " << c.srcRoi[2]);
    Image src(ZOX_DEPTH_8U, 1, 11, 9);
    src.fillRandom(uint32_t(31 + c.xMask));
    Image dst(ZOX_DEPTH_8U, 1, 10, 8);
    dst.fillRandom(7);
    if (c.srcRoi[2]) src.setRoi(0, c.srcRoi[0], c.srcRoi[1], c.srcRoi[2], c.srcRoi[3]);
    if (c.dstRoi[2]) dst.setRoi(0, c.dstRoi[0], c.dstRoi[1], c.dstRoi[2], c.dstRoi[3]);
    const std::vector<uint8_t> before = dst.bytes();
    runBytes(src, dst, {1, 1, 1, 1, c.interpolate, c.xMask, c.yMask});
    const int32_t sx = c.srcRoi[0], sy = c.srcRoi[1], dx = c.dstRoi[0], dy = c.dstRoi[1];
    const int32_t w = std::min(c.srcRoi[2] ? c.srcRoi[2] : 11, c.dstRoi[2] ? c.dstRoi[2] : 10);
    const int32_t h = std::min(c.srcRoi[3] ? c.srcRoi[3] : 9, c.dstRoi[3] ? c.dstRoi[3] : 8);
    const float scale = float(1.0 / (c.xMask * c.yMask));
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const int32_t i = x - dx, j = y - dy;
        if (i < 0 || j < 0 || i >= w || j >= h) {
          ASSERT_EQ(dst.at<uint8_t>(x, y), before[size_t(y * dst->widthStep + x)]) << x << "," << y;
          continue;
        }
        int32_t sum = 0;
        for (int32_t v = 0; v < c.yMask; ++v)
          for (int32_t u = 0; u < c.xMask; ++u) {
            const int32_t X = sx + i - c.xMask / 2 + u, Y = sy + j - c.yMask / 2 + v;
            if (X >= 0 && Y >= 0 && X < 11 && Y < 9) sum += src.at<uint8_t>(X, Y);
          }
        ASSERT_EQ(dst.at<uint8_t>(x, y), uint8_t(int32_t(float(sum) * scale))) << x << "," << y;
      }
  }
}

TEST(DecimateBlurEdges, DefaultBoxFollowsTheScale) {
  // 5:2 across (box 3), 1:1 down (box 1); 2:1 across gives box 2.
  Image src(ZOX_DEPTH_8U, 1, 40, 6);
  src.fillRandom(5);
  struct Case {
    int32_t xDst, xSrc, same, other;
  };
  for (const Case &c : {Case{2, 5, 3, 2}, Case{1, 2, 2, 3}}) {
    Image d0(ZOX_DEPTH_8U, 1, 20, 6), d1(ZOX_DEPTH_8U, 1, 20, 6), d2(ZOX_DEPTH_8U, 1, 20, 6);
    const auto byDefault = runBytes(src, d0, {c.xDst, c.xSrc, 1, 1, 0, 0, 0});
    EXPECT_EQ(byDefault, runBytes(src, d1, {c.xDst, c.xSrc, 1, 1, 0, c.same, 1})) << c.xSrc << "/" << c.xDst;
    EXPECT_NE(byDefault, runBytes(src, d2, {c.xDst, c.xSrc, 1, 1, 0, c.other, 1})) << c.xSrc << "/" << c.xDst;
  }
}

TEST(DecimateBlurEdges, SamplingStepSpreadsTheDestinationOverTheSource) {
  // Wd = xDst * (W / xSrc) in double precision, xStep = (W - 1) / (Wd - 1), nearest positions from 0.5.
  // A box of 1 shows the sampled column's value; pixels past the destination count keep their value.
  struct Case {
    int32_t width, xDst, xSrc, dstW;
    std::vector<std::pair<int32_t, int32_t>> sampled;  // destination column, source column
  };
  const Case cases[] = {
      // Wd 333.33, step 3.006: the last of 333 columns samples 998.
      {1000, 1, 3, 333, {{0, 0}, {1, 3}, {2, 6}, {330, 992}, {331, 995}, {332, 998}}},
      // Wd 9.5, step 2.1176 (a whole quotient 19 / 10 = 1 would make it 4.5 and run past the source).
      {19, 5, 10, 9, {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 11}, {6, 13}, {7, 15}, {8, 17}}},
      // A source narrower than xSrc still spreads over 5 columns (Wd 5, step 2.25).
      {10, 10, 20, 5, {{0, 0}, {1, 2}, {2, 5}, {3, 7}, {4, 9}}},
      // Wd 666.67, step 1.50075.
      {1000, 2, 3, 666, {{0, 0}, {1, 2}, {2, 3}, {3, 5}, {663, 995}, {664, 996}, {665, 998}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " columns at " << c.xDst << ":" << c.xSrc);
    Image src(ZOX_DEPTH_16U, 1, c.width, 1);
    for (int32_t x = 0; x < c.width; ++x) src.at<uint16_t>(x, 0) = uint16_t(x);
    Image dst(ZOX_DEPTH_16U, 1, 700, 1);
    dst.fillBytes(0xFF);
    runBytes(src, dst, {c.xDst, c.xSrc, 1, 1, 0, 1, 1});
    for (const auto &sample : c.sampled) EXPECT_EQ(dst.at<uint16_t>(sample.first, 0), sample.second);
    EXPECT_NE(dst.at<uint16_t>(c.dstW - 1, 0), 0xFFFF);
    EXPECT_EQ(dst.at<uint16_t>(c.dstW, 0), 0xFFFF);
  }
}

TEST(DecimateBlurEdges, FourPixelDestinationUsesNearest) {
  Image src(ZOX_DEPTH_8U, 1, 8, 20);
  src.fillRandom(3);
  // 8 columns at 1:2 give 4 destination columns: every mode matches nearest. 10 columns give 5 and differ.
  for (int32_t width : {8, 10}) {
    src.setRoi(0, 0, 0, width > 8 ? 8 : 8, 20);
    Image wide(ZOX_DEPTH_8U, 1, width, 20);
    wide.fillRandom(3);
    const Image &s = width == 8 ? src : wide;
    Image dn(ZOX_DEPTH_8U, 1, 10, 10), dl(ZOX_DEPTH_8U, 1, 10, 10), dc(ZOX_DEPTH_8U, 1, 10, 10);
    const auto nn = runBytes(s, dn, {1, 2, 1, 2, 0, 1, 1});
    const auto lin = runBytes(s, dl, {1, 2, 1, 2, 1, 1, 1});
    const auto cub = runBytes(s, dc, {1, 2, 1, 2, 2, 1, 1});
    if (width == 8) {
      EXPECT_EQ(nn, lin);
      EXPECT_EQ(nn, cub);
    } else {
      EXPECT_NE(nn, lin);
      EXPECT_NE(nn, cub);
    }
  }
}

TEST(DecimateBlurEdges, FourPixelsOnEitherAxisForceNearest) {
  // At 1:2 both ways: 8 source columns or rows give 4 destination pixels (linear and cubic then give the
  // nearest-neighbour bytes); 10 give 5 and interpolate.
  struct Case {
    int32_t width, height;
    bool forced;
  };
  for (const Case &c :
       {Case{8, 24, true}, Case{24, 8, true}, Case{8, 8, true}, Case{10, 24, false}, Case{24, 10, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Image src(ZOX_DEPTH_8U, 1, c.width, c.height);
    src.fillRandom(uint32_t(c.width * 100 + c.height));
    std::vector<uint8_t> out[3];
    for (int32_t mode = 0; mode < 3; ++mode) {
      Image dst(ZOX_DEPTH_8U, 1, 12, 12);
      out[mode] = runBytes(src, dst, {1, 2, 1, 2, mode, 2, 2});
    }
    EXPECT_EQ(out[1] == out[0], c.forced);
    EXPECT_EQ(out[2] == out[0], c.forced);
  }
}

TEST(DecimateBlurEdges, BitsAreSetFromHalfABoxInSinglePrecision) {
  // A 10 x 5 box: 25 set bits give 25 * (float)(1 / 50) = 0.49999999 exactly, which single precision rounds
  // to 0.5, so the bit is set; 24 bits stay below. Every other column set: each full box holds 25 bits.
  Image src(ZOX_DEPTH_1U, 1, 24, 12);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 24; ++x) src.setBit(x, y, x % 2 == 0);
  src.setBit(12, 6, false);  // the boxes that hold (12, 6) have 24 bits
  Image dst(ZOX_DEPTH_1U, 1, 24, 12);
  dst.fillBytes(0x5A);
  runBytes(src, dst, {1, 1, 1, 1, 0, 10, 5});
  for (int32_t y = 2; y < 10; ++y)
    for (int32_t x = 5; x < 20; ++x) {
      const bool holdsCleared = x - 5 <= 12 && 12 <= x + 4 && y - 2 <= 6 && 6 <= y + 2;
      EXPECT_EQ(dst.bit(x, y), !holdsCleared) << x << "," << y;
    }
  // Next to the left edge the box reaches 5 columns past it: 3 set columns of 5 rows are 15 bits.
  EXPECT_FALSE(dst.bit(0, 6));
}

TEST(DecimateBlurEdges, NarrowSourceLimitsTheBox) {
  // 3 used columns: a box of 5 (or 2) becomes 3 / 2 = 1 wide; 12 rows keep a box of 3.
  Image src(ZOX_DEPTH_8U, 1, 3, 12);
  src.fillRandom(9);
  for (int32_t xMask : {5, 2}) {
    Image dst(ZOX_DEPTH_8U, 1, 3, 12);
    runBytes(src, dst, {1, 1, 1, 1, 0, xMask, 3});
    const float s = float(1.0 / 3.0);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        int32_t sum = 0;
        for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, 11); ++v) sum += src.at<uint8_t>(x, v);
        ASSERT_EQ(dst.at<uint8_t>(x, y), uint8_t(int32_t(float(sum) * s)))
            << xMask << " at " << x << "," << y;
      }
  }
}

TEST(DecimateBlurEdges, ConstantSourceCountsOutsidePixelsAsZero) {
  Image src = constant8u(10, 8, 200);
  Image dst(ZOX_DEPTH_8U, 1, 10, 8);
  runBytes(src, dst, {1, 1, 1, 1, 0, 3, 3});
  const float s = float(1.0 / 9.0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const int32_t cols = 3 - (x == 0) - (x == 9), rows = 3 - (y == 0) - (y == 7);
      EXPECT_EQ(dst.at<uint8_t>(x, y), uint8_t(int32_t(float(200 * cols * rows) * s))) << x << "," << y;
    }
  EXPECT_EQ(dst.at<uint8_t>(4, 4), 200);
  EXPECT_EQ(dst.at<uint8_t>(0, 0), 88);
  EXPECT_EQ(dst.at<uint8_t>(0, 4), 133);
}

TEST(DecimateBlurEdges, FullBoxOfMaximaStaysAtTheMaximum) {
  Image src = constant8u(12, 12, 255);
  Image dst(ZOX_DEPTH_8U, 1, 12, 12);
  runBytes(src, dst, {1, 1, 1, 1, 0, 5, 5});
  EXPECT_EQ(dst.at<uint8_t>(6, 6), 255);  // 6375 * s rounds to 255.0 before truncation
}

TEST(DecimateBlurEdges, ChannelOfInterestGoesToTheFirstChannel) {
  Image src(ZOX_DEPTH_8U, 3, 12, 9);
  src.fillRandom(21);
  src.setRoi(2, 0, 0, 12, 9);
  Image dst(ZOX_DEPTH_8U, 3, 12, 9);
  dst.fillRandom(22);
  const auto before = dst.bytes();
  runBytes(src, dst, {1, 1, 1, 1, 0, 3, 3});
  const float s = float(1.0 / 9.0);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      int32_t sum = 0;
      for (int32_t v = y - 1; v <= y + 1; ++v)
        for (int32_t u = x - 1; u <= x + 1; ++u)
          if (u >= 0 && v >= 0 && u < 12 && v < 9) sum += src.at<uint8_t>(u, v, 1);
      ASSERT_EQ(dst.at<uint8_t>(x, y, 0), uint8_t(int32_t(float(sum) * s))) << x << "," << y;
      const ptrdiff_t at = dst.sampleAddress(x, y, 1) - dst.data();
      ASSERT_EQ(dst.data()[at], before[at]);
      ASSERT_EQ(dst.data()[at + 1], before[at + 1]);
    }
}

TEST(DecimateBlurEdges, SixteenBitSumsOfLargeBoxesDoNotOverflow) {
  // 257 x 128 = 32896 pixels of 65535: the sum leaves 32 bits.
  Image src(ZOX_DEPTH_16U, 1, 520, 256);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 520; ++x) src.at<uint16_t>(x, y) = 65535;
  Image dst(ZOX_DEPTH_16U, 1, 520, 256);
  runBytes(src, dst, {1, 1, 1, 1, 0, 257, 128});
  const float s = float(1.0 / 32896.0);
  for (int32_t y = 64; y < 192; ++y)
    for (int32_t x = 128; x < 392; ++x) ASSERT_EQ(dst.at<uint16_t>(x, y), 65535) << x << "," << y;
  EXPECT_EQ(dst.at<uint16_t>(0, 0), uint16_t(int32_t(float(int64_t(65535) * 129 * 64) * s)));
  EXPECT_EQ(dst.at<uint16_t>(519, 255), uint16_t(int32_t(float(int64_t(65535) * 129 * 65) * s)));
}

// ---- random calls against the reference -----------------------------------------------------------------
struct RandomCase {
  int32_t depth, channels, order, alpha;
  int32_t sw, sh, dw, dh;
  dbref::Call call;
  int32_t roiKind;  // 0 none, 1 source, 2 destination, 3 both
  int32_t coi;
  int32_t sroi[4], droi[4];
  int32_t misalign, extra;
};

std::ostream &operator<<(std::ostream &os, const RandomCase &c) {
  os << "depth " << c.depth << " ch " << c.channels << " order " << c.order << " alpha " << c.alpha << " src "
     << c.sw << "x" << c.sh << " dst " << c.dw << "x" << c.dh << " call " << c.call.xDst << "/" << c.call.xSrc
     << " " << c.call.yDst << "/" << c.call.ySrc << " mode " << c.call.interpolate << " mask " << c.call.xMask
     << "x" << c.call.yMask << " roiKind " << c.roiKind << " coi " << c.coi << " sroi " << c.sroi[0] << ","
     << c.sroi[1] << "," << c.sroi[2] << "," << c.sroi[3] << " droi " << c.droi[0] << "," << c.droi[1] << ","
     << c.droi[2] << "," << c.droi[3];
  return os;
}

RandomCase randomCase(std::mt19937 &rng) {
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  RandomCase c{};
  const int32_t depths[] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F};
  c.depth = depths[pick(0, 3)];
  c.channels = c.depth == ZOX_DEPTH_1U ? 1 : pick(1, 4);
  c.order = c.depth == ZOX_DEPTH_1U ? 0 : pick(0, 1);
  c.alpha = c.channels > 1 && pick(0, 3) == 0 ? c.channels : 0;
  // Mostly sizes large enough for linear and cubic (a destination of 4 or fewer pixels falls back to
  // nearest).
  c.sw = pick(0, 3) ? pick(12, 60) : pick(1, 12);
  c.sh = pick(0, 3) ? pick(12, 40) : pick(1, 12);
  c.call.xSrc = pick(1, 5);
  c.call.xDst = pick(1, c.call.xSrc);
  c.call.ySrc = pick(1, 5);
  c.call.yDst = pick(1, c.call.ySrc);
  c.call.interpolate = pick(0, 2);
  c.call.xMask = pick(0, 6);
  c.call.yMask = pick(0, 6);
  c.dw = pick(0, 3) ? pick(10, 50) : pick(1, 10);
  c.dh = pick(0, 3) ? pick(10, 40) : pick(1, 10);
  c.roiKind = pick(0, 3);
  c.coi = c.channels > 1 && pick(0, 1) ? pick(1, c.channels) : 0;
  auto roi = [&](int32_t *r, int32_t w, int32_t h) {
    r[0] = pick(0, pick(0, 1) ? w / 3 : w - 1);
    r[1] = pick(0, pick(0, 1) ? h / 3 : h - 1);
    r[2] = pick(std::max(1, w / 2), w + 3);  // may reach past the image
    r[3] = pick(std::max(1, h / 2), h + 3);
  };
  roi(c.sroi, c.sw, c.sh);
  roi(c.droi, c.dw, c.dh);
  c.misalign = c.depth == ZOX_DEPTH_1U ? 0 : pick(0, 1) * (c.depth / 8);
  c.extra = pick(0, 2) * 4;
  return c;
}

void fill(Image &im, uint32_t seed) {
  if (im->depth == ZOX_DEPTH_32F)
    im.fillRandomFloat(seed, -1000.0f, 1000.0f);
  else
    im.fillRandom(seed);
}

// Returns how many calls ran each effective mode (nearest, linear, cubic).
std::array<int32_t, 3> checkRandom(uint32_t seed, int rounding, int32_t cases) {
  std::array<int32_t, 3> modes{};
  std::mt19937 rng(seed);
  for (int32_t n = 0; n < cases; ++n) {
    const RandomCase c = randomCase(rng);
    Image src(c.depth, c.channels, c.sw, c.sh, c.order, 4, c.alpha, c.extra, c.misalign);
    Image dst(c.depth, c.channels, c.dw, c.dh, c.order, 8, c.alpha, c.extra, 0);
    fill(src, seed + 2 * n);
    fill(dst, seed + 2 * n + 1);
    // Only pairs whose channels both images have: a channel of interest on the image that has a ROI.
    if (c.roiKind & 1)
      src.setRoi((c.roiKind == 1 || c.roiKind == 3) ? c.coi : 0, c.sroi[0], c.sroi[1], c.sroi[2], c.sroi[3]);
    if (c.roiKind & 2) dst.setRoi(c.coi, c.droi[0], c.droi[1], c.droi[2], c.droi[3]);
    std::fesetround(rounding);
    const dbref::Geometry g = dbref::geometry(src.get(), dst.get(), c.call);
    if (g.work) ++modes[size_t(g.mode)];
    const std::vector<uint8_t> want = dbref::expected(src.get(), dst, g, dbref::zeroOutside(src), false);
    std::fesetround(FE_TONEAREST);
    std::vector<zoxtest::Report> reports;
    run(src.get(), dst.get(), c.call, &reports, rounding);
    EXPECT_TRUE(reports.empty()) << c << ": " << reports.front();
    if (!reports.empty()) return modes;
    const std::vector<uint8_t> got = dst.bytes();
    if (got != want) {
      size_t k = 0;
      while (got[k] == want[k]) ++k;
      ADD_FAILURE() << "seed " << seed << " case " << n << " (" << c << "): first difference at byte " << k
                    << ": " << int(got[k]) << " != " << int(want[k]) << " (mode " << g.mode << ", box "
                    << g.xMask << "x" << g.yMask << ", dst " << g.dstW << "x" << g.dstH << ")";
      return modes;
    }
  }
  return modes;
}

TEST(DecimateBlurRandom, EveryDepthModeAndOrderMatchesTheReference) {
  const std::array<int32_t, 3> modes = checkRandom(1234, FE_TONEAREST, 1200);
  // The draw must exercise every mode, not only the calls that have nothing to do.
  for (int32_t m = 0; m < 3; ++m) EXPECT_GT(modes[size_t(m)], 50) << "mode " << m;
}

TEST(DecimateBlurRandom, IndexRoundingFollowsTheCallersMode) {
  checkRandom(77, FE_UPWARD, 120);
  checkRandom(78, FE_DOWNWARD, 120);
  checkRandom(79, FE_TOWARDZERO, 120);
}

TEST(DecimateBlurRandom, RoundingModeChangesTheSampledPixels) {
  // 9 columns at 1:2: step 8 / 3.5, positions 0.5, 2.79, 5.07, 7.36; p + 0.00001 - 0.5 is 0, 2.29, 4.57,
  // 6.86, which rounds to 0, 2, 5, 7 to nearest and to 1, 3, 5, 7 upward.
  Image src(ZOX_DEPTH_8U, 1, 9, 1);
  for (int32_t x = 0; x < 9; ++x) src.at<uint8_t>(x, 0) = uint8_t(10 * x);
  Image a(ZOX_DEPTH_8U, 1, 4, 1), b(ZOX_DEPTH_8U, 1, 4, 1);
  run(src.get(), a.get(), {1, 2, 1, 1, 0, 1, 1}, nullptr, FE_TONEAREST);
  run(src.get(), b.get(), {1, 2, 1, 1, 0, 1, 1}, nullptr, FE_UPWARD);
  const uint8_t nearest[] = {0, 20, 50, 70}, upward[] = {10, 30, 50, 70};
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(a.at<uint8_t>(x, 0), nearest[x]) << x;
    EXPECT_EQ(b.at<uint8_t>(x, 0), upward[x]) << x;
  }
}

}  // namespace
