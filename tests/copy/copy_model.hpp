// An independent model of zoxCopy for plain images: rectangle, channels, effective mask, sample by sample.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace copytest {

// Columns of the ROI that lie inside the image. A ROI from column 4 with width 30 on a 9-column
// image gives min(30, 5) = 5. A ROI that starts at or past the right edge gives zero or less, and
// the loops in modelCopy then make no pass.
inline int32_t clippedW(const ZoxImage *im) {
  return im->roi ? std::min(im->roi->width, im->width - im->roi->xOffset) : im->width;
}
inline int32_t clippedH(const ZoxImage *im) {
  return im->roi ? std::min(im->roi->height, im->height - im->roi->yOffset) : im->height;
}
inline int32_t offX(const ZoxImage *im) { return im->roi ? im->roi->xOffset : 0; }
inline int32_t offY(const ZoxImage *im) { return im->roi ? im->roi->yOffset : 0; }

// Zero-based channels that take part. A non-zero coi is one-based and wins over the alpha rule;
// otherwise a non-zero alphaChannel drops the last channel, so one channel with alpha gives an
// empty list.
inline std::vector<int32_t> channelsOf(const ZoxImage *im) {
  std::vector<int32_t> out;
  if (im->roi && im->roi->coi) return {im->roi->coi - 1};
  for (int32_t c = 0; c < im->nChannels - (im->alphaChannel ? 1 : 0); ++c) out.push_back(c);
  return out;
}

// Pixels are packed from the most significant bit: x = 10 reads byte 1 shifted right by 5.
// modelCopy reads 1U source pixels with it too.
inline bool maskBit(const ZoxImage *m, int32_t x, int32_t y) {
  const uint8_t *row = static_cast<const uint8_t *>(m->imageData) + std::ptrdiff_t(y) * m->widthStep;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// The base is passed apart from the header so that the destination's header can address
// modelCopy's output vector. The low byte of depth counts bits, so 1U would give 0 bytes per
// sample and must not come here.
inline uint8_t *sample(const ZoxImage *im, uint8_t *base, int32_t x, int32_t y, int32_t c) {
  const std::ptrdiff_t bytes = (im->depth & 0xFF) / 8;
  std::ptrdiff_t off = std::ptrdiff_t(y) * im->widthStep;
  if (im->dataOrder == ZOX_PLANAR)
    off += std::ptrdiff_t(c) * im->widthStep * im->height + x * bytes;
  else
    off += (std::ptrdiff_t(x) * im->nChannels + c) * bytes;
  return base + off;
}

// The destination's bytes after the copy: rectangle the smallest clipped region over source, destination
// and their masks; a pixel is written where every (distinct) mask allows, each mask from its ROI offset.
inline std::vector<uint8_t> modelCopy(const ZoxImage *src, const ZoxImage *dst) {
  const uint8_t *sd = static_cast<const uint8_t *>(src->imageData);
  std::vector<uint8_t> out(static_cast<const uint8_t *>(dst->imageData),
                           static_cast<const uint8_t *>(dst->imageData) + dst->dataSize);
  std::vector<const ZoxImage *> masks;
  if (dst->maskImage) masks.push_back(dst->maskImage);
  // Masks are told apart by header address, so one mask named by both images is tested once.
  if (src->maskImage && src->maskImage != dst->maskImage) masks.push_back(src->maskImage);
  int32_t w = std::min(clippedW(src), clippedW(dst)), h = std::min(clippedH(src), clippedH(dst));
  for (const ZoxImage *m : masks) w = std::min(w, clippedW(m)), h = std::min(h, clippedH(m));
  const std::vector<int32_t> sc = channelsOf(src), dc = channelsOf(dst);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool allowed = true;
      for (const ZoxImage *m : masks) allowed = allowed && maskBit(m, offX(m) + x, offY(m) + y);
      if (!allowed) continue;
      const int32_t sx = offX(src) + x, sy = offY(src) + y, dx = offX(dst) + x, dy = offY(dst) + y;
      // Up to eight 1U pixels share a byte, so only the one bit is changed and its neighbours
      // stay.
      if (dst->depth == ZOX_DEPTH_1U) {
        const bool v = maskBit(src, sx, sy);
        uint8_t &b = out[std::size_t(std::ptrdiff_t(dy) * dst->widthStep + dx / 8)];
        const uint8_t bit = uint8_t(0x80u >> (dx % 8));
        b = v ? uint8_t(b | bit) : uint8_t(b & ~bit);
        continue;
      }
      const std::size_t bytes = std::size_t((dst->depth & 0xFF) / 8);
      for (std::size_t k = 0; k < sc.size() && k < dc.size(); ++k)
        std::memcpy(sample(dst, out.data(), dx, dy, dc[k]),
                    sample(src, const_cast<uint8_t *>(sd), sx, sy, sc[k]), bytes);
    }
  return out;
}

}  // namespace copytest
