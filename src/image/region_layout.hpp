// Row layout shared by the tile geometry, the region read and the buffers sized for it: sample sizes, planes and
// aligned row steps.
#pragma once

#include <cstdint>

#include "zox.h"

namespace zox {

// The header checks of validation (header.cpp), without storing the result as the thread's status.
int32_t checkImage(const ZoxImage *image);

// Untiled images count as tiled with tiles of this size.
constexpr int32_t kUntiledTileSize = 128;

struct RowLayout {
  bool valid;
  int32_t bits;        // bits per sample: 1, 8, 16 or 32
  int32_t planes;      // nChannels in plane order, else 1
  int32_t pixelBytes;  // bytes of one pixel within one plane (0 for 1U)
  int32_t rowStep;     // the row's bytes rounded up to a multiple of the alignment
};

// Layout of rows of `width` pixels: bits = width x bits per sample (x nChannels in pixel order), rounded up
// to a multiple of 8 x alignment bits, in bytes. Invalid for an unknown order, bit count or alignment, a
// non-positive width or channel count, a multi-channel 1U layout, or a row step beyond 32 signed bits.
inline RowLayout rowLayout(int32_t width, int32_t depth, int32_t nChannels, int32_t dataOrder,
                           int32_t alignment) {
  RowLayout l{false, depth & 0x7FFFFFFF, 1, 0, 0};
  if (dataOrder != ZOX_INTERLEAVED && dataOrder != ZOX_PLANAR) return l;
  if (l.bits != 1 && l.bits != 8 && l.bits != 16 && l.bits != 32) return l;
  if (alignment != 4 && alignment != 8 && alignment != 16 && alignment != 32) return l;
  if (width <= 0 || nChannels <= 0 || (l.bits == 1 && nChannels != 1)) return l;
  const int64_t perPixel = dataOrder == ZOX_INTERLEAVED ? int64_t(l.bits) * nChannels : l.bits;
  // Rows of more than 2^31 - 1 bytes cannot be described; this bound also keeps the product in 64 bits.
  if (perPixel > int64_t(INT32_MAX) * 8 / width) return l;
  const int64_t alignBits = 8 * int64_t(alignment);
  const int64_t step = ((int64_t(width) * perPixel + alignBits - 1) & ~(alignBits - 1)) >> 3;
  if (step > INT32_MAX) return l;
  l.planes = dataOrder == ZOX_PLANAR ? nChannels : 1;
  l.pixelBytes = int32_t(perPixel / 8);
  l.rowStep = int32_t(step);
  l.valid = true;
  return l;
}

}  // namespace zox
