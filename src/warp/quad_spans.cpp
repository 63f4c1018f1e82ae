// Polygon clipping of the destination quadrangle, its row spans and the blending of its slanted edges.
//
// Spans: on each row y the boundaries are x(y) = xa + (xb - xa) / (yb - ya) * (y - ya) of the two chains
// that run down from the top vertex. A first column is ceil(p), one less when p lies less than 1e-14 above
// an integer; a last column is floor(q), one more when q lies less than 1e-14 below one. Edge blending works
// in double: outside = d_in * inside + d_out * outside, rounded to nearest (ties to even) for 8U and 16U.
// A refused tile ends the blending before anything computed from it is written; the caller reports it.
#include "warp/quad_spans.hpp"

#include <cmath>
#include <cstring>

#include "image/image.hpp"

namespace zox {

namespace {

constexpr int kMaxVertices = 16;

struct Polygon {
  double x[kMaxVertices], y[kMaxVertices];
  int n = 0;
};

void extent(const Polygon &p, double *minX, double *minY, double *maxX, double *maxY) {
  *minX = *maxX = p.x[0];
  *minY = *maxY = p.y[0];
  for (int i = 1; i < p.n; ++i) {
    if (p.x[i] < *minX) *minX = p.x[i];
    if (p.x[i] > *maxX) *maxX = p.x[i];
    if (p.y[i] < *minY) *minY = p.y[i];
    if (p.y[i] > *maxY) *maxY = p.y[i];
  }
}

// Where the edge (ua, va) - (ub, vb), which crosses u = c, meets that line: va + (vb - va) / (ub - ua) *
// (c - ua). When that overflows (a slope through a denormal difference, or coordinates near the double
// range) the point is taken as the fraction t = (c - ua) / (ub - ua) of the way along the edge, which lies
// in [0, 1] for a crossing edge and so stays between va and vb.
double crossing(double ua, double va, double ub, double vb, double c) {
  const double v = va + (vb - va) / (ub - ua) * (c - ua);
  if (std::isfinite(v)) return v;
  double t = (c - ua) / (ub - ua);
  if (!(t >= 0.0)) t = 0.0;  // NaN too
  if (t > 1.0) t = 1.0;
  const double w = va + (vb - va) * t;
  if (std::isfinite(w)) return w;
  return va * (1.0 - t) + vb * t;  // vb - va itself overflowed
}

// One half-plane: axis 0 clips x, 1 clips y; keepAbove keeps coordinates >= c, else <= c.
Polygon clipHalf(const Polygon &in, int axis, double c, bool keepAbove) {
  Polygon out;
  const double *u = axis ? in.y : in.x;  // the clipped coordinate
  const double *v = axis ? in.x : in.y;  // the other one
  double *ou = axis ? out.y : out.x;
  double *ov = axis ? out.x : out.y;
  for (int i = 0; i < in.n; ++i) {
    const int j = (i + 1) % in.n;
    const bool ia = keepAbove ? u[i] >= c : u[i] <= c;
    const bool ib = keepAbove ? u[j] >= c : u[j] <= c;
    if (ia && out.n < kMaxVertices) {
      ou[out.n] = u[i];
      ov[out.n] = v[i];
      ++out.n;
    }
    if (ia != ib && out.n < kMaxVertices) {
      ou[out.n] = c;
      ov[out.n] = crossing(u[i], v[i], u[j], v[j], c);
      ++out.n;
    }
  }
  return out;
}

int32_t firstColumn(double p) {
  double c = std::ceil(p);
  if (c - p > 1.0 - 1e-14) c -= 1.0;
  return static_cast<int32_t>(c);
}
int32_t lastColumn(double q) {
  double c = std::floor(q);
  if (q - c > 1.0 - 1e-14) c += 1.0;
  return static_cast<int32_t>(c);
}

// Boundary position on a row, held near the bounds so that the integer conversions stay defined.
double heldPosition(double p, const RectBounds &b) {
  if (!(p >= b.left - 1.0)) return b.left - 1.0;  // NaN too
  if (p > b.right + 1.0) return b.right + 1.0;
  return p;
}

}  // namespace

int32_t clipQuadrangle(const double *quad, const RectBounds &b, double *xs, double *ys) {
  Polygon p;
  p.n = 4;
  for (int i = 0; i < 4; ++i) {
    p.x[i] = quad[2 * i];
    p.y[i] = quad[2 * i + 1];
  }
  double minX, minY, maxX, maxY;
  extent(p, &minX, &minY, &maxX, &maxY);
  if (b.top > maxY || minY > b.bottom || b.left > maxX || minX > b.right) return 0;
  const bool inside = minX >= b.left && maxX <= b.right && minY >= b.top && maxY <= b.bottom;
  if (!inside) {
    if (minY < b.top) p = clipHalf(p, 1, b.top, true);
    if (p.n > 0) {
      extent(p, &minX, &minY, &maxX, &maxY);
      if (maxY > b.bottom) p = clipHalf(p, 1, b.bottom, false);
    }
    if (p.n > 0) {
      extent(p, &minX, &minY, &maxX, &maxY);
      if (minX < b.left) p = clipHalf(p, 0, b.left, true);
    }
    if (p.n > 0) {
      extent(p, &minX, &minY, &maxX, &maxY);
      if (maxX > b.right) p = clipHalf(p, 0, b.right, false);
    }
  }
  // A finite quadrangle clips to finite vertices; anything else is nothing to draw.
  for (int i = 0; i < p.n; ++i)
    if (!std::isfinite(p.x[i]) || !std::isfinite(p.y[i])) return 0;
  int32_t n = 0;
  for (int i = 0; i < p.n; ++i) {
    if (n > 0 && p.x[i] == xs[n - 1] && p.y[i] == ys[n - 1]) continue;
    xs[n] = p.x[i];
    ys[n] = p.y[i];
    ++n;
  }
  // The first vertex is the last one's successor: a copy closing the polygon goes too.
  while (n > 1 && xs[n - 1] == xs[0] && ys[n - 1] == ys[0]) --n;
  return n;
}

int32_t quadSpans(const double *quad, const RectBounds &b, int32_t orientation, QuadSpans *spans) {
  double x[kMaxVertices], y[kMaxVertices];
  const int32_t n = clipQuadrangle(quad, b, x, y);
  if (n == 0) return kSpansEmpty;
  double minX = x[0], maxX = x[0], minY = y[0], maxY = y[0];
  int32_t top = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (x[i] < minX) minX = x[i];
    if (x[i] > maxX) maxX = x[i];
    if (y[i] < minY) {
      minY = y[i];
      top = i;
    }
    if (y[i] > maxY) maxY = y[i];
  }
  // The clipped polygon lies within the bounds, so these conversions are in range.
  const int32_t yStart = static_cast<int32_t>(std::ceil(minY));
  const int32_t yEnd = static_cast<int32_t>(std::floor(maxY));
  if (yEnd < yStart || std::floor(maxX) < std::ceil(minX)) return kSpansEmpty;

  const int32_t rows = yEnd - yStart + 1;
  spans->first = AlignedPtr<int32_t>::allocate(rows);
  spans->last = AlignedPtr<int32_t>::allocate(rows);
  if (!spans->first || !spans->last) return kSpansNoMemory;
  spans->yStart = yStart;
  spans->yEnd = yEnd;
  int32_t *first = spans->first.get(), *last = spans->last.get();
  for (int32_t r = 0; r < rows; ++r) {
    first[r] = b.right + 1;
    last[r] = b.left;
  }
  auto store = [&](int32_t r, int32_t f, int32_t l) {
    first[r] = f < b.left ? b.left : f;
    last[r] = l > b.right ? b.right : l;
  };
  if (n == 1) {
    const int32_t c = static_cast<int32_t>(std::floor(x[0]));
    store(0, c, c);
    return kSpansDrawn;
  }
  // Stands only when no edge covers the first row (a polygon flattened onto it).
  store(0, static_cast<int32_t>(std::ceil(x[0] < x[1] ? x[0] : x[1])),
        static_cast<int32_t>(std::floor(x[0] > x[1] ? x[0] : x[1])));

  // Two chains from the top vertex, through decreasing and increasing indices, skipping horizontal edges.
  int32_t used = 0;
  int32_t pd = top, pi = top;
  int32_t da = 0, db = 0, ia = 0, ib = 0;
  auto takeDec = [&]() {
    while (used < n) {
      const int32_t a = pd, nb = (pd + n - 1) % n;
      ++used;
      pd = nb;
      if (y[nb] != y[a]) {
        da = a;
        db = nb;
        return true;
      }
    }
    return false;
  };
  auto takeInc = [&]() {
    while (used < n) {
      const int32_t a = pi, nb = (pi + 1) % n;
      ++used;
      pi = nb;
      if (y[nb] != y[a]) {
        ia = a;
        ib = nb;
        return true;
      }
    }
    return false;
  };
  if (!takeDec() || !takeInc()) return kSpansDrawn;
  int32_t row = yStart;
  for (;;) {
    const double edgeEnd = y[db] < y[ib] ? y[db] : y[ib];
    double lastRowD = std::floor(edgeEnd);
    if (lastRowD > yEnd) lastRowD = yEnd;
    const int32_t lastRow = static_cast<int32_t>(lastRowD);
    const double sd = (x[db] - x[da]) / (y[db] - y[da]);
    const double si = (x[ib] - x[ia]) / (y[ib] - y[ia]);
    for (; row <= lastRow; ++row) {
      const double yr = row;
      const double xd = heldPosition(x[da] + sd * (yr - y[da]), b);
      const double xi = heldPosition(x[ia] + si * (yr - y[ia]), b);
      if (orientation)
        store(row - yStart, firstColumn(xd), lastColumn(xi));
      else
        store(row - yStart, firstColumn(xi), lastColumn(xd));
    }
    const bool advanceDec = y[db] == edgeEnd, advanceInc = y[ib] == edgeEnd;
    if (!advanceDec && !advanceInc) break;  // cannot happen with finite vertices; never spin
    if (advanceDec && !takeDec()) break;
    if (advanceInc && !takeInc()) break;
  }
  return kSpansDrawn;
}

namespace {

// One pixel access of the blending: a direct address, or a tile held for the access only.
class PixelAccess {
 public:
  PixelAccess(ZoxImage *image, int32_t x, int32_t y, int32_t mode) {
    if (!image->tileInfo) {
      header_ = *image;
      x_ = x;
      y_ = y;
      ok_ = true;
      return;
    }
    const int32_t tw = image->tileInfo->tileWidth, th = image->tileInfo->tileHeight;
    lease_ = TileLease(image, x / tw, y / th, mode);
    if (!lease_) return;
    header_ = tileHeader(image, lease_.data(), nullptr);
    x_ = x % tw;
    y_ = y % th;
    ok_ = true;
  }
  bool ok() const { return ok_; }
  uint8_t *sample(int32_t channel) { return pixelAddress(&header_, x_, y_, channel); }

 private:
  TileLease lease_;
  ZoxImage header_{};
  int32_t x_ = 0, y_ = 0;
  bool ok_ = false;
};

double readSample(const uint8_t *p, int32_t bits) {
  switch (bits) {
    case 8:
      return *p;
    case 16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void writeSample(uint8_t *p, int32_t bits, double v) {
  switch (bits) {
    case 8:
      *p = static_cast<uint8_t>(std::nearbyint(v));
      break;
    case 16: {
      const uint16_t s = static_cast<uint16_t>(std::nearbyint(v));
      std::memcpy(p, &s, 2);
      break;
    }
    default: {
      const float s = static_cast<float>(v);
      std::memcpy(p, &s, 4);
      break;
    }
  }
}

}  // namespace

int32_t blendQuadEdges(ZoxImage *dst, const double *quad, const RectBounds &b, int32_t orientation) {
  const int32_t bits = depthBits(dst->depth);
  if (bits != 8 && bits != 16 && bits != 32) return kBlendDone;  // nothing for 1U
  double x[kMaxVertices], y[kMaxVertices];
  const int32_t n = clipQuadrangle(quad, b, x, y);
  if (n <= 2) return kBlendDone;
  int32_t ch0 = 0, ch1 = dst->nChannels - 1;
  if (dst->roi && dst->roi->coi > 0) {
    ch0 = ch1 = dst->roi->coi - 1;
  } else if (dst->alphaChannel != 0) {
    ch1 = dst->nChannels - 2;
  }
  constexpr int kMaxChannels = 64;
  double inside[kMaxChannels];

  // Blends the outside pixel (ox, oy) with the inside one (ix, iy); d = distances (outside, inside). Both
  // samples are read before anything is written, so a refused tile leaves the pixel as it was.
  auto blend = [&](int32_t ox, int32_t oy, int32_t ix, int32_t iy, double dOut, double dIn) -> int32_t {
    if (ox < b.left || ox > b.right || oy < b.top || oy > b.bottom) return kBlendDone;
    if (ix < b.left || ix > b.right || iy < b.top || iy > b.bottom) return kBlendDone;
    {
      PixelAccess in(dst, ix, iy, ZOX_TILE_READ);
      if (!in.ok()) return kBlendReadRefused;
      for (int32_t c = ch0; c <= ch1 && c - ch0 < kMaxChannels; ++c)
        inside[c - ch0] = readSample(in.sample(c), bits);
    }
    double outside[kMaxChannels];
    {
      PixelAccess out(dst, ox, oy, ZOX_TILE_READ);
      if (!out.ok()) return kBlendReadRefused;
      for (int32_t c = ch0; c <= ch1 && c - ch0 < kMaxChannels; ++c)
        outside[c - ch0] = readSample(out.sample(c), bits);
    }
    PixelAccess out(dst, ox, oy, ZOX_TILE_WRITE);
    if (!out.ok()) return kBlendWriteRefused;
    for (int32_t c = ch0; c <= ch1 && c - ch0 < kMaxChannels; ++c)
      writeSample(out.sample(c), bits, dIn * inside[c - ch0] + dOut * outside[c - ch0]);
    return kBlendDone;
  };

  for (int32_t k = 0; k < n; ++k) {
    const int32_t k1 = (k + 1) % n;
    const double xa = x[k], ya = y[k], xb = x[k1], yb = y[k1];
    const double dx = xb - xa, dy = yb - ya;
    if (dx == 0.0 || dy == 0.0) continue;
    if (std::fabs(dx) >= std::fabs(dy)) {
      const bool outBelow = (orientation == 0 && dx > 0) || (orientation == 1 && dx < 0);
      const int32_t c0 = static_cast<int32_t>(std::ceil(xa < xb ? xa : xb));
      const int32_t c1 = static_cast<int32_t>(std::floor(xa > xb ? xa : xb));
      for (int32_t c = c0; c <= c1; ++c) {
        const double yy = (c - xa) * dy / dx + ya;
        const double lo = std::floor(yy), hi = std::ceil(yy);
        if (lo == hi || !(yy >= b.top - 1.0 && yy <= b.bottom + 1.0)) continue;
        const double o = outBelow ? hi : lo, i = outBelow ? lo : hi;
        if (const int32_t r = blend(c, static_cast<int32_t>(o), c, static_cast<int32_t>(i), std::fabs(yy - o),
                                    std::fabs(yy - i)))
          return r;
      }
    } else {
      const bool outLeft = (orientation == 0 && dy > 0) || (orientation == 1 && dy < 0);
      const int32_t r0 = static_cast<int32_t>(std::ceil(ya < yb ? ya : yb));
      const int32_t r1 = static_cast<int32_t>(std::floor(ya > yb ? ya : yb));
      for (int32_t r = r0; r <= r1; ++r) {
        const double xx = (r - ya) * dx / dy + xa;
        const double lo = std::floor(xx), hi = std::ceil(xx);
        if (lo == hi || !(xx >= b.left - 1.0 && xx <= b.right + 1.0)) continue;
        const double o = outLeft ? lo : hi, i = outLeft ? hi : lo;
        if (const int32_t e = blend(static_cast<int32_t>(o), r, static_cast<int32_t>(i), r, std::fabs(xx - o),
                                    std::fabs(xx - i)))
          return e;
      }
    }
  }
  return kBlendDone;
}

}  // namespace zox
