// Edge blending of the destination-quadrangle direction, and reads confined to the source.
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

// ---- edge blending
// ---------------------------------------------------------------------------------------------

TEST(WarpBlend, AxisParallelRectangleChangesNothingOutside) {
  Image s(ZOX_DEPTH_8U, 1, 30, 30), d1(ZOX_DEPTH_8U, 1, 30, 30), d2(ZOX_DEPTH_8U, 1, 30, 30);
  s.fillRandom(1);
  d1.fillRandom(2);
  d2.fillRandom(2);
  const QuadBox q = quadOf({5.5, 4.25, 20.75, 4.25, 20.75, 22.5, 5.5, 22.5});
  runIsolated([&] {
    warpQ(s.get(), d1.get(), q, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
    warpQ(s.get(), d2.get(), q, 0, ZOX_INTER_LINEAR);
  });
  EXPECT_EQ(d1.bytes(), d2.bytes());
}

// A slanted edge changes exactly one pixel per column (mostly horizontal) or per row (mostly vertical), on
// its outer side, where it misses the pixel centres; the blend is d_in * inside + d_out * outside.
TEST(WarpBlend, SlantedEdgesChangeOnePixelPerColumnOrRowOutside) {
  for (int32_t reversed : {0, 1}) {
    Image s(ZOX_DEPTH_8U, 1, 40, 40), d1(ZOX_DEPTH_8U, 1, 40, 40), d2(ZOX_DEPTH_8U, 1, 40, 40);
    s.fillBytes(250);
    d1.fillBytes(10);
    d2.fillBytes(10);
    // Top edge from (5, 5.3) to (35, 8.1) (mostly horizontal); right edge from (35, 8.1) to (33.4, 35.2)
    // (mostly vertical); bottom and left edges axis-parallel.
    QuadBox q = quadOf({5, 5.3, 35, 8.1, 33.4, 35.2, 5, 35.2});
    if (reversed) q = quadOf({5, 5.3, 5, 35.2, 33.4, 35.2, 35, 8.1});
    runIsolated([&] {
      warpQ(s.get(), d1.get(), q, 0, ZOX_INTER_NN | ZOX_WARP_ANTIALIAS);
      warpQ(s.get(), d2.get(), q, 0, ZOX_INTER_NN);
    });
    int changed = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        if (d1.at<uint8_t>(x, y) == d2.at<uint8_t>(x, y)) continue;
        ++changed;
        ASSERT_EQ(d2.at<uint8_t>(x, y), 10) << "an inside pixel changed at " << x << "," << y;
      }
    // Top edge: columns 5..35, y(x) = 5.3 + (x - 5) * 2.8 / 30; outside row floor(y), blend of 250 and 10.
    for (int x = 5; x <= 34; ++x) {  // at column 35 the inside pixel lies outside the right edge
      const double yy = (x - 5.0) * 2.8 / 30.0 + 5.3;
      if (yy == std::floor(yy)) continue;
      const int o = int(std::floor(yy));
      const double dOut = yy - o, dIn = std::ceil(yy) - yy;
      EXPECT_EQ(d1.at<uint8_t>(x, o), uint8_t(std::nearbyint(dIn * 250 + dOut * 10))) << "top, column " << x;
      for (int y = 0; y < o; ++y) EXPECT_EQ(d1.at<uint8_t>(x, y), 10) << x << "," << y;
    }
    // Right edge: rows 9..35, x(y) = 35 - (y - 8.1) * 1.6 / 27.1; outside column ceil(x).
    int rightChanged = 0;
    for (int y = 9; y <= 35; ++y) {
      const double xx = (y - 8.1) * -1.6 / 27.1 + 35;
      const int o = int(std::ceil(xx));
      if (o == xx) continue;
      ++rightChanged;
      EXPECT_EQ(d1.at<uint8_t>(o + 1, y), 10) << y;
      EXPECT_NE(d1.at<uint8_t>(o, y), 10) << "right, row " << y;
    }
    EXPECT_GT(rightChanged, 20);
    EXPECT_GT(changed, 50);
    EXPECT_LT(changed, 31 + 28 + 4);
  }
}

// ---- reads stay inside the source
// ---------------------------------------------------------------------------

// A source whose pixel buffer is exactly dataSize bytes on the heap: AddressSanitizer sees any read past it.
struct ExactSource {
  ZoxImage *header;
  std::vector<uint8_t> pixels;
  ExactSource(int32_t depth, int32_t ch, int32_t w, int32_t h) {
    char model[4] = {'G', 'R', 'A', 'Y'}, seq[4] = {'G', 0, 0, 0};
    if (ch == 3) std::memcpy(model, "RGB\0", 4), std::memcpy(seq, "BGR\0", 4);
    header = zoxCreateImageHeader(ch, 0, depth, model, seq, 0, 0, 4, w, h, nullptr, nullptr, 0, nullptr);
    pixels.resize(size_t(header->dataSize));
    std::mt19937 rng(3);
    for (uint8_t &p : pixels) p = uint8_t(rng());
    if (depth == ZOX_DEPTH_32F)
      for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        const float f = float(rng() % 1000);
        std::memcpy(&pixels[i], &f, 4);
      }
    header->imageData = pixels.data();
  }
  ~ExactSource() { zoxDeallocateHeader(header); }
};

TEST(WarpSafety, QuadranglesTouchingTheImageEdgesReadOnlyInside) {
  const int32_t W = 23, H = 17;
  const QuadBox toSource[] = {
      quadOf({0, 0, W - 1, 0, W - 1, H - 1, 0, H - 1}),
      quadOf({0, 0, W - 1, 3, W - 1, H - 1, 0, H - 4}),
      quadOf({W - 1, 0, W - 1, H - 1, 0, H - 1, 0, 0}),
      quadOf({0, H / 2.0, W / 2.0, 0, W - 1, H / 2.0, W / 2.0, H - 1}),
  };
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
    for (int32_t ch : {1, 3})
      for (int32_t mode : {0, 1, 2})
        for (const QuadBox &q : toSource) {
          ExactSource s(depth, ch, W, H);
          Image d(depth, ch, 301, 157);
          Image d0(depth, ch, 64, 64);
          const Isolated run = runIsolated([&] {
            warpQ(s.header, d.get(), q, 1, mode);
            warpQ(s.header, d0.get(), quadOf({0, 0, 63, 0, 63, 63, 0, 63}), 0, mode);
            warpQ(s.header, d0.get(), quadOf({-5, 20, 40, -7, 70, 60, 10, 70}), 0, mode);
          });
          ASSERT_TRUE(run.reports.empty());
        }
}

// Four slanted edges, both orientations, every depth; alpha channels and channels outside the channel of
// interest are left alone.
TEST(WarpBlend, EveryEdgeAgainstTheDefinition) {
  const Layout layouts[] = {kLayouts[0], kLayouts[2], kLayouts[3], kLayouts[4]};
  const QuadBox quads[] = {
      quadOf({6.3, 4.1, 40.2, 7.7, 37.6, 33.4, 3.9, 30.8}),    // mostly horizontal top and bottom
      quadOf({24.2, 2.5, 44.1, 20.3, 23.7, 37.9, 3.4, 19.6}),  // near-diagonal edges
      quadOf({12.5, 3.0, 30.0, 5.5, 33.0, 36.0, 9.0, 34.0}),   // vertices on pixel centres and halves
  };
  int blended = 0;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
    for (const Layout &l : layouts)
      for (const QuadBox &fwd : quads)
        for (int32_t reversed : {0, 1}) {
          QuadBox q = fwd;
          if (reversed) {
            std::swap(q.q[1][0], q.q[3][0]);
            std::swap(q.q[1][1], q.q[3][1]);
          }
          const double *v = &q.q[0][0];
          const int32_t orientation = (v[6] - v[4]) * (v[1] - v[7]) - (v[7] - v[5]) * (v[0] - v[6]) > 0;
          ASSERT_EQ(orientation, reversed ? 0 : 1);
          Image s = makeImage(depth, l, 30, 25, 1);
          Image d1 = makeImage(depth, l, 48, 40, 2), d2 = makeImage(depth, l, 48, 40, 2);
          if (l.srcCoi) s.setRoi(l.srcCoi, 0, 0, 30, 25);
          if (l.dstCoi) {
            d1.setRoi(l.dstCoi, 1, 1, 46, 38);
            d2.setRoi(l.dstCoi, 1, 1, 46, 38);
          }
          const Isolated run = runIsolated([&] {
            warpQ(s.get(), d1.get(), q, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
            warpQ(s.get(), d2.get(), q, 0, ZOX_INTER_LINEAR);
          });
          ASSERT_TRUE(run.reports.empty());
          const std::vector<uint8_t> drawn = d2.bytes();
          referenceBlend(d2, q, orientation);
          EXPECT_NE(d2.bytes(), drawn);
          ASSERT_EQ(firstDifference(d1, d2), "")
              << describe(depth, l, 0, 17, size_t(&fwd - quads)) << " reversed " << reversed;
          ++blended;
        }
  EXPECT_EQ(blended, 3 * 4 * 3 * 2);
}

// A tiled destination is blended one pixel access per tile request: read inside, read outside, write
// outside. A refused request ends the blending with a report; the pixels blended before it keep their new
// values and nothing computed from the refused tile is written.
TEST(WarpBlend, TiledDestinationOneAccessPerRequestAndRefusals) {
  const Layout l = kLayouts[0];
  const QuadBox q = quadOf({3, 4.3, 36, 7.6, 33.2, 30.4, 5.1, 27.7});
  const int32_t orientation = 1;
  Image s = makeImage(ZOX_DEPTH_8U, l, 40, 32, 1);
  // Requests made by the drawing alone, and the drawn image.
  Image drawn = makeImage(ZOX_DEPTH_8U, l, 40, 32, 2);
  TileProvider plainRun(drawn, 16, 8);
  runIsolated([&] { warpQ(s.get(), plainRun.get(), q, 0, ZOX_INTER_LINEAR); });
  const int32_t drawRequests = plainRun.requests();
  plainRun.toPlain(drawn);

  Image ok = makeImage(ZOX_DEPTH_8U, l, 40, 32, 2);
  TileProvider a(ok, 16, 8);
  const Isolated ra =
      runIsolated([&] { warpQ(s.get(), a.get(), q, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS); });
  EXPECT_TRUE(ra.reports.empty());
  EXPECT_EQ(a.protocolError(), "");
  const int32_t blendRequests = a.requests() - drawRequests;
  EXPECT_EQ(blendRequests % 3, 0);
  EXPECT_GT(blendRequests, 3 * 40);
  a.toPlain(ok);
  // The same blending as on the plain image, and as the definition.
  Image plain = makeImage(ZOX_DEPTH_8U, l, 40, 32, 2);
  runIsolated([&] { warpQ(s.get(), plain.get(), q, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS); });
  EXPECT_EQ(firstDifference(plain, ok), "");

  const Report readRefused = {-2, "zoxWarpPerspectiveQ", "Error get tile to read", "zoxwarp", 812};
  const Report writeRefused = {-2, "zoxWarpPerspectiveQ", "Error get tile to write", "zoxwarp", 813};
  for (int32_t k = 0; k < blendRequests; ++k) {
    for (CallbackReturns returns : {CallbackReturns::Status, CallbackReturns::One}) {
      Image refused = makeImage(ZOX_DEPTH_8U, l, 40, 32, 2);
      TileProvider b(refused, 16, 8);
      b.failRequest(drawRequests + k);
      int32_t result = 0;
      const Isolated rb = runIsolated(
          [&] { result = warpQ(s.get(), b.get(), q, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS); }, returns);
      const Report &expected = k % 3 == 2 ? writeRefused : readRefused;
      ASSERT_EQ(rb.reports, std::vector<Report>{expected}) << "request " << k;
      EXPECT_EQ(rb.finalStatus, ZOX_STATUS_ERROR) << "request " << k;
      EXPECT_EQ(result, returns == CallbackReturns::One ? 1 : ZOX_STATUS_ERROR) << "request " << k;
      EXPECT_EQ(b.protocolError(), "") << "request " << k;
      b.toPlain(refused);
      Image expectedImage = makeImage(ZOX_DEPTH_8U, l, 40, 32, 2);
      std::memcpy(expectedImage.data(), drawn.data(), drawn.dataSize());
      referenceBlend(expectedImage, q, orientation, k / 3);
      ASSERT_EQ(firstDifference(expectedImage, refused), "") << "request " << k;
    }
  }
}

}  // namespace
