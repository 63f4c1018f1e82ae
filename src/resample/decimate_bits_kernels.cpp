// Decimation kernels for 1-bit images: nearest (also for linear and cubic requests) and super-sampling.
//
// Arithmetic: bits of a row most significant first, from the view's bit offsets.
//   Nearest: destination bit = source bit (trunc(y), srcBit + trunc(x)), positions accumulated as in the
//     sample kernels.
//   Super-sampling: the area-weighted count of set bits under the cell [x, x + sx) x [y, y + sy) (edge
//     weights 1 - fraction, counted when above eps = (float)0.0001; a cell past the available bits or rows
//     moves back to end there, its moved edge weighted 0), then trunc(sum*n + 0.5) with n = 1/(sx*sy).
#include <algorithm>

#include "resample/decimate_kernel_parts.hpp"

namespace zox {
namespace {

inline int bitAt(const uint8_t *row, std::ptrdiff_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }
inline void putBit(uint8_t *row, std::ptrdiff_t bit, int value) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
  if (value) {
    row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | mask);
  } else {
    row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] & ~mask);
  }
}

}  // namespace

// Also used for linear and cubic requests (then without the half-pixel start).
int32_t decimateNearest1u(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = v.dstWidthSpan, H = rowsOf(v);
  const std::ptrdiff_t srcBit = v.srcChanStep, dstBit = v.dstChanStep;
  const std::ptrdiff_t srcRowBytes = v.srcRowStep / 8, dstRowBytes = v.dstRowStep / 8;
  const Axis ax(1, v.srcWidthSpan), ay(v.srcRowStep, v.srcHeightSpan);
  const double sx = v.sx, sy = v.sy;
  const RowBand band = rowBand(v, H);
  double y = replayed(*posY, sy, band.begin);
  for (std::ptrdiff_t i = band.begin; i < band.end; ++i, y += sy) {
    const uint8_t *s = v.src + ay.clamp(indexOf(y)) * srcRowBytes;
    uint8_t *d = v.dst + i * dstRowBytes;
    double x = *posX;
    for (std::ptrdiff_t j = 0; j < W; ++j, x += sx)
      putBit(d, dstBit + j, bitAt(s, srcBit + ax.clamp(indexOf(x))));
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

int32_t decimateSuper1u(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = v.dstWidthSpan, H = rowsOf(v);
  const std::ptrdiff_t srcBit = v.srcChanStep, dstBit = v.dstChanStep;
  const std::ptrdiff_t srcRowBytes = v.srcRowStep / 8, dstRowBytes = v.dstRowStep / 8;
  const std::ptrdiff_t endX = srcBit + v.srcWidthSpan;  // first bit past the available ones
  const std::ptrdiff_t availRows = v.srcRowStep > 0 ? v.srcHeightSpan / v.srcRowStep : 0;
  const double sx = v.sx, sy = v.sy, eps = kEpsilon;
  const double n = 1.0 / (sx * sy);
  auto row = [&](std::ptrdiff_t r) { return v.src + r * srcRowBytes; };
  auto countRow = [&](std::ptrdiff_t r, std::ptrdiff_t from, std::ptrdiff_t to) {  // set bits in [from, to)
    std::ptrdiff_t count = 0;
    const uint8_t *p = row(r);
    for (std::ptrdiff_t b = from; b < to; ++b) count += bitAt(p, b);
    return count;
  };
  auto countColumn = [&](std::ptrdiff_t col, std::ptrdiff_t from, std::ptrdiff_t to) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t r = from; r < to; ++r) count += bitAt(row(r), col);
    return count;
  };

  const RowBand band = rowBand(v, H);
  double y = replayed(*posY, sy, band.begin);
  for (std::ptrdiff_t i = band.begin; i < band.end; ++i, y += sy) {
    double cy = y;
    std::ptrdiff_t top = indexOf(cy), bottom = indexOf(cy + sy);
    double wTop = 1.0 - (cy - static_cast<double>(top)), wBottom = (cy + sy) - static_cast<double>(bottom);
    if (bottom >= availRows) {  // move the cell up to end at the last available row
      cy = std::max(0.0, static_cast<double>(availRows) - sy);
      bottom = availRows;
      wBottom = 0.0;
      top = indexOf(cy);
      wTop = 1.0 - (cy - static_cast<double>(top));
    }
    uint8_t *d = v.dst + i * dstRowBytes;
    double x = static_cast<double>(srcBit) + static_cast<double>(*posX);
    std::ptrdiff_t left = indexOf(x);
    for (std::ptrdiff_t j = 0; j < W; ++j, x += sx) {
      double cx = x;
      std::ptrdiff_t right = indexOf(cx + sx);
      double wLeft = 1.0 - (cx - static_cast<double>(left)), wRight = (cx + sx) - static_cast<double>(right);
      const std::ptrdiff_t nextLeft = right;
      if (right >= endX) {  // move the cell left to end at the last available bit
        cx = std::max(0.0, static_cast<double>(endX) - sx);
        right = endX;
        wRight = 0.0;
        left = indexOf(cx);
        wLeft = 1.0 - (cx - static_cast<double>(left));
      }
      std::ptrdiff_t inside = 0;
      for (std::ptrdiff_t r = top + 1; r < bottom; ++r) inside += countRow(r, left + 1, right);
      double sum = static_cast<double>(inside);
      if (wTop > eps) {
        sum += wTop * wLeft * bitAt(row(top), left);
        sum += wTop * static_cast<double>(countRow(top, left + 1, right));
        if (wRight > eps) sum += wTop * wRight * bitAt(row(top), right);
      }
      if (wBottom > eps) {
        sum += wBottom * wLeft * bitAt(row(bottom), left);
        sum += wBottom * static_cast<double>(countRow(bottom, left + 1, right));
        if (wRight > eps) sum += wBottom * wRight * bitAt(row(bottom), right);
      }
      if (wLeft > eps) sum += wLeft * static_cast<double>(countColumn(left, top + 1, bottom));
      if (wRight > eps) sum += wRight * static_cast<double>(countColumn(right, top + 1, bottom));
      putBit(d, dstBit + j, std::trunc(sum * n + 0.5) >= 1.0 ? 1 : 0);
      left = nextLeft;
    }
  }
  *posX = static_cast<float>(static_cast<double>(*posX) + static_cast<double>(W) * sx);
  *posY = static_cast<float>(static_cast<double>(*posY) + static_cast<double>(H) * sy);
  return 1;
}

}  // namespace zox
