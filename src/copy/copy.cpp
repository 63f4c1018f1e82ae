// zoxCopy: region and channel copy between images of one depth, plain or tiled, under the effective mask;
// zoxSet: clears or sets samples under a mask.
#include "copy/copy.hpp"

#include <algorithm>

#include "copy/copy_kernels.hpp"
#include "frame/parallel.hpp"
#include "image/image.hpp"

namespace zox {
namespace {

constexpr ReportSite kCopySite{"zoxCopy", "zoxsce"};
constexpr ReportSite kSetSite{"zoxSet", "zoxsce"};

const char kChannelSeqG[4] = {'G', 0, 0, 0};

int32_t roiCoi(const ZoxImage *image) { return image->roi ? image->roi->coi : 0; }

bool failed() { return getErrorStatus() < 0; }

// A private image that could not be made: header creation can fail without a report, so the missing
// memory is stored as the status first (a Backtrace report leaves the status as it is, and the call must not
// end with a report and a status of 0).
void storeMissingMemory() {
  if (getErrorStatus() >= 0) setErrorStatus(ZOX_STATUS_NO_MEMORY);
}

// The image that roiDataPointer refuses: no ROI, and its one channel is the alpha channel.
bool alphaOnly(const ZoxImage *image) {
  return !image->roi && image->nChannels == 1 && image->alphaChannel != 0;
}

// Pieces along one axis of the grid: the first runs to its tile's end, the last ends with the rectangle.
int32_t pieceSize(int32_t index, int32_t count, int32_t offset, int32_t tile, int32_t total) {
  if (count == 1) return total;
  if (index == 0) return tile - offset;
  if (index == count - 1) return (offset + total - 1) % tile + 1;
  return tile;
}

// A plain 1U header of the given size with its own pixel data; null when it cannot be had.
ImageOwner makeBitImage(int32_t order, int32_t origin, int32_t alignment, RegionSize size, bool fill,
                        int32_t value) {
  ZoxImage *image = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", kChannelSeqG, order, origin, alignment,
                                         size.width, size.height, nullptr, nullptr, 0, nullptr);
  if (!image) return ImageOwner();
  ImageOwner owner(image, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
  zoxAllocateImage(image, fill ? 1 : 0, value);
  if (!image->imageData) return ImageOwner();
  return owner;
}

// zoxSet's work on image, whose mask (if any) decides where; a mask that belongs to the calling routine
// may be inverted in place for the AND. owner is the header the caller passed for the image: the logic gets
// it in place of a private copy when the image is tiled.
int32_t setUnderMask(ZoxImage *image, ZoxImage *owner, int32_t value, ZoxImage *privateMask);

// The masked 1U copy: destination = (destination AND NOT mask) OR (source AND mask) over the rectangle.
// Everything that can fail before the destination is touched happens first, in private images filled with
// zeros (never heap contents): T = the effective mask, S = source AND T (the source, tiled or not, is read
// here). Only then is the destination written, in one step: S copied under T, which writes the rectangle's
// bits under the mask and nothing else (no row padding, no bit outside the rectangle). A failure up to that
// step leaves the destination as it was; a tile the destination's callback refuses during it can end the
// copy part-way. No caller header, ROI or mask is written.
// The logic reaches an untiled image through a private copy of its header without mask, a tiled one through
// the caller's own header, since its tile callback may know the image by the address it receives. The
// image's own mask then only repeats a restriction that T already carries: T lies within every mask of the
// two images.
void copyMasked1u(const ZoxImage *src, ZoxImage *dst, const ZoxImage *mask, RegionSize rect) {
  ImageOwner t = makeBitImage(mask->dataOrder, mask->origin, mask->alignment, rect, true, 0);
  ImageOwner selected =
      t ? makeBitImage(mask->dataOrder, mask->origin, mask->alignment, rect, true, 0) : ImageOwner();
  if (!t || !selected || failed()) {
    storeMissingMemory();
    report(kCopySite, ZOX_STATUS_BACKTRACE, "", 118);
    return;
  }
  ZoxImage maskOnly = *mask;
  maskOnly.maskImage = nullptr;
  zoxCopy(&maskOnly, t.get());
  if (failed()) {
    report(kCopySite, ZOX_STATUS_BACKTRACE, "", 118);
    return;
  }
  ZoxImage srcPlain = *src;
  srcPlain.maskImage = nullptr;
  zoxAnd(src->tileInfo ? src : &srcPlain, t.get(), selected.get());
  if (failed()) {
    report(kCopySite, ZOX_STATUS_BACKTRACE, "", 118);
    return;
  }
  // S under T, OR-ed with itself: every bit under T becomes S's bit, every other bit keeps its value.
  ZoxImage underT = *selected.get();
  underT.maskImage = t.get();
  ZoxImage dstPlain = *dst;
  dstPlain.maskImage = nullptr;
  ZoxImage *dstView = dst->tileInfo ? dst : &dstPlain;
  zoxOr(&underT, selected.get(), dstView);
  selected.reset();
  t.reset();
  if (failed()) report(kCopySite, ZOX_STATUS_BACKTRACE, "", 118);
}

// Tiled source or destination: pieces along the destination's grid (else the source's), each copied by a
// nested zoxCopy between private headers that describe the piece.
void copyTiled(const ZoxImage *src, ZoxImage *dst, const ZoxImage *mask, RegionSize rect) {
  const bool dstTiled = dst->tileInfo != nullptr;
  const bool srcTiled = src->tileInfo != nullptr;
  const TileGrid g = tileGrid(dstTiled ? dst : src, rect.width, rect.height);
  const PixelPoint so = regionOrigin(src), dO = regionOrigin(dst), mo = regionOrigin(mask);
  int32_t oy = 0;
  for (int32_t r = 0; r < g.nRows; ++r) {
    const int32_t ph = pieceSize(r, g.nRows, g.offsetY, g.tileHeight, rect.height);
    int32_t ox = 0;
    for (int32_t c = 0; c < g.nCols; ++c) {
      const int32_t pw = pieceSize(c, g.nCols, g.offsetX, g.tileWidth, rect.width);
      const int32_t col = g.firstCol + c, row = g.firstRow + r;
      ZoxROI srcRoi{roiCoi(src), so.x + ox, so.y + oy, pw, ph};
      ZoxROI dstRoi{roiCoi(dst), dO.x + ox, dO.y + oy, pw, ph};
      ZoxROI maskRoi{0, mo.x + ox, mo.y + oy, pw, ph};
      ZoxImage maskPiece{};
      if (mask) {
        maskPiece = *mask;
        maskPiece.roi = &maskRoi;
      }
      ZoxImage srcPiece = *src;
      srcPiece.maskImage = nullptr;
      srcPiece.tileInfo = nullptr;
      srcPiece.roi = &srcRoi;
      ZoxImage dstPiece = *dst;
      dstPiece.tileInfo = nullptr;
      dstPiece.roi = &dstRoi;
      TileLease lease;
      AlignedPtr<uint8_t> region;
      if (dstTiled) {
        lease = TileLease(dst, col, row, ZOX_TILE_WRITE);
        if (!lease) {
          report(kCopySite, ZOX_STATUS_ERROR, "Error get tile to write", 243);
          return;
        }
        dstRoi.xOffset = c == 0 ? g.offsetX : 0;
        dstRoi.yOffset = r == 0 ? g.offsetY : 0;
        dstPiece = tileHeader(dst, lease.data(), &dstRoi);
        if (srcTiled) {
          int32_t rowStep = 0;
          region = readRegion(src, so.x + ox, so.y + oy, pw, ph, &rowStep);
          if (!region || failed()) {
            report(kCopySite, ZOX_STATUS_BACKTRACE, "", 249);
            return;
          }
          srcPiece.width = pw;
          srcPiece.height = ph;
          srcPiece.widthStep = rowStep;
          // As for a tile's header: a block the 32-bit word cannot describe gets size 0.
          const int64_t bytes = int64_t(rowStep) * ph * (src->dataOrder == ZOX_PLANAR ? src->nChannels : 1);
          srcPiece.dataSize = bytes > INT32_MAX ? 0 : int32_t(bytes);
          srcPiece.imageData = region.get();
          srcPiece.allocatedData = nullptr;
          srcRoi.xOffset = 0;
          srcRoi.yOffset = 0;
        }
      } else {
        lease = TileLease(src, col, row, ZOX_TILE_READ);
        if (!lease) {
          report(kCopySite, ZOX_STATUS_ERROR, "Error get tile to read", 255);
          return;
        }
        srcRoi.xOffset = c == 0 ? g.offsetX : 0;
        srcRoi.yOffset = r == 0 ? g.offsetY : 0;
        srcPiece = tileHeader(src, lease.data(), &srcRoi);
      }
      dstPiece.maskImage = mask ? &maskPiece : nullptr;
      zoxCopy(&srcPiece, &dstPiece);
      lease.release();
      region.reset();
      ox += pw;
    }
    oy += ph;
  }
}

// The bytes an image's rows can occupy: every plane, every row at its full step.
struct ByteSpan {
  std::uintptr_t lo, hi;  // [lo, hi)
};
ByteSpan bufferSpan(const ZoxImage *image) {
  const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(image->imageData);
  const int64_t planes = image->dataOrder == ZOX_PLANAR ? image->nChannels : 1;
  return {lo, lo + static_cast<std::uintptr_t>(int64_t(image->widthStep) * image->height * planes)};
}
bool overlap(ByteSpan a, ByteSpan b) { return a.lo < b.hi && b.lo < a.hi; }

// Rows of a plain copy per band: a band moves at least this many bytes, so that starting it pays.
constexpr int64_t kCopyBandBytes = 1024 * 1024;

// Runs the kernel over the rectangle, in bands of rows when the caller asked for threads and the copy is
// large enough. Each band is the same kernel on its own rows: the bytes are those of one pass. A
// destination that shares memory with the source or the mask is copied in one pass (its result may
// depend on the order in which rows are written).
void runCopy(copy::CopyKernel kernel, const copy::CopyArgs &a, const ZoxImage *src, const ZoxImage *dst,
             const ZoxImage *mask, int64_t rowBytes) {
  const int64_t perRow = std::max<int64_t>(rowBytes, 1);
  int32_t bands = bandCount(a.height, (kCopyBandBytes + perRow - 1) / perRow);
  if (bands > 1) {
    const ByteSpan d = bufferSpan(dst);
    if (overlap(d, bufferSpan(src)) || (mask && overlap(d, bufferSpan(mask)))) bands = 1;
  }
  if (bands <= 1) {
    kernel(a);
    return;
  }
  runBands(bands, a.height, [&](int32_t, int32_t begin, int32_t end) -> int32_t {
    copy::CopyArgs b = a;
    b.src = a.src + static_cast<std::ptrdiff_t>(begin) * a.srcStep;
    b.dst = a.dst + static_cast<std::ptrdiff_t>(begin) * a.dstStep;
    if (a.mask) b.mask = a.mask + static_cast<std::ptrdiff_t>(begin) * a.maskStep;
    b.height = end - begin;
    kernel(b);
    return 0;
  });
}

// Plain images: the kernel of the table for the depth and layout.
void copyPlain(const ZoxImage *src, ZoxImage *dst, const ZoxImage *mask, RegionSize rect) {
  RoiData s{}, d{};
  if (!roiDataPointer(src, &s) || !roiDataPointer(dst, &d)) return;
  if (s.channels != d.channels) {
    report(kCopySite, ZOX_STATUS_BAD_ARG,
           "Number of processed channels of srcImage != Number of processed channels of dstImage", 281);
    return;
  }
  copy::CopyArgs a{};
  a.src = s.data;
  a.srcStep = s.rowStep;
  a.srcPlane = s.planeSize;
  a.srcPixel = src->nChannels;
  a.dst = d.data;
  a.dstStep = d.rowStep;
  a.dstPlane = d.planeSize;
  a.dstPixel = dst->nChannels;
  a.channels = s.channels;
  a.width = rect.width;
  a.height = rect.height;
  if (mask) {
    MaskBits m{};
    if (!maskBitPointer(mask, &m)) return;
    a.mask = m.data;
    a.maskStep = m.rowStep;
    a.maskBit = m.bitOffset;
  }
  if (dst->depth == ZOX_DEPTH_1U) {
    // An image whose only channel is its alpha channel has nothing to copy.
    if (a.channels == 0) return;
    a.srcBit = s.bitOffset;
    a.dstBit = d.bitOffset;
    runCopy(copy::copyBits1u, a, src, dst, mask, (int64_t(rect.width) + 7) / 8);
    return;
  }
  copy::CopyLayout layout;
  if (mask) {
    const bool bothSingle = src->nChannels == 1 && dst->nChannels == 1;
    layout = src->dataOrder == ZOX_PLANAR && !bothSingle ? copy::CopyLayout::PlanesMasked
                                                         : copy::CopyLayout::PixelsMasked;
  } else if (src->dataOrder == ZOX_PLANAR) {
    layout = copy::CopyLayout::Rows;
  } else if (src->nChannels == dst->nChannels && s.channels == src->nChannels) {
    // Every channel of both pixel-order images: a row is one run of width x nChannels samples.
    layout = copy::CopyLayout::Rows;
    a.width = rect.width * src->nChannels;
    a.channels = 1;
  } else {
    layout = copy::CopyLayout::Pixels;
  }
  const int64_t rowBytes = int64_t(rect.width) * s.channels * sampleBytes(dst->depth);
  runCopy(copy::copyKernel(sampleBytes(dst->depth), layout), a, src, dst, mask, rowBytes);
}

int32_t clampToDepth(int32_t depth, int32_t value) {
  switch (depth) {
    case ZOX_DEPTH_1U:
      return std::clamp(value, 0, 1);
    case ZOX_DEPTH_8U:
      return std::clamp(value, 0, 255);
    case ZOX_DEPTH_8S:
      return std::clamp(value, -128, 127);
    case ZOX_DEPTH_16U:
      return std::clamp(value, 0, 65535);
    case ZOX_DEPTH_16S:
      return std::clamp(value, -32768, 32767);
    default:
      return value;
  }
}

// Samples of other depths: a private image of the region's size filled with the value, copied in by zoxCopy
// under the image's own mask, ROI and channel of interest.
void setSamples(ZoxImage *image, int32_t value) {
  RegionSize size{};
  if (!roiSize(image, true, &size)) return;
  const int32_t channels = processedChannels(image);
  if (channels <= 0) return;
  static const char kModel[4] = {'G', 'R', 'A', 'Y'};
  ZoxImage *fill =
      zoxCreateImageHeader(channels, 0, image->depth, kModel, kChannelSeqG, image->dataOrder, image->origin,
                           4, size.width, size.height, nullptr, nullptr, 0, nullptr);
  if (!fill) {
    storeMissingMemory();
    return;
  }
  ImageOwner owner(fill, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
  if (image->depth == ZOX_DEPTH_32F)
    zoxAllocateImageFP(fill, 1, static_cast<float>(value));
  else
    zoxAllocateImage(fill, 1, clampToDepth(image->depth, value));
  if (!fill->imageData) {
    storeMissingMemory();
    return;
  }
  zoxCopy(fill, image);
}

int32_t setUnderMask(ZoxImage *image, ZoxImage *owner, int32_t value, ZoxImage *privateMask) {
  if (const int32_t status = validateImage(image)) {
    report(kSetSite, status, "Incorrect Image", 395);
    return status;
  }
  if (image->depth != ZOX_DEPTH_1U) {
    setSamples(image, value);
  } else {
    value = clampToDepth(ZOX_DEPTH_1U, value);
    // The logic writes a private copy without mask, or a tiled image through the caller's own header.
    ZoxImage plain = *image;
    plain.maskImage = nullptr;
    ZoxImage *target = owner->tileInfo ? owner : &plain;
    ZoxImage *mask = image->maskImage;
    RegionSize rect{};
    if (!mask) {
      // No mask: every bit of the region, through a private constant image.
      if (!roiSize(image, true, &rect)) return 0;
      ImageOwner constant = makeBitImage(ZOX_PLANAR, image->origin, 4, rect, true, value);
      if (!constant) {
        storeMissingMemory();
      } else if (value) {
        zoxOr(target, constant.get(), target);
      } else {
        zoxAnd(target, constant.get(), target);
      }
    } else {
      if (!commonRoiSize(image, mask, nullptr, true, &rect)) return 0;
      if (value == 1) {
        zoxOr(target, mask, target);
      } else if (mask == privateMask) {
        zoxXorS(mask, mask, 1);
        zoxAnd(target, mask, target);
        zoxXorS(mask, mask, 1);
      } else {
        // The caller's mask stays untouched: its inverse goes into a private image of the common size.
        ImageOwner inverse = makeBitImage(mask->dataOrder, mask->origin, mask->alignment, rect, true, 0);
        if (!inverse) storeMissingMemory();
        if (inverse) {
          ZoxImage maskOnly = *mask;
          maskOnly.maskImage = nullptr;
          zoxXorS(&maskOnly, inverse.get(), 1);
          zoxAnd(target, inverse.get(), target);
        }
      }
    }
  }
  if (failed()) {
    report(kSetSite, ZOX_STATUS_BACKTRACE, "", 433);
    return getErrorStatus();
  }
  return 0;
}

}  // namespace

int32_t zoxSet(ZoxImage *image, int32_t value) { return setUnderMask(image, image, value, nullptr); }

}  // namespace zox

void ZOX_STDCALL zoxCopy(const ZoxImage *srcImage, ZoxImage *dstImage) {
  using namespace zox;
  if (const int32_t status = validateImage(srcImage)) {
    report(kCopySite, status, "Incorrect Image", 61);
    return;
  }
  if (const int32_t status = validateImage(dstImage)) {
    report(kCopySite, status, "Incorrect Image", 62);
    return;
  }
  if (srcImage->depth != dstImage->depth)
    report(kCopySite, ZOX_STATUS_BAD_ARG, "srcImage->depth != dstImage->depth", 63);
  if (srcImage->origin != dstImage->origin)
    report(kCopySite, ZOX_STATUS_BAD_ARG, "srcImage->origin != dstImage->origin", 63);
  const bool orderFree =
      srcImage->depth == ZOX_DEPTH_1U || (srcImage->nChannels == 1 && dstImage->nChannels == 1);
  if (!orderFree && srcImage->dataOrder != dstImage->dataOrder)
    report(kCopySite, ZOX_STATUS_BAD_ARG, "srcImage->dataOrder != dstImage->dataOrder", 63);
  if (failed()) return;
  if (srcImage == dstImage) return;

  // Effective mask: one mask as it is, or the AND of two different ones in an image of this call's own.
  ImageOwner combined;
  const ZoxImage *mask = nullptr;
  const ZoxImage *srcMask = srcImage->maskImage, *dstMask = dstImage->maskImage;
  if (srcMask && dstMask && srcMask != dstMask) {
    RegionSize size{};
    if (!commonRoiSize(srcMask, dstMask, nullptr, true, &size)) return;
    ZoxImage *made = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", ZOX_PLANAR, srcMask->origin, 4,
                                          size.width, size.height, nullptr, nullptr, 0, nullptr);
    if (!made) {
      storeMissingMemory();
      report(kCopySite, ZOX_STATUS_BACKTRACE, "", 72);
      return;
    }
    combined = ImageOwner(made, ZOX_RELEASE_ALL);
    // Zero-filled: bits that the AND leaves unwritten (under the masks' own masks) then forbid writing.
    zoxAllocateImage(made, 1, 0);
    if (failed() || !made->imageData) {
      storeMissingMemory();
      report(kCopySite, ZOX_STATUS_BACKTRACE, "", 72);
      return;
    }
    zoxAnd(srcMask, dstMask, made);
    if (failed()) {
      report(kCopySite, ZOX_STATUS_BACKTRACE, "", 77);
      return;
    }
    mask = made;
  } else {
    mask = dstMask ? dstMask : srcMask;
  }

  RegionSize rect{};
  if (!commonRoiSize(srcImage, dstImage, mask, true, &rect)) return;

  // An image without ROI whose only channel is its alpha channel has nothing to copy, on every path.
  if (alphaOnly(srcImage) || alphaOnly(dstImage)) return;
  if (mask && dstImage->depth == ZOX_DEPTH_1U) {
    copyMasked1u(srcImage, dstImage, mask, rect);
    return;
  }
  if (srcImage->tileInfo || dstImage->tileInfo) {
    copyTiled(srcImage, dstImage, mask, rect);
    return;
  }
  copyPlain(srcImage, dstImage, mask, rect);
}
