// Tiled sources and destinations give the untiled result, keep the tile protocol, and report refused tiles.
#include <gtest/gtest.h>

#include <sstream>

#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::TileProvider;

// One resize set-up shared by the untiled run and the three tiled runs. The scale is xDst/xSrc
// across and yDst/ySrc down, so 5, 2, 7, 3 enlarges by 2.5 and by about 2.33.
struct Case {
  int32_t depth, channels, order, mode;
  int32_t xDst, xSrc, yDst, ySrc;
  int32_t tileW, tileH;
  bool srcMask, dstMask, rois;
};

// The same case, size and seed give the same bytes, which lets a test rebuild an identical image
// instead of copying one. 32F goes through the float filler because random bytes could form NaN or
// infinity.
Image makeImage(const Case &c, int32_t w, int32_t h, uint32_t seed) {
  Image im(c.depth, c.channels, w, h, c.order);
  if (c.depth == ZOX_DEPTH_32F)
    im.fillRandomFloat(seed, -100.f, 100.f);
  else
    im.fillRandom(seed);
  return im;
}

// The untiled call sets the expected bytes; the same call is then repeated with the source, the
// destination and both behind tiles, each time on a fresh destination with the same starting
// content.
TEST(ZoomTiled, TiledSourceDestinationAndBothEqualUntiled) {
  const Case cases[] = {
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTER_LINEAR, 3, 1, 2, 1, 16, 8, false, false, false},
      {ZOX_DEPTH_8U, 1, ZOX_INTERLEAVED, ZOX_INTER_CUBIC, 5, 2, 7, 3, 8, 16, true, true, true},
      {ZOX_DEPTH_16U, 2, ZOX_PLANAR, ZOX_INTER_CUBIC, 1, 3, 2, 5, 8, 8, false, true, true},
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, ZOX_INTER_LINEAR, 7, 3, 3, 7, 24, 8, true, false, true},
      {ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, ZOX_INTER_NN, 3, 2, 1, 7, 8, 24, true, true, false},
      {ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, ZOX_INTER_NN, 5, 3, 9, 4, 16, 16, true, true, true},
      {ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, ZOX_INTER_LINEAR, 1, 7, 1, 1, 8, 8, false, false, true},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_INTER_NN, 7, 1, 7, 1, 64, 64, false, true, false},
  };
  uint32_t seed = 1;
  for (const Case &c : cases) {
    // Neither side is a multiple of a tile side in the table, so the last tile column and row are
    // only partly covered by the image.
    const int32_t sw = 37, sh = 29;
    // The first case covers both ways a result can fit: 37 * 3 = 111 columns are cut at 90, while
    // 29 * 2 = 58 rows leave part of the 85 untouched.
    const int32_t dw = c.xDst > c.xSrc ? 90 : 40, dh = c.yDst > c.ySrc ? 85 : 33;
    Image src = makeImage(c, sw, sh, seed++);
    Image sm(ZOX_DEPTH_1U, 1, sw + 3, sh + 2), dm(ZOX_DEPTH_1U, 1, dw + 5, dh + 1);
    sm.fillRandom(seed++), dm.fillRandom(seed++);
    // Image and mask ROIs start at different offsets, so mixing up their coordinates changes the
    // result. The source mask ROI, 28 x 25, is also smaller than the 30 x 27 source ROI.
    if (c.rois) {
      src.setRoi(0, 3, 2, 30, 27);
      sm.setRoi(0, 1, 2, 28, 25);
      dm.setRoi(0, 4, 1, dw, dh);
    }
    if (c.srcMask) src.setMask(sm.get());
    // Drawn once per case, outside the lambda, so every destination() starts from the same bytes
    // and pixels the resize must leave alone can be compared too.
    const uint32_t dstSeed = seed++;
    auto destination = [&] {
      Image d = makeImage(c, dw, dh, dstSeed);
      // Ends one pixel short of the right and bottom edges (5 + dw - 6 = dw - 1), so a write past
      // the ROI lands on pixels that are compared.
      if (c.rois) d.setRoi(0, 5, 3, dw - 6, dh - 4);
      if (c.dstMask) d.setMask(dm.get());
      return d;
    };
    std::ostringstream what;
    what << "depth " << c.depth << " ch " << c.channels << " mode " << c.mode << " tiles " << c.tileW << "x"
         << c.tileH;

    Image plain = destination();
    auto run = zoxtest::runIsolated(
        [&] { zoxResize(src.get(), plain.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
    ASSERT_TRUE(run.reports.empty()) << what.str() << ": " << run.reports.front();
    // Without this, a resize that did nothing would pass every comparison below.
    ASSERT_NE(plain.bytes(), destination().bytes()) << what.str() << ": nothing was written";

    {  // tiled source
      // The provider's header copies the ROI and mask of the image, so it is made after both are
      // set.
      TileProvider tiles(src, c.tileW, c.tileH);
      Image d = destination();
      run = zoxtest::runIsolated(
          [&] { zoxResize(tiles.get(), d.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
      EXPECT_TRUE(run.reports.empty()) << what.str();
      EXPECT_EQ(tiles.protocolError(), "") << what.str();
      EXPECT_GT(tiles.requests(), 0);
      EXPECT_EQ(d.bytes(), plain.bytes()) << what.str() << ": tiled source";
    }
    {  // tiled destination
      Image d = destination();
      TileProvider tiles(d, c.tileW, c.tileH);
      run = zoxtest::runIsolated(
          [&] { zoxResize(src.get(), tiles.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
      EXPECT_TRUE(run.reports.empty()) << what.str();
      EXPECT_EQ(tiles.protocolError(), "") << what.str();
      for (const zoxtest::TileEvent &e : tiles.events())
        EXPECT_NE(e.mode, ZOX_TILE_READ) << what.str() << ": a destination tile was read";
      // The result lies in the tile buffers until it is copied back. Only pixels are copied, so d
      // keeps its own row padding, which already matches that of plain.
      tiles.toPlain(d);
      EXPECT_EQ(d.bytes(), plain.bytes()) << what.str() << ": tiled destination";
    }
    {  // both tiled, different grids
      // Tile width and height are swapped: 16 x 8 destination tiles meet 8 x 16 source tiles.
      // Cases with square tiles keep equal tile sizes on both sides.
      TileProvider stiles(src, c.tileH, c.tileW);
      Image d = destination();
      TileProvider dtiles(d, c.tileW, c.tileH);
      run = zoxtest::runIsolated(
          [&] { zoxResize(stiles.get(), dtiles.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
      EXPECT_TRUE(run.reports.empty()) << what.str();
      EXPECT_EQ(stiles.protocolError(), "") << what.str();
      EXPECT_EQ(dtiles.protocolError(), "") << what.str();
      dtiles.toPlain(d);
      EXPECT_EQ(d.bytes(), plain.bytes()) << what.str() << ": both tiled";
    }
  }
}

// Destination tiles are visited row by row, left to right, each written once and released once.
TEST(ZoomTiled, DestinationTilesInOrder) {
  Image src(ZOX_DEPTH_8U, 1, 10, 10), dst(ZOX_DEPTH_8U, 1, 40, 30);
  src.fillRandom(1);
  // The ROI reaches down to y = 26, in tile row 3, but the 20 result rows end at y = 21, so row 3
  // must not be requested.
  dst.setRoi(0, 4, 2, 30, 25);
  TileProvider tiles(dst, 16, 8);
  auto run = zoxtest::runIsolated([&] { zoxResize(src.get(), tiles.get(), 3, 1, 2, 1, ZOX_INTER_LINEAR); });
  ASSERT_TRUE(run.reports.empty());
  // The rectangle is 30 x 20 at (4, 2): tile columns 0..2, rows 0..2.
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const zoxtest::TileEvent &e : tiles.events()) {
    if (e.mode == ZOX_TILE_WRITE) order.push_back({e.tileX, e.tileY});
  }
  const std::vector<std::pair<int32_t, int32_t>> want = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                                                         {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  EXPECT_EQ(order, want);
  // Nine writes and nine releases make 18 events; a read or a repeated request would raise the
  // count.
  EXPECT_EQ(tiles.events().size(), 2 * want.size());
  EXPECT_EQ(tiles.protocolError(), "");
}

TEST(ZoomTiled, RefusedTiles) {
  Image src(ZOX_DEPTH_8U, 1, 20, 20), dst(ZOX_DEPTH_8U, 1, 40, 40);
  src.fillRandom(1), dst.fillRandom(2);
  // Reports compare equal only if the line matches too, so these values tell the path with only
  // the destination tiled (1487) from the one with both tiled (1007).
  const zoxtest::Report zoomWrite1487{ZOX_STATUS_ERROR, "zoxZoom", "Error get tile to write", "zoxZoom",
                                      1487};
  const zoxtest::Report zoomWrite1007{ZOX_STATUS_ERROR, "zoxZoom", "Error get tile to write", "zoxZoom",
                                      1007};
  const zoxtest::Report resize58{ZOX_STATUS_BACKTRACE, "zoxResize", "", "zoxresiz", 58};
  {  // only the destination tiled: the third tile is refused
    TileProvider dtiles(dst, 16, 16);
    auto run =
        zoxtest::runIsolated([&] { zoxResize(src.get(), dtiles.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR); });
    (void)run;
    TileProvider again(dst, 16, 16);
    // Requests count from 0, so 2 refuses the third.
    again.failRequest(2);
    run = zoxtest::runIsolated([&] { zoxResize(src.get(), again.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR); });
    EXPECT_EQ(run.reports, (std::vector<zoxtest::Report>{zoomWrite1487, resize58}));
    EXPECT_EQ(again.protocolError(), "");
    // The destination has 3 x 3 tiles, so three requests show that the resize stops at the
    // refusal.
    EXPECT_EQ(again.requests(), 3);
  }
  {  // both tiled
    TileProvider stiles(src, 8, 8), dtiles(dst, 16, 16);
    dtiles.failRequest(0);
    auto run =
        zoxtest::runIsolated([&] { zoxResize(stiles.get(), dtiles.get(), 2, 1, 2, 1, ZOX_INTER_CUBIC); });
    EXPECT_EQ(run.reports, (std::vector<zoxtest::Report>{zoomWrite1007, resize58}));
    // Source tiles requested before the destination tile was refused must have been released.
    EXPECT_EQ(stiles.protocolError(), "");
    EXPECT_EQ(dtiles.protocolError(), "");
  }
  {  // a source tile refused: the gather fails, the enlargement stores the failure without a report of its
     // own, and zoxResize backtraces it
    TileProvider stiles(src, 8, 8), dtiles(dst, 16, 16);
    stiles.failRequest(3);
    auto run =
        zoxtest::runIsolated([&] { zoxResize(stiles.get(), dtiles.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR); });
    EXPECT_EQ(run.reports, (std::vector<zoxtest::Report>{resize58}));
    EXPECT_EQ(run.finalStatus, ZOX_STATUS_ERROR);
    EXPECT_EQ(stiles.protocolError(), "");
    // The destination tile held while the gather failed must still be released.
    EXPECT_EQ(dtiles.protocolError(), "");
  }
}

}  // namespace

namespace {

// A channel mismatch is found by every block: one report per block, each while its destination tile is
// held; nothing is written and the backtrace follows once.
TEST(ZoomTiled, ChannelMismatchIsReportedPerBlock) {
  const zoxtest::Report coi483{ZOX_STATUS_ERROR, "zoxZoom", "srcImage COI != dstImage COI", "zoxZoom", 483};
  const zoxtest::Report coi486{ZOX_STATUS_ERROR, "zoxZoom", "srcImage COI != dstImage COI", "zoxZoom", 486};
  const zoxtest::Report resize58{ZOX_STATUS_BACKTRACE, "zoxResize", "", "zoxresiz", 58};
  struct Case {
    bool srcTiled, dstTiled;
    int32_t srcCoi;
    size_t blocks;
  } cases[] = {
      {false, true, 0, 9},  // 40 x 40 on 16 x 16 tiles: 3 x 3 tiles
      {true, true, 0, 9},   // the destination's tiles decide
      {true, false, 0, 1},  // one 64 x 64 cell
      {false, true, 2, 9},  // a channel of interest above 1 names line 486
  };
  for (const Case &c : cases) {
    Image src(ZOX_DEPTH_8U, 3, 20, 20), dst(ZOX_DEPTH_8U, 2, 40, 40);
    src.fillRandom(1), dst.fillRandom(2);
    // With a channel of interest the source supplies one channel against the destination's two, a
    // mismatch of another kind than 3 against 2.
    if (c.srcCoi) src.setRoi(c.srcCoi, 0, 0, 20, 20);
    const std::vector<uint8_t> before = dst.bytes();
    // Both providers exist in every case; one that is not passed to the call records no events, so
    // its protocol check passes trivially.
    TileProvider stiles(src, 8, 8), dtiles(dst, 16, 16);
    ZoxImage *s = c.srcTiled ? stiles.get() : src.get();
    ZoxImage *d = c.dstTiled ? dtiles.get() : dst.get();
    const auto run = zoxtest::runIsolated([&] { zoxResize(s, d, 2, 1, 2, 1, ZOX_INTER_LINEAR); });
    // One identical report per block, then a single backtrace.
    std::vector<zoxtest::Report> want(c.blocks, c.srcCoi > 1 ? coi486 : coi483);
    want.push_back(resize58);
    EXPECT_EQ(run.reports, want) << c.srcTiled << c.dstTiled << c.srcCoi;
    EXPECT_EQ(stiles.protocolError(), "");
    EXPECT_EQ(dtiles.protocolError(), "");
    if (c.dstTiled) {
      // A mismatch does not end the loop: each remaining destination tile is still requested,
      // once.
      EXPECT_EQ(dtiles.requests(), int32_t(c.blocks));
      // A tiled call writes to the tiles, not to dst, so without this copy the comparison with
      // before would prove nothing.
      dtiles.toPlain(dst);
    }
    EXPECT_EQ(dst.bytes(), before) << "wrote after a mismatch";
  }
}

// A source ROI that runs past the image's right and bottom edges: a tiled source gathers only pixels of the
// image and gives the untiled result in every mode.
TEST(ZoomTiled, TiledSourceRoiPastTheImage) {
  for (int32_t depth : {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_32F}) {
    for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
      Image src(depth, 1, 27, 21);
      if (depth == ZOX_DEPTH_32F)
        src.fillRandomFloat(3, -9.f, 9.f);
      else
        src.fillRandom(3);
      // Only 18 x 15 pixels of the 40 x 30 ROI lie inside the 27 x 21 image. The fill border would
      // show up in the result if one path used border samples where the other did not.
      src.setRoi(0, 9, 6, 40, 30).setBorder(ZOX_BORDER_FILL, ZOX_EDGE_ALL, 77);
      auto destination = [&] {
        Image d(depth, 1, 70, 60);
        d.fillRandom(4);
        return d;
      };
      Image plain = destination();
      auto run = zoxtest::runIsolated([&] { zoxResize(src.get(), plain.get(), 3, 1, 5, 2, mode); });
      ASSERT_TRUE(run.reports.empty());
      // Made after setRoi and setBorder, since the header copies both. The 8 x 16 tiles form 4
      // columns and 2 rows, the last ones only 3 pixels wide and 5 high.
      TileProvider tiles(src, 8, 16);
      Image d = destination();
      run = zoxtest::runIsolated([&] { zoxResize(tiles.get(), d.get(), 3, 1, 5, 2, mode); });
      EXPECT_TRUE(run.reports.empty());
      EXPECT_EQ(tiles.protocolError(), "");
      EXPECT_EQ(d.bytes(), plain.bytes()) << "depth " << depth << " mode " << mode;
    }
  }
}

}  // namespace
