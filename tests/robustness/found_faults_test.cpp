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
