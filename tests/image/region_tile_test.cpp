// Tile leases (request, hand-out, address stored back before release, moves) and the tile's plain header.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::TileEvent;
using zoxtest::TileProvider;

// Builds the shared 8-bit, three-channel picture from a fixed seed, so each run sees the same
// bytes. At the default 40 by 24, tiles of 16 by 8 make a 3 by 3 grid whose last column is only 8
// pixels wide.
Image sample(int32_t w = 40, int32_t h = 24) {
  Image img(ZOX_DEPTH_8U, 3, w, h);
  img.fillRandom(11);
  return img;
}

TEST(TileLease, HandsOutTheTileAndStoresItsAddressBackBeforeRelease) {
  Image img = sample();
  TileProvider tiles(img, 16, 8);
  {
    zox::TileLease a(tiles.get(), 1, 0, ZOX_TILE_READ);
    zox::TileLease b(tiles.get(), 2, 1, ZOX_TILE_WRITE);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a.data(), b.data());
    // Pixel (16, 0) is the first of tile (1, 0).
    EXPECT_EQ(a.data()[0], img.at<uint8_t>(16, 0, 0));
    // Samples are interleaved by three, so byte 5 is 1 * 3 + 2: channel 2 of the tile's second
    // pixel, which is x = 17 in the full image.
    EXPECT_EQ(a.data()[5], img.at<uint8_t>(17, 0, 2));
    // Released out of request order: each release names its own tile by address.
    uint8_t *aData = a.data();
    a.release();
    EXPECT_FALSE(a);
    // Requesting b left b's address in tileData, so finding aData here shows that release() wrote
    // a's own address back first.
    EXPECT_EQ(tiles.get()->tileInfo->tileData, aData);
    EXPECT_EQ(tiles.protocolError(), "tile (2, 1) still held; ");
  }
  const std::vector<TileEvent> &ev = tiles.events();
  // Two requests, the explicit release of a, and the release of b when its scope ended. The
  // destructor of a adds no event because a was already empty.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].mode, ZOX_TILE_READ);
  EXPECT_EQ(ev[1].mode, ZOX_TILE_WRITE);
  EXPECT_EQ(ev[2].mode, ZOX_TILE_RELEASE);
  EXPECT_EQ(ev[2].tileX, 1);
  EXPECT_EQ(ev[3].mode, ZOX_TILE_RELEASE);
  EXPECT_EQ(ev[3].tileX, 2);
  EXPECT_EQ(ev[3].tileY, 1);
  EXPECT_EQ(tiles.protocolError(), "");
}

TEST(TileLease, ARefusedTileHoldsNothingAndIsNotReleased) {
  Image img = sample();
  TileProvider tiles(img, 16, 8);
  // Requests count from zero, so this refuses the very first one.
  tiles.failRequest(0);
  {
    zox::TileLease lease(tiles.get(), 0, 0, ZOX_TILE_READ);
    EXPECT_FALSE(lease);
    EXPECT_EQ(lease.data(), nullptr);
  }
  // Only the request is logged; a lease that got no tile must not send a release when it is
  // destroyed.
  EXPECT_EQ(tiles.events().size(), 1u);
  EXPECT_EQ(tiles.protocolError(), "");
}

// Refuses every request by leaving tileData as it finds it.
void ZOX_STDCALL silentRefusal(const ZoxImage *, int32_t, int32_t, int32_t) {}

TEST(TileLease, ACallbackThatStoresNothingGivesNoTile) {
  uint8_t pixels[64] = {};
  // tileData starts out non-null on purpose: unless the lease clears it before the callback runs,
  // the old pointer would look like a granted tile.
  ZoxTileInfo info{silentRefusal, nullptr, pixels, 8, 8};
  Image img = sample();
  ZoxImage tiled = *img.get();
  tiled.imageData = nullptr;
  tiled.tileInfo = &info;
  zox::TileLease lease(&tiled, 0, 0, ZOX_TILE_READ);
  EXPECT_FALSE(lease) << "the address left from an earlier tile is not taken";
}

TEST(TileLease, MovesTransferTheHoldAndAssignmentReleasesTheOldTile) {
  Image img = sample();
  TileProvider tiles(img, 16, 8);
  {
    zox::TileLease a(tiles.get(), 0, 0, ZOX_TILE_READ);
    zox::TileLease b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    zox::TileLease c(tiles.get(), 1, 1, ZOX_TILE_READ);
    b = std::move(c);  // tile (0, 0) goes back now, (1, 1) is held by b
    // Two requests and one release: building b from a made no callback, since the hold only
    // changed owner.
    ASSERT_EQ(tiles.events().size(), 3u);
    EXPECT_EQ(tiles.events()[2].mode, ZOX_TILE_RELEASE);
    EXPECT_EQ(tiles.events()[2].tileX, 0);
    EXPECT_EQ(tiles.protocolError(), "tile (1, 1) still held; ");
    a.release();  // moved-from: nothing to release
  }
  EXPECT_EQ(tiles.events().size(), 4u);
  EXPECT_EQ(tiles.protocolError(), "");
}

TEST(TileLease, AnUntiledHeaderGivesNoTile) {
  Image img = sample();
  zox::TileLease lease(img.get(), 0, 0, ZOX_TILE_READ);
  EXPECT_FALSE(lease);
}

TEST(TileHeader, DescribesOneTileAsAPlainImage) {
  Image img(ZOX_DEPTH_16U, 3, 50, 30, ZOX_PLANAR, 16);
  img.setRoi(2, 1, 2, 3, 4).setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_LEFT, 0);
  Image maskImg(ZOX_DEPTH_1U, 1, 50, 30);
  img.setMask(maskImg.get());
  TileProvider tiles(img, 24, 16);
  ZoxROI piece{0, 3, 4, 5, 6};
  // Only the address matters here, so four bytes can stand for a tile of 2304.
  uint8_t pixels[4];
  const ZoxImage t = zox::tileHeader(tiles.get(), pixels, &piece);
  EXPECT_EQ(t.width, 24);
  EXPECT_EQ(t.height, 16);
  // A planar row holds one channel: 24 pixels * 2 bytes = 48, already a multiple of the 16-byte
  // alignment.
  EXPECT_EQ(t.widthStep, 48);
  EXPECT_EQ(t.dataSize, 48 * 16 * 3);
  EXPECT_EQ(t.imageData, pixels);
  EXPECT_EQ(t.tileInfo, nullptr);
  EXPECT_EQ(t.maskImage, nullptr);
  EXPECT_EQ(t.roi, &piece);
  EXPECT_EQ(t.allocatedData, nullptr);
  EXPECT_EQ(t.nChannels, 3);
  EXPECT_EQ(t.depth, ZOX_DEPTH_16U);
  EXPECT_EQ(t.dataOrder, ZOX_PLANAR);
  EXPECT_EQ(t.alignment, 16);
  EXPECT_EQ(t.borderMode[2], ZOX_BORDER_MIRROR);
  EXPECT_EQ(zox::validateImage(&t), 0);
}

}  // namespace
