// zoxDecimateBlur: argument checks, derived parameters, sampling tables, and the untiled, tiled-destination
// and tiled-source paths that hand pieces to the streaming kernels.
#include "resample/decimate_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/parallel.hpp"
#include "image/image.hpp"

namespace zox {
namespace dblur {
namespace {

constexpr ReportSite kSite{"zoxDecimateBlur", "zoxdext"};
// Report sites of this library's own: channel pairs that would reach past an image's channels, work buffers
// that cannot be had, a destination tile the callback refuses, a source region that cannot be read.
constexpr int32_t kLineSrcChannels = 1650;
constexpr int32_t kLineDstChannels = 1651;
constexpr int32_t kLineNoMemory = 1660;
constexpr int32_t kLineTileWrite = 1672;
constexpr int32_t kLineSourceRegion = 1676;

struct Rect {
  int32_t x, y, w, h;
};

// The region cut to the image where the ROI reaches beyond it.
Rect regionOf(const ZoxImage *im) {
  if (!im->roi) return {0, 0, im->width, im->height};
  Rect r{im->roi->xOffset, im->roi->yOffset, im->roi->width, im->roi->height};
  r.w = std::min(r.w, im->width - r.x);
  r.h = std::min(r.h, im->height - r.y);
  return r;
}

int32_t colourChannels(const ZoxImage *im) {
  if (im->roi && im->roi->coi != 0) return 1;
  return im->nChannels - (im->alphaChannel != 0 ? 1 : 0);
}
int32_t firstChannel(const ZoxImage *im) { return im->roi && im->roi->coi != 0 ? im->roi->coi - 1 : 0; }

// Index of a sampling position: p + 0.00001 - 0.5 to the nearest integer in the caller's rounding mode.
int32_t indexOf(double p) {
  const double v = std::nearbyint((p + 0.00001) - 0.5);
  return v >= double(INT32_MAX) ? INT32_MAX : (v <= double(INT32_MIN) ? INT32_MIN : static_cast<int32_t>(v));
}

// xStep: 1 at scale 1; else (W - 1) / (Wd - 1) with Wd = xDst * (W / xSrc) in double precision (the
// destination extent that W covers, not rounded), or 0 when Wd <= 1, i.e. at most one destination pixel.
double stepOf(double scale, int32_t size, int32_t dstCount, int32_t srcCount) {
  if (scale == 1.0) return 1.0;
  const double wd = double(dstCount) * (double(size) / double(srcCount));
  if (wd <= 1.0) return 0.0;
  return double(size - 1) / (wd - 1.0);
}

int32_t defaultMask(double scale) {
  const double m = std::nearbyint(scale + 0.00001);
  return m >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(m);
}

// Number of destination pixels along an axis: extent / scale + 0.00001 - 0.5 to the nearest integer.
int32_t dstCountOf(int32_t extent, double scale) {
  const double v = std::nearbyint((double(extent) / scale + 0.00001) - 0.5);
  return v >= double(INT32_MAX) ? INT32_MAX : (v <= double(INT32_MIN) ? INT32_MIN : static_cast<int32_t>(v));
}

// A sampling table: indices (and fractions for linear/cubic) of `count` destination pixels, padded entries 0.
struct Table {
  AlignedPtr<int32_t> index;
  AlignedPtr<float> frac;
  int32_t used = 0;  // source pixels covered by the sampling positions
};

bool buildTable(int32_t mode, bool columns, int32_t count, double step, int32_t extent, Table *t) {
  const std::ptrdiff_t entries =
      columns ? ((std::ptrdiff_t(count) + 7) & ~std::ptrdiff_t(7)) + 8 : std::ptrdiff_t(count) + mode + 2;
  t->index = AlignedPtr<int32_t>::allocate(entries);
  t->frac = AlignedPtr<float>::allocate(entries);
  if (!t->index || !t->frac) return false;
  std::fill(t->index.get(), t->index.get() + entries, 0);
  std::fill(t->frac.get(), t->frac.get() + entries, 0.0f);
  t->used = extent;
  if (mode == kNearest) {
    double p = 0.5;
    for (int32_t i = 0; i < count; ++i, p += step) t->index[i] = indexOf(p);
  } else {
    double p = 0.0;
    for (int32_t i = 0; i < count + mode; ++i, p += step) {
      const int32_t k = indexOf(p);
      t->index[i] = k;
      t->frac[i] = static_cast<float>(p - double(k));
    }
  }
  if (mode == kNearest || !columns) {
    int32_t &last = t->index[count - 1];
    if (last > extent - 1)
      last = extent - 1;
    else
      t->used = last + 1;
  } else {
    int32_t &last = t->index[count + mode - 1];
    if (last > extent - 1)
      last = extent;
    else
      t->used = last;
  }
  return true;
}

// Everything a call fixes before cutting the destination into pieces.
struct Plan {
  const ZoxImage *src;
  ZoxImage *dst;
  int32_t depth, mode, channels, srcChannel, dstChannel;
  int32_t srcPixStep, dstPixStep, sampleBytes;
  Rect srcRect, dstRect;
  int32_t dstW, dstH;
  Table cols, rows;
  int32_t xMask, yMask, shift, reach;
  float scale;
  bool wide;
  int32_t lanes;
  const Kernels8u *k8;
};

// Walked extent of a piece: the kernel's span from the used pixels, never less than the last needed box.
int32_t spanOf(int32_t used, int32_t mask, int32_t mode, int32_t lastIndex, int32_t reach) {
  const int64_t extra = mode == kCubic ? 3 : (mode == kLinear ? 1 : 0);
  const int64_t span = std::max<int64_t>(int64_t(used) + mask - 1 + extra, int64_t(lastIndex) + reach + mask);
  return span > INT32_MAX ? INT32_MAX : int32_t(span);
}

int32_t noMemory() {
  return report(kSite, ZOX_STATUS_NO_MEMORY, "Not enough memory for work buffers", kLineNoMemory);
}

// A work buffer of a piece that cannot be had. The untiled path reports it; the tiled paths end the call
// without a report of their own, but leave the status set so that the caller can tell the call failed.
int32_t pieceNoMemory(bool tiled) {
  if (!tiled) return noMemory();
  setErrorStatus(ZOX_STATUS_NO_MEMORY);
  return ZOX_STATUS_NO_MEMORY;
}

// How a piece is run: on the untiled source in place (reporting its failures), on a region read from a tiled
// source, or as one band of an untiled call (no report, no status read: the failure comes back as
// kBandNoMemory and the calling thread reports it).
enum class PieceRun { untiled, gathered, band };
constexpr int32_t kBandNoMemory = 2;

// A work buffer of a piece that cannot be had.
int32_t noMemoryFor(PieceRun how) {
  return how == PieceRun::band ? kBandNoMemory : pieceNoMemory(how == PieceRun::gathered);
}

// Allocates a piece's scratch; 1 when it may run, else the value the call returns.
int32_t allocateScratch(const Plan &pl, int32_t spanW, int32_t cols, PieceRun how,
                        AlignedPtr<uint8_t> *scratch) {
  *scratch = AlignedPtr<uint8_t>::allocate(scratchBytes(spanW, cols, pl.lanes));
  if (!*scratch) return noMemoryFor(how);
  if (how == PieceRun::band) return 1;
  const int32_t status = getErrorStatus();
  return status < 0 ? status : 1;
}

// Destination view of pixel (x, y) of a plain buffer with the given row step and plane height.
DestView destAt(const Plan &pl, uint8_t *base, int32_t rowStep, int32_t planeRows, int32_t x, int32_t y) {
  DestView d;
  d.rowStep = rowStep;
  d.pixStep = pl.dstPixStep;
  uint8_t *row = base + std::ptrdiff_t(y) * rowStep;
  if (pl.depth == ZOX_DEPTH_1U) {
    d.data = row;
    d.bitX = x;
    d.channelStep = 0;
  } else if (pl.dst->dataOrder == ZOX_PLANAR) {
    d.bitX = 0;
    d.channelStep = std::ptrdiff_t(rowStep) * planeRows;
    d.data = row + std::ptrdiff_t(x) * pl.sampleBytes + pl.dstChannel * d.channelStep;
  } else {
    d.bitX = 0;
    d.channelStep = pl.sampleBytes;
    d.data = row + (std::ptrdiff_t(x) * pl.dst->nChannels + pl.dstChannel) * pl.sampleBytes;
  }
  return d;
}

// Source view of a plain buffer whose pixel (0, 0) is at base.
SourceView sourceAt(const Plan &pl, const uint8_t *base, int32_t rowStep, int32_t planeRows) {
  SourceView v;
  v.rowStep = rowStep;
  v.pixStep = pl.srcPixStep;
  v.bitX = 0;
  if (pl.depth == ZOX_DEPTH_1U) {
    v.data = base;
    v.channelStep = 0;
  } else if (pl.src->dataOrder == ZOX_PLANAR) {
    v.channelStep = std::ptrdiff_t(rowStep) * planeRows;
    v.data = base + pl.srcChannel * v.channelStep;
  } else {
    v.channelStep = pl.sampleBytes;
    v.data = base + std::ptrdiff_t(pl.srcChannel) * pl.sampleBytes;
  }
  v.width = v.height = v.originX = v.originY = 0;
  return v;
}

// Destination columns [i0, i1) and rows [j0, j1) as one piece, indices made relative to the piece's first
// entries. gather: the source piece is read into a fresh buffer through the region read (border modes
// outside the source image); else the untiled source is read in place, outside pixels counting 0.
int32_t runRange(const Plan &pl, const DestView &dst, int32_t i0, int32_t i1, int32_t j0, int32_t j1,
                 PieceRun how) {
  const bool gather = how == PieceRun::gathered;
  const int32_t *ci = pl.cols.index.get();
  const int32_t *ri = pl.rows.index.get();
  const int32_t nc = i1 - i0, nr = j1 - j0;
  AlignedPtr<int32_t> colIndex = AlignedPtr<int32_t>::allocate(nc);
  AlignedPtr<int32_t> rowIndex = AlignedPtr<int32_t>::allocate(nr);
  if (!colIndex || !rowIndex) return noMemoryFor(how);
  if (how != PieceRun::band && getErrorStatus() < 0) return getErrorStatus();
  // The first entry is the smallest of a piece; min() only guards tables bent by a directed rounding mode.
  const int32_t c0 = *std::min_element(ci + i0, ci + i1), r0 = *std::min_element(ri + j0, ri + j1);
  for (int32_t i = 0; i < nc; ++i) colIndex[i] = ci[i0 + i] - c0;
  for (int32_t j = 0; j < nr; ++j) rowIndex[j] = ri[j0 + j] - r0;
  const int32_t lastCol = *std::max_element(colIndex.get(), colIndex.get() + nc);
  const int32_t lastRow = *std::max_element(rowIndex.get(), rowIndex.get() + nr);

  const int32_t usedW = pl.mode == kNearest ? ci[i1 - 1] - c0 + 1 : ci[i1 + pl.mode - 1] - c0;
  const int32_t usedH = ri[j1 - 1] - r0 + 1;
  Piece p{};
  p.channels = pl.channels;
  p.lanes = pl.lanes;
  p.xMask = pl.xMask;
  p.yMask = pl.yMask;
  p.scale = pl.scale;
  p.dst = dst;
  p.cols = nc;
  p.rows = nr;
  p.colIndex = colIndex.get();
  p.colFrac = pl.cols.frac.get() + i0;
  p.rowIndex = rowIndex.get();
  p.rowFrac = pl.rows.frac.get() + j0;
  p.spanW = spanOf(usedW, pl.xMask, pl.mode, lastCol, pl.reach);
  const int32_t spanH = spanOf(usedH, pl.yMask, pl.mode, lastRow, pl.reach);

  AlignedPtr<uint8_t> scratch;
  const int32_t ok = allocateScratch(pl, p.spanW, nc, how, &scratch);
  if (ok != 1) return ok;

  const int64_t x = int64_t(pl.srcRect.x) + c0 - pl.xMask / 2 - pl.shift;
  const int64_t y = int64_t(pl.srcRect.y) + r0 - pl.yMask / 2 - pl.shift;
  if (x < INT32_MIN || y < INT32_MIN) return how == PieceRun::band ? kBandNoMemory : noMemory();
  AlignedPtr<uint8_t> region;
  if (gather) {
    // The region holds one row more than the walk needs: the row that would enter the box after the last.
    const int32_t regionH = spanH < INT32_MAX ? spanH + 1 : spanH;
    int32_t rowStep = 0;
    region = readRegion(pl.src, int32_t(x), int32_t(y), p.spanW, regionH, &rowStep);
    if (!region) return report(kSite, ZOX_STATUS_ERROR, "Error get source region", kLineSourceRegion);
    p.src = sourceAt(pl, region.get(), rowStep, regionH);
    p.src.width = p.spanW;
    p.src.height = regionH;
  } else {
    p.src = sourceAt(pl, static_cast<const uint8_t *>(pl.src->imageData), pl.src->widthStep, pl.src->height);
    p.src.width = pl.src->width;
    p.src.height = pl.src->height;
    p.src.originX = int32_t(x);
    p.src.originY = int32_t(y);
  }
  runPiece(pl.depth, pl.mode, pl.wide, p, scratch.get(), *pl.k8);
  return 1;
}

// A band must stream about this many source samples to pay for its start (the column sums of the box rows
// above its first row are formed again in every band).
constexpr int64_t kBandWork = 1 << 18;

bool rangesOverlap(const ZoxImage *a, const ZoxImage *b) {
  const auto *pa = static_cast<const uint8_t *>(a->imageData),
             *pb = static_cast<const uint8_t *>(b->imageData);
  return pa < pb + b->dataSize && pb < pa + a->dataSize;
}

// Destination rows that share bytes (a row step below the row's length) must be written in order.
bool rowsOverlap(const ZoxImage *im) {
  const int64_t rowBytes = im->depth == ZOX_DEPTH_1U
                               ? (int64_t{im->width} + 7) / 8
                               : int64_t{im->width} * sampleBytes(im->depth) *
                                     (im->dataOrder == ZOX_INTERLEAVED ? im->nChannels : 1);
  return im->widthStep < rowBytes;
}

// Bands of an untiled call: the requested threads, each band streaming enough source rows. 32F column sums
// carry rounding from every row they slid over, so a 32F call stays one piece.
int32_t blurBands(const Plan &pl) {
  if (requestedThreads() <= 1 || pl.depth == ZOX_DEPTH_32F || pl.dstH < 2 || rowsOverlap(pl.dst) ||
      rangesOverlap(pl.src, pl.dst))
    return 1;
  const double srcRowsPerRow = std::max(1.0, double(pl.rows.used) / pl.dstH);
  const double rowWork = std::max(1.0, srcRowsPerRow * (double(pl.cols.used) + pl.xMask) * pl.channels);
  const int64_t minRows =
      std::max<int64_t>({1, int64_t(std::ceil(kBandWork / rowWork)), int64_t(2 * pl.yMask / srcRowsPerRow)});
  return bandCount(pl.dstH, minRows);
}

int32_t runUntiled(const Plan &pl) {
  const DestView d = destAt(pl, static_cast<uint8_t *>(pl.dst->imageData), pl.dst->widthStep, pl.dst->height,
                            pl.dstRect.x, pl.dstRect.y);
  const int32_t bands = blurBands(pl);
  if (bands <= 1) return runRange(pl, d, 0, pl.dstW, 0, pl.dstH, PieceRun::untiled);
  // Bands of destination rows, each streaming its own source rows from fresh column sums: integer sums do
  // not depend on where the walk started, so the bytes are those of one piece.
  const int32_t failed = runBands(bands, pl.dstH, [&](int32_t, int32_t begin, int32_t end) {
    const DestView band = destAt(pl, static_cast<uint8_t *>(pl.dst->imageData), pl.dst->widthStep,
                                 pl.dst->height, pl.dstRect.x, pl.dstRect.y + begin);
    return runRange(pl, band, 0, pl.dstW, begin, end, PieceRun::band) == 1 ? 0 : kBandNoMemory;
  });
  return failed ? noMemory() : 1;
}

int32_t runTiledDestination(const Plan &pl) {
  ZoxImage *dst = pl.dst;
  const ZoxTileInfo &info = *dst->tileInfo;
  const int32_t tw = info.tileWidth, th = info.tileHeight;
  const int32_t rowStep = tileRowStep(dst);
  const int64_t x0 = pl.dstRect.x, y0 = pl.dstRect.y;
  const int64_t x1 = x0 + pl.dstW, y1 = y0 + pl.dstH;  // exclusive
  for (int64_t ty = y0 / th; ty <= (y1 - 1) / th; ++ty) {
    const int64_t ya = std::max(y0, ty * th), yb = std::min(y1, (ty + 1) * th);
    for (int64_t tx = x0 / tw; tx <= (x1 - 1) / tw; ++tx) {
      const int64_t xa = std::max(x0, tx * tw), xb = std::min(x1, (tx + 1) * tw);
      TileLease tile(dst, int32_t(tx), int32_t(ty), ZOX_TILE_WRITE);
      if (!tile) return report(kSite, ZOX_STATUS_ERROR, "Error get tile to write", kLineTileWrite);
      const DestView d = destAt(pl, tile.data(), rowStep, th, int32_t(xa - tx * tw), int32_t(ya - ty * th));
      const int32_t r = runRange(pl, d, int32_t(xa - x0), int32_t(xb - x0), int32_t(ya - y0),
                                 int32_t(yb - y0), PieceRun::gathered);
      if (r != 1) return r;
      tile.release();
    }
  }
  return 1;
}

// Stripes along one axis of a tiled source: from the source image's size and the destination count.
int32_t stripeCount(int32_t imageSize, int32_t count) {
  int32_t n = imageSize > 1024 ? imageSize >> 9 : (imageSize > 512 ? 2 : 1);
  if (count / n <= 16) n = 2;
  if (count < 16) n = 1;
  return n;
}

int32_t runTiledSource(const Plan &pl) {
  const int32_t nx = stripeCount(pl.src->width, pl.dstW), ny = stripeCount(pl.src->height, pl.dstH);
  const int32_t sw = pl.dstW / nx, sh = pl.dstH / ny;
  uint8_t *base = static_cast<uint8_t *>(pl.dst->imageData);
  for (int32_t b = 0; b < ny; ++b) {
    const int32_t j0 = b * sh, j1 = b == ny - 1 ? pl.dstH : j0 + sh;
    for (int32_t a = 0; a < nx; ++a) {
      const int32_t i0 = a * sw, i1 = a == nx - 1 ? pl.dstW : i0 + sw;
      const DestView d =
          destAt(pl, base, pl.dst->widthStep, pl.dst->height, pl.dstRect.x + i0, pl.dstRect.y + j0);
      const int32_t r = runRange(pl, d, i0, i1, j0, j1, PieceRun::gathered);
      if (r != 1) return r;
    }
  }
  return 1;
}

int32_t maxSample(int32_t depth) {
  switch (depth) {
    case ZOX_DEPTH_1U:
      return 1;
    case ZOX_DEPTH_8U:
      return 255;
    case ZOX_DEPTH_16U:
      return 65535;
    default:
      return 0;  // 32F sums are floating point
  }
}

int32_t core(const ZoxImage *src, ZoxImage *dst, double xScale, double yScale, double xStep, double yStep,
             int32_t mode, int32_t xMask, int32_t yMask, const Kernels8u &k8) {
  Plan pl;
  pl.src = src;
  pl.dst = dst;
  pl.k8 = &k8;
  pl.depth = src->depth;
  pl.sampleBytes = std::max<int32_t>(sampleBytes(src->depth), 1);
  pl.srcPixStep = src->dataOrder == ZOX_PLANAR ? 1 : src->nChannels;
  pl.dstPixStep = dst->dataOrder == ZOX_PLANAR ? 1 : dst->nChannels;
  pl.channels = dst->roi ? colourChannels(dst) : colourChannels(src);  // the ROI image rules, else the source
  pl.srcChannel = firstChannel(src);
  pl.dstChannel = firstChannel(dst);
  pl.srcRect = regionOf(src);
  pl.dstRect = regionOf(dst);

  const int32_t w = dstCountOf(pl.srcRect.w, xScale), h = dstCountOf(pl.srcRect.h, yScale);
  pl.dstW = std::max(std::min(w, pl.dstRect.w), 1);
  pl.dstH = std::max(std::min(h, pl.dstRect.h), 1);
  if (h < 1) mode = kNearest;
  if (pl.dstW <= 4 || pl.dstH <= 4) mode = kNearest;
  pl.mode = mode;
  pl.shift = mode == kCubic ? 1 : 0;
  pl.reach = neighbourReach(mode);

  if (!buildTable(mode, true, pl.dstW, xStep, pl.srcRect.w, &pl.cols) ||
      !buildTable(mode, false, pl.dstH, yStep, pl.srcRect.h, &pl.rows))
    return noMemory();
  if (getErrorStatus() < 0) return getErrorStatus();

  // The channel count comes from one image; a pair whose other image lacks those channels is refused.
  if (pl.srcChannel + pl.channels > src->nChannels)
    return report(kSite, ZOX_STATUS_BAD_CHANNELS, "processed channels exceed srcImage->nChannels",
                  kLineSrcChannels);
  if (pl.dstChannel + pl.channels > dst->nChannels)
    return report(kSite, ZOX_STATUS_BAD_CHANNELS, "processed channels exceed dstImage->nChannels",
                  kLineDstChannels);

  if (xMask >= pl.cols.used / 2) xMask = std::max(pl.cols.used / 2, 1);
  if (yMask >= pl.rows.used / 2) yMask = std::max(pl.rows.used / 2, 1);
  pl.xMask = xMask;
  pl.yMask = yMask;
  const int64_t area = int64_t(xMask) * yMask;
  pl.scale = static_cast<float>(1.0 / double(area));
  pl.wide = int64_t(maxSample(pl.depth)) * area > INT32_MAX;
  // Interleaved pixels whose channels are all summed: one pass over whole pixels instead of one per channel.
  pl.lanes = src->dataOrder == ZOX_INTERLEAVED && pl.depth != ZOX_DEPTH_1U && pl.channels > 1 &&
                     pl.srcChannel == 0 && pl.dstChannel == 0
                 ? pl.srcPixStep
                 : 1;

  if (dst->tileInfo) return runTiledDestination(pl);
  if (src->tileInfo) return runTiledSource(pl);
  return runUntiled(pl);
}

}  // namespace

int32_t decimateBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                     int32_t ySrc, int32_t interpolate, int32_t xMaskSize, int32_t yMaskSize,
                     const Kernels8u &k8) {
  if (interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC)
    report(kSite, ZOX_STATUS_BAD_ARG,
           "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC",
           1591);
  if (int32_t st = validateImage(srcImage)) return report(kSite, st, "Incorrect Image", 1593);
  if (int32_t st = validateImage(dstImage)) return report(kSite, st, "Incorrect Image", 1594);
  if (srcImage->depth != dstImage->depth)
    return report(kSite, ZOX_STATUS_BAD_ARG, "(srcImage->depth!=dstImage->depth)", 1595);
  if (srcImage->dataOrder != dstImage->dataOrder)
    return report(kSite, ZOX_STATUS_BAD_ARG, "(srcImage->dataOrder!=dstImage->dataOrder)", 1596);
  if (srcImage->alphaChannel != dstImage->alphaChannel)
    return report(kSite, ZOX_STATUS_BAD_ARG, "(srcImage->alphaChannel!=dstImage->alphaChannel)", 1597);
  if (srcImage->depth & ZOX_DEPTH_SIGN)
    report(kSite, ZOX_STATUS_BAD_ARG, "(srcImage->depth & ZOX_DEPTH_SIGN)", 1598);
  if (xDst > xSrc || yDst > ySrc) return report(kSite, ZOX_STATUS_BAD_ARG, "(xDst>xSrc||yDst>ySrc)", 1599);
  if (xDst <= 0 || yDst <= 0) return report(kSite, ZOX_STATUS_BAD_ARG, "((xDst <= 0)||(yDst<=0))", 1600);
  if (xSrc <= 0 || ySrc <= 0) return report(kSite, ZOX_STATUS_BAD_ARG, "((xSrc <= 0)||(ySrc<=0))", 1601);
  if (xMaskSize < 0 || yMaskSize < 0)
    return report(kSite, ZOX_STATUS_BAD_ARG, "(xMaskSize<0||yMaskSize<0)", 1602);
  if (int32_t st = getErrorStatus(); st < 0) return st;
  if (srcImage == dstImage)
    return report(kSite, ZOX_STATUS_BAD_ARG, "This function isn`t in-plase function", 1606);
  if (srcImage->alphaChannel != 0 && srcImage->nChannels == 1) return 1;
  if (dstImage->alphaChannel != 0 && dstImage->nChannels == 1) return 1;

  const ZoxROI *sr = srcImage->roi, *dr = dstImage->roi;
  if (sr && dr) {
    if (dstImage->nChannels > 1 && sr->coi > 0 && dr->coi == 0)
      report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->roi->coi > 0 && dstImage->roi->coi == 0", 1616);
    if (srcImage->nChannels > 1 && dr->coi > 0 && sr->coi == 0)
      report(kSite, ZOX_STATUS_BAD_ARG, "dstImage->roi->coi > 0 && srcImage->roi->coi == 0", 1624);
  }
  bool offsetReported = false;
  if (sr) {
    if (sr->xOffset >= srcImage->width) {
      report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->roi->xOffset >= srcImage->width", 1633);
      offsetReported = true;
    }
    if (sr->yOffset >= srcImage->height) {
      report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->roi->yOffset >= srcImage->height", 1636);
      offsetReported = true;
    }
  }
  if (dr) {
    if (dr->xOffset >= dstImage->width) {
      report(kSite, ZOX_STATUS_BAD_ARG, "dstImage->roi->xOffset >= dstImage->width", 1641);
      offsetReported = true;
    }
    if (dr->yOffset >= dstImage->height) {
      report(kSite, ZOX_STATUS_BAD_ARG, "dstImage->roi->yOffset >= dstImage->height", 1644);
      offsetReported = true;
    }
  }
  if (offsetReported) return getErrorStatus();

  const int32_t w = sr ? sr->width : srcImage->width;
  const int32_t h = sr ? sr->height : srcImage->height;
  const double xScale = double(xSrc) / double(xDst), yScale = double(ySrc) / double(yDst);
  const double xStep = stepOf(xScale, w, xDst, xSrc), yStep = stepOf(yScale, h, yDst, ySrc);
  if (xStep == 0.0 || yStep == 0.0) return 1;
  int32_t mode = interpolate;
  if (xScale == 1.0 && yScale == 1.0) mode = kNearest;
  if (xMaskSize == 0) xMaskSize = defaultMask(xScale);
  if (yMaskSize == 0) yMaskSize = defaultMask(yScale);
  if (srcImage->depth == ZOX_DEPTH_1U) mode = kNearest;
  return core(srcImage, dstImage, xScale, yScale, xStep, yStep, mode, xMaskSize, yMaskSize, k8);
}

}  // namespace dblur
}  // namespace zox

extern "C" int32_t ZOX_STDCALL zoxDecimateBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst,
                                               int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t interpolate,
                                               int32_t xMaskSize, int32_t yMaskSize) {
  return zox::dblur::decimateBlur(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate, xMaskSize,
                                  yMaskSize, zox::dblur::defaultKernels8u());
}
