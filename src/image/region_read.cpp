// The region read: any rectangle of a plain or tiled image into a fresh buffer, border modes outside it.
//
// The buffer is cut into blocks in which both the row and the column mapping are simple: a fill with one
// side's constant, or a copy whose source rows and columns each ascend, descend or stand still (a clamped
// coordinate). Rows above the image take the top side's mode, rows below it the bottom side's, for both
// coordinates and the corners included; rows inside the image take the left and right sides' modes for the
// columns outside. Ascending columns are copied as whole runs, descending and clamped ones pixel by pixel;
// ascending 1U runs move eight bits at a time, others bit by bit. A tiled source is read block by block, tile
// row by tile row in the direction of the copy: all touched tiles of a tile row are requested (in the copy's
// column order), copied from, and released in reverse order.
#include <cstdint>
#include <cstring>
#include <new>

#include "image/image.hpp"
#include "image/region_layout.hpp"

namespace zox {
namespace {

// A run of buffer indices [begin, end) along one axis and where it reads from. A source run maps index k to
// image coordinate src + dir * (k - begin), dir being +1, -1 or 0; a fill run takes side `fillSide`'s
// constant.
struct Run {
  int32_t begin, end;
  int64_t src;
  int32_t dir;
  int32_t fillSide;  // -1 for a source run
};

int64_t floorMod(int64_t a, int64_t n) {
  const int64_t m = a % n;
  return m < 0 ? m + n : m;
}

// The run that starts at buffer index k (image coordinate c = start + k) and ends at `end` at the latest.
// Coordinates below 0 follow (lowMode, lowSide), those at or past n (highMode, highSide); both at any
// distance from the image.
Run runAt(int64_t start, int32_t k, int32_t end, int64_t n, int32_t lowMode, int32_t lowSide,
          int32_t highMode, int32_t highSide) {
  const int64_t c = start + k;
  const int64_t last = start + end;  // one past the last coordinate
  Run r{k, end, 0, 1, -1};
  auto limit = [&](int64_t regionEnd) {
    const int64_t stop = regionEnd < last ? regionEnd : last;
    r.end = int32_t(stop - start);
  };
  if (c >= 0 && c < n) {
    r.src = c;
    limit(n);
    return r;
  }
  const bool low = c < 0;
  const int32_t mode = (low ? lowMode : highMode) & 3;
  const int64_t regionEnd = low ? 0 : last;
  limit(regionEnd);
  if (mode == ZOX_BORDER_FILL) {
    r.fillSide = low ? lowSide : highSide;
    return r;
  }
  if (mode == ZOX_BORDER_CLAMP || n == 1) {
    r.src = low ? 0 : n - 1;
    r.dir = 0;
    return r;
  }
  if (mode == ZOX_BORDER_REPEAT) {
    const int64_t m = floorMod(c, n);
    r.src = m;
    limit(c + (n - m) < regionEnd ? c + (n - m) : regionEnd);
    return r;
  }
  // Mirror with the edge sample repeated: period 2n, the second half descending.
  const int64_t m = floorMod(c, 2 * n);
  int64_t runEnd;
  if (m < n) {
    r.src = m;
    runEnd = c + (n - m);
  } else {
    r.src = 2 * n - 1 - m;
    r.dir = -1;
    runEnd = c + (2 * n - m);
  }
  limit(runEnd < regionEnd ? runEnd : regionEnd);
  return r;
}

// The buffer indices of run r whose source coordinate lies in [lo, hi).
void subRange(const Run &r, int64_t lo, int64_t hi, int32_t *a, int32_t *b) {
  int64_t first, stop;
  if (r.dir == 0) {
    const bool in = r.src >= lo && r.src < hi;
    first = r.begin;
    stop = in ? r.end : r.begin;
  } else if (r.dir > 0) {
    first = r.begin + (lo - r.src);
    stop = r.begin + (hi - r.src);
  } else {
    first = r.begin + (r.src - hi + 1);
    stop = r.begin + (r.src - lo + 1);
  }
  if (first < r.begin) first = r.begin;
  if (stop > r.end) stop = r.end;
  if (stop < first) stop = first;
  *a = int32_t(first);
  *b = int32_t(stop);
}

// Lowest and highest source coordinate of a source run.
void sourceSpan(const Run &r, int64_t *lo, int64_t *hi) {
  const int64_t far = r.src + int64_t(r.dir) * (r.end - 1 - r.begin);
  *lo = r.src < far ? r.src : far;
  *hi = r.src < far ? far : r.src;
}

// ORs n bits of src, from bit s on, into dst from bit d on (most significant bit first). Whole destination
// bytes take eight source bits at a time; no byte past the run's last source bit is read.
void orBits(uint8_t *dst, int64_t d, const uint8_t *src, int64_t s, int32_t n) {
  auto oneBit = [&] {
    if ((src[s >> 3] >> (7 - (s & 7))) & 1) dst[d >> 3] |= uint8_t(0x80u >> (d & 7));
    ++s;
    ++d;
    --n;
  };
  while (n > 0 && (d & 7) != 0) oneBit();
  const int shift = int(s & 7);
  for (; n >= 8; n -= 8, s += 8, d += 8) {
    const uint8_t *p = src + (s >> 3);
    const unsigned byte =
        shift ? ((unsigned(p[0]) << shift) | (unsigned(p[1]) >> (8 - shift))) & 0xFFu : p[0];
    dst[d >> 3] |= uint8_t(byte);
  }
  while (n > 0) oneBit();
}

// Where a piece of the image (the whole untiled image, or one tile) lies in memory.
struct SourceView {
  const uint8_t *base;
  int64_t originX, originY;  // image coordinates of the piece's first pixel
  std::ptrdiff_t rowStep, planeStride;
};

// The tiles requested for one tile row, released in reverse order of their requests on every path.
class LeaseRow {
 public:
  LeaseRow() = default;
  LeaseRow(const LeaseRow &) = delete;
  LeaseRow &operator=(const LeaseRow &) = delete;
  ~LeaseRow() {
    releaseAll();
    for (int32_t i = 0; i < count_; ++i) at(i).~TileLease();
  }
  bool allocate(int32_t n) {
    storage_ = AlignedPtr<uint8_t>::allocate(std::ptrdiff_t(n) * std::ptrdiff_t(sizeof(TileLease)));
    if (!storage_) return false;
    for (int32_t i = 0; i < n; ++i) new (storage_.get() + std::ptrdiff_t(i) * sizeof(TileLease)) TileLease();
    count_ = n;
    return true;
  }
  TileLease &at(int32_t i) const {
    return *std::launder(
        reinterpret_cast<TileLease *>(storage_.get() + std::ptrdiff_t(i) * sizeof(TileLease)));
  }
  void releaseAll() {
    for (int32_t i = count_ - 1; i >= 0; --i) at(i).release();
  }

 private:
  AlignedPtr<uint8_t> storage_;
  int32_t count_ = 0;
};

class RegionReader {
 public:
  RegionReader(const ZoxImage *image, const RowLayout &layout, int32_t x, int32_t y, int32_t w, int32_t h,
               uint8_t *buffer)
      : image_(image), layout_(layout), x_(x), y_(y), w_(w), h_(h), buffer_(buffer) {}

  bool prepareTiles() {
    const ZoxTileInfo &t = *image_->tileInfo;
    tileRowStep_ = tileRowStep(image_);
    if (tileRowStep_ <= 0 || !t.callBack) return false;
    // One lease per tile column a block can touch: a block reads at most min(w, width) consecutive
    // columns, which meet at most (span + tileWidth - 1) / tileWidth + 1 tile columns, and never more than
    // the grid has. (Sizing by the grid alone would make a small read of a very wide image fail.)
    const int64_t span = w_ < image_->width ? w_ : image_->width;
    const int64_t gridCols = (int64_t(image_->width) + t.tileWidth - 1) / t.tileWidth;
    const int64_t blockCols = (span + t.tileWidth - 1) / t.tileWidth + 1;
    return leases_.allocate(int32_t(blockCols < gridCols ? blockCols : gridCols));
  }

  bool run() {
    const int64_t height = image_->height;
    for (int32_t j = 0; j < h_;) {
      const Run rows = runAt(y_, j, h_, height, image_->borderMode[0], 0, image_->borderMode[1], 1);
      if (!rowBand(rows)) return false;
      j = rows.end;
    }
    return true;
  }

 private:
  bool rowBand(const Run &rows) {
    if (rows.fillSide >= 0) {
      fill(rows.begin, rows.end, 0, w_, rows.fillSide);
      return true;
    }
    const int64_t y = y_ + int64_t(rows.begin);
    // Outside the image's rows the band's side governs the columns too.
    int32_t lowSide = 2, highSide = 3;
    if (y < 0) lowSide = highSide = 0;
    if (y >= image_->height) lowSide = highSide = 1;
    for (int32_t i = 0; i < w_;) {
      const Run cols = runAt(x_, i, w_, image_->width, image_->borderMode[lowSide], lowSide,
                             image_->borderMode[highSide], highSide);
      if (cols.fillSide >= 0)
        fill(rows.begin, rows.end, cols.begin, cols.end, cols.fillSide);
      else if (!copyBlock(rows, cols))
        return false;
      i = cols.end;
    }
    return true;
  }

  uint8_t *bufferRow(int32_t plane, int32_t j) const {
    return buffer_ + (std::ptrdiff_t(plane) * h_ + j) * layout_.rowStep;
  }

  // Each depth's 32-bit pattern: 1U all ones or zeros by the constant's low bit, 8-bit depths the low byte,
  // 16-bit depths the low half, 32S the constant, 32F the constant converted to float (round to nearest).
  void fill(int32_t j0, int32_t j1, int32_t i0, int32_t i1, int32_t side) {
    const int32_t constant = image_->borderValue[side];
    for (int32_t j = j0; j < j1; ++j) {
      for (int32_t p = 0; p < layout_.planes; ++p) {
        uint8_t *row = bufferRow(p, j);
        switch (layout_.bits) {
          case 1:
            if (constant & 1)
              for (int32_t i = i0; i < i1; ++i) row[i >> 3] |= uint8_t(0x80u >> (i & 7));
            break;
          case 8:
            std::memset(row + std::ptrdiff_t(i0) * layout_.pixelBytes, constant & 0xFF,
                        std::size_t(i1 - i0) * layout_.pixelBytes);
            break;
          case 16: {
            const uint16_t v = uint16_t(constant & 0xFFFF);
            const std::ptrdiff_t n = std::ptrdiff_t(i1 - i0) * (layout_.pixelBytes / 2);
            uint8_t *d = row + std::ptrdiff_t(i0) * layout_.pixelBytes;
            for (std::ptrdiff_t s = 0; s < n; ++s) std::memcpy(d + 2 * s, &v, 2);
            break;
          }
          default: {
            uint32_t v = uint32_t(constant);
            if (image_->depth == ZOX_DEPTH_32F) {
              const float f = static_cast<float>(constant);
              std::memcpy(&v, &f, 4);
            }
            const std::ptrdiff_t n = std::ptrdiff_t(i1 - i0) * (layout_.pixelBytes / 4);
            uint8_t *d = row + std::ptrdiff_t(i0) * layout_.pixelBytes;
            for (std::ptrdiff_t s = 0; s < n; ++s) std::memcpy(d + 4 * s, &v, 4);
            break;
          }
        }
      }
    }
  }

  bool copyBlock(const Run &rows, const Run &cols) {
    if (!image_->tileInfo) {
      const std::ptrdiff_t step = image_->widthStep;
      const SourceView v{static_cast<const uint8_t *>(image_->imageData), 0, 0, step, step * image_->height};
      copyPart(v, rows, rows.begin, rows.end, cols, cols.begin, cols.end);
      return true;
    }
    const ZoxTileInfo &t = *image_->tileInfo;
    const int64_t tw = t.tileWidth, th = t.tileHeight;
    int64_t yLo, yHi, xLo, xHi;
    sourceSpan(rows, &yLo, &yHi);
    sourceSpan(cols, &xLo, &xHi);
    const int64_t tr0 = yLo / th, tr1 = yHi / th, tc0 = xLo / tw, tc1 = xHi / tw;
    const int32_t nCols = int32_t(tc1 - tc0 + 1);
    for (int64_t n = 0; n <= tr1 - tr0; ++n) {
      const int64_t tr = rows.dir < 0 ? tr1 - n : tr0 + n;
      for (int32_t k = 0; k < nCols; ++k) {
        const int64_t tc = cols.dir < 0 ? tc1 - k : tc0 + k;
        TileLease &lease = leases_.at(k);
        lease = TileLease(image_, int32_t(tc), int32_t(tr), ZOX_TILE_READ);
        if (!lease) {
          leases_.releaseAll();
          return false;
        }
      }
      for (int32_t k = 0; k < nCols; ++k) {
        const int64_t tc = cols.dir < 0 ? tc1 - k : tc0 + k;
        const SourceView v{leases_.at(k).data(), tc * tw, tr * th, tileRowStep_,
                           std::ptrdiff_t(tileRowStep_) * std::ptrdiff_t(th)};
        int32_t ja, jb, ia, ib;
        subRange(rows, tr * th, (tr + 1) * th, &ja, &jb);
        subRange(cols, tc * tw, (tc + 1) * tw, &ia, &ib);
        if (ja < jb && ia < ib) copyPart(v, rows, ja, jb, cols, ia, ib);
      }
      leases_.releaseAll();
    }
    return true;
  }

  // Copies buffer rows [ja, jb) x columns [ia, ib) of a block from one piece of the image.
  void copyPart(const SourceView &v, const Run &rows, int32_t ja, int32_t jb, const Run &cols, int32_t ia,
                int32_t ib) {
    const std::ptrdiff_t pb = layout_.pixelBytes;
    for (int32_t j = ja; j < jb; ++j) {
      const int64_t sy = rows.src + int64_t(rows.dir) * (j - rows.begin) - v.originY;
      for (int32_t p = 0; p < layout_.planes; ++p) {
        uint8_t *dst = bufferRow(p, j);
        const uint8_t *src = v.base + std::ptrdiff_t(p) * v.planeStride + std::ptrdiff_t(sy) * v.rowStep;
        const int64_t sx0 = cols.src + int64_t(cols.dir) * (ia - cols.begin) - v.originX;
        if (layout_.bits == 1 && cols.dir > 0) {
          orBits(dst, ia, src, sx0, ib - ia);
        } else if (layout_.bits == 1) {
          int64_t sx = sx0;
          for (int32_t i = ia; i < ib; ++i, sx += cols.dir) {
            if ((src[sx >> 3] >> (7 - (sx & 7))) & 1) dst[i >> 3] |= uint8_t(0x80u >> (i & 7));
          }
        } else if (cols.dir > 0) {
          std::memcpy(dst + ia * pb, src + std::ptrdiff_t(sx0) * pb, std::size_t(ib - ia) * std::size_t(pb));
        } else {
          const std::ptrdiff_t stepBytes = cols.dir * pb;
          const uint8_t *s = src + std::ptrdiff_t(sx0) * pb;
          for (int32_t i = ia; i < ib; ++i, s += stepBytes) std::memcpy(dst + i * pb, s, std::size_t(pb));
        }
      }
    }
  }

  const ZoxImage *image_;
  RowLayout layout_;
  int32_t x_, y_, w_, h_;
  uint8_t *buffer_;
  int32_t tileRowStep_ = 0;
  LeaseRow leases_;
};

}  // namespace

AlignedPtr<uint8_t> readRegion(const ZoxImage *image, int32_t x, int32_t y, int32_t w, int32_t h,
                               int32_t *rowStep) {
  if (!image) return AlignedPtr<uint8_t>();
  const RowLayout layout = rowLayout(w, image->depth, image->nChannels, image->dataOrder, image->alignment);
  if (!layout.valid) return AlignedPtr<uint8_t>();
  if (rowStep) *rowStep = layout.rowStep;
  if (h <= 0 || image->width <= 0 || image->height <= 0) return AlignedPtr<uint8_t>();
  if (!image->tileInfo && !image->imageData) return AlignedPtr<uint8_t>();
  // planes x h fits 64 bits; the product with the row step is tested before it is formed.
  const int64_t rows = int64_t(layout.planes) * h;
  if (rows > (int64_t(PTRDIFF_MAX) - 16) / layout.rowStep) return AlignedPtr<uint8_t>();
  const int64_t bytes = rows * layout.rowStep;
  AlignedPtr<uint8_t> buffer = AlignedPtr<uint8_t>::allocate(std::ptrdiff_t(bytes) + 16);
  if (!buffer) return buffer;
  if (!readRegionInto(image, x, y, w, h, buffer.get())) return AlignedPtr<uint8_t>();
  return buffer;
}

bool readRegionInto(const ZoxImage *image, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t *buffer) {
  if (!image || !buffer) return false;
  const RowLayout layout = rowLayout(w, image->depth, image->nChannels, image->dataOrder, image->alignment);
  if (!layout.valid || h <= 0 || image->width <= 0 || image->height <= 0) return false;
  if (!image->tileInfo && !image->imageData) return false;
  // 1U pixels are merged in with OR.
  if (layout.bits == 1) std::memset(buffer, 0, std::size_t(int64_t(layout.planes) * h * layout.rowStep));
  RegionReader reader(image, layout, x, y, w, h, buffer);
  if (image->tileInfo && !reader.prepareTiles()) return false;
  return reader.run();
}

}  // namespace zox
