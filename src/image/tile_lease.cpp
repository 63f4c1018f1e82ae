// Tile leases: one requested tile held until release, and the plain header that describes a tile.
#include <cstdint>
#include <utility>

#include "image/image.hpp"

namespace zox {

TileLease::TileLease(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode)
    : image_(image), tileX_(tileX), tileY_(tileY) {
  ZoxTileInfo *info = image ? image->tileInfo : nullptr;
  if (!info || !info->callBack) return;
  // tileData still holds the last released tile's address; a callback that refuses without storing null
  // must not hand that tile out again.
  info->tileData = nullptr;
  info->callBack(image, tileX, tileY, mode);
  // A null address means the tile could not be had; nothing is held then, so nothing is released.
  data_ = static_cast<uint8_t *>(info->tileData);
}

TileLease::TileLease(TileLease &&o) noexcept
    : image_(o.image_), tileX_(o.tileX_), tileY_(o.tileY_), data_(std::exchange(o.data_, nullptr)) {}

TileLease &TileLease::operator=(TileLease &&o) noexcept {
  if (this != &o) {
    release();
    image_ = o.image_;
    tileX_ = o.tileX_;
    tileY_ = o.tileY_;
    data_ = std::exchange(o.data_, nullptr);
  }
  return *this;
}

void TileLease::release() {
  if (!data_) return;
  // The callback tells held tiles apart by the address it handed out for each.
  ZoxTileInfo *info = image_->tileInfo;
  info->tileData = data_;
  data_ = nullptr;
  info->callBack(image_, tileX_, tileY_, ZOX_TILE_RELEASE);
}

ZoxImage tileHeader(const ZoxImage *image, void *tileData, ZoxROI *roi) {
  ZoxImage h = *image;
  const ZoxTileInfo &t = *image->tileInfo;
  h.width = t.tileWidth;
  h.height = t.tileHeight;
  h.widthStep = tileRowStep(image);
  const int64_t size = int64_t(h.widthStep) * h.height * (h.dataOrder == ZOX_PLANAR ? h.nChannels : 1);
  h.dataSize = size > INT32_MAX ? 0 : int32_t(size);
  h.imageData = tileData;
  h.tileInfo = nullptr;
  h.maskImage = nullptr;
  h.roi = roi;
  h.allocatedData = nullptr;
  return h;
}

}  // namespace zox
