// A plain per-pixel enlargement reference for the tests: every destination pixel is worked out on its own
// from the mapping, the tap rules and the formulas, with no tables, row buffers or blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zox.h"

namespace zoomref {

// Nearest integer to (v + 0.00001) - 0.5 under the default rounding (ties to even).
inline int32_t idx(double v) { return static_cast<int32_t>(std::nearbyint((v + 0.00001) - 0.5)); }

// The mask drops the top bit of depth before the bit count is turned into bytes.
inline int32_t bytesOf(const ZoxImage *im) { return (im->depth & 0x7FFFFFFF) / 8; }

// Coordinates count from the image corner, not from a ROI, so callers add the region origin
// themselves. A planar image is stepped through in planes of widthStep * height bytes; otherwise
// the channels of one pixel lie side by side.
inline uint8_t *sampleAt(const ZoxImage *im, int32_t x, int32_t y, int32_t c) {
  uint8_t *d = static_cast<uint8_t *>(im->imageData);
  const std::ptrdiff_t step = im->widthStep, b = bytesOf(im);
  if (im->dataOrder == ZOX_PLANAR) return d + c * step * im->height + y * step + x * b;
  return d + y * step + (std::ptrdiff_t(x) * im->nChannels + c) * b;
}
// Pixels run from the high bit down: x = 10 is read from byte 1 with a shift of 5.
inline bool bitAt(const ZoxImage *im, int32_t x, int32_t y) {
  const uint8_t *d = static_cast<const uint8_t *>(im->imageData) + std::ptrdiff_t(y) * im->widthStep;
  return (d[x / 8] >> (7 - x % 8)) & 1;
}
// Changes a single bit, so the other seven pixels in the byte survive at region edges and under a
// mask.
inline void setBitAt(ZoxImage *im, int32_t x, int32_t y, bool v) {
  uint8_t *d = static_cast<uint8_t *>(im->imageData) + std::ptrdiff_t(y) * im->widthStep;
  if (v)
    d[x / 8] = uint8_t(d[x / 8] | (0x80 >> (x % 8)));
  else
    d[x / 8] = uint8_t(d[x / 8] & ~(0x80 >> (x % 8)));
}
inline double valueAt(const ZoxImage *im, int32_t x, int32_t y, int32_t c) {
  const uint8_t *p = sampleAt(im, x, y, c);
  if (im->depth == ZOX_DEPTH_8U) return *p;
  if (im->depth == ZOX_DEPTH_16U) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
// Every depth except 8U is read as two bytes, so float samples have to go through valueAt instead.
inline int64_t rawAt(const ZoxImage *im, int32_t x, int32_t y, int32_t c) {
  const uint8_t *p = sampleAt(im, x, y, c);
  if (im->depth == ZOX_DEPTH_8U) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Rounds towards minus infinity for a positive d, where plain division goes towards zero: -255
// over 256 gives -1, not 0. Negative sums can occur because linearTap may produce a weight of -1.
inline int64_t floorDiv(int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

struct Clip {
  int32_t x, y, w, h;
  bool ok;
};
// The region clipped to the image.
inline Clip region(const ZoxImage *im) {
  Clip c{0, 0, im->width, im->height, true};
  if (im->roi) {
    c = {im->roi->xOffset, im->roi->yOffset, im->roi->width, im->roi->height, true};
    // An origin at or past the far edge leaves nothing to work on, and w or h would come out as
    // zero or less below, so callers test ok first or take the minimum.
    if (c.x >= im->width || c.y >= im->height) c.ok = false;
    c.w = std::min(c.w, im->width - c.x);
    c.h = std::min(c.h, im->height - c.y);
  }
  return c;
}

// The two source samples along one axis: f is the first, relative to the region origin, and the
// weight belongs to the second, at f + 1. w counts in units of 1/16384.
struct Tap {
  int32_t f;
  int32_t w;  // fixed point
  float wf;   // float
  bool next;  // a second tap exists
};
// lastUse is the last index the region and mask allow, lastMem the last one inside the image. At
// lastUse the pair moves back by one and the second sample takes the full weight: with both limits
// 9, position 9 gives f = 8 and w = 16384, while 4.25 gives f = 4 and w = 4096.
inline Tap linearTap(double pos, int32_t lastUse, int32_t lastMem) {
  Tap t{idx(pos), 0, 0.0f, lastMem >= 1};
  bool full = false;
  if (t.f == lastUse) {
    t.f -= 1;
    full = true;
  } else {
    // idx can round up to the next integer, so this difference may be slightly negative: 2.999995
    // gives f = 3 and w = -1.
    t.w = idx((pos - t.f) * 16384.0);
    t.wf = float(pos - t.f);
  }
  // Stepping back from lastUse = 0 lands here; the first sample then takes all the weight.
  if (t.f < 0) t = {0, 0, 0.0f, t.next}, full = false;
  if (t.f + 1 > lastMem) {
    if (lastMem >= 1)
      t.f = lastMem - 1, full = true;
    else
      t = {0, 0, 0.0f, false}, full = false;
  }
  if (full) t.w = 16384, t.wf = 1.0f;
  return t;
}

// Picks f so that samples f - 1 to f + 2 all lie inside the image, and moves t to match. This
// needs size >= 4. Near an edge t leaves the range 0 to 1: at origin 0, position 0.25 becomes f =
// 1 with t = -0.75, and past the last sample t = 2 selects the fourth one.
inline void cubicTap(double pos, int32_t origin, int32_t size, int32_t *f, float *t) {
  *f = idx(pos);
  const int32_t a = origin + *f;
  if (a == 0) {
    *f += 1;
    *t = float(pos - *f);
  } else if (a == size - 2) {
    *f -= 1;
    *t = float(pos - *f);
  } else if (a >= size - 1) {
    *f = size - 3 - origin;
    *t = 2.0f;
  } else {
    *t = float(pos - *f);
  }
}

// Newton's forward-difference cubic through samples at -1, 0, 1 and 2; t = 0 returns f1 and t = 2
// returns f3, up to rounding. Where values are narrowed to float affects the low bits, and the
// test compares bytes exactly, so keep the casts and the order of operations.
inline double cubic(double f0, double f1, double f2, double f3, float t) {
  const float k = 1.0f / 3.0f;
  const float c1 = float(double(t) + 1.0);
  const float c2 = float((double(t) + 1.0) * double(t) * 0.5);
  const float c3 = float(double(c2) * (double(t) - 1.0) * double(k));
  const float d1 = float(f1 - f0);
  const float d2 = float((f2 - f1) - double(d1));
  const float d3 = float((f1 + (f3 - 2.0 * f2)) - double(d2));
  return f0 + double(c1) * d1 + double(c2) * d2 + double(c3) * d3;
}

// Declared early because effectiveMask and reference call each other. The recursion goes deeper
// only while a source mask carries a mask of its own.
inline void reference(const ZoxImage *src, ZoxImage *dst, int32_t xDst, int32_t xSrc, int32_t yDst,
                      int32_t ySrc, int32_t interpolate);

// The effective mask for an R x Q rectangle, row-major; empty when there is none.
inline std::vector<uint8_t> effectiveMask(const ZoxImage *src, const ZoxImage *dst, double sx, double sy,
                                          int32_t R, int32_t Q) {
  std::vector<uint8_t> eff;
  const ZoxImage *dm = dst->maskImage;
  const Clip dmr = dm ? region(dm) : Clip{};
  if (src->maskImage) {
    ZoxImage *m =
        zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "GRAY", 0, 0, 4, R, Q, nullptr, nullptr, 0, nullptr);
    std::vector<uint8_t> bits(size_t(m->dataSize), 0);
    // The vector owns the pixels and the header only borrows them. Bits the zoom never reaches
    // stay 0, so those pixels count as masked out.
    m->imageData = bits.data();
    int32_t xs = idx(sx * R), ys = idx(sy * Q);
    // reference divides by these sizes, so zero is not allowed. At 7/1 with R = 3, sx * R is about
    // 0.43 and idx gives 0; the second formula then gives 21.
    if (xs <= 0) xs = idx(R / sx);
    if (ys <= 0) ys = idx(Q / sy);
    reference(src->maskImage, m, R, xs, Q, ys, ZOX_INTER_NN);
    eff.assign(size_t(R) * Q, 0);
    for (int32_t i = 0; i < Q; ++i)
      for (int32_t j = 0; j < R; ++j)
        eff[size_t(i) * R + j] = bitAt(m, j, i) && (!dm || bitAt(dm, dmr.x + j, dmr.y + i));
    zoxDeallocateHeader(m);
  } else if (dm) {
    eff.assign(size_t(R) * Q, 0);
    for (int32_t i = 0; i < Q; ++i)
      for (int32_t j = 0; j < R; ++j) eff[size_t(i) * R + j] = bitAt(dm, dmr.x + j, dmr.y + i);
  }
  return eff;
}

inline void reference(const ZoxImage *src, ZoxImage *dst, int32_t xDst, int32_t xSrc, int32_t yDst,
                      int32_t ySrc, int32_t interpolate) {
  int32_t mode = interpolate;
  // Linear needs two samples along each axis and cubic four. The whole image is measured, not the
  // ROI, because taps may read image pixels outside the ROI.
  if (src->depth == ZOX_DEPTH_1U || src->width < 2 || src->height < 2)
    mode = ZOX_INTER_NN;
  else if ((src->width < 4 || src->height < 4) && mode == ZOX_INTER_CUBIC)
    mode = ZOX_INTER_LINEAR;
  if ((src->alphaChannel && src->nChannels == 1) || (dst->alphaChannel && dst->nChannels == 1)) return;
  // The ROI size as stored, before clipping, sets the step, so a ROI that runs past the image
  // keeps the same mapping for the part inside.
  const int32_t storedW = src->roi ? src->roi->width : src->width;
  const int32_t storedH = src->roi ? src->roi->height : src->height;
  const double sx = double(xSrc) / xDst, sy = double(ySrc) / yDst;
  const double wS = double(xDst) * storedW / xSrc, hS = double(yDst) * storedH / ySrc;
  // True for a whole factor in either direction: 7/1 and 1/7 qualify, 3/2 does not.
  const bool xInt = std::max(xDst, xSrc) % std::min(xDst, xSrc) == 0;
  const bool yInt = std::max(yDst, ySrc) % std::min(yDst, ySrc) == 0;
  // Outside the whole-factor nearest case, the first and last destination pixels land on the first
  // and last source pixels: 10 pixels at 3/2 become 15, with a step of 9/14. A size of 1 or less
  // gets step 0, which avoids dividing by zero.
  const double xMap =
      (mode == ZOX_INTER_NN && xInt) ? storedW / wS : (wS > 1 ? (storedW - 1) / (wS - 1) : 0.0);
  const double yMap =
      (mode == ZOX_INTER_NN && yInt) ? storedH / hS : (hS > 1 ? (storedH - 1) / (hS - 1) : 0.0);
  // idx works as a floor, so the half turns it into rounding to the nearest source pixel.
  const double x0 = (mode == ZOX_INTER_NN && !xInt) ? 0.5 : 0.0;
  const double y0 = (mode == ZOX_INTER_NN && !yInt) ? 0.5 : 0.0;

  Clip s = region(src), d = region(dst);
  if (!s.ok || !d.ok) return;
  // Measured to the image edge, not the region edge. A narrower mask pulls in only useX and s.w:
  // with lastX = 15, a region 12 wide and a mask 9 wide, useX becomes 12.
  int32_t lastX = src->width - s.x - 1, lastY = src->height - s.y - 1;
  int32_t useX = lastX, useY = lastY;
  if (src->maskImage) {
    const Clip m = region(src->maskImage);
    if (m.w < s.w) useX -= s.w - m.w, s.w = m.w;
    if (m.h < s.h) useY -= s.h - m.h, s.h = m.h;
  }
  if (dst->maskImage) {
    const Clip m = region(dst->maskImage);
    d.w = std::min(d.w, m.w);
    d.h = std::min(d.h, m.h);
  }
  // At least one pixel is asked for, even when 3 source pixels at 1/7 come to 0.43, but never more
  // than the destination region holds.
  const int32_t R = std::min(d.w, std::max(1, idx(s.w / sx)));
  const int32_t Q = std::min(d.h, std::max(1, idx(s.h / sy)));
  const int32_t sc = src->roi ? src->roi->coi : 0, dc = dst->roi ? dst->roi->coi : 0;
  // A channel of interest counts from 1, and 0 means every channel except alpha. The loops start
  // at channel 0 in that case, so 4 channels with alpha resize the first 3.
  const int32_t ns = sc > 0 ? 1 : src->nChannels - (src->alphaChannel ? 1 : 0);
  const int32_t nd = dc > 0 ? 1 : dst->nChannels - (dst->alphaChannel ? 1 : 0);
  if (ns != nd) return;
  const int32_t c0s = sc > 0 ? sc - 1 : 0, c0d = dc > 0 ? dc - 1 : 0;
  const std::vector<uint8_t> eff = effectiveMask(src, dst, sx, sy, R, Q);

  std::vector<double> xs(static_cast<size_t>(R)), ys(static_cast<size_t>(Q));
  // Positions are summed step by step. Computing j * xMap would round differently and could change
  // a tap or a weight.
  double p = x0;
  for (int32_t j = 0; j < R; ++j, p += xMap) xs[size_t(j)] = p;
  p = y0;
  for (int32_t i = 0; i < Q; ++i, p += yMap) ys[size_t(i)] = p;

  const int32_t depth = src->depth;
  for (int32_t i = 0; i < Q; ++i) {
    for (int32_t j = 0; j < R; ++j) {
      if (!eff.empty() && !eff[size_t(i) * R + j]) continue;
      const int32_t dx = d.x + j, dy = d.y + i;
      if (mode == ZOX_INTER_NN) {
        const int32_t cx = std::min(std::max(idx(xs[size_t(j)]), 0), lastX);
        const int32_t cy = std::min(std::max(idx(ys[size_t(i)]), 0), lastY);
        if (depth == ZOX_DEPTH_1U) {
          setBitAt(dst, dx, dy, bitAt(src, s.x + cx, s.y + cy));
          continue;
        }
        // Copying raw bytes keeps float samples bit for bit.
        for (int32_t c = 0; c < ns; ++c)
          std::memcpy(sampleAt(dst, dx, dy, c0d + c), sampleAt(src, s.x + cx, s.y + cy, c0s + c),
                      size_t(bytesOf(src)));
        continue;
      }
      for (int32_t c = 0; c < ns; ++c) {
        uint8_t *out = sampleAt(dst, dx, dy, c0d + c);
        if (mode == ZOX_INTER_LINEAR) {
          const Tap tx = linearTap(xs[size_t(j)], useX, lastX), ty = linearTap(ys[size_t(i)], useY, lastY);
          const int32_t X0 = s.x + tx.f, X1 = X0 + (tx.next ? 1 : 0);
          const int32_t Y0 = s.y + ty.f, Y1 = Y0 + (ty.next ? 1 : 0);
          if (depth == ZOX_DEPTH_32F) {
            // Rows are blended first, then the two results. The two passes use different forms of
            // the blend, which round differently, so they are not interchangeable.
            auto h = [&](int32_t y) {
              const float a = float(valueAt(src, X0, y, c0s + c)), b = float(valueAt(src, X1, y, c0s + c));
              return a + tx.wf * (b - a);
            };
            const float v = (1.0f - ty.wf) * h(Y0) + ty.wf * h(Y1);
            std::memcpy(out, &v, 4);
          } else if (depth == ZOX_DEPTH_8U) {
            // Dividing by 256 leaves a row value scaled by 64, and the column weights raise that
            // to 2^20. A flat 100 becomes 6400, then 100 again; fractions are dropped, not
            // rounded.
            auto h = [&](int32_t y) {
              return floorDiv(rawAt(src, X0, y, c0s + c) * (16384 - tx.w) + rawAt(src, X1, y, c0s + c) * tx.w,
                              256);
            };
            const int64_t v = floorDiv(h(Y0) * (16384 - ty.w) + h(Y1) * ty.w, int64_t(1) << 20);
            *out = uint8_t(std::min<int64_t>(255, std::max<int64_t>(0, v)));
          } else {
            // Samples are halved first and the final division by 8192 doubles them again, so the
            // low bit is lost: a flat 1001 becomes 500 and comes out as 1000.
            auto h = [&](int32_t y) {
              return floorDiv((rawAt(src, X0, y, c0s + c) >> 1) * (16384 - tx.w) +
                                  (rawAt(src, X1, y, c0s + c) >> 1) * tx.w,
                              16384);
            };
            const int64_t v = floorDiv(h(Y0) * (16384 - ty.w) + h(Y1) * ty.w, 8192);
            const uint16_t o = uint16_t(std::min<int64_t>(65535, std::max<int64_t>(0, v)));
            std::memcpy(out, &o, 2);
          }
        } else {
          int32_t fx, fy;
          float tx, ty;
          cubicTap(xs[size_t(j)], s.x, src->width, &fx, &tx);
          cubicTap(ys[size_t(i)], s.y, src->height, &fy, &ty);
          double hv[4];
          for (int32_t r = 0; r < 4; ++r) {
            const int32_t y = s.y + fy - 1 + r, x = s.x + fx;
            // Each row result is narrowed to float before the column pass, which affects the final
            // bits.
            hv[r] = float(cubic(valueAt(src, x - 1, y, c0s + c), valueAt(src, x, y, c0s + c),
                                valueAt(src, x + 1, y, c0s + c), valueAt(src, x + 2, y, c0s + c), tx));
          }
          const double v = cubic(hv[0], hv[1], hv[2], hv[3], ty);
          if (depth == ZOX_DEPTH_32F) {
            const float f = float(v);
            std::memcpy(out, &f, 4);
          } else {
            const double hi = depth == ZOX_DEPTH_8U ? 255.0 : 65535.0;
            // The same rounding as idx, but kept in double so that cubic overshoot is clamped
            // before the narrowing cast: 200.7 gives 200 and 260.3 gives 255 at 8U.
            const double r = std::min(hi, std::max(0.0, std::nearbyint((v + 0.00001) - 0.5)));
            if (depth == ZOX_DEPTH_8U) {
              *out = uint8_t(r);
            } else {
              const uint16_t o = uint16_t(r);
              std::memcpy(out, &o, 2);
            }
          }
        }
      }
    }
  }
}

}  // namespace zoomref
