// Reduced cases that the random calls found, one named test each.
#include <gtest/gtest.h>

#include <cstring>

#include "support/support.hpp"
#include "zox.h"

namespace {

// zoxYUV2RGB with one tiled header as source and destination: the destination tile is held for WRITE while
// the source read requests the same tile again for READ.
TEST(FoundFaults, Yuv2RgbInPlaceOnTiledImageRequestsAHeldTile) {
  zoxtest::Image plain(ZOX_DEPTH_8U, 3, 8, 8);
  plain.fillRandom(1);
  std::memcpy(plain->colorModel, "YUV ", 4);
  std::memcpy(plain->channelSeq, "YUV ", 4);
  zoxtest::TileProvider tiles(plain, 8, 8);
  ZoxImage *t = tiles.get();
  const zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxYUV2RGB(t, t); });
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(tiles.protocolError(), "");
}

}  // namespace

namespace {

// zoxDecimateBlur, 8U, cubic, interleaved three channels whose third is alpha (two processed channels summed
// as lanes of three-sample pixels, written out through the per-channel split rows). A build of the kernels
// while they were being reworked wrote past the end of the scratch block here (AddressSanitizer:
// heap-buffer-overflow); kept as a regression case for that path.
TEST(FoundFaults, DecimateBlurCubicInterleavedAlphaStaysInScratch) {
  zoxtest::Image src(ZOX_DEPTH_8U, 3, 16, 5, ZOX_INTERLEAVED, 4, 3);
  zoxtest::Image dst(ZOX_DEPTH_8U, 3, 8, 5, ZOX_INTERLEAVED, 4, 3);
  src.fillRandom(1);
  dst.fillRandom(2);
  const zoxtest::Isolated r =
      zoxtest::runIsolated([&] { zoxDecimateBlur(src.get(), dst.get(), 1, 2, 1, 1, ZOX_INTER_CUBIC, 1, 1); });
  EXPECT_TRUE(r.reports.empty());
}

}  // namespace
