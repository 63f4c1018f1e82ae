// zoxBlur: the box filter's checks, processed rectangle, effective mask, source windows and the four ways of
// cutting the work (whole rectangle; along the source's tiles; along the destination's tiles; in place on a
// tiled image with results held back in a ring of tile buffers).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filter/blur_view.hpp"
#include "filter/box_kernels.hpp"
#include "frame/frame.hpp"
#include "frame/parallel.hpp"
#include "image/image.hpp"
#include "image/region_layout.hpp"
#include "zox.h"

namespace zox {
namespace {

constexpr ReportSite kSite{"zoxBlur", "zoxBlur"};
constexpr const char *kNoMemory = "Allocation failure";
constexpr int32_t kLargest = 0x7FFFFFFF;

// The rectangle and channel range that zoxBlur processes in one image.
struct BlurRect {
  int32_t x, y, width, height, first, last;
};

bool ownBlurRect(const ZoxImage *image, BlurRect *r) {
  if (image->roi) {
    const ZoxROI &roi = *image->roi;
    r->x = roi.xOffset;
    r->y = roi.yOffset;
    // A ROI that starts at or past the edge leaves a width (height) <= 0: nothing to do.
    r->width =
        static_cast<int64_t>(roi.xOffset) + roi.width > image->width ? image->width - roi.xOffset : roi.width;
    r->height = static_cast<int64_t>(roi.yOffset) + roi.height > image->height ? image->height - roi.yOffset
                                                                               : roi.height;
    if (roi.coi != 0) {
      r->first = r->last = roi.coi;
      return true;
    }
  } else {
    r->x = r->y = 0;
    r->width = image->width;
    r->height = image->height;
  }
  r->first = 1;
  r->last = image->nChannels;
  if (image->alphaChannel == 0) return true;
  if (image->alphaChannel == image->nChannels) {
    r->last = image->nChannels - 1;
    return image->nChannels != 1;
  }
  return false;
}

// The single-precision reciprocal of the box area: 1/area rounded to nearest in double precision, then to
// nearest in single precision. It is worked out in integers so that the caller's rounding mode plays no part
// (the kernels run under their own mode; the scale must not depend on the caller's).
float boxScale(int64_t area) {
  const uint64_t n = static_cast<uint64_t>(area);
  int bits = 0;
  while (bits < 64 && (n >> bits) != 0) ++bits;  // 2^(bits-1) <= n < 2^bits
  if ((n & (n - 1)) == 0) return std::ldexp(1.0f, -(bits - 1));
  // 1/n = q * 2^-(bits+52) with q in (2^52, 2^53): long division of 2^(bits+52) by n.
  uint64_t q = 0, r = 1;
  for (int i = 0; i < bits + 52; ++i) {
    r <<= 1;
    q <<= 1;
    if (r >= n) {
      r -= n;
      q |= 1;
    }
  }
  if (2 * r > n) ++q;  // never a tie: n is not a power of two
  // Double to single precision: drop 29 bits, ties to even.
  uint64_t hi = q >> 29;
  const uint64_t lo = q & ((uint64_t{1} << 29) - 1), half = uint64_t{1} << 28;
  if (lo > half || (lo == half && (hi & 1) != 0)) ++hi;
  return std::ldexp(static_cast<float>(hi), -(bits + 52) + 29);  // exact
}

// Box geometry shared by every piece.
struct Box {
  int32_t nCols, nRows, anchorX, anchorY;
  float scale;
  BlurKernelChoice kernels;
};

// A failure to report once everything of the call has been released; status 0 = none.
struct Outcome {
  int32_t status;
  const char *context;
  int32_t line;
};
constexpr Outcome kDone{0, nullptr, 0};
Outcome noMemory(int32_t line) { return Outcome{ZOX_STATUS_NO_MEMORY, kNoMemory, line}; }

// A header with another image's format (channels, alpha, depth, colour model, channel sequence, order,
// origin, alignment) and the given size; no ROI, mask, tiles or data.
ZoxImage formatHeader(const ZoxImage *like, int32_t width, int32_t height) {
  ZoxImage h;
  std::memset(&h, 0, sizeof h);
  h.headerSize = static_cast<int32_t>(sizeof(ZoxImage));
  h.nChannels = like->nChannels;
  h.alphaChannel = like->alphaChannel;
  h.depth = like->depth;
  std::memcpy(h.colorModel, like->colorModel, 4);
  std::memcpy(h.channelSeq, like->channelSeq, 4);
  h.dataOrder = like->dataOrder;
  h.origin = like->origin;
  h.alignment = like->alignment;
  h.width = width;
  h.height = height;
  return h;
}

// Bytes of a region buffer of ww x wh pixels in an image's layout, or -1 when that buffer's words would not
// fit the 32-bit header (then it is reported as missing memory, never attempted with a wrapped size).
int64_t regionBytes(const ZoxImage *like, int64_t ww, int64_t wh) {
  if (ww <= 0 || wh <= 0 || ww > kLargest || wh > kLargest) return -1;
  // The row step the region read gives its rows; invalid when a row leaves 32 bits.
  const RowLayout layout =
      rowLayout(static_cast<int32_t>(ww), like->depth, like->nChannels, like->dataOrder, like->alignment);
  if (!layout.valid) return -1;
  const int64_t plane = static_cast<int64_t>(layout.rowStep) * wh;
  if (plane > (kLargest - 64) / layout.planes) return -1;
  return plane * layout.planes;
}

// A region buffer described by a header: the source window of a piece, or a piece of the effective mask.
class Region {
 public:
  Region() = default;
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;

  // The source window of a w x h piece whose top-left output pixel sits over source pixel (x, y).
  bool readWindow(const ZoxImage *src, int32_t x, int32_t y, int32_t w, int32_t h, const Box &box) {
    const int64_t ww = static_cast<int64_t>(w) + box.nCols, wh = static_cast<int64_t>(h) + box.nRows;
    const int64_t bytes = regionBytes(src, ww, wh);
    if (bytes < 0) return false;
    if (!read(src, x - box.anchorX, y - box.anchorY, static_cast<int32_t>(ww), static_cast<int32_t>(wh),
              bytes))
      return false;
    roi_ = ZoxROI{src->roi ? src->roi->coi : 0, box.anchorX, box.anchorY, w, h};
    header_.roi = &roi_;
    return true;
  }
  // The part of the effective mask that governs a piece at offset (x, y) of the processed rectangle.
  bool readMask(const ZoxImage *mask, int32_t x, int32_t y, int32_t w, int32_t h) {
    const int64_t bytes = regionBytes(mask, w, h);
    return bytes >= 0 && read(mask, x, y, w, h, bytes);
  }
  const ZoxImage *get() const { return &header_; }

 private:
  bool read(const ZoxImage *image, int32_t x, int32_t y, int32_t w, int32_t h, int64_t bytes) {
    int32_t step = 0;
    data_ = readRegion(image, x, y, w, h, &step);
    if (!data_) return false;
    header_ = formatHeader(image, w, h);
    header_.imageData = data_.get();
    header_.widthStep = step;
    header_.dataSize = static_cast<int32_t>(bytes);
    return true;
  }

  ZoxImage header_{};
  ZoxROI roi_{};
  AlignedPtr<uint8_t> data_;
};

// The piece's kernel on a view: the three-channel path where it takes the piece, else the generic kernel.
bool runView(const Box &box, const BoxView &view) {
  if (box.kernels.vector) {
    const int32_t r = box.kernels.vector(view);
    if (r == ZOX_STATUS_NO_MEMORY) return false;
    if (r != 0) return true;
  }
  return box.kernels.generic(view) != 0;
}

bool runKernel(const Box &box, const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w,
               int32_t h) {
  return runView(
      box, blurView(window, dst, mask, w, h, box.nRows, box.nCols, box.anchorX, box.anchorY, box.scale));
}

// Rows j .. j + h - 1 of a view as a view of their own.
BoxView bandOf(const BoxView &v, int32_t depth, int32_t begin, int32_t end) {
  BoxView b = v;
  b.h = end - begin;
  if (depth == ZOX_DEPTH_1U) {
    b.srcBit += int64_t(begin) * v.srcRow * 8;
    b.dstBit += int64_t(begin) * v.dstRow * 8;
    b.maskBit += int64_t(begin) * v.maskRow * 8;
    return b;
  }
  b.src += static_cast<std::ptrdiff_t>(begin) * v.srcRow;
  b.dst += static_cast<std::ptrdiff_t>(begin) * v.dstRow;
  if (v.mask) b.mask += static_cast<std::ptrdiff_t>(begin) * v.maskRow;
  return b;
}

// A band of output rows must hold at least this many samples to pay for its start.
constexpr int64_t kBlurBandSamples = 64 * 1024;

// How many bands of rows a piece can be cut into so that every band gives the bytes of the whole walk.
// Integer depths (1U to 16S): a band's column sums, formed afresh over its first box of rows, are the
// very integers the running walk holds there, and everything else a kernel keeps lives within one row.
// The single-precision column sums of 32S and 32F depend on the order of the updates that formed them, so
// those depths are walked in one band. A band is at least twice the box height (rebuilding its column
// sums costs one box of rows) and two rows (the three-channel paths need them).
int32_t blurBands(const BoxView &v, int32_t depth) {
  if (depth == ZOX_DEPTH_32S || depth == ZOX_DEPTH_32F) return 1;
  const int64_t rowSamples = std::max<int64_t>(int64_t(v.w) * std::max(v.channels, 1), 1);
  const int64_t minRows =
      std::max<int64_t>({2, 2 * int64_t(v.nRows), (kBlurBandSamples + rowSamples - 1) / rowSamples});
  return bandCount(v.h, minRows);
}

// Runs an internal step (mask combination) on a clean status, so that a failure left on the thread by an
// earlier call cannot make it skip its work; the earlier status is put back when the step succeeds.
template <class F>
bool nestedStep(F step) {
  const int32_t saved = getErrorStatus();
  setErrorStatus(ZOX_STATUS_OK);
  step();
  if (getErrorStatus() < 0) return false;
  setErrorStatus(saved);
  return true;
}

// Pieces of a w x h rectangle at (x, y) along a tiles grid: columns outer, rows inner.
struct Piece {
  int32_t col, row;  // tile indices
  int32_t ox, oy;    // offset within the processed rectangle
  int32_t w, h;      // size
  int32_t tx, ty;    // offset within the tile
};
template <class F>
Outcome forEachPiece(int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw, int32_t th, F visit) {
  const int32_t c0 = x / tw, c1 = static_cast<int32_t>((static_cast<int64_t>(x) + w - 1) / tw);
  const int32_t r0 = y / th, r1 = static_cast<int32_t>((static_cast<int64_t>(y) + h - 1) / th);
  Piece p{};
  p.ox = 0;
  for (p.col = c0; p.col <= c1; ++p.col) {
    p.w = p.col == c0 ? static_cast<int32_t>(std::min<int64_t>(w, static_cast<int64_t>(tw) * (c0 + 1) - x))
                      : std::min(tw, w - p.ox);
    p.tx = p.col == c0 ? x % tw : 0;
    p.oy = 0;
    for (p.row = r0; p.row <= r1; ++p.row) {
      p.h = p.row == r0 ? static_cast<int32_t>(std::min<int64_t>(h, static_cast<int64_t>(th) * (r0 + 1) - y))
                        : std::min(th, h - p.oy);
      p.ty = p.row == r0 ? y % th : 0;
      const Outcome o = visit(p);
      if (o.status != 0) return o;
      p.oy += p.h;
    }
    p.ox += p.w;
  }
  return kDone;
}

struct Job {
  const ZoxImage *src;
  ZoxImage *dst;
  const ZoxImage *mask;  // effective mask (processed-rectangle sized) or null
  BlurRect s, d;         // rectangles of source and destination
  int32_t w, h;
  Box box;
};

// The bytes an image's rows can occupy: every plane, every row at its full step.
bool sharesMemory(const ZoxImage *a, const ZoxImage *b) {
  auto span = [](const ZoxImage *im) {
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(im->imageData);
    const int64_t planes = im->dataOrder == ZOX_PLANAR ? im->nChannels : 1;
    return std::pair<std::uintptr_t, std::uintptr_t>(
        lo, lo + static_cast<std::uintptr_t>(int64_t(im->widthStep) * im->height * planes));
  };
  const auto x = span(a), y = span(b);
  return x.first < y.second && y.first < x.second;
}

// Output rows per strip of the source window: the window is read a strip at a time into a buffer that is
// reused (its rows stay in cache), and each strip's column sums are formed afresh over its first box of
// rows, which costs nRows rows per strip: a strip is eight box heights, at least 64 rows.
int32_t stripRows(int32_t nRows) {
  return static_cast<int32_t>(std::min<int64_t>(kLargest, std::max<int64_t>(64, 8 * int64_t(nRows))));
}

// Path 1: both images hold their pixels. Integer depths whose destination does not share memory with the
// source read the window in strips of rows, each band of output rows (one band without threads) with its
// own strip buffer and kernel scratch, all allocated before the first pixel is written; a strip's column
// sums rebuilt at its first row are the integers the running walk holds there. 32S and 32F (whose rounded
// column sums depend on the walk), and a destination over the source's memory (in place: later windows
// must see unblurred pixels), read one window for the whole rectangle.
Outcome blurPlain(const Job &job) {
  const Box &box = job.box;
  const int32_t depth = job.dst->depth;
  const bool exact = depth != ZOX_DEPTH_32S && depth != ZOX_DEPTH_32F;
  const int32_t strip = stripRows(box.nRows);
  if (sharesMemory(job.src, job.dst) || strip >= job.h) {
    Region window;
    if (!window.readWindow(job.src, job.s.x, job.s.y, job.w, job.h, box)) return noMemory(530);
    const BoxView view = blurView(window.get(), job.dst, job.mask, job.w, job.h, box.nRows, box.nCols,
                                  box.anchorX, box.anchorY, box.scale);
    const int32_t bands = blurBands(view, depth);
    if (bands <= 1) return runView(box, view) ? kDone : noMemory(501);
    // Each band's scratch is had before any band writes: a call that fails writes nothing.
    const std::ptrdiff_t scratchBytes = (blurScratchBytes(view, depth) + 31) & ~std::ptrdiff_t(31);
    if (scratchBytes > (PTRDIFF_MAX - 64) / bands) return noMemory(501);
    auto scratch = AlignedPtr<uint8_t>::allocate(scratchBytes * bands);
    if (!scratch) return noMemory(501);
    const int32_t code = runBands(bands, job.h, [&](int32_t band, int32_t begin, int32_t end) -> int32_t {
      BoxView b = bandOf(view, depth, begin, end);
      b.scratch = scratch.get() + scratchBytes * band;
      return runView(box, b) ? 0 : ZOX_STATUS_NO_MEMORY;
    });
    return code == 0 ? kDone : noMemory(501);
  }

  // One strip window's header: w + nCols by up to strip + nRows pixels in the source's layout, and one row
  // more above where the kernels carry their column sums from strip to strip (the row whose update brings
  // them to the strip): always for the rounded sums, which must; for integers where the kernel can (the
  // others form their sums afresh at each strip's first row, the same integers).
  BoxView layout{};
  layout.planar = job.src->dataOrder == ZOX_PLANAR;
  layout.channels = (job.src->roi && job.src->roi->coi != 0) ? 1 : colourChannels(job.src);
  const int32_t back = !exact || blurResumes(layout, depth) ? 1 : 0;
  const int64_t ww = int64_t(job.w) + box.nCols, wh = int64_t(strip) + box.nRows + back;
  const int64_t windowBytes = regionBytes(job.src, ww, wh);
  if (windowBytes < 0) return noMemory(530);
  const int32_t rowStep = rowLayout(static_cast<int32_t>(ww), job.src->depth, job.src->nChannels,
                                    job.src->dataOrder, job.src->alignment)
                              .rowStep;
  const ZoxROI windowRoi{job.src->roi ? job.src->roi->coi : 0, box.anchorX, box.anchorY, job.w, strip};
  auto stripView = [&](uint8_t *buffer, void *scratch, int32_t j0, int32_t rows, int32_t above) {
    ZoxImage header = formatHeader(job.src, static_cast<int32_t>(ww), rows + box.nRows + above);
    header.imageData = buffer;
    header.widthStep = rowStep;
    ZoxROI roi = windowRoi;
    roi.yOffset += above;
    roi.height = rows;
    header.roi = &roi;
    BoxView v = blurView(&header, job.dst, job.mask, job.w, rows, box.nRows, box.nCols, box.anchorX,
                         box.anchorY, box.scale);
    // The destination and mask rows of this strip.
    const BoxView shifted = bandOf(v, depth, j0, j0 + rows);
    v.dst = shifted.dst;
    v.dstBit = shifted.dstBit;
    v.mask = shifted.mask;
    v.maskBit = shifted.maskBit;
    v.scratch = scratch;
    v.resume = above != 0;
    v.walkHeight = job.h;
    return v;
  };
  // Scratch of the largest strip (the kernels' needs grow with the width only).
  ZoxImage probe = formatHeader(job.src, static_cast<int32_t>(ww), static_cast<int32_t>(wh));
  probe.widthStep = rowStep;
  ZoxROI probeRoi = windowRoi;
  probe.roi = &probeRoi;
  const BoxView shape = blurView(&probe, job.dst, job.mask, job.w, strip, box.nRows, box.nCols, box.anchorX,
                                 box.anchorY, box.scale);
  // Bands of whole strips, each with enough samples to pay for its start; rounded sums in one band (its
  // column sums carried from strip to strip).
  const int64_t rowSamples = std::max<int64_t>(int64_t(job.w) * std::max(shape.channels, 1), 1);
  const int32_t bands =
      exact ? bandCount(job.h, std::max<int64_t>(strip, (kBlurBandSamples + rowSamples - 1) / rowSamples))
            : 1;
  const std::ptrdiff_t scratchBytes = (blurScratchBytes(shape, depth) + 31) & ~std::ptrdiff_t(31);
  const std::ptrdiff_t bufferBytes =
      (static_cast<std::ptrdiff_t>(windowBytes) + 16 + 31) & ~std::ptrdiff_t(31);
  if (static_cast<int64_t>(scratchBytes + bufferBytes) > (int64_t(PTRDIFF_MAX) - 64) / bands)
    return noMemory(530);
  auto blocks = AlignedPtr<uint8_t>::allocate((scratchBytes + bufferBytes) * bands);
  if (!blocks) return noMemory(530);
  const int32_t code = runBands(bands, job.h, [&](int32_t band, int32_t begin, int32_t end) -> int32_t {
    uint8_t *buffer = blocks.get() + (scratchBytes + bufferBytes) * band;
    void *scratch = buffer + bufferBytes;
    for (int32_t j0 = begin; j0 < end; j0 += strip) {
      const int32_t rows = std::min(strip, end - j0);
      const int32_t above = j0 > begin ? back : 0;
      if (!readRegionInto(job.src, job.s.x - box.anchorX, job.s.y + j0 - box.anchorY - above,
                          static_cast<int32_t>(ww), rows + box.nRows + above, buffer))
        return ZOX_STATUS_NO_MEMORY;
      if (!runView(box, stripView(buffer, scratch, j0, rows, above))) return ZOX_STATUS_NO_MEMORY;
    }
    return 0;
  });
  return code == 0 ? kDone : noMemory(501);
}

// Path 2: the source is tiled; pieces follow its grid and go into a view of the destination.
Outcome blurTiledSource(const Job &job) {
  ZoxImage view = formatHeader(job.dst, job.dst->width, job.dst->height);
  view.imageData = job.dst->imageData;
  view.widthStep = job.dst->widthStep;  // the destination's own step: it may be padded
  view.dataSize = job.dst->dataSize;
  ZoxROI viewRoi{};
  view.roi = &viewRoi;
  const int32_t coi = job.dst->roi ? job.dst->roi->coi : 0;
  const ZoxTileInfo *ti = job.src->tileInfo;
  return forEachPiece(job.s.x, job.s.y, job.w, job.h, ti->tileWidth, ti->tileHeight, [&](const Piece &p) {
    Region window, mask;
    if (!window.readWindow(job.src, job.s.x + p.ox, job.s.y + p.oy, p.w, p.h, job.box)) return noMemory(530);
    if (job.mask && !mask.readMask(job.mask, p.ox, p.oy, p.w, p.h)) return noMemory(530);
    viewRoi = ZoxROI{coi, job.d.x + p.ox, job.d.y + p.oy, p.w, p.h};
    if (!runKernel(job.box, window.get(), &view, job.mask ? mask.get() : nullptr, p.w, p.h))
      return noMemory(632);
    return kDone;
  });
}

// Path 3: the destination is tiled (and is not the source); each piece is blurred straight into its tile.
Outcome blurTiledDestination(const Job &job) {
  const int32_t coi = job.dst->roi ? job.dst->roi->coi : 0;
  const ZoxTileInfo *ti = job.dst->tileInfo;
  if (tileRowStep(job.dst) <= 0) return noMemory(530);  // a tile whose layout the header cannot describe
  return forEachPiece(job.d.x, job.d.y, job.w, job.h, ti->tileWidth, ti->tileHeight, [&](const Piece &p) {
    Region window, mask;
    if (!window.readWindow(job.src, job.s.x + p.ox, job.s.y + p.oy, p.w, p.h, job.box)) return noMemory(530);
    if (job.mask && !mask.readMask(job.mask, p.ox, p.oy, p.w, p.h)) return noMemory(530);
    ZoxROI tileRoi{coi, p.tx, p.ty, p.w, p.h};
    TileLease lease(job.dst, p.col, p.row, ZOX_TILE_WRITE);
    if (!lease) return Outcome{ZOX_STATUS_ERROR, "Error get tile to write", 736};
    ZoxImage tile = tileHeader(job.dst, lease.data(), &tileRoi);
    tile.alphaChannel = 0;
    const bool ok = runKernel(job.box, window.get(), &tile, job.mask ? mask.get() : nullptr, p.w, p.h);
    lease.release();
    return ok ? kDone : noMemory(743);
  });
}

// Tile buffers of the in-place path, freed on every exit.
class TileRing {
 public:
  TileRing() = default;
  TileRing(const TileRing &) = delete;
  TileRing &operator=(const TileRing &) = delete;
  ~TileRing() {
    for (int32_t i = 0; i < made_; ++i) alignedFree(buffers_[i]);
  }
  bool make(int32_t slots, std::ptrdiff_t bytes) {
    buffers_ = AlignedPtr<uint8_t *>::allocate(slots);
    col_ = AlignedPtr<int32_t>::allocate(slots);
    row_ = AlignedPtr<int32_t>::allocate(slots);
    pending_ = AlignedPtr<int32_t>::allocate(slots);
    if (!buffers_ || !col_ || !row_ || !pending_) return false;
    for (; made_ < slots; ++made_) {
      buffers_[made_] = static_cast<uint8_t *>(alignedAlloc(bytes));
      if (!buffers_[made_]) return false;
      pending_[made_] = 0;
    }
    return true;
  }
  uint8_t *buffer(int32_t i) const { return buffers_[i]; }
  int32_t &col(int32_t i) const { return col_[i]; }
  int32_t &row(int32_t i) const { return row_[i]; }
  int32_t &pending(int32_t i) const { return pending_[i]; }

 private:
  AlignedPtr<uint8_t *> buffers_;
  AlignedPtr<int32_t> col_, row_, pending_;
  int32_t made_ = 0;
};

// Moves one whole tile (every channel, alpha included; row padding left alone) between the image's tile
// memory and a ring buffer of the same layout.
void copyTile(const ZoxImage *image, const uint8_t *from, uint8_t *to, int32_t rowStep) {
  const ZoxTileInfo *ti = image->tileInfo;
  const bool planar = image->dataOrder == ZOX_PLANAR;
  const int64_t bits =
      static_cast<int64_t>(ti->tileWidth) * depthBits(image->depth) * (planar ? 1 : image->nChannels);
  const std::size_t rowBytes = static_cast<std::size_t>((bits + 7) / 8);
  const int64_t rows = static_cast<int64_t>(ti->tileHeight) * (planar ? image->nChannels : 1);
  for (int64_t r = 0; r < rows; ++r) std::memcpy(to + r * rowStep, from + r * rowStep, rowBytes);
}

// A run of coordinates on one axis; empty when lo > hi.
struct Span {
  int64_t lo, hi;
};
constexpr Span kNone{1, 0};

// The image coordinates that positions a..b, all on one side outside 0..n-1, read under a border mode:
// none for a constant, the edge for clamping, the reflected or wrapped run (the whole axis when the run
// is longer than the image).
Span outsideSpan(int64_t a, int64_t b, int64_t n, int32_t mode) {
  if (a > b) return kNone;
  const Span all{0, n - 1};
  switch (mode & 3) {
    case ZOX_BORDER_FILL:
      return kNone;
    case ZOX_BORDER_CLAMP:
      return b < 0 ? Span{0, 0} : Span{n - 1, n - 1};
    case ZOX_BORDER_MIRROR:
      if (b < 0) return a >= -n ? Span{-1 - b, -1 - a} : all;
      return b <= 2 * n - 1 ? Span{2 * n - 1 - b, 2 * n - 1 - a} : all;
    default:
      if (b < 0) return a >= -n ? Span{a + n, b + n} : all;
      return b <= 2 * n - 1 ? Span{a - n, b - n} : all;
  }
}

// The smallest tile index in first..last that the spans touch (tile size t), or -1.
int64_t firstTile(const Span *spans, int count, int64_t t, int64_t first, int64_t last) {
  int64_t best = -1;
  for (int i = 0; i < count; ++i) {
    if (spans[i].lo > spans[i].hi) continue;
    const int64_t lo = spans[i].lo / t, hi = spans[i].hi / t;
    if (hi < first || lo > last) continue;
    const int64_t c = std::max(lo, first);
    best = best < 0 ? c : std::min(best, c);
  }
  return best;
}

// How many tiles (in visiting order: columns outer, rows inner) each result of the in-place path must be
// held back so that no later window reads a pixel that was already replaced: for every piece, the distance
// back to the earliest tile of the rectangle whose pixels its boxes use, border pixels followed to the image
// pixels they repeat. At least R + 2 tiles (one column and one row beyond), as for boxes that reach no
// further than the neighbouring tiles.
int64_t holdBack(const Job &job, int32_t tw, int32_t th, int64_t tileRows) {
  const ZoxImage *img = job.dst;
  const Box &b = job.box;
  const int64_t W = img->width, H = img->height;
  const int64_t c0 = job.d.x / tw, c1 = (static_cast<int64_t>(job.d.x) + job.w - 1) / tw;
  const int64_t r0 = job.d.y / th, r1 = (static_cast<int64_t>(job.d.y) + job.h - 1) / th;
  const int32_t *mode = img->borderMode;  // top, bottom, left, right
  int64_t need = tileRows + 2, index = 0;
  forEachPiece(job.d.x, job.d.y, job.w, job.h, tw, th, [&](const Piece &p) {
    const int64_t xa = static_cast<int64_t>(job.s.x) + p.ox - b.anchorX, xb = xa + p.w - 1 + b.nCols - 1;
    const int64_t ya = static_cast<int64_t>(job.s.y) + p.oy - b.anchorY, yb = ya + p.h - 1 + b.nRows - 1;
    auto columns = [&](Span *out, int32_t leftMode, int32_t rightMode) {
      out[0] = outsideSpan(xa, std::min<int64_t>(xb, -1), W, leftMode);
      out[1] = Span{std::max<int64_t>(xa, 0), std::min(xb, W - 1)};
      out[2] = outsideSpan(std::max(xa, W), xb, W, rightMode);
    };
    // Rows above the image take the top side's mode for both coordinates, rows below the bottom side's,
    // rows inside the left and right sides'.
    struct Band {
      Span rows;
      int32_t leftMode, rightMode;
    } bands[3] = {
        {outsideSpan(ya, std::min<int64_t>(yb, -1), H, mode[0]), mode[0], mode[0]},
        {Span{std::max<int64_t>(ya, 0), std::min(yb, H - 1)}, mode[2], mode[3]},
        {outsideSpan(std::max(ya, H), yb, H, mode[1]), mode[1], mode[1]},
    };
    int64_t earliest = index;
    for (const Band &band : bands) {
      Span cols[3];
      columns(cols, band.leftMode, band.rightMode);
      const int64_t c = firstTile(cols, 3, tw, c0, c1), r = firstTile(&band.rows, 1, th, r0, r1);
      if (c >= 0 && r >= 0) earliest = std::min(earliest, (c - c0) * tileRows + (r - r0));
    }
    need = std::max(need, index - earliest + 1);
    ++index;
    return kDone;
  });
  return need;
}

// Path 4: in place on a tiled image. Every tile is loaded into a ring buffer, blurred there from windows
// read out of the image (which keeps its unblurred pixels while results wait in the ring), and written back
// once no later window can reach it.
Outcome blurTiledInPlace(const Job &job) {
  ZoxImage *img = job.dst;
  const ZoxTileInfo *ti = img->tileInfo;
  const int32_t tw = ti->tileWidth, th = ti->tileHeight;
  const int64_t cols = (static_cast<int64_t>(job.d.x) + job.w - 1) / tw - job.d.x / tw + 1;
  const int64_t rows = (static_cast<int64_t>(job.d.y) + job.h - 1) / th - job.d.y / th + 1;
  const int64_t ringSize = holdBack(job, tw, th, rows);
  const int64_t slots = std::min(ringSize, cols * rows);
  const int32_t rowStep = tileRowStep(img);
  const int64_t planes = img->dataOrder == ZOX_PLANAR ? img->nChannels : 1;
  if (rowStep <= 0 || slots > kLargest || static_cast<int64_t>(rowStep) * th > (kLargest - 64) / planes)
    return noMemory(530);
  TileRing ring;
  if (!ring.make(static_cast<int32_t>(slots), static_cast<std::ptrdiff_t>(rowStep) * th * planes))
    return noMemory(530);

  auto writeBack = [&](int32_t slot) {
    TileLease lease(img, ring.col(slot), ring.row(slot), ZOX_TILE_WRITE);
    if (!lease) return Outcome{ZOX_STATUS_ERROR, "Error get tile to write", 846};
    copyTile(img, ring.buffer(slot), lease.data(), rowStep);
    lease.release();
    ring.pending(slot) = 0;
    return kDone;
  };

  const int32_t coi = img->roi ? img->roi->coi : 0;
  int64_t index = 0;
  const Outcome o = forEachPiece(job.d.x, job.d.y, job.w, job.h, tw, th, [&](const Piece &p) {
    const int32_t slot = static_cast<int32_t>(index++ % ringSize);
    if (ring.pending(slot)) {
      const Outcome w = writeBack(slot);
      if (w.status != 0) return w;
    }
    {
      TileLease lease(img, p.col, p.row, ZOX_TILE_READ);
      if (!lease) return Outcome{ZOX_STATUS_ERROR, "Error get tile to read", 858};
      copyTile(img, lease.data(), ring.buffer(slot), rowStep);
    }
    Region window, mask;
    if (!window.readWindow(job.src, job.s.x + p.ox, job.s.y + p.oy, p.w, p.h, job.box)) return noMemory(530);
    if (job.mask && !mask.readMask(job.mask, p.ox, p.oy, p.w, p.h)) return noMemory(530);
    ZoxImage buffer = formatHeader(img, tw, th);
    ZoxROI bufferRoi{coi, p.tx, p.ty, p.w, p.h};
    buffer.roi = &bufferRoi;
    buffer.imageData = ring.buffer(slot);
    buffer.widthStep = rowStep;
    buffer.dataSize = static_cast<int32_t>(static_cast<int64_t>(rowStep) * th * planes);
    if (!runKernel(job.box, window.get(), &buffer, job.mask ? mask.get() : nullptr, p.w, p.h))
      return noMemory(901);
    ring.col(slot) = p.col;
    ring.row(slot) = p.row;
    ring.pending(slot) = 1;
    return kDone;
  });
  if (o.status != 0) return o;  // pending results are discarded
  for (int32_t slot = 0; slot < static_cast<int32_t>(slots); ++slot)
    if (ring.pending(slot)) {
      const Outcome w = writeBack(slot);
      if (w.status != 0) return w;
    }
  return kDone;
}

}  // namespace

BoxView blurView(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                 int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  BoxView v{};
  v.w = w;
  v.h = h;
  v.walkHeight = h;
  v.nRows = nRows;
  v.nCols = nCols;
  v.scale = scale;
  const std::ptrdiff_t wx = (window->roi ? window->roi->xOffset : 0) - static_cast<std::ptrdiff_t>(anchorX);
  const std::ptrdiff_t wy = (window->roi ? window->roi->yOffset : 0) - static_cast<std::ptrdiff_t>(anchorY);
  const std::ptrdiff_t dx = dst->roi ? dst->roi->xOffset : 0;
  const std::ptrdiff_t dy = dst->roi ? dst->roi->yOffset : 0;
  v.mask = mask ? static_cast<const uint8_t *>(mask->imageData) : nullptr;
  v.maskRow = mask ? mask->widthStep : 0;
  if (window->depth == ZOX_DEPTH_1U) {
    // Bit addressing from each image's first row; the 1U kernel takes the mask's ROI offset into account.
    v.channels = 1;
    v.samples = 1;
    v.src = static_cast<const uint8_t *>(window->imageData);
    v.srcRow = window->widthStep;
    v.srcBit = wy * static_cast<int64_t>(window->widthStep) * 8 + wx;
    v.dst = static_cast<uint8_t *>(dst->imageData);
    v.dstRow = dst->widthStep;
    v.dstBit = dy * static_cast<int64_t>(dst->widthStep) * 8 + dx;
    if (mask && mask->roi)
      v.maskBit = static_cast<int64_t>(mask->roi->yOffset) * mask->widthStep * 8 + mask->roi->xOffset;
    return v;
  }
  const std::ptrdiff_t es = sampleBytes(window->depth);
  const int32_t coi = window->roi ? window->roi->coi : 0;
  const int32_t first = coi != 0 ? coi : 1;
  v.channels = coi != 0 ? 1 : colourChannels(window);
  v.planar = window->dataOrder == ZOX_PLANAR;
  v.samples = v.planar ? 1 : window->nChannels;
  v.first = v.planar ? 0 : first - 1;
  v.srcRow = window->widthStep;
  v.srcPix = v.planar ? es : es * window->nChannels;
  v.srcChan = v.planar ? static_cast<std::ptrdiff_t>(window->widthStep) * window->height : es;
  v.src = static_cast<const uint8_t *>(window->imageData) + wy * v.srcRow + wx * v.srcPix +
          (first - 1) * v.srcChan;
  const int32_t dfirst = (dst->roi && dst->roi->coi != 0) ? dst->roi->coi : 1;
  v.dstRow = dst->widthStep;
  v.dstPix = v.planar ? es : es * dst->nChannels;
  v.dstChan = v.planar ? static_cast<std::ptrdiff_t>(dst->widthStep) * dst->height : es;
  v.dst = static_cast<uint8_t *>(dst->imageData) + dy * v.dstRow + dx * v.dstPix + (dfirst - 1) * v.dstChan;
  const bool three = (window->nChannels == 3 && window->alphaChannel == 0) ||
                     (window->nChannels == 4 && window->alphaChannel != 0);
  v.threeChannels = three && window->nChannels != 1 && dst->nChannels != 1 && coi == 0 &&
                    !(dst->roi && dst->roi->coi != 0) && window->depth == dst->depth;
  return v;
}

}  // namespace zox

extern "C" ZOX_API void ZOX_STDCALL zoxBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t nCols,
                                            int32_t nRows, int32_t anchorX, int32_t anchorY) {
  using namespace zox;
  if (validateImage(srcImage) != 0) {
    report(kSite, getErrorStatus(), "Incorrect Image", 383);
    return;
  }
  if (validateImage(dstImage) != 0) {
    report(kSite, getErrorStatus(), "Incorrect Image", 384);
    return;
  }
  if (srcImage->depth != dstImage->depth) {
    report(kSite, ZOX_STATUS_BAD_ARG, "(srcImage->depth!=dstImage->depth)", 385);
    return;
  }
  if (nRows < 0 || nCols < 0) {
    report(kSite, ZOX_STATUS_BAD_ARG, "(nRows<0||nCols<0)", 386);
    return;
  }
  if (anchorX < 0 || anchorY < 0) {
    report(kSite, ZOX_STATUS_BAD_ARG, "(anchorX<0||anchorY<0)", 387);
    return;
  }
  if (anchorX >= nCols || anchorY >= nRows) {
    report(kSite, ZOX_STATUS_BAD_ARG, "(anchorX>=nCols||anchorY>=nRows)", 388);
    return;
  }
  if (nCols == 1 && nRows == 1) {
    zoxCopy(srcImage, dstImage);
    return;
  }
  BlurRect d{}, s{}, sm{}, dm{};
  if (!ownBlurRect(dstImage, &d)) {
    report(kSite, ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 400);
    return;
  }
  if (!ownBlurRect(srcImage, &s)) {
    report(kSite, ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 403);
    return;
  }
  if (s.last - s.first != d.last - d.first) {
    report(kSite, ZOX_STATUS_BAD_CHANNELS, "bad channel's number", 406);
    return;
  }
  const ZoxImage *srcMask = srcImage->maskImage;
  const ZoxImage *dstMask = dstImage->maskImage;
  if (srcMask && !ownBlurRect(srcMask, &sm)) {
    report(kSite, ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 409);
    return;
  }
  if (dstMask && !ownBlurRect(dstMask, &dm)) {
    report(kSite, ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 412);
    return;
  }
  // The kernels address both images in the source's data order.
  if (srcImage->dataOrder != dstImage->dataOrder && (srcImage->nChannels != 1 || dstImage->nChannels != 1)) {
    report(kSite, ZOX_STATUS_BAD_ARG, "(srcImage->dataOrder!=dstImage->dataOrder)", 414);
    return;
  }

  int32_t w = std::min(d.width, s.width), h = std::min(d.height, s.height);
  if (srcMask) w = std::min(w, sm.width), h = std::min(h, sm.height);
  if (dstMask) w = std::min(w, dm.width), h = std::min(h, dm.height);
  if (w <= 0 || h <= 0) return;

  Box box{nCols, nRows, anchorX, anchorY, 0.0f, blurKernelsFor(dstImage->depth)};
  box.scale = boxScale(static_cast<int64_t>(nCols) * nRows);

  ImageOwner effective;
  if (srcMask || dstMask) {
    const ZoxImage *first = srcMask ? srcMask : dstMask;
    const int32_t origin = srcMask ? srcImage->origin : dstMask->origin;
    ZoxImage *m = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "GRAY", first->dataOrder, origin,
                                       first->alignment, w, h, nullptr, nullptr, 0, nullptr);
    if (!m) {
      report(kSite, ZOX_STATUS_NO_MEMORY, kNoMemory, srcMask ? 436 : 463);
      return;
    }
    effective = ImageOwner(m, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
    // Cleared first: bits that a mask's own mask keeps the combination from writing stay 0 (not written).
    zoxAllocateImage(m, 1, 0);
    if (!m->imageData) {
      effective.reset();
      report(kSite, ZOX_STATUS_NO_MEMORY, kNoMemory, srcMask ? 441 : 467);
      return;
    }
    const bool ok = nestedStep([&] {
      if (srcMask && dstMask)
        zoxAnd(srcMask, dstMask, m);
      else
        zoxCopy(first, m);
    });
    if (!ok) return;
  }

  Job job{srcImage, dstImage, effective.get(), s, d, w, h, box};
  Outcome o;
  if (srcImage->imageData && dstImage->imageData)
    o = blurPlain(job);
  else if (dstImage->imageData)
    o = blurTiledSource(job);
  else if (srcImage != dstImage)
    o = blurTiledDestination(job);
  else
    o = blurTiledInPlace(job);
  effective.reset();
  if (o.status < 0) report(kSite, o.status, o.context, o.line);
}
