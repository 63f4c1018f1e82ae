// A straightforward box-mean reference: every box summed directly over the border-filled source.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/region_reference.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace blurref {

template <class T>
T load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void put(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// One source sample, as a double, at image pixel (X, Y) of channel ch (0-based), borders applied by the
// shared border model (rows above and below follow the top and bottom sides for both coordinates).
inline double sampleAt(const zoxtest::Image &img, int64_t X, int64_t Y, int32_t ch) {
  const ZoxImage *h = img.get();
  int64_t x = 0, y = 0;
  const int32_t side = zoxtest::referenceBorderSample(h, X, Y, &x, &y);
  if (side >= 0) {
    const int32_t v = h->borderValue[side];
    switch (h->depth) {
      case ZOX_DEPTH_1U:
        return (v & 1) ? 1.0 : 0.0;
      case ZOX_DEPTH_8U:
        return static_cast<uint8_t>(v);
      case ZOX_DEPTH_8S:
        return static_cast<int8_t>(v);
      case ZOX_DEPTH_16U:
        return static_cast<uint16_t>(v);
      case ZOX_DEPTH_16S:
        return static_cast<int16_t>(v);
      case ZOX_DEPTH_32S:
        return v;
      default:
        return static_cast<float>(v);
    }
  }
  const int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
  if (h->depth == ZOX_DEPTH_1U) return img.bit(xi, yi) ? 1.0 : 0.0;
  // memcpy: destinations may start at addresses that are not multiples of the sample size.
  const uint8_t *p = img.sampleAddress(xi, yi, ch);
  switch (h->depth) {
    case ZOX_DEPTH_8U:
      return load<uint8_t>(p);
    case ZOX_DEPTH_8S:
      return load<int8_t>(p);
    case ZOX_DEPTH_16U:
      return load<uint16_t>(p);
    case ZOX_DEPTH_16S:
      return load<int16_t>(p);
    case ZOX_DEPTH_32S:
      return load<int32_t>(p);
    default:
      return load<float>(p);
  }
}

// The product sum * s rounded toward zero to single precision (sum * s is exact in double for the sums the
// tests use).
inline float towardZero(double p) {
  float f = static_cast<float>(p);
  if (std::fabs(static_cast<double>(f)) > std::fabs(p)) f = std::nextafter(f, 0.0f);
  return f;
}

// The stored result of a box sum for a depth, as the library's arithmetic defines it.
inline double resultOf(int32_t depth, double sum, float s) {
  const double p = sum * static_cast<double>(s);
  switch (depth) {
    case ZOX_DEPTH_1U:
      return p >= 0.5 ? 1.0 : 0.0;
    case ZOX_DEPTH_32F:
      return towardZero(p);
    default:
      return std::trunc(p);
  }
}

inline float scaleOf(int32_t nCols, int32_t nRows) {
  return static_cast<float>(1.0 / (static_cast<double>(nCols) * static_cast<double>(nRows)));
}

// Stores a reference value into a destination sample.
inline void storeAt(zoxtest::Image &img, int32_t x, int32_t y, int32_t ch, double v) {
  if (img->depth == ZOX_DEPTH_1U) {
    img.setBit(x, y, v != 0.0);
    return;
  }
  uint8_t *p = img.sampleAddress(x, y, ch);
  switch (img->depth) {
    case ZOX_DEPTH_8U:
      put(p, static_cast<uint8_t>(v));
      break;
    case ZOX_DEPTH_8S:
      put(p, static_cast<int8_t>(v));
      break;
    case ZOX_DEPTH_16U:
      put(p, static_cast<uint16_t>(v));
      break;
    case ZOX_DEPTH_16S:
      put(p, static_cast<int16_t>(v));
      break;
    case ZOX_DEPTH_32S:
      put(p, static_cast<int32_t>(v));
      break;
    default:
      put(p, static_cast<float>(v));
  }
}

struct Rect {
  int32_t x, y, w, h, first, count;
};
// The processed rectangle and channels of an image (ROI clipped; alpha left out unless it is the coi).
inline Rect rectOf(const ZoxImage *img) {
  Rect r{0, 0, img->width, img->height, 0, img->nChannels - (img->alphaChannel ? 1 : 0)};
  if (img->roi) {
    r.x = img->roi->xOffset;
    r.y = img->roi->yOffset;
    r.w = std::min<int64_t>(img->roi->width, int64_t(img->width) - r.x);
    r.h = std::min<int64_t>(img->roi->height, int64_t(img->height) - r.y);
    if (img->roi->coi) r.first = img->roi->coi - 1, r.count = 1;
  }
  return r;
}

// Writes into expected (a copy of the destination before the call) what zoxBlur(src, dst, ...) must give.
// mask: optional function (i, j) -> bit over the processed rectangle.
template <class MaskFn>
void blurInto(const zoxtest::Image &src, zoxtest::Image &expected, int32_t nCols, int32_t nRows, int32_t ax,
              int32_t ay, int32_t w, int32_t h, MaskFn mask) {
  const Rect s = rectOf(src.get()), d = rectOf(expected.get());
  const float scale = scaleOf(nCols, nRows);
  for (int32_t c = 0; c < s.count; ++c)
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) {
        if (!mask(i, j)) continue;
        double sum = 0;
        for (int32_t r = 0; r < nRows; ++r)
          for (int32_t k = 0; k < nCols; ++k)
            sum += sampleAt(src, int64_t(s.x) + i - ax + k, int64_t(s.y) + j - ay + r, s.first + c);
        storeAt(expected, d.x + i, d.y + j, d.first + c, resultOf(src->depth, sum, scale));
      }
}

}  // namespace blurref
