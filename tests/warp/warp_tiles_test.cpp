// Warps on tiled images: tiled == untiled, refused tiles reported, pieces over the horizon, the pieces taken.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "support/support.hpp"
#include "warp/perspective.hpp"
#include "warp/quad_spans.hpp"
#include "warp_fixtures.hpp"

using namespace zoxtest;
using namespace warptest;

namespace {

// ---- tiles
// -------------------------------------------------------------------------------------------------

struct TileCase {
  int32_t depth;
  Layout layout;
  int32_t flag, mode;
  int32_t srcTile[2], dstTile[2];  // 0: untiled
  int32_t sw, sh, dw, dh;
};

TEST(WarpTiles, TiledResultsEqualUntiledOnes) {
  const TileCase cases[] = {
      {ZOX_DEPTH_8U, kLayouts[1], 1, 1, {16, 8}, {0, 0}, 60, 50, 50, 40},
      {ZOX_DEPTH_8U, kLayouts[1], 1, 2, {0, 0}, {16, 8}, 60, 50, 50, 40},
      {ZOX_DEPTH_8U, kLayouts[0], 1, 0, {24, 16}, {8, 8}, 60, 50, 50, 40},
      {ZOX_DEPTH_16U, kLayouts[3], 0, 2, {16, 8}, {16, 8}, 60, 50, 50, 40},
      {ZOX_DEPTH_32F, kLayouts[2], 0, 1, {0, 0}, {8, 16}, 60, 50, 50, 40},
      {ZOX_DEPTH_32F, kLayouts[4], 0, 1 | ZOX_WARP_ANTIALIAS, {24, 24}, {16, 8}, 60, 50, 50, 40},
      {ZOX_DEPTH_8U, kLayouts[1], 0, 2 | ZOX_WARP_ANTIALIAS, {32, 16}, {0, 0}, 300, 140, 300, 140},
      {ZOX_DEPTH_8U, kLayouts[0], 1, 1, {64, 32}, {0, 0}, 300, 140, 300, 140},
      {ZOX_DEPTH_1U, {"1U", 1, 0, 0, 0, 0}, 0, 0, {16, 8}, {8, 8}, 60, 50, 50, 40},
      {ZOX_DEPTH_1U, {"1U", 1, 0, 0, 0, 0}, 1, 0, {16, 8}, {16, 8}, 60, 50, 50, 40},
  };
  int compared = 0;
  for (const TileCase &tc : cases) {
    const std::vector<QuadBox> quads = tc.flag ? quadrangles(tc.sw, tc.sh, 3) : quadrangles(tc.dw, tc.dh, 4);
    for (size_t qi = 0; qi < quads.size(); qi += 2) {
      Image s = makeImage(tc.depth, tc.layout, tc.sw, tc.sh, uint32_t(qi + 1));
      Image plain = makeImage(tc.depth, tc.layout, tc.dw, tc.dh, uint32_t(qi + 2));
      Image tiledOut = makeImage(tc.depth, tc.layout, tc.dw, tc.dh, uint32_t(qi + 2));
      if (tc.layout.srcCoi) s.setRoi(tc.layout.srcCoi, 1, 2, tc.sw - 3, tc.sh - 2);
      if (tc.layout.dstCoi) {
        plain.setRoi(tc.layout.dstCoi, 3, 1, tc.dw - 3, tc.dh - 4);
        tiledOut.setRoi(tc.layout.dstCoi, 3, 1, tc.dw - 3, tc.dh - 4);
      }
      std::unique_ptr<TileProvider> st, dt;
      if (tc.srcTile[0]) st.reset(new TileProvider(s, tc.srcTile[0], tc.srcTile[1]));
      if (tc.dstTile[0]) dt.reset(new TileProvider(tiledOut, tc.dstTile[0], tc.dstTile[1]));
      ZoxImage *src = st ? st->get() : s.get();
      ZoxImage *dst = dt ? dt->get() : tiledOut.get();
      const Isolated a = runIsolated([&] { warpQ(s.get(), plain.get(), quads[qi], tc.flag, tc.mode); });
      const Isolated b = runIsolated([&] { warpQ(src, dst, quads[qi], tc.flag, tc.mode); });
      const std::string what = describe(tc.depth, tc.layout, tc.flag, tc.mode, qi) + " tiles " +
                               std::to_string(tc.srcTile[0]) + "/" + std::to_string(tc.dstTile[0]);
      ASSERT_TRUE(a.reports.empty()) << what;
      ASSERT_TRUE(b.reports.empty()) << what << " " << b.reports[0];
      if (st) {
        EXPECT_EQ(st->protocolError(), "") << what;
      }
      if (dt) {
        EXPECT_EQ(dt->protocolError(), "") << what;
        dt->toPlain(tiledOut);
      }
      ASSERT_EQ(firstDifference(plain, tiledOut), "") << what;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 10 * 5);
}

// A refused tile stops the call. The region read of a tiled source reports nothing itself, so the warp
// names the refusal before its backtrace: the stored status then tells the caller (and zoxWarpPerspective,
// which returns that status) that the warp stopped.
TEST(WarpTiles, RefusedTilesAreReported) {
  const Report readError1 = {-2, "zoxWarpPerspectiveQ", "Error get tile to read", "zoxwarp", 401};
  const Report readError0 = {-2, "zoxWarpPerspectiveQ", "Error get tile to read", "zoxwarp", 728};
  struct Case {
    int32_t flag;
    bool tileSource;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {1, true, {readError1, {-1, "zoxWarpPerspectiveQ", "", "zoxwarp", 402}}},
      {0, true, {readError0, {-1, "zoxWarpPerspectiveQ", "", "zoxwarp", 729}}},
      {1, false, {{-2, "zoxWarpPerspectiveQ", "Error get tile to write", "zoxwarp", 416}}},
      {0, false, {{-2, "zoxWarpPerspectiveQ", "Error get tile to write", "zoxwarp", 738}}},
  };
  const Layout l = kLayouts[0];
  // Near the identity both ways: flag 1 reads it destination -> source, flag 0 source -> destination.
  const double matrix[3][3] = {{0.97, 0.02, 0.6}, {-0.01, 0.95, 1.1}, {0.0001, -0.0002, 1}};
  for (const Case &c : cases) {
    for (int32_t viaMatrix : {0, 1}) {
      for (CallbackReturns returns : {CallbackReturns::Status, CallbackReturns::One}) {
        Image s = makeImage(ZOX_DEPTH_8U, l, 40, 30, 1), d = makeImage(ZOX_DEPTH_8U, l, 40, 30, 2);
        TileProvider st(s, 16, 16), dt(d, 16, 16);
        (c.tileSource ? st : dt).failRequest(1);
        int32_t result = 0;
        const Isolated run = runIsolated(
            [&] {
              result = viaMatrix ? zoxWarpPerspective(st.get(), dt.get(), matrix, c.flag, ZOX_INTER_LINEAR)
                                 : warpQ(st.get(), dt.get(), quadOf({1, 1, 38, 2, 37, 28, 2, 27}), c.flag,
                                         ZOX_INTER_LINEAR);
            },
            returns);
        std::vector<Report> expected = c.reports;
        if (viaMatrix) expected.push_back({-1, "zoxWarpPerspective", "", "zoxwarp", 1134});
        std::ostringstream what;
        what << "flag " << c.flag << (c.tileSource ? " source" : " destination") << " matrix " << viaMatrix
             << " returns " << int(returns);
        EXPECT_EQ(run.reports, expected) << what.str();
        EXPECT_EQ(run.finalStatus, ZOX_STATUS_ERROR) << what.str();
        EXPECT_EQ(result, returns == CallbackReturns::One ? 1 : expected.back().status) << what.str();
        EXPECT_EQ(st.protocolError(), "") << what.str();
        EXPECT_EQ(dt.protocolError(), "") << what.str();
      }
    }
  }
}

// The inverse map of this quadrangle has its horizon at y = 9.92, inside the first tile rows: those pieces
// cannot take their source area from mapped corners.
TEST(WarpTiles, PiecesOverTheHorizonTakeTheWholeSourceRegion) {
  const QuadBox q = quadOf({14.9, 10, 15.1, 10, 40, 30, -10, 30});
  const Layout l = kLayouts[1];
  for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
    for (int32_t dstTile : {0, 8}) {
      Image s = makeImage(ZOX_DEPTH_8U, l, 60, 50, 1);
      Image plain = makeImage(ZOX_DEPTH_8U, l, 64, 48, 2), out = makeImage(ZOX_DEPTH_8U, l, 64, 48, 2);
      TileProvider st(s, 16, 16);
      std::unique_ptr<TileProvider> dt;
      if (dstTile) dt.reset(new TileProvider(out, dstTile, dstTile));
      const Isolated a = runIsolated([&] { warpQ(s.get(), plain.get(), q, 0, mode); });
      const Isolated b = runIsolated([&] { warpQ(st.get(), dt ? dt->get() : out.get(), q, 0, mode); });
      ASSERT_TRUE(a.reports.empty());
      ASSERT_TRUE(b.reports.empty());
      EXPECT_EQ(st.protocolError(), "");
      if (dt) {
        EXPECT_EQ(dt->protocolError(), "");
        dt->toPlain(out);
      }
      EXPECT_EQ(firstDifference(plain, out), "") << "mode " << mode << " tiles " << dstTile;
      Image e = makeImage(ZOX_DEPTH_8U, l, 64, 48, 2);
      referenceToDest(s, e, q, mode);
      EXPECT_EQ(firstDifference(plain, e), "") << "mode " << mode;
    }
  }
}

// Tiled processing takes every piece whose source area meets the source bounds (the area: the bounding box
// of the mapped corners of the piece, or of its whole tile with the quadrangle in the destination; the whole
// source region when the corners lie on both sides of the horizon), row of tiles by row of tiles, left to
// right; a piece with no pixel to draw is still taken. The others are skipped.
TEST(WarpTiles, PiecesTakenAreThoseWhoseSourceAreaMeetsTheSource) {
  struct Case {
    int32_t flag;
    QuadBox q;
    bool skips;  // some piece's area misses the source
  };
  const Case cases[] = {
      {0, quadOf({32, 4, 56, 24, 32, 44, 8, 24}), true},          // a diamond: corner tiles stay outside
      {0, quadOf({20.5, 20.5, 27, 21, 26, 27, 21, 26.5}), true},  // inside one tile
      {0, quadOf({30.9, 10, 31.1, 10, 60, 40, 2, 40}), false},    // horizon across the top tiles
      {1, quadOf({-30, -20, 70, -25, 65, 50, -35, 45}), true},    // reaching far past the source
      {1, quadOf({45, 2, 120, 3, 118, 28, 44, 27}), true},        // half of it right of the source
  };
  const Layout l = kLayouts[0];
  for (const Case &c : cases) {
    Image s = makeImage(ZOX_DEPTH_8U, l, 40, 30, 1), d = makeImage(ZOX_DEPTH_8U, l, 64, 48, 2);
    TileProvider dt(d, 16, 16);
    const Isolated run = runIsolated([&] { warpQ(s.get(), dt.get(), c.q, c.flag, ZOX_INTER_LINEAR); });
    ASSERT_TRUE(run.reports.empty());
    EXPECT_EQ(dt.protocolError(), "");
    double m[9];
    if (c.flag)
      zox::perspectiveFromRect(0, 0, 63, 47, &c.q.q[0][0], 1, m);
    else
      zox::perspectiveFromRect(0, 0, 39, 29, &c.q.q[0][0], 0, m);
    std::vector<std::pair<int32_t, int32_t>> expected, taken;
    int32_t skipped = 0;
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t col = 0; col < 4; ++col) {
        const double x0 = col * 16, y0 = r * 16, x1 = x0 + 15, y1 = y0 + 15;
        double q[8];
        zox::mapRectCorners(m, x0, y0, x1, y1, q);
        const double cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
        int32_t positive = 0;
        for (int i = 0; i < 4; ++i) positive += m[6] * cx[i] + m[7] * cy[i] + m[8] > 0;
        bool meets = true;
        if (positive == 0 || positive == 4) {
          double minX = q[0], maxX = q[0], minY = q[1], maxY = q[1];
          for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, q[2 * i]), maxX = std::max(maxX, q[2 * i]);
            minY = std::min(minY, q[2 * i + 1]), maxY = std::max(maxY, q[2 * i + 1]);
          }
          meets =
              !(std::floor(minX) > 39 || std::floor(minY) > 29 || std::ceil(maxX) < 0 || std::ceil(maxY) < 0);
        }
        if (meets)
          expected.push_back({col, r});
        else
          ++skipped;
      }
    for (const TileEvent &e : dt.events())
      if (e.mode == ZOX_TILE_WRITE) taken.push_back({e.tileX, e.tileY});
    EXPECT_EQ(taken, expected) << "flag " << c.flag << " quad " << (&c - cases);
    EXPECT_EQ(skipped > 0, c.skips) << "flag " << c.flag << " quad " << (&c - cases);
  }
}

}  // namespace
