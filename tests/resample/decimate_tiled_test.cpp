// zoxDecimate with tiled destinations and sources: equal to the untiled result, tile protocol, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::Report;
using zoxtest::TileProvider;

// One tiled decimation, with the image shapes, ratios, ROIs and tile sizes. The images are rebuilt
// from it on demand, so the tiled and the untiled run of a case start from equal data.
struct Case {
  int32_t depth, channels, order, mode;
  int32_t srcW, srcH, dstW, dstH;
  int32_t xDst, xSrc, yDst, ySrc;
  // Tile sizes are separate for the two images, and each is used only when that side is tiled.
  int32_t srcTileW, srcTileH, dstTileW, dstTileH;
  bool srcRoi, dstRoi;
  int32_t sx, sy, sw, sh, scoi, dx, dy, dw, dh, dcoi;
  uint32_t seed;
};

std::string describe(const Case &c) {
  std::ostringstream os;
  os << "depth " << (c.depth & 0xFF) << " ch " << c.channels << " order " << c.order << " mode " << c.mode
     << " src " << c.srcW << "x" << c.srcH << " dst " << c.dstW << "x" << c.dstH << " x " << c.xDst << "/"
     << c.xSrc << " y " << c.yDst << "/" << c.ySrc << " tiles src " << c.srcTileW << "x" << c.srcTileH
     << " dst " << c.dstTileW << "x" << c.dstTileH;
  if (c.srcRoi) os << " srcRoi(" << c.scoi << ";" << c.sx << "," << c.sy << "," << c.sw << "," << c.sh << ")";
  if (c.dstRoi) os << " dstRoi(" << c.dcoi << ";" << c.dx << "," << c.dy << "," << c.dw << "," << c.dh << ")";
  return os.str();
}

// Depends only on the case, so two calls with the same case give equal sources.
Image makeSource(const Case &c) {
  Image src(c.depth, c.channels, c.srcW, c.srcH, c.order);
  if (c.depth == ZOX_DEPTH_32F) {
    src.fillRandomFloat(c.seed, -500.0f, 500.0f);
  } else {
    src.fillRandom(c.seed);
  }
  if (c.srcRoi) src.setRoi(c.scoi, c.sx, c.sy, c.sw, c.sh);
  return src;
}

// Calls with the same case give the same first fill. The comparisons rely on this to show writes
// outside the destination rectangle.
Image makeDestination(const Case &c) {
  Image dst(c.depth, c.channels, c.dstW, c.dstH, c.order);
  dst.fillRandom(c.seed + 1);
  if (c.dstRoi) dst.setRoi(c.dcoi, c.dx, c.dy, c.dw, c.dh);
  return dst;
}

// The mode is a separate argument because the untiled run sometimes has to use another mode than
// the case asks for. Any error report fails the test here, while the result is left to the caller
// to check.
int32_t decimate(const ZoxImage *src, ZoxImage *dst, const Case &c, int32_t mode) {
  int32_t result = 0;
  const auto run =
      zoxtest::runIsolated([&] { result = zoxDecimate(src, dst, c.xDst, c.xSrc, c.yDst, c.ySrc, mode); });
  EXPECT_TRUE(run.reports.empty()) << run.reports.front();
  return result;
}

enum class Tiled { Destination, Source, Both };

// Runs c untiled (with untiledMode) and tiled as asked (with c.mode) and compares every destination byte.
void compareTiled(const Case &c, Tiled which, int32_t untiledMode) {
  SCOPED_TRACE(describe(c) + (which == Tiled::Destination ? " [dst tiled]"
                              : which == Tiled::Source    ? " [src tiled]"
                                                          : " [both tiled]"));
  // The untiled result is the expected value, so its own success is asserted before the tiled run.
  const Image src = makeSource(c);
  Image plain = makeDestination(c);
  ASSERT_EQ(decimate(src.get(), plain.get(), c, untiledMode), 1);

  Image out = makeDestination(c);  // the same initial fill
  // The providers are declared outside the branches because s and d point into them and must stay
  // valid until the results are read back.
  std::unique_ptr<TileProvider> srcTiles, dstTiles;
  const ZoxImage *s = src.get();
  // Both pointers start at the plain images and are redirected below only for the sides that are
  // to be tiled.
  ZoxImage *d = out.get();
  if (which != Tiled::Destination)
    srcTiles.reset(new TileProvider(src, c.srcTileW, c.srcTileH)), s = srcTiles->get();
  if (which != Tiled::Source)
    dstTiles.reset(new TileProvider(out, c.dstTileW, c.dstTileH)), d = dstTiles->get();
  ASSERT_EQ(decimate(s, d, c, c.mode), 1);
  if (srcTiles) {
    EXPECT_EQ(srcTiles->protocolError(), "");
  }
  if (dstTiles) {
    EXPECT_EQ(dstTiles->protocolError(), "");
    // The tiled result lives in the provider until it is copied back, so this must come before the
    // byte comparison.
    dstTiles->toPlain(out);
  }
  // Compares the whole buffer, including row padding and pixels outside the rectangle, which both
  // runs must leave as filled.
  if (std::memcmp(out.data(), plain.data(), plain.dataSize()) != 0) {
    const auto a = out.bytes(), b = plain.bytes();
    size_t k = 0;
    while (a[k] == b[k]) ++k;
    ADD_FAILURE() << "first difference at byte " << k << " (row " << k / size_t(out->widthStep) << "): tiled "
                  << int(a[k]) << ", untiled " << int(b[k]);
  }
}

// Factors with exact binary fractions (1.25, 1.5, 1.75, 2, 2.5, 3, ...): carried single-precision positions
// are then exact, and the tiled result must equal the untiled one byte for byte.
const int32_t kRatios[][2] = {{1, 1}, {1, 2}, {2, 3}, {4, 5}, {4, 7}, {2, 5}, {1, 3}, {8, 9}, {1, 4}};
// The random cases use every size, while the extreme-ratio test takes only the first three.
const int32_t kTiles[] = {8, 16, 24, 40, 64};

// Draws one case from the tables above. The depth comes from the test parameter, and the order of
// the picks fixes which cases a seed produces.
Case randomCase(std::mt19937 &gen, int32_t depth) {
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); };
  Case c{};
  c.depth = depth;
  c.channels = depth == ZOX_DEPTH_1U ? 1 : pick(1, 3);
  c.order = depth == ZOX_DEPTH_1U ? ZOX_INTERLEAVED : pick(0, 1);
  c.mode = pick(0, 3);
  // The upper bound 8 is the last index of the nine ratios and has to change with the table.
  const auto &rx = kRatios[pick(0, 8)];
  const auto &ry = kRatios[pick(0, 8)];
  c.xDst = rx[0], c.xSrc = rx[1], c.yDst = ry[0], c.ySrc = ry[1];
  c.srcW = pick(20, 110), c.srcH = pick(12, 80);
  c.dstW = pick(10, 70), c.dstH = pick(8, 50);
  c.srcTileW = kTiles[pick(0, 4)], c.srcTileH = kTiles[pick(0, 4)];
  c.dstTileW = kTiles[pick(0, 4)], c.dstTileH = kTiles[pick(0, 4)];
  c.srcRoi = pick(0, 1) == 1, c.dstRoi = pick(0, 1) == 1;
  const bool coi = c.channels > 1 && pick(0, 3) == 0;
  if (coi) c.srcRoi = c.dstRoi = true;
  if (c.srcRoi) {
    // The corner stays in the first half of the image and the size is at least 4, so enough source
    // remains, though the ROI may still hang over the edge.
    c.sx = pick(0, c.srcW / 2), c.sy = pick(0, c.srcH / 2), c.sw = pick(4, c.srcW), c.sh = pick(4, c.srcH);
    c.scoi = coi ? pick(1, c.channels) : 0;
  }
  if (c.dstRoi) {
    c.dx = pick(0, c.dstW / 2), c.dy = pick(0, c.dstH / 2), c.dw = pick(1, c.dstW), c.dh = pick(1, c.dstH);
    c.dcoi = coi ? pick(1, c.channels) : 0;
  }
  // A 32F cubic sample at t = 0 is c*6*p0 (c the single-precision 1/6), one unit in the last place away from
  // the copy that a region-relative position of 0 makes; a tiled source sees its first position relative to
  // a tile, so it agrees with the untiled call when the region starts at the image origin.
  if (depth == ZOX_DEPTH_32F && c.mode == ZOX_INTER_CUBIC) c.sx = c.sy = 0;
  c.seed = uint32_t(gen());
  return c;
}

class DecimateTiled : public ::testing::TestWithParam<int32_t> {};

TEST_P(DecimateTiled, TiledResultsEqualUntiled) {
  // A fixed seed for each depth, so the same cases come back on every run with the same standard
  // library.
  std::mt19937 gen(0x711e + uint32_t(GetParam()));
  for (int k = 0; k < 45; ++k) {
    const Case c = randomCase(gen, GetParam());
    // A super-sampling cell wider or taller than a source tile is sampled by nearest neighbour instead.
    const int32_t cellW = (c.xDst + c.xSrc - 1) / c.xDst, cellH = (c.yDst + c.ySrc - 1) / c.yDst;
    // The cell size is the factor rounded up: 2/5 gives (2 + 5 - 1) / 2 = 3 pixels. One axis that
    // does not fit its tile is enough to change the mode for both.
    const bool superFallsBack = c.mode == ZOX_INTER_SUPER && (cellW > c.srcTileW || cellH > c.srcTileH);
    // The source is untiled here, so its tile size cannot force a fallback and the mode stays as
    // asked.
    compareTiled(c, Tiled::Destination, c.mode);
    compareTiled(c, Tiled::Source, superFallsBack ? ZOX_INTER_NN : c.mode);
    compareTiled(c, Tiled::Both, superFallsBack ? ZOX_INTER_NN : c.mode);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, DecimateTiled,
                         ::testing::Values(ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F),
                         [](const ::testing::TestParamInfo<int32_t> &p) {
                           return "Depth" + std::to_string(p.param & 0xFF);
                         });

// A three-channel 8U case with the same ratio and tile size on both axes. Its source ROI lies
// fully inside the image, so 2/3 gives a rectangle of 80 * 2 / 3 = 53 by 60 * 2 / 3 = 40 pixels.
Case fixedCase(int32_t mode, int32_t xDst, int32_t xSrc, int32_t tile) {
  Case c{};
  c.depth = ZOX_DEPTH_8U, c.channels = 3, c.order = ZOX_INTERLEAVED, c.mode = mode;
  c.srcW = 90, c.srcH = 70, c.dstW = 60, c.dstH = 50;
  c.xDst = xDst, c.xSrc = xSrc, c.yDst = xDst, c.ySrc = xSrc;
  c.srcTileW = c.srcTileH = c.dstTileW = c.dstTileH = tile;
  c.srcRoi = true, c.sx = 5, c.sy = 3, c.sw = 80, c.sh = 60;
  c.seed = 31;
  return c;
}

// Super-sampling over 8-pixel tiles: a 9-pixel cell falls back to nearest neighbour, an 8-pixel one does not.
TEST(DecimateTiledSuper, CellsWiderThanATileFallBackToNearest) {
  const Case wide = fixedCase(ZOX_INTER_SUPER, 1, 9, 8);
  compareTiled(wide, Tiled::Source, ZOX_INTER_NN);
  // At 1/8 the cell is exactly as wide as the tile. This is the largest cell that must still be
  // super-sampled.
  const Case fits = fixedCase(ZOX_INTER_SUPER, 1, 8, 8);
  compareTiled(fits, Tiled::Source, ZOX_INTER_SUPER);
  // The two modes really differ on this image.
  const Image src = makeSource(wide);
  // Without this check the fallback test above would prove nothing, since it would also pass if
  // both modes gave the same bytes.
  Image a = makeDestination(wide), b = makeDestination(wide);
  decimate(src.get(), a.get(), wide, ZOX_INTER_NN);
  decimate(src.get(), b.get(), wide, ZOX_INTER_SUPER);
  EXPECT_NE(a.bytes(), b.bytes());
}

// Extreme ratios (cells far wider than a tile, destinations of one pixel) on small tiles: every call
// completes silently, the tile protocol holds, and only the destination rectangle changes.
TEST(DecimateTiledProtocol, ExtremeRatiosKeepTheProtocolAndTheRectangle) {
  std::mt19937 gen(4242);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); };
  const int32_t depths[] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F};
  for (int k = 0; k < 80; ++k) {
    Case c{};
    c.depth = depths[pick(0, 3)];
    c.channels = c.depth == ZOX_DEPTH_1U ? 1 : pick(1, 3);
    c.order = c.depth == ZOX_DEPTH_1U ? ZOX_INTERLEAVED : pick(0, 1);
    c.mode = pick(0, 3);
    c.srcW = pick(4, 150), c.srcH = pick(4, 100), c.dstW = pick(1, 20), c.dstH = pick(1, 20);
    // Factors go up to 200, so one cell can span many tiles or more than the whole source.
    c.xSrc = pick(1, 200), c.xDst = pick(1, std::min(c.xSrc, 3));
    c.ySrc = pick(1, 200), c.yDst = pick(1, std::min(c.ySrc, 3));
    c.srcTileW = kTiles[pick(0, 2)], c.srcTileH = kTiles[pick(0, 2)];
    c.dstTileW = 8, c.dstTileH = 8;
    // The ROI is as large as the image but starts at a random corner, so it hangs over the edge
    // whenever the corner is not 0 and must be clipped.
    c.srcRoi = true, c.sx = pick(0, c.srcW - 1), c.sy = pick(0, c.srcH - 1), c.sw = c.srcW, c.sh = c.srcH;
    c.dstRoi = true, c.dx = pick(0, c.dstW - 1), c.dy = pick(0, c.dstH - 1), c.dw = c.dstW, c.dh = c.dstH;
    c.seed = uint32_t(gen());
    SCOPED_TRACE(describe(c));
    const Image src = makeSource(c);
    Image dst = makeDestination(c);
    // A second copy of the first fill, used as the expected value for each pixel outside the
    // rectangle.
    const Image before = makeDestination(c);
    TileProvider srcTiles(src, c.srcTileW, c.srcTileH), dstTiles(dst, c.dstTileW, c.dstTileH);
    // Success is expected even when the ratio leaves no destination pixel at all.
    ASSERT_EQ(decimate(srcTiles.get(), dstTiles.get(), c, c.mode), 1);
    EXPECT_EQ(srcTiles.protocolError(), "");
    EXPECT_EQ(dstTiles.protocolError(), "");
    dstTiles.toPlain(dst);
    // The clipped source size times the ratio, rounded down. With 40 columns left and a ratio of
    // 1/200 this is 0, and then the loop below checks every pixel of the image.
    const int64_t W = std::min<int64_t>(c.dstW - c.dx, int64_t(c.srcW - c.sx) * c.xDst / c.xSrc);
    const int64_t H = std::min<int64_t>(c.dstH - c.dy, int64_t(c.srcH - c.sy) * c.yDst / c.ySrc);
    for (int32_t y = 0; y < c.dstH; ++y)
      for (int32_t x = 0; x < c.dstW; ++x) {
        // Pixels inside the rectangle are not compared; this test is only about what must stay
        // untouched.
        if (x >= c.dx && x < c.dx + W && y >= c.dy && y < c.dy + H) continue;
        // 1U pixels are compared bit by bit, since a byte on the rectangle's border holds both
        // changed and unchanged pixels.
        if (c.depth == ZOX_DEPTH_1U) {
          ASSERT_EQ(dst.bit(x, y), before.bit(x, y)) << x << "," << y;
        } else {
          for (int32_t ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ(std::memcmp(dst.sampleAddress(x, y, ch), before.sampleAddress(x, y, ch),
                                  size_t(c.depth & 0xFF) / 8),
                      0)
                << x << "," << y << "," << ch;
        }
      }
  }
}

// A nearest-neighbour tiled source takes each tile right before the kernel reads it and returns it right
// after.
TEST(DecimateTiledProtocol, NearestSourceHoldsOneTileAtATime) {
  const Case c = fixedCase(ZOX_INTER_NN, 2, 3, 16);
  const Image src = makeSource(c);
  TileProvider tiles(src, 16, 16);
  Image dst = makeDestination(c);
  ASSERT_EQ(decimate(tiles.get(), dst.get(), c, c.mode), 1);
  const auto &ev = tiles.events();
  // An empty event list would make the loop below pass without checking anything.
  ASSERT_FALSE(ev.empty());
  // Must stop the test on failure, because the loop reads events in pairs and would run past the
  // end of an odd list.
  ASSERT_EQ(ev.size() % 2, 0u);
  for (size_t k = 0; k < ev.size(); k += 2) {
    // Each read has to be followed directly by the release of the same tile. Two reads in a row
    // would mean that two tiles are held at once.
    EXPECT_EQ(ev[k].mode, ZOX_TILE_READ);
    EXPECT_EQ(ev[k + 1].mode, ZOX_TILE_RELEASE);
    EXPECT_EQ(ev[k].tileX, ev[k + 1].tileX);
    EXPECT_EQ(ev[k].tileY, ev[k + 1].tileY);
  }
  EXPECT_EQ(tiles.protocolError(), "");
}

// A refused tile: the destination's is reported at 374, a source tile or copy at 369; 0 is returned and
// no tile stays held.
TEST(DecimateTiledProtocol, RefusedTilesAreReportedAndNothingStaysHeld) {
  // The exact report expected when a destination tile is refused; srcCrash is its counterpart for
  // the source. They differ in message and in line, so the test also shows which side was blamed.
  const Report dstCrash{ZOX_STATUS_INTERNAL, "zoxDecimate", "dstImage->tileInfo->callBack crash", "zoxdecim",
                        374};
  const Report srcCrash{ZOX_STATUS_INTERNAL, "zoxDecimate", "srcImage->tileInfo->callBack crash", "zoxdecim",
                        369};
  struct Row {
    const char *name;
    int32_t mode, xDst, xSrc;
    // tiledSource chooses what the call gets as its source, and refuseSource chooses which
    // provider refuses. The destination is tiled in every row.
    bool tiledSource, refuseSource;
    // Position of the refused request, counted from 0, so 3 is the fourth one.
    int32_t refuse;
  };
  const Row rows[] = {
      {"destination, first tile", ZOX_INTER_LINEAR, 2, 3, false, false, 0},
      {"destination, fourth tile", ZOX_INTER_SUPER, 1, 2, true, false, 3},
      {"nearest source, first tile", ZOX_INTER_NN, 2, 3, true, true, 0},
      {"nearest source, sixth tile", ZOX_INTER_NN, 2, 3, true, true, 5},
      {"linear source, first request", ZOX_INTER_LINEAR, 2, 3, true, true, 0},
      {"cubic source, a tile of a multi-tile copy", ZOX_INTER_CUBIC, 1, 3, true, true, 4},
      {"super source, later request", ZOX_INTER_SUPER, 2, 5, true, true, 9},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const Case c = fixedCase(r.mode, r.xDst, r.xSrc, 8);
    const Image src = makeSource(c);
    Image dst = makeDestination(c);
    TileProvider srcTiles(src, 8, 8), dstTiles(dst, 16, 16);
    (r.refuseSource ? srcTiles : dstTiles).failRequest(r.refuse);
    // Starts at 1 so that the 0 checked below must come from the call itself.
    int32_t result = 1;
    const auto run = zoxtest::runIsolated([&] {
      result = zoxDecimate(r.tiledSource ? srcTiles.get() : src.get(), dstTiles.get(), c.xDst, c.xSrc, c.yDst,
                           c.ySrc, c.mode);
    });
    // Exactly one report is allowed: the call must stop at the first refusal and not report again
    // on its way out.
    EXPECT_EQ(run.reports, std::vector<Report>{r.refuseSource ? srcCrash : dstCrash});
    EXPECT_EQ(result, 0);
    // Checked for both images, because a refusal on one side must also release tiles still held on
    // the other.
    EXPECT_EQ(srcTiles.protocolError(), "");
    EXPECT_EQ(dstTiles.protocolError(), "");
  }
}

}  // namespace
