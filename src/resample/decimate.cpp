// zoxDecimate: argument checks, effective mode, the destination walk and the three source drivers.
#include "resample/decimate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/frame.hpp"
#include "frame/parallel.hpp"
#include "image/image.hpp"

namespace zox {
namespace {

// Argument checks in zoxDecimate report under this site; tile failures met later in decimateCore
// go under kCoreSite, so a report tells which stage raised it.
const ReportSite kCheckSite{"Decimate", "zoxdecim"};
const ReportSite kCoreSite{"zoxDecimate", "zoxdecim"};
// Added to a quotient before truncation, it rounds up without lifting an exact multiple. With a
// tile of 64 and a step of 3, 64 / 3 + 0.99999 truncates to 22, the positions 0 to 63; with a step
// of 2 the result stays 32, since position 64 belongs to the next tile.
constexpr float kLimitTolerance = 0.99999f;  // destination rows whose positions lie before a tile's end

bool isOneBit(const ZoxImage *image) { return image->depth == ZOX_DEPTH_1U; }

// Element units: a bit for 1U, one sample otherwise.
std::ptrdiff_t elementsFromBytes(const ZoxImage *image, std::ptrdiff_t bytes) {
  return isOneBit(image) ? bytes * 8 : bytes / sampleBytes(image->depth);
}
std::ptrdiff_t bytesFromElements(const ZoxImage *image, std::ptrdiff_t elements) {
  // For 1U the division drops a remainder of up to 7 bits, so callers with a column offset must
  // carry those bits separately, as destinationView does through dstChanStep.
  return isOneBit(image) ? elements / 8 : elements * sampleBytes(image->depth);
}

// All three steps are in elements, so kernels can add channel, pixel and row offsets together
// without knowing the sample size.
struct ElementSteps {
  std::ptrdiff_t chanStep, pixStep, rowStep;
};
// Steps of an image (or of one of its tiles) whose rows are rowStepBytes apart and planes planeHeight rows.
ElementSteps elementSteps(const ZoxImage *image, std::ptrdiff_t rowStepBytes, std::ptrdiff_t planeHeight) {
  ElementSteps s;
  s.rowStep = elementsFromBytes(image, rowStepBytes);
  // Interleaved 3-channel 8U rows of 192 bytes give chanStep 1, pixStep 3, rowStep 192. The same
  // rows in planar order with 64 rows to a plane give pixStep 1 and chanStep 64 x 192 = 12288. For
  // a tile or a copied region the plane height is that buffer's own, not the image's.
  if (image->dataOrder == ZOX_INTERLEAVED) {
    s.pixStep = image->nChannels;
    s.chanStep = 1;
  } else {
    s.pixStep = 1;
    s.chanStep = planeHeight * s.rowStep;
  }
  return s;
}

// A coi counts from 1, and 0 (also the result without a ROI) selects all channels. firstChannelOf
// turns it into an index from 0, so coi 0 and coi 1 both start at channel 0.
int32_t coiOf(const ZoxImage *image) { return image->roi ? image->roi->coi : 0; }
int32_t firstChannelOf(const ZoxImage *image) { return coiOf(image) > 0 ? coiOf(image) - 1 : 0; }
int32_t xOffsetOf(const ZoxImage *image) { return image->roi ? image->roi->xOffset : 0; }
int32_t yOffsetOf(const ZoxImage *image) { return image->roi ? image->roi->yOffset : 0; }
// A ROI may reach past the image edge, so the width is cut to what lies inside. An offset at or
// beyond the edge gives zero or a negative value, which decimateCore treats as an empty area. The
// subtraction is done in 64 bits to avoid overflow.
int64_t clipWidth(const ZoxImage *image) {
  return image->roi ? std::min<int64_t>(image->roi->width, int64_t{image->width} - image->roi->xOffset)
                    : image->width;
}
int64_t clipHeight(const ZoxImage *image) {
  return image->roi ? std::min<int64_t>(image->roi->height, int64_t{image->height} - image->roi->yOffset)
                    : image->height;
}

// Saturates at the int32_t limits, because casting an out-of-range double to an integer is
// undefined behaviour in C++.
int32_t truncToInt(double v) {
  const double t = std::trunc(v);
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

// The kernel view of a destination piece restricted to [colsDone, colLimit) x [rowsDone, rowLimit);
// dstFormat gives the depth (source and destination depths are equal).
DecimateView destinationView(const ZoxImage *dstFormat, const DecimatePiece &p, std::ptrdiff_t colsDone,
                             std::ptrdiff_t colLimit, std::ptrdiff_t rowsDone, std::ptrdiff_t rowLimit) {
  DecimateView v{};
  if (isOneBit(dstFormat)) {
    // The start bit of the piece and the columns already written form one bit position, then split
    // into whole bytes and a remainder. Bit offset 5 after 64 columns is bit 69: byte 8, bit 5.
    // rowsDone is a multiple of a row step that was built as bytes x 8, so its division by 8 is
    // exact.
    const std::ptrdiff_t bit = p.dstChanStep + colsDone;
    v.dst = p.dst + bit / 8 + rowsDone / 8;
    v.dstChanStep = bit % 8;
    v.channelSpan = v.dstChanStep;
  } else {
    // colsDone and rowsDone are already multiplied by the pixel and row steps, so their sum is a
    // plain element offset and must not be scaled again.
    v.dst = p.dst + bytesFromElements(dstFormat, colsDone + rowsDone);
    v.dstChanStep = p.dstChanStep;
    v.channelSpan = p.channelSpan;
  }
  v.dstPixStep = p.dstPixStep;
  // Spans cover just this part of the piece, since v.dst has moved forward by the finished columns
  // and rows. Equal limits give a span of 0, for which a kernel has nothing to step over.
  v.dstWidthSpan = colLimit - colsDone;
  v.dstRowStep = p.dstRowStep;
  v.dstHeightSpan = rowLimit - rowsDone;
  return v;
}

// What the tiled-source drivers need of the source: tile geometry, ROI offsets and the channel offset.
struct DriverContext {
  const ZoxImage *src;
  ElementSteps tileSteps;  // steps of one source tile
  int32_t tw, th;
  // The tiled drivers add these to the sampling positions instead of moving the source pointer,
  // because the tile index must be worked out from absolute image coordinates.
  int32_t xOff, yOff;
  std::ptrdiff_t channelOffset;  // (coi - 1) x chanStep of a tile, in elements
};

DriverContext tiledContext(const ZoxImage *src) {
  DriverContext c{};
  c.src = src;
  c.tw = src->tileInfo->tileWidth;
  c.th = src->tileInfo->tileHeight;
  // Plane distance inside a tile follows the tile height, so the image height would put chanStep
  // in the wrong place for planar data.
  c.tileSteps = elementSteps(src, tileRowStep(src), c.th);
  c.xOff = xOffsetOf(src);
  c.yOff = yOffsetOf(src);
  c.channelOffset = isOneBit(src) ? 0 : firstChannelOf(src) * c.tileSteps.chanStep;
  return c;
}

}  // namespace

// ---- effective mode ---------------------------------------------------------------------------------------
DecimateMode adjustDecimateMode(const ZoxImage *srcImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                                int32_t ySrc, int32_t interpolate) {
  // An axis is exact when the step is a whole number of source pixels: 6 to 2 gives a step of 3,
  // while 5 to 2 gives 2.5. Both destination terms must be nonzero here because of the remainders;
  // decimateCore checks that before the call.
  DecimateMode m{interpolate, xSrc % xDst == 0, ySrc % yDst == 0, 0, 0};
  const int64_t regionWidth = srcImage->roi ? srcImage->roi->width : srcImage->width;
  const int64_t regionHeight = srcImage->roi ? srcImage->roi->height : srcImage->height;
  // Three cases drop to nearest: an image under 4 pixels on a side, whole steps on both axes when
  // the mode isn't super-sampling (no position falls between pixels), and a region that scales to
  // less than one destination pixel. The products use 64 bits because two int32_t factors can
  // overflow 32.
  if (srcImage->width < 4 || srcImage->height < 4 || (m.mode != ZOX_INTER_SUPER && m.exactX && m.exactY) ||
      int64_t{xDst} * regionWidth / xSrc <= 0 || int64_t{yDst} * regionHeight / ySrc <= 0) {
    m.mode = ZOX_INTER_NN;
  }
  // Margins tell the tiled drivers how far beyond a position to fetch; an untiled source is
  // addressable as a whole, so they stay 0.
  if (!srcImage->tileInfo) return m;
  switch (m.mode) {
    case ZOX_INTER_LINEAR:
      // An exact axis needs no neighbour and so no margin. Otherwise linear reaches 1 pixel
      // further and cubic 2.
      m.marginX = m.exactX ? 0 : 1;
      m.marginY = m.exactY ? 0 : 1;
      break;
    case ZOX_INTER_CUBIC:
      m.marginX = m.exactX ? 0 : 2;
      m.marginY = m.exactY ? 0 : 2;
      break;
    case ZOX_INTER_SUPER: {
      // Rounds the cell size up to whole pixels: 7 to 2 gives (2 + 7 - 1) / 2 = 4 for a cell of
      // 3.5.
      const int64_t mx = (int64_t{xDst} + xSrc - 1) / xDst, my = (int64_t{yDst} + ySrc - 1) / yDst;
      if (mx > srcImage->tileInfo->tileWidth || my > srcImage->tileInfo->tileHeight) {
        m.mode = ZOX_INTER_NN;  // a cell wider than a tile: sample it instead
      } else {
        // The negative sign makes decimateTiledInterpolated start at the tile holding the
        // position, without stepping back; the magnitude still serves as the extra extent to
        // fetch.
        m.marginX = -static_cast<int32_t>(mx);
        m.marginY = -static_cast<int32_t>(my);
      }
      break;
    }
    default:
      break;
  }
  return m;
}

// ---- source drivers ---------------------------------------------------------------------------------------
namespace {
// The kernel view of an untiled source over a destination piece.
DecimateView untiledSourceView(const ZoxImage *srcImage, const DecimatePiece &piece, float sx, float sy) {
  const ElementSteps s = elementSteps(srcImage, srcImage->widthStep, srcImage->height);
  const int32_t xOff = xOffsetOf(srcImage), yOff = yOffsetOf(srcImage);
  DecimateView v = destinationView(srcImage, piece, 0, piece.dstWidthSpan, 0, piece.dstHeightSpan);
  const uint8_t *data = static_cast<const uint8_t *>(srcImage->imageData);
  if (isOneBit(srcImage)) {
    // The ROI's column splits into a byte offset and a bit offset: column 13 is byte 1, bit 5. The
    // bit part travels in srcChanStep, which has no other use for 1U.
    v.src = data + std::ptrdiff_t{yOff} * srcImage->widthStep + xOff / 8;
    v.srcChanStep = xOff % 8;
  } else {
    v.src = data +
            bytesFromElements(srcImage, std::ptrdiff_t{xOff} * s.pixStep + std::ptrdiff_t{yOff} * s.rowStep +
                                            firstChannelOf(srcImage) * s.chanStep);
    v.srcChanStep = s.chanStep;
  }
  v.srcPixStep = s.pixStep;
  // The spans run from the ROI origin to the image edge, not to the ROI edge, so pixels right of
  // and below the ROI remain available as neighbours.
  v.srcWidthSpan = (std::ptrdiff_t{srcImage->width} - xOff) * s.pixStep;
  v.srcRowStep = s.rowStep;
  v.srcHeightSpan = (std::ptrdiff_t{srcImage->height} - yOff) * s.rowStep;
  v.sx = sx;
  v.sy = sy;
  return v;
}
}  // namespace

// Returns 1 even if the kernel fails, because decimateCore reads 0 as a failed source tile and
// would add a wrong report. The margins go unused, as the whole source is in reach.
int32_t decimateUntiledSource(DecimateKernel kernel, int32_t, int32_t, const ZoxImage *srcImage,
                              const DecimatePiece &piece, float sx, float sy, float *posX, float *posY) {
  kernel(untiledSourceView(srcImage, piece, sx, sy), posX, posY);  // a scratch failure has been reported
  return 1;
}

// Walks source tiles in row order and gives each one the destination columns and rows whose
// positions fall inside it. Positions are kept in absolute image coordinates between tiles and
// made relative to the tile for each kernel call, then handed back relative to the ROI origin.
// Returns 0 as soon as a tile can't be had; pieces already written stay, and *posX and *posY are
// left as they were.
int32_t decimateTiledNearest(DecimateKernel kernel, int32_t, int32_t, const ZoxImage *srcImage,
                             const DecimatePiece &piece, float sx, float sy, float *posX, float *posY) {
  const DriverContext ctx = tiledContext(srcImage);
  const int32_t lastTileCol = (srcImage->width - 1) / ctx.tw, lastTileRow = (srcImage->height - 1) / ctx.th;
  const double k = kLimitTolerance;
  const float X0 = static_cast<float>(ctx.xOff + static_cast<double>(*posX));
  const float Y0 = static_cast<float>(ctx.yOff + static_cast<double>(*posY));
  const int32_t firstCol = truncToInt(static_cast<double>(X0) / ctx.tw);
  float py = Y0;
  float px = X0;
  std::ptrdiff_t rowsDone = 0;
  for (int32_t r = truncToInt(static_cast<double>(Y0) / ctx.th); rowsDone < piece.dstHeightSpan; ++r) {
    // Counts from the start of the walk, not from the current tile, so rounding in one tile
    // doesn't shift the limits of the next.
    const double rowsBefore = std::trunc((static_cast<double>(r + 1) * ctx.th - Y0 + k * sy) * (1.0 / sy));
    int64_t rowLimit =
        std::min<int64_t>(static_cast<int64_t>(rowsBefore) * piece.dstRowStep, piece.dstHeightSpan);
    if (r >= lastTileRow) rowLimit = piece.dstHeightSpan;  // the image's last tile row takes the rest
    // A step larger than a tile can leave a tile with no rows; the limit then stays at rowsDone so
    // that the span is 0 and not negative.
    rowLimit = std::max<int64_t>(rowLimit, rowsDone);
    const float relY = static_cast<float>(static_cast<double>(py) - static_cast<double>(r) * ctx.th);
    // Each tile row covers the same destination columns again, so x restarts here while y carries
    // on from the row before.
    px = X0;
    std::ptrdiff_t colsDone = 0;
    for (int32_t c = firstCol; colsDone < piece.dstWidthSpan; ++c) {
      const double colsBefore = std::trunc((static_cast<double>(c + 1) * ctx.tw - X0 + k * sx) * (1.0 / sx));
      int64_t colLimit =
          std::min<int64_t>(static_cast<int64_t>(colsBefore) * piece.dstPixStep, piece.dstWidthSpan);
      if (c >= lastTileCol) colLimit = piece.dstWidthSpan;
      // With a tile width of 8, a step of 20 and X0 = 0, tile 0 gets one column, tile 1 none and
      // tile 2 the column at position 20.
      colLimit = std::max<int64_t>(colLimit, colsDone);
      const float relX = static_cast<float>(static_cast<double>(px) - static_cast<double>(c) * ctx.tw);
      TileLease tile(srcImage, c, r, ZOX_TILE_READ);
      if (!tile) return 0;
      DecimateView v = destinationView(srcImage, piece, colsDone, static_cast<std::ptrdiff_t>(colLimit),
                                       rowsDone, static_cast<std::ptrdiff_t>(rowLimit));
      v.src = tile.data() + bytesFromElements(srcImage, ctx.channelOffset);
      // The source bit offset is 0 for 1U because v.src is the tile's start and the ROI's column
      // is already part of relX.
      v.srcChanStep = isOneBit(srcImage) ? 0 : ctx.tileSteps.chanStep;
      v.srcPixStep = ctx.tileSteps.pixStep;
      // The tile's available extent bounds the reads (positions are clamped to it).
      v.srcWidthSpan = std::ptrdiff_t{std::min(ctx.tw, srcImage->width - c * ctx.tw)} * ctx.tileSteps.pixStep;
      v.srcRowStep = ctx.tileSteps.rowStep;
      v.srcHeightSpan =
          std::ptrdiff_t{std::min(ctx.th, srcImage->height - r * ctx.th)} * ctx.tileSteps.rowStep;
      v.sx = sx;
      v.sy = sy;
      // The kernel overwrites both positions, so copies are passed: relY has to stay unchanged for
      // the remaining tiles of this row.
      float kx = relX, ky = relY;
      kernel(v, &kx, &ky);
      tile.release();
      // The next tile continues from the position the kernel reached rather than from a freshly
      // computed one, so the walk keeps the kernel's own accumulated steps. py gets set by each
      // tile of the row, and the last one's value starts the next row.
      px = static_cast<float>(static_cast<double>(kx) + static_cast<double>(c) * ctx.tw);
      py = static_cast<float>(static_cast<double>(r) * ctx.th + static_cast<double>(ky));
      colsDone = static_cast<std::ptrdiff_t>(colLimit);
    }
    rowsDone = static_cast<std::ptrdiff_t>(rowLimit);
  }
  *posX = static_cast<float>(static_cast<double>(px) - ctx.xOff);
  *posY = static_cast<float>(static_cast<double>(py) - ctx.yOff);
  return 1;
}

// Makes needWidth x needHeight pixels from the corner of tile (tileX, tileY) readable as one
// block. A need that fits in one tile uses that tile directly; a larger one is copied into a
// private buffer with its own row step and plane height. Callers must therefore take steps and
// spans from the region, not from the tile.
int32_t acquireSourceRegion(const ZoxImage *srcImage, int32_t tileX, int32_t tileY, int32_t needWidth,
                            int32_t needHeight, SourceRegion *region) {
  // Lets a region be reused: whatever it held is given up before anything new is requested, so a
  // failure below leaves it empty.
  releaseSourceRegion(region);
  const int32_t tw = srcImage->tileInfo->tileWidth, th = srcImage->tileInfo->tileHeight;
  const ElementSteps tile = elementSteps(srcImage, tileRowStep(srcImage), th);
  region->pixStep = tile.pixStep;
  const int32_t availW = srcImage->width - tileX * tw, availH = srcImage->height - tileY * th;
  // A need past the image edge is cut, so the last tile column or row doesn't ask for tiles that
  // don't exist.
  needWidth = std::min(needWidth, availW);
  needHeight = std::min(needHeight, availH);
  // For tiles of 64, a need of 64 gives 63 / 64 = 0 and uses the tile itself, while 65 gives 1 and
  // takes the copy.
  if ((needWidth - 1) / tw == 0 && (needHeight - 1) / th == 0) {  // one tile suffices
    region->lease = TileLease(srcImage, tileX, tileY, ZOX_TILE_READ);
    if (!region->lease) return 0;
    region->image = srcImage;
    region->tileX = tileX;
    region->tileY = tileY;
    region->data = region->lease.data();
    region->chanStep = tile.chanStep;
    region->rowStep = tile.rowStep;
    // Edge tiles can be wider than the image part they hold; the span stops at the image so that
    // the rest isn't read as pixels.
    region->widthSpan = std::ptrdiff_t{std::min(availW, tw)} * tile.pixStep;
    region->heightSpan = std::ptrdiff_t{std::min(availH, th)} * tile.rowStep;
    return 1;
  }
  // Whole tiles, in 64 bits: an image within one tile of 2^31 would wrap (columns past it are border fill).
  const auto wholeTiles = [](int32_t need, int32_t tile) {
    // A need of 65 with tiles of 64 becomes 64 / 64 x 64 + 64 = 128. The minimum keeps the result
    // within int32_t.
    return int32_t(std::min<int64_t>((int64_t(need) - 1) / tile * tile + tile, INT32_MAX));
  };
  const int32_t copyW = wholeTiles(needWidth, tw), copyH = wholeTiles(needHeight, th);
  int32_t rowStepBytes = 0;
  region->copy = readRegion(srcImage, tileX * tw, tileY * th, copyW, copyH, &rowStepBytes);
  if (!region->copy) return 0;
  // The copy's planes are copyH rows apart, so its channel step differs from that of a single
  // tile.
  const ElementSteps copy = elementSteps(srcImage, rowStepBytes, copyH);
  // A null image and tile indices of -1 mark the data as a copy, not a leased tile.
  region->image = nullptr;
  region->tileX = region->tileY = -1;
  region->data = region->copy.get();
  region->chanStep = copy.chanStep;
  region->rowStep = copy.rowStep;
  region->widthSpan = std::ptrdiff_t{std::min(availW, copyW)} * tile.pixStep;
  region->heightSpan = std::ptrdiff_t{std::min(availH, copyH)} * copy.rowStep;
  return 1;
}

// Leaves the steps and spans as they were; data being null is what shows that the region is empty.
// Calling it on an empty region is part of normal use, as acquireSourceRegion does so each time.
void releaseSourceRegion(SourceRegion *region) {
  region->lease.release();
  region->copy.reset();
  region->image = nullptr;
  region->data = nullptr;
  region->tileX = region->tileY = -1;
}

// Same walk as decimateTiledNearest, but each kernel call may need pixels beyond its tile, so the
// source comes through acquireSourceRegion with the margins added. With cubic, a tile also takes
// the destination items up to two steps past its end, so that the following tile starts with room
// for the taps before its first position.
int32_t decimateTiledInterpolated(DecimateKernel kernel, int32_t marginX, int32_t marginY,
                                  const ZoxImage *srcImage, const DecimatePiece &piece, float sx, float sy,
                                  float *posX, float *posY) {
  const DriverContext ctx = tiledContext(srcImage);
  const int32_t lastTileCol = (srcImage->width - 1) / ctx.tw, lastTileRow = (srcImage->height - 1) / ctx.th;
  // Two steps are at least 2 pixels, since the scale is never below 1. After this look-ahead the
  // next tile's first position lies at least that far in, and its left and upper taps stay inside
  // the region.
  const double lookX = marginX == 2 ? 2.0 * sx : 0.0, lookY = marginY == 2 ? 2.0 * sy : 0.0;
  const float X0 = static_cast<float>(ctx.xOff + static_cast<double>(*posX));
  const float Y0 = static_cast<float>(ctx.yOff + static_cast<double>(*posY));
  // Cubic starts one step further back, as its taps also reach before the position. With tiles of
  // 64, X0 = 65 and a step of 2.5, (65 - 2.5) / 64 truncates to 0, so the walk begins in tile 0
  // with relX = 65, although the position lies in tile 1. The lower bound of 0 covers a start at
  // the image edge.
  const int32_t firstCol =
      marginX <= 0 ? truncToInt(static_cast<double>(X0) / ctx.tw)
                   : std::max(0, truncToInt((X0 - (marginX - 1) * static_cast<double>(sx)) / ctx.tw));
  const int32_t firstRow =
      marginY <= 0 ? truncToInt(static_cast<double>(Y0) / ctx.th)
                   : std::max(0, truncToInt((Y0 - (marginY - 1) * static_cast<double>(sy)) / ctx.th));
  const int32_t mx = std::abs(marginX), my = std::abs(marginY);

  // Destination items (rows or columns) whose positions lie before a tile's end plus the look-ahead.
  auto limit = [](int32_t tile, int32_t size, double look, float origin, double step, float rel, int64_t done,
                  std::ptrdiff_t unit, std::ptrdiff_t span, bool last) {
    // Truncation gives the count of full steps up to the end, which can be one item short: for a
    // tile of 64, origin 0 and step 1.5 it gives 42, though item 42 sits at position 63.
    const double before = std::trunc((static_cast<double>(tile + 1) * size + look - origin) * (1.0 / step));
    int64_t lim = static_cast<int64_t>(before) * unit;
    const int64_t items = (lim - done) / unit;
    // Tests the position after the counted items: 42 x 1.5 = 63 is below 64, so the limit becomes
    // 43. With a step of 2 the test value is 64, and the count stays at 32.
    if (static_cast<double>(items) * step + rel < size + look) lim += unit;  // one more still inside
    lim = std::min<int64_t>(lim, span);
    if (last) lim = span;  // the image's last tile row (column) takes the rest
    // A limit below what is already written would yield a negative span, so it's held at done.
    return std::max<int64_t>(lim, done);
  };

  float py = Y0;
  float px = X0;
  std::ptrdiff_t rowsDone = 0;
  SourceRegion region;
  for (int32_t r = firstRow; rowsDone < piece.dstHeightSpan; ++r) {
    // Guards against a position that comes out slightly before the tile's start through float
    // rounding.
    const float relY =
        std::max(0.0f, static_cast<float>(static_cast<double>(py) - static_cast<double>(r) * ctx.th));
    const int64_t rowLimit = limit(r, ctx.th, lookY, Y0, sy, relY, rowsDone, piece.dstRowStep,
                                   piece.dstHeightSpan, r >= lastTileRow);
    const int64_t rows = (rowLimit - rowsDone) / piece.dstRowStep;
    px = X0;
    std::ptrdiff_t colsDone = 0;
    for (int32_t c = firstCol; colsDone < piece.dstWidthSpan; ++c) {
      const float relX =
          std::max(0.0f, static_cast<float>(static_cast<double>(px) - static_cast<double>(c) * ctx.tw));
      const int64_t colLimit = limit(c, ctx.tw, lookX, X0, sx, relX, colsDone, piece.dstPixStep,
                                     piece.dstWidthSpan, c >= lastTileCol);
      const int64_t cols = (colLimit - colsDone) / piece.dstPixStep;
      // Extent covered by the columns plus the margin, measured from the tile's left edge: 43
      // columns at 1.5 with a linear margin of 1 give 65.5, so 65 pixels. That is one more than a
      // tile of 64 and leads to a copy.
      const int32_t needW = truncToInt(static_cast<double>(cols) * sx + relX + mx);
      const int32_t needH = truncToInt(relY + static_cast<double>(rows) * sy + my);
      // On failure the output positions stay untouched, and 0 tells decimateCore to report the
      // source tile.
      if (!acquireSourceRegion(srcImage, c, r, needW, needH, &region)) return 0;
      DecimateView v = destinationView(srcImage, piece, colsDone, static_cast<std::ptrdiff_t>(colLimit),
                                       rowsDone, static_cast<std::ptrdiff_t>(rowLimit));
      // The channel offset has to use region.chanStep, because for planar data the copy's plane
      // distance isn't that of a tile.
      v.src =
          region.data +
          (isOneBit(srcImage) ? 0 : bytesFromElements(srcImage, firstChannelOf(srcImage) * region.chanStep));
      v.srcChanStep = isOneBit(srcImage) ? 0 : region.chanStep;
      v.srcPixStep = region.pixStep;
      v.srcWidthSpan = region.widthSpan;
      v.srcRowStep = region.rowStep;
      v.srcHeightSpan = region.heightSpan;
      v.sx = sx;
      v.sy = sy;
      float kx = relX, ky = relY;
      kernel(v, &kx, &ky);
      // Gives up the tile or the copy before the next step asks for another, so at most one source
      // region is held at a time.
      releaseSourceRegion(&region);
      px = static_cast<float>(static_cast<double>(kx) + static_cast<double>(c) * ctx.tw);
      py = static_cast<float>(static_cast<double>(r) * ctx.th + static_cast<double>(ky));
      colsDone = static_cast<std::ptrdiff_t>(colLimit);
    }
    rowsDone = static_cast<std::ptrdiff_t>(rowLimit);
  }
  *posX = static_cast<float>(static_cast<double>(px) - ctx.xOff);
  *posY = static_cast<float>(static_cast<double>(py) - ctx.yOff);
  return 1;
}

// ---- bands ------------------------------------------------------------------------------------------------
namespace {

// A band must carry about this many source samples' work to pay for its start (measured, see the benchmark).
constexpr int64_t kBandWork = 1 << 18;  // 2^16 split 192 x 192 linear calls for no gain

// Compares half-open byte ranges, so buffers that merely touch don't count as overlapping. If they
// do overlap, the result depends on the order of reads and writes, which parallel bands wouldn't
// keep.
bool rangesOverlap(const ZoxImage *a, const ZoxImage *b) {
  const auto *pa = static_cast<const uint8_t *>(a->imageData),
             *pb = static_cast<const uint8_t *>(b->imageData);
  return pa < pb + b->dataSize && pb < pa + a->dataSize;
}

// Destination rows that share bytes (a row step below the row's length) must be written in order.
bool rowsOverlap(const ZoxImage *im) {
  // 1U rows round up to whole bytes, so 9 pixels take 2. In planar order a row holds one channel,
  // hence the factor of 1.
  const int64_t rowBytes = isOneBit(im) ? (int64_t{im->width} + 7) / 8
                                        : int64_t{im->width} * sampleBytes(im->depth) *
                                              (im->dataOrder == ZOX_INTERLEAVED ? im->nChannels : 1);
  return im->widthStep < rowBytes;
}

}  // namespace

// Bands for an untiled source and destination: the requested threads, each band at least kBandWork samples.
int32_t decimateBands(const ZoxImage *src, const ZoxImage *dst, int64_t W, int64_t H, int32_t channels,
                      double sx, double sy, int32_t mode) {
  if (requestedThreads() <= 1 || H < 2 || rowsOverlap(dst) || rangesOverlap(src, dst)) return 1;
  // Estimated source samples read for one destination value: the cell area for super-sampling, 4 x
  // 4 for cubic, and 4 for the other modes.
  const double taps =
      mode == ZOX_INTER_SUPER ? std::max(1.0, sx * sy) : (mode == ZOX_INTER_CUBIC ? 16.0 : 4.0);
  const double rowWork = std::max(1.0, static_cast<double>(W) * channels * taps);
  // 512 columns of one channel with linear cost 512 x 4 = 2048 a row, so a band needs 262144 /
  // 2048 = 128 rows. The floor of 1.0 on rowWork keeps the division defined.
  const int64_t minRows = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(kBandWork / rowWork)));
  return bandCount(H, minRows);
}

// ---- core -------------------------------------------------------------------------------------------------
int32_t decimateCore(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                     int32_t ySrc, int32_t interpolate) {
  // Reached only after the checks passed; stays safe should an error callback have cleared the status.
  if (xDst <= 0 || xSrc <= 0 || yDst <= 0 || ySrc <= 0 || xDst > xSrc || yDst > ySrc || interpolate < 0 ||
      interpolate > ZOX_INTER_SUPER || srcImage->depth != dstImage->depth) {
    return 0;
  }
  // Must follow the checks above, since it divides by all four ratio terms.
  const DecimateMode m = adjustDecimateMode(srcImage, xDst, xSrc, yDst, ySrc, interpolate);
  const DecimateKernel kernel = decimateKernel(srcImage->depth, decimateVariant(m.mode, m.exactX, m.exactY));
  if (!kernel) return 0;
  // The choice uses the effective mode, so a request for cubic that was reduced to nearest also
  // takes the nearest driver.
  const DecimateDriver driver = !srcImage->tileInfo      ? decimateUntiledSource
                                : m.mode == ZOX_INTER_NN ? decimateTiledNearest
                                                         : decimateTiledInterpolated;
  const float sx = static_cast<float>(static_cast<double>(xSrc) / xDst);
  const float sy = static_cast<float>(static_cast<double>(ySrc) / yDst);
  float startX = 0.0f, startY = 0.0f;
  // Nearest on an inexact axis starts half a pixel in: a step of 2.5 visits 0.5, 3, 5.5. Exact
  // axes and the other modes start at 0.
  if (m.mode == ZOX_INTER_NN) {
    startX = m.exactX ? 0.0f : 0.5f;
    startY = m.exactY ? 0.0f : 0.5f;
  }

  // The smaller of the destination area and the scaled source area wins, and a partial last pixel
  // is dropped: 101 source columns at 2 to 5 give 40.
  const int64_t W = std::min(clipWidth(dstImage), clipWidth(srcImage) * xDst / xSrc);
  const int64_t H = std::min(clipHeight(dstImage), clipHeight(srcImage) * yDst / ySrc);
  if (W <= 0 || H <= 0) return 1;  // an empty area: nothing to write
  const int32_t nSrc = coiOf(srcImage) > 0 ? 1 : srcImage->nChannels;
  const int32_t nDst = coiOf(dstImage) > 0 ? 1 : dstImage->nChannels;
  // Where one image has an alpha channel and the other doesn't, the smaller count applies: 4
  // against 3 processes 3 channels.
  const int32_t channels = std::min(nSrc, nDst);
  const int32_t xOff = xOffsetOf(dstImage), yOff = yOffsetOf(dstImage);
  const bool oneBit = isOneBit(dstImage);

  if (!dstImage->tileInfo) {
    const ElementSteps s = elementSteps(dstImage, dstImage->widthStep, dstImage->height);
    DecimatePiece p{};
    uint8_t *data = static_cast<uint8_t *>(dstImage->imageData);
    if (oneBit) {
      p.dst = data + std::ptrdiff_t{yOff} * dstImage->widthStep + xOff / 8;
      p.dstChanStep = xOff % 8;
      p.channelSpan = p.dstChanStep;
    } else {
      p.dst = data + bytesFromElements(dstImage, std::ptrdiff_t{xOff} * s.pixStep +
                                                     std::ptrdiff_t{yOff} * s.rowStep +
                                                     firstChannelOf(dstImage) * s.chanStep);
      p.dstChanStep = s.chanStep;
      // Kernels step the channel offset while it is below this span, so it is the channel count in
      // units of chanStep.
      p.channelSpan = s.chanStep * channels;
    }
    p.dstPixStep = s.pixStep;
    p.dstWidthSpan = static_cast<std::ptrdiff_t>(W) * s.pixStep;
    p.dstRowStep = s.rowStep;
    p.dstHeightSpan = static_cast<std::ptrdiff_t>(H) * s.rowStep;
    float posX = startX, posY = startY;
    // Splitting is limited to untiled sources; the tiled drivers carry positions from tile to tile
    // and run as one walk.
    const int32_t bands =
        srcImage->tileInfo ? 1
                           : decimateBands(srcImage, dstImage, W, H, oneBit ? 1 : channels, sx, sy, m.mode);
    if (bands > 1) {
      // Each band runs the kernel over its destination rows from the whole walk's start; a band reports
      // nothing and the calling thread makes the one report the whole kernel call would have made.
      const DecimateView whole = untiledSourceView(srcImage, p, sx, sy);
      const int32_t failed =
          runBands(bands, static_cast<int32_t>(H), [&](int32_t, int32_t begin, int32_t end) {
            // Each band works on its own copy of the view and its own positions, so the threads
            // share no mutable state apart from the destination, where their row ranges are
            // separate.
            DecimateView v = whole;
            v.bandBegin = begin;
            v.bandEnd = end;
            v.silent = true;
            float bx = startX, by = startY;
            return kernel(v, &bx, &by) ? 0 : 1;
          });
      // Returns 1 afterwards, as decimateUntiledSource does for the same failure, so the outcome
      // doesn't depend on the number of bands.
      if (failed) decimateReportSuperScratch(srcImage->depth);
      return 1;
    }
    const int32_t result = driver(kernel, m.marginX, m.marginY, srcImage, p, sx, sy, &posX, &posY);
    if (result == 0) {
      report(kCoreSite, ZOX_STATUS_INTERNAL, "srcImage->tileInfo->callBack crash", 369);
      return 0;
    }
    return result;
  }

  const int32_t tw = dstImage->tileInfo->tileWidth, th = dstImage->tileInfo->tileHeight;
  const ElementSteps s = elementSteps(dstImage, tileRowStep(dstImage), th);
  // 64-bit ends, since offset plus size can exceed int32_t. The last tile is found from the end
  // minus 1: an end of 128 with tiles of 64 gives tile 1, not a tile 2 that holds nothing.
  const int64_t xEnd = xOff + W, yEnd = yOff + H;  // one past the rectangle
  const int32_t firstCol = xOff / tw, lastCol = static_cast<int32_t>((xEnd - 1) / tw);
  const int32_t firstRow = yOff / th, lastRow = static_cast<int32_t>((yEnd - 1) / th);
  int32_t result = 1;
  // Source y at which the current destination tile row starts. Each tile of the row must begin
  // from it, because the driver moves posY on with every call.
  float savedY = startY;
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    // posX restarts for each tile row and then runs on from tile to tile, which makes the columns
    // continue without a seam.
    float posX = startX, posY = startY;
    const int64_t y0 = r == firstRow ? yOff - int64_t{r} * th : 0;
    const int64_t y1 = r == lastRow ? yEnd - int64_t{r} * th : th;
    for (int32_t c = firstCol; c <= lastCol; ++c) {
      TileLease tile(dstImage, c, r, ZOX_TILE_WRITE);
      if (!tile) {
        report(kCoreSite, ZOX_STATUS_INTERNAL, "dstImage->tileInfo->callBack crash", 374);
        return 0;
      }
      // Bounds within the tile: for xOff = 10 and tiles of 64 the first tile covers 10 to 64, and
      // later ones start at 0.
      const int64_t x0 = c == firstCol ? xOff - int64_t{c} * tw : 0;
      const int64_t x1 = c == lastCol ? xEnd - int64_t{c} * tw : tw;
      DecimatePiece p{};
      if (oneBit) {
        p.dst = tile.data() + static_cast<std::ptrdiff_t>(y0) * tileRowStep(dstImage) +
                static_cast<std::ptrdiff_t>(x0 / 8);
        p.dstChanStep = c == firstCol ? xOff % 8 : 0;
        p.channelSpan = p.dstChanStep;
      } else {
        p.dst = tile.data() + bytesFromElements(dstImage, static_cast<std::ptrdiff_t>(x0) * s.pixStep +
                                                              static_cast<std::ptrdiff_t>(y0) * s.rowStep +
                                                              firstChannelOf(dstImage) * s.chanStep);
        p.dstChanStep = s.chanStep;
        p.channelSpan = s.chanStep * channels;
      }
      p.dstPixStep = s.pixStep;
      p.dstWidthSpan = static_cast<std::ptrdiff_t>(x1 - x0) * s.pixStep;
      p.dstRowStep = s.rowStep;
      p.dstHeightSpan = static_cast<std::ptrdiff_t>(y1 - y0) * s.rowStep;
      // Undoes the advance made by the previous tile in this row; without it, neighbouring tiles
      // would sample different source rows.
      posY = savedY;
      // Positions go in and come out relative to the source ROI origin for tiled and untiled
      // sources alike, so they can be passed straight to the next call.
      result = driver(kernel, m.marginX, m.marginY, srcImage, p, sx, sy, &posX, &posY);
      if (result == 0) {
        report(kCoreSite, ZOX_STATUS_INTERNAL, "srcImage->tileInfo->callBack crash", 369);
        return 0;
      }
      tile.release();
    }
    // The last tile's final y becomes the start of the next tile row.
    savedY = posY;
  }
  return result;
}

}  // namespace zox

// ---- the exported operation
// --------------------------------------------------------------------------------
using zox::kCheckSite;

// Invalid images end the call at once, as the later checks read their fields. The remaining checks
// report and carry on, so one call can raise several reports, and the error status is read after
// the last of them.
extern "C" ZOX_API int32_t ZOX_STDCALL zoxDecimate(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst,
                                                   int32_t xSrc, int32_t yDst, int32_t ySrc,
                                                   int32_t interpolate) {
  using zox::report;
  int32_t status = zox::validateImage(srcImage);
  if (status != 0) return report(kCheckSite, status, "Incorrect Image", 84);
  status = zox::validateImage(dstImage);
  if (status != 0) return report(kCheckSite, status, "Incorrect Image", 85);

  if (srcImage == dstImage) report(kCheckSite, ZOX_STATUS_BAD_ARG, "srcImage == dstImage", 86);
  if (srcImage->depth != dstImage->depth) {
    report(kCheckSite, ZOX_STATUS_BAD_DEPTH, "srcImage->depth != dstImage->depth", 87);
  }
  const int32_t depth = srcImage->depth;
  if (depth != ZOX_DEPTH_1U && depth != ZOX_DEPTH_8U && depth != ZOX_DEPTH_16U && depth != ZOX_DEPTH_32F) {
    report(kCheckSite, ZOX_STATUS_BAD_DEPTH, "depth != 1U, 8U, 16U or 32F", 88);
  }
  if (srcImage->origin != dstImage->origin) {
    report(kCheckSite, ZOX_STATUS_BAD_ORIGIN, "srcImage->origin != dstImage->origin", 94);
  }
  if (srcImage->dataOrder != dstImage->dataOrder) {
    report(kCheckSite, ZOX_STATUS_BAD_ORDER, "srcImage->dataOrder != dstImage->dataOrder", 95);
  }
  const int32_t srcCoi = srcImage->roi ? srcImage->roi->coi : 0;
  const int32_t dstCoi = dstImage->roi ? dstImage->roi->coi : 0;
  // Alpha is left out of the comparison, so a 4-channel image with alpha matches a 3-channel one
  // without.
  const int32_t srcColour = srcImage->nChannels - (srcImage->alphaChannel != 0 ? 1 : 0);
  const int32_t dstColour = dstImage->nChannels - (dstImage->alphaChannel != 0 ? 1 : 0);
  // A selected channel on one side needs a single target on the other: either a selected channel
  // there too, or an image with one colour channel.
  if (srcCoi > 0) {
    if (dstCoi == 0 && dstColour != 1) {
      report(kCheckSite, ZOX_STATUS_BAD_COI, "srcImage->roi->coi > 0 && dstImage->roi->coi == 0", 103);
    }
  } else if (dstCoi > 0) {
    if (srcColour != 1) {
      report(kCheckSite, ZOX_STATUS_BAD_COI, "dstImage->roi->coi > 0 && srcImage->roi->coi == 0", 106);
    }
  } else if (srcColour != dstColour) {
    report(kCheckSite, ZOX_STATUS_BAD_CHANNELS, "srcImage->nChannels != dstImage->nChannels", 109);
  }
  if (interpolate < ZOX_INTER_NN || interpolate > ZOX_INTER_SUPER) {
    report(kCheckSite, ZOX_STATUS_BAD_ARG,
           "interpolate != ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC or ZOX_INTER_SUPER", 112);
  }
  if (xDst <= 0) report(kCheckSite, ZOX_STATUS_BAD_ARG, "xDst <= 0", 118);
  if (xSrc <= 0) report(kCheckSite, ZOX_STATUS_BAD_ARG, "xSrc <= 0", 119);
  if (yDst <= 0) report(kCheckSite, ZOX_STATUS_BAD_ARG, "yDst <= 0", 120);
  if (ySrc <= 0) report(kCheckSite, ZOX_STATUS_BAD_ARG, "ySrc <= 0", 121);
  // The ratio may only shrink or keep the size, which gives the kernels scale factors of at least
  // 1.
  if (xDst > xSrc) report(kCheckSite, ZOX_STATUS_BAD_ARG, "xDst > xSrc", 122);
  if (yDst > ySrc) report(kCheckSite, ZOX_STATUS_BAD_ARG, "yDst > ySrc", 123);

  status = zox::getErrorStatus();
  // The checks above don't return on their own; a negative status here is what keeps their
  // failures from reaching decimateCore.
  if (status < 0) return status;
  return zox::decimateCore(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
}
