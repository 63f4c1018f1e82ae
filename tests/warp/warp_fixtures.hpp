// Shared fixtures of the warp tests: quadrangle helpers, a straightforward reference of both directions and
// of the edge blending, layouts, random quadrangles and byte comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "warp/perspective.hpp"
#include "zox.h"

namespace warptest {

using namespace zoxtest;

using Quad = double[4][2];

// Wrapping the array in a struct lets a quadrangle be returned, copied and kept in a vector, which
// a bare double[4][2] cannot do. Vertices follow each other round the outline and each holds x,
// then y.
struct QuadBox {
  double q[4][2];
};

// Values fill the vertices in the order x0, y0, x1, y1 and so on: value number 5 lands in q[5 /
// 2][5 % 2] = q[2][1]. Values left off the end stay 0. More than eight would write past the array,
// as nothing checks the count.
inline QuadBox quadOf(std::initializer_list<double> v) {
  QuadBox b{};
  int i = 0;
  for (double d : v) b.q[i / 2][i % 2] = d, ++i;
  return b;
}

// With flag 1 the quadrangle lies in the source and is stretched over the destination region; with
// flag 0 it lies in the destination and receives the source region. mode holds the interpolation,
// plus ZOX_WARP_ANTIALIAS where wanted.
inline int32_t warpQ(const ZoxImage *src, ZoxImage *dst, const QuadBox &q, int32_t flag, int32_t mode) {
  return zoxWarpPerspectiveQ(src, dst, q.q, flag, mode);
}

// ---- a straightforward reference
// ---------------------------------------------------------------------------

// The float point of pixel k of a row started at (d, nx, ny): groups of four from pixel 0.
inline void refPoint(double D, double X, double Y, double c20, double c00, double c10, int32_t k, float *x,
                     float *y) {
  // The place within the group of four is reached by one multiplication. For k = 9 that is m = 1,
  // followed by two group steps.
  const float m = float(k % 4);
  // The coefficients are narrowed to float before the multiplication. Narrowing afterwards would
  // round differently, and the tests compare results byte by byte.
  float d = float(D) + float(c20) * m, nx = float(X) + float(c00) * m, ny = float(Y) + float(c10) * m;
  // Groups are reached by repeated float additions, so their rounding errors build up along the
  // row. Replacing the loop with one multiplication by k / 4 could change the low bits of the
  // point.
  for (int32_t g = 0; g < k / 4; ++g) {
    d += float(c20) * 4.0f;
    nx += float(c00) * 4.0f;
    ny += float(c10) * 4.0f;
  }
  // The reciprocal is refined by one Newton step, r * (2 - d * r). It looks redundant after a
  // division, but its float rounding can still move the last bit of r.
  float r = 1.0f / d;
  r = r * (2.0f - d * r);
  *x = r * nx;
  *y = r * ny;
}

// The argument is 64 bits wide so that a result of lrint or trunc is limited before it is narrowed
// to int32_t.
inline int32_t clampI(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

// Cubic Lagrange weight of one of the nodes 0 to 3 at position t: it is 1 at its own node and 0 at
// the other three. For node 1 at t = 1.5 the factors are 1.5, 0.5 and 0.75, giving 0.5625.
inline double lagrange(int node, double t) {
  double v = 1;
  for (int m = 0; m < 4; ++m)
    if (m != node) v *= (t - m) / (node - m);
  return v;
}

// One sample of channel c of src at (x, y), stored into out.
inline void refSample(const Image &src, int32_t c, float x, float y, int32_t mode, uint8_t *out) {
  // The mask drops the top bit of the depth and leaves the bits per sample.
  const ZoxImage *s = src.get();
  const int32_t W = s->width, H = s->height, bits = s->depth & 0x7FFFFFFF;
  // A double holds each 8-bit, 16-bit and float sample exactly, so reading through it loses
  // nothing.
  auto get = [&](int32_t xi, int32_t yi) -> double {
    if (bits == 8) return src.at<uint8_t>(xi, yi, c);
    if (bits == 16) return src.at<uint16_t>(xi, yi, c);
    return src.at<float>(xi, yi, c);
  };
  // The integer casts drop the fraction and do not limit the range, so each branch must round and
  // clamp before it calls this. memcpy is used because out is a plain byte address.
  auto put = [&](double v) {
    if (bits == 8)
      *out = uint8_t(v);
    else if (bits == 16) {
      const uint16_t u = uint16_t(v);
      std::memcpy(out, &u, 2);
    } else {
      const float f = float(v);
      std::memcpy(out, &f, 4);
    }
  };
  // lrint follows the current rounding mode. In the default one a tie goes to the even neighbour,
  // so 2.5 reads column 2 and 3.5 reads column 4.
  if (mode == ZOX_INTER_NN) {
    const double v = get(clampI(std::lrint(x), 0, W - 1), clampI(std::lrint(y), 0, H - 1));
    // Float samples are copied as four bytes, so that the stored value has the very bit pattern of
    // the source sample.
    if (bits == 32) {
      std::memcpy(out, &src.at<float>(clampI(std::lrint(x), 0, W - 1), clampI(std::lrint(y), 0, H - 1), c),
                  4);
      return;
    }
    put(v);
    return;
  }
  if (mode == ZOX_INTER_LINEAR) {
    // On the last column or row the base steps back by one so that ix + 1 and iy + 1 exist. At x =
    // W - 1 this gives ix = W - 2 and a fraction of 1, which still yields the last column. The
    // source must therefore be at least 2 by 2.
    int32_t ix = clampI(int64_t(std::trunc(x)), 0, W - 1), iy = clampI(int64_t(std::trunc(y)), 0, H - 1);
    if (ix == W - 1) --ix;
    if (iy == H - 1) --iy;
    float fx = x - float(ix), fy = y - float(iy);
    if (bits != 32) {  // the integer depths hold the fractions to 0..1
      fx = std::min(1.0f, std::max(0.0f, fx));
      fy = std::min(1.0f, std::max(0.0f, fy));
    }
    if (bits == 8) {
      // The weights have 14 fraction bits. After the shift by 8, h0 and h1 keep 6, and the second
      // pass brings the scale to 20 bits. The added 33 is far below half of 1 << 20, so the result
      // is practically floored: halfway between 10 and 11, h0 = h1 = 672 and the output is 10, not
      // 11.
      const int32_t wx = int32_t(std::lrint(fx * 16384)), wy = int32_t(std::lrint(fy * 16384));
      const int32_t h0 = (int32_t(get(ix, iy)) * (16384 - wx) + int32_t(get(ix + 1, iy)) * wx) >> 8;
      const int32_t h1 = (int32_t(get(ix, iy + 1)) * (16384 - wx) + int32_t(get(ix + 1, iy + 1)) * wx) >> 8;
      put((h0 * (16384 - wy) + h1 * wy + 33) >> 20);
      return;
    }
    const float h0 = float(get(ix, iy)) * (1 - fx) + float(get(ix + 1, iy)) * fx;
    const float h1 = float(get(ix, iy + 1)) * (1 - fx) + float(get(ix + 1, iy + 1)) * fx;
    const float v = h0 * (1 - fy) + h1 * fy;
    // 16-bit results are rounded and limited to 0..65535 here because put only truncates. Float
    // results pass through as they are.
    put(bits == 16 ? std::min(65535.0, std::max(0.0, double(std::lrint(v)))) : v);
    return;
  }
  // First of the four columns used. For x = 10.3, lrint(9.8) - 1 = 9, so x falls between the
  // second and third node. The 1e-7 breaks ties at whole positions: without it x = 11 gives 10.5,
  // which rounds to the even 10 and would start one column early. The sum is made in double, as a
  // float could lose so small a term. The upper limit W - 4 needs at least four columns.
  const int32_t G = clampI(std::lrint(double(x) + 1e-7 - 0.5) - 1, 0, W - 4);
  const int32_t Hs = clampI(std::lrint(double(y) + 1e-7 - 0.5) - 1, 0, H - 4);
  if (bits == 8) {
    // The position among the four nodes is counted in steps of 1/512, so 1536 is the last node.
    // The limits matter near the image border, where G has been clamped and x can lie beside the
    // middle interval.
    const int32_t kx = clampI(std::lrint((x - float(G)) * 512.0f), 0, 1536);
    const int32_t ky = clampI(std::lrint((y - float(Hs)) * 512.0f), 0, 1536);
    // At kx = 768, halfway between the middle nodes, the weights are -1024, 9216, 9216 and -1024,
    // which add up to 16384.
    int32_t wx[4], wy[4];
    for (int n = 0; n < 4; ++n) {
      // Nodes 2 and 3 from the mirrored entry, as the table holds only the first two.
      wx[n] = n < 2 ? int32_t(std::nearbyint(16384 * lagrange(n, kx / 512.0)))
                    : int32_t(std::nearbyint(16384 * lagrange(3 - n, (1536 - kx) / 512.0)));
      wy[n] = n < 2 ? int32_t(std::nearbyint(16384 * lagrange(n, ky / 512.0)))
                    : int32_t(std::nearbyint(16384 * lagrange(3 - n, (1536 - ky) / 512.0)));
    }
    // Rows are summed first and cut to 6 fraction bits in an int16_t, then weighted by wy, which
    // gives 20 fraction bits. Shifting once at the end instead would change the rounding.
    int32_t sum = 0;
    for (int r = 0; r < 4; ++r) {
      int32_t s = 0;
      for (int n = 0; n < 4; ++n) s += wx[n] * int32_t(get(G + n, Hs + r));
      sum += wy[r] * int16_t(s >> 8);
    }
    // Here 1 << 19 is half a unit, so the value is rounded to nearest, unlike in the bilinear
    // branch. The clamp is needed because negative weights can push the sum below 0 or above 255.
    put(clampI((sum + (1 << 19)) >> 20, 0, 255));
    return;
  }
  // These are the same four cubic weights as in lagrange, with t counted from the second node,
  // which is why the callers subtract 1. At t = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
  // The written-out float terms fix the rounding, so rearranging them may break byte equality.
  auto weights = [](float t, float *w) {
    w[0] = -(t * t * t) / 6 + (t * t) / 2 - t / 3;
    w[1] = (t * t * t) / 2 - t * t - t / 2 + 1;
    w[2] = -(t * t * t) / 2 + (t * t) / 2 + t;
    w[3] = (t * t * t) / 6 - t / 6;
  };
  float wx[4], wy[4];
  weights(x - float(G) - 1, wx);
  weights(y - float(Hs) - 1, wy);
  float v = 0;
  for (int r = 0; r < 4; ++r) {
    // The first product is assigned rather than added to 0, here and for v below. Adding to 0
    // would turn a negative zero into a positive one, which a byte comparison tells apart.
    float h = wx[0] * float(get(G, Hs + r));
    for (int n = 1; n < 4; ++n) h += wx[n] * float(get(G + n, Hs + r));
    v = r == 0 ? wy[0] * h : v + wy[r] * h;
  }
  put(bits == 16 ? std::min(65535.0, std::max(0.0, double(std::lrint(v)))) : v);
}

// One count serves both images; the first channels may differ, as in the layout "C3 coi 2->3",
// which gives count 1, srcFirst 1 and dstFirst 2.
struct Channels {
  int32_t count, srcFirst, dstFirst;
};
// A channel of interest counts from 1 and selects that channel alone. Otherwise an image with an
// alpha channel leaves out its last channel.
inline Channels channelsOf(const ZoxImage *src, const ZoxImage *dst) {
  auto one = [](const ZoxImage *i, int32_t *first) {
    if (i->roi && i->roi->coi > 0) {
      *first = i->roi->coi - 1;
      return 1;
    }
    *first = 0;
    return i->alphaChannel ? i->nChannels - 1 : i->nChannels;
  };
  Channels c;
  c.count = one(src, &c.srcFirst);
  // The destination's own count is dropped, so callers must pass images that process equally many
  // channels.
  one(dst, &c.dstFirst);
  return c;
}

// The bounds are inclusive: the width is right - left + 1. A failed expectation marks the test as
// failed but does not stop it.
inline zox::RectBounds clippedBounds(const ZoxImage *i) {
  zox::RectBounds b;
  EXPECT_TRUE(zox::regionBounds(i, true, &b));
  return b;
}

inline void refPixel(const Image &src, Image &dst, const Channels &ch, int32_t dx, int32_t dy, float x,
                     float y, int32_t mode) {
  const int32_t bits = src->depth & 0x7FFFFFFF;
  // One-bit images take the nearest pixel whatever mode is asked for, and go through setBit
  // because a single bit has no byte address of its own.
  if (bits == 1) {
    dst.setBit(dx, dy,
               src.bit(clampI(std::lrint(x), 0, src->width - 1), clampI(std::lrint(y), 0, src->height - 1)));
    return;
  }
  // Only the chosen channels are written, so an alpha channel or the channels beside a channel of
  // interest keep what the destination held.
  for (int32_t k = 0; k < ch.count; ++k)
    refSample(src, ch.srcFirst + k, x, y, mode, dst.sampleAddress(dx, dy, ch.dstFirst + k));
}

// Expected destination of warpFlag 1 (effective mode given), written into dst.
inline void referenceFromSource(const Image &src, Image &dst, const QuadBox &qb, int32_t mode) {
  const double *quad = &qb.q[0][0];
  const zox::RectBounds db = clippedBounds(dst.get()), sb = clippedBounds(src.get());
  const int32_t w = db.right - db.left + 1, h = db.bottom - db.top + 1;
  double c[9];
  // The rectangle runs from 0 to w - 1 and h - 1, so the centres of the region's corner pixels map
  // to the vertices and the matrix works in region coordinates.
  zox::perspectiveFromRect(0, 0, w - 1, h - 1, quad, 1, c);
  // When all four vertices lie within the source bounds, the test per pixel is skipped. A point
  // that rounding pushes just over the border is then still written, from a clamped position,
  // instead of being left out.
  bool inside = true;
  for (int i = 0; i < 4; ++i)
    inside = inside && quad[2 * i] >= sb.left && quad[2 * i] <= sb.right && quad[2 * i + 1] >= sb.top &&
             quad[2 * i + 1] <= sb.bottom;
  const Channels ch = channelsOf(src.get(), dst.get());
  // The row start is carried in double and advanced by addition from row to row; refPoint narrows
  // it to float. Computing it afresh as c[7] * i + c[8] could round differently.
  double D = c[8], X = c[2], Y = c[5];
  for (int32_t i = 0; i < h; ++i, D += c[7], X += c[1], Y += c[4]) {
    for (int32_t j = 0; j < w; ++j) {
      float x, y;
      refPoint(D, X, Y, c[6], c[0], c[3], j, &x, &y);
      if (!inside && !(x >= sb.left && x <= sb.right && y >= sb.top && y <= sb.bottom)) continue;
      refPixel(src, dst, ch, db.left + j, db.top + i, x, y, mode);
    }
  }
}

// Expected destination of warpFlag 0: pixel centres inside the quadrangle (boundary included).
inline void referenceToDest(const Image &src, Image &dst, const QuadBox &qb, int32_t mode) {
  const double *quad = &qb.q[0][0];
  const zox::RectBounds db = clippedBounds(dst.get()), sb = clippedBounds(src.get());
  double c[9];
  const int32_t orientation = zox::perspectiveFromRect(sb.left, sb.top, sb.right, sb.bottom, quad, 0, c);
  double xs[16], ys[16];
  // Clipping the quadrangle to the destination region gives the first row to visit. No vertices
  // left means that nothing is drawn.
  const int32_t n = zox::clipQuadrangle(quad, db, xs, ys);
  if (n == 0) return;
  double minY = ys[0];
  for (int i = 1; i < n; ++i) minY = std::min(minY, ys[i]);
  const int32_t yStart = int32_t(std::ceil(minY));
  // The sign of the cross product tells on which side of each edge the point lies, and orientation
  // says which sign is outside. Zero passes, so centres on the boundary count as inside. For the
  // square from (10, 10) to (20, 20), the point (15, 10) gives 0 on the top edge and is kept,
  // while (15, 9) gives -10 and is dropped when orientation is 1.
  auto insideQuad = [&](double px, double py) {
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      const double cr = (quad[2 * j] - quad[2 * i]) * (py - quad[2 * i + 1]) -
                        (quad[2 * j + 1] - quad[2 * i + 1]) * (px - quad[2 * i]);
      if (orientation ? cr < 0 : cr > 0) return false;
    }
    return true;
  };
  const Channels ch = channelsOf(src.get(), dst.get());
  // The row terms are computed once at yStart and then only added to, so starting at another row
  // would change their rounding.
  double w = c[7] * yStart + c[8], a = c[1] * yStart + c[2], b = c[4] * yStart + c[5];
  for (int32_t y = yStart; y <= db.bottom; ++y, w += c[7], a += c[1], b += c[4]) {
    int32_t first = -1;
    for (int32_t x = db.left; x <= db.right; ++x) {
      if (!insideQuad(x, y)) continue;
      // Each row is evaluated from its first inside pixel, which is pixel 0 of refPoint. Counting
      // from the region's left border would shift the groups of four and alter low bits.
      if (first < 0) first = x;
      float sx, sy;
      refPoint(c[6] * first + w, c[0] * first + a, c[3] * first + b, c[6], c[0], c[3], x - first, &sx, &sy);
      refPixel(src, dst, ch, x, y, sx, sy, mode);
    }
  }
}

// ---- fixtures
// ------------------------------------------------------------------------------------------------

struct Layout {
  const char *name;
  int32_t channels, order, alpha, srcCoi, dstCoi;
};
// Tests pick entries by index and one of them multiplies by the six entries, so append with care
// and do not reorder.
inline const Layout kLayouts[] = {
    {"C1", 1, ZOX_INTERLEAVED, 0, 0, 0},          {"C3", 3, ZOX_INTERLEAVED, 0, 0, 0},
    {"C4 alpha", 4, ZOX_INTERLEAVED, 4, 0, 0},    {"C3 planar", 3, ZOX_PLANAR, 0, 0, 0},
    {"C3 coi 2->3", 3, ZOX_INTERLEAVED, 0, 2, 3}, {"C2 planar coi 2->1", 2, ZOX_PLANAR, 0, 2, 1},
};

inline Image makeImage(int32_t depth, const Layout &l, int32_t w, int32_t h, uint32_t seed, int32_t extra = 0,
                       int32_t misalign = 0) {
  // extra and misalign are given in samples and turned into bytes here, so an offset stays a whole
  // number of samples. One-bit depth would give 0 bytes and is raised to 1.
  const int32_t bytes = std::max(1, (depth & 0x7FFFFFFF) / 8);
  Image img(depth, l.channels, w, h, l.order, 4, l.alpha, extra * bytes, misalign * bytes);
  // Floats are drawn from a finite range, since random bit patterns could be NaN or infinity. The
  // range goes below 0 and above 255 so that a wrongly applied 8-bit clamp shows up.
  if (depth == ZOX_DEPTH_32F)
    img.fillRandomFloat(seed, -100.0f, 300.0f);
  else
    img.fillRandom(seed);
  return img;
}

// Random convex quadrangles: near-identity, strong perspective, partly outside; both orientations.
inline std::vector<QuadBox> quadrangles(double w, double h, uint32_t seed) {
  // The generator is seeded, and the braces make the draws run from left to right, so a seed
  // repeats its quadrangles. The result has ten entries: five shapes, then the same five reversed.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<QuadBox> out;
  const double W = w - 1, H = h - 1;
  // near identity
  out.push_back(quadOf({0.3 * u(rng), 0.3 * u(rng), W - 0.3 * u(rng), 0.2 * u(rng), W - 0.2 * u(rng),
                        H - 0.3 * u(rng), 0.2 * u(rng), H - 0.2 * u(rng)}));
  // strong perspective: a trapezoid narrowing at the top
  out.push_back(quadOf({0.35 * W + u(rng), 0.1 * H + u(rng), 0.6 * W + u(rng), 0.12 * H, W - u(rng),
                        H - u(rng), 0.02 * W, H - 0.5 * u(rng)}));
  // rotated and shrunk
  out.push_back(quadOf(
      {0.5 * W, 0.05 * H, 0.95 * W, 0.45 * H + u(rng), 0.55 * W, 0.93 * H, 0.07 * W + u(rng), 0.5 * H}));
  // partly outside on the left and the bottom
  out.push_back(
      quadOf({-0.3 * W, 0.2 * H + u(rng), 0.8 * W, 0.1 * H, 0.9 * W + u(rng), 1.3 * H, -0.1 * W, 0.9 * H}));
  // partly outside at the top right, strong perspective
  out.push_back(
      quadOf({0.2 * W, -0.4 * H, 1.5 * W, 0.1 * H + u(rng), 0.7 * W, 0.8 * H, 0.1 * W + u(rng), 0.6 * H}));
  // The count is taken before the loop because the loop appends to the same vector.
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {  // reversed orientation
    QuadBox r = out[i];
    // Swapping vertices 1 and 3 keeps the starting vertex and the shape but walks round it the
    // other way.
    std::swap(r.q[1][0], r.q[3][0]);
    std::swap(r.q[1][1], r.q[3][1]);
    out.push_back(r);
  }
  // The random offsets are not scaled with w and h, so a small size could spoil a shape. This
  // check makes such a size fail the test.
  for (const QuadBox &q : out) EXPECT_GE(zox::checkQuadrangle(&q.q[0][0]), 0);
  return out;
}

inline std::string describe(int32_t depth, const Layout &l, int32_t flag, int32_t mode, size_t quad) {
  std::ostringstream os;
  os << "depth " << (depth & 0xFF) << " " << l.name << " warpFlag " << flag << " mode " << mode << " quad "
     << quad;
  return os.str();
}

// Empty when the pixel buffers are equal, else where they first differ.
inline std::string firstDifference(const Image &a, const Image &b) {
  const std::vector<uint8_t> x = a.bytes(), y = b.bytes();
  if (x == y) return "";
  size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
  // Row and plane are worked out from a, so both images need the same geometry. With a row step of
  // 32 and 24 rows, byte 800 is reported as plane 1, row 1, byte 0.
  const size_t step = size_t(a->widthStep), plane = step * size_t(a->height);
  std::ostringstream os;
  os << "byte " << i << " (plane " << i / plane << ", row " << (i % plane) / step << ", byte " << (i % step)
     << "): " << int(x[i]) << " vs " << int(y[i]);
  return os.str();
}

// Edge blending read straight from its definition, applied edge by edge (k -> k + 1) to the drawn image:
// every chosen channel of the outside pixel becomes d_in * inside + d_out * outside, rounded to nearest for
// the integer depths. The quadrangle lies inside the destination region, so nothing is clipped.
// With maxOps >= 0 only the first maxOps pixel blends are made (a blending that stopped there).
inline void referenceBlend(Image &img, const QuadBox &qb, int32_t orientation, int32_t maxOps = -1) {
  const ZoxImage *h = img.get();
  const int32_t bits = h->depth & 0x7FFFFFFF;
  // c0 and c1 are both inclusive. With an alpha channel the range ends one earlier, so alpha is
  // not blended.
  int32_t c0 = 0, c1 = h->nChannels - 1;
  if (h->roi && h->roi->coi > 0)
    c0 = c1 = h->roi->coi - 1;
  else if (h->alphaChannel)
    c1 = h->nChannels - 2;
  auto get = [&](int32_t x, int32_t y, int32_t c) -> double {
    if (bits == 8) return img.at<uint8_t>(x, y, c);
    if (bits == 16) return img.at<uint16_t>(x, y, c);
    return img.at<float>(x, y, c);
  };
  auto put = [&](int32_t x, int32_t y, int32_t c, double v) {
    if (bits == 8)
      img.at<uint8_t>(x, y, c) = uint8_t(std::nearbyint(v));
    else if (bits == 16)
      img.at<uint16_t>(x, y, c) = uint16_t(std::nearbyint(v));
    else
      img.at<float>(x, y, c) = float(v);
  };
  // Counts blended pixels, not channels, so a caller can stop the reference at the same pixel as
  // an interrupted call.
  int32_t ops = 0;
  auto blend = [&](int32_t ox, int32_t oy, int32_t ix, int32_t iy, double dOut, double dIn) {
    if (maxOps >= 0 && ops >= maxOps) return;
    ++ops;
    // The outside pixel is read as it stands now. Near a vertex two edges can blend the same
    // pixel, so the order of the edges affects the result.
    for (int32_t c = c0; c <= c1; ++c) put(ox, oy, c, dIn * get(ix, iy, c) + dOut * get(ox, oy, c));
  };
  for (int k = 0; k < 4; ++k) {
    const double xa = qb.q[k][0], ya = qb.q[k][1], xb = qb.q[(k + 1) % 4][0], yb = qb.q[(k + 1) % 4][1];
    const double dx = xb - xa, dy = yb - ya;
    // An edge parallel to an axis blends nothing.
    if (dx == 0 || dy == 0) continue;
    // An edge with equal extents both ways is handled by columns, not by rows.
    if (std::fabs(dx) >= std::fabs(dy)) {
      for (int32_t x = int32_t(std::ceil(std::min(xa, xb))); x <= int32_t(std::floor(std::max(xa, xb)));
           ++x) {
        const double y = (x - xa) * dy / dx + ya;
        // A whole y puts the pixel centre on the edge, and such a pixel already counts as inside.
        if (y == std::floor(y)) continue;
        // Travel along the edge and the orientation together tell which side is outside. A top
        // edge running right with orientation 1 has its outside pixel at floor(y). At y = 5.3 that
        // is row 5 with dOut = 0.3 and dIn = 0.7, so 250 inside and 10 outside blend to 178.
        const bool outUp = (orientation == 0 && dx > 0) || (orientation == 1 && dx < 0);
        const int32_t o = int32_t(outUp ? std::ceil(y) : std::floor(y)),
                      i = int32_t(outUp ? std::floor(y) : std::ceil(y));
        blend(x, o, x, i, std::fabs(y - o), std::fabs(y - i));
      }
    } else {
      for (int32_t y = int32_t(std::ceil(std::min(ya, yb))); y <= int32_t(std::floor(std::max(ya, yb)));
           ++y) {
        const double x = (y - ya) * dx / dy + xa;
        if (x == std::floor(x)) continue;
        // The same rule with the axes swapped: a right edge running down with orientation 1 has
        // its outside pixel at ceil(x).
        const bool outLeft = (orientation == 0 && dy > 0) || (orientation == 1 && dy < 0);
        const int32_t o = int32_t(outLeft ? std::floor(x) : std::ceil(x)),
                      i = int32_t(outLeft ? std::ceil(x) : std::floor(x));
        blend(o, y, i, y, std::fabs(x - o), std::fabs(x - i));
      }
    }
  }
}

}  // namespace warptest
