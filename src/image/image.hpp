// Internal interface of the image model: header validation and release, pixel allocation, region geometry,
// tile leases, the region read, and the 1-bit logic with mask combination.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.hpp"
#include "zox.h"

namespace zox {

// ---- depth helpers ---------------------------------------------------------------------------------------
inline int32_t depthBits(int32_t depth) { return depth & 0x7FFFFFFF; }
// Bytes per sample; 0 for 1U (bit-addressed).
inline int32_t sampleBytes(int32_t depth) { return depthBits(depth) / 8; }

// ---- headers (header.cpp) --------------------------------------------------------------------------------
// Runs the header checks; stores a non-zero result as the thread's status without reporting; returns it.
int32_t validateImage(const ZoxImage *image);
// Frees the parts named by ZOX_RELEASE_* bits. Null does nothing.
void releaseImage(ZoxImage *image, int32_t parts);
// Gives an integer-depth (resp. 32F) header its own pixel data; failures are reported.
void zoxAllocateImage(ZoxImage *image, int32_t doFill, int32_t fillValue);
void zoxAllocateImageFP(ZoxImage *image, int32_t doFill, float fillValue);

// Owns a library-made header and releases the given parts of it on every path.
class ImageOwner {
 public:
  ImageOwner() = default;
  ImageOwner(ZoxImage *image, int32_t parts) : image_(image), parts_(parts) {}
  ImageOwner(const ImageOwner &) = delete;
  ImageOwner &operator=(const ImageOwner &) = delete;
  ImageOwner(ImageOwner &&o) noexcept : image_(o.image_), parts_(o.parts_) { o.image_ = nullptr; }
  ImageOwner &operator=(ImageOwner &&o) noexcept {
    if (this != &o) {
      reset();
      image_ = o.image_;
      parts_ = o.parts_;
      o.image_ = nullptr;
    }
    return *this;
  }
  ~ImageOwner() { reset(); }
  void reset() {
    if (image_) releaseImage(image_, parts_);
    image_ = nullptr;
  }
  ZoxImage *get() const { return image_; }
  ZoxImage *operator->() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }

 private:
  ZoxImage *image_ = nullptr;
  int32_t parts_ = 0;
};

// ---- region geometry (region_geometry.cpp) ---------------------------------------------------------------
struct RegionSize {
  int32_t width;
  int32_t height;
};
// The image's region (ROI or whole image), optionally clipped to the image. False when it is empty/refused.
bool roiSize(const ZoxImage *image, bool clip, RegionSize *size);
// Smallest width and height over two or three regions (a null third image is skipped).
bool commonRoiSize(const ZoxImage *a, const ZoxImage *b, const ZoxImage *c, bool clip, RegionSize *size);

struct RoiData {
  uint8_t *data;             // first processed sample (for 1U: the row's first byte)
  int32_t rowStep;           // widthStep
  int32_t channels;          // processed channel count
  std::ptrdiff_t planeSize;  // widthStep * height
  int32_t bitOffset;         // 1U only: the first pixel's column (bit offset from data)
};
// False for an image without ROI whose single channel is its alpha channel.
bool roiDataPointer(const ZoxImage *image, RoiData *out);
// The channels an operation works on. Validated headers hold an alpha channel only as the last one, so
// "less the alpha channel" and "less a trailing alpha channel" are the same count.
// colourChannels: nChannels less the alpha channel, whatever the ROI's channel of interest says.
int32_t colourChannels(const ZoxImage *image);
// processedChannels: 1 with a channel of interest, else colourChannels.
int32_t processedChannels(const ZoxImage *image);

struct PixelPoint {
  int32_t x, y;
};
// The region's top-left corner as operations address it: the ROI offset with negative values taken as 0;
// (0, 0) without ROI or for a null image.
PixelPoint regionOrigin(const ZoxImage *image);

struct MaskBits {
  uint8_t *data;  // byte holding the first bit
  int32_t rowStep;
  int32_t bitOffset;  // 0..7, most significant bit first
};
// False unless the image is 1U.
bool maskBitPointer(const ZoxImage *mask, MaskBits *out);

// Address of one sample (channel counted from 0) in either data order. Not for 1U.
uint8_t *pixelAddress(const ZoxImage *image, int32_t x, int32_t y, int32_t channel);

struct TileGrid {
  int32_t offsetX, offsetY;  // offset inside the first tile
  int32_t tileWidth, tileHeight;
  int32_t firstCol, firstRow;
  int32_t nCols, nRows;  // tile columns and rows touched
};
// Grid of a width x height rectangle at the image's ROI offset (negatives taken as 0). Untiled: 128 x 128.
TileGrid tileGrid(const ZoxImage *image, int32_t width, int32_t height);
// Row step of one tile of a valid tiled image; 0 for untiled, invalid or not describable in 32 bits.
int32_t tileRowStep(const ZoxImage *image);

// ---- tiles (tile_lease.cpp) ------------------------------------------------------------------------------
// Requests one tile (ZOX_TILE_READ or ZOX_TILE_WRITE) through the image's callback and holds it until
// release() or destruction, when tileData is set back to this tile's address and RELEASE is called.
class TileLease {
 public:
  TileLease() = default;
  TileLease(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode);
  TileLease(const TileLease &) = delete;
  TileLease &operator=(const TileLease &) = delete;
  TileLease(TileLease &&o) noexcept;
  TileLease &operator=(TileLease &&o) noexcept;
  ~TileLease() { release(); }
  // Null when the callback left no data (nothing is then held).
  uint8_t *data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  void release();

 private:
  const ZoxImage *image_ = nullptr;
  int32_t tileX_ = 0, tileY_ = 0;
  uint8_t *data_ = nullptr;
};

// A private header copy that describes one tile as a plain image: tileWidth x tileHeight, widthStep the tile
// row step, imageData the tile, no tiles, no mask, the given ROI record (may be null).
ZoxImage tileHeader(const ZoxImage *image, void *tileData, ZoxROI *roi);

// ---- region read (region_read.cpp) -----------------------------------------------------------------------
// A fresh buffer holding the w x h rectangle at image pixel (x, y), outside pixels filled by the border
// modes; planes * h rows of *rowStep bytes plus 16 spare bytes. Null on failure (nothing is held then).
AlignedPtr<uint8_t> readRegion(const ZoxImage *image, int32_t x, int32_t y, int32_t w, int32_t h,
                               int32_t *rowStep);
// The same rectangle into a caller's buffer of at least planes * h rows of the row step readRegion gives a
// region of width w (16 spare bytes after it). False when the image cannot be read.
bool readRegionInto(const ZoxImage *image, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t *buffer);

// ---- 1-bit logic and masks (bit_logic.cpp, mask_combine.cpp) ---------------------------------------------
void zoxAnd(const ZoxImage *srcImageA, const ZoxImage *srcImageB, ZoxImage *dstImage);
void zoxOr(const ZoxImage *srcImageA, const ZoxImage *srcImageB, ZoxImage *dstImage);
void zoxXorS(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t value);

enum MaskCombineCode : int32_t {
  kMaskAsIs = 0,      // zero or one mask, returned as it is (not owned)
  kMaskOwned = 1,     // a new mask, owned through *owner
  kMaskNoMemory = 2,  // the new mask could not be made
  kMaskEmpty = 3,     // the masks' common size is empty
};
// Effective mask of up to three masks (nulls skipped). *effective receives the mask to use (or null).
int32_t combineMasks(const ZoxImage *m1, const ZoxImage *m2, const ZoxImage *m3, ImageOwner *owner,
                     const ZoxImage **effective);

}  // namespace zox
