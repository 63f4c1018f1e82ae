// Region geometry: the processed rectangle and channels, first-sample addresses, and the tile grid.
#include <cstdint>

#include "image/image.hpp"
#include "image/region_layout.hpp"

namespace zox {
namespace {

int32_t nonNegative(int32_t v) { return v < 0 ? 0 : v; }

// Byte address computed in integers, so that a null imageData (a tiled header) gives a defined value.
uint8_t *offsetAddress(const void *base, std::ptrdiff_t offset) {
  return reinterpret_cast<uint8_t *>(reinterpret_cast<std::uintptr_t>(base) +
                                     static_cast<std::uintptr_t>(offset));
}

}  // namespace

PixelPoint regionOrigin(const ZoxImage *image) {
  if (!image || !image->roi) return {0, 0};
  return {nonNegative(image->roi->xOffset), nonNegative(image->roi->yOffset)};
}

bool roiSize(const ZoxImage *image, bool clip, RegionSize *size) {
  if (!image || !size) return false;
  const ZoxROI *roi = image->roi;
  if (!roi) {
    if (image->width <= 0 || image->height <= 0) return false;
    *size = {image->width, image->height};
    return true;
  }
  if (roi->width <= 0 || roi->height <= 0) return false;
  if (!clip) {
    *size = {roi->width, roi->height};
    return true;
  }
  if (roi->xOffset >= image->width || roi->yOffset >= image->height) return false;
  // A negative offset moves to 0 and shrinks the size by the same amount; the rectangle then ends at the
  // image's last column and row at the latest. 64-bit sums: offset + size may leave 32 bits.
  int64_t w = roi->width, h = roi->height;
  const int64_t x = roi->xOffset, y = roi->yOffset;
  if (x < 0) w += x;
  if (y < 0) h += y;
  const int64_t availW = int64_t(image->width) - (x < 0 ? 0 : x);
  const int64_t availH = int64_t(image->height) - (y < 0 ? 0 : y);
  if (w > availW) w = availW;
  if (h > availH) h = availH;
  // A rectangle wholly left of or above the image has nothing left after clipping.
  if (w <= 0 || h <= 0) return false;
  *size = {int32_t(w), int32_t(h)};
  return true;
}

bool commonRoiSize(const ZoxImage *a, const ZoxImage *b, const ZoxImage *c, bool clip, RegionSize *size) {
  RegionSize sa, sb;
  if (!size || !roiSize(a, clip, &sa) || !roiSize(b, clip, &sb)) return false;
  RegionSize r{sa.width < sb.width ? sa.width : sb.width, sa.height < sb.height ? sa.height : sb.height};
  if (c) {
    RegionSize sc;
    if (!roiSize(c, clip, &sc)) return false;
    if (sc.width < r.width) r.width = sc.width;
    if (sc.height < r.height) r.height = sc.height;
  }
  *size = r;
  return true;
}

int32_t colourChannels(const ZoxImage *image) {
  const bool trailingAlpha = image->alphaChannel != 0 && image->alphaChannel == image->nChannels;
  return trailingAlpha ? image->nChannels - 1 : image->nChannels;
}

int32_t processedChannels(const ZoxImage *image) {
  if (image->roi && image->roi->coi != 0) return 1;
  return colourChannels(image);
}

bool roiDataPointer(const ZoxImage *image, RoiData *out) {
  if (!image || !out) return false;
  // With no ROI every channel but the alpha channel is processed: an alpha-only image has none.
  if (!image->roi && image->nChannels == 1 && image->alphaChannel != 0) return false;
  const auto [x, y] = regionOrigin(image);
  const int32_t channel = image->roi && image->roi->coi != 0 ? image->roi->coi : 1;
  const std::ptrdiff_t step = image->widthStep;
  const std::ptrdiff_t planeSize = step * image->height;
  const std::ptrdiff_t bytes = sampleBytes(image->depth);
  std::ptrdiff_t offset = std::ptrdiff_t(y) * step;
  int32_t bitOffset = 0;
  if (image->depth == ZOX_DEPTH_1U) {
    bitOffset = x;
  } else if (image->dataOrder == ZOX_PLANAR) {
    offset += std::ptrdiff_t(x) * bytes + std::ptrdiff_t(channel - 1) * planeSize;
  } else {
    offset += (std::ptrdiff_t(x) * image->nChannels + (channel - 1)) * bytes;
  }
  out->data = offsetAddress(image->imageData, offset);
  out->rowStep = image->widthStep;
  out->channels = processedChannels(image);
  out->planeSize = planeSize;
  out->bitOffset = bitOffset;
  return true;
}

bool maskBitPointer(const ZoxImage *mask, MaskBits *out) {
  if (!mask || !out || mask->depth != ZOX_DEPTH_1U) return false;
  const auto [x, y] = regionOrigin(mask);
  out->data = offsetAddress(mask->imageData, std::ptrdiff_t(y) * mask->widthStep + x / 8);
  out->rowStep = mask->widthStep;
  out->bitOffset = x % 8;
  return true;
}

uint8_t *pixelAddress(const ZoxImage *image, int32_t x, int32_t y, int32_t channel) {
  const std::ptrdiff_t step = image->widthStep;
  const std::ptrdiff_t bytes = sampleBytes(image->depth);
  std::ptrdiff_t offset = std::ptrdiff_t(y) * step;
  if (image->dataOrder == ZOX_PLANAR)
    offset += std::ptrdiff_t(x) * bytes + std::ptrdiff_t(channel) * step * image->height;
  else
    offset += (std::ptrdiff_t(x) * image->nChannels + channel) * bytes;
  return offsetAddress(image->imageData, offset);
}

TileGrid tileGrid(const ZoxImage *image, int32_t width, int32_t height) {
  const auto [x, y] = regionOrigin(image);
  const ZoxTileInfo *info = image->tileInfo;
  const int32_t tw = info && info->tileWidth > 0 ? info->tileWidth : kUntiledTileSize;
  const int32_t th = info && info->tileHeight > 0 ? info->tileHeight : kUntiledTileSize;
  TileGrid g;
  g.offsetX = x % tw;
  g.offsetY = y % th;
  g.tileWidth = tw;
  g.tileHeight = th;
  g.firstCol = x / tw;
  g.firstRow = y / th;
  // (start + size - 1) / tile - start / tile + 1, in 64 bits: start + size may leave 32 bits.
  g.nCols = int32_t((int64_t(x) + width - 1) / tw - x / tw + 1);
  g.nRows = int32_t((int64_t(y) + height - 1) / th - y / th + 1);
  return g;
}

int32_t tileRowStep(const ZoxImage *image) {
  // Only a tiled header that passes the header checks has tiles to describe.
  if (!image || !image->tileInfo || checkImage(image) != 0) return 0;
  const RowLayout layout = rowLayout(image->tileInfo->tileWidth, image->depth, image->nChannels,
                                     image->dataOrder, image->alignment);
  return layout.valid ? layout.rowStep : 0;
}

}  // namespace zox
