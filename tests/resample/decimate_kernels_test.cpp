// Decimation kernels and drivers on their own: scratch failures, aligned super-sampling cells after a carried
// position, 1-bit positions, and drivers that go on after a kernel failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "resample/decimate.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::Report;

// A view of a whole one-channel 8U buffer pair (element steps equal byte steps).
zox::DecimateView view8(const std::vector<uint8_t> &src, int32_t srcW, int32_t srcH,
                        std::vector<uint8_t> &dst, int32_t dstW, int32_t dstH, float sx, float sy) {
  zox::DecimateView v{};
  v.src = src.data();
  v.dst = dst.data();
  v.dstChanStep = 1, v.channelSpan = 1, v.dstPixStep = 1, v.dstWidthSpan = dstW;
  v.dstRowStep = dstW, v.dstHeightSpan = std::ptrdiff_t(dstW) * dstH;
  v.srcChanStep = 1, v.srcPixStep = 1, v.srcWidthSpan = srcW;
  v.srcRowStep = srcW, v.srcHeightSpan = std::ptrdiff_t(srcW) * srcH;
  v.sx = sx, v.sy = sy;
  return v;
}

// Scratch that cannot be had is reported with the depth's line; nothing is written and 0 is returned.
TEST(DecimateKernels, SuperSamplingScratchFailureIsReported) {
  const struct {
    int32_t depth, line;
  } rows[] = {{ZOX_DEPTH_8U, 1705}, {ZOX_DEPTH_16U, 1854}, {ZOX_DEPTH_32F, 2168}};
  // Accumulators of cols x rows floats that no address space holds (refused before any allocation).
  const std::ptrdiff_t n = sizeof(void *) == 4 ? (std::ptrdiff_t(1) << 14) : (std::ptrdiff_t(1) << 30);
  for (const auto &r : rows) {
    SCOPED_TRACE(r.depth);
    std::vector<uint8_t> src(64, 9), dst(64, 0x5A);
    zox::DecimateView v = view8(src, 8, 8, dst, 8, 8, 4.0f, 4.0f);
    v.dstWidthSpan = n, v.dstRowStep = n, v.dstHeightSpan = n * n;
    v.srcWidthSpan = 8 * n, v.srcRowStep = 8 * n, v.srcHeightSpan = 8 * n * 2;
    float px = 0, py = 0;
    int32_t result = 1;
    const auto run = zoxtest::runIsolated(
        [&] { result = zox::decimateKernel(r.depth, zox::kDecimateSuper)(v, &px, &py); });
    EXPECT_EQ(run.reports,
              (std::vector<Report>{{ZOX_STATUS_NO_MEMORY, "zoxDecimate",
                                    "Can't create temporary buffer for interpolate = ZOX_INTER_SUPER",
                                    "owndecim", r.line}}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x5A));
  }
}

// A carried start just below a cell boundary (6.9999995 for 7) reads the same source rows and columns as
// the boundary itself: the first row (column) read is trunc(pos + eps), like the row ends.
TEST(DecimateKernels, SuperSamplingCellsStayAlignedAfterACarriedPosition) {
  const int32_t w = 20, h = 20;
  std::vector<uint8_t> byRow(size_t(w * h)), byColumn(size_t(w * h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      byRow[size_t(y * w + x)] = uint8_t(10 * y), byColumn[size_t(y * w + x)] = uint8_t(10 * x);
  const float below = std::nextafter(7.0f, 0.0f);
  ASSERT_LT(below, 7.0f);
  const zox::DecimateKernel super = zox::decimateKernel(ZOX_DEPTH_8U, zox::kDecimateSuper);
  {  // rows 7+8, 9+10, 11+12
    std::vector<uint8_t> at(6, 0), near(6, 0);
    float px = 0, py = 7.0f;
    super(view8(byRow, w, h, at, 2, 3, 2.0f, 2.0f), &px, &py);
    px = 0, py = below;
    super(view8(byRow, w, h, near, 2, 3, 2.0f, 2.0f), &px, &py);
    EXPECT_EQ(at, (std::vector<uint8_t>{75, 75, 95, 95, 115, 115}));
    EXPECT_EQ(near, at);
  }
  {  // columns likewise
    std::vector<uint8_t> at(6, 0), near(6, 0);
    float px = 7.0f, py = 0;
    super(view8(byColumn, w, h, at, 3, 2, 2.0f, 2.0f), &px, &py);
    px = below, py = 0;
    super(view8(byColumn, w, h, near, 3, 2, 2.0f, 2.0f), &px, &py);
    EXPECT_EQ(at, (std::vector<uint8_t>{75, 95, 115, 75, 95, 115}));
    EXPECT_EQ(near, at);
  }
}

// 1U kernels sample from the source bit offset but hand back positions without it.
TEST(DecimateKernels, OneBitPositionsExcludeTheBitOffset) {
  std::vector<uint8_t> src = {0x07, 0x80, 0xF0, 0x0F, 0x07, 0x80, 0xF0, 0x0F, 0x07, 0x80,
                              0xF0, 0x0F, 0x07, 0x80, 0xF0, 0x0F, 0x07, 0x80, 0xF0, 0x0F};
  for (int32_t variant : {zox::kDecimateNearest, zox::kDecimateSuper}) {
    SCOPED_TRACE(variant);
    std::vector<uint8_t> dst(5, 0);
    zox::DecimateView v{};
    v.src = src.data(), v.dst = dst.data();
    v.dstChanStep = 0, v.dstPixStep = 1, v.dstWidthSpan = 4, v.dstRowStep = 8, v.dstHeightSpan = 8 * 4;
    v.srcChanStep = 5, v.srcPixStep = 1, v.srcWidthSpan = 27, v.srcRowStep = 32, v.srcHeightSpan = 32 * 5;
    v.sx = 1.5f, v.sy = 1.0f;
    float px = 0, py = 0;
    ASSERT_EQ(zox::decimateKernel(ZOX_DEPTH_1U, variant)(v, &px, &py), 1);
    EXPECT_EQ(px, 6.0f);
    EXPECT_EQ(py, 4.0f);
    // Row bits from bit 5: 1 1 1 1 0 0 0 0 | 1 1 1 1 ... ; nearest takes bits 5+0, 5+1, 5+3, 5+4: 1 1 1 0.
    if (variant == zox::kDecimateNearest) {
      EXPECT_EQ(dst[0], 0xE0);
    }
  }
}

// The source drivers do not look at the kernel's result: a failing kernel is called for every piece.
int32_t gCalls = 0;
int32_t failingKernel(const zox::DecimateView &, float *, float *) {
  ++gCalls;
  return 0;
}

TEST(DecimateDrivers, GoOnAfterAKernelFailure) {
  Image src(ZOX_DEPTH_8U, 1, 40, 40);
  src.fillRandom(3);
  zoxtest::TileProvider tiles(src, 8, 8);
  std::vector<uint8_t> dst(400, 0);
  zox::DecimatePiece piece{dst.data(), 1, 1, 1, 20, 20, 400};
  float px = 0, py = 0;
  gCalls = 0;
  EXPECT_EQ(zox::decimateUntiledSource(failingKernel, 0, 0, src.get(), piece, 2.0f, 2.0f, &px, &py), 1);
  EXPECT_EQ(gCalls, 1);
  gCalls = 0;
  EXPECT_EQ(zox::decimateTiledInterpolated(failingKernel, -2, -2, tiles.get(), piece, 2.0f, 2.0f, &px, &py),
            1);
  EXPECT_EQ(gCalls, 25);  // every piece of the 5 x 5 source tiles
  gCalls = 0;
  px = py = 0;
  EXPECT_EQ(zox::decimateTiledNearest(failingKernel, 0, 0, tiles.get(), piece, 2.0f, 2.0f, &px, &py), 1);
  EXPECT_EQ(gCalls, 25);
  EXPECT_EQ(tiles.protocolError(), "");
}

}  // namespace
