// zoxYUV2RGB: checks, the choice of routine, and the walk over a tiled destination.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "color/color.hpp"
#include "frame/frame.hpp"
#include "frame/parallel.hpp"
#include "image/image.hpp"

namespace zox {
namespace {

constexpr ReportSite kYuvToRgb{"zoxYUV2RGB", "zoxcolor"};

// The 8U three-plane source into a pixel-order destination goes through the plane-to-pixel routine.
bool planesToPixels(const ZoxImage *src, const ZoxImage *dst) {
  return dst->dataOrder == ZOX_INTERLEAVED && src->depth == ZOX_DEPTH_8U && src->nChannels == 3 &&
         src->dataOrder == ZOX_PLANAR;
}

// The source rectangle of one destination piece at (x, y) of w x h, gathered with its border modes; null
// after a report (a source tile that could not be had, or no memory): the piece is then not converted.
AlignedPtr<uint8_t> readPiece(const ZoxImage *src, int32_t x, int32_t y, int32_t w, int32_t h,
                              int32_t *step) {
  AlignedPtr<uint8_t> region = readRegion(src, x, y, w, h, step);
  if (!region) report(kYuvToRgb, ZOX_STATUS_ERROR, "Error get tile to read", 740);
  return region;
}

// Converts a gathered piece into the destination. False after a report; the walk goes on with the next
// piece, as each piece stands alone.
bool convertRegion(const ZoxImage *src, const ZoxImage *dst, const uint8_t *region, int32_t srcStep,
                   int32_t w, int32_t h, uint8_t *dstData, int32_t dstStep, int32_t dstPlaneRows) {
  if (planesToPixels(src, dst)) {
    yuvPlanesToRgbPixels8u(dst, region, dstData, srcStep, h, w, dstStep, h);
    return true;
  }
  return ownYUV2RGB(src, dst, region, dstData, srcStep, h, w, dstStep, h, dstPlaneRows) == 0;
}

bool convertPiece(const ZoxImage *src, const ZoxImage *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                  uint8_t *dstData, int32_t dstStep, int32_t dstPlaneRows) {
  int32_t srcStep = 0;
  AlignedPtr<uint8_t> region = readPiece(src, x, y, w, h, &srcStep);
  return region && convertRegion(src, dst, region.get(), srcStep, w, h, dstData, dstStep, dstPlaneRows);
}

// Below this many pixels a band does not pay for its start (measured with bench/color_bench.cpp,
// BM_YUV2RGB_Threads, and `peer_table --threads 0 --size WxH`: with workers that spin before they sleep,
// 2^16 takes 1920x1080 pixels to pixels from 0.35 to 0.22 ms on 15 cores, 640x480 from 0.30 to 0.10 ms, and
// leaves 300x300 as it was).
constexpr int64_t kMinBandPixels = 1 << 16;

bool convertedDepth(int32_t depth) {
  return depth == ZOX_DEPTH_8U || depth == ZOX_DEPTH_16U || depth == ZOX_DEPTH_32S || depth == ZOX_DEPTH_32F;
}

// The bytes an image's rows span, from its geometry (the caller's dataSize is not relied on).
std::ptrdiff_t pixelBytes(const ZoxImage *image) {
  return static_cast<std::ptrdiff_t>(image->widthStep) * image->height *
         (image->dataOrder == ZOX_PLANAR ? image->nChannels : 1);
}

// Row j of both images touches only bytes that no other row touches: each image's rows are apart, and the
// two buffers are apart or are one buffer with one layout (a conversion in place).
bool rowsIndependent(const ZoxImage *src, const ZoxImage *dst, int32_t cols) {
  const int64_t bytes = (src->depth & 0xFF) / 8;
  auto apart = [&](const ZoxImage *im, int64_t samplesPerPixel) {
    return static_cast<int64_t>(im->widthStep) >= cols * bytes * samplesPerPixel;
  };
  if (!apart(src, src->dataOrder == ZOX_PLANAR ? 1 : src->nChannels)) return false;
  if (!apart(dst, dst->dataOrder == ZOX_PLANAR ? 1 : 3)) return false;
  const auto a = reinterpret_cast<std::uintptr_t>(src->imageData),
             b = reinterpret_cast<std::uintptr_t>(dst->imageData);
  if (a + static_cast<std::uintptr_t>(pixelBytes(src)) <= b ||
      b + static_cast<std::uintptr_t>(pixelBytes(dst)) <= a)
    return true;
  return a == b && src->widthStep == dst->widthStep && src->height == dst->height &&
         src->dataOrder == dst->dataOrder;
}

// The plain conversion of rows x cols, in bands of rows when the calling thread asked for more than one
// thread and the work pays for it. Bands convert disjoint rows with the same routines and plane sizes, so the
// bytes are those of one pass; depths without a routine take the single pass, which reports them.
int32_t convertPlain(const ZoxImage *src, ZoxImage *dst, int32_t rows, int32_t cols) {
  const auto *srcData = static_cast<const uint8_t *>(src->imageData);
  auto *dstData = static_cast<uint8_t *>(dst->imageData);
  const std::ptrdiff_t srcStep = src->widthStep, dstStep = dst->widthStep;
  const bool planes = planesToPixels(src, dst);
  auto convertRows = [&](int32_t begin, int32_t end) {
    const uint8_t *s = srcData + begin * srcStep;
    uint8_t *d = dstData + begin * dstStep;
    if (planes) {
      yuvPlanesToRgbPixels8u(dst, s, d, src->widthStep, end - begin, cols, dst->widthStep, src->height);
      return 0;
    }
    return ownYUV2RGB(src, dst, s, d, src->widthStep, end - begin, cols, dst->widthStep, src->height,
                      dst->height);
  };
  int32_t bands = 1;
  if (rows >= 2 && requestedThreads() > 1 && convertedDepth(src->depth) && rowsIndependent(src, dst, cols))
    bands = bandCount(rows, std::max<int64_t>(1, kMinBandPixels / std::max<int32_t>(cols, 1)));
  if (bands <= 1) return convertRows(0, rows);
  // Each band also sets the caller's rounding mode itself: the conversions round in it, and a worker's
  // copy of the caller's environment need not carry every rounding field (the SSE one on some runtimes).
  const int rounding = std::fegetround();
  return runBands(bands, rows, [&](int32_t, int32_t begin, int32_t end) {
    const RoundingModeGuard mode(rounding);
    return convertRows(begin, end);
  });
}

// A destination tile that cannot be had ends its tile row without a report; the failure is stored as the
// thread's status (the callback is not called) so that the caller can tell the call from a success.
void refusedTile(bool *converted) {
  setErrorStatus(ZOX_STATUS_ERROR);
  *converted = false;
}

// Tiled source or destination: the destination piece by piece (its tiles in row-major order, or the whole
// image as one piece), each piece's source read through readRegion so a smaller source is extended.
int32_t convertTiled(const ZoxImage *src, ZoxImage *dst) {
  const ZoxTileInfo *tiles = dst->tileInfo;
  if (!tiles) {
    return convertPiece(src, dst, 0, 0, dst->width, dst->height, static_cast<uint8_t *>(dst->imageData),
                        dst->widthStep, dst->height)
               ? 1
               : 0;
  }
  const int32_t tileWidth = tiles->tileWidth;
  const int32_t tileHeight = tiles->tileHeight;
  const int32_t step = tileRowStep(dst);
  // A tile whose rows or planes cannot be addressed in 32 bits cannot be written.
  const int64_t planes = dst->dataOrder == ZOX_PLANAR ? dst->nChannels : 1;
  if (step <= 0 || static_cast<int64_t>(step) * tileHeight * planes > INT32_MAX) {
    report(kYuvToRgb, ZOX_STATUS_BAD_TILE_SIZE, "Error tile size of dstImage", 726);
    return 0;
  }
  // In place (one tile descriptor for both images): each piece's source is read before its tile is taken
  // for writing, so the callback never has to hand out a tile it already holds.
  const bool inPlace = src->tileInfo == tiles;
  bool converted = true;
  for (int32_t row = 0; static_cast<int64_t>(row) * tileHeight < dst->height; ++row) {
    const int32_t y = row * tileHeight;
    const int32_t h = std::min(tileHeight, dst->height - y);
    for (int32_t col = 0; static_cast<int64_t>(col) * tileWidth < dst->width; ++col) {
      const int32_t x = col * tileWidth;
      const int32_t w = std::min(tileWidth, dst->width - x);
      if (inPlace) {
        int32_t srcStep = 0;
        AlignedPtr<uint8_t> region = readPiece(src, x, y, w, h, &srcStep);
        if (!region) {
          converted = false;
          continue;
        }
        TileLease tile(dst, col, row, ZOX_TILE_WRITE);
        if (!tile) {
          refusedTile(&converted);
          break;
        }
        if (!convertRegion(src, dst, region.get(), srcStep, w, h, tile.data(), step, tileHeight))
          converted = false;
        continue;
      }
      TileLease tile(dst, col, row, ZOX_TILE_WRITE);
      if (!tile) {
        refusedTile(&converted);
        break;
      }
      if (!convertPiece(src, dst, x, y, w, h, tile.data(), step, tileHeight)) converted = false;
    }
  }
  return converted ? 1 : 0;
}

}  // namespace

int32_t ownCheckColorModel(const ZoxImage *src, const ZoxImage *dst, const char *functionName,
                           const char *colorModel, int32_t colorModelLength, const char *channelSeq,
                           int32_t channelSeqLength) {
  const ReportSite site{functionName, "owncolor"};
  char text[96];
  if (std::strncmp(src->colorModel, colorModel, static_cast<size_t>(colorModelLength)) != 0) {
    std::snprintf(text, sizeof text, "src-> colorModel must be %.4s instead of %.4s", colorModel,
                  src->colorModel);
    report(site, ZOX_STATUS_BAD_ARG, text, 279);
    return 0;
  }
  if (std::strncmp(src->channelSeq, channelSeq, static_cast<size_t>(channelSeqLength)) != 0) {
    std::snprintf(text, sizeof text, "src-> channelSeq must be %.4s instead of %.4s", channelSeq,
                  src->channelSeq);
    report(site, ZOX_STATUS_BAD_ARG, text, 285);
    return 0;
  }
  if (src->roi || dst->roi) {
    report(site, ZOX_STATUS_BAD_ARG, "src & dst roi must be NULL", 289);
    return 0;
  }
  if (src->depth != dst->depth) {
    report(site, ZOX_STATUS_BAD_ARG, "src1->depth != src2->depth", 293);
    return 0;
  }
  const bool sameLayout = src->nChannels >= 3 && dst->nChannels == 3 && src->dataOrder == dst->dataOrder &&
                          src->origin == dst->origin;
  const bool planesToPixel8u = src->depth == ZOX_DEPTH_8U && src->nChannels == 3 &&
                               src->dataOrder == ZOX_PLANAR && dst->nChannels == 3 &&
                               dst->dataOrder == ZOX_INTERLEAVED;
  if (!sameLayout && !planesToPixel8u) {
    report(site, ZOX_STATUS_BAD_ARG,
           "(src->nChannels < 3 ) || (dst->nChannels != 3 ) || (src->depth != dst->depth) || "
           "(src->dataOrder != dst->dataOrder) || (src->origin != dst->origin)",
           302);
    return 0;
  }
  return 1;
}

}  // namespace zox

using namespace zox;

extern "C" {

// Returns 1 when the conversion ran, 0 when something was not converted: after a report (a tiled conversion
// reports each piece it could not convert and converts the others), or after a destination tile that could
// not be had, which ends its tile row and leaves ZOX_STATUS_ERROR as the thread's status without a report.
int32_t ZOX_STDCALL zoxYUV2RGB(const ZoxImage *srcImage, ZoxImage *dstImage) {
  if (int32_t status = validateImage(srcImage)) {
    report(kYuvToRgb, status, "Incorrect Image", 716);
    return 0;
  }
  if (int32_t status = validateImage(dstImage)) {
    report(kYuvToRgb, status, "Incorrect Image", 717);
    return 0;
  }
  if (!ownCheckColorModel(srcImage, dstImage, kYuvToRgb.function, "YUV", 3, "YUV", 3)) return 0;

  if (srcImage->tileInfo || dstImage->tileInfo) return convertTiled(srcImage, dstImage);

  // Plain images: the common size only.
  RegionSize size{};
  if (!commonRoiSize(srcImage, dstImage, nullptr, true, &size)) return 0;
  return convertPlain(srcImage, dstImage, size.height, size.width) == 0 ? 1 : 0;
}

}  // extern "C"
