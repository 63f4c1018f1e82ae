// A straightforward decimate-with-blur reference for the tests: geometry from the rules, box sums taken
// directly over each box (integer depths) or with the literal column slide (32F), then the interpolation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace dbref {

// The scale is given as destination over source on each axis. In interpolate, 0 is nearest, 1
// linear and 2 cubic; a mask of 0 has the box size derived from the scale.
struct Call {
  int32_t xDst, xSrc, yDst, ySrc, interpolate, xMask, yMask;
};

// Filled by geometry() and read by expected(). Positions in ci and ri are relative to the source
// rectangle, and srcCh and dstCh count from 0. If work is false the remaining fields mean nothing.
struct Geometry {
  bool work = false;  // false: nothing is written
  int32_t mode = 0, dstW = 0, dstH = 0, xMask = 0, yMask = 0;
  float s = 0;
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;  // source rectangle
  int32_t dx = 0, dy = 0;                  // destination rectangle origin
  int32_t channels = 0, srcCh = 0, dstCh = 0;
  std::vector<int32_t> ci, ri;  // column entries 0..dstW+mode-1, row entries 0..dstH-1
  std::vector<float> cf, rf;
};

inline int32_t idx(double p) { return int32_t(std::nearbyint((p + 0.00001) - 0.5)); }

inline Geometry geometry(const ZoxImage *src, const ZoxImage *dst, const Call &c) {
  Geometry g;
  // Steps are computed from the region's stated size, while sw and sh below are first cut to what
  // lies inside the image.
  const int32_t W = src->roi ? src->roi->width : src->width, H = src->roi ? src->roi->height : src->height;
  const double xs = double(c.xSrc) / c.xDst, ys = double(c.ySrc) / c.yDst;
  // Spreads the positions so that the last output meets the last source sample: n 10 at 1/2 gives
  // wd 5 and step 9 / 4 = 2.25, and 4 * 2.25 = 9. The value 0 signals that at most one output
  // sample would remain, and the caller then stops.
  auto stepOf = [](double scale, int32_t n, int32_t d, int32_t s) {
    if (scale == 1.0) return 1.0;
    const double wd = double(d) * (double(n) / double(s));
    return wd <= 1.0 ? 0.0 : double(n - 1) / (wd - 1.0);
  };
  const double xStep = stepOf(xs, W, c.xDst, c.xSrc), yStep = stepOf(ys, H, c.yDst, c.ySrc);
  if (xStep == 0.0 || yStep == 0.0) return g;
  int32_t mode = c.interpolate;
  if (xs == 1.0 && ys == 1.0) mode = 0;
  // The added 0.00001 sends halves upwards: a scale of 5/2 gives 3, where plain rounding to even
  // would give 2.
  int32_t xm = c.xMask ? c.xMask : int32_t(std::nearbyint(xs + 0.00001));
  int32_t ym = c.yMask ? c.yMask : int32_t(std::nearbyint(ys + 0.00001));
  if (src->depth == ZOX_DEPTH_1U) mode = 0;
  auto chans = [](const ZoxImage *im) {
    return im->roi && im->roi->coi ? 1 : im->nChannels - (im->alphaChannel ? 1 : 0);
  };
  // The destination's channel count decides only when it has a region; otherwise the source's
  // does.
  g.channels = dst->roi ? chans(dst) : chans(src);
  g.srcCh = src->roi && src->roi->coi ? src->roi->coi - 1 : 0;
  g.dstCh = dst->roi && dst->roi->coi ? dst->roi->coi - 1 : 0;
  g.sx = src->roi ? src->roi->xOffset : 0;
  g.sy = src->roi ? src->roi->yOffset : 0;
  g.sw = src->roi ? std::min(src->roi->width, src->width - g.sx) : src->width;
  g.sh = src->roi ? std::min(src->roi->height, src->height - g.sy) : src->height;
  g.dx = dst->roi ? dst->roi->xOffset : 0;
  g.dy = dst->roi ? dst->roi->yOffset : 0;
  const int32_t dw = dst->roi ? std::min(dst->roi->width, dst->width - g.dx) : dst->width;
  const int32_t dh = dst->roi ? std::min(dst->roi->height, dst->height - g.dy) : dst->height;
  const int32_t w = int32_t(std::nearbyint((g.sw / xs + 0.00001) - 0.5));
  const int32_t h = int32_t(std::nearbyint((g.sh / ys + 0.00001) - 0.5));
  // Cut to the destination rectangle, but never below one sample, so back() and the minimum
  // searches below have an entry to work on.
  g.dstW = std::max(std::min(w, dw), 1);
  g.dstH = std::max(std::min(h, dh), 1);
  // Outputs of four or fewer columns or rows fall back to nearest.
  if (h < 1 || g.dstW <= 4 || g.dstH <= 4) mode = 0;
  g.mode = mode;
  int32_t usedW = g.sw, usedH = g.sh;
  if (mode == 0) {
    g.ci.assign(g.dstW, 0);
    g.cf.assign(g.dstW, 0);
    // Nearest sampling starts half a sample in. With step 2.25 the positions 0.5, 2.75, 5, 7.25
    // and 9.5 give indices 0, 2, 5, 7 and 9.
    double p = 0.5;
    for (int32_t i = 0; i < g.dstW; ++i, p += xStep) g.ci[i] = idx(p);
    g.ri.assign(g.dstH, 0);
    g.rf.assign(g.dstH, 0);
    p = 0.5;
    for (int32_t j = 0; j < g.dstH; ++j, p += yStep) g.ri[j] = idx(p);
    if (g.ci.back() > g.sw - 1)
      g.ci.back() = g.sw - 1;
    else
      usedW = g.ci.back() + 1;
  } else {
    // Interpolation starts at 0 and appends mode extra column entries. expected() reads only the
    // first dstW, so the extra ones matter just for the width in use.
    double p = 0.0;
    for (int32_t i = 0; i < g.dstW + mode; ++i, p += xStep) {
      g.ci.push_back(idx(p));
      g.cf.push_back(float(p - g.ci.back()));
    }
    p = 0.0;
    for (int32_t j = 0; j < g.dstH; ++j, p += yStep) {
      g.ri.push_back(idx(p));
      g.rf.push_back(float(p - g.ri.back()));
    }
    if (g.ci.back() > g.sw - 1)
      g.ci.back() = g.sw;
    else
      usedW = g.ci.back();
  }
  if (g.ri.back() > g.sh - 1)
    g.ri.back() = g.sh - 1;
  else
    usedH = g.ri.back() + 1;
  // The box may span at most half of the extent in use, and at least one sample: width 9 cuts a
  // mask of 5 to 4, width 1 gives 1. This must come before the scale is computed from the masks.
  if (xm >= usedW / 2) xm = std::max(usedW / 2, 1);
  if (ym >= usedH / 2) ym = std::max(usedH / 2, 1);
  g.xMask = xm;
  g.yMask = ym;
  g.s = float(1.0 / (double(xm) * ym));
  g.work = true;
  return g;
}

// Weights for the samples at -1, 0, 1 and 2 around the position. Fraction 0 gives 0, 1, 0, 0, and
// 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625. R sets the precision, and the order of the
// operations is part of the expected result.
template <class R>
void weights(R f, R *w) {
  // Constants of the coefficient table: the nearest values, whatever rounding mode the call runs in.
  constexpr R sixth = R(1) / R(6), third = R(1) / R(3);
  const R f2 = f * f, f3 = f2 * f;
  const R a[4][4] = {
      {-sixth, R(0.5), -third, 0}, {R(0.5), -1, R(-0.5), 1}, {R(-0.5), R(0.5), 1, 0}, {sixth, 0, -sixth, 0}};
  for (int q = 0; q < 4; ++q) w[q] = ((a[q][0] * f3 + a[q][1] * f2) + a[q][2] * f) + a[q][3];
}

// Sample of source image pixel (X, Y), channel ch (counted from 0), anywhere: the caller decides outside.
using Fetch = std::function<double(int64_t X, int64_t Y, int32_t ch)>;

// Fetch for an untiled source: outside pixels are 0.
inline Fetch zeroOutside(const zoxtest::Image &im) {
  const ZoxImage *h = im.get();
  // The image is captured by reference, so it must outlive the returned function.
  return [&im, h](int64_t X, int64_t Y, int32_t ch) -> double {
    if (X < 0 || Y < 0 || X >= h->width || Y >= h->height) return 0.0;
    switch (h->depth) {
      case ZOX_DEPTH_1U:
        return im.bit(int32_t(X), int32_t(Y)) ? 1.0 : 0.0;
      case ZOX_DEPTH_8U:
        return im.at<uint8_t>(int32_t(X), int32_t(Y), ch);
      case ZOX_DEPTH_16U:
        return im.at<uint16_t>(int32_t(X), int32_t(Y), ch);
      default:
        return im.at<float>(int32_t(X), int32_t(Y), ch);
    }
  };
}

// Coordinate c outside 0..n-1 mapped by a border mode (FILL is handled by the caller).
inline int64_t mapBorder(int32_t mode, int64_t c, int64_t n) {
  if (c >= 0 && c < n) return c;
  switch (mode & 3) {
    case ZOX_BORDER_CLAMP:
      return c < 0 ? 0 : n - 1;
    case ZOX_BORDER_MIRROR: {
      // The edge sample is repeated: for n 5, c -1 maps to 9 and then to 0, and c 5 maps to 4.
      int64_t m = ((c % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    default:
      // The n is added because % keeps the sign of a negative c: for n 5, c -1 gives 4.
      return ((c % n) + n) % n;
  }
}

// Fetch through the image's border modes: rows above/below by the top/bottom side for both coordinates.
inline Fetch bordered(const zoxtest::Image &im) {
  Fetch inside = zeroOutside(im);
  const ZoxImage *h = im.get();
  return [inside, h](int64_t X, int64_t Y, int32_t ch) -> double {
    int side = -1;
    if (Y < 0)
      side = 0;
    else if (Y >= h->height)
      side = 1;
    else if (X < 0)
      side = 2;
    else if (X >= h->width)
      side = 3;
    if (side < 0) return inside(X, Y, ch);
    const int32_t mode = h->borderMode[side] & 3;
    if (mode == ZOX_BORDER_FILL) {
      // The fill value is narrowed as a stored sample would be, so 300 in an 8-bit image reads as
      // 44.
      const int32_t v = h->borderValue[side];
      if (h->depth == ZOX_DEPTH_1U) return (v & 1) ? 1.0 : 0.0;
      if (h->depth == ZOX_DEPTH_8U) return double(uint8_t(v));
      if (h->depth == ZOX_DEPTH_16U) return double(uint16_t(v));
      return double(float(v));
    }
    // A coordinate already in range passes through unchanged, so left and right borders move X
    // only.
    return inside(mapBorder(mode, X, h->width), mapBorder(mode, Y, h->height), ch);
  };
}

// The expected destination bytes: `before` with every processed sample replaced. allInside: the source is
// read through its border modes (tiled paths), so the 32F column slide never leaves a row out.
inline std::vector<uint8_t> expected(const ZoxImage *src, const zoxtest::Image &dstImg, const Geometry &g,
                                     const Fetch &fetch, bool allInside) {
  const ZoxImage *dst = dstImg.get();
  // Starts from the bytes the image holds at this moment, so the call under test must not have
  // written to it yet.
  std::vector<uint8_t> out = dstImg.bytes();
  if (!g.work) return out;
  const int32_t depth = src->depth, hx = g.xMask / 2, hy = g.yMask / 2, shift = g.mode == 2 ? 1 : 0;
  // Number of further boxes needed to the right and below: none, one or three. For cubic, shift
  // moves the grid back by one so that the box before the first position is also at hand.
  const int32_t reach = g.mode == 2 ? 3 : g.mode;
  const int32_t c0 = *std::min_element(g.ci.begin(), g.ci.begin() + g.dstW);
  const int32_t r0 = *std::min_element(g.ri.begin(), g.ri.end());
  const int32_t nx = *std::max_element(g.ci.begin(), g.ci.begin() + g.dstW) - c0 + reach + 1;
  const int32_t ny = *std::max_element(g.ri.begin(), g.ri.end()) - r0 + reach + 1;
  // Box (x, y) is centred on rectangle position (c0 - shift + x, r0 - shift + y).
  const int64_t X0 = int64_t(g.sx) + c0 - shift - hx, Y0 = int64_t(g.sy) + r0 - shift - hy;
  auto inside = [&](int64_t X, int64_t Y) {
    return allInside || (X >= 0 && Y >= 0 && X < src->width && Y < src->height);
  };
  const int32_t bytes = depth == ZOX_DEPTH_1U ? 0 : depth / 8;
  for (int32_t ch = 0; ch < g.channels; ++ch) {
    const int32_t sc = g.srcCh + ch;
    std::vector<double> box(size_t(nx) * ny);
    auto B = [&](int32_t x, int32_t y) { return box[size_t(y) * nx + x]; };
    if (depth != ZOX_DEPTH_32F) {
      for (int32_t y = 0; y < ny; ++y)
        for (int32_t x = 0; x < nx; ++x) {
          int64_t sum = 0;
          // Formed anew for each box in 64 bits, so no sliding error or overflow can enter the
          // integer reference.
          for (int32_t v = 0; v < g.yMask; ++v)
            for (int32_t u = 0; u < g.xMask; ++u) sum += int64_t(fetch(X0 + x + u, Y0 + y + v, sc));
          box[size_t(y) * nx + x] = double(sum);
        }
    } else {
      const int32_t cols = nx + g.xMask - 1;
      std::vector<float> col(size_t(cols) * ny);
      for (int32_t k = 0; k < cols; ++k) {
        const int64_t X = X0 + k;
        // The sum stays in single precision and slides in a fixed order, the leaving row out
        // before the entering row in, because each step rounds. With yMask 3, step 1 drops row Y0
        // and adds Y0 + 3.
        float c = 0.0f;
        for (int32_t t = 0; t < g.yMask; ++t)
          if (inside(X, Y0 + t)) c += float(fetch(X, Y0 + t, sc));
        col[size_t(k) * ny] = c;
        for (int32_t t = 1; t < ny; ++t) {
          const int64_t leave = Y0 + t - 1, enter = Y0 + t - 1 + g.yMask;
          if (inside(X, leave)) c = c - float(fetch(X, leave, sc));
          if (inside(X, enter)) c = c + float(fetch(X, enter, sc));
          col[size_t(k) * ny + t] = c;
        }
      }
      for (int32_t y = 0; y < ny; ++y) {
        double sum = 0.0;
        for (int32_t k = 0; k < g.xMask; ++k) sum += double(col[size_t(k) * ny + y]);
        box[size_t(y) * nx] = sum;
        for (int32_t x = 1; x < nx; ++x) {
          // Across the row the slide is in double precision, and the difference is formed before
          // it is added, which again fixes the rounding.
          sum += double(col[size_t(x - 1 + g.xMask) * ny + y]) - double(col[size_t(x - 1) * ny + y]);
          box[size_t(y) * nx + x] = sum;
        }
      }
    }
    for (int32_t j = 0; j < g.dstH; ++j) {
      const int32_t y = g.ri[j] - r0 + shift;
      for (int32_t i = 0; i < g.dstW; ++i) {
        const int32_t x = g.ci[i] - c0 + shift;
        double value = 0;  // the sample to store (already converted)
        bool bit = false;
        if (g.mode == 0) {
          // Integer depths scale in single precision and truncate, 32F scales in double and
          // narrows once, and a 1-bit pixel is set when at least half of its box is.
          const double b = B(x, y);
          if (depth == ZOX_DEPTH_1U)
            bit = float(b) * g.s >= 0.5f;
          else if (depth == ZOX_DEPTH_32F)
            value = double(float(b * double(g.s)));
          else
            value = double(int32_t(float(b) * g.s));
        } else if (depth == ZOX_DEPTH_32F) {
          // 32F interpolates wholly in double, the integer depths below in float. Both go across
          // the rows first, then down, and scale last.
          double v;
          if (g.mode == 1) {
            auto h = [&](int32_t yy) { return B(x, yy) + double(g.cf[i]) * (B(x + 1, yy) - B(x, yy)); };
            v = ((h(y + 1) - h(y)) * double(g.rf[j]) + h(y)) * double(g.s);
          } else {
            double wx[4], wy[4];
            weights<double>(double(g.cf[i]), wx);
            weights<double>(double(g.rf[j]), wy);
            auto h = [&](int32_t yy) {
              return ((wx[0] * B(x - 1, yy) + wx[1] * B(x, yy)) + wx[2] * B(x + 1, yy)) +
                     wx[3] * B(x + 2, yy);
            };
            v = (((wy[0] * h(y - 1) + wy[1] * h(y)) + wy[2] * h(y + 1)) + wy[3] * h(y + 2)) * double(g.s);
          }
          value = double(float(v));
        } else {
          float v;
          auto F = [&](int32_t xx, int32_t yy) { return float(B(xx, yy)); };
          if (g.mode == 1) {
            auto h = [&](int32_t yy) { return F(x, yy) + g.cf[i] * (F(x + 1, yy) - F(x, yy)); };
            v = ((h(y + 1) - h(y)) * g.rf[j] + h(y)) * g.s;
          } else {
            float wx[4], wy[4];
            weights<float>(g.cf[i], wx);
            weights<float>(g.rf[j], wy);
            auto h = [&](int32_t yy) {
              return ((wx[0] * F(x - 1, yy) + wx[1] * F(x, yy)) + wx[2] * F(x + 1, yy)) +
                     wx[3] * F(x + 2, yy);
            };
            v = (((wy[0] * h(y - 1) + wy[1] * h(y)) + wy[2] * h(y + 1)) + wy[3] * h(y + 2)) * g.s;
          }
          const float hi = depth == ZOX_DEPTH_8U ? 255.0f : 65535.0f;
          // Clamped before the conversion, since cubic weights can overshoot; the fraction is then
          // cut off, so 254.9 becomes 254.
          value = double(int32_t(std::min(std::max(v, 0.0f), hi)));
        }
        const int64_t X = int64_t(g.dx) + i, Y = int64_t(g.dy) + j;
        if (depth == ZOX_DEPTH_1U) {
          uint8_t &byte = out[size_t(Y * dst->widthStep + X / 8)];
          // The leftmost pixel is the top bit, so X 3 selects 0x10; the other bits of the byte are
          // kept.
          const uint8_t m = uint8_t(0x80u >> (X % 8));
          byte = bit ? uint8_t(byte | m) : uint8_t(byte & ~m);
          continue;
        }
        const int32_t dc = g.dstCh + ch;
        // Planar channels are whole planes, widthStep * height bytes apart; interleaved ones are
        // neighbouring samples within the pixel.
        const int64_t off = dst->dataOrder == ZOX_PLANAR
                                ? int64_t(dc) * dst->widthStep * dst->height + Y * dst->widthStep + X * bytes
                                : Y * dst->widthStep + (X * dst->nChannels + dc) * bytes;
        uint8_t *p = out.data() + off;
        if (depth == ZOX_DEPTH_8U)
          *p = uint8_t(int32_t(value));
        else if (depth == ZOX_DEPTH_16U) {
          const uint16_t v16 = uint16_t(int32_t(value));
          std::memcpy(p, &v16, 2);
        } else {
          const float f = float(value);
          std::memcpy(p, &f, 4);
        }
      }
    }
  }
  return out;
}

}  // namespace dbref
