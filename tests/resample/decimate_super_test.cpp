// Super-sampling kernel rows: every vector row of the table stores exactly the scalar row's bytes and
// positions, for even and odd destination row counts (the vector horizontal pass takes rows in pairs), every
// channel count, packed, gathered and plane-order sources, padded and misaligned rows, extreme values, under
// every rounding mode; the integer path of whole-pixel cells against the general passes, also in calls
// large enough to be streamed to the destination, whole and in bands.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "resample/decimate.hpp"

namespace {

struct Layout {
  const char *name;
  bool planar;
  int32_t extraChannels;  // interleaved pixels holding channels that are not processed (a gathered source)
};

template <class T>
T randomSample(std::mt19937 &rng, bool extreme) {
  if constexpr (std::is_same_v<T, float>) {
    if (extreme && rng() % 4 == 0) {
      const float specials[] = {std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min(),
                                -0.0f,
                                1e30f,
                                -1e-30f};
      return specials[rng() % 6];
    }
    return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
  } else {
    if (extreme) return rng() % 2 ? std::numeric_limits<T>::max() : T(rng() % 3);
    return T(rng());
  }
}

template <class T>
void compareRows(int32_t slot) {
  const auto &table = zox::decimateSuperTable();
  if (table.size() == 1) GTEST_SKIP() << "this build has no vector row";
  std::mt19937 rng(77 + slot);
  const Layout layouts[] = {{"packed", false, 0}, {"gathered", false, 1}, {"planes", true, 0}};
  const struct {
    float sx, sy;
  } scales[] = {{2.0f, 2.0f}, {1.5f, 1.5f}, {3.0f, 1.25f}, {float(4.0 / 3.0), 2.5f},
                {1.0f, 3.0f}, {7.0f, 1.0f}};
  const std::ptrdiff_t size = sizeof(T);
  int compared = 0;
  for (int32_t row = 1; row < table.size(); ++row) {
    if (!table.runs(row)) {
      std::printf("row %s does not run on this processor: not compared\n", table[row].name);
      continue;
    }
    const zox::DecimateKernel vec = table[row].kernel[slot], ref = table[0].kernel[slot];
    for (const Layout &lay : layouts)
      for (int32_t nc = 1; nc <= 5; ++nc)
        for (const auto &sc : scales)
          for (int32_t H = 1; H <= 9; ++H)
            for (const int32_t W : {1, 2, 3, 5, 8, 13})
              for (const bool extreme : {false, true}) {
                const float px0 = rng() % 3 == 0 ? 0.37f : 0.0f, py0 = rng() % 3 == 0 ? 1.61f : 0.0f;
                // Source with every cell inside, plus padding and an odd element offset.
                const std::ptrdiff_t srcW = std::ptrdiff_t(std::ceil((W + 2) * sc.sx)) + 2;
                const std::ptrdiff_t srcH = std::ptrdiff_t(std::ceil((H + 2) * sc.sy)) + 2;
                const std::ptrdiff_t pix = lay.planar ? 1 : nc + lay.extraChannels;
                const std::ptrdiff_t rowStep = srcW * pix + 3;  // elements
                const std::ptrdiff_t plane = lay.planar ? rowStep * srcH : 0;
                const std::ptrdiff_t srcElems = (lay.planar ? plane * nc : rowStep * srcH) + 1;
                std::vector<uint8_t> src(size_t(srcElems * size + 1));
                for (std::ptrdiff_t e = 0; e < srcElems; ++e) {
                  const T v = randomSample<T>(rng, extreme);
                  std::memcpy(src.data() + 1 + e * size, &v, sizeof v);
                }
                const std::ptrdiff_t dpix = lay.planar ? 1 : nc + lay.extraChannels;
                const std::ptrdiff_t drow = W * dpix + 1;
                const std::ptrdiff_t dplane = lay.planar ? drow * H : 0;
                const std::ptrdiff_t dstElems = lay.planar ? dplane * nc : drow * H;
                std::vector<uint8_t> a(size_t(dstElems * size + 3), 0xA5), b = a;
                zox::DecimateView v{};
                v.src = src.data() + 1 + size;  // one element in: an odd address for 16U and 32F
                v.srcChanStep = lay.planar ? plane : 1;
                v.srcPixStep = pix;
                v.srcRowStep = rowStep;
                v.srcWidthSpan = (srcW - 1) * pix;
                v.srcHeightSpan = (srcH - 1) * rowStep;
                v.dstChanStep = lay.planar ? dplane : 1;
                v.channelSpan = v.dstChanStep * nc;
                v.dstPixStep = dpix;
                v.dstWidthSpan = W * dpix;
                v.dstRowStep = drow;
                v.dstHeightSpan = H * drow;
                v.sx = sc.sx;
                v.sy = sc.sy;
                float ax = px0, ay = py0, bx = px0, by = py0;
                v.dst = a.data() + 3;
                ASSERT_EQ(ref(v, &ax, &ay), 1);
                v.dst = b.data() + 3;
                ASSERT_EQ(vec(v, &bx, &by), 1);
                ASSERT_TRUE(a == b) << table[row].name << " " << lay.name << " nc " << nc << " scale "
                                    << sc.sx << "x" << sc.sy << " W " << W << " H " << H << " extreme "
                                    << extreme;
                ASSERT_EQ(ax, bx);
                ASSERT_EQ(ay, by);
                ++compared;
              }
  }
  if (compared == 0) GTEST_SKIP() << "no vector row runs on this processor";
}

TEST(DecimateSuperRows, Vector8uEqualsScalar) { compareRows<uint8_t>(0); }
TEST(DecimateSuperRows, Vector16uEqualsScalar) { compareRows<uint16_t>(1); }
TEST(DecimateSuperRows, Vector32fEqualsScalar) { compareRows<float>(2); }

// The caller's rounding mode reaches the kernels (and every band of a threaded call), so the vector twins
// must equal the scalar passes under every mode: a weight-1 step as one single-precision sum equals the
// double sum rounded to single precision under directed rounding too (the float values are doubles, so
// rounding the exact sum up, down or toward zero first to double and then to float lands where rounding it to
// float does).
TEST(DecimateSuperRows, VectorRowsEqualScalarUnderEveryRoundingMode) {
  const int saved = std::fegetround();
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(testing::Message() << "rounding mode " << mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    compareRows<uint8_t>(0);
    compareRows<uint16_t>(1);
    compareRows<float>(2);
    std::fesetround(saved);
    if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) return;
  }
}

TEST(DecimateSuperRows, TableListsScalarFirstAndDispatchesToTheWidestRowThatRuns) {
  const auto &table = zox::decimateSuperTable();
  ASSERT_STREQ(table[0].name, "scalar");
  int32_t widest = 0;
  for (int32_t i = 1; i < table.size(); ++i) {
    EXPECT_GT(int(table[i].isa), int(table[i - 1].isa));
    if (table.runs(i)) widest = i;
  }
  EXPECT_EQ(zox::decimateKernel(ZOX_DEPTH_8U, zox::kDecimateSuper), table[widest].kernel[0]);
  EXPECT_EQ(zox::decimateKernel(ZOX_DEPTH_16U, zox::kDecimateSuper), table[widest].kernel[1]);
  EXPECT_EQ(zox::decimateKernel(ZOX_DEPTH_32F, zox::kDecimateSuper), table[widest].kernel[2]);
}

}  // namespace

namespace {

// The integer path for cells of whole source pixels (integer scales, integer start) against the general
// single-precision passes, for every row of the table. 8U: sources built so that the cells take every sum
// the box can produce; 16U and 32F: random and extreme samples (32F: signed zeros, denormals, infinities).
struct Cells {
  int32_t sx, sy;
};

template <class T>
void compareWholePixelCells(int32_t slot, const std::vector<Cells> &cells, int32_t maxChannels) {
  const auto &table = zox::decimateSuperTable();
  std::mt19937 rng(500 + slot);
  const std::ptrdiff_t size = sizeof(T);
  int compared = 0;
  for (const Cells &cell : cells)
    for (int32_t nc = 1; nc <= maxChannels; ++nc)
      for (const bool planar : {false, true})
        for (const bool firstRowsToo : {true, false}) {  // a start at row/column 0, or one cell in
          const int64_t top = std::is_same_v<T, uint8_t> ? int64_t(255) * cell.sx * cell.sy : 0;
          // 8U: one destination element per possible sum (in every channel), else a fixed width.
          const std::ptrdiff_t W = std::is_same_v<T, uint8_t> ? std::ptrdiff_t((top + 1 + 7) / 8) : 37;
          const std::ptrdiff_t H = std::is_same_v<T, uint8_t> ? 8 : 7;
          const std::ptrdiff_t start = firstRowsToo ? 0 : 1;
          const std::ptrdiff_t srcW = (W + start) * cell.sx + 1, srcH = (H + start) * cell.sy + 1;
          const std::ptrdiff_t pix = planar ? 1 : nc, rowStep = srcW * pix + 1;
          const std::ptrdiff_t plane = planar ? rowStep * srcH : 0;
          std::vector<uint8_t> src(size_t(((planar ? plane * nc : rowStep * srcH) + 2) * size));
          auto put = [&](std::ptrdiff_t e, T value) {
            std::memcpy(src.data() + (e + 1) * size, &value, size);
          };
          for (std::ptrdiff_t e = 0; e + 1 < std::ptrdiff_t(src.size() / size); ++e)
            put(e, randomSample<T>(rng, rng() % 4 == 0));
          if constexpr (std::is_same_v<T, uint8_t>) {
            // Cell (j, k) of channel c sums to (8j + k + 7c) mod (top + 1): spread over its samples.
            for (std::ptrdiff_t k = 0; k < H; ++k)
              for (std::ptrdiff_t j = 0; j < W; ++j)
                for (int32_t c = 0; c < nc; ++c) {
                  int64_t left = (8 * j + k + 7 * c) % (top + 1);
                  for (int32_t q = 0; q < cell.sy; ++q)
                    for (int32_t p = 0; p < cell.sx; ++p) {
                      const uint8_t value = uint8_t(std::min<int64_t>(left, 255));
                      left -= value;
                      const std::ptrdiff_t x = (j + start) * cell.sx + p, y = (k + start) * cell.sy + q;
                      put(y * rowStep + x * pix + c * (planar ? plane : 1), value);
                    }
                }
          }
          const std::ptrdiff_t dpix = planar ? 1 : nc, drow = W * dpix + 2, dplane = planar ? drow * H : 0;
          const std::ptrdiff_t dstElems = planar ? dplane * nc : drow * H;
          std::vector<uint8_t> general(size_t(dstElems * size + 1), 0x5A);
          zox::DecimateView v{};
          v.src = src.data() + size;
          v.srcChanStep = planar ? plane : 1;
          v.srcPixStep = pix;
          v.srcRowStep = rowStep;
          v.srcWidthSpan = srcW * pix;
          v.srcHeightSpan = srcH * rowStep;
          v.dstChanStep = planar ? dplane : 1;
          v.channelSpan = v.dstChanStep * nc;
          v.dstPixStep = dpix;
          v.dstWidthSpan = W * dpix;
          v.dstRowStep = drow;
          v.dstHeightSpan = H * drow;
          v.sx = float(cell.sx);
          v.sy = float(cell.sy);
          const float p0x = float(start * cell.sx), p0y = float(start * cell.sy);
          float gx = p0x, gy = p0y;
          v.dst = general.data() + 1;
          ASSERT_EQ(zox::kDecimateSuperGeneral[slot](v, &gx, &gy), 1);
          for (int32_t row = 0; row < table.size(); ++row) {
            if (!table.runs(row)) continue;
            std::vector<uint8_t> fast(general.size(), 0x5A);
            float fx = p0x, fy = p0y;
            v.dst = fast.data() + 1;
            ASSERT_EQ(table[row].kernel[slot](v, &fx, &fy), 1);
            ASSERT_TRUE(fast == general)
                << table[row].name << " cells " << cell.sx << "x" << cell.sy << " nc " << nc
                << (planar ? " planes" : " pixels") << " start " << start;
            ASSERT_EQ(fx, gx);
            ASSERT_EQ(fy, gy);
            ++compared;
          }
        }
  EXPECT_GT(compared, 0);
}

const std::vector<Cells> kCells = {{2, 2}, {1, 2}, {2, 1}, {3, 3}, {2, 3}, {4, 4}, {5, 1}, {1, 7}};

TEST(DecimateSuperWholePixels, IntegerPath8uEqualsTheGeneralPassForEverySum) {
  compareWholePixelCells<uint8_t>(0, kCells, 4);
  compareWholePixelCells<uint8_t>(0, {{8, 8}, {16, 15}}, 1);  // the largest table (sums up to 61200)
  compareWholePixelCells<uint8_t>(0, {{1, 70}, {3, 65}}, 1);  // cells of more than 64 source rows
}
TEST(DecimateSuperWholePixels, IntegerPath16uEqualsTheGeneralPass) {
  std::vector<Cells> cells = kCells;
  cells.push_back({16, 16});  // 65535 x 256 < 2^24: still exact in single precision
  cells.push_back({2, 67});   // more than 64 source rows a cell
  compareWholePixelCells<uint16_t>(1, cells, 4);
}
TEST(DecimateSuperWholePixels, FloatPath32fEqualsTheGeneralPass) {
  std::vector<Cells> cells = kCells;
  cells.push_back({16, 16});
  cells.push_back({2, 67});
  compareWholePixelCells<float>(2, cells, 4);
}

}  // namespace

namespace {

// Calls large enough (source and destination together past a few megabytes) that the rows of whole-pixel
// cells are streamed to the destination (16-byte aligned rows straight from the vector pass, others through
// a stage): every row of the table against the general scalar passes, the destination at offset 0 and at an
// odd byte offset, with row steps that move each row's start against a 16-byte block (so aligned rows and
// every head and tail length occur), also split into bands as the threads run it.
struct StreamCase {
  int32_t nc, cell, W, H, dstOffset;
  bool planar;
};

template <class T>
void compareStreamed(int32_t slot, const std::vector<StreamCase> &cases) {
  const auto &table = zox::decimateSuperTable();
  std::mt19937 rng(900 + slot);
  const std::ptrdiff_t size = sizeof(T);
  int compared = 0;
  for (const StreamCase &sc : cases)
    for (const int32_t offset : {0, sc.dstOffset}) {
      const std::ptrdiff_t W = sc.W, H = sc.H, nc = sc.nc, cell = sc.cell;
      const std::ptrdiff_t srcW = W * cell + 1, srcH = H * cell + 1;
      const std::ptrdiff_t pix = sc.planar ? 1 : nc, rowStep = srcW * pix + 1;
      const std::ptrdiff_t plane = sc.planar ? rowStep * srcH : 0;
      std::vector<uint8_t> src(size_t(((sc.planar ? plane * nc : rowStep * srcH) + 1) * size));
      for (std::ptrdiff_t e = 0; e + 1 < std::ptrdiff_t(src.size()) / size; ++e) {
        const T value = randomSample<T>(rng, rng() % 8 == 0);
        std::memcpy(src.data() + e * size, &value, sizeof value);
      }
      // Odd row steps (in elements) move every row's start against a 16-byte block.
      const std::ptrdiff_t dpix = sc.planar ? 1 : nc, drow = W * dpix + 3,
                           dplane = sc.planar ? drow * H + 5 : 0;
      const std::ptrdiff_t dstElems = sc.planar ? dplane * nc : drow * H;
      std::vector<uint8_t> fill(size_t(dstElems * size + offset + 16));
      for (uint8_t &b : fill) b = uint8_t(rng());
      zox::DecimateView v{};
      v.src = src.data();
      v.srcChanStep = sc.planar ? plane : 1;
      v.srcPixStep = pix;
      v.srcRowStep = rowStep;
      v.srcWidthSpan = srcW * pix;
      v.srcHeightSpan = srcH * rowStep;
      v.dstChanStep = sc.planar ? dplane : 1;
      v.channelSpan = v.dstChanStep * nc;
      v.dstPixStep = dpix;
      v.dstWidthSpan = W * dpix;
      v.dstRowStep = drow;
      v.dstHeightSpan = H * drow;
      v.sx = float(cell);
      v.sy = float(cell);
      std::vector<uint8_t> general = fill;
      float gx = 0.0f, gy = 0.0f;
      v.dst = general.data() + offset;
      ASSERT_EQ(zox::kDecimateSuperGeneral[slot](v, &gx, &gy), 1);
      for (int32_t row = 0; row < table.size(); ++row) {
        if (!table.runs(row)) continue;
        std::vector<uint8_t> whole = fill, banded = fill;
        float fx = 0.0f, fy = 0.0f;
        v.dst = whole.data() + offset;
        ASSERT_EQ(table[row].kernel[slot](v, &fx, &fy), 1);
        const std::string what = std::string(table[row].name) + " nc " + std::to_string(nc) + " cells " +
                                 std::to_string(cell) + " W " + std::to_string(W) + " offset " +
                                 std::to_string(offset) + (sc.planar ? " planes" : "");
        ASSERT_TRUE(whole == general) << what;
        ASSERT_EQ(fx, gx) << what;
        ASSERT_EQ(fy, gy) << what;
        v.dst = banded.data() + offset;
        for (const auto &band :
             {std::pair<std::ptrdiff_t, std::ptrdiff_t>{0, H / 3}, {H / 3, H / 3 + 1}, {H / 3 + 1, H}}) {
          zox::DecimateView part = v;
          part.bandBegin = band.first;
          part.bandEnd = band.second;
          float bx = 0.0f, by = 0.0f;
          ASSERT_EQ(table[row].kernel[slot](part, &bx, &by), 1);
        }
        v.bandBegin = v.bandEnd = 0;
        ASSERT_TRUE(banded == general) << what << " in bands";
        ++compared;
      }
    }
  EXPECT_GT(compared, 0);
}

TEST(DecimateSuperStreamed, LargeCalls8uEqualTheGeneralPass) {
  compareStreamed<uint8_t>(0, {{1, 2, 1001, 900, 1, false},
                               {3, 2, 517, 600, 6, false},
                               {4, 2, 403, 560, 13, false},
                               {2, 2, 611, 720, 3, true},
                               {1, 3, 700, 700, 9, false},
                               {3, 2, 1500, 200, 5, false}});  // rows longer than the stage
}
TEST(DecimateSuperStreamed, LargeCalls16uEqualTheGeneralPass) {
  compareStreamed<uint16_t>(1, {{1, 2, 1003, 440, 1, false}, {3, 2, 333, 450, 10, false}});
}
TEST(DecimateSuperStreamed, LargeCalls32fEqualTheGeneralPass) {
  compareStreamed<float>(2, {{1, 2, 999, 220, 3, false},
                             {2, 2, 505, 220, 8, false},
                             {1, 4, 300, 210, 0, false},
                             {1, 2, 1500, 150, 2, false}});
}

}  // namespace
