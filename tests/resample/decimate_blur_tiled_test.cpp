// zoxDecimateBlur on tiled images: tiled source, tiled destination and both against the reference that reads
// outside pixels through the source's border modes; the tile protocol; refused tiles.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "resample/decimate_blur_reference.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::TileProvider;

// One random call with its images. border[i] and constant[i] belong to the edge with bit 1 << i.
// Source tiles are tile x tile pixels and destination tiles are 8 pixels wider, so the two grids
// differ.
struct TiledCase {
  int32_t depth, channels, order, sw, sh, dw, dh, tile;
  dbref::Call call;
  int32_t coi;
  bool srcRoi, dstRoi;
  int32_t sroi[4], droi[4];
  int32_t border[4], constant[4];
};

// Leaves out the ROI rectangles and the border constants, so repeating a failing case means
// drawing again from the same seed up to its case number.
std::ostream &operator<<(std::ostream &os, const TiledCase &c) {
  os << "depth " << c.depth << " ch " << c.channels << " order " << c.order << " src " << c.sw << "x" << c.sh
     << " dst " << c.dw << "x" << c.dh << " tile " << c.tile << " call " << c.call.xDst << "/" << c.call.xSrc
     << " " << c.call.yDst << "/" << c.call.ySrc << " mode " << c.call.interpolate << " mask " << c.call.xMask
     << "x" << c.call.yMask << " coi " << c.coi << " borders " << c.border[0] << c.border[1] << c.border[2]
     << c.border[3];
  return os;
}

// All cases of a run come from one generator, and some draws happen only for certain depths or
// channel counts. Adding, removing or reordering a pick therefore changes the cases that follow.
TiledCase randomTiled(std::mt19937 &rng) {
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  TiledCase c{};
  const int32_t depths[] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F};
  c.depth = depths[pick(0, 3)];
  c.channels = c.depth == ZOX_DEPTH_1U ? 1 : pick(1, 4);
  c.order = c.depth == ZOX_DEPTH_1U ? 0 : pick(0, 1);
  c.sw = pick(10, 70);
  c.sh = pick(10, 50);
  c.dw = pick(8, 50);
  c.dh = pick(8, 40);
  c.tile = 8 * pick(1, 3);
  c.call.xSrc = pick(1, 4);
  // The upper bound is the source term, so the ratio never enlarges: 1:1 at most, 1:4 at least.
  c.call.xDst = pick(1, c.call.xSrc);
  c.call.ySrc = pick(1, 4);
  c.call.yDst = pick(1, c.call.ySrc);
  c.call.interpolate = pick(0, 2);
  // 0 asks for the default box derived from the scale; 1 to 7 set the size directly.
  c.call.xMask = pick(0, 7);
  c.call.yMask = pick(0, 7);
  c.coi = c.channels > 1 && pick(0, 2) == 0 ? pick(1, c.channels) : 0;
  c.srcRoi = pick(0, 1);
  // A channel of interest is set through a ROI, so drawing one forces a destination ROI. The pick
  // comes first and is made either way, which keeps the sequence of draws independent of coi.
  c.dstRoi = pick(0, 1) || c.coi;
  // The rectangle may run past the image: with sw = 30 the offset goes up to 10 and the width up
  // to 32, so the right end can reach 42.
  c.sroi[0] = pick(0, c.sw / 3), c.sroi[1] = pick(0, c.sh / 3), c.sroi[2] = pick(c.sw / 2, c.sw + 2),
  c.sroi[3] = pick(c.sh / 2, c.sh + 2);
  c.droi[0] = pick(0, c.dw / 3), c.droi[1] = pick(0, c.dh / 3), c.droi[2] = pick(c.dw / 2, c.dw + 2),
  c.droi[3] = pick(c.dh / 2, c.dh + 2);
  for (int32_t i = 0; i < 4; ++i) {
    c.border[i] = pick(0, 3);
    // Goes beyond 255 on purpose of range: 8-bit cases also meet border constants that do not fit
    // a sample.
    c.constant[i] = pick(0, 300);
  }
  return c;
}

// 32F sources hold small integers here, so every sum is exact and the pieces cannot change a result.
void fillSource(Image &im, uint32_t seed) {
  im.fillRandom(seed);
  if (im->depth != ZOX_DEPTH_32F) return;
  std::mt19937 rng(seed);
  // Single precision holds every integer up to 2^24. A 7 x 7 box of these values sums to at most
  // 49 * 200 = 9800 in magnitude, and to 14700 if all its pixels were border constants of 300, so
  // the order of adding does not matter.
  std::uniform_int_distribution<int32_t> v(-200, 200);
  for (int32_t y = 0; y < im->height; ++y)
    for (int32_t x = 0; x < im->width; ++x)
      for (int32_t ch = 0; ch < im->nChannels; ++ch) im.at<float>(x, y, ch) = float(v(rng));
}

// Bit flags: kBoth is kSource | kDestination, and checkTiled tests each side with &.
enum Tiling { kSource = 1, kDestination = 2, kBoth = 3 };

// Runs each drawn case three times, with the source, the destination or both tiled, and compares
// every destination byte with the reference. The fatal assertions return from here, so the first
// difference ends the remaining cases; they also require the function to return void.
void checkTiled(uint32_t seed, int32_t cases) {
  std::mt19937 rng(seed);
  int32_t worked = 0;
  for (int32_t n = 0; n < cases; ++n) {
    const TiledCase c = randomTiled(rng);
    for (int32_t tiling : {kSource, kDestination, kBoth}) {
      SCOPED_TRACE(testing::Message() << "case " << n << " tiling " << tiling << ": " << c);
      // Both images are rebuilt from the same seeds for each tiling, because a call with an
      // untiled destination writes into dst itself.
      Image src(c.depth, c.channels, c.sw, c.sh, c.order, 4);
      Image dst(c.depth, c.channels, c.dw, c.dh, c.order, 8);
      fillSource(src, seed + n);
      // The offset of 1000 keeps destination seeds apart from source seeds as long as a run has at
      // most 1000 cases.
      dst.fillRandom(seed + 1000 + n);
      for (int32_t i = 0; i < 4; ++i) src.setBorder(c.border[i], 1 << i, c.constant[i]);
      // Without a source ROI the channel of interest is set on the destination alone.
      if (c.srcRoi) src.setRoi(c.dstRoi ? c.coi : 0, c.sroi[0], c.sroi[1], c.sroi[2], c.sroi[3]);
      if (c.dstRoi)
        dst.setRoi(c.srcRoi || !c.coi ? c.coi : c.coi, c.droi[0], c.droi[1], c.droi[2], c.droi[3]);
      // Must follow the setRoi calls, since the geometry is worked out from the images as they
      // stand.
      const dbref::Geometry g = dbref::geometry(src.get(), dst.get(), c.call);
      if (!g.work) continue;
      ++worked;
      // Computed before the call, while dst still holds its starting bytes, which pixels outside
      // the written area must keep. The bordered reference serves all three tilings: even an
      // untiled source takes outside pixels from its border modes once the destination is tiled,
      // whereas with both images untiled they count as zero.
      const std::vector<uint8_t> want = dbref::expected(src.get(), dst, g, dbref::bordered(src), true);

      TileProvider srcTiles(src, c.tile, c.tile), dstTiles(dst, c.tile + 8, c.tile);
      const ZoxImage *s = tiling & kSource ? srcTiles.get() : src.get();
      ZoxImage *d = tiling & kDestination ? dstTiles.get() : dst.get();
      int32_t result = 0;
      zoxtest::Isolated iso = zoxtest::runIsolated([&] {
        result = zoxDecimateBlur(s, d, c.call.xDst, c.call.xSrc, c.call.yDst, c.call.ySrc, c.call.interpolate,
                                 c.call.xMask, c.call.yMask);
      });
      ASSERT_TRUE(iso.reports.empty()) << iso.reports.front();
      EXPECT_EQ(result, 1);
      EXPECT_EQ(srcTiles.protocolError(), "");
      EXPECT_EQ(dstTiles.protocolError(), "");
      // Shows that the pixels really came through the tile callback.
      if (tiling & kSource) {
        EXPECT_GT(srcTiles.requests(), 0);
      }
      if (tiling & kDestination) {
        // One destination tile at a time: each WRITE is released before the next is requested.
        const std::vector<zoxtest::TileEvent> &ev = dstTiles.events();
        ASSERT_EQ(ev.size() % 2, 0u);
        // Events come in pairs, so e is a WRITE and e + 1 its RELEASE; e - 2 is the WRITE of the
        // previous tile.
        for (size_t e = 0; e + 1 < ev.size(); e += 2) {
          ASSERT_EQ(ev[e].mode, ZOX_TILE_WRITE);
          ASSERT_EQ(ev[e + 1].mode, ZOX_TILE_RELEASE);
          ASSERT_EQ(ev[e].tileX, ev[e + 1].tileX);
          ASSERT_EQ(ev[e].tileY, ev[e + 1].tileY);
          if (e >= 2) {  // tile rows outside, tile columns inside
            ASSERT_TRUE(ev[e].tileY > ev[e - 2].tileY ||
                        (ev[e].tileY == ev[e - 2].tileY && ev[e].tileX > ev[e - 2].tileX));
          }
        }
        // The output lies in the tiles until this copies it back; without it dst would still show
        // its starting bytes.
        dstTiles.toPlain(dst);
      }
      const std::vector<uint8_t> got = dst.bytes();
      if (got != want) {
        size_t k = 0;
        while (got[k] == want[k]) ++k;
        FAIL() << "first difference at byte " << k << ": " << int(got[k]) << " != " << int(want[k])
               << " (mode " << g.mode << ", box " << g.xMask << "x" << g.yMask << ", dst " << g.dstW << "x"
               << g.dstH << ")";
      }
    }
  }
  EXPECT_GT(worked, cases);  // most draws do work in all three tilings
}

TEST(DecimateBlurTiled, TiledSourceAndDestinationMatchTheBorderedReference) { checkTiled(4321, 150); }

TEST(DecimateBlurTiled, ConstantSourceTakesOutsidePixelsFromTheBorderModes) {
  Image src(ZOX_DEPTH_8U, 1, 10, 8);
  src.fillBytes(200);
  struct Case {
    int32_t mode, constant, corner, edge;
  };
  const float s = float(1.0 / 9.0);
  // The corner box at (0,0) has 4 pixels inside and 5 outside, the edge box at (9,3) has 6 and 3.
  // With fill 0 that gives 800 / 9 = 88 and 1200 / 9 = 133 after truncation; with fill 50 the
  // corner is 1050 / 9 = 116. Clamping repeats 200 everywhere.
  for (const Case &k : {Case{ZOX_BORDER_CLAMP, 0, 200, 200}, Case{ZOX_BORDER_FILL, 0, 88, 133},
                        Case{ZOX_BORDER_FILL, 50, int32_t(float(4 * 200 + 5 * 50) * s),
                             int32_t(float(6 * 200 + 3 * 50) * s)}}) {
    src.setBorder(k.mode, ZOX_EDGE_ALL, k.constant);
    TileProvider tiles(src, 8, 8);
    Image dst(ZOX_DEPTH_8U, 1, 10, 8);
    zoxtest::Isolated iso =
        zoxtest::runIsolated([&] { zoxDecimateBlur(tiles.get(), dst.get(), 1, 1, 1, 1, 0, 3, 3); });
    EXPECT_TRUE(iso.reports.empty());
    // The whole box lies inside the image here, so the border mode must not matter.
    EXPECT_EQ(dst.at<uint8_t>(5, 4), 200);
    EXPECT_EQ(dst.at<uint8_t>(0, 0), k.corner) << k.mode << " " << k.constant;
    EXPECT_EQ(dst.at<uint8_t>(9, 3), k.edge) << k.mode << " " << k.constant;
    EXPECT_EQ(tiles.protocolError(), "");
  }
}

TEST(DecimateBlurTiled, WideSourceIsCutIntoStripes) {
  // 1200 columns: the tiled source is read in 2 stripes across, 1 down; each stripe through the region read.
  Image src(ZOX_DEPTH_8U, 3, 1200, 20);
  fillSource(src, 8);
  src.setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0);
  Image dst(ZOX_DEPTH_8U, 3, 600, 10);
  dst.fillRandom(9);
  const dbref::Call call{1, 2, 1, 2, ZOX_INTER_LINEAR, 3, 3};
  const dbref::Geometry g = dbref::geometry(src.get(), dst.get(), call);
  const std::vector<uint8_t> want = dbref::expected(src.get(), dst, g, dbref::bordered(src), true);
  TileProvider tiles(src, 64, 16);
  // The arguments repeat the fields of call, which only the reference uses; change both together.
  zoxtest::Isolated iso =
      zoxtest::runIsolated([&] { zoxDecimateBlur(tiles.get(), dst.get(), 1, 2, 1, 2, 1, 3, 3); });
  EXPECT_TRUE(iso.reports.empty());
  EXPECT_EQ(tiles.protocolError(), "");
  EXPECT_TRUE(dst.bytes() == want);
}

TEST(DecimateBlurTiled, SourceRegionHoldsTheRowAfterTheWalk) {
  // 1:1 with a 1 x 1 box: a destination of h rows walks h source rows, and the region read for the piece is
  // one row taller (used height + box height), so 8 rows reach into the second tile row of 8-row tiles.
  struct Case {
    int32_t rows;
    bool tiledDestination;
    std::set<std::pair<int32_t, int32_t>> reads;  // source tiles (column, row) requested for reading
  };
  // 7 rows need 7 + 1 = 8 source rows, 0 to 7, all in tile row 0. 8 rows need 9, and row 8 opens
  // tile row 1. The source's third tile row must stay unread.
  const Case cases[] = {
      {7, false, {{0, 0}}}, {8, false, {{0, 0}, {0, 1}}}, {7, true, {{0, 0}}}, {8, true, {{0, 0}, {0, 1}}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.rows << " rows"
                                    << (k.tiledDestination ? ", tiled destination" : ""));
    Image src(ZOX_DEPTH_8U, 1, 16, 24);
    src.fillRandom(5);
    Image dst(ZOX_DEPTH_8U, 1, 8, k.rows);
    TileProvider srcTiles(src, 16, 8), dstTiles(dst, 8, 8);
    zoxtest::Isolated iso = zoxtest::runIsolated([&] {
      zoxDecimateBlur(srcTiles.get(), k.tiledDestination ? dstTiles.get() : dst.get(), 1, 1, 1, 1, 0, 1, 1);
    });
    EXPECT_TRUE(iso.reports.empty());
    EXPECT_EQ(srcTiles.protocolError(), "");
    // A set drops repeats, so the test fixes which tiles are read but not how often or in what
    // order.
    std::set<std::pair<int32_t, int32_t>> reads;
    for (const zoxtest::TileEvent &e : srcTiles.events())
      if (e.mode == ZOX_TILE_READ) reads.insert({e.tileX, e.tileY});
    EXPECT_EQ(reads, k.reads);
    if (k.tiledDestination) dstTiles.toPlain(dst);
    for (int32_t y = 0; y < k.rows; ++y)
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(dst.at<uint8_t>(x, y), src.at<uint8_t>(x, y)) << x << "," << y;
  }
}

// One log over both images' callbacks: the provider's own callback runs behind a recording wrapper.
struct Logged {
  char image;  // 's' source, 'd' destination
  int32_t mode;
};
// Global because the callbacks are plain function pointers and cannot capture the log or the
// callbacks they wrap.
std::vector<Logged> gLog;
ZoxTileCallback gSourceCallback = nullptr, gDestinationCallback = nullptr;
// Logs before forwarding, so the log keeps the order in which the requests were made.
void ZOX_STDCALL logSource(const ZoxImage *im, int32_t x, int32_t y, int32_t mode) {
  gLog.push_back({'s', mode});
  gSourceCallback(im, x, y, mode);
}
void ZOX_STDCALL logDestination(const ZoxImage *im, int32_t x, int32_t y, int32_t mode) {
  gLog.push_back({'d', mode});
  gDestinationCallback(im, x, y, mode);
}

TEST(DecimateBlurTiled, EachDestinationTileIsHeldWhileItsSourceIsRead) {
  // Destination tile (write), the source reads for that piece, destination release; tile by tile.
  Image src(ZOX_DEPTH_8U, 3, 60, 44), dst(ZOX_DEPTH_8U, 3, 30, 22);
  src.fillRandom(3);
  dst.fillRandom(4);
  TileProvider srcTiles(src, 16, 16), dstTiles(dst, 8, 8);
  // The providers' callbacks must be saved before the wrappers replace them; saved afterwards,
  // each wrapper would call itself without end.
  gSourceCallback = srcTiles.get()->tileInfo->callBack;
  gDestinationCallback = dstTiles.get()->tileInfo->callBack;
  srcTiles.get()->tileInfo->callBack = logSource;
  dstTiles.get()->tileInfo->callBack = logDestination;
  gLog.clear();
  zoxtest::Isolated iso = zoxtest::runIsolated(
      [&] { zoxDecimateBlur(srcTiles.get(), dstTiles.get(), 1, 2, 1, 2, ZOX_INTER_CUBIC, 3, 3); });
  EXPECT_TRUE(iso.reports.empty());
  EXPECT_EQ(srcTiles.protocolError(), "");
  EXPECT_EQ(dstTiles.protocolError(), "");
  int32_t pieces = 0;
  size_t e = 0;
  // Each pass consumes one piece: a destination WRITE, the run of source events, then the
  // destination RELEASE.
  while (e < gLog.size()) {
    ASSERT_EQ(gLog[e].image, 'd') << "event " << e;
    ASSERT_EQ(gLog[e].mode, ZOX_TILE_WRITE) << "event " << e;
    size_t reads = 0;
    // Stops at the next destination event. Source releases are passed over, and only READ requests
    // are counted.
    for (++e; e < gLog.size() && gLog[e].image == 's'; ++e) reads += gLog[e].mode == ZOX_TILE_READ;
    EXPECT_GT(reads, 0u) << "piece " << pieces;
    // Guards the index below in case the log ends without a release.
    ASSERT_LT(e, gLog.size());
    ASSERT_EQ(gLog[e].mode, ZOX_TILE_RELEASE) << "event " << e;
    ++e;
    ++pieces;
  }
  EXPECT_EQ(pieces, 4 * 3);  // 30 x 22 destination pixels on 8 x 8 tiles
}

TEST(DecimateBlurTiled, RefusedTilesEndTheCallWithAReport) {
  // fail is the zero-based number of the request to refuse, so it also equals the number of
  // requests granted before it.
  struct Case {
    bool destination;
    int32_t fail;
    zoxtest::Report report;
  };
  const zoxtest::Report write{-2, "zoxDecimateBlur", "Error get tile to write", "zoxdext", 1672};
  const zoxtest::Report read{-2, "zoxDecimateBlur", "Error get source region", "zoxdext", 1676};
  for (const Case &k :
       {Case{true, 0, write}, Case{true, 3, write}, Case{false, 0, read}, Case{false, 2, read}}) {
    SCOPED_TRACE(testing::Message() << (k.destination ? "destination" : "source") << " request " << k.fail);
    // At 1:2 the 32 x 24 destination is filled exactly. On 16 x 8 tiles that is 2 x 3 = 6 tiles,
    // so refusing request 3 stops the call partway, at the second tile of the second row.
    Image src(ZOX_DEPTH_8U, 1, 64, 48), dst(ZOX_DEPTH_8U, 1, 32, 24);
    src.fillRandom(1);
    dst.fillRandom(2);
    TileProvider srcTiles(src, 16, 16), dstTiles(dst, 16, 8);
    if (k.destination)
      dstTiles.failRequest(k.fail);
    else
      srcTiles.failRequest(k.fail);
    int32_t result = 0;
    zoxtest::Isolated iso = zoxtest::runIsolated([&] {
      // Only the image under test is tiled, so the refusal can come from that side alone.
      result = zoxDecimateBlur(k.destination ? src.get() : srcTiles.get(),
                               k.destination ? dstTiles.get() : dst.get(), 1, 2, 1, 2, 1, 0, 0);
    });
    // Exactly one report is expected: the call must stop at the refusal and not go on to report
    // further tiles.
    EXPECT_EQ(iso.reports, std::vector<zoxtest::Report>{k.report});
    EXPECT_EQ(result, -2);
    EXPECT_EQ(srcTiles.protocolError(), "");
    EXPECT_EQ(dstTiles.protocolError(), "");
    if (k.destination) {
      // The refused tile is never released; every tile before it was written and released.
      int32_t releases = 0;
      for (const zoxtest::TileEvent &e : dstTiles.events()) releases += e.mode == ZOX_TILE_RELEASE;
      EXPECT_EQ(releases, k.fail);
    }
  }
}

}  // namespace
