// Destination-quadrangle spans: clipping, the 1e-14 boundary rule, flat and single-row polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "warp/quad_spans.hpp"

namespace {

struct Row {
  int32_t first, last;
  bool operator==(const Row &o) const { return first == o.first && last == o.last; }
};
std::ostream &operator<<(std::ostream &os, const Row &r) { return os << r.first << ".." << r.last; }

std::vector<Row> spansOf(const double *q, const zox::RectBounds &b, int32_t orientation, int32_t *yStart) {
  zox::QuadSpans s;
  std::vector<Row> rows;
  if (zox::quadSpans(q, b, orientation, &s) != zox::kSpansDrawn) return rows;
  *yStart = s.yStart;
  for (int32_t y = s.yStart; y <= s.yEnd; ++y) rows.push_back({s.first[y - s.yStart], s.last[y - s.yStart]});
  return rows;
}

TEST(WarpSpans, BoundaryRuleOf1e14) {
  const zox::RectBounds b{0, 0, 31, 31};
  struct Case {
    double lo, hi;
    int32_t first, last;
  };
  const Case cases[] = {
      {10.5, 20.5, 11, 20},
      {10.0, 20.0, 10, 20},
      {10 + 5e-15, 20 - 5e-15, 10, 20},  // misses the centres by less than 1e-14: they belong
      {10 + 3e-14, 20 - 3e-14, 11, 19},  // by more: they do not
  };
  for (const Case &c : cases) {
    const double q[8] = {c.lo, 10, c.hi, 10, c.hi, 20, c.lo, 20};
    int32_t y0 = -1;
    const std::vector<Row> rows = spansOf(q, b, 1, &y0);
    ASSERT_EQ(rows.size(), 11u) << c.lo;
    EXPECT_EQ(y0, 10);
    for (const Row &r : rows) EXPECT_EQ(r, (Row{c.first, c.last})) << c.lo;
    // The reversed order has orientation 0 and the same spans.
    const double rq[8] = {c.lo, 20, c.hi, 20, c.hi, 10, c.lo, 10};
    const std::vector<Row> rrows = spansOf(rq, b, 0, &y0);
    EXPECT_EQ(rrows, rows) << c.lo;
  }
}

TEST(WarpSpans, TriangleRowsAndClipping) {
  // A diamond clipped at the right bound: rows 5..15, widest at row 10.
  const double q[8] = {10, 5, 15, 10, 10, 15, 5, 10};
  int32_t y0 = -1;
  std::vector<Row> rows = spansOf(q, {0, 0, 31, 31}, 1, &y0);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(y0, 5);
  EXPECT_EQ(rows[0], (Row{10, 10}));
  EXPECT_EQ(rows[5], (Row{5, 15}));
  EXPECT_EQ(rows[10], (Row{10, 10}));
  EXPECT_EQ(rows[2], (Row{8, 12}));
  rows = spansOf(q, {0, 7, 12, 31}, 1, &y0);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(y0, 7);
  EXPECT_EQ(rows[0], (Row{8, 12}));
  EXPECT_EQ(rows[3], (Row{5, 12}));
  EXPECT_EQ(rows[8], (Row{10, 10}));
}

TEST(WarpSpans, FlatAndEmptyPolygons) {
  const double q[8] = {2.5, -5, 20.5, -5, 20.5, 5, 2.5, 5};
  int32_t y0 = -1;
  // A one-row destination: the clipped polygon is flat on that row.
  std::vector<Row> rows = spansOf(q, {0, 3, 31, 3}, 1, &y0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(y0, 3);
  EXPECT_EQ(rows[0], (Row{3, 20}));
  // Wholly outside, or between pixel centres: nothing to draw.
  zox::QuadSpans s;
  EXPECT_EQ(zox::quadSpans(q, {0, 6, 31, 31}, 1, &s), zox::kSpansEmpty);
  const double thin[8] = {3.2, 1, 3.7, 1, 3.7, 9, 3.2, 9};
  EXPECT_EQ(zox::quadSpans(thin, {0, 0, 31, 31}, 1, &s), zox::kSpansEmpty);
  // Columns 4..5 lie within the extent, but no row's span holds a pixel centre.
  const double slanted[8] = {3.55, 1, 3.7, 1, 5.7, 3, 5.55, 3};
  ASSERT_EQ(zox::quadSpans(slanted, {0, 0, 31, 31}, 1, &s), zox::kSpansDrawn);
  for (int32_t y = s.yStart; y <= s.yEnd; ++y) EXPECT_LT(s.last[y - s.yStart], s.first[y - s.yStart]) << y;
  const double sliver[8] = {3.2, 1.1, 9.7, 1.2, 9.7, 1.9, 3.2, 1.8};
  EXPECT_EQ(zox::quadSpans(sliver, {0, 0, 31, 31}, 1, &s), zox::kSpansEmpty);
}

TEST(WarpSpans, ClippingOrderAndDuplicates) {
  double xs[16], ys[16];
  // Inside: unchanged, order kept.
  const double q[8] = {1, 1, 9, 2, 8, 9, 2, 8};
  ASSERT_EQ(zox::clipQuadrangle(q, {0, 0, 10, 10}, xs, ys), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(xs[i], q[2 * i]);
    EXPECT_EQ(ys[i], q[2 * i + 1]);
  }
  // A vertex on the bound gives an equal crossing point, which is removed.
  const double r[8] = {0, 0, 20, 0, 20, 10, 0, 10};
  const int32_t n = zox::clipQuadrangle(r, {0, 0, 10, 10}, xs, ys);
  ASSERT_EQ(n, 4);
  const double ex[4] = {0, 10, 10, 0}, ey[4] = {0, 0, 10, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(xs[i], ex[i]) << i;
    EXPECT_EQ(ys[i], ey[i]) << i;
  }
  // The crossing formula xa + (xb - xa) / (yb - ya) * (c - ya).
  const double t[8] = {0, -4, 8, 4, 4, 8, -4, 0};
  ASSERT_GT(zox::clipQuadrangle(t, {0, 0, 20, 20}, xs, ys), 0);
  EXPECT_EQ(xs[0], 4.0);
  EXPECT_EQ(ys[0], 0.0);
}

}  // namespace

namespace {

// Random convex quadrangles of both orientations, partly outside random bounds: every row's span is the run
// of pixel centres inside the quadrangle (boundary included) within the bounds. The points are random, so no
// centre lies within the 1e-14 margin of an edge here.
TEST(WarpSpans, RowsAreThePixelCentresInsideTheClippedQuadrangle) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-0.5, 1.5);
  int checked = 0, drawn = 0;
  for (int n = 0; n < 400; ++n) {
    // Four points around an ellipse, in turn order: convex; the reverse order gives the other orientation.
    double q[8];
    const double cx = 20 * u(rng), cy = 15 * u(rng), rx = 3 + 20 * std::fabs(u(rng)),
                 ry = 3 + 15 * std::fabs(u(rng));
    double a = 6.283185307179586 * u(rng);
    for (int i = 0; i < 4; ++i) {
      a += 0.35 + 1.2 * std::fabs(u(rng)) * 0.8;
      q[2 * i] = cx + rx * std::cos(a);
      q[2 * i + 1] = cy + ry * std::sin(a);
    }
    if (n % 2) {
      std::swap(q[2], q[6]);
      std::swap(q[3], q[7]);
    }
    double turn[4];
    bool pos = true, neg = true;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4, k = (i + 2) % 4;
      turn[i] = (q[2 * j] - q[2 * i]) * (q[2 * k + 1] - q[2 * j + 1]) -
                (q[2 * j + 1] - q[2 * i + 1]) * (q[2 * k] - q[2 * j]);
      pos = pos && turn[i] > 0;
      neg = neg && turn[i] < 0;
    }
    if (!pos && !neg) continue;  // the angles wrapped past a full turn
    const int32_t orientation = pos ? 1 : 0;
    const zox::RectBounds b{int32_t(rng() % 8), int32_t(rng() % 6), 20 + int32_t(rng() % 12),
                            14 + int32_t(rng() % 10)};
    auto inside = [&](double x, double y) {
      for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double c =
            (q[2 * j] - q[2 * i]) * (y - q[2 * i + 1]) - (q[2 * j + 1] - q[2 * i + 1]) * (x - q[2 * i]);
        if (orientation ? c < 0 : c > 0) return false;
      }
      return true;
    };
    std::vector<Row> expected;
    int32_t firstRow = -1, lastRow = -1;
    for (int32_t y = b.top; y <= b.bottom; ++y) {
      Row r{0, -1};
      bool any = false;
      for (int32_t x = b.left; x <= b.right; ++x) {
        if (!inside(x, y)) continue;
        if (!any) r.first = x;
        r.last = x;
        any = true;
      }
      if (any) {
        if (firstRow < 0) firstRow = y;
        lastRow = y;
      }
      expected.push_back(r);
    }
    zox::QuadSpans s;
    const int32_t result = zox::quadSpans(q, b, orientation, &s);
    if (firstRow < 0) {
      // No centre inside: nothing to draw, or only empty rows.
      if (result == zox::kSpansDrawn) {
        for (int32_t y = s.yStart; y <= s.yEnd; ++y)
          EXPECT_LT(s.last[y - s.yStart], s.first[y - s.yStart]) << n;
      }
      ++checked;
      continue;
    }
    ASSERT_EQ(result, zox::kSpansDrawn) << n;
    ++drawn;
    ASSERT_LE(s.yStart, firstRow) << n;
    ASSERT_GE(s.yEnd, lastRow) << n;
    for (int32_t y = s.yStart; y <= s.yEnd; ++y) {
      const Row got{s.first[y - s.yStart], s.last[y - s.yStart]};
      const Row want = expected[size_t(y - b.top)];
      if (want.last < want.first)
        EXPECT_LT(got.last, got.first) << "case " << n << " row " << y;
      else
        EXPECT_EQ(got, want) << "case " << n << " row " << y;
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
  EXPECT_GT(drawn, 200);
}

}  // namespace
