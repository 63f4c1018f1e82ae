// Nearest decimation of three-byte pixels, which move as overlapping four-byte words: exact-size buffers
// (a byte read or written past the last sample shows under AddressSanitizer), rows wider than one chunk of
// columns, destination pixels beside the written ones kept, every width up to a few chunks' edges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "resample/decimate.hpp"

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
