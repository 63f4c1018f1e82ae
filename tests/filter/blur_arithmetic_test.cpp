// zoxBlur's arithmetic seen from outside: the scale is the single-precision reciprocal of the box area
// whatever the caller's rounding mode, 32S results saturate, and 32S/32F results equal an
// operation-by-operation emulation of the running sums (generic kernels and the three-channel 32F vector
// path) on values whose single-precision sums are inexact.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "blur_reference.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;

// ---- the caller's rounding mode ------------------------------------------------------------------------
const int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

std::vector<uint8_t> blurUnder(int mode, const Image &src, const Image &dstLike, int32_t nCols, int32_t nRows,
                               int32_t ax, int32_t ay, int *modeAfter) {
  Image dst(dstLike->depth, dstLike->nChannels, dstLike->width, dstLike->height, dstLike->dataOrder);
  std::memcpy(dst.data(), dstLike.data(), dst.dataSize());
  zoxtest::Isolated r = zoxtest::runIsolated([&] {
    std::fesetround(mode);
    zoxBlur(src.get(), dst.get(), nCols, nRows, ax, ay);
    *modeAfter = std::fegetround();
    std::fesetround(FE_TONEAREST);
  });
  EXPECT_TRUE(r.reports.empty());
  return dst.bytes();
}

// 255 stays 255 under 3 x 3 and becomes 254 under 5 x 5 (the nearest single-precision 1/25 lies below
// 1/25) in every caller mode: a scale rounded upward would give 255, one rounded downward 254 for 3 x 3.
TEST(BlurArithmetic, ConstantWhiteInEveryCallerMode) {
  struct Case {
    int32_t box, channels;
    uint8_t expected;
  } cases[] = {{3, 1, 255}, {5, 1, 254}, {3, 3, 255}, {5, 3, 254}};
  for (const Case &c : cases) {
    Image src(ZOX_DEPTH_8U, c.channels, 40, 6), dst(ZOX_DEPTH_8U, c.channels, 40, 6);
    src.fillBytes(255).setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    dst.fillBytes(0);
    for (int mode : kModes) {
      int after = -1;
      const std::vector<uint8_t> got = blurUnder(mode, src, dst, c.box, c.box, c.box / 2, c.box / 2, &after);
      EXPECT_EQ(after, mode);
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 40 * c.channels; ++x)
          ASSERT_EQ(got[y * dst->widthStep + x], c.expected)
              << "box " << c.box << " channels " << c.channels << " mode " << mode;
    }
  }
}

// Every depth gives the same bytes whatever rounding mode the caller has set.
TEST(BlurArithmetic, ResultsIgnoreTheCallersRoundingMode) {
  const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                            ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
  struct Box {
    int32_t nCols, nRows;
  } boxes[] = {{3, 3}, {5, 5}, {7, 3}, {2, 5}};
  uint32_t seed = 7;
  for (int32_t depth : depths)
    for (const Box &b : boxes) {
      const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : 3;
      Image src(depth, channels, 37, 9), dst(depth, channels, 37, 9);
      if (depth == ZOX_DEPTH_32F)
        src.fillRandomFloat(seed++, -1000.0f, 1000.0f);
      else
        src.fillRandom(seed++);
      src.setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0);
      dst.fillRandom(seed++);
      int after = -1;
      const std::vector<uint8_t> nearest = blurUnder(FE_TONEAREST, src, dst, b.nCols, b.nRows, 1, 1, &after);
      for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        EXPECT_TRUE(blurUnder(mode, src, dst, b.nCols, b.nRows, 1, 1, &after) == nearest)
            << "depth " << depth << " box " << b.nCols << "x" << b.nRows << " mode " << mode;
        EXPECT_EQ(after, mode);
      }
    }
}

// ---- edge values through zoxBlur --------------------------------------------------------------------------
// One output pixel whose box covers the whole source: signed means of -0.5 and -1.5 truncate toward zero;
// a 1U bit is set when count * s >= 0.5, so 25 of 50 stays clear (25 * s lies just below 0.5).
TEST(BlurArithmetic, EdgeValuesOfOneBox) {
  struct Case {
    int32_t depth, nCols, nRows;
    std::vector<int32_t> pixels;  // row by row; 1U: the first `count` pixels set
    int32_t count;
    int32_t expected;
  } cases[] = {
      {ZOX_DEPTH_8S, 2, 1, {0, -1}, 0, 0},  {ZOX_DEPTH_8S, 2, 1, {-1, -2}, 0, -1},
      {ZOX_DEPTH_16S, 2, 1, {0, -1}, 0, 0}, {ZOX_DEPTH_16S, 1, 2, {-1, -2}, 0, -1},
      {ZOX_DEPTH_32S, 2, 1, {0, -1}, 0, 0}, {ZOX_DEPTH_32S, 2, 1, {-1, -2}, 0, -1},
      {ZOX_DEPTH_1U, 2, 2, {}, 2, 1},       {ZOX_DEPTH_1U, 2, 2, {}, 1, 0},
      {ZOX_DEPTH_1U, 10, 5, {}, 25, 0},     {ZOX_DEPTH_1U, 10, 5, {}, 26, 1},
      {ZOX_DEPTH_1U, 3, 3, {}, 5, 1},
  };
  for (const Case &c : cases) {
    Image src(c.depth, 1, c.nCols, c.nRows), dst(c.depth, 1, c.nCols, c.nRows);
    src.fillBytes(0);
    for (int32_t k = 0; k < c.nCols * c.nRows; ++k) {
      const int32_t x = k % c.nCols, y = k / c.nCols;
      if (c.depth == ZOX_DEPTH_1U)
        src.setBit(x, y, k < c.count);
      else
        blurref::storeAt(src, x, y, 0, k < int32_t(c.pixels.size()) ? c.pixels[k] : 0);
    }
    for (uint8_t before : {uint8_t(0x00), uint8_t(0xFF)}) {
      dst.fillBytes(before);
      zoxtest::Isolated r =
          zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), c.nCols, c.nRows, 0, 0); });
      EXPECT_TRUE(r.reports.empty());
      EXPECT_EQ(blurref::sampleAt(dst, 0, 0, 0), double(c.expected))
          << "depth " << c.depth << " box " << c.nCols << "x" << c.nRows << " count " << c.count;
    }
  }
}

// ---- 32S extremes --------------------------------------------------------------------------------------
// 3 x 3 means of the largest and the smallest 32-bit value. Toward zero, 2^31 - 1 becomes 2147483520.0f,
// three of them sum to 6442450432.0f (toward zero again) and nine to 19327351296.0 in double, which times
// the single-precision 1/9 gives 2147483493 (a conversion to nearest would give 2^31 and saturate).
// -2^31 converts exactly; the product, 2147483664 below zero, lies beyond the range and saturates.
TEST(BlurArithmetic, ExtremeThirtyTwoBitMeans) {
  struct Case {
    int32_t value, expected;
  } cases[] = {{std::numeric_limits<int32_t>::max(), 2147483493},
               {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()}};
  for (const Case &c : cases)
    for (int32_t channels : {1, 3}) {
      Image src(ZOX_DEPTH_32S, channels, 20, 4), dst(ZOX_DEPTH_32S, channels, 20, 4);
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 20; ++x)
          for (int32_t ch = 0; ch < channels; ++ch) src.at<int32_t>(x, y, ch) = c.value;
      src.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
      dst.fillBytes(0);
      zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), 3, 3, 1, 1); });
      EXPECT_TRUE(r.reports.empty());
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 20; ++x)
          for (int32_t ch = 0; ch < channels; ++ch)
            ASSERT_EQ(dst.at<int32_t>(x, y, ch), c.expected) << c.value << " channels " << channels;
    }
}

// ---- 32S / 32F running sums, operation by operation ------------------------------------------------------
// Opaque single operations, evaluated under rounding toward zero by the caller of each.
[[gnu::noipa]] float addF(float a, float b) { return a + b; }
[[gnu::noipa]] float subF(float a, float b) { return a - b; }
[[gnu::noipa]] float mulF(float a, float b) { return a * b; }
[[gnu::noipa]] float toF(int32_t v) { return static_cast<float>(v); }
[[gnu::noipa]] float toF(float v) { return v; }
[[gnu::noipa]] double addD(double a, double b) { return a + b; }
[[gnu::noipa]] double subD(double a, double b) { return a - b; }
[[gnu::noipa]] double mulD(double a, double b) { return a * b; }
[[gnu::noipa]] float narrow(double v) { return static_cast<float>(v); }

int32_t saturated(double p) {
  if (p >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (p <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(p);
}

// Pixel (column k, row r) of channel ch of the window of the whole rectangle (source ROI at 0, 0).
template <class T>
T windowPixel(const Image &src, int32_t k, int32_t r, int32_t ax, int32_t ay, int32_t ch) {
  return static_cast<T>(blurref::sampleAt(src, int64_t(k) - ax, int64_t(r) - ay, ch));
}

// The generic kernels: single-precision column sums from +0, top row first, updated by (new - old) then
// added; double window from 0.0 over colsum[0..nCols-1] ascending, slid by (in - out) then added.
template <class T>
void emulateGeneric(const Image &src, Image &expected, int32_t w, int32_t h, int32_t nCols, int32_t nRows,
                    int32_t ax, int32_t ay, int32_t ch) {
  const float s = blurref::scaleOf(nCols, nRows);
  std::fesetround(FE_TOWARDZERO);
  std::vector<float> cs(w + nCols, 0.0f);
  for (int32_t r = 0; r < nRows; ++r)
    for (int32_t k = 0; k < w + nCols; ++k) cs[k] = addF(cs[k], toF(windowPixel<T>(src, k, r, ax, ay, ch)));
  for (int32_t j = 0; j < h; ++j) {
    double win = 0.0;
    for (int32_t k = 0; k < nCols; ++k) win = addD(win, cs[k]);
    for (int32_t i = 0; i < w; ++i) {
      const double p = mulD(win, s);
      if (std::is_same<T, float>::value)
        expected.at<float>(i, j, ch) = narrow(p);
      else
        expected.at<int32_t>(i, j, ch) = saturated(p);
      win = addD(win, subD(cs[i + nCols], cs[i]));
    }
    for (int32_t k = 0; k < w + nCols; ++k)
      cs[k] = addF(cs[k], subF(toF(windowPixel<T>(src, k, j + nRows, ax, ay, ch)),
                               toF(windowPixel<T>(src, k, j, ax, ay, ch))));
  }
  std::fesetround(FE_TONEAREST);
}

// The three-channel 32F vector path, per lane: entry 0 is zero, entries 1..w+nCols-1 hold the column sums
// of columns 0..w+nCols-2; the window starts at 0 and adds entries 1..nCols-1, then per pixel
// (win - entry[i]) + entry[i + nCols]; the result is win * s; after each row but the last every entry is
// updated (entry - leaving pixel) + entering pixel. Single precision throughout.
void emulateVector32f(const Image &src, Image &expected, int32_t w, int32_t h, int32_t nCols, int32_t nRows,
                      int32_t ax, int32_t ay, int32_t ch) {
  const float s = blurref::scaleOf(nCols, nRows);
  const int32_t W = w + nCols - 1;
  std::fesetround(FE_TOWARDZERO);
  std::vector<float> e(W + 1, 0.0f);
  for (int32_t r = 0; r < nRows; ++r)
    for (int32_t k = 0; k < W; ++k) e[k + 1] = addF(e[k + 1], windowPixel<float>(src, k, r, ax, ay, ch));
  for (int32_t j = 0; j < h; ++j) {
    float win = 0.0f;
    for (int32_t k = 1; k < nCols; ++k) win = addF(win, e[k]);
    for (int32_t i = 0; i < w; ++i) {
      win = addF(subF(win, e[i]), e[i + nCols]);
      expected.at<float>(i, j, ch) = mulF(win, s);
    }
    if (j + 1 < h)
      for (int32_t k = 0; k < W; ++k)
        e[k + 1] = addF(subF(e[k + 1], windowPixel<float>(src, k, j, ax, ay, ch)),
                        windowPixel<float>(src, k, j + nRows, ax, ay, ch));
  }
  std::fesetround(FE_TONEAREST);
}

TEST(BlurArithmetic, FloatRunningSumsOperationByOperation) {
  struct Case {
    int32_t depth, channels, order, w, h, nCols, nRows, ax, ay, border;
    bool vector;  // the three-channel 32F vector path runs (w >= 16, h >= 2)
  } cases[] = {
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, 29, 7, 5, 4, 2, 1, ZOX_BORDER_MIRROR, false},
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, 40, 9, 13, 11, 12, 0, ZOX_BORDER_REPEAT, false},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, 15, 6, 5, 3, 1, 2, ZOX_BORDER_CLAMP, false},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, 15, 6, 4, 4, 3, 3, ZOX_BORDER_FILL, false},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, 16, 2, 3, 3, 1, 1, ZOX_BORDER_CLAMP, true},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, 41, 8, 9, 5, 4, 2, ZOX_BORDER_MIRROR, true},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, 37, 5, 6, 7, 0, 6, ZOX_BORDER_REPEAT, true},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, 24, 6, 1, 9, 0, 4, ZOX_BORDER_CLAMP, true},
      {ZOX_DEPTH_32S, 1, ZOX_INTERLEAVED, 31, 7, 5, 3, 2, 1, ZOX_BORDER_MIRROR, false},
      {ZOX_DEPTH_32S, 3, ZOX_INTERLEAVED, 26, 6, 7, 4, 3, 2, ZOX_BORDER_CLAMP, false},
      {ZOX_DEPTH_32S, 3, ZOX_PLANAR, 20, 5, 3, 6, 2, 5, ZOX_BORDER_REPEAT, false},
  };
  uint32_t seed = 90;
  for (const Case &c : cases) {
    Image src(c.depth, c.channels, c.w, c.h, c.order);
    if (c.depth == ZOX_DEPTH_32F) {
      src.fillRandomFloat(seed++, -1000.0f, 1000.0f);
    } else {
      // Values beyond 2^24: their conversions and sums round.
      std::mt19937 gen(seed++);
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t x = 0; x < c.w; ++x)
          for (int32_t ch = 0; ch < c.channels; ++ch) src.at<int32_t>(x, y, ch) = int32_t(gen()) / 8;
    }
    src.setBorder(c.border, ZOX_EDGE_ALL, 5);
    Image dst(c.depth, c.channels, c.w, c.h, c.order), expected(c.depth, c.channels, c.w, c.h, c.order);
    dst.fillBytes(0);
    expected.fillBytes(0);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      if (c.vector)
        emulateVector32f(src, expected, c.w, c.h, c.nCols, c.nRows, c.ax, c.ay, ch);
      else if (c.depth == ZOX_DEPTH_32F)
        emulateGeneric<float>(src, expected, c.w, c.h, c.nCols, c.nRows, c.ax, c.ay, ch);
      else
        emulateGeneric<int32_t>(src, expected, c.w, c.h, c.nCols, c.nRows, c.ax, c.ay, ch);
    }
    zoxtest::Isolated r =
        zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), c.nCols, c.nRows, c.ax, c.ay); });
    std::ostringstream what;
    what << "depth " << c.depth << " channels " << c.channels << " order " << c.order << " " << c.w << "x"
         << c.h << " box " << c.nCols << "x" << c.nRows << " vector " << c.vector;
    EXPECT_TRUE(r.reports.empty()) << what.str();
    EXPECT_TRUE(dst.bytes() == expected.bytes()) << what.str();
  }
}

}  // namespace
