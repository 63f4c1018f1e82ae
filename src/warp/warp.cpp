// Perspective warp drivers: zoxWarpPerspective, zoxWarpPerspectiveQ, both directions, tiled pieces.
//
// Every coordinate lives in image coordinates of its image: the coefficients of a call map destination
// frame coordinates (the destination region's in the source-quadrangle direction, the destination image's
// in the other) to source image coordinates. Tiled processing cuts the destination along its tile grid and
// hands each piece to the same kernels with the same coefficients, row origin and column origin, so a piece
// gets exactly the floats (and hence the samples) that the untiled call gives its pixels.
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>

#include "frame/frame.hpp"
#include "frame/parallel.hpp"
#include "image/image.hpp"
#include "warp/perspective.hpp"
#include "warp/quad_spans.hpp"
#include "warp/warp_kernels.hpp"
#include "zox.h"

namespace zox {

namespace {

const ReportSite kSite{"zoxWarpPerspectiveQ", "zoxwarp"};
const ReportSite kMatrixSite{"zoxWarpPerspective", "zoxwarp"};

// roiDataPointer plus the fields the warp needs: channel counts and the first processed channel.
struct WarpRegionInfo {
  RoiData roi;
  int32_t nChannels;
  int32_t firstChannel;  // counted from 0
};

bool warpRegionInfo(const ZoxImage *image, WarpRegionInfo *info) {
  if (!roiDataPointer(image, &info->roi)) return false;
  info->nChannels = image->nChannels;
  info->firstChannel = image->roi && image->roi->coi > 0 ? image->roi->coi - 1 : 0;
  return true;
}

// What both directions share once the checks are done.
struct Plan {
  const ZoxImage *src;
  ZoxImage *dst;
  int32_t depthBits;
  bool planeOrder;
  int32_t srcChannel, dstChannel;
  RectBounds srcBounds;
  int32_t frameX, frameY;  // destination image coordinates of frame (0, 0)
  int32_t rowMin, rowMax;  // frame rows that can hold pixels to draw
  WarpKernel kernel;
  WarpRows rows;
  int32_t bufferPixels;  // pixels of the row buffer (rows.buffer)
};

std::ptrdiff_t bytesPerSample(int32_t bits) { return bits / 8; }

// The whole source image as the kernels' buffer.
WarpSource imageSource(const Plan &p) {
  const ZoxImage *s = p.src;
  WarpSource v{};
  v.rowStep = s->widthStep;
  v.originX = 0;
  v.originY = 0;
  v.lastX = s->width - 1;
  v.lastY = s->height - 1;
  v.imageLastX = s->width - 1;
  v.imageLastY = s->height - 1;
  if (p.depthBits == 1) {
    v.base = static_cast<const uint8_t *>(s->imageData);
    return v;
  }
  const std::ptrdiff_t bytes = bytesPerSample(p.depthBits);
  v.base = pixelAddress(s, 0, 0, p.srcChannel);
  v.pixelStep = p.planeOrder ? bytes : bytes * s->nChannels;
  v.channelStep = p.planeOrder ? static_cast<std::ptrdiff_t>(s->widthStep) * s->height : bytes;
  return v;
}

// A region buffer of the source holding the area (x0, y0) .. (x1, y1).
WarpSource areaSource(const Plan &p, const uint8_t *buffer, int32_t rowStep, int32_t x0, int32_t y0,
                      int32_t x1, int32_t y1) {
  const ZoxImage *s = p.src;
  WarpSource v{};
  v.rowStep = rowStep;
  v.originX = x0;
  v.originY = y0;
  v.lastX = x1;
  v.lastY = y1;
  v.imageLastX = s->width - 1;
  v.imageLastY = s->height - 1;
  v.base = buffer;
  if (p.depthBits == 1) return v;
  const std::ptrdiff_t bytes = bytesPerSample(p.depthBits);
  // Pixel order: one plane of whole pixels; plane order: nChannels planes of (y1 - y0 + 1) rows.
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(rowStep) * (y1 - y0 + 1);
  v.pixelStep = p.planeOrder ? bytes : bytes * s->nChannels;
  v.channelStep = p.planeOrder ? plane : bytes;
  v.base = buffer + (p.planeOrder ? plane * p.srcChannel : bytes * p.srcChannel);
  return v;
}

// The destination at image pixel (x, y) of a plain image or of a tile whose first pixel is (tx, ty).
WarpDest destAt(const Plan &p, const ZoxImage *image, int32_t x, int32_t y) {
  WarpDest v{};
  v.rowStep = image->widthStep;
  if (p.depthBits == 1) {
    v.base = static_cast<uint8_t *>(image->imageData) + static_cast<std::ptrdiff_t>(y) * image->widthStep;
    v.bitOffset = x;
    return v;
  }
  const std::ptrdiff_t bytes = bytesPerSample(p.depthBits);
  v.base = pixelAddress(image, x, y, p.dstChannel);
  v.pixelStep = p.planeOrder ? bytes : bytes * image->nChannels;
  v.channelStep = p.planeOrder ? static_cast<std::ptrdiff_t>(image->widthStep) * image->height : bytes;
  return v;
}

// Draws frame columns x0..x1, rows y0..y1 (frame coordinates) into the destination image or tile.
void drawPiece(Plan &p, const WarpSource &src, const ZoxImage *dstView, int32_t viewX, int32_t viewY,
               int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  p.rows.colFirst = x0;
  p.rows.colLast = x1;
  p.rows.rowFirst = y0;
  p.rows.rowLast = y1;
  const WarpDest dst = destAt(p, dstView, p.frameX + x0 - viewX, p.frameY + y0 - viewY);
  p.kernel(src, dst, p.rows);
}

// Pixels drawn per band at least: below this many a band does not pay for its start (measured with
// bench/warp_bench.cpp, BM_WarpThreads).
constexpr int64_t kMinBandPixels = 1 << 15;
// Pieces of rows per band: the bands claim them in turn, so a band that runs on a busy core (or draws the
// narrow rows of a quadrangle) leaves more of them to the others.
constexpr int64_t kPiecesPerBand = 8;

// Whether an image's rows are apart (no row reaches into the next), so that bands of rows write disjoint
// bytes.
bool rowsApart(const ZoxImage *image, int32_t bits) {
  const int64_t rowBits =
      static_cast<int64_t>(image->width) * bits * (image->dataOrder == ZOX_PLANAR ? 1 : image->nChannels);
  return static_cast<int64_t>(image->widthStep) * 8 >= rowBits;
}
// The bytes an image's rows span, from its geometry (the caller's dataSize is not relied on).
std::ptrdiff_t pixelBytes(const ZoxImage *image) {
  return static_cast<std::ptrdiff_t>(image->widthStep) * image->height *
         (image->dataOrder == ZOX_PLANAR ? image->nChannels : 1);
}

bool buffersApart(const ZoxImage *a, const ZoxImage *b) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a->imageData),
             pb = reinterpret_cast<std::uintptr_t>(b->imageData);
  return pa + static_cast<std::uintptr_t>(pixelBytes(a)) <= pb ||
         pb + static_cast<std::uintptr_t>(pixelBytes(b)) <= pa;
}

// Pixels of frame rows y0..y1, columns x0..x1 that the kernel draws (the spans cut them, where there are).
int64_t drawnPixels(const WarpRows &rows, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int64_t width = static_cast<int64_t>(x1) - x0 + 1;
  if (!rows.spanFirst) return width * (static_cast<int64_t>(y1) - y0 + 1);
  int64_t pixels = 0;
  for (int32_t y = y0; y <= y1; ++y) {
    const int32_t k = y - rows.rowOrigin;
    if (k < 0 || k >= rows.spanRows) continue;
    const int32_t first = std::max(rows.spanFirst[k], x0), last = std::min(rows.spanLast[k], x1);
    if (first <= last) pixels += static_cast<int64_t>(last) - first + 1;
  }
  return pixels;
}

// Untiled frame rows y0..y1, columns x0..x1, drawn in bands when the calling thread asked for more than one
// thread and the work pays for it. The rows are cut into pieces that the bands claim in turn; every piece
// replays the row values from the frame origin by addition (walkWarpRows), so it draws exactly the pixels
// the single walk draws, whichever band draws it. Each band has its own row buffer (allocated here, on the
// calling thread, so a failure looks as it does with one band). False when the buffers cannot be had: the
// caller then draws with its own buffer alone.
bool drawBands(Plan &p, const WarpSource &src, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int64_t rows = static_cast<int64_t>(y1) - y0 + 1;
  if (rows < 2 || requestedThreads() <= 1) return false;
  if (!rowsApart(p.dst, p.depthBits) || !buffersApart(p.src, p.dst)) return false;
  const int32_t bands = bandCount(drawnPixels(p.rows, x0, y0, x1, y1), kMinBandPixels);
  if (bands <= 1) return false;
  const std::ptrdiff_t perBand = 2 * static_cast<std::ptrdiff_t>(p.bufferPixels);
  AlignedPtr<float> buffers = AlignedPtr<float>::allocate(perBand * bands);
  if (!buffers) return false;
  const Plan &plan = p;
  const int64_t pieces = std::min<int64_t>(rows, bands * kPiecesPerBand);
  std::atomic<int64_t> nextPiece{0};
  // The coordinates assume round to nearest (set by the export); each band sets it itself, as a worker's
  // copy of the caller's environment need not carry every rounding field.
  runBands(bands, bands, [&](int32_t band, int32_t, int32_t) -> int32_t {
    const RoundingModeGuard nearest(FE_TONEAREST);
    WarpRows rowsOfPiece = plan.rows;
    rowsOfPiece.colFirst = x0;
    rowsOfPiece.colLast = x1;
    rowsOfPiece.buffer = buffers.get() + perBand * band;
    for (int64_t piece; (piece = nextPiece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      const int32_t begin = static_cast<int32_t>(rows * piece / pieces);
      const int32_t end = static_cast<int32_t>(rows * (piece + 1) / pieces);
      rowsOfPiece.rowFirst = y0 + begin;
      rowsOfPiece.rowLast = y0 + end - 1;
      const WarpDest dst = destAt(plan, plan.dst, plan.frameX + x0, plan.frameY + y0 + begin);
      plan.kernel(src, dst, rowsOfPiece);
    }
    return 0;
  });
  return true;
}

enum AreaResult { kAreaSkip, kAreaRead };

// Source area of a destination rectangle (frame coordinates): the bounding box of its mapped corners, or
// the whole source region when the rectangle reaches over the horizon, widened by 3 and cut to the image.
AreaResult sourceArea(const Plan &p, double l, double t, double r, double b, int32_t *area) {
  const double *c = p.rows.c;
  double q[8];
  mapRectCorners(c, l, t, r, b, q);
  const double cx[4] = {l, r, r, l}, cy[4] = {t, t, b, b};
  int32_t positive = 0, negative = 0;
  bool finite = true;
  for (int i = 0; i < 4; ++i) {
    const double d = c[6] * cx[i] + c[7] * cy[i] + c[8];
    if (d > 0.0) ++positive;
    if (d < 0.0) ++negative;
    finite = finite && std::isfinite(q[2 * i]) && std::isfinite(q[2 * i + 1]);
  }
  const RectBounds &s = p.srcBounds;
  double minX = s.left, minY = s.top, maxX = s.right, maxY = s.bottom;
  if (finite && (positive == 4 || negative == 4)) {
    minX = maxX = q[0];
    minY = maxY = q[1];
    for (int i = 1; i < 4; ++i) {
      minX = std::fmin(minX, q[2 * i]);
      maxX = std::fmax(maxX, q[2 * i]);
      minY = std::fmin(minY, q[2 * i + 1]);
      maxY = std::fmax(maxY, q[2 * i + 1]);
    }
    minX = std::floor(minX);
    minY = std::floor(minY);
    maxX = std::ceil(maxX);
    maxY = std::ceil(maxY);
    if (minX > s.right || minY > s.bottom || maxX < s.left || maxY < s.top) return kAreaSkip;
  }
  // In range of the image before any conversion to an integer.
  area[0] = static_cast<int32_t>(std::fmax(minX - 3.0, 0.0));
  area[1] = static_cast<int32_t>(std::fmax(minY - 3.0, 0.0));
  area[2] = static_cast<int32_t>(std::fmin(maxX + 3.0, p.src->width - 1.0));
  area[3] = static_cast<int32_t>(std::fmin(maxY + 3.0, p.src->height - 1.0));
  return kAreaRead;
}

// Report lines of one direction's tiled processing.
struct TiledLines {
  int32_t readError;  // a source area that could not be read
  int32_t read;       // its backtrace
  int32_t tile;       // a destination tile that could not be had
};

// Walks the destination tile grid over the rectangle (rx, ry, rw, rh) of destination image coordinates.
// areaFromTile: in the destination-quadrangle direction the source area comes from the whole tile's corners.
// hasWork: whether a piece (image coordinates) has anything to draw. True when the call must end; *result
// is then what the stopping report returned, or the negative status that a piece left.
template <class HasWork>
bool drawTiled(Plan &p, int32_t rx, int32_t ry, int32_t rw, int32_t rh, bool areaFromTile,
               const TiledLines &lines, HasWork hasWork, int32_t *result) {
  const ZoxImage *dst = p.dst;
  const TileGrid g = tileGrid(dst, rw, rh);
  const RectBounds clippedBounds = p.srcBounds;
  for (int32_t j = 0; j < g.nRows; ++j) {
    for (int32_t i = 0; i < g.nCols; ++i) {
      const int64_t tx0 = static_cast<int64_t>(g.firstCol + i) * g.tileWidth;
      const int64_t ty0 = static_cast<int64_t>(g.firstRow + j) * g.tileHeight;
      const int64_t tx1 = tx0 + g.tileWidth - 1, ty1 = ty0 + g.tileHeight - 1;
      const int32_t px0 = static_cast<int32_t>(tx0 > rx ? tx0 : rx);
      const int32_t py0 = static_cast<int32_t>(ty0 > ry ? ty0 : ry);
      const int32_t px1 = static_cast<int32_t>(tx1 < rx + rw - 1 ? tx1 : rx + rw - 1);
      const int32_t py1 = static_cast<int32_t>(ty1 < ry + rh - 1 ? ty1 : ry + rh - 1);
      // Frame rectangle of the piece, its rows cut to those that can hold pixels to draw.
      const int32_t x0 = px0 - p.frameX, x1 = px1 - p.frameX;
      const int32_t y0 = std::max(py0 - p.frameY, p.rowMin), y1 = std::min(py1 - p.frameY, p.rowMax);
      // A piece with nothing to draw still takes its source area and tile, as every piece whose area meets
      // the source bounds does.
      const bool work = y0 <= y1 && hasWork(px0, py0, px1, py1);

      int32_t area[4];
      const AreaResult ar =
          areaFromTile
              ? sourceArea(p, static_cast<double>(tx0) - p.frameX, static_cast<double>(ty0) - p.frameY,
                           static_cast<double>(tx1) - p.frameX, static_cast<double>(ty1) - p.frameY, area)
              : sourceArea(p, px0 - p.frameX, py0 - p.frameY, px1 - p.frameX, py1 - p.frameY, area);
      if (ar == kAreaSkip) continue;

      AlignedPtr<uint8_t> region;
      WarpSource src;
      p.srcBounds = clippedBounds;
      if (p.src->tileInfo) {
        int32_t rowStep = 0;
        region = readRegion(p.src, area[0], area[1], area[2] - area[0] + 1, area[3] - area[1] + 1, &rowStep);
        if (!region || getErrorStatus() < 0) {
          region.reset();
          // The region read reports nothing: a refused source tile (or no memory for the buffer) is named
          // here, so that the stored status says the warp stopped before the backtrace follows.
          if (getErrorStatus() >= 0)
            report(kSite, ZOX_STATUS_ERROR, "Error get tile to read", lines.readError);
          *result = report(kSite, ZOX_STATUS_BACKTRACE, "", lines.read);
          return true;
        }
        src = areaSource(p, region.get(), rowStep, area[0], area[1], area[2], area[3]);
        // The bounds test never admits a point outside the buffer.
        RectBounds &s = p.srcBounds;
        if (s.left < area[0]) s.left = area[0];
        if (s.top < area[1]) s.top = area[1];
        if (s.right > area[2]) s.right = area[2];
        if (s.bottom > area[3]) s.bottom = area[3];
      } else {
        src = imageSource(p);
      }
      p.rows.left = p.srcBounds.left;
      p.rows.top = p.srcBounds.top;
      p.rows.right = p.srcBounds.right;
      p.rows.bottom = p.srcBounds.bottom;

      if (dst->tileInfo) {
        TileLease tile(dst, g.firstCol + i, g.firstRow + j, ZOX_TILE_WRITE);
        if (!tile) {
          region.reset();
          p.srcBounds = clippedBounds;
          *result = report(kSite, ZOX_STATUS_ERROR, "Error get tile to write", lines.tile);
          return true;
        }
        const ZoxImage view = tileHeader(dst, tile.data(), nullptr);
        if (work)
          drawPiece(p, src, &view, static_cast<int32_t>(tx0), static_cast<int32_t>(ty0), x0, y0, x1, y1);
      } else if (work) {
        drawPiece(p, src, dst, 0, 0, x0, y0, x1, y1);
      }
      p.srcBounds = clippedBounds;
      region.reset();
      if (getErrorStatus() < 0) {
        *result = getErrorStatus();
        return true;
      }
    }
  }
  return false;
}

bool samePlaneOrder(const ZoxImage *src, const ZoxImage *dst) {
  return !(src->dataOrder == ZOX_INTERLEAVED || (src->nChannels == 1 && dst->nChannels == 1));
}

bool initPlan(Plan &p, const ZoxImage *src, ZoxImage *dst, int32_t mode, int32_t kind,
              const WarpRegionInfo &si, const WarpRegionInfo &di) {
  p.src = src;
  p.dst = dst;
  p.depthBits = depthBits(src->depth);
  p.planeOrder = samePlaneOrder(src, dst);
  p.srcChannel = si.firstChannel;
  p.dstChannel = di.firstChannel;
  p.kernel = p.depthBits == 1 ? warpKernel1u(kind) : warpKernel(kind, src->depth, p.planeOrder);
  p.rows.channels = si.roi.channels;
  p.rows.mode = mode & ~ZOX_WARP_ANTIALIAS;
  p.rows.coords = bestCoordKernel();
  p.rows.spanFirst = nullptr;
  p.rows.spanLast = nullptr;
  p.rows.rowOrigin = 0;
  p.rows.left = p.srcBounds.left;
  p.rows.top = p.srcBounds.top;
  p.rows.right = p.srcBounds.right;
  p.rows.bottom = p.srcBounds.bottom;
  return p.kernel != nullptr;
}

int32_t warpFromSourceQuad(const ZoxImage *src, ZoxImage *dst, const double *quad, int32_t mode) {
  RegionSize size;
  if (!roiSize(dst, true, &size)) return 0;
  if (size.width <= 1 || size.height <= 1)
    return report(kSite, ZOX_STATUS_BAD_ARG, "dstImage Rectangle ROI is degenerate to length or point", 293);
  Plan p{};
  WarpRegionInfo si, di;
  if (!regionBounds(src, true, &p.srcBounds) || !warpRegionInfo(src, &si) || !warpRegionInfo(dst, &di))
    return 0;
  if (si.roi.channels != di.roi.channels)
    return report(kSite, ZOX_STATUS_BAD_ARG,
                  "Number of processed channels of srcImage != Number of processed channels of dstImage",
                  441);
  perspectiveFromRect(0, 0, size.width - 1, size.height - 1, quad, 1, p.rows.c);
  bool inside = true;
  for (int i = 0; i < 4; ++i) {
    const double x = quad[2 * i], y = quad[2 * i + 1];
    inside = inside && x >= p.srcBounds.left && x <= p.srcBounds.right && y >= p.srcBounds.top &&
             y <= p.srcBounds.bottom;
  }
  if (!initPlan(p, src, dst, mode, inside ? kWarpInside : kWarpBounded, si, di)) return 0;
  p.frameX = dst->roi && dst->roi->xOffset > 0 ? dst->roi->xOffset : 0;
  p.frameY = dst->roi && dst->roi->yOffset > 0 ? dst->roi->yOffset : 0;
  p.rowMin = 0;
  p.rowMax = size.height - 1;

  AlignedPtr<float> buffer = AlignedPtr<float>::allocate(2 * static_cast<std::ptrdiff_t>(size.width));
  if (!buffer) return report(kSite, ZOX_STATUS_NO_MEMORY, "", 487);
  if (getErrorStatus() < 0) return report(kSite, ZOX_STATUS_BACKTRACE, "", 487);
  p.rows.buffer = buffer.get();
  p.bufferPixels = size.width;

  if (src->tileInfo || dst->tileInfo) {
    int32_t result = 0;
    drawTiled(
        p, p.frameX, p.frameY, size.width, size.height, false, {401, 402, 416},
        [](int32_t, int32_t, int32_t, int32_t) { return true; }, &result);
    return result;
  }
  const WarpSource source = imageSource(p);
  if (!drawBands(p, source, 0, 0, size.width - 1, size.height - 1))
    drawPiece(p, source, dst, 0, 0, 0, 0, size.width - 1, size.height - 1);
  return 0;
}

int32_t warpToDestQuad(const ZoxImage *src, ZoxImage *dst, const double *quad, int32_t mode) {
  RegionSize size;
  if (!roiSize(src, true, &size)) return 0;
  if (size.width <= 1 || size.height <= 1)
    return report(kSite, ZOX_STATUS_BAD_ARG, "srcImage Rectangle ROI is degenerate to length or point", 593);
  Plan p{};
  RectBounds db;
  if (!regionBounds(src, true, &p.srcBounds) || !regionBounds(dst, true, &db)) return 0;
  const RectBounds &sb = p.srcBounds;
  const int32_t orientation = perspectiveFromRect(sb.left, sb.top, sb.right, sb.bottom, quad, 0, p.rows.c);
  const bool tiled = src->tileInfo || dst->tileInfo;

  WarpRegionInfo si, di;
  if (!warpRegionInfo(src, &si) || !warpRegionInfo(dst, &di)) return 0;
  if (si.roi.channels != di.roi.channels)
    return report(kSite, ZOX_STATUS_BAD_ARG,
                  "Number of processed channels of srcImage != Number of processed channels of dstImage",
                  758);
  if (!initPlan(p, src, dst, mode, kWarpDestQuad, si, di)) return 0;
  p.frameX = 0;
  p.frameY = 0;

  QuadSpans spans;
  const int32_t s = quadSpans(quad, db, orientation, &spans);
  if (s == kSpansNoMemory) return report(kSite, ZOX_STATUS_NO_MEMORY, "", 762);
  if (s == kSpansEmpty && !tiled) {
    if (getErrorStatus() >= 0) return getErrorStatus();
    return report(kSite, ZOX_STATUS_BACKTRACE, "", 762);
  }
  // Nothing to draw in a tiled call still visits the pieces (each finds nothing to draw) and blends.
  const bool drawn = s == kSpansDrawn;
  AlignedPtr<float> buffer;
  p.rowMin = 0;
  p.rowMax = -1;
  if (drawn) {
    buffer = AlignedPtr<float>::allocate(2 * (static_cast<std::ptrdiff_t>(db.right) - db.left + 1));
    if (!buffer) return report(kSite, ZOX_STATUS_NO_MEMORY, "", 789);
    if (getErrorStatus() < 0) return report(kSite, ZOX_STATUS_BACKTRACE, "", 789);
    p.rows.buffer = buffer.get();
    p.bufferPixels = db.right - db.left + 1;
    p.rows.rowOrigin = spans.yStart;
    p.rows.spanFirst = spans.first.get();
    p.rows.spanLast = spans.last.get();
    p.rows.spanRows = spans.yEnd - spans.yStart + 1;
    p.rowMin = spans.yStart;
    p.rowMax = spans.yEnd;
  }
  if (tiled) {
    const int32_t *first = spans.first.get(), *last = spans.last.get();
    const int32_t yStart = spans.yStart, yEnd = spans.yEnd;
    auto hasWork = [=](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      for (int32_t y = y0 < yStart ? yStart : y0; drawn && y <= y1 && y <= yEnd; ++y) {
        const int32_t f = first[y - yStart] > x0 ? first[y - yStart] : x0;
        const int32_t l = last[y - yStart] < x1 ? last[y - yStart] : x1;
        if (f <= l) return true;
      }
      return false;
    };
    int32_t result = 0;
    if (drawTiled(p, db.left, db.top, db.right - db.left + 1, db.bottom - db.top + 1, true, {728, 729, 738},
                  hasWork, &result))
      return result;
  } else {
    const WarpSource source = imageSource(p);
    if (!drawBands(p, source, db.left, spans.yStart, db.right, spans.yEnd))
      drawPiece(p, source, dst, 0, 0, db.left, spans.yStart, db.right, spans.yEnd);
  }
  if ((mode & ZOX_WARP_ANTIALIAS) && getErrorStatus() >= 0) {
    const int32_t blended = blendQuadEdges(dst, quad, db, orientation);
    if (blended == kBlendReadRefused) return report(kSite, ZOX_STATUS_ERROR, "Error get tile to read", 812);
    if (blended == kBlendWriteRefused) return report(kSite, ZOX_STATUS_ERROR, "Error get tile to write", 813);
  }
  return 0;
}

}  // namespace

}  // namespace zox

using namespace zox;

extern "C" ZOX_API int32_t ZOX_STDCALL zoxWarpPerspectiveQ(const ZoxImage *srcImage, ZoxImage *dstImage,
                                                           const double quadrangle[4][2], int32_t warpFlag,
                                                           int32_t interpolate) {
  // Coordinates and roundings assume round to nearest, whatever mode the caller runs in.
  RoundingModeGuard nearest(FE_TONEAREST);
  if (int32_t status = validateImage(srcImage)) return report(kSite, status, "Incorrect Image", 1145);
  if (int32_t status = validateImage(dstImage)) return report(kSite, status, "Incorrect Image", 1146);
  if (srcImage->depth != dstImage->depth)
    report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->depth != dstImage->depth", 1147);
  if (srcImage->origin != dstImage->origin)
    report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->origin != dstImage->origin", 1147);
  if (srcImage->depth != ZOX_DEPTH_1U && !(srcImage->nChannels == 1 && dstImage->nChannels == 1) &&
      srcImage->dataOrder != dstImage->dataOrder)
    report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->dataOrder != dstImage->dataOrder", 1147);
  if (srcImage->depth & ZOX_DEPTH_SIGN)
    report(kSite, ZOX_STATUS_BAD_ARG, "srcImage->depth & ZOX_DEPTH_SIGN", 1148);
  if (warpFlag != 0 && warpFlag != 1)
    report(kSite, ZOX_STATUS_BAD_ARG, "warpFlag != 0 && warpFlag != 1", 1149);
  if (srcImage == dstImage) report(kSite, ZOX_STATUS_BAD_ARG, "This function is not in-place function", 1151);
  if (getErrorStatus() < 0) return getErrorStatus();
  if (!quadrangle) return report(kSite, ZOX_STATUS_NULL_POINTER, "Null pointer to quadrangle", 1153);
  const double *quad = &quadrangle[0][0];
  const int32_t shape = checkQuadrangle(quad);
  if (shape == -5)
    return report(kSite, ZOX_STATUS_BAD_ARG, "Quadrangle is degenerate to triangle or length or point", 1155);
  if (shape == -4) return report(kSite, ZOX_STATUS_BAD_ARG, "Quadrangle is concave", 1157);
  const int32_t base = interpolate & ~ZOX_WARP_ANTIALIAS;
  if (base != ZOX_INTER_NN && base != ZOX_INTER_LINEAR && base != ZOX_INTER_CUBIC)
    return report(kSite, ZOX_STATUS_BAD_ARG,
                  "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != "
                  "ZOX_INTER_CUBIC",
                  1158);

  // The effective mode follows the source image's full size, not its region.
  int32_t mode = interpolate;
  const int32_t flag = interpolate & ZOX_WARP_ANTIALIAS;
  if (srcImage->depth == ZOX_DEPTH_1U || srcImage->width == 1 || srcImage->height == 1)
    mode = ZOX_INTER_NN | flag;
  else if (base == ZOX_INTER_CUBIC && (srcImage->width < 4 || srcImage->height < 4))
    mode = ZOX_INTER_LINEAR | flag;

  return warpFlag ? warpFromSourceQuad(srcImage, dstImage, quad, mode)
                  : warpToDestQuad(srcImage, dstImage, quad, mode);
}

extern "C" ZOX_API int32_t ZOX_STDCALL zoxWarpPerspective(const ZoxImage *srcImage, ZoxImage *dstImage,
                                                          const double transform[3][3], int32_t warpFlag,
                                                          int32_t interpolate) {
  RoundingModeGuard nearest(FE_TONEAREST);
  double quad[4][2];
  zoxGetPerspectiveQuad(warpFlag ? dstImage : srcImage, reinterpret_cast<const double *>(transform),
                        &quad[0][0]);
  if (getErrorStatus() < 0) return report(kMatrixSite, ZOX_STATUS_BACKTRACE, "", 1132);
  zoxWarpPerspectiveQ(srcImage, dstImage, quad, warpFlag, interpolate);
  if (getErrorStatus() < 0) return report(kMatrixSite, ZOX_STATUS_BACKTRACE, "", 1134);
  return getErrorStatus();
}
