// zoxWarpPerspectiveQ / zoxWarpPerspective: reports, worked cases, a straightforward reference over every
// depth, order, mode and direction, tiled == untiled, edge blending, reads confined to the source.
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

using namespace zoxtest;

namespace {

using Quad = double[4][2];

struct QuadBox {
  double q[4][2];
};

QuadBox quadOf(std::initializer_list<double> v) {
  QuadBox b{};
  int i = 0;
  for (double d : v) b.q[i / 2][i % 2] = d, ++i;
  return b;
}

int32_t warpQ(const ZoxImage *src, ZoxImage *dst, const QuadBox &q, int32_t flag, int32_t mode) {
  return zoxWarpPerspectiveQ(src, dst, q.q, flag, mode);
}

// ---- a straightforward reference
// ---------------------------------------------------------------------------

// The float point of pixel k of a row started at (d, nx, ny): groups of four from pixel 0.
void refPoint(double D, double X, double Y, double c20, double c00, double c10, int32_t k, float *x,
              float *y) {
  const float m = float(k % 4);
  float d = float(D) + float(c20) * m, nx = float(X) + float(c00) * m, ny = float(Y) + float(c10) * m;
  for (int32_t g = 0; g < k / 4; ++g) {
    d += float(c20) * 4.0f;
    nx += float(c00) * 4.0f;
    ny += float(c10) * 4.0f;
  }
  float r = 1.0f / d;
  r = r * (2.0f - d * r);
  *x = r * nx;
  *y = r * ny;
}

int32_t clampI(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

double lagrange(int node, double t) {
  double v = 1;
  for (int m = 0; m < 4; ++m)
    if (m != node) v *= (t - m) / (node - m);
  return v;
}

// One sample of channel c of src at (x, y), stored into out.
void refSample(const Image &src, int32_t c, float x, float y, int32_t mode, uint8_t *out) {
  const ZoxImage *s = src.get();
  const int32_t W = s->width, H = s->height, bits = s->depth & 0x7FFFFFFF;
  auto get = [&](int32_t xi, int32_t yi) -> double {
    if (bits == 8) return src.at<uint8_t>(xi, yi, c);
    if (bits == 16) return src.at<uint16_t>(xi, yi, c);
    return src.at<float>(xi, yi, c);
  };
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
  if (mode == ZOX_INTER_NN) {
    const double v = get(clampI(std::lrint(x), 0, W - 1), clampI(std::lrint(y), 0, H - 1));
    if (bits == 32) {
      std::memcpy(out, &src.at<float>(clampI(std::lrint(x), 0, W - 1), clampI(std::lrint(y), 0, H - 1), c),
                  4);
      return;
    }
    put(v);
    return;
  }
  if (mode == ZOX_INTER_LINEAR) {
    int32_t ix = clampI(int64_t(std::trunc(x)), 0, W - 1), iy = clampI(int64_t(std::trunc(y)), 0, H - 1);
    if (ix == W - 1) --ix;
    if (iy == H - 1) --iy;
    float fx = x - float(ix), fy = y - float(iy);
    if (bits != 32) {  // the integer depths hold the fractions to 0..1
      fx = std::min(1.0f, std::max(0.0f, fx));
      fy = std::min(1.0f, std::max(0.0f, fy));
    }
    if (bits == 8) {
      const int32_t wx = int32_t(std::lrint(fx * 16384)), wy = int32_t(std::lrint(fy * 16384));
      const int32_t h0 = (int32_t(get(ix, iy)) * (16384 - wx) + int32_t(get(ix + 1, iy)) * wx) >> 8;
      const int32_t h1 = (int32_t(get(ix, iy + 1)) * (16384 - wx) + int32_t(get(ix + 1, iy + 1)) * wx) >> 8;
      put((h0 * (16384 - wy) + h1 * wy + 33) >> 20);
      return;
    }
    const float h0 = float(get(ix, iy)) * (1 - fx) + float(get(ix + 1, iy)) * fx;
    const float h1 = float(get(ix, iy + 1)) * (1 - fx) + float(get(ix + 1, iy + 1)) * fx;
    const float v = h0 * (1 - fy) + h1 * fy;
    put(bits == 16 ? std::min(65535.0, std::max(0.0, double(std::lrint(v)))) : v);
    return;
  }
  const int32_t G = clampI(std::lrint(double(x) + 1e-7 - 0.5) - 1, 0, W - 4);
  const int32_t Hs = clampI(std::lrint(double(y) + 1e-7 - 0.5) - 1, 0, H - 4);
  if (bits == 8) {
    const int32_t kx = clampI(std::lrint((x - float(G)) * 512.0f), 0, 1536);
    const int32_t ky = clampI(std::lrint((y - float(Hs)) * 512.0f), 0, 1536);
    int32_t wx[4], wy[4];
    for (int n = 0; n < 4; ++n) {
      // Nodes 2 and 3 from the mirrored entry, as the table holds only the first two.
      wx[n] = n < 2 ? int32_t(std::nearbyint(16384 * lagrange(n, kx / 512.0)))
                    : int32_t(std::nearbyint(16384 * lagrange(3 - n, (1536 - kx) / 512.0)));
      wy[n] = n < 2 ? int32_t(std::nearbyint(16384 * lagrange(n, ky / 512.0)))
                    : int32_t(std::nearbyint(16384 * lagrange(3 - n, (1536 - ky) / 512.0)));
    }
    int32_t sum = 0;
    for (int r = 0; r < 4; ++r) {
      int32_t s = 0;
      for (int n = 0; n < 4; ++n) s += wx[n] * int32_t(get(G + n, Hs + r));
      sum += wy[r] * int16_t(s >> 8);
    }
    put(clampI((sum + (1 << 19)) >> 20, 0, 255));
    return;
  }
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
    float h = wx[0] * float(get(G, Hs + r));
    for (int n = 1; n < 4; ++n) h += wx[n] * float(get(G + n, Hs + r));
    v = r == 0 ? wy[0] * h : v + wy[r] * h;
  }
  put(bits == 16 ? std::min(65535.0, std::max(0.0, double(std::lrint(v)))) : v);
}

struct Channels {
  int32_t count, srcFirst, dstFirst;
};
Channels channelsOf(const ZoxImage *src, const ZoxImage *dst) {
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
  one(dst, &c.dstFirst);
  return c;
}

zox::RectBounds clippedBounds(const ZoxImage *i) {
  zox::RectBounds b;
  EXPECT_TRUE(zox::regionBounds(i, true, &b));
  return b;
}

void refPixel(const Image &src, Image &dst, const Channels &ch, int32_t dx, int32_t dy, float x, float y,
              int32_t mode) {
  const int32_t bits = src->depth & 0x7FFFFFFF;
  if (bits == 1) {
    dst.setBit(dx, dy,
               src.bit(clampI(std::lrint(x), 0, src->width - 1), clampI(std::lrint(y), 0, src->height - 1)));
    return;
  }
  for (int32_t k = 0; k < ch.count; ++k)
    refSample(src, ch.srcFirst + k, x, y, mode, dst.sampleAddress(dx, dy, ch.dstFirst + k));
}

// Expected destination of warpFlag 1 (effective mode given), written into dst.
void referenceFromSource(const Image &src, Image &dst, const QuadBox &qb, int32_t mode) {
  const double *quad = &qb.q[0][0];
  const zox::RectBounds db = clippedBounds(dst.get()), sb = clippedBounds(src.get());
  const int32_t w = db.right - db.left + 1, h = db.bottom - db.top + 1;
  double c[9];
  zox::perspectiveFromRect(0, 0, w - 1, h - 1, quad, 1, c);
  bool inside = true;
  for (int i = 0; i < 4; ++i)
    inside = inside && quad[2 * i] >= sb.left && quad[2 * i] <= sb.right && quad[2 * i + 1] >= sb.top &&
             quad[2 * i + 1] <= sb.bottom;
  const Channels ch = channelsOf(src.get(), dst.get());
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
void referenceToDest(const Image &src, Image &dst, const QuadBox &qb, int32_t mode) {
  const double *quad = &qb.q[0][0];
  const zox::RectBounds db = clippedBounds(dst.get()), sb = clippedBounds(src.get());
  double c[9];
  const int32_t orientation = zox::perspectiveFromRect(sb.left, sb.top, sb.right, sb.bottom, quad, 0, c);
  double xs[16], ys[16];
  const int32_t n = zox::clipQuadrangle(quad, db, xs, ys);
  if (n == 0) return;
  double minY = ys[0];
  for (int i = 1; i < n; ++i) minY = std::min(minY, ys[i]);
  const int32_t yStart = int32_t(std::ceil(minY));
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
  double w = c[7] * yStart + c[8], a = c[1] * yStart + c[2], b = c[4] * yStart + c[5];
  for (int32_t y = yStart; y <= db.bottom; ++y, w += c[7], a += c[1], b += c[4]) {
    int32_t first = -1;
    for (int32_t x = db.left; x <= db.right; ++x) {
      if (!insideQuad(x, y)) continue;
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
const Layout kLayouts[] = {
    {"C1", 1, ZOX_INTERLEAVED, 0, 0, 0},          {"C3", 3, ZOX_INTERLEAVED, 0, 0, 0},
    {"C4 alpha", 4, ZOX_INTERLEAVED, 4, 0, 0},    {"C3 planar", 3, ZOX_PLANAR, 0, 0, 0},
    {"C3 coi 2->3", 3, ZOX_INTERLEAVED, 0, 2, 3}, {"C2 planar coi 2->1", 2, ZOX_PLANAR, 0, 2, 1},
};

Image makeImage(int32_t depth, const Layout &l, int32_t w, int32_t h, uint32_t seed, int32_t extra = 0,
                int32_t misalign = 0) {
  const int32_t bytes = std::max(1, (depth & 0x7FFFFFFF) / 8);
  Image img(depth, l.channels, w, h, l.order, 4, l.alpha, extra * bytes, misalign * bytes);
  if (depth == ZOX_DEPTH_32F)
    img.fillRandomFloat(seed, -100.0f, 300.0f);
  else
    img.fillRandom(seed);
  return img;
}

// Random convex quadrangles: near-identity, strong perspective, partly outside; both orientations.
std::vector<QuadBox> quadrangles(double w, double h, uint32_t seed) {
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
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {  // reversed orientation
    QuadBox r = out[i];
    std::swap(r.q[1][0], r.q[3][0]);
    std::swap(r.q[1][1], r.q[3][1]);
    out.push_back(r);
  }
  for (const QuadBox &q : out) EXPECT_GE(zox::checkQuadrangle(&q.q[0][0]), 0);
  return out;
}

std::string describe(int32_t depth, const Layout &l, int32_t flag, int32_t mode, size_t quad) {
  std::ostringstream os;
  os << "depth " << (depth & 0xFF) << " " << l.name << " warpFlag " << flag << " mode " << mode << " quad "
     << quad;
  return os.str();
}

// Empty when the pixel buffers are equal, else where they first differ.
std::string firstDifference(const Image &a, const Image &b) {
  const std::vector<uint8_t> x = a.bytes(), y = b.bytes();
  if (x == y) return "";
  size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
  const size_t step = size_t(a->widthStep), plane = step * size_t(a->height);
  std::ostringstream os;
  os << "byte " << i << " (plane " << i / plane << ", row " << (i % plane) / step << ", byte " << (i % step)
     << "): " << int(x[i]) << " vs " << int(y[i]);
  return os.str();
}

// ---- reports
// -------------------------------------------------------------------------------------------------

TEST(WarpReports, EveryCheckLine) {
  const std::string ctxInterp =
      "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC";
  const QuadBox good = quadOf({1, 1, 18, 2, 17, 15, 2, 14});
  struct Case {
    const char *name;
    std::function<int32_t()> call;
    std::vector<Report> reports;
  };
  auto Q = [](int32_t status, const char *ctx, int32_t line) {
    return Report{status, "zoxWarpPerspectiveQ", ctx, "zoxwarp", line};
  };
  std::vector<Case> cases;
  auto img = [](int32_t depth, int32_t ch, int32_t order = ZOX_INTERLEAVED) {
    auto p = std::make_shared<Image>(depth, ch, 20, 16, order);
    p->fillBytes(3);
    return p;
  };
  {
    auto s = img(8, 1), d = img(8, 1);
    s->get()->imageData = nullptr;
    cases.push_back({"source without data",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(ZOX_STATUS_NO_DATA, "Incorrect Image", 1145)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    d->get()->imageData = nullptr;
    cases.push_back({"destination without data",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(ZOX_STATUS_NO_DATA, "Incorrect Image", 1146)}});
  }
  {
    auto s = img(8, 1), d = img(16, 1);
    cases.push_back({"depths",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->depth != dstImage->depth", 1147)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    d->get()->origin = 1;
    cases.push_back({"origins",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->origin != dstImage->origin", 1147)}});
  }
  {
    auto s = img(8, 3), d = img(8, 3, ZOX_PLANAR);
    cases.push_back({"orders",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->dataOrder != dstImage->dataOrder", 1147)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1, ZOX_PLANAR);
    cases.push_back({"orders of one-channel images are not compared",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {}});
  }
  {
    auto s = img(ZOX_DEPTH_8S, 1), d = img(ZOX_DEPTH_8S, 1);
    cases.push_back({"signed",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->depth & ZOX_DEPTH_SIGN", 1148)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    cases.push_back({"warpFlag 2",
                     [=] { return warpQ(s->get(), d->get(), good, 2, 0); },
                     {Q(-5, "warpFlag != 0 && warpFlag != 1", 1149)}});
    cases.push_back({"in place",
                     [=] { return warpQ(s->get(), s->get(), good, 1, 0); },
                     {Q(-5, "This function is not in-place function", 1151)}});
    cases.push_back({"degenerate",
                     [=] {
                       return warpQ(s->get(), d->get(), quadOf({0, 0, 5, 0, 10, 0, 0, 10}), 1, 0);
                     },
                     {Q(-5, "Quadrangle is degenerate to triangle or length or point", 1155)}});
    cases.push_back({"not finite",
                     [=] {
                       return warpQ(s->get(), d->get(), quadOf({0, 0, NAN, 0, 10, 10, 0, 10}), 0, 0);
                     },
                     {Q(-5, "Quadrangle is degenerate to triangle or length or point", 1155)}});
    cases.push_back({"concave",
                     [=] {
                       return warpQ(s->get(), d->get(), quadOf({0, 0, 10, 0, 3, 3, 0, 10}), 1, 0);
                     },
                     {Q(-5, "Quadrangle is concave", 1157)}});
    cases.push_back({"super-sampling",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 3); },
                     {Q(-5, ctxInterp.c_str(), 1158)}});
    cases.push_back({"mode 19",
                     [=] { return warpQ(s->get(), d->get(), good, 0, 19); },
                     {Q(-5, ctxInterp.c_str(), 1158)}});
    cases.push_back({"null quadrangle",
                     [=] { return zoxWarpPerspectiveQ(s->get(), d->get(), nullptr, 1, 0); },
                     {Q(ZOX_STATUS_NULL_POINTER, "Null pointer to quadrangle", 1153)}});
    cases.push_back({"reports go on, then stop",
                     [=] {
                       return warpQ(s->get(), s->get(), quadOf({0, 0, 10, 0, 3, 3, 0, 10}), 5, 3);
                     },
                     {Q(-5, "warpFlag != 0 && warpFlag != 1", 1149),
                      Q(-5, "This function is not in-place function", 1151)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    d->setRoi(0, 3, 3, 1, 10);
    cases.push_back({"destination region of width 1",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "dstImage Rectangle ROI is degenerate to length or point", 293)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    s->setRoi(0, 3, 3, 10, 1);
    cases.push_back({"source region of height 1",
                     [=] { return warpQ(s->get(), d->get(), good, 0, 0); },
                     {Q(-5, "srcImage Rectangle ROI is degenerate to length or point", 593)}});
    cases.push_back({"source region of height 1 is fine the other way",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {}});
  }
  {
    auto s = img(8, 3), d = img(8, 3);
    d->setRoi(1, 0, 0, 20, 16);
    const char *ctx = "Number of processed channels of srcImage != Number of processed channels of dstImage";
    cases.push_back({"channels, source quadrangle",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, ctx, 441)}});
    cases.push_back({"channels, destination quadrangle",
                     [=] { return warpQ(s->get(), d->get(), good, 0, 0); },
                     {Q(-5, ctx, 758)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    s->setRoi(0, 20, 0, 5, 5);
    const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cases.push_back({"matrix: bad source region",
                     [=] { return zoxWarpPerspective(s->get(), d->get(), id, 0, 0); },
                     {{-5, "zoxGetPerspectiveQuad", "Bad rect ROI", "zoxwarp", 1744},
                      {-1, "zoxWarpPerspective", "", "zoxwarp", 1132}}});
    const double flat[3][3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    auto s2 = img(8, 1);
    cases.push_back({"matrix: flat quadrangle",
                     [=] { return zoxWarpPerspective(s2->get(), d->get(), flat, 1, 0); },
                     {Q(-5, "Quadrangle is degenerate to triangle or length or point", 1155),
                      {-1, "zoxWarpPerspective", "", "zoxwarp", 1134}}});
    cases.push_back({"matrix: null",
                     [=] { return zoxWarpPerspective(s2->get(), d->get(), nullptr, 1, 0); },
                     {{ZOX_STATUS_NULL_POINTER, "zoxGetPerspectiveQuad",
                       "Null pointer to coefficients or quadrangle", "zoxwarp", 1742},
                      {-1, "zoxWarpPerspective", "", "zoxwarp", 1132}}});
  }
  for (const Case &c : cases) {
    int32_t result = 12345;
    const Isolated run = runIsolated([&] { result = c.call(); });
    EXPECT_EQ(run.reports, c.reports) << c.name;
    if (!c.reports.empty()) {
      // The recording callback returns the status: a stopping report's result is handed back; backtraces
      // leave the stored status alone.
      EXPECT_EQ(result, c.reports.back().status) << c.name;
      int32_t stored = 0;
      for (const Report &r : c.reports)
        if (r.status != ZOX_STATUS_BACKTRACE) stored = r.status;
      EXPECT_EQ(run.finalStatus, stored) << c.name;
    } else {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_EQ(run.finalStatus, 0) << c.name;
    }
  }
}

TEST(WarpReports, StatusLeftByAnEarlierFailureStopsTheCall) {
  Image s(ZOX_DEPTH_8U, 1, 20, 16), d(ZOX_DEPTH_8U, 1, 20, 16);
  s.fillBytes(9);
  d.fillBytes(1);
  int32_t result = 0;
  const Isolated run = runIsolated([&] {
    zoxSetErrorStatus(ZOX_STATUS_BAD_ARG);
    result = warpQ(s.get(), d.get(), quadOf({0, 0, 19, 0, 19, 15, 0, 15}), 1, 0);
  });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, ZOX_STATUS_BAD_ARG);
  EXPECT_EQ(d.at<uint8_t>(5, 5), 1);
}

// ---- worked cases
// ---------------------------------------------------------------------------------------------

TEST(WarpWorked, IdentityQuadrangleCopiesTheSource) {
  for (int32_t mode : {0, 1, 2}) {
    Image s(ZOX_DEPTH_8U, 1, 100, 80), d(ZOX_DEPTH_8U, 1, 100, 80);
    s.fillRandom(3);
    d.fillRandom(4);
    const Isolated run = runIsolated([&] {
      warpQ(s.get(), d.get(), quadOf({0, 0, 99, 0, 99, 79, 0, 79}), 1, mode);
    });
    EXPECT_TRUE(run.reports.empty());
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(d.at<uint8_t>(x, y), s.at<uint8_t>(x, y)) << mode << " " << x << "," << y;
  }
}

TEST(WarpWorked, IdentityMatrixDestinationDirectionCopiesTheRegion) {
  Image s(ZOX_DEPTH_16U, 3, 50, 40), d(ZOX_DEPTH_16U, 3, 50, 40);
  s.fillRandom(5);
  d.fillRandom(6);
  s.setRoi(0, 7, 5, 30, 20);
  const std::vector<uint8_t> before = d.bytes();
  const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int32_t result = -99;
  const Isolated run =
      runIsolated([&] { result = zoxWarpPerspective(s.get(), d.get(), id, 0, ZOX_INTER_LINEAR); });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool in = x >= 7 && x < 37 && y >= 5 && y < 25;
        const uint16_t old =
            *reinterpret_cast<const uint16_t *>(&before[d.sampleAddress(x, y, c) - d.data()]);
        ASSERT_EQ(d.at<uint16_t>(x, y, c), in ? s.at<uint16_t>(x, y, c) : old) << x << "," << y << "," << c;
      }
}

TEST(WarpWorked, DestinationSpansOfA32By32Image) {
  struct Case {
    QuadBox q;
    int32_t lo, hi;
  };
  const Case cases[] = {{quadOf({10.5, 10.5, 20.5, 10.5, 20.5, 20.5, 10.5, 20.5}), 11, 20},
                        {quadOf({10, 10, 20, 10, 20, 20, 10, 20}), 10, 20},
                        {quadOf({10, 20, 20, 20, 20, 10, 10, 10}), 10, 20}};
  for (const Case &c : cases) {
    Image s(ZOX_DEPTH_8U, 1, 32, 32), d(ZOX_DEPTH_8U, 1, 32, 32);
    s.fillBytes(200);
    d.fillBytes(0);
    const Isolated run = runIsolated([&] { warpQ(s.get(), d.get(), c.q, 0, ZOX_INTER_NN); });
    EXPECT_TRUE(run.reports.empty());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool in = x >= c.lo && x <= c.hi && y >= c.lo && y <= c.hi;
        ASSERT_EQ(d.at<uint8_t>(x, y), in ? 200 : 0) << c.lo << ": " << x << "," << y;
      }
  }
}

TEST(WarpWorked, QuadrangleOutsideWritesNothing) {
  Image s(ZOX_DEPTH_8U, 1, 32, 32), d(ZOX_DEPTH_8U, 1, 32, 32);
  s.fillBytes(200);
  d.fillRandom(1);
  d.setRoi(0, 0, 0, 16, 16);
  const std::vector<uint8_t> before = d.bytes();
  int32_t result = -99;
  const Isolated run = runIsolated([&] {
    result = warpQ(s.get(), d.get(), quadOf({17, 17, 30, 17, 30, 30, 17, 30}), 0, 17);
  });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(d.bytes(), before);
  // Regions wholly outside their images end quietly too.
  d.setRoi(0, 40, 0, 5, 5);
  const Isolated run2 = runIsolated([&] {
    result = warpQ(s.get(), d.get(), quadOf({1, 1, 30, 1, 30, 30, 1, 30}), 1, 0);
  });
  EXPECT_TRUE(run2.reports.empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(d.bytes(), before);
}

TEST(WarpWorked, PixelsMappedOutsideKeepTheirValues) {
  Image s(ZOX_DEPTH_8U, 1, 40, 30), d(ZOX_DEPTH_8U, 1, 40, 30);
  s.fillBytes(77);
  d.fillBytes(5);
  // Destination columns 0..39 map to source x = -20 .. 59: only those at 0..39 are written.
  const Isolated run = runIsolated([&] {
    warpQ(s.get(), d.get(), quadOf({-20, 0, 59, 0, 59, 29, -20, 29}), 1, 0);
  });
  EXPECT_TRUE(run.reports.empty());
  int written = 0;
  for (int x = 0; x < 40; ++x) {
    const double sx = -20 + x * (79.0 / 39.0);
    const bool in = sx >= 0 && sx <= 39;
    if (std::fabs(sx) < 1e-3 || std::fabs(sx - 39) < 1e-3) continue;  // too close to call in floats
    EXPECT_EQ(d.at<uint8_t>(x, 10), in ? 77 : 5) << x;
    written += in;
  }
  EXPECT_GT(written, 10);
}

TEST(WarpWorked, EffectiveModes) {
  // A cubic request on a 3-wide source runs bilinear; 1U always runs nearest.
  Image s(ZOX_DEPTH_8U, 1, 3, 50), d1(ZOX_DEPTH_8U, 1, 20, 20), d2(ZOX_DEPTH_8U, 1, 20, 20);
  s.fillRandom(8);
  d1.fillBytes(0);
  d2.fillBytes(0);
  const QuadBox q = quadOf({0.2, 1, 1.9, 3, 1.7, 40, 0.1, 45});
  runIsolated([&] {
    warpQ(s.get(), d1.get(), q, 1, ZOX_INTER_CUBIC);
    warpQ(s.get(), d2.get(), q, 1, ZOX_INTER_LINEAR);
  });
  EXPECT_EQ(d1.bytes(), d2.bytes());
  Image t(ZOX_DEPTH_8U, 1, 20, 20);
  t.fillBytes(0);
  referenceFromSource(s, t, q, ZOX_INTER_LINEAR);
  EXPECT_EQ(d1.bytes(), t.bytes());

  Image b(ZOX_DEPTH_1U, 1, 30, 20), e1(ZOX_DEPTH_1U, 1, 30, 20), e2(ZOX_DEPTH_1U, 1, 30, 20);
  b.fillRandom(9);
  e1.fillBytes(0);
  e2.fillBytes(0);
  const QuadBox q2 = quadOf({1, 2, 27, 1, 25, 18, 3, 17});
  runIsolated([&] {
    warpQ(b.get(), e1.get(), q2, 0, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS);
    warpQ(b.get(), e2.get(), q2, 0, ZOX_INTER_NN);
  });
  EXPECT_EQ(e1.bytes(), e2.bytes());
}

// ---- against the reference
// ------------------------------------------------------------------------------------

TEST(WarpReference, EveryDepthLayoutModeAndDirection) {
  int compared = 0;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    for (const Layout &l : kLayouts) {
      for (int32_t flag : {1, 0}) {
        const std::vector<QuadBox> quads =
            flag ? quadrangles(37, 29, 21 + depth) : quadrangles(41, 33, 5 + depth);
        for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
          for (size_t qi = 0; qi < quads.size(); ++qi) {
            Image s = makeImage(depth, l, 37, 29, uint32_t(qi * 7 + mode), 3, 1);
            Image d = makeImage(depth, l, 41, 33, uint32_t(qi * 11 + mode + 100), 0, 2);
            if (l.srcCoi) s.setRoi(l.srcCoi, 0, 0, 37, 29);
            if (l.dstCoi) d.setRoi(l.dstCoi, 0, 0, 41, 33);
            if (qi % 3 == 1) {  // regions: the warp then works in region coordinates
              s.setRoi(l.srcCoi, 2, 3, 33, 40);
              d.setRoi(l.dstCoi, 3, 4, 40, 25);
            }
            Image e = makeImage(depth, l, 41, 33, uint32_t(qi * 11 + mode + 100), 0, 2);
            if (d->roi)
              e.setRoi(d->roi->coi, d->roi->xOffset, d->roi->yOffset, d->roi->width, d->roi->height);
            const Isolated run = runIsolated([&] { warpQ(s.get(), d.get(), quads[qi], flag, mode); });
            ASSERT_TRUE(run.reports.empty()) << describe(depth, l, flag, mode, qi) << " " << run.reports[0];
            if (flag)
              referenceFromSource(s, e, quads[qi], mode);
            else
              referenceToDest(s, e, quads[qi], mode);
            ASSERT_EQ(d.bytes(), e.bytes()) << describe(depth, l, flag, mode, qi);
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_EQ(compared, 3 * 6 * 2 * 3 * 10);
}

TEST(WarpReference, OneBitImages) {
  const Layout l{"1U", 1, ZOX_INTERLEAVED, 0, 0, 0};
  for (int32_t flag : {1, 0}) {
    const std::vector<QuadBox> quads = quadrangles(45, 30, 77);
    for (size_t qi = 0; qi < quads.size(); ++qi) {
      Image s = makeImage(ZOX_DEPTH_1U, l, 45, 30, uint32_t(qi));
      Image d = makeImage(ZOX_DEPTH_1U, l, 45, 30, uint32_t(qi + 50));
      Image e = makeImage(ZOX_DEPTH_1U, l, 45, 30, uint32_t(qi + 50));
      if (qi % 2) {
        d.setRoi(0, 5, 3, 30, 20);
        e.setRoi(0, 5, 3, 30, 20);
      }
      runIsolated([&] { warpQ(s.get(), d.get(), quads[qi], flag, ZOX_INTER_LINEAR); });
      if (flag)
        referenceFromSource(s, e, quads[qi], ZOX_INTER_NN);
      else
        referenceToDest(s, e, quads[qi], ZOX_INTER_NN);
      ASSERT_EQ(d.bytes(), e.bytes()) << "flag " << flag << " quad " << qi;
    }
  }
}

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

}  // namespace

namespace {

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

// Results do not depend on the caller's rounding mode, which the call restores; caller records stay as
// they were.
TEST(WarpFrame, CallerRoundingModeAndRecordsAreLeftAlone) {
  const Layout l = kLayouts[1];
  struct Case {
    int32_t depth, mode;
  };
  const Case cases[] = {{ZOX_DEPTH_16U, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS},
                        {ZOX_DEPTH_8U, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS}};
  for (const Case &c : cases)
    for (int32_t flag : {1, 0})
      for (int caller : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        const QuadBox q = quadOf({2.3, 1.7, 35.1, 3.9, 33.4, 27.2, 1.1, 25.3});
        Image s = makeImage(c.depth, l, 37, 29, 1);
        s.setRoi(0, 1, 1, 35, 27);
        Image d1 = makeImage(c.depth, l, 37, 29, 2), d2 = makeImage(c.depth, l, 37, 29, 2);
        d2.setRoi(0, 0, 0, 37, 29);
        d1.setRoi(0, 0, 0, 37, 29);
        const std::vector<uint8_t> srcHeader = headerBytes(s.get()), dstHeader = headerBytes(d2.get());
        int modeAfter = 0;
        runIsolated([&] { warpQ(s.get(), d1.get(), q, flag, c.mode); });
        runIsolated([&] {
          std::fesetround(caller);
          warpQ(s.get(), d2.get(), q, flag, c.mode);
          modeAfter = std::fegetround();
          std::fesetround(FE_TONEAREST);
        });
        const std::string what =
            describe(c.depth, l, flag, c.mode, 0) + " caller mode " + std::to_string(caller);
        EXPECT_EQ(modeAfter, caller) << what;
        EXPECT_EQ(firstDifference(d1, d2), "") << what;
        EXPECT_EQ(headerBytes(s.get()), srcHeader) << what;
        EXPECT_EQ(headerBytes(d2.get()), dstHeader) << what;
      }
}

}  // namespace

namespace {

TEST(WarpReports, StoppingReportsHandBackTheCallbacksResult) {
  Image s(ZOX_DEPTH_8U, 1, 20, 16), d(ZOX_DEPTH_8U, 1, 20, 16);
  s.fillBytes(1);
  d.fillBytes(2);
  const QuadBox concave = quadOf({0, 0, 10, 0, 3, 3, 0, 10}), good = quadOf({1, 1, 18, 2, 17, 15, 2, 14});
  int32_t result = 0;
  runIsolated([&] { result = warpQ(s.get(), d.get(), concave, 1, 0); }, CallbackReturns::One);
  EXPECT_EQ(result, 1);
  // Go-on reports, then the status test: the status is returned, not the callback's result.
  runIsolated([&] { result = warpQ(s.get(), d.get(), good, 7, 0); }, CallbackReturns::One);
  EXPECT_EQ(result, ZOX_STATUS_BAD_ARG);
  const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  s.setRoi(0, 25, 0, 3, 3);
  runIsolated([&] { result = zoxWarpPerspective(s.get(), d.get(), id, 0, 0); }, CallbackReturns::Zero);
  EXPECT_EQ(result, 0);
  runIsolated([&] { result = zoxWarpPerspective(s.get(), d.get(), id, 0, 0); }, CallbackReturns::One);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(d.at<uint8_t>(3, 3), 2);
}

}  // namespace

namespace {

// Edge blending on a tiled destination: one tile request per pixel access; a refused tile reads as 0 and
// drops its write, without a report.
}  // namespace

namespace {

// Edge blending read straight from its definition, applied edge by edge (k -> k + 1) to the drawn image:
// every chosen channel of the outside pixel becomes d_in * inside + d_out * outside, rounded to nearest for
// the integer depths. The quadrangle lies inside the destination region, so nothing is clipped.
// With maxOps >= 0 only the first maxOps pixel blends are made (a blending that stopped there).
void referenceBlend(Image &img, const QuadBox &qb, int32_t orientation, int32_t maxOps = -1) {
  const ZoxImage *h = img.get();
  const int32_t bits = h->depth & 0x7FFFFFFF;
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
  int32_t ops = 0;
  auto blend = [&](int32_t ox, int32_t oy, int32_t ix, int32_t iy, double dOut, double dIn) {
    if (maxOps >= 0 && ops >= maxOps) return;
    ++ops;
    for (int32_t c = c0; c <= c1; ++c) put(ox, oy, c, dIn * get(ix, iy, c) + dOut * get(ox, oy, c));
  };
  for (int k = 0; k < 4; ++k) {
    const double xa = qb.q[k][0], ya = qb.q[k][1], xb = qb.q[(k + 1) % 4][0], yb = qb.q[(k + 1) % 4][1];
    const double dx = xb - xa, dy = yb - ya;
    if (dx == 0 || dy == 0) continue;
    if (std::fabs(dx) >= std::fabs(dy)) {
      for (int32_t x = int32_t(std::ceil(std::min(xa, xb))); x <= int32_t(std::floor(std::max(xa, xb)));
           ++x) {
        const double y = (x - xa) * dy / dx + ya;
        if (y == std::floor(y)) continue;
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
        const bool outLeft = (orientation == 0 && dy > 0) || (orientation == 1 && dy < 0);
        const int32_t o = int32_t(outLeft ? std::floor(x) : std::ceil(x)),
                      i = int32_t(outLeft ? std::ceil(x) : std::floor(x));
        blend(o, y, i, y, std::fabs(x - o), std::fabs(x - i));
      }
    }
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

namespace {

// The effective mode follows the source image's full size, not its region: 1U or a width or height of 1
// runs nearest neighbour, cubic on fewer than 4 columns or rows runs bilinear, a narrow region does not
// change the mode.
TEST(WarpWorked, EffectiveModeFollowsTheSourceImageSize) {
  struct Case {
    int32_t w, h, roiW, roiH, flag, requested, effective;
  };
  const Case cases[] = {
      {1, 30, 0, 0, 1, ZOX_INTER_LINEAR, ZOX_INTER_NN},
      {30, 1, 0, 0, 1, ZOX_INTER_CUBIC, ZOX_INTER_NN},
      {3, 30, 0, 0, 1, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR},
      {30, 3, 0, 0, 0, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR},
      {4, 4, 0, 0, 1, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
      {40, 30, 3, 20, 1, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
      {40, 30, 3, 2, 0, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
      {40, 30, 0, 0, 0, ZOX_INTER_LINEAR, ZOX_INTER_LINEAR},
  };
  const Layout l = kLayouts[0];
  for (const Case &c : cases) {
    Image s = makeImage(ZOX_DEPTH_8U, l, c.w, c.h, 3);
    if (c.roiW) s.setRoi(0, 1, 1, c.roiW, c.roiH);
    const zox::RectBounds sb = clippedBounds(s.get());
    // Flag 1: a quadrangle within the source region, slanted so that every mode gives its own values.
    // Flag 0: a quadrangle in the 24 x 20 destination.
    const QuadBox q = c.flag ? quadOf({sb.left + 0.1, sb.top + 0.2, sb.right - 0.05, sb.top + 0.1,
                                       sb.right - 0.2, sb.bottom - 0.15, sb.left + 0.15, sb.bottom - 0.1})
                             : quadOf({1.3, 2.1, 21.7, 0.8, 22.9, 18.2, 0.4, 17.7});
    for (int32_t antialias : {0, ZOX_WARP_ANTIALIAS}) {
      Image d = makeImage(ZOX_DEPTH_8U, l, 24, 20, 4), e = makeImage(ZOX_DEPTH_8U, l, 24, 20, 4);
      const Isolated run = runIsolated([&] { warpQ(s.get(), d.get(), q, c.flag, c.requested | antialias); });
      ASSERT_TRUE(run.reports.empty()) << c.w << "x" << c.h << " " << run.reports[0];
      if (c.flag) {
        referenceFromSource(s, e, q, c.effective);  // the flag bit is ignored in this direction
      } else {
        referenceToDest(s, e, q, c.effective);
        if (antialias) referenceBlend(e, q, 1);
      }
      EXPECT_EQ(firstDifference(d, e), "") << c.w << "x" << c.h << " roi " << c.roiW << "x" << c.roiH
                                           << " flag " << c.flag << " mode " << (c.requested | antialias);
    }
  }
}

}  // namespace

namespace {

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

namespace {

// Mask images are not consulted: masked source and destination give the unmasked result.
TEST(WarpWorked, MaskImagesAreNotConsulted) {
  const Layout l = kLayouts[1];
  const QuadBox q = quadOf({2.5, 1.5, 30.2, 3.1, 28.7, 22.4, 1.2, 20.9});
  for (int32_t flag : {1, 0}) {
    Image s = makeImage(ZOX_DEPTH_8U, l, 32, 24, 1);
    Image d1 = makeImage(ZOX_DEPTH_8U, l, 32, 24, 2), d2 = makeImage(ZOX_DEPTH_8U, l, 32, 24, 2);
    Image sm(ZOX_DEPTH_1U, 1, 32, 24), dm(ZOX_DEPTH_1U, 1, 32, 24);
    sm.fillBytes(0);
    dm.fillBytes(0x0F);
    s.setMask(sm.get());
    d2.setMask(dm.get());
    const Isolated run = runIsolated([&] {
      warpQ(s.get(), d2.get(), q, flag, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
      s.setMask(nullptr);
      warpQ(s.get(), d1.get(), q, flag, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
    });
    EXPECT_TRUE(run.reports.empty());
    EXPECT_EQ(firstDifference(d1, d2), "") << flag;
    Image untouched = makeImage(ZOX_DEPTH_8U, l, 32, 24, 2);
    EXPECT_NE(firstDifference(d1, untouched), "") << flag;
  }
}

}  // namespace
