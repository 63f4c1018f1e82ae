// zoxDecimate's worked examples and edge cases on small hand-made images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/support.hpp"

namespace {

using zoxtest::Image;

// Runs a call that must succeed silently.
int32_t decimate(const Image &src, Image &dst, int32_t xDst, int32_t xSrc, int32_t yDst, int32_t ySrc,
                 int32_t mode) {
  int32_t result = 0;
  const auto run =
      zoxtest::runIsolated([&] { result = zoxDecimate(src.get(), dst.get(), xDst, xSrc, yDst, ySrc, mode); });
  EXPECT_TRUE(run.reports.empty()) << run.reports.front();
  return result;
}

// Row-major 8U one-channel image from values.
Image gray8(int32_t w, int32_t h, const std::vector<int> &values) {
  Image im(ZOX_DEPTH_8U, 1, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) im.at<uint8_t>(x, y) = uint8_t(values[size_t(y * w + x)]);
  return im;
}

std::vector<int> row8(const Image &im, int32_t y, int32_t n) {
  std::vector<int> r;
  for (int32_t x = 0; x < n; ++x) r.push_back(im.at<uint8_t>(x, y));
  return r;
}

TEST(DecimateEdge, OneToOneLinearIsAnExactCopyOfTheRegion) {
  Image src(ZOX_DEPTH_8U, 3, 20, 15);
  src.fillRandom(3).setRoi(0, 4, 3, 11, 9);
  Image dst(ZOX_DEPTH_8U, 3, 16, 12);
  dst.fillRandom(4).setRoi(0, 2, 1, 14, 11);
  Image before(ZOX_DEPTH_8U, 3, 16, 12);
  std::memcpy(before.data(), dst.data(), dst.dataSize());
  ASSERT_EQ(decimate(src, dst, 3, 3, 5, 5, ZOX_INTER_LINEAR), 1);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const bool inside = x >= 2 && x < 2 + 11 && y >= 1 && y < 1 + 9;
        const uint8_t want = inside ? src.at<uint8_t>(x - 2 + 4, y - 1 + 3, c) : before.at<uint8_t>(x, y, c);
        ASSERT_EQ(dst.at<uint8_t>(x, y, c), want) << x << "," << y << "," << c;
      }
}

TEST(DecimateEdge, NearestPicksTheStatedColumnsAndRows) {
  Image src(ZOX_DEPTH_8U, 1, 9, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) src.at<uint8_t>(x, y) = uint8_t(10 * y + x);
  {  // 1:2 on both axes: exact, no half-pixel start: columns and rows 0, 2, 4, ...
    Image dst(ZOX_DEPTH_8U, 1, 4, 4);
    ASSERT_EQ(decimate(src, dst, 1, 2, 1, 2, ZOX_INTER_NN), 1);
    EXPECT_EQ(row8(dst, 0, 4), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(row8(dst, 3, 4), (std::vector<int>{60, 62, 64, 66}));
  }
  {  // 2/3: x_j = 0.5 + 1.5 j: columns 0, 2, 3, 5, 6, 8; rows exact
    Image dst(ZOX_DEPTH_8U, 1, 6, 8);
    ASSERT_EQ(decimate(src, dst, 2, 3, 1, 1, ZOX_INTER_NN), 1);
    EXPECT_EQ(row8(dst, 1, 6), (std::vector<int>{10, 12, 13, 15, 16, 18}));
  }
}

TEST(DecimateEdge, SuperSamplingWorkedExamples) {
  {  // 1:2 blocks: the block 1 2 / 3 4 gives 2.5, rounded half up to 3
    Image src = gray8(4, 4, {1, 2, 9, 9, 3, 4, 9, 8, 0, 0, 200, 201, 0, 1, 202, 203});
    Image dst(ZOX_DEPTH_8U, 1, 2, 2);
    ASSERT_EQ(decimate(src, dst, 1, 2, 1, 2, ZOX_INTER_SUPER), 1);
    EXPECT_EQ(row8(dst, 0, 2), (std::vector<int>{3, 9}));
    EXPECT_EQ(row8(dst, 1, 2), (std::vector<int>{0, 202}));  // 0.25 -> 0, 201.5 -> 202
  }
  {  // 2/3 across, rows exact: (30 + 0.5*60)/1.5 = 40, (0.5*60 + 90)/1.5 = 80
    Image src = gray8(6, 4, {30, 60, 90, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3});
    Image dst(ZOX_DEPTH_8U, 1, 4, 4);
    ASSERT_EQ(decimate(src, dst, 2, 3, 1, 1, ZOX_INTER_SUPER), 1);
    EXPECT_EQ(row8(dst, 0, 4), (std::vector<int>{40, 80, 0, 0}));
  }
}

TEST(DecimateEdge, LinearTruncatesAndCubicClamps) {
  {  // x = 1.9: 0.9*3 + 0.1*2 = 2.9 is stored as 2
    Image src(ZOX_DEPTH_8U, 1, 19, 4);
    src.fillBytes(0);
    for (int32_t y = 0; y < 4; ++y) src.at<uint8_t>(1, y) = 2, src.at<uint8_t>(2, y) = 3;
    Image dst(ZOX_DEPTH_8U, 1, 10, 4);
    ASSERT_EQ(decimate(src, dst, 10, 19, 1, 1, ZOX_INTER_LINEAR), 1);
    EXPECT_EQ(dst.at<uint8_t>(1, 2), 2);
  }
  // Positions 0, 1.5, 3, 4.5, 6, 7.5 over a step: 4.5 takes taps 3..6.
  const std::vector<int> up = {0, 0, 0, 0, 255, 255, 255, 255, 255},
                         down = {255, 255, 255, 255, 0, 0, 0, 0, 0};
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    SCOPED_TRACE(depth);
    Image src(depth, 1, 9, 4), dst(depth, 1, 6, 4);
    auto set = [&](int32_t x, int32_t y, int v) {
      if (depth == ZOX_DEPTH_8U) src.at<uint8_t>(x, y) = uint8_t(v);
      if (depth == ZOX_DEPTH_16U) src.at<uint16_t>(x, y) = uint16_t(v * 257);
      if (depth == ZOX_DEPTH_32F) src.at<float>(x, y) = float(v);
    };
    for (int32_t x = 0; x < 9; ++x)
      set(x, 0, up[size_t(x)]), set(x, 1, down[size_t(x)]), set(x, 2, 0), set(x, 3, 0);
    ASSERT_EQ(decimate(src, dst, 2, 3, 1, 1, ZOX_INTER_CUBIC), 1);
    // The overshoot above the top and the undershoot below 0 are clamped for integer depths only.
    if (depth == ZOX_DEPTH_8U) {
      EXPECT_EQ(dst.at<uint8_t>(3, 0), 255);
      EXPECT_EQ(dst.at<uint8_t>(3, 1), 0);
    } else if (depth == ZOX_DEPTH_16U) {
      EXPECT_EQ(dst.at<uint16_t>(3, 0), 65535);
      EXPECT_EQ(dst.at<uint16_t>(3, 1), 0);
    } else {
      const double c = double(float(1.0 / 6.0));
      EXPECT_EQ(dst.at<float>(3, 0), float(c * (6.0 * 255 + 510.0 * 0.5 - 765.0 * 0.25 + 255.0 * 0.125)));
      EXPECT_EQ(dst.at<float>(3, 1), float(c * (-510.0 * 0.5 + 765.0 * 0.25 - 255.0 * 0.125)));
      EXPECT_GT(dst.at<float>(3, 0), 255.0f);
      EXPECT_LT(dst.at<float>(3, 1), 0.0f);
    }
  }
}

TEST(DecimateEdge, SmallSourcesAreSampledByNearestNeighbour) {
  // Width 3 forces nearest neighbour (x_j = 0.5 + 1.5 j: columns 0, 2); width 4 interpolates.
  for (int32_t mode : {ZOX_INTER_LINEAR, ZOX_INTER_CUBIC, ZOX_INTER_SUPER}) {
    SCOPED_TRACE(mode);
    Image narrow = gray8(3, 6, std::vector<int>(18, 0));
    for (int32_t y = 0; y < 6; ++y)
      narrow.at<uint8_t>(0, y) = 10, narrow.at<uint8_t>(1, y) = 20, narrow.at<uint8_t>(2, y) = 30;
    Image dst(ZOX_DEPTH_8U, 1, 2, 6);
    ASSERT_EQ(decimate(narrow, dst, 2, 3, 1, 1, mode), 1);
    EXPECT_EQ(row8(dst, 0, 2), (std::vector<int>{10, 30}));
    Image wide = gray8(4, 6, std::vector<int>(24, 0));
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 4; ++x) wide.at<uint8_t>(x, y) = uint8_t(10 + 10 * x);
    ASSERT_EQ(decimate(wide, dst, 2, 3, 1, 1, mode), 1);
    EXPECT_EQ(dst.at<uint8_t>(1, 0),
              mode == ZOX_INTER_SUPER ? 27 : 25);  // x = 1.5; the cell [1.5, 3) averages 26.7
  }
}

TEST(DecimateEdge, OneBitLinearAndCubicSampleWithoutTheHalfPixelStart) {
  Image src(ZOX_DEPTH_1U, 1, 12, 4);
  src.fillBytes(0);
  // Columns 0, 1, 3, 4, 6, 7 (positions 0, 1.5, 3, 4.5, 6, 7.5) set on every row; 2 and 5 clear.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x : {0, 1, 3, 4, 6, 7}) src.setBit(x, y, true);
  for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
    SCOPED_TRACE(mode);
    Image dst(ZOX_DEPTH_1U, 1, 8, 4);
    dst.fillBytes(0);
    ASSERT_EQ(decimate(src, dst, 2, 3, 1, 1, mode), 1);
    std::vector<int> bits;
    for (int32_t x = 0; x < 6; ++x) bits.push_back(dst.bit(x, 0));
    // Nearest neighbour starts at 0.5: columns 0, 2, 3, 5, 6, 8.
    const std::vector<int> want =
        mode == ZOX_INTER_NN ? std::vector<int>{1, 0, 1, 0, 1, 0} : std::vector<int>{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(bits, want);
  }
}

TEST(DecimateEdge, OnlyTheScaledSourceWidthIsWritten) {
  Image src(ZOX_DEPTH_8U, 1, 10, 8);
  src.fillRandom(5).setRoi(0, 2, 0, 6, 8);  // 6 columns at 1:2 give 3
  Image dst(ZOX_DEPTH_8U, 1, 12, 6);
  dst.fillBytes(77).setRoi(0, 1, 1, 10, 4);
  ASSERT_EQ(decimate(src, dst, 1, 2, 1, 2, ZOX_INTER_NN), 1);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool written = x >= 1 && x < 4 && y >= 1 && y < 5;
      const int want = written ? src.at<uint8_t>(2 + 2 * (x - 1), 2 * (y - 1)) : 77;
      ASSERT_EQ(dst.at<uint8_t>(x, y), want) << x << "," << y;
    }
}

TEST(DecimateEdge, BothChannelsOfInterestProcessOneChannel) {
  for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
    SCOPED_TRACE(order);
    Image src(ZOX_DEPTH_16U, 3, 8, 8, order);
    src.fillRandom(6).setRoi(3, 0, 0, 8, 8);
    Image dst(ZOX_DEPTH_16U, 4, 4, 4, order);
    dst.fillBytes(0x11).setRoi(2, 0, 0, 4, 4);
    ASSERT_EQ(decimate(src, dst, 1, 2, 1, 2, ZOX_INTER_NN), 1);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          const uint16_t want = c == 1 ? src.at<uint16_t>(2 * x, 2 * y, 2) : uint16_t(0x1111);
          ASSERT_EQ(dst.at<uint16_t>(x, y, c), want) << x << "," << y << "," << c;
        }
  }
}

TEST(DecimateEdge, EmptyAreasWriteNothing) {
  struct Row {
    const char *name;
    int32_t xOffset, width, xDst, xSrc, mode;
  };
  const Row rows[] = {
      {"source ROI starting at the image's right edge", 10, 4, 1, 2, ZOX_INTER_SUPER},
      {"source ROI starting past the edge", 13, 4, 1, 1, ZOX_INTER_LINEAR},
      {"one column at 1:2", 3, 1, 1, 2, ZOX_INTER_CUBIC},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Image src(ZOX_DEPTH_8U, 1, 10, 8);
    src.fillRandom(7).setRoi(0, r.xOffset, 0, r.width, 8);
    Image dst(ZOX_DEPTH_8U, 1, 6, 6);
    dst.fillRandom(8);
    const std::vector<uint8_t> before = dst.bytes();
    EXPECT_EQ(decimate(src, dst, r.xDst, r.xSrc, 1, 1, r.mode), 1);
    EXPECT_EQ(dst.bytes(), before);
  }
}

}  // namespace

namespace {

template <class T>
void setSample(Image &im, int32_t x, int32_t y, double v) {
  im.at<T>(x, y) = T(v);
}
double sampleOf(const Image &im, int32_t x, int32_t y) {
  switch (im->depth) {
    case ZOX_DEPTH_8U:
      return im.at<uint8_t>(x, y);
    case ZOX_DEPTH_16U:
      return im.at<uint16_t>(x, y);
    default:
      return im.at<float>(x, y);
  }
}
void putSample(Image &im, int32_t x, int32_t y, double v) {
  switch (im->depth) {
    case ZOX_DEPTH_8U:
      return setSample<uint8_t>(im, x, y, v);
    case ZOX_DEPTH_16U:
      return setSample<uint16_t>(im, x, y, v);
    default:
      return setSample<float>(im, x, y, v);
  }
}

// The super-sampling examples in every depth: integer depths round half up, 32F keeps the mean.
TEST(DecimateEdge, SuperSamplingWorkedExamplesInEveryDepth) {
  struct Row {
    int32_t depth;
    double block, first, second;
  };
  const Row rows[] = {{ZOX_DEPTH_8U, 3, 40, 80}, {ZOX_DEPTH_16U, 3, 40, 80}, {ZOX_DEPTH_32F, 2.5, 40, 80}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.depth);
    {
      Image src(r.depth, 1, 6, 6), dst(r.depth, 1, 3, 3);
      src.fillBytes(0);
      dst.fillBytes(0x55);
      putSample(src, 2, 2, 1), putSample(src, 3, 2, 2), putSample(src, 2, 3, 3), putSample(src, 3, 3, 4);
      ASSERT_EQ(decimate(src, dst, 1, 2, 1, 2, ZOX_INTER_SUPER), 1);
      EXPECT_EQ(sampleOf(dst, 1, 1), r.block);
      EXPECT_EQ(sampleOf(dst, 0, 0), 0.0);
    }
    {
      Image src(r.depth, 1, 6, 4), dst(r.depth, 1, 4, 4);
      src.fillBytes(0);
      dst.fillBytes(0x55);
      putSample(src, 0, 0, 30), putSample(src, 1, 0, 60), putSample(src, 2, 0, 90);
      ASSERT_EQ(decimate(src, dst, 2, 3, 1, 1, ZOX_INTER_SUPER), 1);
      EXPECT_EQ(sampleOf(dst, 0, 0), r.first);
      EXPECT_EQ(sampleOf(dst, 1, 0), r.second);
    }
  }
}

// A first row (column) at position 0 is copied bit for bit, not interpolated: a negative zero keeps its sign,
// which any weighted sum with a positive neighbour (0 * 1 + 1 * -0 = +0) would lose. The two-axis kernels
// make their first row with the row-only rule and their first column with the column-only rule.
TEST(DecimateEdge, FirstRowAndColumnAtPositionZeroAreCopied) {
  struct Row {
    const char *name;
    int32_t mode, xDst, xSrc, yDst, ySrc;
    bool firstColumn, firstRow;  // which destination column 0 / row 0 must hold -0
  };
  const Row rows[] = {
      {"linear, rows exact", ZOX_INTER_LINEAR, 2, 3, 1, 1, true, false},
      {"linear, columns exact", ZOX_INTER_LINEAR, 1, 1, 2, 3, false, true},
      {"linear, two axes", ZOX_INTER_LINEAR, 2, 3, 2, 3, true, true},
      {"cubic, rows exact", ZOX_INTER_CUBIC, 2, 3, 1, 1, true, false},
      {"cubic, columns exact", ZOX_INTER_CUBIC, 1, 1, 2, 3, false, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Image src(ZOX_DEPTH_32F, 1, 12, 12), dst(ZOX_DEPTH_32F, 1, 12, 12);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 12; ++x) src.at<float>(x, y) = (x == 0 || y == 0) ? -0.0f : 1.0f;
    dst.fillBytes(0x40);  // 3.0039 everywhere
    ASSERT_EQ(decimate(src, dst, r.xDst, r.xSrc, r.yDst, r.ySrc, r.mode), 1);
    const int32_t W = 12 * r.xDst / r.xSrc, H = 12 * r.yDst / r.ySrc;
    for (int32_t i = 0; r.firstColumn && i < H; ++i) {
      EXPECT_EQ(dst.at<float>(0, i), 0.0f) << "row " << i;
      EXPECT_TRUE(std::signbit(dst.at<float>(0, i))) << "row " << i;
    }
    for (int32_t j = 0; r.firstRow && j < W; ++j) {
      EXPECT_EQ(dst.at<float>(j, 0), 0.0f) << "column " << j;
      EXPECT_TRUE(std::signbit(dst.at<float>(j, 0))) << "column " << j;
    }
    EXPECT_GT(dst.at<float>(W - 1, H - 1), 0.5f);  // interpolated inside: ones
  }
  // Two-axis cubic: the corner is copied.
  Image src(ZOX_DEPTH_32F, 1, 12, 12), dst(ZOX_DEPTH_32F, 1, 8, 8);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) src.at<float>(x, y) = (x == 0 || y == 0) ? -0.0f : 1.0f;
  ASSERT_EQ(decimate(src, dst, 2, 3, 2, 3, ZOX_INTER_CUBIC), 1);
  EXPECT_EQ(dst.at<float>(0, 0), 0.0f);
  EXPECT_TRUE(std::signbit(dst.at<float>(0, 0)));
}

// Ratio terms near 2^31: sums and products of them are formed in 64 bits. 2147483646/2147483647 has the
// single-precision factor 1, so every mode copies pixels (nearest from 0.5, linear and cubic at t = 0, one
// pixel per super-sampling cell), and 40 columns scale to 39 (40 x xDst / xSrc, truncated).
TEST(DecimateEdge, RatioTermsNearTwoToTheThirtyOne) {
  const int32_t xDst = 2147483646, xSrc = 2147483647;
  for (int32_t mode = ZOX_INTER_NN; mode <= ZOX_INTER_SUPER; ++mode) {
    for (int32_t tiling = 0; tiling < 3; ++tiling) {  // untiled, tiled source, tiled destination
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " tiling " << tiling);
      Image src(ZOX_DEPTH_8U, 1, 40, 12), dst(ZOX_DEPTH_8U, 1, 40, 12);
      src.fillRandom(41);
      dst.fillRandom(42);
      const std::vector<uint8_t> before = dst.bytes();
      zoxtest::TileProvider srcTiles(src, 16, 8), dstTiles(dst, 16, 8);
      const ZoxImage *s = tiling == 1 ? srcTiles.get() : src.get();
      ZoxImage *d = tiling == 2 ? dstTiles.get() : dst.get();
      int32_t result = 0;
      const auto run = zoxtest::runIsolated([&] { result = zoxDecimate(s, d, xDst, xSrc, 1, 1, mode); });
      EXPECT_TRUE(run.reports.empty()) << run.reports.front();
      EXPECT_EQ(result, 1);
      EXPECT_EQ(srcTiles.protocolError(), "");
      EXPECT_EQ(dstTiles.protocolError(), "");
      if (tiling == 2) dstTiles.toPlain(dst);
      for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 40; ++x) {
          const uint8_t want = x < 39 ? src.at<uint8_t>(x, y) : before[size_t(y * dst->widthStep + x)];
          ASSERT_EQ(dst.at<uint8_t>(x, y), want) << x << "," << y;
        }
    }
  }
}

// A super-sampling cell of ceil(2147483647 / 240000000) = 9 pixels is wider than an 8-pixel source tile, so
// a tiled source is sampled by nearest neighbour (a 32-bit xDst + xSrc - 1 would wrap and keep the cells).
TEST(DecimateEdge, WideCellsAtThirtyOneBitTermsFallBackToNearest) {
  const int32_t xDst = 240000000, xSrc = 2147483647;
  Image src(ZOX_DEPTH_8U, 1, 40, 16), nearest(ZOX_DEPTH_8U, 1, 8, 16), tiled(ZOX_DEPTH_8U, 1, 8, 16);
  src.fillRandom(43);
  nearest.fillBytes(0);
  tiled.fillBytes(0);
  ASSERT_EQ(decimate(src, nearest, xDst, xSrc, 1, 1, ZOX_INTER_NN), 1);
  zoxtest::TileProvider srcTiles(src, 8, 8);
  int32_t result = 0;
  const auto run = zoxtest::runIsolated(
      [&] { result = zoxDecimate(srcTiles.get(), tiled.get(), xDst, xSrc, 1, 1, ZOX_INTER_SUPER); });
  EXPECT_TRUE(run.reports.empty()) << run.reports.front();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(srcTiles.protocolError(), "");
  EXPECT_EQ(tiled.bytes(), nearest.bytes());
  // Four columns (40 x xDst / xSrc = 4.47) were written: the super-sampled row differs from the sampled one.
  Image super(ZOX_DEPTH_8U, 1, 8, 16);
  super.fillBytes(0);
  ASSERT_EQ(decimate(src, super, xDst, xSrc, 1, 1, ZOX_INTER_SUPER), 1);
  EXPECT_NE(super.bytes(), nearest.bytes());
  EXPECT_EQ(nearest.at<uint8_t>(4, 0), 0);
}

// Super-sampling sums start from zero-filled accumulators except where a cell's first row or column sets them
// (value x weight). With negative zeros everywhere, only the cell that starts at the area's first row and
// first column keeps the sign; every other cell begins with +0 + (-0) = +0 on one of the two passes.
TEST(DecimateEdge, SuperSamplingStartsFromZeroFilledAccumulators) {
  for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
    SCOPED_TRACE(order);
    Image src(ZOX_DEPTH_32F, 2, 8, 6, order), dst(ZOX_DEPTH_32F, 2, 4, 3, order);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x)
        for (int32_t c = 0; c < 2; ++c) src.at<float>(x, y, c) = -0.0f;
    dst.fillBytes(0x40);
    ASSERT_EQ(decimate(src, dst, 1, 2, 1, 2, ZOX_INTER_SUPER), 1);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x)
        for (int32_t c = 0; c < 2; ++c) {
          EXPECT_EQ(dst.at<float>(x, y, c), 0.0f) << x << "," << y;
          EXPECT_EQ(bool(std::signbit(dst.at<float>(x, y, c))), x == 0 && y == 0) << x << "," << y;
        }
  }
}

// 1U super-sampling of a 1.5 x 1.5 cell: pixel (0,0) counts fully, (1,0) and (0,1) by half, (1,1) by a
// quarter; the bit is trunc(sum / 2.25 + 0.5).
TEST(DecimateEdge, OneBitSuperSamplingWeighsTheCell) {
  struct Row {
    bool b00, b10, b01, b11;
    int want;  // sum 1 -> 0.94 -> 0; 1.5 -> 1; 0.25 -> 0; 1.25 -> 1
  } rows[] = {{true, false, false, false, 0}, {true, true, false, false, 1}, {false, false, false, true, 0},
              {false, true, true, true, 1},   {true, true, true, true, 1},   {false, false, false, false, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(::testing::Message() << r.b00 << r.b10 << r.b01 << r.b11);
    Image src(ZOX_DEPTH_1U, 1, 6, 6), dst(ZOX_DEPTH_1U, 1, 4, 4);
    src.fillBytes(0);
    src.setBit(0, 0, r.b00), src.setBit(1, 0, r.b10), src.setBit(0, 1, r.b01), src.setBit(1, 1, r.b11);
    dst.fillBytes(r.want ? 0x00 : 0xFF);
    ASSERT_EQ(decimate(src, dst, 2, 3, 2, 3, ZOX_INTER_SUPER), 1);
    EXPECT_EQ(int(dst.bit(0, 0)), r.want);
    EXPECT_FALSE(dst.bit(3, 3));  // written: the source is clear there
  }
}

}  // namespace
