// zoxCopy with tiled source, tiled destination or both: equal to the plain copy, with the tile protocol kept.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "copy_model.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::runIsolated;
using zoxtest::TileProvider;

struct Format {
  const char *name;
  int32_t depth, channels, order, alpha;
  int32_t srcCoi, dstCoi;
};
const Format kFormats[] = {
    {"8U C3", ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, 0, 0, 0},
    {"16S C4 alpha", ZOX_DEPTH_16S, 4, ZOX_INTERLEAVED, 4, 0, 0},
    {"32F planar coi", ZOX_DEPTH_32F, 3, ZOX_PLANAR, 0, 3, 2},
    {"1U", ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, 0, 0, 0},
};

struct Tiling {
  int32_t tileW, tileH;
  bool srcTiled, dstTiled, masked;
};
const Tiling kTilings[] = {
    {8, 8, true, false, false},  {16, 8, false, true, false},  {24, 16, true, true, false},
    {64, 64, true, false, true}, {8, 24, false, true, true},   {40, 32, true, true, true},
    {32, 8, true, false, false}, {56, 16, false, true, false},
};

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
      d.setRoi(F.dstCoi, 9, 11, 70, 36);
      m.setRoi(0, 2, 3, 64, 40);
      if (T.masked) d.setMask(m.get());
      Image plain(F.depth, F.channels, 70, 50, F.order, 8, F.alpha);
      std::memcpy(plain.data(), d.data(), d.dataSize());
      plain.setRoi(F.dstCoi, 9, 11, 70, 36);
      if (T.masked) plain.setMask(m.get());
      const std::vector<uint8_t> want = copytest::modelCopy(s.get(), plain.get());
      runIsolated([&] { zoxCopy(s.get(), plain.get()); });
      ASSERT_EQ(plain.bytes(), want) << F.name;

      TileProvider ts(s, T.tileW, T.tileH), td(d, T.tileW, T.tileH);
      const ZoxImage *src = T.srcTiled ? ts.get() : s.get();
      ZoxImage *dst = T.dstTiled ? td.get() : d.get();
      const std::vector<uint8_t> mBytes = m.bytes(), mHead = zoxtest::headerBytes(m.get());
      const std::vector<uint8_t> srcHead = zoxtest::headerBytes(src), dstHead = zoxtest::headerBytes(dst);
      const auto run = runIsolated([&] { zoxCopy(src, dst); });
      const std::string what = std::string(F.name) + " tiles " + std::to_string(T.tileW) + "x" +
                               std::to_string(T.tileH) + " src " + (T.srcTiled ? "tiled" : "plain") +
                               " dst " + (T.dstTiled ? "tiled" : "plain") + (T.masked ? " masked" : "");
      ASSERT_TRUE(run.reports.empty()) << what << ": " << run.reports[0];
      if (T.dstTiled) td.toPlain(d);
      EXPECT_EQ(d.bytes(), plain.bytes()) << what;
      EXPECT_EQ(ts.protocolError(), "") << what;
      EXPECT_EQ(td.protocolError(), "") << what;
      EXPECT_EQ(m.bytes(), mBytes) << what;
      EXPECT_EQ(zoxtest::headerBytes(m.get()), mHead) << what;
      EXPECT_EQ(zoxtest::headerBytes(src), srcHead) << what;
      EXPECT_EQ(zoxtest::headerBytes(dst), dstHead) << what;
      for (const auto &e : td.events()) EXPECT_NE(e.mode, ZOX_TILE_READ) << what;
      for (const auto &e : ts.events()) EXPECT_NE(e.mode, ZOX_TILE_WRITE) << what;
    }
  }
}

TEST(CopyTiled, PiecesFollowTheSourceGridAndEachTileIsHadOnce) {
  // A source with 64 x 64 tiles into a plain image whose ROI starts at (10, 5).
  Image s(ZOX_DEPTH_8U, 1, 150, 140), d(ZOX_DEPTH_8U, 1, 170, 150);
  s.fillRandom(1);
  d.fillRandom(2).setRoi(0, 10, 5, 160, 145);
  TileProvider ts(s, 64, 64);
  runIsolated([&] { zoxCopy(ts.get(), d.get()); });
  EXPECT_EQ(ts.protocolError(), "");
  std::map<std::pair<int32_t, int32_t>, int32_t> reads, releases;
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const auto &e : ts.events()) {
    if (e.mode == ZOX_TILE_READ) ++reads[{e.tileX, e.tileY}], order.push_back({e.tileX, e.tileY});
    if (e.mode == ZOX_TILE_RELEASE) ++releases[{e.tileX, e.tileY}];
  }
  // 150 x 140 in 64-pixel tiles: 3 x 3 tiles, tile rows outer.
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(order, (P{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  for (const auto &r : reads) EXPECT_EQ(r.second, 1);
  EXPECT_EQ(reads, releases);
  for (int32_t y = 0; y < 140; ++y)
    for (int32_t x = 0; x < 150; ++x)
      ASSERT_EQ(d.at<uint8_t>(x + 10, y + 5), s.at<uint8_t>(x, y)) << x << "," << y;
}

TEST(CopyTiled, DestinationGridWithAnOffsetFirstPiece) {
  // Destination ROI at (5, 3) on 16 x 8 tiles: pieces of 11, 16, 16, ... columns and 5, 8, ... rows; every
  // touched tile is asked for writing once.
  Image s(ZOX_DEPTH_16U, 2, 40, 20), d(ZOX_DEPTH_16U, 2, 48, 24);
  s.fillRandom(3);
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
  EXPECT_EQ(writes, (P{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
  td.toPlain(d);
  EXPECT_EQ(d.bytes(), plain.bytes());
}

}  // namespace
