// zoxDecimate against a per-pixel reference on random sizes, ratios, ROIs, channels, orders and depths.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/support.hpp"

namespace {

using zoxtest::Image;

// ---- the reference ----------------------------------------------------------------------------------------
// Written per destination pixel from the sampling rules; positions are accumulated in double from the
// single-precision start and factors, as the library defines them.
struct Geometry {
  // The mode that actually runs, after geometryOf has replaced requests that fall back to nearest
  // neighbour.
  int32_t mode = 0;
  // True when the source/destination ratio is a whole number on that axis. This moves the
  // nearest-neighbour start and decides which axes linear and cubic really interpolate.
  bool exactX = false, exactY = false;
  // Step per destination pixel and start position, kept in single precision. Positions are
  // relative to the ROI corner, not to the image.
  float sx = 1, sy = 1, x0 = 0, y0 = 0;
  // Size of the destination rectangle that may change. Zero is possible and then the sample loops
  // write nothing.
  int64_t W = 0, H = 0;
  int32_t channels = 0;
  // ROI corners and the first channel, zero-based, of the source and of the destination.
  int32_t sxOff = 0, syOff = 0, sch = 0, dxOff = 0, dyOff = 0, dch = 0;
  int64_t availX = 0, availY = 0;  // source pixels to the image's right and bottom edges
};

// ROI width cut at the image's right edge. An ROI may be declared wider than what is left of the
// image, and only the part inside counts.
int64_t clipW(const ZoxImage *im) {
  return im->roi ? std::min<int64_t>(im->roi->width, int64_t(im->width) - im->roi->xOffset) : im->width;
}
// The same cut at the bottom edge: an ROI 70 high at row 3 of a 67-row image keeps min(70, 64) =
// 64 rows.
int64_t clipH(const ZoxImage *im) {
  return im->roi ? std::min<int64_t>(im->roi->height, int64_t(im->height) - im->roi->yOffset) : im->height;
}

// Derives everything the reference loops need from the two image headers and the ratios. It reads
// the ROIs, so they must be set before the call.
Geometry geometryOf(const ZoxImage *s, const ZoxImage *d, int32_t xDst, int32_t xSrc, int32_t yDst,
                    int32_t ySrc, int32_t mode) {
  Geometry g;
  g.exactX = xSrc % xDst == 0;
  g.exactY = ySrc % yDst == 0;
  // The ROI size as declared, not clipped. Only the fallback test below uses it, while W and H
  // come from the clipped size.
  const int64_t rw = s->roi ? s->roi->width : s->width, rh = s->roi ? s->roi->height : s->height;
  g.mode = mode;
  // Three cases turn into nearest neighbour: a whole image under 4 pixels on a side, whole ratios
  // on both axes unless super-sampling was asked for, and a declared ROI that shrinks to nothing,
  // such as 8 pixels at 1/9, where 8 * 1 / 9 = 0.
  if (s->width < 4 || s->height < 4 || (mode != ZOX_INTER_SUPER && g.exactX && g.exactY) ||
      int64_t(xDst) * rw / xSrc <= 0 || int64_t(yDst) * rh / ySrc <= 0)
    g.mode = ZOX_INTER_NN;
  // Divided in double and then rounded once to float. The rounding error is part of the expected
  // result, because the loops add this rounded step again and again.
  g.sx = float(double(xSrc) / xDst);
  g.sy = float(double(ySrc) / yDst);
  if (g.mode == ZOX_INTER_NN) {
    // Only nearest neighbour starts half a pixel in, and only on an axis whose ratio is not whole.
    // The other modes keep the start at 0.
    g.x0 = g.exactX ? 0.0f : 0.5f;
    g.y0 = g.exactY ? 0.0f : 0.5f;
  }
  // The multiplication is done in 64 bits and the division rounds down: 120 source columns at 3/7
  // give 360 / 7 = 51 destination columns, or fewer if the destination is narrower.
  g.W = std::min(clipW(d), clipW(s) * xDst / xSrc);
  g.H = std::min(clipH(d), clipH(s) * yDst / ySrc);
  const int32_t sc = s->roi ? s->roi->coi : 0, dc = d->roi ? d->roi->coi : 0;
  // A non-zero channel of interest limits that side to one channel. Otherwise the image with fewer
  // channels decides how many are processed.
  g.channels = std::min(sc ? 1 : s->nChannels, dc ? 1 : d->nChannels);
  // The channel of interest counts from 1, and 0 selects no single channel, hence the subtraction
  // here and in the next line.
  g.sch = sc ? sc - 1 : 0;
  g.dch = dc ? dc - 1 : 0;
  g.sxOff = s->roi ? s->roi->xOffset : 0;
  g.syOff = s->roi ? s->roi->yOffset : 0;
  g.dxOff = d->roi ? d->roi->xOffset : 0;
  g.dyOff = d->roi ? d->roi->yOffset : 0;
  // Measured to the image edge and not to the ROI edge, so interpolation near the ROI border can
  // read real pixels beyond it.
  g.availX = s->width - g.sxOff;
  g.availY = s->height - g.syOff;
  return g;
}

// Repeats the edge sample for an index outside 0..n-1. It needs n of at least 1, which holds here
// because the ROI corners lie inside the image.
int64_t clampTo(int64_t i, int64_t n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Cubic through four equally spaced samples at t = -1, 0, 1 and 2. At t = 0 all but 6 * p0
// cancels, at t = 1 all but 6 * p1 and at t = 2 all but 6 * p2, so t may also run from 1 to 2 at
// the far edge.
double cubic(double pm, double p0, double p1, double p2, double t) {
  // One sixth is rounded to single precision first. Using the double value would change the last
  // bits of float results.
  const double c = double(float(1.0 / 6.0));
  const double t2 = t * t, t3 = t * t * t;
  return c * (6.0 * p0 + (-2.0 * pm - 3.0 * p0 + 6.0 * p1 - p2) * t + (3.0 * pm - 6.0 * p0 + 3.0 * p1) * t2 +
              (-pm + 3.0 * p0 - 3.0 * p1 + p2) * t3);
}

// Interpolation along one axis at position p over n available samples read by get(index).
template <class Get>
double interpolate(bool isCubic, double p, int64_t n, Get get) {
  // Positions are never negative here, so truncation gives the sample at or before p.
  int64_t F = int64_t(std::trunc(p));
  double t = p - std::trunc(p);
  // At p = 2.25 this is 0.25 of sample 3 plus 0.75 of sample 2. On the last sample both reads
  // clamp to the same index, so the value is that sample.
  if (!isCubic) return t * get(clampTo(F + 1, n)) + (1.0 - t) * get(clampTo(F, n));
  // Near the far edge the window moves back by one sample and t grows by one, so the position
  // stays the same. With n = 10 and p = 8.25, F becomes 7 and t 1.25, and the taps are 6, 7, 8 and
  // 9 instead of running to 10.
  if (F >= n - 2) F -= 1, t += 1.0;
  return cubic(get(clampTo(F - 1, n)), get(clampTo(F, n)), get(clampTo(F + 1, n)), get(clampTo(F + 2, n)), t);
}

// Converts an interpolated value to the pixel type. Integers are truncated, not rounded. Cubic can
// overshoot its samples and is clamped, so 260.7 becomes 255 for 8U and -3.2 becomes 0; linear
// only blends between its samples and needs no clamp.
template <class T>
T storeValue(double v, bool isCubic, double maxValue) {
  if constexpr (std::is_same_v<T, float>) {
    return float(v);
  } else {
    double t = std::trunc(v);
    if (isCubic) t = std::min(std::max(t, 0.0), maxValue);
    return T(t);
  }
}

// Source rows (columns) under cell k and their weights: the cell runs from boundary B_k to B_{k+1}
// (B_0 = pos, B_m = B_{m-1} + step); a boundary less than eps below a pixel's end lies on that end.
std::vector<std::pair<int64_t, double>> cellWeights(double pos, double step, int64_t k, int64_t avail) {
  // The tolerance is the single-precision 0.0001 widened to double, not the double literal.
  const double eps = double(0.0001f);
  std::vector<double> B(size_t(k) + 2);
  B[0] = pos;
  // Boundaries are built by repeated addition. Computing pos + m * step would round differently
  // and could move a boundary across the tolerance.
  for (size_t m = 1; m < B.size(); ++m) B[m] = B[m - 1] + step;
  // With the tolerance of 0.0001, 2.99995 counts as 3 because 3 < 3.00005, while 2.9998 stays a
  // fraction. A whole number always counts as snapped.
  auto snapped = [&](double b) { return std::ceil(b) < b + eps; };
  std::vector<std::pair<int64_t, double>> out;
  int64_t r;
  // The first cell has no previous cell whose end it must match, so its first pixel is found with
  // the tolerance added. A start just below 7 then begins at pixel 7, with a weight a hair over 1.
  if (k == 0) {
    const int64_t r0 = int64_t(std::trunc(pos + eps));
    out.push_back({r0, 1.0 - (pos - double(r0))});
    r = r0 + 1;
  } else if (snapped(B[size_t(k)])) {
    // The cell starts on a pixel edge, so there is no partial first pixel and the loop below
    // begins with this one.
    r = int64_t(std::ceil(B[size_t(k)]));
  } else {
    // The first pixel is shared with the previous cell and this cell gets what is left of it. With
    // step 7/3, cell 1 runs from 2.333 to 4.667 and takes 0.667 of pixel 2, all of pixel 3 and
    // 0.667 of pixel 4, which adds up to the step.
    const double f = B[size_t(k)] - std::trunc(B[size_t(k)]);
    out.push_back({int64_t(std::trunc(B[size_t(k)])), 1.0 - f});
    r = int64_t(std::trunc(B[size_t(k)])) + 1;
  }
  const double end = B[size_t(k) + 1];
  for (;; ++r) {
    // A pixel whose end lies within the tolerance of the cell's end counts as whole, so a boundary
    // at 6.9999998 takes all of pixel 6 and stops.
    if (double(r + 1) < end + eps) {
      out.push_back({r, 1.0});
      // When the end lies slightly past this pixel the loop goes on, and the next pixel gets the
      // tiny remainder as its weight.
      if (end <= double(r + 1)) break;
    } else {
      out.push_back({r, end - std::trunc(end)});
      break;
    }
  }
  // Pixels outside the image are dropped and the remaining weights are not scaled up, since the
  // caller still divides by the full cell area.
  std::vector<std::pair<int64_t, double>> inside;
  for (auto &p : out)
    if (p.first >= 0 && p.first < avail) inside.push_back(p);
  return inside;
}

// Fills the destination rectangle for 8U, 16U and 32F. Each pixel is computed by itself from the
// geometry, so no state passes between pixels except the accumulated position.
template <class T>
void referenceSamples(const Image &src, Image &dst, const Geometry &g) {
  // Used only for the integer types; the float paths never clamp.
  const double maxValue = std::is_same_v<T, uint8_t> ? 255.0 : 65535.0;
  auto get = [&](int64_t x, int64_t y, int32_t c) -> double {
    return double(src.at<T>(int32_t(g.sxOff + x), int32_t(g.syOff + y), g.sch + c));
  };
  // Copies raw bytes with clamped coordinates. Float samples therefore arrive bit for bit, without
  // passing through arithmetic.
  auto copy = [&](int64_t i, int64_t j, int64_t x, int64_t y, int32_t c) {
    std::memcpy(dst.sampleAddress(int32_t(g.dxOff + j), int32_t(g.dyOff + i), g.dch + c),
                src.sampleAddress(int32_t(g.sxOff + clampTo(x, g.availX)),
                                  int32_t(g.syOff + clampTo(y, g.availY)), g.sch + c),
                sizeof(T));
  };
  auto put = [&](int64_t i, int64_t j, int32_t c, T v) {
    dst.at<T>(int32_t(g.dxOff + j), int32_t(g.dyOff + i), g.dch + c) = v;
  };

  if (g.mode == ZOX_INTER_SUPER) {
    // One over the cell area, the same for every cell. Steps of 2 by 2 give 0.25.
    const double n = 1.0 / (double(g.sx) * double(g.sy));
    for (int64_t i = 0; i < g.H; ++i) {
      const auto rows = cellWeights(g.y0, g.sy, i, g.availY);
      for (int64_t j = 0; j < g.W; ++j) {
        const auto cols = cellWeights(g.x0, g.sx, j, g.availX);
        for (int32_t c = 0; c < g.channels; ++c) {
          // The order and rounding of these sums matter: each column is summed down its rows
          // first, then the columns are added from left to right, and every addition is rounded to
          // float. Summing by rows or keeping doubles would give other last bits.
          float total = 0.0f;
          for (const auto &cw : cols) {
            float column = 0.0f;
            for (const auto &rw : rows)
              column = float(double(column) + get(cw.first, rw.first, c) * rw.second);
            total = float(double(total) + double(column) * cw.second);
          }
          if constexpr (std::is_same_v<T, float>) {
            put(i, j, c, float(double(total) * n));
          } else {
            // Rounds half up and then clamps: samples 10, 11, 11, 10 in a 2 by 2 cell sum to 42,
            // times 0.25 is 10.5, and adding 0.5 stores 11.
            put(i, j, c, T(std::min(maxValue, std::trunc(0.5 + double(total) * n))));
          }
        }
      }
    }
    return;
  }
  const bool isCubic = g.mode == ZOX_INTER_CUBIC;
  double y = g.y0;
  // The position is accumulated in double from the float step, not computed as i * sy, so rounding
  // drift builds up row by row. The inner loop does the same for x and restarts on every row.
  for (int64_t i = 0; i < g.H; ++i, y += double(g.sy)) {
    double x = g.x0;
    for (int64_t j = 0; j < g.W; ++j, x += double(g.sx)) {
      const int64_t E = int64_t(std::trunc(x)), F = int64_t(std::trunc(y));
      for (int32_t c = 0; c < g.channels; ++c) {
        if (g.mode == ZOX_INTER_NN) {
          copy(i, j, E, F, c);
          continue;
        }
        auto alongX = [&](int64_t row) {
          return interpolate(isCubic, x, g.availX, [&](int64_t k) { return get(k, row, c); });
        };
        auto alongY = [&](int64_t col) {
          return interpolate(isCubic, y, g.availY, [&](int64_t k) { return get(col, k, c); });
        };
        // Linear and cubic start at position 0, so the first row and column lie exactly on source
        // samples. They are handled apart because a copy and an interpolation at t = 0 can differ
        // in the last bit.
        const bool firstCol = j == 0 && g.x0 < FLT_MIN, firstRow = i == 0 && g.y0 < FLT_MIN;
        double v;
        // With a whole y ratio each row position is a whole number, so only x is interpolated.
        // Both ratios cannot be whole here, as that case became nearest neighbour in geometryOf.
        if (g.exactY || (!g.exactX && firstRow)) {  // row-only (also row 0 of the two-axis case)
          if (firstCol) {
            // This also covers the top left corner of the two-axis case, which is a plain copy.
            copy(i, j, 0, F, c);
            continue;
          }
          v = alongX(clampTo(F, g.availY));
        } else if (g.exactX || firstCol) {  // column-only (also column 0 of the two-axis case)
          // With a whole x ratio, the first row lies on source samples in both directions and is
          // copied.
          if (g.exactX && firstRow) {
            copy(i, j, E, 0, c);
            continue;
          }
          v = alongY(clampTo(E, g.availX));
        } else {
          // Along x first, inside each row that y needs, then along y over those results. No
          // rounding to the pixel type happens in between.
          v = interpolate(isCubic, y, g.availY, [&](int64_t row) { return alongX(row); });
        }
        put(i, j, c, storeValue<T>(v, isCubic, maxValue));
      }
    }
  }
}

// The 1U counterpart of referenceSamples. Horizontal positions are counted from the byte that
// holds the ROI's first bit, and super-sampling handles partly covered pixels by rules of its own,
// so cellWeights is not used.
void referenceBits(const Image &src, Image &dst, const Geometry &g) {
  // An ROI at column 13 starts at bit 5 of the byte that begins at column 8, so bit number b
  // stands for image column 8 + b.
  const int64_t srcBit = g.sxOff % 8;
  const int32_t base = g.sxOff - int32_t(srcBit);  // image column of the source's first byte
  auto bit = [&](int64_t r, int64_t b) {
    return src.bit(int32_t(base + b), int32_t(g.syOff + r)) ? 1.0 : 0.0;
  };
  if (g.mode != ZOX_INTER_SUPER) {  // nearest, also for linear and cubic requests
    double y = g.y0;
    for (int64_t i = 0; i < g.H; ++i, y += double(g.sy)) {
      double x = g.x0;
      for (int64_t j = 0; j < g.W; ++j, x += double(g.sx)) {
        // The clamp works on ROI-relative columns, and the bit offset is added only afterwards.
        const int64_t b = srcBit + clampTo(int64_t(std::trunc(x)), g.availX);
        dst.setBit(int32_t(g.dxOff + j), int32_t(g.dyOff + i),
                   bit(clampTo(int64_t(std::trunc(y)), g.availY), b) != 0.0);
      }
    }
    return;
  }
  const double eps = double(0.0001f), sx = g.sx, sy = g.sy, n = 1.0 / (sx * sy);
  // One past the last readable bit, in the same byte-based count as x.
  const int64_t endX = srcBit + g.availX;
  double y = g.y0;
  for (int64_t i = 0; i < g.H; ++i, y += sy) {
    double cy = y;
    int64_t top = int64_t(std::trunc(cy)), bottom = int64_t(std::trunc(cy + sy));
    double wTop = 1.0 - (cy - double(top)), wBottom = (cy + sy) - double(bottom);
    // A cell that reaches the last row is moved up to end exactly there. With 10 rows, a step of
    // 1.8 and y = 9, it starts at 8.2 and takes 0.8 of row 8 and all of row 9. The bottom row gets
    // weight 0, so row 10 is never read.
    if (bottom >= g.availY) {
      cy = double(g.availY) - sy, bottom = g.availY, wBottom = 0.0;
      top = int64_t(std::trunc(cy)), wTop = 1.0 - (cy - double(top));
    }
    // The bit offset is part of the accumulated value, so sums round as they do at that offset.
    // Adding it after the loop could truncate differently.
    double x = double(srcBit) + double(g.x0);
    for (int64_t j = 0; j < g.W; ++j, x += sx) {
      double cx = x;
      int64_t left = int64_t(std::trunc(cx)), right = int64_t(std::trunc(cx + sx));
      double wLeft = 1.0 - (cx - double(left)), wRight = (cx + sx) - double(right);
      // The same shift at the right edge keeps the full cell width and leaves no weight on the
      // column past the end.
      if (right >= endX) {
        cx = double(endX) - sx, right = endX, wRight = 0.0;
        left = int64_t(std::trunc(cx)), wLeft = 1.0 - (cx - double(left));
      }
      double sum = 0.0;
      for (int64_t r = top; r <= bottom; ++r) {
        for (int64_t b = left; b <= right; ++b) {
          double w = 1.0;
          // Rows at the cell's top and bottom edge scale all their bits by the row weight, and are
          // skipped when that weight is within the tolerance.
          if (r == top || r == bottom) {
            const double wr = r == top ? wTop : wBottom;
            if (!(wr > eps)) continue;
            // In an edge row a tiny right-hand weight counts as zero, but a tiny left-hand weight
            // is still used.
            w = wr * (b == left ? wLeft : (b == right ? (wRight > eps ? wRight : 0.0) : 1.0));
          } else if (b == left) {
            if (!(wLeft > eps)) continue;
            w = wLeft;
          } else if (b == right) {
            if (!(wRight > eps)) continue;
            w = wRight;
          }
          // The weight test comes before the read, because a zero weight can belong to a column
          // past the end of the image.
          if (w != 0.0) sum += w * bit(r, b);
        }
      }
      // The bit is set when at least half of the cell area is covered. For steps of 1.5 by 1.5 the
      // area is 2.25, and a covered 1.25 gives 0.56 + 0.5, which truncates to 1.
      dst.setBit(int32_t(g.dxOff + j), int32_t(g.dyOff + i), std::trunc(sum * n + 0.5) >= 1.0);
    }
  }
}

// ---- random cases -----------------------------------------------------------------------------------------
struct Case {
  // One complete call of zoxDecimate together with the image shapes and fill seed, so that a
  // failing case can be rebuilt from its description.
  int32_t depth, channels, order, mode;
  int32_t srcW, srcH, dstW, dstH;
  int32_t xDst, xSrc, yDst, ySrc;
  bool srcRoi, dstRoi;
  int32_t sx, sy, sw, sh, scoi;  // source ROI
  int32_t dx, dy, dw, dh, dcoi;  // destination ROI
  int32_t extraStep, misalign;
  uint32_t seed;
  bool everyMagnitude;  // 32F: random signs, mantissas and exponents from subnormal to 2^103
};

std::string describe(const Case &c) {
  std::ostringstream os;
  os << "depth " << (c.depth & 0xFF) << " ch " << c.channels << " order " << c.order << " mode " << c.mode
     << " src " << c.srcW << "x" << c.srcH << " dst " << c.dstW << "x" << c.dstH << " x " << c.xDst << "/"
     << c.xSrc << " y " << c.yDst << "/" << c.ySrc;
  if (c.srcRoi) os << " srcRoi(" << c.scoi << ";" << c.sx << "," << c.sy << "," << c.sw << "," << c.sh << ")";
  if (c.dstRoi) os << " dstRoi(" << c.dcoi << ";" << c.dx << "," << c.dy << "," << c.dw << "," << c.dh << ")";
  os << " extra " << c.extraStep << " misalign " << c.misalign << " seed " << c.seed;
  return os.str();
}

// Draws one case. The order of the draws is part of the test: an added or moved pick changes every
// later case for the same seed.
Case randomCase(std::mt19937 &gen, int32_t depth) {
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); };
  Case c{};
  c.depth = depth;
  c.channels = depth == ZOX_DEPTH_1U ? 1 : pick(1, 4);
  c.order = depth == ZOX_DEPTH_1U ? ZOX_INTERLEAVED : pick(0, 1);
  c.mode = pick(0, 3);
  // Sizes start at 1, so images under 4 pixels and their fallback to nearest neighbour are drawn
  // as well.
  c.srcW = pick(1, 44);
  c.srcH = pick(1, 30);
  c.xSrc = pick(1, 9);
  // The destination part never exceeds the source part, so the factor is always 1 or more.
  c.xDst = pick(1, c.xSrc);
  c.ySrc = pick(1, 9);
  c.yDst = pick(1, c.ySrc);
  c.dstW = pick(1, 40);
  c.dstH = pick(1, 30);
  c.srcRoi = pick(0, 1) == 1;
  c.dstRoi = pick(0, 1) == 1;
  const bool coi = c.channels > 1 && pick(0, 3) == 0;
  // The channel of interest is stored in the ROI, so choosing one forces an ROI on both images.
  if (coi) c.srcRoi = c.dstRoi = true;
  if (c.srcRoi) {
    c.sx = pick(0, c.srcW - 1), c.sy = pick(0, c.srcH - 1);
    // The size is drawn without regard to the corner, so ROIs often hang over the right or bottom
    // edge and exercise the clipping.
    c.sw = pick(1, c.srcW), c.sh = pick(1, c.srcH);
    c.scoi = coi ? pick(1, c.channels) : 0;
  }
  if (c.dstRoi) {
    c.dx = pick(0, c.dstW - 1), c.dy = pick(0, c.dstH - 1);
    c.dw = pick(1, c.dstW), c.dh = pick(1, c.dstH);
    c.dcoi = coi ? pick(1, c.channels) : 0;
  }
  // The extra row step is a multiple of the sample size, which keeps every row on a sample
  // boundary. For 1U the unit is one byte.
  const int32_t bytes = depth == ZOX_DEPTH_1U ? 1 : (depth & 0xFF) / 8;
  c.extraStep = pick(0, 2) * bytes;
  c.misalign = pick(0, 3);
  c.seed = uint32_t(gen());
  return c;
}

// Computes the expected image with the reference, runs the library on the same input and compares
// whole buffers. Both destinations need the same row layout and the same first fill.
void runCase(const Case &c) {
  SCOPED_TRACE(describe(c));
  Image src(c.depth, c.channels, c.srcW, c.srcH, c.order, 4, 0, c.extraStep, c.misalign);
  Image dst(c.depth, c.channels, c.dstW, c.dstH, c.order, 8, 0, 0, (c.misalign + 1) % 4);
  Image expected(c.depth, c.channels, c.dstW, c.dstH, c.order, 8, 0, 0, 0);
  ASSERT_TRUE(src.get() && dst.get() && expected.get());
  if (c.depth == ZOX_DEPTH_32F && c.everyMagnitude) {
    std::mt19937 bits(c.seed);
    for (size_t k = 0; k + 4 <= src.dataSize(); k += 4) {
      // The exponent field stays at 230 or below, so infinities and NaNs, which need 255, never
      // appear. The word keeps the random sign and mantissa bits.
      const uint32_t r = bits(), exponent = r % 231;  // 0: zeros and subnormals
      const uint32_t word = (r & 0x807FFFFFu) | (exponent << 23);
      std::memcpy(src.data() + k, &word, 4);
    }
  } else if (c.depth == ZOX_DEPTH_32F) {
    src.fillRandomFloat(c.seed, -1000.0f, 1000.0f);
  } else {
    src.fillRandom(c.seed);
  }
  dst.fillRandom(c.seed + 1);
  // Both destinations start with the same random bytes, so a write outside the rectangle shows up
  // as a difference.
  std::memcpy(expected.data(), dst.data(), dst.dataSize());
  if (c.srcRoi) src.setRoi(c.scoi, c.sx, c.sy, c.sw, c.sh);
  if (c.dstRoi) dst.setRoi(c.dcoi, c.dx, c.dy, c.dw, c.dh), expected.setRoi(c.dcoi, c.dx, c.dy, c.dw, c.dh);

  const Geometry g = geometryOf(src.get(), dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode);
  switch (c.depth) {
    case ZOX_DEPTH_1U:
      referenceBits(src, expected, g);
      break;
    case ZOX_DEPTH_8U:
      referenceSamples<uint8_t>(src, expected, g);
      break;
    case ZOX_DEPTH_16U:
      referenceSamples<uint16_t>(src, expected, g);
      break;
    default:
      referenceSamples<float>(src, expected, g);
  }
  int32_t result = 0;
  const auto run = zoxtest::runIsolated(
      [&] { result = zoxDecimate(src.get(), dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(run.reports.empty()) << run.reports.front();
  EXPECT_EQ(result, 1);
  // Every byte, padding and pixels outside the rectangle included.
  ASSERT_EQ(dst.dataSize(), expected.dataSize());
  if (std::memcmp(dst.data(), expected.data(), dst.dataSize()) != 0) {
    const auto a = dst.bytes(), b = expected.bytes();
    // The search needs no bound because memcmp has already found a difference.
    size_t k = 0;
    while (a[k] == b[k]) ++k;
    ADD_FAILURE() << "first difference at byte " << k << " (row " << k / size_t(dst->widthStep) << "): got "
                  << int(a[k]) << ", expected " << int(b[k]) << "; effective mode " << g.mode << " W " << g.W
                  << " H " << g.H;
  }
}

class DecimateReference : public ::testing::TestWithParam<int32_t> {};

TEST_P(DecimateReference, RandomCasesMatchThePerPixelReference) {
  // Each depth gets its own fixed seed, so a run can be repeated with the same standard library.
  std::mt19937 gen(0xdec1 + uint32_t(GetParam()));
  for (int k = 0; k < 160; ++k) {
    runCase(randomCase(gen, GetParam()));
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, DecimateReference,
                         ::testing::Values(ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F),
                         [](const ::testing::TestParamInfo<int32_t> &p) {
                           return "Depth" + std::to_string(p.param & 0xFF);
                         });

// Larger images in every mode and order, with ratios whose factors are not representable exactly.
TEST(DecimateReferenceLarge, EveryModeAndOrderOnLargerImages) {
  // Each row is xDst, xSrc, yDst, ySrc. The first row needs both axes interpolated, the second
  // only y, the third only x, the fourth only y, and in the last both ratios are whole, so every
  // mode but super-sampling becomes nearest neighbour.
  const int32_t ratios[][4] = {{3, 7, 5, 9}, {1, 3, 2, 5}, {7, 9, 1, 1}, {1, 1, 4, 7}, {2, 4, 3, 6}};
  uint32_t seed = 77;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
      for (int32_t mode = 0; mode < 4; ++mode) {
        for (const auto &r : ratios) {
          Case c{};
          c.depth = depth, c.channels = 3, c.order = order, c.mode = mode;
          c.srcW = 131, c.srcH = 67, c.dstW = 120, c.dstH = 60;
          c.xDst = r[0], c.xSrc = r[1], c.yDst = r[2], c.ySrc = r[3];
          // The ROI is declared 70 rows high but only 64 remain below row 3, so this also tests
          // clipping.
          c.srcRoi = true, c.sx = 5, c.sy = 3, c.sw = 120, c.sh = 70;
          c.seed = seed++;
          runCase(c);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Images with more channels than the kernels handle side by side (groups of up to four).
TEST(DecimateReferenceLarge, ManyChannels) {
  uint32_t seed = 800;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_32F}) {
    for (int32_t channels : {5, 7}) {
      for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
        for (int32_t mode = 0; mode < 4; ++mode) {
          Case c{};
          c.depth = depth, c.channels = channels, c.order = order, c.mode = mode;
          c.srcW = 37, c.srcH = 23, c.dstW = 30, c.dstH = 20;
          // Neither ratio is whole, so linear and cubic use both axes. The rectangle is 33 * 3 / 7
          // = 14 by 21 * 2 / 3 = 14 pixels.
          c.xDst = 3, c.xSrc = 7, c.yDst = 2, c.ySrc = 3;
          c.srcRoi = true, c.sx = 2, c.sy = 1, c.sw = 33, c.sh = 21;
          c.seed = seed++;
          runCase(c);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Two-axis interpolation wider than the kernels' 256-element column chunks, in both orders.
TEST(DecimateReferenceLarge, WideTwoAxisInterpolation) {
  uint32_t seed = 700;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_32F}) {
    for (int32_t channels : {1, 3}) {
      for (int32_t mode : {ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
        Case c{};
        c.depth = depth, c.channels = channels, c.order = channels == 3 ? ZOX_PLANAR : ZOX_INTERLEAVED;
        c.mode = mode;
        // Gives 2100 * 7 / 9 = 1633 destination columns, which is more than six chunks.
        c.srcW = 2100, c.srcH = 14, c.dstW = 1700, c.dstH = 12;
        c.xDst = 7, c.xSrc = 9, c.yDst = 5, c.ySrc = 7;
        c.seed = seed++;
        runCase(c);
        c.order = ZOX_INTERLEAVED;
        runCase(c);
        if (HasFailure()) return;
      }
    }
  }
}

// With 70001 -> 70000 the single-precision factor exceeds the ratio: the last positions drift past the last
// column, whose right neighbour lies outside the image; the last tap is clamped to the available span.
TEST(DecimateReferenceLarge, DriftingPositionsNeverReadPastTheLastColumn) {
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_32F}) {
    for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
      Case c{};
      c.depth = depth, c.channels = 1, c.mode = mode;
      // Height 4 is the least that avoids the fallback to nearest neighbour. The last exact
      // position is about 69999.99999, but the rounded factor carries it to about 70000.001, so it
      // truncates to the last column, 70000.
      c.srcW = 70001, c.srcH = 4, c.dstW = 70000, c.dstH = 4;
      c.xDst = 70000, c.xSrc = 70001, c.yDst = 1, c.ySrc = 1;
      c.seed = 900 + uint32_t(mode);
      runCase(c);
      if (HasFailure()) return;
    }
  }
}

// 1U on larger images: nearest (also for linear requests) and the area-weighted bit count, with bit offsets.
TEST(DecimateReferenceLarge, OneBitOnLargerImages) {
  const int32_t ratios[][4] = {{3, 7, 5, 9}, {1, 3, 2, 5}, {7, 9, 1, 1}, {2, 3, 2, 3}, {1, 2, 1, 2}};
  uint32_t seed = 500;
  for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_SUPER}) {
    for (const auto &r : ratios) {
      // Offset 13 starts in the second byte at bit 5, so both the byte and the bit part of the
      // offset are tested. There the ROI of 150 columns is also cut to 144.
      for (int32_t offset : {0, 3, 13}) {
        Case c{};
        c.depth = ZOX_DEPTH_1U, c.channels = 1, c.mode = mode;
        c.srcW = 157, c.srcH = 61, c.dstW = 130, c.dstH = 50;
        c.xDst = r[0], c.xSrc = r[1], c.yDst = r[2], c.ySrc = r[3];
        c.srcRoi = true, c.sx = offset, c.sy = 2, c.sw = 150, c.sh = 59;
        c.dstRoi = true, c.dx = offset / 2 + 1, c.dy = 1, c.dw = 120, c.dh = 45;
        c.seed = seed++;
        runCase(c);
        if (HasFailure()) return;
      }
    }
  }
}

// Super-sampling sums of floats of every magnitude, sign and of subnormals: the per-pixel reference adds in
// double and rounds each sum to float, the kernels may take weight-1 steps as single-precision sums; both
// must agree bit for bit.
TEST(DecimateReferenceLarge, SuperSamplingOverFloatsOfEveryMagnitude) {
  // Whole ratios give only weights of 1, while the others mix whole and partial pixels in the same
  // sum.
  const int32_t ratios[][4] = {{1, 2, 1, 2}, {2, 3, 2, 3}, {1, 1, 1, 3}, {3, 7, 1, 1}, {1, 4, 2, 5}};
  uint32_t seed = 950;
  for (int32_t channels : {1, 3}) {
    for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
      for (const auto &r : ratios) {
        Case c{};
        c.depth = ZOX_DEPTH_32F, c.channels = channels, c.order = order, c.mode = ZOX_INTER_SUPER;
        c.srcW = 83, c.srcH = 41, c.dstW = 60, c.dstH = 30;
        c.xDst = r[0], c.xSrc = r[1], c.yDst = r[2], c.ySrc = r[3];
        c.srcRoi = true, c.sx = 1, c.sy = 2, c.sw = 80, c.sh = 38;
        c.seed = seed++;
        c.everyMagnitude = true;
        runCase(c);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
