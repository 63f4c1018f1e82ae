// Warp row kernels and coordinate generation: vector == scalar, the 8U cubic table, worked sampling cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "warp/warp_coords.hpp"
#include "warp/warp_kernels.hpp"
#include "zox.h"

namespace {

// Each vector row of a table is one test instance (named for its row), skipped at run time when the processor
// lacks its instruction set; a build without vector rows has no instances.
template <class Row>
std::vector<int32_t> vectorRows(const zox::VariantTable<Row> &table) {
  std::vector<int32_t> rows;
  for (int32_t i = 1; i < table.size(); ++i) rows.push_back(i);
  return rows;
}
template <class Row>
auto rowNamer(const zox::VariantTable<Row> &table) {
  return
      [&table](const ::testing::TestParamInfo<int32_t> &info) { return std::string(table[info.param].name); };
}

class WarpCoordsVariant : public ::testing::TestWithParam<int32_t> {};

TEST_P(WarpCoordsVariant, EqualsTheScalarTwin) {
  const zox::VariantTable<zox::CoordKernel> &kernels = zox::coordTable();
  ASSERT_STREQ(kernels[0].name, "scalar");
  const int32_t v = GetParam();
  if (!kernels.runs(v)) GTEST_SKIP() << kernels[v].name << " does not run on this processor";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> base(-500.0f, 500.0f), step(-2.0f, 2.0f), den(0.5f, 2.0f),
      dstep(-0.002f, 0.002f);
  int compared = 0;
  {
    for (int32_t count = 1; count <= 19; ++count) {
      for (int32_t skip : {0, 1, 2, 3, 4, 5, 7, 8, 130}) {
        const float d = den(rng), nx = base(rng), ny = base(rng), dd = dstep(rng), dx = step(rng),
                    dy = step(rng);
        std::vector<float> a(2 * count + 8, -1.0f), b(2 * count + 8, -2.0f);
        std::fill(b.begin(), b.end(), -1.0f);
        kernels[0].fn(d, nx, ny, dd, dx, dy, skip, count, a.data());
        kernels[v].fn(d, nx, ny, dd, dx, dy, skip, count, b.data());
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
            << kernels[v].name << " count " << count << " skip " << skip;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 19 * 9);
}

// Denominators through zero (infinite and NaN points), tiny and huge values: still bit for bit.
TEST_P(WarpCoordsVariant, AgreesOnExtremeRows) {
  const zox::VariantTable<zox::CoordKernel> &kernels = zox::coordTable();
  const int32_t v = GetParam();
  if (!kernels.runs(v)) GTEST_SKIP() << kernels[v].name << " does not run on this processor";
  struct Row {
    float d, nx, ny, dd, dx, dy;
  };
  const Row rows[] = {
      {
          -2.0f,
          5.0f,
          0.0f,
          1.0f,
          1.0f,
          0.0f,
      },                                              // d = 0 at pixel 2: 0 * inf
      {-2.0f, 0.0f, 3.0f, 1.0f, 0.0f, 1.0f},          // and NaN from inf * 0
      {1e-38f, 1e30f, -1e30f, 1e-39f, 1e29f, 1e29f},  // subnormal steps, overflowing points
      {3e38f, 1.0f, 1.0f, -1e38f, 0.5f, 0.5f},
  };
  {
    for (const Row &r : rows) {
      for (int32_t count : {1, 4, 7, 13}) {
        std::vector<float> a(2 * count), b(2 * count);
        kernels[0].fn(r.d, r.nx, r.ny, r.dd, r.dx, r.dy, 1, count, a.data());
        kernels[v].fn(r.d, r.nx, r.ny, r.dd, r.dx, r.dy, 1, count, b.data());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
            << kernels[v].name << " d " << r.d << " count " << count;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WarpCoordsVariant, ::testing::ValuesIn(vectorRows(zox::coordTable())),
                         rowNamer(zox::coordTable()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpCoordsVariant);

// The row of pixels skip.. must be the same floats as the full row's entries there.
TEST(WarpCoords, LaterStartReproducesTheWholeRow) {
  const float d = 1.25f, nx = 3.5f, ny = -7.25f, dd = 0.0013f, dx = 0.97f, dy = 0.031f;
  std::vector<float> whole(2 * 64);
  zox::coordRowScalar(d, nx, ny, dd, dx, dy, 0, 64, whole.data());
  for (int32_t skip : {1, 5, 17, 40}) {
    const int32_t count = 64 - skip;
    std::vector<float> tail(2 * count);
    zox::coordRowScalar(d, nx, ny, dd, dx, dy, skip, count, tail.data());
    for (int32_t j = 0; j < count; ++j) {
      ASSERT_EQ(tail[j], whole[skip + j]) << skip << " " << j;
      ASSERT_EQ(tail[count + j], whole[64 + skip + j]) << skip << " " << j;
    }
  }
}

TEST(WarpCoords, NewtonStepAndGroupAccumulation) {
  // Pixel 5 is group 1, lane 1: d = (d0 + dd * 1) + 4 * dd, then r = 1 / d, r' = r * (2 - d * r).
  const float d0 = 1.1f, nx0 = 2.3f, ny0 = 4.7f, dd = 0.01f, dx = 1.3f, dy = 0.2f;
  float out[12];
  zox::coordRowScalar(d0, nx0, ny0, dd, dx, dy, 0, 6, out);
  const float d = (d0 + dd * 1.0f) + dd * 4.0f, nx = (nx0 + dx * 1.0f) + dx * 4.0f;
  float r = 1.0f / d;
  r = r * (2.0f - d * r);
  EXPECT_EQ(out[5], r * nx);
  // Identity row: x equals the column exactly.
  zox::coordRowScalar(1.0f, 0.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0, 6, out);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(out[j], float(j));
    EXPECT_EQ(out[6 + j], 3.0f);
  }
}

TEST(WarpCubicTable, WorkedWeights) {
  const zox::CubicWeights8u *t = zox::cubicTable8u();
  // k = 256: 5120, 15360, -5120, 1024; k = 768: -1024, 9216, 9216, -1024.
  EXPECT_EQ(t[256].w0, 5120);
  EXPECT_EQ(t[256].w1, 15360);
  EXPECT_EQ(t[1536 - 256].w1, -5120);
  EXPECT_EQ(t[1536 - 256].w0, 1024);
  EXPECT_EQ(t[768].w0, -1024);
  EXPECT_EQ(t[768].w1, 9216);
  EXPECT_EQ(t[0].w0, 16384);
  EXPECT_EQ(t[0].w1, 0);
  EXPECT_EQ(t[512].w0, 0);
  EXPECT_EQ(t[512].w1, 16384);
  // Every entry against the Lagrange basis evaluated independently.
  for (int k = 0; k <= 1536; ++k) {
    const double x = k / 512.0;
    const double l0 = -(x - 1) * (x - 2) * (x - 3) / 6, l1 = x * (x - 2) * (x - 3) / 2;
    ASSERT_EQ(t[k].w0, int(std::nearbyint(16384 * l0))) << k;
    ASSERT_EQ(t[k].w1, int(std::nearbyint(16384 * l1))) << k;
  }
}

// A small 8U / 16U / 32F one-channel source for direct kernel calls.
template <class T>
struct Plane {
  int32_t w, h;
  std::vector<T> px;
  Plane(int32_t w_, int32_t h_) : w(w_), h(h_), px(size_t(w_) * h_) {}
  T &at(int32_t x, int32_t y) { return px[size_t(y) * w + x]; }
  zox::WarpSource source() const {
    zox::WarpSource s{};
    s.base = reinterpret_cast<const uint8_t *>(px.data());
    s.rowStep = std::ptrdiff_t(w) * sizeof(T);
    s.pixelStep = sizeof(T);
    s.channelStep = sizeof(T);
    s.lastX = s.imageLastX = w - 1;
    s.lastY = s.imageLastY = h - 1;
    return s;
  }
};

// Draws one row of n pixels at x = x0 + j, y = y0 (denominator 1: the floats are exact).
template <class T>
std::vector<T> drawRow(const Plane<T> &src, int32_t depth, int32_t kind, int32_t mode, double x0, double y0,
                       int32_t n, T fill, double left = 0, double right = 1e9) {
  std::vector<T> out(n, fill);
  std::vector<float> buffer(2 * n);
  zox::WarpRows rows{};
  const double c[9] = {1, 0, x0, 0, 0, y0, 0, 0, 1};
  std::memcpy(rows.c, c, sizeof c);
  rows.rowFirst = rows.rowLast = 0;
  rows.colFirst = 0;
  rows.colLast = n - 1;
  rows.left = left;
  rows.right = right;
  rows.top = 0;
  rows.bottom = src.h - 1;
  rows.channels = 1;
  rows.mode = mode;
  rows.coords = zox::bestCoordKernel();
  rows.buffer = buffer.data();
  zox::WarpDest d{};
  d.base = reinterpret_cast<uint8_t *>(out.data());
  d.rowStep = std::ptrdiff_t(n) * sizeof(T);
  d.pixelStep = sizeof(T);
  d.channelStep = sizeof(T);
  zox::warpKernel(kind, depth, false)(src.source(), d, rows);
  return out;
}

TEST(WarpKernels, Bilinear8uHalfwayIs127AndLastColumnIsReproduced) {
  Plane<uint8_t> src(4, 3);
  for (int y = 0; y < 3; ++y) {
    src.at(0, y) = 0;
    src.at(1, y) = 255;
    src.at(2, y) = 10;
    src.at(3, y) = 200;
  }
  const auto row = drawRow<uint8_t>(src, ZOX_DEPTH_8U, zox::kWarpInside, ZOX_INTER_LINEAR, 0.5, 0, 1, 0);
  EXPECT_EQ(row[0], 127);  // (8160 * 16384 + 33) >> 20
  // x = 3 is the last column: the window starts at 2 and fx = 1.
  const auto last = drawRow<uint8_t>(src, ZOX_DEPTH_8U, zox::kWarpInside, ZOX_INTER_LINEAR, 3.0, 2.0, 1, 0);
  EXPECT_EQ(last[0], 200);
  // Points drifting past the last column or before the first keep the edge value: unclamped weights
  // (16391 or -7) would wrap the result to 255 where 0 is right.
  Plane<uint8_t> edge(4, 3);
  for (int y = 0; y < 3; ++y) {
    edge.at(0, y) = 0;
    edge.at(1, y) = 255;
    edge.at(2, y) = 255;
    edge.at(3, y) = 0;
  }
  EXPECT_EQ(drawRow<uint8_t>(edge, ZOX_DEPTH_8U, zox::kWarpInside, ZOX_INTER_LINEAR, 3.0004, 1, 1, 7)[0], 0);
  EXPECT_EQ(drawRow<uint8_t>(edge, ZOX_DEPTH_8U, zox::kWarpInside, ZOX_INTER_LINEAR, -0.0004, 1, 1, 7)[0], 0);
}

TEST(WarpKernels, Cubic8uMiddleAndEdgeWindows) {
  Plane<uint8_t> src(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) src.at(x, y) = uint8_t(x < 9 ? 0 : (x - 9) * 50);
  // x = 10.5: G = 9, k = 768, weights -1024 9216 9216 -1024 on 0 50 100 150: row sum 1228800, h = 4800;
  // y = 3 exactly: row weights 0 16384 0 0, (16384 * 4800 + 2^19) >> 20 = 75.
  auto v = drawRow<uint8_t>(src, ZOX_DEPTH_8U, zox::kWarpInside, ZOX_INTER_CUBIC, 10.5, 3, 1, 0);
  EXPECT_EQ(v[0], 75);
  // Near the left edge: x = 0.25 gives G = 0 and k = 128 (the point between the first two nodes).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) src.at(x, y) = uint8_t(x * 16);
  const zox::CubicWeights8u *t = zox::cubicTable8u();
  const int32_t w[4] = {t[128].w0, t[128].w1, t[1408].w1, t[1408].w0};
  const int32_t h = (w[0] * 0 + w[1] * 16 + w[2] * 32 + w[3] * 48) >> 8;
  v = drawRow<uint8_t>(src, ZOX_DEPTH_8U, zox::kWarpInside, ZOX_INTER_CUBIC, 0.25, 3, 1, 0);
  EXPECT_EQ(v[0], (16384 * h + (1 << 19)) >> 20);
  EXPECT_EQ(v[0], 4);  // a linear ramp is reproduced: 0.25 * 16
}

TEST(WarpKernels, CubicOvershootIsClampedFor16uNotFor32f) {
  Plane<uint16_t> s16(8, 8);
  Plane<float> s32(8, 8);
  const int pattern[8] = {0, 0, 0, 1, 1, 0, 0, 0};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      s16.at(x, y) = uint16_t(pattern[x] * 65535);
      s32.at(x, y) = float(pattern[x]);
    }
  EXPECT_EQ(drawRow<uint16_t>(s16, ZOX_DEPTH_16U, zox::kWarpInside, ZOX_INTER_CUBIC, 3.5, 4, 1, 7)[0], 65535);
  EXPECT_EQ(drawRow<float>(s32, ZOX_DEPTH_32F, zox::kWarpInside, ZOX_INTER_CUBIC, 3.5, 4, 1, 7)[0], 1.125f);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      s16.at(x, y) = uint16_t((1 - pattern[x]) * 65535);
      s32.at(x, y) = float(1 - pattern[x]);
    }
  EXPECT_EQ(drawRow<uint16_t>(s16, ZOX_DEPTH_16U, zox::kWarpInside, ZOX_INTER_CUBIC, 3.5, 4, 1, 7)[0], 0);
  EXPECT_EQ(drawRow<float>(s32, ZOX_DEPTH_32F, zox::kWarpInside, ZOX_INTER_CUBIC, 3.5, 4, 1, 7)[0], -0.125f);
}

TEST(WarpKernels, BoundsTestIsInclusiveAndBeforeRounding) {
  Plane<uint8_t> src(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.at(x, y) = uint8_t(10 + x);
  for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
    // x = 1.9 .. 5.9 against left 2, right 5: the first and last stay untouched.
    auto row = drawRow<uint8_t>(src, ZOX_DEPTH_8U, zox::kWarpBounded, mode, 1.9, 2, 5, 0, 2, 5);
    EXPECT_EQ(row[0], 0) << mode;
    EXPECT_NE(row[1], 0) << mode;
    EXPECT_NE(row[3], 0) << mode;
    EXPECT_EQ(row[4], 0) << mode;
    // x = 2 .. 6: exactly left and exactly right are computed.
    row = drawRow<uint8_t>(src, ZOX_DEPTH_8U, zox::kWarpBounded, mode, 2.0, 2, 5, 0, 2, 5);
    EXPECT_EQ(row[0], 12) << mode;
    EXPECT_EQ(row[3], 15) << mode;
    EXPECT_EQ(row[4], 0) << mode;
  }
}

TEST(WarpKernels, DestinationRowWithLastBeforeFirstWritesNothing) {
  Plane<uint8_t> src(8, 8);
  std::fill(src.px.begin(), src.px.end(), uint8_t(99));
  std::vector<uint8_t> out(8 * 3, 1);
  std::vector<float> buffer(16);
  const int32_t first[3] = {2, 5, 0}, last[3] = {4, 4, 7};
  zox::WarpRows rows{};
  const double c[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(rows.c, c, sizeof c);
  rows.rowOrigin = rows.rowFirst = 0;
  rows.rowLast = 2;
  rows.colFirst = 0;
  rows.colLast = 7;
  rows.spanFirst = first;
  rows.spanLast = last;
  rows.spanRows = 3;
  rows.channels = 1;
  rows.mode = ZOX_INTER_NN;
  rows.coords = zox::bestCoordKernel();
  rows.buffer = buffer.data();
  zox::WarpDest d{out.data(), 8, 1, 1, 0};
  zox::warpKernel(zox::kWarpDestQuad, ZOX_DEPTH_8U, false)(src.source(), d, rows);
  const std::vector<uint8_t> expected = {1, 1, 99, 99, 99, 1,  1,  1,  1,  1,  1,  1,
                                         1, 1, 1,  1,  99, 99, 99, 99, 99, 99, 99, 99};
  EXPECT_EQ(out, expected);
}

TEST(WarpKernels, TableCoversEveryDepthOrderAndKind) {
  for (int32_t kind : {zox::kWarpInside, zox::kWarpBounded, zox::kWarpDestQuad})
    for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
      for (bool plane : {false, true}) EXPECT_NE(zox::warpKernel(kind, depth, plane), nullptr);
  EXPECT_EQ(zox::warpKernel(zox::kWarpInside, ZOX_DEPTH_1U, false), nullptr);
  EXPECT_NE(zox::warpKernel(zox::kWarpInside, ZOX_DEPTH_32F, false),
            zox::warpKernel(zox::kWarpBounded, ZOX_DEPTH_32F, false));
}

}  // namespace

namespace {

// Points far outside the buffer, infinite or not a number (a zero denominator) never lead a read out of it:
// the buffer is an exact-size heap block, so AddressSanitizer would see one.
TEST(WarpKernels, ReadsStayInTheBufferWhateverThePoints) {
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    const int32_t bytes = depth / 8, w = 6, h = 5;
    for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
      for (int32_t kind : {zox::kWarpInside, zox::kWarpDestQuad}) {
        std::vector<uint8_t> pixels(size_t(w) * h * bytes, 7);
        std::vector<uint8_t> out(64 * bytes, 0);
        std::vector<float> buffer(128);
        zox::WarpSource s{};
        s.base = pixels.data();
        s.rowStep = w * bytes;
        s.pixelStep = bytes;
        s.channelStep = bytes;
        s.lastX = s.imageLastX = w - 1;
        s.lastY = s.imageLastY = h - 1;
        zox::WarpDest d{out.data(), 64 * bytes, bytes, bytes, 0};
        zox::WarpRows rows{};
        // x = (j - 30) * 1e6 / (j - 20): far out on both sides, and infinite / NaN at j = 20.
        const double c[9] = {1e6, 0, -30e6, 0, 3e5, -1e6, 1, 0, -20};
        std::memcpy(rows.c, c, sizeof c);
        rows.rowFirst = rows.rowLast = 0;
        rows.colFirst = 0;
        rows.colLast = 63;
        rows.channels = 1;
        rows.mode = mode;
        rows.coords = zox::bestCoordKernel();
        rows.buffer = buffer.data();
        zox::warpKernel(kind, depth, false)(s, d, rows);
        if (depth == ZOX_DEPTH_8U) {
          for (int j = 0; j < 64; ++j) EXPECT_EQ(out[j], 7) << mode << " " << j;
        }
      }
    }
  }
}

}  // namespace

namespace {

// One row routine pair on random rows: the variant must give the scalar twin's bytes and write the same
// pixels (two fill patterns), on points inside, on and past the edges, at exact integers and halves, infinite
// and not a number, for buffers that start inside the image (tiled areas) and exact-size pixel blocks.
// pick(bounded, channels) gives the routine. Returns the number of rows compared.
// Four bytes at a time, most significant first (the bit patterns of floats).
std::string hexBytes(const std::vector<uint8_t> &v) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", v[(i & ~size_t(3)) + 3 - (i & 3)]);
    s += b;
    if (i % 4 == 3) s += ' ';
  }
  return s;
}
// Rows of 1 .. 2 x 8 + 1 points: every tail length after zero, one and two full groups of the widest rows.
constexpr int32_t kMaxCount = 17;

struct RowLayout {
  int32_t channels, pixelBytes, outPixel;
};
struct RowGeometry {
  int32_t w, h, originX, originY, imageExtra, rowPad;
};
int compareRowVariants(
    const std::string &name, const std::function<zox::WarpRowFn(int32_t, int32_t)> &scalar,
    const std::function<zox::WarpRowFn(int32_t, int32_t)> &vector, const std::vector<RowLayout> &layouts,
    const std::vector<RowGeometry> &geometries, bool bilinearFits,
    const std::function<bool(const zox::WarpSource &, const zox::WarpRows &)> &fits = {},
    const std::function<void(std::vector<uint8_t> &)> &fillPixels = {}, bool wildPoints = true,
    const std::function<bool(const std::vector<uint8_t> &, const std::vector<uint8_t> &)> &same = {},
    std::ptrdiff_t channelBytes = 1) {
  std::mt19937 rng(17);
  int compared = 0;
  for (const RowLayout &l : layouts)
    for (const RowGeometry &g : geometries)
      for (int32_t bounded : {0, 1})
        for (int32_t count = 1; count <= kMaxCount; ++count) {
          const std::ptrdiff_t rowStep = std::ptrdiff_t(g.w) * l.pixelBytes + g.rowPad;
          std::vector<uint8_t> pixels(size_t(rowStep) * g.h);  // exact size: a read past it shows
          for (uint8_t &p : pixels) p = uint8_t(rng());
          if (fillPixels) fillPixels(pixels);
          zox::WarpSource s{};
          s.base = pixels.data();
          s.rowStep = rowStep;
          s.pixelStep = l.pixelBytes;
          s.channelStep = 1;
          s.originX = g.originX;
          s.originY = g.originY;
          s.lastX = g.originX + g.w - 1;
          s.lastY = g.originY + g.h - 1;
          s.imageLastX = s.lastX + g.imageExtra;
          s.imageLastY = s.lastY + g.imageExtra;
          zox::WarpRows rows{};
          rows.channels = l.channels;
          rows.left = s.originX + int32_t(rng() % 2);
          rows.right = s.lastX - int32_t(rng() % 2);
          rows.top = s.originY + int32_t(rng() % 2);
          rows.bottom = s.lastY;
          if (bilinearFits) {
            EXPECT_TRUE(zox::bilinear8uVectorFits(s, rows));
          }
          if (fits) {
            EXPECT_TRUE(fits(s, rows));
          }
          // Points: anywhere near the buffer, exactly on columns, rows, halves and bounds, and wild ones.
          std::vector<float> xs(count), ys(count);
          auto point = [&](int32_t origin, int32_t last, double lo, double hi) -> float {
            switch (rng() % 9) {
              case 0:
                return float(origin + int32_t(rng() % uint32_t(last - origin + 1)));
              case 1:
                return float(origin + int32_t(rng() % uint32_t(last - origin + 1))) + 0.5f;
              case 2:
                return float(rng() % 2 ? lo : hi);
              case 3:
                return float(last) + 0.0004f * float(rng() % 3);
              case 4:
                return float(origin) - 0.0004f * float(rng() % 3);
              case 5:
                if (wildPoints) {
                  const float wild[] = {NAN,   INFINITY, -INFINITY, -1.0f,
                                        -7.5f, 1e30f,    -1e30f,    float(last + 3)};
                  return wild[rng() % 8];
                }
                [[fallthrough]];
              default:
                return float(origin - 1) + float(last - origin + 2) * float(rng() % 100000) / 100000.0f;
            }
          };
          for (int32_t j = 0; j < count; ++j) {
            xs[j] = point(s.originX, s.lastX, rows.left, rows.right);
            ys[j] = point(s.originY, s.lastY, rows.top, rows.bottom);
          }
          const zox::WarpRowFn a0 = scalar(bounded, l.channels), b0 = vector(bounded, l.channels);
          for (uint8_t fill : {uint8_t(0x5A), uint8_t(0xC3)}) {
            std::vector<uint8_t> a(size_t(count) * l.outPixel, fill), b(a);
            a0(s, rows, xs.data(), ys.data(), count, a.data(), l.outPixel, channelBytes, channelBytes);
            b0(s, rows, xs.data(), ys.data(), count, b.data(), l.outPixel, channelBytes, channelBytes);
            EXPECT_TRUE(same ? same(a, b) : a == b)
                << hexBytes(a) << "\n"
                << hexBytes(b) << "\n"
                << name << " channels " << l.channels << " pixel " << l.pixelBytes << " out " << l.outPixel
                << " buffer " << g.w << "x" << g.h << "@" << g.originX << "," << g.originY << " bounded "
                << bounded << " count " << count;
            if (!(same ? same(a, b) : a == b)) return compared;
          }
          ++compared;
        }
  return compared;
}

// Bilinear 8U rows of pixel order with 1, 3 and 4 channels.
class WarpBilinear8u : public ::testing::TestWithParam<int32_t> {};

TEST_P(WarpBilinear8u, EqualsTheScalarTwin) {
  const zox::VariantTable<zox::Bilinear8uRowKernel> &kernels = zox::bilinear8uRowTable();
  ASSERT_STREQ(kernels[0].name, "scalar");
  const int32_t v = GetParam();
  if (!kernels.runs(v)) GTEST_SKIP() << kernels[v].name << " does not run on this processor";
  const std::vector<RowLayout> layouts = {{1, 1, 1}, {1, 3, 3}, {1, 1, 2}, {3, 3, 3},
                                          {3, 4, 4}, {3, 3, 4}, {4, 4, 4}, {4, 5, 5}};
  const std::vector<RowGeometry> geometries = {
      {2, 2, 0, 0, 0, 0}, {9, 6, 0, 0, 0, 0}, {9, 6, 0, 0, 0, 3}, {7, 5, 12, 30, 4, 1}, {16, 3, 3, 0, 0, 0}};
  auto index = [](int32_t channels) { return channels == 1 ? 0 : channels == 3 ? 1 : 2; };
  // A row may leave channel counts to narrower rows (null entries): those layouts are not its own.
  std::vector<RowLayout> own;
  for (const RowLayout &l : layouts)
    if (kernels[v].rows[0][index(l.channels)] && kernels[v].rows[1][index(l.channels)]) own.push_back(l);
  ASSERT_FALSE(own.empty()) << kernels[v].name;
  const int compared = compareRowVariants(
      kernels[v].name, [&](int32_t b, int32_t c) { return kernels[0].rows[b][index(c)]; },
      [&](int32_t b, int32_t c) { return kernels[v].rows[b][index(c)]; }, own, geometries, true);
  EXPECT_EQ(compared, int(own.size()) * 5 * 2 * kMaxCount) << kernels[v].name;
}
INSTANTIATE_TEST_SUITE_P(Rows, WarpBilinear8u, ::testing::ValuesIn(vectorRows(zox::bilinear8uRowTable())),
                         rowNamer(zox::bilinear8uRowTable()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpBilinear8u);

// Cubic 8U rows of pixel order with 1, 3 and 4 channels (windows clamped at the image and at tiled areas).
class WarpCubic8u : public ::testing::TestWithParam<int32_t> {};

TEST_P(WarpCubic8u, EqualsTheScalarTwin) {
  const zox::VariantTable<zox::Cubic8uRowKernel> &kernels = zox::cubic8uRowTable();
  ASSERT_STREQ(kernels[0].name, "scalar");
  const int32_t v = GetParam();
  if (!kernels.runs(v)) GTEST_SKIP() << kernels[v].name << " does not run on this processor";
  const std::vector<RowLayout> layouts = {{1, 1, 1}, {1, 3, 3}, {1, 1, 2}, {3, 3, 3},
                                          {3, 4, 4}, {3, 3, 4}, {4, 4, 4}, {4, 5, 5}};
  const std::vector<RowGeometry> geometries = {
      {4, 4, 0, 0, 0, 0}, {9, 6, 0, 0, 0, 0}, {9, 6, 0, 0, 0, 3}, {7, 5, 12, 30, 4, 1}, {16, 4, 3, 0, 0, 0}};
  auto index = [](int32_t channels) { return channels == 1 ? 0 : channels == 3 ? 1 : 2; };
  // A row may leave channel counts to narrower rows (null entries): those layouts are not its own.
  std::vector<RowLayout> own;
  for (const RowLayout &l : layouts)
    if (kernels[v].rows[0][index(l.channels)] && kernels[v].rows[1][index(l.channels)]) own.push_back(l);
  ASSERT_FALSE(own.empty()) << kernels[v].name;
  const int compared = compareRowVariants(
      kernels[v].name, [&](int32_t b, int32_t c) { return kernels[0].rows[b][index(c)]; },
      [&](int32_t b, int32_t c) { return kernels[v].rows[b][index(c)]; }, own, geometries, false);
  EXPECT_EQ(compared, int(own.size()) * 5 * 2 * kMaxCount) << kernels[v].name;
}
// Cubic rows take every buffer: bounds that are not floats (the vector index rules do not fit) and a buffer
// that starts before column 0 give the scalar twin's bytes too.
TEST_P(WarpCubic8u, EqualsTheScalarTwinOutsideTheVectorFit) {
  const zox::VariantTable<zox::Cubic8uRowKernel> &kernels = zox::cubic8uRowTable();
  const int32_t v = GetParam();
  if (!kernels.runs(v)) GTEST_SKIP() << kernels[v].name << " does not run on this processor";
  std::mt19937 rng(29);
  const int32_t w = 11, h = 7, count = kMaxCount;
  int compared = 0;
  for (int32_t channels : {1, 3, 4}) {
    const int32_t index = channels == 1 ? 0 : channels == 3 ? 1 : 2;
    if (!kernels[v].rows[0][index]) continue;
    for (int32_t originX : {0, -2}) {
      std::vector<uint8_t> pixels(size_t(w) * h * channels);
      for (uint8_t &p : pixels) p = uint8_t(rng());
      zox::WarpSource s{};
      s.base = pixels.data();
      s.rowStep = w * channels;
      s.pixelStep = channels;
      s.channelStep = 1;
      s.originX = originX;
      s.lastX = originX + w - 1;
      s.lastY = h - 1;
      s.imageLastX = s.lastX;
      s.imageLastY = s.lastY;
      zox::WarpRows rows{};
      rows.channels = channels;
      rows.left = originX + 0.1;  // not a float
      rows.right = s.lastX - 0.1;
      rows.top = 0.1;
      rows.bottom = s.lastY - 0.1;
      ASSERT_FALSE(zox::floatRowVectorFits(s, rows, true));
      std::vector<float> xs(count), ys(count);
      for (int32_t j = 0; j < count; ++j) {
        xs[j] = float(originX - 1) + float(w + 1) * float(rng() % 1000) / 1000.0f;
        ys[j] = -1.0f + float(h + 1) * float(rng() % 1000) / 1000.0f;
      }
      for (int32_t bounded : {0, 1}) {
        std::vector<uint8_t> a(size_t(count) * channels, 0x5A), b(a);
        kernels[0].rows[bounded][index](s, rows, xs.data(), ys.data(), count, a.data(), channels, 1, 1);
        kernels[v].rows[bounded][index](s, rows, xs.data(), ys.data(), count, b.data(), channels, 1, 1);
        EXPECT_EQ(a, b) << kernels[v].name << " channels " << channels << " origin " << originX << " bounded "
                        << bounded;
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 4) << kernels[v].name;
}
INSTANTIATE_TEST_SUITE_P(Rows, WarpCubic8u, ::testing::ValuesIn(vectorRows(zox::cubic8uRowTable())),
                         rowNamer(zox::cubic8uRowTable()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpCubic8u);

}  // namespace

namespace {

// Bilinear and cubic rows of one 16U or 32F channel.
std::function<void(std::vector<uint8_t> &)> fill;
int32_t fillDepth = 0;
bool equal(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) { return a == b; }
bool sameOrBothNaN(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i + 4 <= a.size(); i += 4) {
    float x, y;
    std::memcpy(&x, &a[i], 4);
    std::memcpy(&y, &b[i], 4);
    if (std::memcmp(&a[i], &b[i], 4) != 0 && !(std::isnan(x) && std::isnan(y))) return false;
  }
  return true;
}

void compareFloatRows(int32_t v, bool wild) {
  const zox::VariantTable<zox::FloatRowKernel> &kernels = zox::floatRowTable();
  ASSERT_STREQ(kernels[0].name, "scalar");
  // Row pads in samples.
  const std::vector<RowGeometry> padded = {{4, 4, 0, 0, 0, 0},   {9, 6, 0, 0, 0, 0},  {9, 6, 0, 0, 0, 3},
                                           {7, 5, 12, 30, 4, 1}, {16, 4, 3, 0, 0, 0}, {5, 4, 0, 2, 0, 2},
                                           {23, 7, 1, 1, 9, 0}};
  for (int32_t mode : {0, 1})
    for (int32_t depth : {0, 1}) {
      const int32_t bytes = depth == 0 ? 2 : 4;
      fillDepth = depth;
      std::vector<RowGeometry> geometries = padded;
      for (RowGeometry &g : geometries) g.rowPad *= bytes;
      const std::vector<RowLayout> layouts = {{1, bytes, bytes}, {1, bytes, 3 * bytes}};
      const std::string name =
          std::string(kernels[v].name) + (mode ? " cubic" : " bilinear") + (depth ? " 32F" : " 16U");
      const int compared = compareRowVariants(
          name, [&](int32_t b, int32_t) { return kernels[0].rows[mode][depth][b]; },
          [&](int32_t b, int32_t) { return kernels[v].rows[mode][depth][b]; }, layouts, geometries, false,
          [&](const zox::WarpSource &s, const zox::WarpRows &r) {
            return zox::floatRowVectorFits(s, r, mode == 1);
          },
          fill, wild, wild && depth == 1 ? sameOrBothNaN : equal);
      EXPECT_EQ(compared, 2 * 7 * 2 * kMaxCount) << name;
    }
}

// Nearest-neighbour rows of pixel order with 1, 3 and 4 channels in every depth: whole pixels are copied, so
// the bytes must be equal whatever the samples are (random bytes: NaNs too).
class WarpNearestRows : public ::testing::TestWithParam<int32_t> {};

TEST_P(WarpNearestRows, EqualsTheScalarTwin) {
  const zox::VariantTable<zox::NearestRowKernel> &kernels = zox::nearestRowTable();
  ASSERT_STREQ(kernels[0].name, "scalar");
  const int32_t v = GetParam();
  if (!kernels.runs(v)) GTEST_SKIP() << kernels[v].name << " does not run on this processor";
  auto index = [](int32_t channels) { return channels == 1 ? 0 : channels == 3 ? 1 : 2; };
  // Row pads in samples; the vector rows need two columns and rows (bilinear8uVectorFits).
  const std::vector<RowGeometry> padded = {
      {2, 2, 0, 0, 0, 0}, {9, 6, 0, 0, 0, 0}, {9, 6, 0, 0, 0, 3}, {7, 5, 12, 30, 4, 1}, {16, 3, 3, 0, 0, 0}};
  int depthsCompared = 0;
  for (int32_t depth : {0, 1, 2}) {
    const int32_t b = depth == 0 ? 1 : depth == 1 ? 2 : 4;
    const std::vector<RowLayout> layouts = {{1, b, b},         {1, 3 * b, 3 * b}, {1, b, 2 * b},
                                            {3, 3 * b, 3 * b}, {3, 4 * b, 4 * b}, {3, 3 * b, 4 * b},
                                            {4, 4 * b, 4 * b}, {4, 5 * b, 5 * b}};
    std::vector<RowGeometry> geometries = padded;
    for (RowGeometry &g : geometries) g.rowPad *= b;
    // A row may leave depths or channel counts to narrower rows (null entries): those are not its own.
    std::vector<RowLayout> own;
    for (const RowLayout &l : layouts)
      if (kernels[v].rows[depth][0][index(l.channels)] && kernels[v].rows[depth][1][index(l.channels)])
        own.push_back(l);
    if (own.empty()) continue;
    const std::string name = std::string(kernels[v].name) + " nearest depth " + std::to_string(depth);
    const int compared = compareRowVariants(
        name, [&](int32_t bd, int32_t c) { return kernels[0].rows[depth][bd][index(c)]; },
        [&](int32_t bd, int32_t c) { return kernels[v].rows[depth][bd][index(c)]; }, own, geometries, true,
        {}, {}, true, {}, b);
    EXPECT_EQ(compared, int(own.size()) * 5 * 2 * kMaxCount) << name;
    ++depthsCompared;
  }
  EXPECT_GE(depthsCompared, 1) << kernels[v].name;
}
INSTANTIATE_TEST_SUITE_P(Rows, WarpNearestRows, ::testing::ValuesIn(vectorRows(zox::nearestRowTable())),
                         rowNamer(zox::nearestRowTable()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpNearestRows);

// Finite samples of every size (random exponents, subnormals, +-0, the largest floats) and infinite ones, on
// points inside, on and past the edges: every NaN that arises is the processor's default NaN, so the bytes
// must be equal.
class WarpFloatRows : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (!zox::floatRowTable().runs(GetParam()))
      GTEST_SKIP() << zox::floatRowTable()[GetParam()].name << " does not run on this processor";
  }
};

TEST_P(WarpFloatRows, EqualsTheScalarTwin) {
  std::mt19937 rng(23);
  fill = [&](std::vector<uint8_t> &pixels) {
    if (fillDepth != 1) return;
    const float special[] = {0.0f, -0.0f, 3.4e38f, -3.4e38f, 1e-40f, INFINITY, -INFINITY, 1.0f};
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
      uint32_t bits;
      std::memcpy(&bits, &pixels[i], 4);
      float f;
      std::memcpy(&f, &bits, 4);
      if (!std::isfinite(f) || rng() % 8 == 0) f = special[rng() % 8];
      std::memcpy(&pixels[i], &f, 4);
    }
  };
  compareFloatRows(GetParam(), false);
}

// Random bytes as samples (NaNs of many payloads) and NaN or infinite points: where two different NaNs meet,
// which one a float operation passes on depends on the compiler's operand order (in the scalar row too), so a
// NaN result need only be NaN; every other sample is compared bit for bit.
TEST_P(WarpFloatRows, AgreesOnNaNSamplesAndWildPoints) {
  fill = {};
  compareFloatRows(GetParam(), true);
}
INSTANTIATE_TEST_SUITE_P(Rows, WarpFloatRows, ::testing::ValuesIn(vectorRows(zox::floatRowTable())),
                         rowNamer(zox::floatRowTable()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpFloatRows);

// Where the kernels take the vector rows: integer buffer coordinates and bounds that are floats, a buffer
// that starts at or after column 0, and for cubic at least four columns.
TEST(WarpFloatRowsFit, VectorFitConditions) {
  zox::WarpSource s{};
  s.lastX = s.imageLastX = 40;
  s.lastY = s.imageLastY = 30;
  zox::WarpRows rows{};
  rows.right = 40;
  rows.bottom = 30;
  EXPECT_TRUE(zox::floatRowVectorFits(s, rows, false));
  EXPECT_TRUE(zox::floatRowVectorFits(s, rows, true));
  s.lastX = 2;  // three columns: no cubic window
  EXPECT_TRUE(zox::floatRowVectorFits(s, rows, false));
  EXPECT_FALSE(zox::floatRowVectorFits(s, rows, true));
  s.lastX = 40;
  rows.right = 40.5000001;  // not a float
  EXPECT_FALSE(zox::floatRowVectorFits(s, rows, false));
  rows.right = 40;
  s.originX = -1;
  EXPECT_FALSE(zox::floatRowVectorFits(s, rows, false));
}

}  // namespace
