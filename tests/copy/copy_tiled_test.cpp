// zoxCopy with tiled source, tiled destination or both: equal to the plain copy, with the tile protocol kept.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "copy/copy.hpp"
#include "copy_model.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::runIsolated;
using zoxtest::TileProvider;

// srcCoi and dstCoi are the first argument of setRoi for the source and the destination. They are
// set apart so that a copy can read one channel and write another.
struct Format {
  const char *name;
  int32_t depth, channels, order, alpha;
  int32_t srcCoi, dstCoi;
};
// Only the planar entry selects channels, 3 in the source and 2 in the destination. The others
// pass 0 for both.
const Format kFormats[] = {
    {"8U C3", ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, 0, 0, 0},
    {"16S C4 alpha", ZOX_DEPTH_16S, 4, ZOX_INTERLEAVED, 4, 0, 0},
    {"32F planar coi", ZOX_DEPTH_32F, 3, ZOX_PLANAR, 0, 3, 2},
    {"1U", ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, 0, 0, 0},
};

// One tile size serves both providers, so when both sides are tiled their grids have the same
// pitch and differ only by the ROI offsets.
struct Tiling {
  int32_t tileW, tileH;
  bool srcTiled, dstTiled, masked;
};
// Each entry tiles at least one side, and each tile side is a multiple of 8.
const Tiling kTilings[] = {
    {8, 8, true, false, false},  {16, 8, false, true, false},  {24, 16, true, true, false},
    {64, 64, true, false, true}, {8, 24, false, true, true},   {40, 32, true, true, true},
    {32, 8, true, false, false}, {56, 16, false, true, false},
};

// Works in two stages: the untiled zoxCopy is first checked against the model, then its result is
// the reference for the same copy through tiles.
TEST(CopyTiled, EqualsThePlainCopyAndKeepsTheProtocol) {
  uint32_t seed = 1;
  for (const Format &F : kFormats) {
    for (const Tiling &T : kTilings) {
      Image s(F.depth, F.channels, 77, 45, F.order, 4, F.alpha),
          d(F.depth, F.channels, 70, 50, F.order, 8, F.alpha);
      Image m(ZOX_DEPTH_1U, 1, 66, 48);
      s.fillRandom(seed++);
      d.fillRandom(seed++);
      m.fillRandom(seed++);
      // ROIs that start inside a tile; the destination's runs past its right edge.
      s.setRoi(F.srcCoi, 13, 5, 60, 37);
      // Columns 9..78 are requested of an image 70 wide, which leaves 61, still one more than the
      // source ROI's 60. In height the destination's 36 rows are fewer than the source's 37.
      d.setRoi(F.dstCoi, 9, 11, 70, 36);
      m.setRoi(0, 2, 3, 64, 40);
      if (T.masked) d.setMask(m.get());
      Image plain(F.depth, F.channels, 70, 50, F.order, 8, F.alpha);
      // plain must start with the same bytes as d, because the later comparison also covers pixels
      // outside the ROI and those the mask holds back.
      std::memcpy(plain.data(), d.data(), d.dataSize());
      plain.setRoi(F.dstCoi, 9, 11, 70, 36);
      if (T.masked) plain.setMask(m.get());
      // The model has to run before zoxCopy changes plain, whose present contents are the
      // background of the expected result.
      const std::vector<uint8_t> want = copytest::modelCopy(s.get(), plain.get());
      runIsolated([&] { zoxCopy(s.get(), plain.get()); });
      // Stops the test here, since a wrong reference would make the tiled comparison meaningless.
      ASSERT_EQ(plain.bytes(), want) << F.name;

      // The providers are built after the ROIs and the mask are set, as nothing sets these on the
      // tiled headers later. Both exist in each round; the one for an untiled side gets no calls
      // from the copy.
      TileProvider ts(s, T.tileW, T.tileH), td(d, T.tileW, T.tileH);
      const ZoxImage *src = T.srcTiled ? ts.get() : s.get();
      ZoxImage *dst = T.dstTiled ? td.get() : d.get();
      // Snapshots taken before the call, to show that the copy changes neither the mask nor a
      // header.
      const std::vector<uint8_t> mBytes = m.bytes(), mHead = zoxtest::headerBytes(m.get());
      const std::vector<uint8_t> srcHead = zoxtest::headerBytes(src), dstHead = zoxtest::headerBytes(dst);
      const auto run = runIsolated([&] { zoxCopy(src, dst); });
      const std::string what = std::string(F.name) + " tiles " + std::to_string(T.tileW) + "x" +
                               std::to_string(T.tileH) + " src " + (T.srcTiled ? "tiled" : "plain") +
                               " dst " + (T.dstTiled ? "tiled" : "plain") + (T.masked ? " masked" : "");
      // reports[0] is evaluated only when the assertion fails, so it is not read from an empty
      // list.
      ASSERT_TRUE(run.reports.empty()) << what << ": " << run.reports[0];
      // With a tiled destination the result lies in the tiles and has to be brought back into d
      // before the comparison.
      if (T.dstTiled) td.toPlain(d);
      EXPECT_EQ(d.bytes(), plain.bytes()) << what;
      EXPECT_EQ(ts.protocolError(), "") << what;
      EXPECT_EQ(td.protocolError(), "") << what;
      EXPECT_EQ(m.bytes(), mBytes) << what;
      EXPECT_EQ(zoxtest::headerBytes(m.get()), mHead) << what;
      EXPECT_EQ(zoxtest::headerBytes(src), srcHead) << what;
      EXPECT_EQ(zoxtest::headerBytes(dst), dstHead) << what;
      // Destination tiles must not be requested for reading, even when the ROI or the mask covers
      // a tile only in part.
      for (const auto &e : td.events()) EXPECT_NE(e.mode, ZOX_TILE_READ) << what;
      for (const auto &e : ts.events()) EXPECT_NE(e.mode, ZOX_TILE_WRITE) << what;
    }
  }
}

TEST(CopyTiled, PiecesFollowTheSourceGridAndEachTileIsHadOnce) {
  // A source with 64 x 64 tiles into a plain image whose ROI starts at (10, 5).
  Image s(ZOX_DEPTH_8U, 1, 150, 140), d(ZOX_DEPTH_8U, 1, 170, 150);
  s.fillRandom(1);
  // The ROI leaves 160 x 145 pixels, more than the source's 150 x 140, so the source alone limits
  // the copy.
  d.fillRandom(2).setRoi(0, 10, 5, 160, 145);
  TileProvider ts(s, 64, 64);
  runIsolated([&] { zoxCopy(ts.get(), d.get()); });
  EXPECT_EQ(ts.protocolError(), "");
  std::map<std::pair<int32_t, int32_t>, int32_t> reads, releases;
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const auto &e : ts.events()) {
    // The comma joins both actions under the one if: the map counts requests per tile, the vector
    // keeps their sequence.
    if (e.mode == ZOX_TILE_READ) ++reads[{e.tileX, e.tileY}], order.push_back({e.tileX, e.tileY});
    if (e.mode == ZOX_TILE_RELEASE) ++releases[{e.tileX, e.tileY}];
  }
  // 150 x 140 in 64-pixel tiles: 3 x 3 tiles, tile rows outer.
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(order, (P{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  for (const auto &r : reads) EXPECT_EQ(r.second, 1);
  // Equal maps mean that each tile read was released once and that no other tile was released.
  EXPECT_EQ(reads, releases);
  for (int32_t y = 0; y < 140; ++y)
    for (int32_t x = 0; x < 150; ++x)
      ASSERT_EQ(d.at<uint8_t>(x + 10, y + 5), s.at<uint8_t>(x, y)) << x << "," << y;
}

// Tile callbacks that record the header each call receives before the provider serves it.
std::vector<const ZoxImage *> gSeenHeaders;
// The callback has no user argument, so this state is global. One pointer serves the source and
// destination headers, which requires both providers to install the same function.
ZoxTileCallback gProviderCallback = nullptr;
void ZOX_STDCALL recordHeader(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode) {
  gSeenHeaders.push_back(image);
  gProviderCallback(image, tileX, tileY, mode);
}

// A caller's callback may tell its images apart by the header address: every call, also those made for the
// masked 1U copy's steps, names the header the caller passed.
TEST(CopyTiled, TileCallbacksReceiveTheCallersHeader) {
  struct Case {
    const char *name;
    int32_t depth;
    bool srcTiled, dstTiled, srcMask, dstMask;
  };
  const Case cases[] = {
      {"1U dst tiled, dst mask", ZOX_DEPTH_1U, false, true, false, true},
      {"1U src tiled, src mask", ZOX_DEPTH_1U, true, false, true, false},
      {"1U both tiled, two masks", ZOX_DEPTH_1U, true, true, true, true},
      {"1U dst tiled, src mask", ZOX_DEPTH_1U, false, true, true, false},
      {"1U both tiled, no mask", ZOX_DEPTH_1U, true, true, false, false},
      {"8U both tiled, dst mask", ZOX_DEPTH_8U, true, true, false, true},
  };
  uint32_t seed = 70;
  for (const Case &c : cases) {
    // The ROIs set below start at x = 3, 6, 1 and 2, so in 1U rows no two of them begin at the
    // same bit of a byte.
    Image s(c.depth, 1, 45, 30), d(c.depth, 1, 50, 33), ms(ZOX_DEPTH_1U, 1, 48, 30),
        md(ZOX_DEPTH_1U, 1, 44, 34);
    s.fillRandom(seed++).setRoi(0, 3, 2, 40, 26);
    d.fillRandom(seed++).setRoi(0, 6, 5, 41, 27);
    ms.fillRandom(seed++).setRoi(0, 1, 3, 42, 25);
    md.fillRandom(seed++).setRoi(0, 2, 1, 40, 30);
    if (c.srcMask) s.setMask(ms.get());
    if (c.dstMask) d.setMask(md.get());
    const std::vector<uint8_t> want = copytest::modelCopy(s.get(), d.get());
    // The tile shapes differ, 16 x 8 against 8 x 16, so with both sides tiled the two grids cut
    // the copy at different places.
    TileProvider ts(s, 16, 8), td(d, 8, 16);
    const ZoxImage *src = c.srcTiled ? ts.get() : s.get();
    ZoxImage *dst = c.dstTiled ? td.get() : d.get();
    // Saved before the replacement below; saved afterwards, it would hold recordHeader, which
    // would then call itself without end.
    gProviderCallback = ts.get()->tileInfo->callBack;
    ts.get()->tileInfo->callBack = &recordHeader;
    td.get()->tileInfo->callBack = &recordHeader;
    // Addresses left from an earlier case belong to providers that no longer exist and would fail
    // the check below.
    gSeenHeaders.clear();
    const auto run = runIsolated([&] { zoxCopy(src, dst); });
    EXPECT_TRUE(run.reports.empty()) << c.name;
    // Without this the loop that follows would pass on an empty list.
    EXPECT_FALSE(gSeenHeaders.empty()) << c.name;
    for (const ZoxImage *h : gSeenHeaders) EXPECT_TRUE(h == src || h == dst) << c.name;
    if (c.dstTiled) td.toPlain(d);
    EXPECT_EQ(d.bytes(), want) << c.name;
    EXPECT_EQ(ts.protocolError(), "") << c.name;
    EXPECT_EQ(td.protocolError(), "") << c.name;
  }
}

// zoxSet on a tiled image: its bits under its mask become the value, every callback names its header.
TEST(CopyTiled, SetOnATiledImageNamesItsHeaderToTheCallback) {
  for (int32_t value : {0, 1}) {
    for (bool masked : {true, false}) {
      Image im(ZOX_DEPTH_1U, 1, 40, 20), m(ZOX_DEPTH_1U, 1, 36, 22);
      im.fillRandom(3).setRoi(0, 5, 2, 30, 15);
      m.fillRandom(4).setRoi(0, 1, 3, 33, 17);
      if (masked) im.setMask(m.get());
      // Kept from before the call, because pixels outside the ROI or the mask must retain these
      // bits.
      const std::vector<uint8_t> before = im.bytes();
      TileProvider t(im, 16, 8);
      gProviderCallback = t.get()->tileInfo->callBack;
      t.get()->tileInfo->callBack = &recordHeader;
      gSeenHeaders.clear();
      const auto run = runIsolated([&] { zox::zoxSet(t.get(), value); });
      EXPECT_TRUE(run.reports.empty());
      EXPECT_FALSE(gSeenHeaders.empty());
      for (const ZoxImage *h : gSeenHeaders) EXPECT_EQ(h, t.get()) << "value " << value;
      EXPECT_EQ(t.protocolError(), "");
      t.toPlain(im);
      for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
          // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 =
          // 5.
          const bool was = (before[std::size_t(y * im->widthStep + x / 8)] >> (7 - x % 8)) & 1;
          const bool inRect = x >= 5 && x < 35 && y >= 2 && y < 17;
          // Maps through both ROI origins: image pixel (5, 2) is governed by mask pixel (1, 3),
          // and (34, 16) by (30, 17).
          const bool allowed = inRect && (!masked || m.bit(1 + x - 5, 3 + y - 2));
          ASSERT_EQ(im.bit(x, y), allowed ? value == 1 : was)
              << "value " << value << " masked " << masked << " at " << x << "," << y;
        }
    }
  }
}

TEST(CopyTiled, DestinationGridWithAnOffsetFirstPiece) {
  // Destination ROI at (5, 3) on 16 x 8 tiles: pieces of 11, 16, 16, ... columns and 5, 8, ... rows; every
  // touched tile is asked for writing once.
  Image s(ZOX_DEPTH_16U, 2, 40, 20), d(ZOX_DEPTH_16U, 2, 48, 24);
  s.fillRandom(3);
  // The 40 columns split into 11 + 16 + 13 and the 20 rows into 5 + 8 + 7.
  d.fillRandom(4).setRoi(0, 5, 3, 40, 20);
  Image plain(ZOX_DEPTH_16U, 2, 48, 24);
  std::memcpy(plain.data(), d.data(), d.dataSize());
  plain.setRoi(0, 5, 3, 40, 20);
  runIsolated([&] { zoxCopy(s.get(), plain.get()); });
  TileProvider td(d, 16, 8);
  runIsolated([&] { zoxCopy(s.get(), td.get()); });
  EXPECT_EQ(td.protocolError(), "");
  std::vector<std::pair<int32_t, int32_t>> writes;
  for (const auto &e : td.events())
    if (e.mode == ZOX_TILE_WRITE) writes.push_back({e.tileX, e.tileY});
  // Columns 5..44 touch tile columns 0..2, rows 3..22 tile rows 0..2.
  using P = std::vector<std::pair<int32_t, int32_t>>;
  // Comparing the whole list checks the order, tile columns inner, and also that no tile is
  // requested twice.
  EXPECT_EQ(writes, (P{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  td.toPlain(d);
  EXPECT_EQ(d.bytes(), plain.bytes());
}

}  // namespace
