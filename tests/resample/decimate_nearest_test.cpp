// Nearest decimation of three-byte pixels, which move as shuffled groups or overlapping four-byte words:
// exact-size buffers (a byte read or written past the last sample shows under AddressSanitizer), rows wider
// than one chunk of columns, destination pixels beside the written ones kept, every width up to a few chunks'
// edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "resample/decimate.hpp"
#include "resample/decimate_nearest_rows.hpp"

namespace {

TEST(DecimateNearest, ThreeBytePixelsMatchTheSampledSourceExactly) {
  std::mt19937 rng(31);
  const zox::DecimateKernel kernel = zox::decimateKernel(ZOX_DEPTH_8U, zox::kDecimateNearest);
  for (const int32_t W : {1, 2, 3, 5, 255, 256, 257, 300, 513})
    for (const int32_t pad : {0, 1})  // destination pixels beyond the written ones
      for (const float sx : {2.0f, 1.5f, 3.0f})
        for (const bool clamped : {false, true}) {  // columns past the source's last one sample it
          SCOPED_TRACE(::testing::Message()
                       << "W " << W << " pad " << pad << " sx " << sx << " clamped " << clamped);
          const int32_t H = 3, fullW = int32_t(W * sx) + (sx == 1.5f ? 1 : 0);
          // Clamped: the last destination row samples the source's last row, whose last pixel ends the area.
          const int32_t srcW = clamped ? (fullW + 1) / 2 : fullW, srcH = clamped ? 2 * H - 1 : 2 * H;
          std::vector<uint8_t> src(size_t(srcW) * srcH * 3);
          for (uint8_t &b : src) b = uint8_t(rng());
          const int32_t dstPixels = W + pad;
          std::vector<uint8_t> dst(size_t(dstPixels) * H * 3);
          for (uint8_t &b : dst) b = uint8_t(rng());
          std::vector<uint8_t> expected = dst;
          const float x0 = sx == 1.5f ? 0.5f : 0.0f;
          for (int32_t i = 0; i < H; ++i)
            for (int32_t j = 0; j < W; ++j) {
              double x = x0;
              for (int32_t k = 0; k < j; ++k) x += double(sx);
              const int32_t sj = std::min(int32_t(x), srcW - 1);
              std::memcpy(&expected[(size_t(i) * dstPixels + j) * 3], &src[(size_t(2 * i) * srcW + sj) * 3],
                          3);
            }
          zox::DecimateView v{};
          v.src = src.data();
          v.dst = dst.data();
          v.dstChanStep = 1, v.channelSpan = 3, v.dstPixStep = 3, v.dstWidthSpan = std::ptrdiff_t(W) * 3;
          v.dstRowStep = std::ptrdiff_t(dstPixels) * 3, v.dstHeightSpan = v.dstRowStep * H;
          v.srcChanStep = 1, v.srcPixStep = 3, v.srcWidthSpan = std::ptrdiff_t(srcW) * 3;
          v.srcRowStep = std::ptrdiff_t(srcW) * 3, v.srcHeightSpan = v.srcRowStep * srcH;
          v.sx = sx, v.sy = 2.0f;
          float px = x0, py = 0.0f;
          ASSERT_EQ(kernel(v, &px, &py), 1);
          ASSERT_EQ(dst, expected);
        }
}

}  // namespace

namespace {

// Every row of the shuffle table copies the bytes of the scalar row: widths across group and chunk edges,
// scale factors whose groups hold one to five pixels, source pixels of three and four bytes, clamped ends in
// the source's last row, misaligned and padded rows, bands; exact-size buffers (a byte touched past either
// shows under AddressSanitizer) pre-filled differently, so bytes outside the written pixels must keep them.
TEST(DecimateNearest, ShuffleRowsEqualScalar) {
  const auto &table = zox::decimateNearestTable();
  ASSERT_STREQ(table[0].name, "scalar");
  if (table.size() == 1) GTEST_SKIP() << "this build has no vector row";
  std::mt19937 rng(8);
  for (int32_t r = 1; r < table.size(); ++r) {
    if (!table.runs(r)) {
      std::printf("row %s does not run on this processor: not compared\n", table[r].name);
      continue;
    }
    SCOPED_TRACE(table[r].name);
    for (const int32_t W : {1, 2, 3, 4, 5, 6, 7, 11, 17, 31, 255, 256, 257, 301, 600})
      for (const float sx : {2.0f, 1.5f, 1.0f, 1.25f, 3.0f, 5.0f, 6.0f})
        for (const int32_t srcPix : {3, 4})
          for (const bool clamped : {false, true}) {
            const int32_t misalign = W % 4, pad = W % 3;
            const float x0 = W % 2 ? 0.5f : 0.0f;
            const int32_t H = 3, fullW = int32_t(x0 + W * sx) + 1;
            const int32_t srcW = clamped ? (fullW + 1) / 2 : fullW, srcH = clamped ? 2 * H - 1 : 2 * H;
            SCOPED_TRACE(::testing::Message()
                         << "W " << W << " sx " << sx << " srcPix " << srcPix << " clamped " << clamped);
            const std::ptrdiff_t sRow = std::ptrdiff_t{srcW} * srcPix + pad,
                                 dRow = std::ptrdiff_t{W} * 3 + pad;
            // The last row ends at the last pixel's last processed byte.
            std::vector<uint8_t> src(size_t(misalign + sRow * (srcH - 1) + std::ptrdiff_t{srcW} * srcPix));
            for (uint8_t &b : src) b = uint8_t(rng());
            std::vector<uint8_t> a(size_t(misalign + dRow * (H - 1) + std::ptrdiff_t{W} * 3)), b(a.size());
            for (uint8_t &x : a) x = uint8_t(rng());
            for (uint8_t &x : b) x = uint8_t(rng());
            const std::vector<uint8_t> a0 = a, b0 = b;
            for (const auto &band : {std::pair<int, int>{0, 0}, {1, 3}}) {
              a = a0, b = b0;
              const auto view = [&](std::vector<uint8_t> &dst) {
                zox::DecimateView v{};
                v.src = src.data() + misalign;
                v.dst = dst.data() + misalign;
                v.dstChanStep = 1, v.channelSpan = 3, v.dstPixStep = 3,
                v.dstWidthSpan = std::ptrdiff_t(W) * 3;
                v.dstRowStep = dRow, v.dstHeightSpan = dRow * H;
                v.srcChanStep = 1, v.srcPixStep = srcPix, v.srcWidthSpan = std::ptrdiff_t(srcW) * srcPix;
                v.srcRowStep = sRow, v.srcHeightSpan = sRow * srcH;
                v.sx = sx, v.sy = 2.0f;
                v.bandBegin = band.first, v.bandEnd = band.second;
                return v;
              };
              float ax = x0, ay = 0.0f, bx = x0, by = 0.0f;
              ASSERT_EQ(zox::decimateNearest8u(table[r], view(a), &ax, &ay), 1);
              ASSERT_EQ(zox::decimateNearest8u(zox::kDecimateNearestScalar, view(b), &bx, &by), 1);
              EXPECT_EQ(ax, bx);
              EXPECT_EQ(ay, by);
              const int32_t i0 = band.second ? band.first : 0, i1 = band.second ? band.second : H;
              for (std::size_t e = 0; e < a.size(); ++e) {
                const std::ptrdiff_t rel = std::ptrdiff_t(e) - misalign;
                const std::ptrdiff_t i = rel < 0 ? -1 : rel / dRow, col = rel < 0 ? 0 : rel % dRow;
                if (i >= i0 && i < i1 && col < std::ptrdiff_t{W} * 3) {
                  ASSERT_EQ(a[e], b[e]) << "row " << i << " byte " << col;
                } else {
                  ASSERT_EQ(a[e], a0[e]) << "written outside: row " << i << " byte " << col;
                  ASSERT_EQ(b[e], b0[e]);
                }
              }
            }
          }
  }
}

}  // namespace
