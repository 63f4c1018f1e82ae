// Row kernels of the perspective warp for 1U, 8U, 16U and 32F, pixel and plane order.
//
// Arithmetic (x, y: the single-precision source point of a pixel; nearest() is round to nearest, ties to
// even, under the round-to-nearest mode that the drivers set):
//   nearest:  sample (nearest(x), nearest(y)), every processed channel.
//   bilinear: ix = trunc(x), iy = trunc(y); an ix at or past the image's last column becomes last - 1 (rows
//             likewise); fx = x - ix, fy = y - iy in float. 8U and 16U hold fx and fy to 0..1 (points that
//             drift past the edges cannot wrap a result); 32F takes them as they are.
//     8U:  wx = nearest(fx * 16384), wy = nearest(fy * 16384) (int32);
//          h0 = (s00 * (16384 - wx) + s01 * wx) >> 8, h1 likewise on the next row;
//          result = (h0 * (16384 - wy) + h1 * wy + 33) >> 20 (at most 255: no clamp needed).
//     16U/32F: float h0 = s00 * (1 - fx) + s01 * fx, h1 likewise, v = h0 * (1 - fy) + h1 * fy;
//          16U stores nearest(v) held to 0..65535, 32F stores v.
//   cubic:    n = nearest(double(x) + 1e-7 - 0.5) in double, G = clamp(n - 1, 0, last - 3); rows alike (H).
//     8U:  k = nearest((x - G) * 512) in float, held to 0..1536; column weights T[k].w0, T[k].w1,
//          T[1536 - k].w1, T[1536 - k].w0; per window row h = int16((sum weight * sample) >> 8) (int32 sums,
//          arithmetic shift); result = (sum rowWeight * h + 2^19) >> 20 clamped to 0..255.
//     16U/32F: t = (x - G) - 1 in float; w-1 = -t^3/6 + t^2/2 - t/3, w0 = t^3/2 - t^2 - t/2 + 1,
//          w1 = -t^3/2 + t^2/2 + t, w2 = t^3/6 - t/6 (left to right, t^3 = (t * t) * t);
//          per window row h = ((w-1 s0 + w0 s1) + w1 s2) + w2 s3, v = ((u-1 h0 + u0 h1) + u1 h2) + u2 h3;
//          16U stores nearest(v) held to 0..65535, 32F stores v.
// Every index is finally held to the source buffer, so no read leaves it whatever the floats do.
// Rows with vector variants (warp_kernels.hpp) are picked from their tables: the best row the processor runs
// where its fit condition holds, else the scalar row here, which defines the result.
#include "warp/warp_kernels.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "warp/warp_sampling.hpp"
#include "zox.h"

namespace zox {

namespace {

using namespace warp_sampling;

// -t3 / 6 + t2 / 2 is written t2 / 2 - t3 / 6 (the same float for every t: negation is exact and a + (-b) is
// a - b), so that no NaN is negated and a NaN t gives the same NaN whatever order a compiler picks.
inline void cubicWeightsFloat(float t, float *w) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  w[0] = (t2 / 2.0f - t3 / 6.0f) - t / 3.0f;
  w[1] = t3 / 2.0f - t2 - t / 2.0f + 1.0f;
  w[2] = (t2 / 2.0f - t3 / 2.0f) + t;
  w[3] = t3 / 6.0f - t / 6.0f;
}

inline uint16_t store16u(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(std::lrint(v));
}

// Per-depth arithmetic.
struct Depth8u {
  using T = uint8_t;
  static void bilinear(const uint8_t *p00, std::ptrdiff_t dx, std::ptrdiff_t dy, float fx, float fy,
                       uint8_t *out) {
    const int32_t wx = static_cast<int32_t>(std::lrint(clampUnit(fx) * 16384.0f));
    const int32_t wy = static_cast<int32_t>(std::lrint(clampUnit(fy) * 16384.0f));
    const int32_t s00 = p00[0], s01 = p00[dx], s10 = p00[dy], s11 = p00[dy + dx];
    const int32_t h0 = (s00 * (16384 - wx) + s01 * wx) >> 8;
    const int32_t h1 = (s10 * (16384 - wx) + s11 * wx) >> 8;
    *out = static_cast<uint8_t>((h0 * (16384 - wy) + h1 * wy + 33) >> 20);
  }
};

struct Depth16u {
  using T = uint16_t;
  static void bilinear(const uint8_t *p00, std::ptrdiff_t dx, std::ptrdiff_t dy, float fx, float fy,
                       uint8_t *out) {
    const float v = bilinearFloat<uint16_t>(p00, dx, dy, clampUnit(fx), clampUnit(fy));
    const uint16_t r = store16u(v);
    std::memcpy(out, &r, 2);
  }
  template <class S>
  static float bilinearFloat(const uint8_t *p00, std::ptrdiff_t dx, std::ptrdiff_t dy, float fx, float fy) {
    S a, b, c, d;
    std::memcpy(&a, p00, sizeof(S));
    std::memcpy(&b, p00 + dx, sizeof(S));
    std::memcpy(&c, p00 + dy, sizeof(S));
    std::memcpy(&d, p00 + dy + dx, sizeof(S));
    const float gx = 1.0f - fx, gy = 1.0f - fy;
    const float h0 = static_cast<float>(a) * gx + static_cast<float>(b) * fx;
    const float h1 = static_cast<float>(c) * gx + static_cast<float>(d) * fx;
    return h0 * gy + h1 * fy;
  }
};

struct Depth32f {
  using T = float;
  static void bilinear(const uint8_t *p00, std::ptrdiff_t dx, std::ptrdiff_t dy, float fx, float fy,
                       uint8_t *out) {
    const float v = Depth16u::bilinearFloat<float>(p00, dx, dy, fx, fy);
    std::memcpy(out, &v, 4);
  }
};

template <class T>
inline T load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void storeSample(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// Cubic value of one channel; p points at the window's top-left sample.
inline void cubicSample(const uint8_t *p, std::ptrdiff_t dx, std::ptrdiff_t dy, const int32_t *wx,
                        const int32_t *wy, uint8_t *out) {
  int32_t sum = 0;
  for (int r = 0; r < 4; ++r) {
    const uint8_t *q = p + r * dy;
    const int32_t s = wx[0] * q[0] + wx[1] * q[dx] + wx[2] * q[2 * dx] + wx[3] * q[3 * dx];
    const int16_t h = static_cast<int16_t>(s >> 8);
    sum += wy[r] * h;
  }
  *out = static_cast<uint8_t>(clampInt((sum + (1 << 19)) >> 20, 0, 255));
}

template <class S>
inline float cubicFloat(const uint8_t *p, std::ptrdiff_t dx, std::ptrdiff_t dy, const float *wx,
                        const float *wy) {
  float v = 0.0f;
  for (int r = 0; r < 4; ++r) {
    const uint8_t *q = p + r * dy;
    const float h = wx[0] * static_cast<float>(load<S>(q)) + wx[1] * static_cast<float>(load<S>(q + dx)) +
                    wx[2] * static_cast<float>(load<S>(q + 2 * dx)) +
                    wx[3] * static_cast<float>(load<S>(q + 3 * dx));
    v = r == 0 ? wy[0] * h : v + wy[r] * h;
  }
  return v;
}

// One row: count pixels whose points are in xs / ys, written from out on.
template <class D, bool Bounded, int NC>
void nearestRow(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
                std::ptrdiff_t srcChannel) {
  // Local copies: the byte stores below could alias the records and force reloads.
  const WarpSource src = srcIn;
  const WarpRows rows = rowsIn;
  using T = typename D::T;
  const int32_t channels = NC ? NC : rows.channels;
  for (int32_t j = 0; j < count; ++j, out += outPixel) {
    const float x = xs[j], y = ys[j];
    if (Bounded && !inBounds(rows, x, y)) continue;
    const int32_t ix = nearestHeld(x, src.originX, src.lastX);
    const int32_t iy = nearestHeld(y, src.originY, src.lastY);
    const uint8_t *p = src.base + static_cast<std::ptrdiff_t>(iy - src.originY) * src.rowStep +
                       static_cast<std::ptrdiff_t>(ix - src.originX) * src.pixelStep;
    for (int32_t k = 0; k < channels; ++k) storeSample<T>(out + k * outChannel, load<T>(p + k * srcChannel));
  }
}

template <class D, bool Bounded, int NC>
void bilinearRow(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                 int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
                 std::ptrdiff_t srcChannel) {
  // Local copies: the byte stores below could alias the records and force reloads.
  const WarpSource src = srcIn;
  const WarpRows rows = rowsIn;
  const int32_t channels = NC ? NC : rows.channels;
  for (int32_t j = 0; j < count; ++j, out += outPixel) {
    const float x = xs[j], y = ys[j];
    if (Bounded && !inBounds(rows, x, y)) continue;
    const int32_t ix = bilinearStart(x, src.imageLastX, src.originX, src.lastX);
    const int32_t iy = bilinearStart(y, src.imageLastY, src.originY, src.lastY);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const uint8_t *p = src.base + static_cast<std::ptrdiff_t>(iy - src.originY) * src.rowStep +
                       static_cast<std::ptrdiff_t>(ix - src.originX) * src.pixelStep;
    for (int32_t k = 0; k < channels; ++k)
      D::bilinear(p + k * srcChannel, src.pixelStep, src.rowStep, fx, fy, out + k * outChannel);
  }
}

template <class D, bool Bounded, int NC>
void cubicRow(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
              int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
              std::ptrdiff_t srcChannel) {
  // Local copies: the byte stores below could alias the records and force reloads.
  const WarpSource src = srcIn;
  const WarpRows rows = rowsIn;
  using T = typename D::T;
  const int32_t channels = NC ? NC : rows.channels;
  const CubicWeights8u *table = cubicTable8u();
  for (int32_t j = 0; j < count; ++j, out += outPixel) {
    const float x = xs[j], y = ys[j];
    if (Bounded && !inBounds(rows, x, y)) continue;
    const int32_t g = cubicStart(x, src.imageLastX, src.originX, src.lastX);
    const int32_t h = cubicStart(y, src.imageLastY, src.originY, src.lastY);
    const uint8_t *p = src.base + static_cast<std::ptrdiff_t>(h - src.originY) * src.rowStep +
                       static_cast<std::ptrdiff_t>(g - src.originX) * src.pixelStep;
    if constexpr (sizeof(T) == 1) {
      const int32_t kx = nearestHeld((x - static_cast<float>(g)) * 512.0f, 0, 1536);
      const int32_t ky = nearestHeld((y - static_cast<float>(h)) * 512.0f, 0, 1536);
      const int32_t wx[4] = {table[kx].w0, table[kx].w1, table[1536 - kx].w1, table[1536 - kx].w0};
      const int32_t wy[4] = {table[ky].w0, table[ky].w1, table[1536 - ky].w1, table[1536 - ky].w0};
      for (int32_t k = 0; k < channels; ++k)
        cubicSample(p + k * srcChannel, src.pixelStep, src.rowStep, wx, wy, out + k * outChannel);
    } else {
      float wx[4], wy[4];
      cubicWeightsFloat((x - static_cast<float>(g)) - 1.0f, wx);
      cubicWeightsFloat((y - static_cast<float>(h)) - 1.0f, wy);
      for (int32_t k = 0; k < channels; ++k) {
        const float v = cubicFloat<T>(p + k * srcChannel, src.pixelStep, src.rowStep, wx, wy);
        if constexpr (sizeof(T) == 2)
          storeSample<uint16_t>(out + k * outChannel, store16u(v));
        else
          storeSample<float>(out + k * outChannel, v);
      }
    }
  }
}

using RowFn = WarpRowFn;

constexpr int channelIndex(int NC) { return NC == 1 ? 0 : NC == 3 ? 1 : 2; }
template <class D>
constexpr int depthIndex() {
  return std::is_same_v<D, Depth8u> ? 0 : std::is_same_v<D, Depth16u> ? 1 : 2;
}

// The entry of the widest row the processor runs that has it (a row may leave entries to narrower rows), or
// the scalar row's.
template <class Row, class Entry>
RowFn bestEntry(const VariantTable<Row> &t, Entry entry) {
  for (int32_t i = t.size() - 1; i > 0; --i)
    if (t.runs(i))
      if (const RowFn f = entry(t[i])) return f;
  return entry(t[0]);
}

// The nearest-neighbour row of pixel order with 1, 3 or 4 channels that the kernels use.
template <class D, bool Bounded, int NC>
RowFn nearestRowFor(const WarpSource &src, const WarpRows &rows) {
  const VariantTable<NearestRowKernel> &t = nearestRowTable();
  if (!bilinear8uVectorFits(src, rows)) return t[0].rows[depthIndex<D>()][Bounded][channelIndex(NC)];
  return bestEntry(
      t, [](const NearestRowKernel &k) { return k.rows[depthIndex<D>()][Bounded][channelIndex(NC)]; });
}

// The bilinear row of pixel order with 1, 3 or 4 channels that the kernels use.
template <class D, bool Bounded, int NC>
RowFn bilinearRowFor(const WarpSource &src, const WarpRows &rows) {
  if constexpr (std::is_same_v<D, Depth8u>) {
    const VariantTable<Bilinear8uRowKernel> &t = bilinear8uRowTable();
    if (!bilinear8uVectorFits(src, rows)) return t[0].rows[Bounded][channelIndex(NC)];
    return bestEntry(t, [](const Bilinear8uRowKernel &k) { return k.rows[Bounded][channelIndex(NC)]; });
  } else {
    return bilinearRow<D, Bounded, NC>;
  }
}

// The cubic row of pixel order with 1, 3 or 4 channels that the kernels use.
template <class D, bool Bounded, int NC>
RowFn cubicRowFor() {
  if constexpr (std::is_same_v<D, Depth8u>) {
    return bestEntry(cubic8uRowTable(),
                     [](const Cubic8uRowKernel &k) { return k.rows[Bounded][channelIndex(NC)]; });
  } else {
    return cubicRow<D, Bounded, NC>;
  }
}

// Channel-count fast paths of pixel order (the count is a compile-time constant there).
template <class D, bool Bounded, bool Plane>
void rowFunctions(const WarpSource &src, const WarpRows &rows, RowFn *nearest, RowFn *bilinear,
                  RowFn *cubic) {
  const int32_t channels = rows.channels;
  // One 16U or 32F channel whose samples are adjacent, in either order.
  using T = typename D::T;
  if constexpr (!std::is_same_v<D, Depth8u>) {
    if (channels == 1 && src.pixelStep == static_cast<std::ptrdiff_t>(sizeof(T))) {
      const VariantTable<FloatRowKernel> &t = floatRowTable();
      constexpr int d = std::is_same_v<D, Depth16u> ? 0 : 1;
      *nearest = Plane ? nearestRow<D, Bounded, 1> : nearestRowFor<D, Bounded, 1>(src, rows);
      *bilinear = (floatRowVectorFits(src, rows, false) ? t.best() : t[0]).rows[0][d][Bounded];
      *cubic = (floatRowVectorFits(src, rows, true) ? t.best() : t[0]).rows[1][d][Bounded];
      return;
    }
  }
  if (!Plane && channels == 1) {
    *nearest = nearestRowFor<D, Bounded, 1>(src, rows);
    *bilinear = bilinearRowFor<D, Bounded, 1>(src, rows);
    *cubic = cubicRowFor<D, Bounded, 1>();
  } else if (!Plane && channels == 3) {
    *nearest = nearestRowFor<D, Bounded, 3>(src, rows);
    *bilinear = bilinearRowFor<D, Bounded, 3>(src, rows);
    *cubic = cubicRowFor<D, Bounded, 3>();
  } else if (!Plane && channels == 4) {
    *nearest = nearestRowFor<D, Bounded, 4>(src, rows);
    *bilinear = bilinearRowFor<D, Bounded, 4>(src, rows);
    *cubic = cubicRowFor<D, Bounded, 4>();
  } else {
    *nearest = nearestRow<D, Bounded, 0>;
    *bilinear = bilinearRow<D, Bounded, 0>;
    *cubic = cubicRow<D, Bounded, 0>;
  }
}

// The row walk shared by every kernel: the row's denominator and numerators accumulate in double from the
// frame origin (so a piece starting at a later row gets the very values of the whole image), each row is cut
// to its span, and its coordinates are generated into rows.buffer (x first, then y). sampleRow(dstRow,
// first, count, xs, ys) then samples the row's count pixels starting at destination column first.
template <class SampleRow>
void walkWarpRows(const WarpDest &dst, const WarpRows &rows, SampleRow sampleRow) {
  const double *c = rows.c;
  double w = c[7] * rows.rowOrigin + c[8];
  double a = c[1] * rows.rowOrigin + c[2];
  double b = c[4] * rows.rowOrigin + c[5];
  for (int32_t r = rows.rowOrigin; r < rows.rowFirst; ++r) {
    w += c[7];
    a += c[1];
    b += c[4];
  }
  uint8_t *dstRow = dst.base;
  for (int32_t r = rows.rowFirst; r <= rows.rowLast; ++r, dstRow += dst.rowStep) {
    int32_t start = 0, first = rows.colFirst, last = rows.colLast;
    if (rows.spanFirst) {
      const int32_t k = r - rows.rowOrigin;
      if (k < 0 || k >= rows.spanRows) {
        last = first - 1;
      } else {
        start = rows.spanFirst[k];
        if (start > first) first = start;
        if (rows.spanLast[k] < last) last = rows.spanLast[k];
      }
    }
    if (first <= last) {
      const int32_t count = last - first + 1;
      const double d0 = c[6] * start + w, x0 = c[0] * start + a, y0 = c[3] * start + b;
      rows.coords(static_cast<float>(d0), static_cast<float>(x0), static_cast<float>(y0),
                  static_cast<float>(c[6]), static_cast<float>(c[0]), static_cast<float>(c[3]), first - start,
                  count, rows.buffer);
      sampleRow(dstRow, first, count, rows.buffer, rows.buffer + count);
    }
    w += c[7];
    a += c[1];
    b += c[4];
  }
}

// The common row loop of every kind and depth.
template <class D, bool Plane, bool Bounded>
void warpRowsKernel(const WarpSource &src, const WarpDest &dst, const WarpRows &rows) {
  using T = typename D::T;
  RowFn nearest, bilinear, cubic;
  rowFunctions<D, Bounded, Plane>(src, rows, &nearest, &bilinear, &cubic);
  const RowFn row = rows.mode == ZOX_INTER_LINEAR ? bilinear : rows.mode == ZOX_INTER_CUBIC ? cubic : nearest;
  const std::ptrdiff_t srcChannel = Plane ? src.channelStep : static_cast<std::ptrdiff_t>(sizeof(T));
  const std::ptrdiff_t dstChannel = Plane ? dst.channelStep : static_cast<std::ptrdiff_t>(sizeof(T));
  walkWarpRows(dst, rows,
               [&](uint8_t *dstRow, int32_t first, int32_t count, const float *xs, const float *ys) {
                 row(src, rows, xs, ys, count,
                     dstRow + static_cast<std::ptrdiff_t>(first - rows.colFirst) * dst.pixelStep,
                     dst.pixelStep, dstChannel, srcChannel);
               });
}

// 1U: nearest neighbour on bits, most significant bit first.
template <bool Bounded>
void warpRowsKernel1u(const WarpSource &src, const WarpDest &dst, const WarpRows &rows) {
  walkWarpRows(dst, rows,
               [&](uint8_t *dstRow, int32_t first, int32_t count, const float *xs, const float *ys) {
                 for (int32_t j = 0; j < count; ++j) {
                   if (Bounded && !inBounds(rows, xs[j], ys[j])) continue;
                   const int32_t ix = nearestHeld(xs[j], src.originX, src.lastX);
                   const int32_t iy = nearestHeld(ys[j], src.originY, src.lastY);
                   const int64_t sb = static_cast<int64_t>(ix - src.originX) + src.bitOffset;
                   const uint8_t byte = src.base[static_cast<std::ptrdiff_t>(iy - src.originY) * src.rowStep +
                                                 static_cast<std::ptrdiff_t>(sb >> 3)];
                   const bool on = (byte >> (7 - (sb & 7))) & 1;
                   const int64_t db = static_cast<int64_t>(first - rows.colFirst) + j + dst.bitOffset;
                   uint8_t &q = dstRow[static_cast<std::ptrdiff_t>(db >> 3)];
                   const uint8_t m = static_cast<uint8_t>(0x80u >> (db & 7));
                   q = on ? static_cast<uint8_t>(q | m) : static_cast<uint8_t>(q & ~m);
                 }
               });
}

}  // namespace

const CubicWeights8u *cubicTable8u() {
  struct Table {
    CubicWeights8u w[1537];
    Table() {
      // 16384 * L(k / 512) = P(k) / 49152 with integer P: exact in double, so nearbyint rounds the true value
      // (ties to even).
      for (int64_t k = 0; k <= 1536; ++k) {
        const int64_t p0 = -(k - 512) * (k - 1024) * (k - 1536);  // 6 * 512^3 * L0
        const int64_t p1 = 3 * k * (k - 1024) * (k - 1536);       // 6 * 512^3 * L1
        w[k].w0 = static_cast<int16_t>(std::nearbyint(static_cast<double>(p0) / 49152.0));
        w[k].w1 = static_cast<int16_t>(std::nearbyint(static_cast<double>(p1) / 49152.0));
      }
    }
  };
  static const Table table;
  return table.w;
}

const CubicWeights8uQuad *cubicQuadTable8u() {
  struct Table {
    CubicWeights8uQuad w[1537];
    Table() {
      const CubicWeights8u *t = cubicTable8u();
      for (int32_t k = 0; k <= 1536; ++k) w[k] = {{t[k].w0, t[k].w1, t[1536 - k].w1, t[1536 - k].w0}};
    }
  };
  static const Table table;
  return table.w;
}

bool bilinear8uVectorFits(const WarpSource &src, const WarpRows &rows) {
  // Columns and rows below 2^24 and the bounds must convert to floats exactly.
  constexpr int32_t kExact = 1 << 24;
  const auto exact = [](double v) { return static_cast<double>(static_cast<float>(v)) == v; };
  return src.originX >= 0 && src.originY >= 0 && src.lastX > src.originX && src.lastY > src.originY &&
         src.lastX < kExact && src.lastY < kExact && exact(rows.left) && exact(rows.right) &&
         exact(rows.top) && exact(rows.bottom);
}

bool floatRowVectorFits(const WarpSource &src, const WarpRows &rows, bool cubic) {
  if (!bilinear8uVectorFits(src, rows)) return false;
  if (!cubic) return true;
  return src.lastX - 3 >= src.originX && src.lastY - 3 >= src.originY && src.lastX <= src.imageLastX &&
         src.lastY <= src.imageLastY;
}

// ---- variant tables --------------------------------------------------------------------------------------

const NearestRowKernel kNearestScalar{
    "scalar",
    Isa::scalar,
    {{{nearestRow<Depth8u, false, 1>, nearestRow<Depth8u, false, 3>, nearestRow<Depth8u, false, 4>},
      {nearestRow<Depth8u, true, 1>, nearestRow<Depth8u, true, 3>, nearestRow<Depth8u, true, 4>}},
     {{nearestRow<Depth16u, false, 1>, nearestRow<Depth16u, false, 3>, nearestRow<Depth16u, false, 4>},
      {nearestRow<Depth16u, true, 1>, nearestRow<Depth16u, true, 3>, nearestRow<Depth16u, true, 4>}},
     {{nearestRow<Depth32f, false, 1>, nearestRow<Depth32f, false, 3>, nearestRow<Depth32f, false, 4>},
      {nearestRow<Depth32f, true, 1>, nearestRow<Depth32f, true, 3>, nearestRow<Depth32f, true, 4>}}}};
const FloatRowKernel kFloatRowsScalar{"scalar",
                                      Isa::scalar,
                                      {{{bilinearRow<Depth16u, false, 1>, bilinearRow<Depth16u, true, 1>},
                                        {bilinearRow<Depth32f, false, 1>, bilinearRow<Depth32f, true, 1>}},
                                       {{cubicRow<Depth16u, false, 1>, cubicRow<Depth16u, true, 1>},
                                        {cubicRow<Depth32f, false, 1>, cubicRow<Depth32f, true, 1>}}}};
const Bilinear8uRowKernel kBilinear8uScalar{
    "scalar",
    Isa::scalar,
    {{bilinearRow<Depth8u, false, 1>, bilinearRow<Depth8u, false, 3>, bilinearRow<Depth8u, false, 4>},
     {bilinearRow<Depth8u, true, 1>, bilinearRow<Depth8u, true, 3>, bilinearRow<Depth8u, true, 4>}}};
const Cubic8uRowKernel kCubic8uScalar{
    "scalar",
    Isa::scalar,
    {{cubicRow<Depth8u, false, 1>, cubicRow<Depth8u, false, 3>, cubicRow<Depth8u, false, 4>},
     {cubicRow<Depth8u, true, 1>, cubicRow<Depth8u, true, 3>, cubicRow<Depth8u, true, 4>}}};

#ifdef ZOX_HAVE_SSE2
// Exported by warp_nearest_sse2.cpp, warp_float_sse2.cpp, warp_bilinear_sse2.cpp, warp_cubic_sse2.cpp.
extern const NearestRowKernel kNearestSse2;
extern const FloatRowKernel kFloatRowsSse2;
extern const Bilinear8uRowKernel kBilinear8uSse2;
extern const Cubic8uRowKernel kCubic8uSse2;
#endif
#ifdef ZOX_HAVE_AVX2
extern const Bilinear8uRowKernel kBilinear8uAvx2;  // warp_bilinear_avx2.cpp
extern const Cubic8uRowKernel kCubic8uAvx2;        // warp_cubic_avx2.cpp
extern const NearestRowKernel kNearestAvx2;        // warp_nearest_avx2.cpp
#endif

namespace {
const NearestRowKernel *const kNearestRows[] = {
    &kNearestScalar,
#ifdef ZOX_HAVE_SSE2
    &kNearestSse2,
#endif
#ifdef ZOX_HAVE_AVX2
    &kNearestAvx2,
#endif
};
const FloatRowKernel *const kFloatRows[] = {
    &kFloatRowsScalar,
#ifdef ZOX_HAVE_SSE2
    &kFloatRowsSse2,
#endif
};
const Bilinear8uRowKernel *const kBilinear8uRows[] = {
    &kBilinear8uScalar,
#ifdef ZOX_HAVE_SSE2
    &kBilinear8uSse2,
#endif
#ifdef ZOX_HAVE_AVX2
    &kBilinear8uAvx2,
#endif
};
const Cubic8uRowKernel *const kCubic8uRows[] = {
    &kCubic8uScalar,
#ifdef ZOX_HAVE_SSE2
    &kCubic8uSse2,
#endif
#ifdef ZOX_HAVE_AVX2
    &kCubic8uAvx2,
#endif
};
const VariantTable<NearestRowKernel> kNearestTable(kNearestRows);
const VariantTable<FloatRowKernel> kFloatTable(kFloatRows);
const VariantTable<Bilinear8uRowKernel> kBilinear8uTable(kBilinear8uRows);
const VariantTable<Cubic8uRowKernel> kCubic8uTable(kCubic8uRows);
}  // namespace

const VariantTable<NearestRowKernel> &nearestRowTable() { return kNearestTable; }
const VariantTable<FloatRowKernel> &floatRowTable() { return kFloatTable; }
const VariantTable<Bilinear8uRowKernel> &bilinear8uRowTable() { return kBilinear8uTable; }
const VariantTable<Cubic8uRowKernel> &cubic8uRowTable() { return kCubic8uTable; }

WarpKernel warpKernel(int32_t kind, int32_t depth, bool planeOrder) {
  // Indexed by [bounded][depth index][plane]; the inside and destination kinds share the untested loop.
  static const WarpKernel table[2][3][2] = {
      {{warpRowsKernel<Depth8u, false, false>, warpRowsKernel<Depth8u, true, false>},
       {warpRowsKernel<Depth16u, false, false>, warpRowsKernel<Depth16u, true, false>},
       {warpRowsKernel<Depth32f, false, false>, warpRowsKernel<Depth32f, true, false>}},
      {{warpRowsKernel<Depth8u, false, true>, warpRowsKernel<Depth8u, true, true>},
       {warpRowsKernel<Depth16u, false, true>, warpRowsKernel<Depth16u, true, true>},
       {warpRowsKernel<Depth32f, false, true>, warpRowsKernel<Depth32f, true, true>}},
  };
  int32_t d;
  switch (depth & 0x7FFFFFFF) {
    case 8:
      d = 0;
      break;
    case 16:
      d = 1;
      break;
    case 32:
      d = 2;
      break;
    default:
      return nullptr;
  }
  return table[kind == kWarpBounded ? 1 : 0][d][planeOrder ? 1 : 0];
}

WarpKernel warpKernel1u(int32_t kind) {
  return kind == kWarpBounded ? warpRowsKernel1u<true> : warpRowsKernel1u<false>;
}

}  // namespace zox
