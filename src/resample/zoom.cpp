// zoxZoom: argument checks, mode and mapping, the source region and destination rectangle, the effective
// mask, and the blocks that tiling cuts the work into.
//
// Positions, tables and the effective mask are made once for the whole destination rectangle; every block
// (a destination tile, or a 64 x 64 cell on the destination grid when only the source is tiled) takes its
// part of them, so tiled results equal untiled ones bit for bit. An untiled call with more than one thread
// splits the destination rows into bands that share the tables, each with its own working rows.
#include "resample/zoom.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "frame/frame.hpp"
#include "frame/parallel.hpp"
#include "image/image.hpp"
#include "resample/zoom_block.hpp"

namespace zox {

namespace {

using zoom::Axis;
using zoom::BlockGeometry;
using zoom::BlockPlan;
using zoom::Context;
using zoom::DstView;
using zoom::idx;
using zoom::RowScratch;
using zoom::SrcView;

constexpr ReportSite kSite{"zoxZoom", "zoxZoom"};
// Scratch (tables, row buffers, the mask header) that cannot be had.
constexpr const char *kNoMemoryText = "Out of memory";
constexpr int32_t kNoMemoryLine = 500;
// Block size on the destination grid when only the source is tiled.
constexpr int32_t kSourceTiledBlock = 64;

int32_t elementBytes(int32_t depth) { return depth == ZOX_DEPTH_1U ? 0 : sampleBytes(depth); }

bool alphaOnly(const ZoxImage *image) { return image->alphaChannel != 0 && image->nChannels == 1; }

int32_t coiOf(const ZoxImage *image) { return image->roi ? image->roi->coi : 0; }

int32_t noMemory() { return report(kSite, ZOX_STATUS_NO_MEMORY, kNoMemoryText, kNoMemoryLine); }

// The checks, in their order; false ends the call with *result.
bool checkArguments(const ZoxImage *srcImage, const ZoxImage *dstImage, int32_t xDst, int32_t xSrc,
                    int32_t yDst, int32_t ySrc, int32_t interpolate, int32_t *result) {
  if (validateImage(srcImage) != 0) {
    *result = report(kSite, getErrorStatus(), "Incorrect Image", 811);
    return false;
  }
  if (validateImage(dstImage) != 0) {
    *result = report(kSite, getErrorStatus(), "Incorrect Image", 812);
    return false;
  }
  if (interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC)
    report(kSite, ZOX_STATUS_BAD_ARG,
           "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC",
           813);
  if (srcImage->depth != dstImage->depth)
    report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->depth != dstImage->depth", 814);
  const int32_t depth = srcImage->depth;
  if (depth != ZOX_DEPTH_1U && depth != ZOX_DEPTH_8U && depth != ZOX_DEPTH_16U && depth != ZOX_DEPTH_32F)
    report(kSite, ZOX_STATUS_BAD_ARG,
           "srcImage->depth != ZOX_DEPTH_1U && srcImage->depth != ZOX_DEPTH_8U && srcImage->depth != "
           "ZOX_DEPTH_16U && srcImage->depth != ZOX_DEPTH_32F",
           815);
  // 1U rows look the same in either order (a source mask is resized into a pixel-order mask).
  if (depth != ZOX_DEPTH_1U && srcImage->dataOrder != dstImage->dataOrder)
    report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->dataOrder != dstImage->dataOrder", 816);
  if (xDst <= 0 || xSrc <= 0) report(kSite, ZOX_STATUS_BAD_ARG, "xDst <= 0 || xSrc <= 0", 817);
  if (yDst <= 0 || ySrc <= 0) report(kSite, ZOX_STATUS_BAD_ARG, "yDst <= 0 || ySrc <= 0", 818);
  const int32_t status = getErrorStatus();
  if (status < 0) {
    *result = status;
    return false;
  }
  return true;
}

// The mode after the small-image and 1U rules, the scale factors, and the step and start of each axis.
struct Mapping {
  int32_t mode;
  double sx, sy;
  Axis ax, ay;
};
Mapping settleMapping(const ZoxImage *srcImage, int32_t xDst, int32_t xSrc, int32_t yDst, int32_t ySrc,
                      int32_t interpolate) {
  Mapping m{};
  m.mode = interpolate;
  if (srcImage->depth == ZOX_DEPTH_1U || srcImage->width < 2 || srcImage->height < 2)
    m.mode = ZOX_INTER_NN;
  else if ((srcImage->width < 4 || srcImage->height < 4) && m.mode == ZOX_INTER_CUBIC)
    m.mode = ZOX_INTER_LINEAR;
  const ZoxROI *sroi = srcImage->roi;
  m.sx = static_cast<double>(xSrc) / xDst;
  m.sy = static_cast<double>(ySrc) / yDst;
  const int32_t srcW = sroi ? sroi->width : srcImage->width;
  const int32_t srcH = sroi ? sroi->height : srcImage->height;
  const double wS = static_cast<double>(xDst) * srcW / xSrc;
  const double hS = static_cast<double>(yDst) * srcH / ySrc;
  const bool xInt = std::max(xDst, xSrc) % std::min(xDst, xSrc) == 0;
  const bool yInt = std::max(yDst, ySrc) % std::min(yDst, ySrc) == 0;
  if (m.mode == ZOX_INTER_NN && xInt)
    m.ax.map = srcW / wS;
  else
    m.ax.map = wS > 1 ? (srcW - 1) / (wS - 1) : 0.0;
  if (m.mode == ZOX_INTER_NN && yInt)
    m.ay.map = srcH / hS;
  else
    m.ay.map = hS > 1 ? (srcH - 1) / (hS - 1) : 0.0;
  m.ax.start = (m.mode == ZOX_INTER_NN && !xInt) ? 0.5 : 0.0;
  m.ay.start = (m.mode == ZOX_INTER_NN && !yInt) ? 0.5 : 0.0;
  return m;
}

// The source region (sampled from its origin, usable up to the image's edge, limited by a source mask) and
// the destination rectangle. False when there is nothing to write.
bool settleRegions(const ZoxImage *srcImage, const ZoxImage *dstImage, Mapping *m, Context *cx) {
  const ZoxROI *sroi = srcImage->roi;
  cx->srcX = sroi ? sroi->xOffset : 0;
  cx->srcY = sroi ? sroi->yOffset : 0;
  if (cx->srcX >= srcImage->width || cx->srcY >= srcImage->height) return false;
  int32_t srcRegW = std::min(sroi ? sroi->width : srcImage->width, srcImage->width - cx->srcX);
  int32_t srcRegH = std::min(sroi ? sroi->height : srcImage->height, srcImage->height - cx->srcY);
  Axis &ax = m->ax, &ay = m->ay;
  ax.lastMem = ax.lastUse = srcImage->width - cx->srcX - 1;
  ay.lastMem = ay.lastUse = srcImage->height - cx->srcY - 1;
  if (srcImage->maskImage) {
    RegionSize ms;
    if (!roiSize(srcImage->maskImage, true, &ms)) return false;
    if (ms.width < srcRegW) {
      ax.lastUse -= srcRegW - ms.width;
      srcRegW = ms.width;
    }
    if (ms.height < srcRegH) {
      ay.lastUse -= srcRegH - ms.height;
      srcRegH = ms.height;
    }
  }
  ax.origin = cx->srcX;
  ay.origin = cx->srcY;
  ax.size = srcImage->width;
  ay.size = srcImage->height;

  const ZoxROI *droi = dstImage->roi;
  cx->dstX = droi ? droi->xOffset : 0;
  cx->dstY = droi ? droi->yOffset : 0;
  if (cx->dstX >= dstImage->width || cx->dstY >= dstImage->height) return false;
  int32_t dstW = std::min(droi ? droi->width : dstImage->width, dstImage->width - cx->dstX);
  int32_t dstH = std::min(droi ? droi->height : dstImage->height, dstImage->height - cx->dstY);
  if (dstImage->maskImage) {
    RegionSize ms;
    if (!roiSize(dstImage->maskImage, true, &ms)) return false;
    dstW = std::min(dstW, ms.width);
    dstH = std::min(dstH, ms.height);
  }
  cx->width = ax.count = std::min(dstW, std::max(1, idx(srcRegW / m->sx)));
  cx->height = ay.count = std::min(dstH, std::max(1, idx(srcRegH / m->sy)));
  return true;
}

// Visits the blocks of a tiled call, row by row, left to right: the destination's tiles, or 64 x 64 cells on
// the destination grid when only the source is tiled. visit(cellX, cellY, x, y, w, h) gets the block's
// absolute destination position and size and returns false to end the walk.
struct BlockGrid {
  int32_t cellW, cellH;
  int32_t x, y, width, height;  // the destination rectangle
};
template <class Visit>
void walkBlocks(const BlockGrid &g, Visit visit) {
  const int64_t endX = static_cast<int64_t>(g.x) + g.width, endY = static_cast<int64_t>(g.y) + g.height;
  for (int64_t y = g.y; y < endY;) {
    const int64_t cellY = y / g.cellH;
    const int64_t yEnd = std::min((cellY + 1) * g.cellH, endY);
    for (int64_t x = g.x; x < endX;) {
      const int64_t cellX = x / g.cellW;
      const int64_t xEnd = std::min((cellX + 1) * g.cellW, endX);
      if (!visit(static_cast<int32_t>(cellX), static_cast<int32_t>(cellY), static_cast<int32_t>(x),
                 static_cast<int32_t>(y), static_cast<int32_t>(xEnd - x), static_cast<int32_t>(yEnd - y)))
        return;
      x = xEnd;
    }
    y = yEnd;
  }
}

BlockGrid blockGrid(const ZoxImage *dstImage, const Context &cx) {
  const bool dstTiled = dstImage->tileInfo != nullptr;
  return BlockGrid{dstTiled ? dstImage->tileInfo->tileWidth : kSourceTiledBlock,
                   dstTiled ? dstImage->tileInfo->tileHeight : kSourceTiledBlock,
                   cx.dstX,
                   cx.dstY,
                   cx.width,
                   cx.height};
}

// Processed channels that differ: reported, once per block when tiles are involved (each with its
// destination tile held), and nothing is written.
int32_t reportChannelMismatch(const ZoxImage *srcImage, ZoxImage *dstImage, const Context &cx) {
  const int32_t line = (coiOf(srcImage) > 1 || coiOf(dstImage) > 1) ? 486 : 483;
  const bool srcTiled = srcImage->tileInfo != nullptr, dstTiled = dstImage->tileInfo != nullptr;
  if (!srcTiled && !dstTiled) return report(kSite, ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", line);
  int32_t result = 0;
  walkBlocks(blockGrid(dstImage, cx), [&](int32_t cellX, int32_t cellY, int32_t, int32_t, int32_t, int32_t) {
    TileLease tile;
    if (dstTiled) {
      tile = TileLease(dstImage, cellX, cellY, ZOX_TILE_WRITE);
      if (!tile) {
        result = report(kSite, ZOX_STATUS_ERROR, "Error get tile to write", srcTiled ? 1007 : 1487);
        return false;
      }
    }
    result = report(kSite, ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", line);
    return true;
  });
  return result;
}

void settleChannels(const ZoxImage *srcImage, const ZoxImage *dstImage, Context *cx) {
  const int32_t depth = srcImage->depth;
  cx->channels = processedChannels(srcImage);
  cx->srcChannel = coiOf(srcImage) > 0 ? coiOf(srcImage) - 1 : 0;
  cx->dstChannel = coiOf(dstImage) > 0 ? coiOf(dstImage) - 1 : 0;
  cx->pixelOrder = depth == ZOX_DEPTH_1U || srcImage->dataOrder == ZOX_INTERLEAVED;
  cx->srcPix = (depth != ZOX_DEPTH_1U && cx->pixelOrder) ? srcImage->nChannels : 1;
  cx->dstPix = (depth != ZOX_DEPTH_1U && cx->pixelOrder) ? dstImage->nChannels : 1;
}

// Effective mask: the source mask resized by nearest neighbour onto the rectangle, ANDed with the
// destination mask; or the destination mask alone. False ends the call with *result.
bool settleMask(const ZoxImage *srcImage, const ZoxImage *dstImage, const Mapping &m, Context *cx,
                ImageOwner *ownMask, int32_t *result) {
  const ZoxImage *effective = dstImage->maskImage;
  if (srcImage->maskImage) {
    const ZoxImage *sm = srcImage->maskImage;
    const int32_t width = cx->width, height = cx->height;
    ZoxImage *mask = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "GRAY", ZOX_INTERLEAVED, sm->origin, 4,
                                          width, height, nullptr, nullptr, 0, nullptr);
    if (!mask) {
      *result = noMemory();
      return false;
    }
    *ownMask = ImageOwner(mask, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
    zoxAllocateImage(mask, 1, 0);  // cleared: bits the resize does not reach stay defined
    int32_t mxSrc = idx(m.sx * width);
    if (mxSrc <= 0) mxSrc = idx(width / m.sx);
    int32_t mySrc = idx(m.sy * height);
    if (mySrc <= 0) mySrc = idx(height / m.sy);
    zoxResize(sm, mask, width, mxSrc, height, mySrc, ZOX_INTER_NN);
    if (getErrorStatus() < 0) {
      const int32_t r = report(kSite, ZOX_STATUS_BACKTRACE, "", 420);
      if (r != 0) {
        *result = r;
        return false;
      }
    }
    if (dstImage->maskImage) {
      zoxAnd(mask, dstImage->maskImage, mask);
      if (getErrorStatus() < 0) {
        const int32_t r = report(kSite, ZOX_STATUS_BACKTRACE, "", 428);
        if (r != 0) {
          *result = r;
          return false;
        }
      }
    }
    if (!mask->imageData) {  // its allocation failed and was reported: the status is negative
      *result = 0;
      return false;
    }
    effective = mask;
  }
  if (effective) {
    // Validated masks are untiled 1U images with data.
    if (!maskBitPointer(effective, &cx->mask) || !cx->mask.data) {
      if (getErrorStatus() >= 0) setErrorStatus(ZOX_STATUS_INTERNAL);
      *result = ZOX_STATUS_INTERNAL;
      return false;
    }
    cx->hasMask = true;
  }
  return true;
}

// Source view of an untiled source at (minCol, minRow) relative to the region origin.
SrcView untiledSource(const ZoxImage *src, const Context &cx, int32_t minCol, int32_t minRow) {
  const std::ptrdiff_t x = static_cast<std::ptrdiff_t>(cx.srcX) + minCol;
  const std::ptrdiff_t y = static_cast<std::ptrdiff_t>(cx.srcY) + minRow;
  const std::ptrdiff_t planeSize = static_cast<std::ptrdiff_t>(src->widthStep) * src->height;
  const uint8_t *data = static_cast<const uint8_t *>(src->imageData) + y * src->widthStep;
  SrcView v{};
  v.rowStep = src->widthStep;
  v.planeStep = planeSize;
  if (cx.depth == ZOX_DEPTH_1U) {
    v.base = data + x / 8;
    v.bit = static_cast<int32_t>(x % 8);
    return v;
  }
  const int32_t eb = elementBytes(cx.depth);
  v.base = data + x * cx.srcPix * eb +
           (cx.pixelOrder ? static_cast<std::ptrdiff_t>(cx.srcChannel) * eb : cx.srcChannel * planeSize);
  return v;
}

// Destination view of pixel (x, y) of an image laid out at data with the given steps.
DstView destination(uint8_t *data, std::ptrdiff_t rowStep, std::ptrdiff_t planeStep, const Context &cx,
                    int32_t x, int32_t y) {
  DstView v{};
  v.rowStep = rowStep;
  v.planeStep = planeStep;
  uint8_t *row = data + static_cast<std::ptrdiff_t>(y) * rowStep;
  if (cx.depth == ZOX_DEPTH_1U) {
    v.base = row + x / 8;
    v.bit = x % 8;
    return v;
  }
  const int32_t eb = elementBytes(cx.depth);
  v.base = row + static_cast<std::ptrdiff_t>(x) * cx.dstPix * eb +
           (cx.pixelOrder ? static_cast<std::ptrdiff_t>(cx.dstChannel) * eb : cx.dstChannel * planeStep);
  return v;
}

// One block on the calling thread: tables, working rows, all rows. False: no memory (nothing written).
bool zoomBlock(const Context &cx, const BlockGeometry &g) {
  BlockPlan plan(cx, g);
  RowScratch scratch;
  if (!plan.build() || !scratch.allocate(plan)) return false;
  zoom::zoomRows(plan, scratch, 0, g.bh);
  return true;
}

// Output elements a band must hold before another thread pays for itself: about 50 microseconds of work
// per band at the single-thread speed of each mode on 1920 x 1080 images (nearest about 0.4 ns per output
// element, bilinear 0.5 to 1.2 ns, cubic about 4 ns; see bench/zoom_bench.cpp).
int64_t minBandElements(int32_t mode) {
  switch (mode) {
    case ZOX_INTER_NN:
      return 131072;
    case ZOX_INTER_LINEAR:
      return 65536;
    default:
      return 16384;
  }
}

// The bytes [lo, hi) a view's rows span: `rows` rows of `rowBytes` in each of `planes` planes.
struct ByteSpan {
  std::uintptr_t lo, hi;
};
ByteSpan spanOf(const uint8_t *base, std::ptrdiff_t rowStep, std::ptrdiff_t planeStep, int32_t planes,
                int32_t rows, std::ptrdiff_t rowBytes) {
  const std::ptrdiff_t last =
      static_cast<std::ptrdiff_t>(planes - 1) * planeStep + static_cast<std::ptrdiff_t>(rows - 1) * rowStep;
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(base);
  const std::ptrdiff_t lo = std::min<std::ptrdiff_t>(0, last),
                       hi = std::max<std::ptrdiff_t>(0, last) + rowBytes;
  return ByteSpan{b + static_cast<std::uintptr_t>(lo), b + static_cast<std::uintptr_t>(hi)};
}

// Bands may run at once only when no band's writes can reach another band's reads or writes: the
// destination rows must not overlap one another, nor the source rows the call reads.
bool bandsAreIndependent(const BlockPlan &plan, int32_t srcRows) {
  if (plan.rowsOverlap) return false;
  const Context &cx = plan.cx;
  const BlockGeometry &g = plan.g;
  const int32_t eb = elementBytes(cx.depth);
  const int32_t planes = cx.pixelOrder ? 1 : cx.channels;
  const std::ptrdiff_t srcRowBytes = eb == 0 ? (g.src.bit + plan.srcSpan + 7) / 8 : plan.srcSpan * eb;
  const std::ptrdiff_t dstRowBytes =
      eb == 0 ? (g.dst.bit + g.bw + 7) / 8
              : (static_cast<std::ptrdiff_t>(g.bw - 1) * cx.dstPix + plan.ncRow) * eb;
  const ByteSpan s = spanOf(g.src.base, g.src.rowStep, g.src.planeStep, planes, srcRows, srcRowBytes);
  const ByteSpan d = spanOf(g.dst.base, g.dst.rowStep, g.dst.planeStep, planes, g.bh, dstRowBytes);
  return s.hi <= d.lo || d.hi <= s.lo;
}

// Neither image tiled: the whole rectangle is one block. With more than one thread its rows are cut into
// bands that share the block's tables; each band has its own working rows and starts with an empty cache
// of horizontal rows, so it makes every row exactly as the one-band walk does. All memory is had before
// any band runs: a call that fails writes nothing, with any thread count.
int32_t zoomUntiled(const ZoxImage *srcImage, ZoxImage *dstImage, const Context &cx) {
  BlockGeometry g{};
  int32_t maxRow = 0;
  zoom::tapRange(cx.mode, cx.cols, 0, cx.width, &g.minCol, &g.maxCol);
  zoom::tapRange(cx.mode, cx.rows, 0, cx.height, &g.minRow, &maxRow);
  g.src = untiledSource(srcImage, cx, g.minCol, g.minRow);
  g.dst =
      destination(static_cast<uint8_t *>(dstImage->imageData), dstImage->widthStep,
                  static_cast<std::ptrdiff_t>(dstImage->widthStep) * dstImage->height, cx, cx.dstX, cx.dstY);
  g.bx = g.by = 0;
  g.bw = cx.width;
  g.bh = cx.height;
  BlockPlan plan(cx, g);
  if (!plan.build()) return noMemory();
  const int64_t perRow = std::max<int64_t>(1, static_cast<int64_t>(plan.n) * plan.planes);
  int32_t bands = bandCount(cx.height, (minBandElements(cx.mode) + perRow - 1) / perRow);
  if (bands > 1 && !bandsAreIndependent(plan, maxRow - g.minRow + 1)) bands = 1;
  if (bands <= 1) {
    RowScratch scratch;
    if (!scratch.allocate(plan)) return noMemory();
    zoom::zoomRows(plan, scratch, 0, g.bh);
    return 1;
  }
  std::unique_ptr<RowScratch[]> scratch(new (std::nothrow) RowScratch[static_cast<size_t>(bands)]);
  if (!scratch) return noMemory();
  for (int32_t b = 0; b < bands; ++b)
    if (!scratch[b].allocate(plan)) return noMemory();
  runBands(bands, g.bh, [&](int32_t band, int32_t begin, int32_t end) -> int32_t {
    zoom::zoomRows(plan, scratch[band], begin, end);
    return 0;
  });
  return 1;
}

// Blocks: the destination's tiles, or 64 x 64 cells on the destination grid; row by row, left to right.
int32_t zoomTiled(const ZoxImage *srcImage, ZoxImage *dstImage, const Context &cx) {
  const bool srcTiled = srcImage->tileInfo != nullptr, dstTiled = dstImage->tileInfo != nullptr;
  const BlockGrid grid = blockGrid(dstImage, cx);
  const int32_t tileStep = dstTiled ? tileRowStep(dstImage) : 0;
  int32_t result = 1;
  walkBlocks(grid, [&](int32_t cellX, int32_t cellY, int32_t x, int32_t y, int32_t bw, int32_t bh) {
    BlockGeometry g{};
    g.bx = x - cx.dstX;
    g.by = y - cx.dstY;
    g.bw = bw;
    g.bh = bh;
    int32_t maxRow = 0;
    zoom::tapRange(cx.mode, cx.cols, g.bx, bw, &g.minCol, &g.maxCol);
    zoom::tapRange(cx.mode, cx.rows, g.by, bh, &g.minRow, &maxRow);

    // Source: the area the block's taps read (always inside the image), gathered from the tiles.
    AlignedPtr<uint8_t> copy;
    if (srcTiled) {
      const int32_t areaW = g.maxCol - g.minCol + 1, areaH = maxRow - g.minRow + 1;
      int32_t rowStep = 0;
      copy = readRegion(srcImage, cx.srcX + g.minCol, cx.srcY + g.minRow, areaW, areaH, &rowStep);
      if (!copy) {
        // The gather reports nothing (a refused source tile, or no memory for the copy): the failure is
        // stored without a report, so the caller's status shows that the call stopped.
        if (getErrorStatus() >= 0) setErrorStatus(ZOX_STATUS_ERROR);
        result = ZOX_STATUS_ERROR;
        return false;
      }
      g.src.rowStep = rowStep;
      g.src.planeStep = static_cast<std::ptrdiff_t>(rowStep) * areaH;
      g.src.bit = 0;
      const int32_t eb = elementBytes(cx.depth);
      g.src.base = copy.get() + (cx.depth == ZOX_DEPTH_1U ? 0
                                 : cx.pixelOrder          ? static_cast<std::ptrdiff_t>(cx.srcChannel) * eb
                                                          : cx.srcChannel * g.src.planeStep);
    } else {
      g.src = untiledSource(srcImage, cx, g.minCol, g.minRow);
    }

    TileLease tile;
    if (dstTiled) {
      tile = TileLease(dstImage, cellX, cellY, ZOX_TILE_WRITE);
      if (!tile) {
        result = report(kSite, ZOX_STATUS_ERROR, "Error get tile to write", srcTiled ? 1007 : 1487);
        return false;
      }
      g.dst = destination(tile.data(), tileStep, static_cast<std::ptrdiff_t>(tileStep) * grid.cellH, cx,
                          x - cellX * grid.cellW, y - cellY * grid.cellH);
    } else {
      g.dst = destination(static_cast<uint8_t *>(dstImage->imageData), dstImage->widthStep,
                          static_cast<std::ptrdiff_t>(dstImage->widthStep) * dstImage->height, cx, x, y);
    }

    if (!zoomBlock(cx, g)) {
      tile.release();
      result = noMemory();
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace

int32_t zoxZoom(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                int32_t ySrc, int32_t interpolate) {
  int32_t result = 0;
  if (!checkArguments(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate, &result)) return result;
  Mapping m = settleMapping(srcImage, xDst, xSrc, yDst, ySrc, interpolate);
  if (srcImage == dstImage)
    return report(kSite, ZOX_STATUS_BAD_ARG, "This function isn`t in-plase function", 855);
  if (alphaOnly(srcImage) || alphaOnly(dstImage)) return 0;

  Context cx;
  cx.depth = srcImage->depth;
  cx.mode = m.mode;
  if (!settleRegions(srcImage, dstImage, &m, &cx)) return 0;
  if (processedChannels(srcImage) != processedChannels(dstImage))
    return reportChannelMismatch(srcImage, dstImage, cx);
  settleChannels(srcImage, dstImage, &cx);

  ImageOwner ownMask;
  if (!settleMask(srcImage, dstImage, m, &cx, &ownMask, &result)) return result;

  const bool fixedPoint = cx.depth != ZOX_DEPTH_32F;
  if (!zoom::buildAxis(cx.mode, fixedPoint, m.ax, &cx.cols) ||
      !zoom::buildAxis(cx.mode, fixedPoint, m.ay, &cx.rows))
    return noMemory();

  if (!srcImage->tileInfo && !dstImage->tileInfo) return zoomUntiled(srcImage, dstImage, cx);
  return zoomTiled(srcImage, dstImage, cx);
}

}  // namespace zox
