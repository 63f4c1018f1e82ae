// Perspective geometry: region bounds, the rectangle<->quadrangle transform, mapped corners, quadrangle
// checks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/support.hpp"
#include "warp/perspective.hpp"

using namespace zoxtest;

namespace {

// Checks the perspective helpers against hand-worked matrices, random quadrangles and refused
// input. mapPoint applies a 3 x 3 row-major matrix and divides by the third coordinate, giving the
// tests a mapping of their own to hold against the library's coefficients. The later tests turn to
// region bounds and to zoxGetPerspectiveQuad, whose error reports are captured through
// runIsolated. The denominator must not be zero at the points mapped.
void mapPoint(const double *c, double x, double y, double *ox, double *oy) {
  const double d = c[6] * x + c[7] * y + c[8];
  *ox = (c[0] * x + c[1] * y + c[2]) / d;
  *oy = (c[3] * x + c[4] * y + c[5]) / d;
}

TEST(WarpGeometry, ForwardMatrixOfTheWorkedExample) {
  const double quad[8] = {0, 0, 20, 0, 15, 10, 5, 10};
  double c[9];
  const int32_t orientation = zox::perspectiveFromRect(0, 0, 10, 10, quad, 1, c);
  const double expected[9] = {2, 1, 0, 0, 2, 0, 0, 0.1, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], expected[i]) << "coefficient " << i;
  EXPECT_EQ(orientation, 1);
  double x, y;
  // The denominator is 0.1 * 5 + 1 = 1.5, so x = 15 / 1.5 = 10 and y = 10 / 1.5 = 20/3.
  mapPoint(c, 5, 5, &x, &y);
  EXPECT_EQ(x, 10.0);
  EXPECT_DOUBLE_EQ(y, 20.0 / 3.0);
  const double corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 4; ++i) {
    mapPoint(c, corners[i][0], corners[i][1], &x, &y);
    EXPECT_DOUBLE_EQ(x, quad[2 * i]) << "corner " << i;
    EXPECT_DOUBLE_EQ(y, quad[2 * i + 1]) << "corner " << i;
  }
}

TEST(WarpGeometry, OwnCornersGiveTheIdentityBothWays) {
  const double quad[8] = {0, 0, 9, 0, 9, 9, 0, 9};
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Direction 1 asks for the map from rectangle to quadrangle and 0 for the way back; for equal
  // corners both must be the exact identity.
  for (int32_t direction : {0, 1}) {
    double c[9];
    zox::perspectiveFromRect(0, 0, 9, 9, quad, direction, c);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(c[i], identity[i]) << "direction " << direction << " coefficient " << i;
  }
}

TEST(WarpGeometry, AdjugateIsNotScaledBack) {
  // Doubling the square: forward = diag(2, 2, 1), adjugate = diag(2, 2, 4).
  const double quad[8] = {0, 0, 20, 0, 20, 20, 0, 20};
  double c[9];
  zox::perspectiveFromRect(0, 0, 10, 10, quad, 0, c);
  // The extra factor cancels in the division: (20, 20) maps to 40 / 4 = 10 on each axis.
  const double expected[9] = {2, 0, 0, 0, 2, 0, 0, 0, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], expected[i]) << i;
}

// Random convex quadrangles (both orientations) and rectangles: corners round-trip.
TEST(WarpGeometry, CornersRoundTripOnRandomQuadrangles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-8.0, 8.0);
  int tested = 0;
  for (int n = 0; n < 200; ++n) {
    const int32_t left = int32_t(rng() % 50) - 10, top = int32_t(rng() % 50) - 10;
    // The added 1 keeps right and bottom strictly beyond left and top, so the rectangle has a
    // width and a height.
    const int32_t right = left + 1 + int32_t(rng() % 200), bottom = top + 1 + int32_t(rng() % 200);
    // Jitter of at most 8 cannot break convexity: each turn is at least 84 * 64 - 16 * 16 = 5120
    // before the order is reversed.
    double quad[8] = {0 + jitter(rng),   0 + jitter(rng),  100 + jitter(rng), 0 + jitter(rng),
                      100 + jitter(rng), 80 + jitter(rng), 0 + jitter(rng),   80 + jitter(rng)};
    if (n % 2) {  // reversed order: negative turns
      // Swapping vertices 1 and 3 walks the same outline the other way round from the same first
      // vertex.
      std::swap(quad[2], quad[6]);
      std::swap(quad[3], quad[7]);
    }
    const int32_t shape = zox::checkQuadrangle(quad);
    ASSERT_EQ(shape, n % 2 ? 0 : 1);
    double fwd[9], inv[9], back[8];
    EXPECT_EQ(zox::perspectiveFromRect(left, top, right, bottom, quad, 1, fwd), shape);
    zox::perspectiveFromRect(left, top, right, bottom, quad, 0, inv);
    zox::mapRectCorners(fwd, left, top, right, bottom, back);
    const double rect[8] = {double(left),  double(top),    double(right), double(top),
                            double(right), double(bottom), double(left),  double(bottom)};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(back[i], quad[i], 1e-9) << "case " << n << " value " << i;
    // The forward matrix was checked through mapRectCorners; here the inverse must bring each
    // quadrangle vertex back to its rectangle corner. The tolerance is ten times wider.
    for (int i = 0; i < 4; ++i) {
      double x, y;
      mapPoint(inv, quad[2 * i], quad[2 * i + 1], &x, &y);
      EXPECT_NEAR(x, rect[2 * i], 1e-8) << "case " << n << " vertex " << i;
      EXPECT_NEAR(y, rect[2 * i + 1], 1e-8) << "case " << n << " vertex " << i;
    }
    ++tested;
  }
  EXPECT_EQ(tested, 200);
}

TEST(WarpGeometry, CheckQuadrangleCases) {
  // The result is 1 or 0 for a convex outline, by orientation, -4 when the turns disagree in sign,
  // and -5 when a turn is zero or not finite.
  struct Case {
    double q[8];
    int32_t expected;
  };
  const double inf = INFINITY, nan = NAN;
  const Case cases[] = {
      {{0, 0, 10, 0, 10, 10, 0, 10}, 1},
      {{0, 10, 10, 10, 10, 0, 0, 0}, 0},
      {{0, 0, 5, 0, 10, 0, 0, 10}, -5},    // three collinear vertices
      {{0, 0, 10, 0, 0, 0, 0, 10}, -5},    // two equal vertices
      {{0, 0, 10, 0, 3, 3, 0, 10}, -4},    // concave
      {{0, 0, 10, 10, 10, 0, 0, 10}, -4},  // bow tie
      {{0, 0, inf, 0, 10, 10, 0, 10}, -5},
      {{0, 0, 10, 0, nan, 10, 0, 10}, -5},
      {{0, 0, 1e200, 0, 1e200, 1e200, 0, 1e200}, -5},  // turns overflow to infinity
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zox::checkQuadrangle(c.q), c.expected)
        << c.q[0] << "," << c.q[1] << " " << c.q[2] << "," << c.q[3] << " " << c.q[4] << "," << c.q[5] << " "
        << c.q[6] << "," << c.q[7];
  }
}

TEST(WarpGeometry, RegionBounds) {
  Image img(ZOX_DEPTH_8U, 1, 640, 480);
  zox::RectBounds b;
  ASSERT_TRUE(zox::regionBounds(img.get(), true, &b));
  // Bounds are inclusive, so a width of 640 ends at 639.
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 639);
  EXPECT_EQ(b.bottom, 479);
  // Unclipped, right is -5 + 20 - 1 = 14 and bottom is 470 + 600 - 1 = 1069. Clipping then changes
  // only left and bottom.
  img.setRoi(0, -5, 470, 20, 600);
  ASSERT_TRUE(zox::regionBounds(img.get(), false, &b));
  EXPECT_EQ(b.left, -5);
  EXPECT_EQ(b.right, 14);
  EXPECT_EQ(b.bottom, 1069);
  ASSERT_TRUE(zox::regionBounds(img.get(), true, &b));
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 470);
  EXPECT_EQ(b.right, 14);
  EXPECT_EQ(b.bottom, 479);
  // The region starts one column past the last, so it has bounds of its own but nothing left after
  // clipping. The next one covers columns -10 to -1 and fails the same way on the other side.
  img.setRoi(0, 640, 0, 5, 5);
  EXPECT_TRUE(zox::regionBounds(img.get(), false, &b));
  EXPECT_FALSE(zox::regionBounds(img.get(), true, &b));
  img.setRoi(0, -10, 0, 10, 5);
  EXPECT_FALSE(zox::regionBounds(img.get(), true, &b));
  // An empty region is refused even without clipping.
  img.setRoi(0, 0, 0, 0, 5);
  EXPECT_FALSE(zox::regionBounds(img.get(), false, &b));
}

TEST(WarpGeometry, GetPerspectiveQuadCornersAndRefusals) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // expected is compared only when reports is empty; a refused case leaves it at zeros.
  struct Case {
    bool roi;
    int32_t x, y, w, h;
    double expected[8];
    std::vector<Report> reports;
  };
  // The matrix is the identity, so the expected corners are the clipped bounds: x = 630 with width
  // 20 would end at 649 and is cut to 639. A ROI outside the image and an empty one give different
  // statuses.
  const Case cases[] = {
      {false, 0, 0, 0, 0, {0, 0, 639, 0, 639, 479, 0, 479}, {}},
      {true, 630, 10, 20, 600, {630, 10, 639, 10, 639, 479, 630, 479}, {}},
      {true, 640, 0, 10, 10, {}, {{-5, "zoxGetPerspectiveQuad", "Bad rect ROI", "zoxwarp", 1744}}},
      {true, 0, 0, 0, 10, {}, {{-25, "zoxGetPerspectiveQuad", "Incorrect Image", "zoxwarp", 1741}}},
  };
  for (const Case &c : cases) {
    Image img(ZOX_DEPTH_8U, 1, 640, 480);
    if (c.roi) img.setRoi(0, c.x, c.y, c.w, c.h);
    double quad[8];
    // The marker value shows that a refused call leaves the caller's array untouched.
    for (double &v : quad) v = -7.0;
    const Isolated run = runIsolated([&] { zox::zoxGetPerspectiveQuad(img.get(), identity, quad); });
    EXPECT_EQ(run.reports, c.reports) << "roi " << c.x << "," << c.y << " " << c.w << "x" << c.h;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(quad[i], c.reports.empty() ? c.expected[i] : -7.0) << i;
    // Without a report there is no first entry to compare the final status with.
    if (!c.reports.empty()) {
      EXPECT_EQ(run.finalStatus, c.reports[0].status);
    }
  }
}

}  // namespace
