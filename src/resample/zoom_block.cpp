// The enlargement of one block: its column tables, and the walk over destination rows that runs the row
// kernels (horizontal passes into rotating rows, each source row interpolated once, then the vertical pass).
#include "resample/zoom_block.hpp"

#include <cstring>
#include <type_traits>

namespace zox {
namespace zoom {

namespace {

int32_t elementBytes(int32_t depth) { return depth == ZOX_DEPTH_1U ? 0 : sampleBytes(depth); }

// True when p and every step are multiples of the sample size, so typed access is aligned.
bool sampleAligned(const void *p, std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t size) {
  return reinterpret_cast<std::uintptr_t>(p) % static_cast<std::uintptr_t>(size) == 0 && a % size == 0 &&
         b % size == 0;
}

// True when the bytes of rows [0, aRows) of a (aBytes each, aStep apart) and those of b lie apart.
bool apart(const uint8_t *a, std::ptrdiff_t aStep, int32_t aRows, std::ptrdiff_t aBytes, const uint8_t *b,
           std::ptrdiff_t bStep, int32_t bRows, std::ptrdiff_t bBytes) {
  auto span = [](const uint8_t *p, std::ptrdiff_t step, int32_t rows, std::ptrdiff_t bytes,
                 std::uintptr_t *lo, std::uintptr_t *hi) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(rows - 1) * step;
    *lo = reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(last < 0 ? last : 0);
    *hi = reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>((last > 0 ? last : 0) + bytes);
  };
  std::uintptr_t alo, ahi, blo, bhi;
  span(a, aStep, aRows, aBytes, &alo, &ahi);
  span(b, bStep, bRows, bBytes, &blo, &bhi);
  return ahi <= blo || bhi <= alo;
}

inline bool maskBit(const uint8_t *row, int32_t bit) { return ((row[bit >> 3] >> (7 - (bit & 7))) & 1) != 0; }

// Copies the nc elements of each of n pixels from a packed row into the destination (pixel step dstPix
// elements), skipping pixels whose mask bit is clear. The destination is addressed in bytes and written
// sample by sample with memcpy: its rows may sit at any byte offset the row step allows.
template <class T>
void storeRow(const T *row, int32_t n, int32_t nc, uint8_t *dst, int32_t dstPix, const uint8_t *maskRow,
              int32_t maskFirst) {
  const std::ptrdiff_t pixBytes = static_cast<std::ptrdiff_t>(dstPix) * sizeof(T);
  for (int32_t j = 0; j < n; ++j) {
    if (maskRow && !maskBit(maskRow, maskFirst + j)) continue;
    std::memcpy(dst + j * pixBytes, row + static_cast<std::ptrdiff_t>(j) * nc, sizeof(T) * nc);
  }
}

// Holds up to K horizontally interpolated source rows and hands out the ones a destination row needs,
// interpolating each source row once while the rows advance.
template <class H, int K>
class RowCache {
 public:
  RowCache(H *buffers, std::ptrdiff_t stride) {
    for (int k = 0; k < K; ++k) {
      slot_[k] = buffers + k * stride;
      id_[k] = INT32_MIN;
    }
  }
  template <class Fill>
  void get(const int32_t (&need)[K], const H *(&out)[K], Fill fill) {
    bool used[K] = {};
    int found[K];
    for (int n = 0; n < K; ++n) {
      found[n] = -1;
      for (int k = 0; k < K; ++k)
        if (id_[k] == need[n]) {
          found[n] = k;
          used[k] = true;
          break;
        }
    }
    for (int n = 0; n < K; ++n) {
      if (found[n] < 0) {
        for (int m = 0; m < n; ++m)  // a repeated row of this destination row
          if (need[m] == need[n]) found[n] = found[m];
      }
      if (found[n] < 0) {
        int k = 0;
        while (used[k]) ++k;
        used[k] = true;
        id_[k] = need[n];
        fill(need[n], slot_[k]);
        found[n] = k;
      }
      out[n] = slot_[found[n]];
    }
  }

 private:
  H *slot_[K];
  int32_t id_[K];
};

// Row access of one band's walk over a block.
class RowWalk {
 public:
  RowWalk(const BlockPlan &plan, RowScratch &scratch) : p_(plan), s_(scratch) {}

  const uint8_t *srcBytes(int32_t plane, int32_t row) const {
    return p_.g.src.base + plane * p_.g.src.planeStep +
           static_cast<std::ptrdiff_t>(row - p_.g.minRow) * p_.g.src.rowStep;
  }
  // The source row's samples from the block's first column: the caller's row itself, or (for a row off its
  // samples' boundary) a copy of the span the taps read in the band's stage, valid until the next call.
  template <class T>
  const T *srcRow(int32_t plane, int32_t row) const {
    const uint8_t *p = srcBytes(plane, row);
    if (!p_.stageSource) return reinterpret_cast<const T *>(p);
    std::memcpy(s_.stage.get(), p, static_cast<size_t>(p_.srcSpan) * sizeof(T));
    return reinterpret_cast<const T *>(s_.stage.get());
  }
  uint8_t *dstBytes(int32_t plane, int32_t i) const {
    return p_.g.dst.base + plane * p_.g.dst.planeStep + static_cast<std::ptrdiff_t>(i) * p_.g.dst.rowStep;
  }
  // Where row i's values go: the destination row itself (direct, on its samples' boundary) or the packed row.
  template <class T>
  T *outRow(int32_t plane, int32_t i) const {
    return p_.direct ? reinterpret_cast<T *>(dstBytes(plane, i)) : reinterpret_cast<T *>(s_.out.get());
  }
  template <class T>
  void finish(int32_t plane, int32_t i) const {
    if (p_.direct) return;
    const uint8_t *maskRow =
        p_.cx.hasMask ? p_.cx.mask.data + static_cast<std::ptrdiff_t>(p_.g.by + i) * p_.cx.mask.rowStep
                      : nullptr;
    storeRow(reinterpret_cast<const T *>(s_.out.get()), p_.g.bw, p_.ncRow, dstBytes(plane, i), p_.cx.dstPix,
             maskRow, p_.cx.mask.bitOffset + p_.g.bx);
  }
  template <class H>
  H *rows() const {
    return reinterpret_cast<H *>(s_.rows.get());
  }

 private:
  const BlockPlan &p_;
  RowScratch &s_;
};

void nearest1u(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  const RowWalk walk(p, s);
  const uint8_t *maskBase = p.cx.hasMask ? p.cx.mask.data : nullptr;
  for (int32_t i = first; i < end; ++i) {
    const uint8_t *maskRow =
        maskBase ? maskBase + static_cast<std::ptrdiff_t>(p.g.by + i) * p.cx.mask.rowStep : nullptr;
    zoomNearestRow1u(walk.srcBytes(0, p.cx.rows.tap[p.g.by + i]), p.pixOfs.get(), p.g.bw, walk.dstBytes(0, i),
                     p.g.dst.bit, maskRow, p.cx.mask.bitOffset + p.g.bx);
  }
}

template <class T>
void nearest(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  const RowWalk walk(p, s);
  const int32_t *tap = p.cx.rows.tap.get() + p.g.by;
  for (int32_t pl = 0; pl < p.planes; ++pl)
    for (int32_t i = first; i < end; ++i) {
      if (p.direct && i > first && tap[i] == tap[i - 1]) {
        // The same source row: the previous destination row again (one this band wrote). Rows of a short
        // row step overlap; the previous row's bytes are still all its own, so a move gives the row-by-row
        // result.
        std::memmove(walk.dstBytes(pl, i), walk.dstBytes(pl, i - 1), static_cast<size_t>(p.n) * sizeof(T));
        continue;
      }
      zoomNearestRow(walk.srcRow<T>(pl, tap[i]), p.ofs.get(), static_cast<int32_t>(p.n),
                     walk.outRow<T>(pl, i));
      walk.finish<T>(pl, i);
    }
}

// Shared frame of the bilinear passes: H is the horizontal row type.
template <class T, class H, class HPass, class VPass>
void linear(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end, HPass hpass, VPass vpass) {
  const RowWalk walk(p, s);
  for (int32_t pl = 0; pl < p.planes; ++pl) {
    RowCache<H, 2> cache(walk.rows<H>(), s.stride);
    for (int32_t i = first; i < end; ++i) {
      const int32_t f = p.cx.rows.tap[p.g.by + i];
      const int32_t need[2] = {f, p.cx.rows.next ? f + 1 : f};
      const H *h[2];
      cache.get(need, h, [&](int32_t row, H *out) { hpass(walk.srcRow<T>(pl, row), out); });
      vpass(h[0], h[1], p.g.by + i, walk.outRow<T>(pl, i));
      walk.finish<T>(pl, i);
    }
  }
}

void linear8u(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  const ZoomLinear8uRow &k = *p.linear8u;
  const int32_t n = static_cast<int32_t>(p.n), next = p.cx.cols.next ? p.cx.srcPix : 0;
  auto vertical = [&](const int16_t *h0, const int16_t *h1, int32_t row, uint8_t *out) {
    k.vertical(h0, h1, n, p.cx.rows.weight[row], out);
  };
  if (p.fused) {
    // Each source row serves one destination row: no rows to keep, both passes at once.
    const RowWalk walk(p, s);
    for (int32_t i = first; i < end; ++i) {
      const int32_t f = p.cx.rows.tap[p.g.by + i];
      k.rowFused(walk.srcBytes(0, f), walk.srcBytes(0, f + 1), p.windows, p.pixOfs.get(), p.w8.get(), p.g.bw,
                 p.ncRow, next, p.cx.rows.weight[p.g.by + i], walk.outRow<uint8_t>(0, i));
      walk.finish<uint8_t>(0, i);
    }
    return;
  }
  if (p.windows.groups > 0) {
    linear<uint8_t, int16_t>(
        p, s, first, end,
        [&](const uint8_t *row, int16_t *out) {
          k.horizontalWindows(row, p.windows, p.pixOfs.get(), p.w8.get(), p.g.bw, p.ncRow, next, out);
        },
        vertical);
    return;
  }
  if (p.pixelPass) {
    // Three or four channels side by side share each pixel's taps and weights: the pass over whole pixels.
    linear<uint8_t, int16_t>(
        p, s, first, end,
        [&](const uint8_t *row, int16_t *out) {
          k.horizontalPixels(row, p.pixOfs.get(), p.w8.get(), p.g.bw, p.ncRow, next, out);
        },
        vertical);
    return;
  }
  linear<uint8_t, int16_t>(
      p, s, first, end,
      [&](const uint8_t *row, int16_t *out) { k.horizontal(row, p.ofs.get(), p.w8.get(), n, next, out); },
      vertical);
}

void linear16u(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  const int32_t n = static_cast<int32_t>(p.n), next = p.cx.cols.next ? p.cx.srcPix : 0;
  linear<uint16_t, int32_t>(
      p, s, first, end,
      [&](const uint16_t *row, int32_t *out) { zoomLinear16uH(row, p.ofs.get(), p.w16.get(), n, next, out); },
      [&](const int32_t *h0, const int32_t *h1, int32_t row, uint16_t *out) {
        zoomLinear16uV(h0, h1, n, p.cx.rows.weight[row], out);
      });
}

void linear32f(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  const ZoomLinear32fRow &k = *p.linear32f;
  const int32_t n = static_cast<int32_t>(p.n), next = p.cx.cols.next ? p.cx.srcPix : 0;
  const ZoomLinear32fV vertical = p.direct && p.largeDestination ? k.verticalLarge : k.vertical;
  linear<float, float>(
      p, s, first, end,
      [&](const float *row, float *out) { k.horizontal(row, p.ofs.get(), p.wf.get(), n, next, out); },
      [&](const float *h0, const float *h1, int32_t row, float *out) {
        vertical(h0, h1, n, p.cx.rows.weightF[row], out);
      });
}

// The vertical cubic pass of a variant for an output type.
inline auto cubicVertical(const ZoomCubicVRow &k, const uint8_t *) { return k.v8u; }
inline auto cubicVertical(const ZoomCubicVRow &k, const uint16_t *) { return k.v16u; }
inline auto cubicVertical(const ZoomCubicVRow &k, const float *) { return k.v32f; }

template <class T>
void cubic(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  const RowWalk walk(p, s);
  const int32_t n = static_cast<int32_t>(p.n);
  const auto vertical = cubicVertical(*p.cubicV, static_cast<const T *>(nullptr));
  const int32_t *tap = p.cx.rows.tap.get() + p.g.by;
  const CubicCoefficients *rowCoef = p.cx.rows.coef.get() + p.g.by;
  for (int32_t pl = 0; pl < p.planes; ++pl) {
    RowCache<float, 4> cache(walk.rows<float>(), s.stride);
    for (int32_t i = first; i < end; ++i) {
      const int32_t f = tap[i];
      // 8U rows written in place that share their four source rows (an enlargement): the differences once.
      int32_t run = 1;
      if (std::is_same<T, uint8_t>::value && p.direct && !p.rowsOverlap)
        while (run < kZoomCubicRowsMax && i + run < end && tap[i + run] == f) ++run;
      const int32_t need[4] = {f - 1, f, f + 1, f + 2};
      const float *r[4];
      cache.get(need, r, [&](int32_t row, float *out) {
        if constexpr (std::is_same<T, uint8_t>::value) {
          if (p.pixelPass) {
            p.cubicH->pixels8u(walk.srcRow<T>(pl, row), p.pixOfs.get(), p.cx.cols.coef.get() + p.g.bx, p.g.bw,
                               p.ncRow, p.cx.srcPix, out);
            return;
          }
        }
        zoomCubicH(walk.srcRow<T>(pl, row), p.ofs.get(), p.coef.get(), n, p.cx.srcPix, out);
      });
      if constexpr (std::is_same<T, uint8_t>::value) {
        if (run > 1) {
          uint8_t *outs[kZoomCubicRowsMax];
          for (int32_t m = 0; m < run; ++m) outs[m] = walk.outRow<T>(pl, i + m);
          p.cubicV->v8uRows(r[0], r[1], r[2], r[3], n, rowCoef + i, run, outs);
          i += run - 1;
          continue;
        }
      }
      vertical(r[0], r[1], r[2], r[3], n, rowCoef[i], walk.outRow<T>(pl, i));
      walk.finish<T>(pl, i);
    }
  }
}

}  // namespace

BlockPlan::BlockPlan(const Context &context, const BlockGeometry &geometry) : cx(context), g(geometry) {
  ncRow = cx.pixelOrder ? cx.channels : 1;
  planes = cx.pixelOrder ? 1 : cx.channels;
  n = static_cast<std::ptrdiff_t>(g.bw) * ncRow;
  srcSpan = (static_cast<std::ptrdiff_t>(g.maxCol) - g.minCol) * cx.srcPix + ncRow;
  const int32_t eb = elementBytes(cx.depth);
  // Samples wider than a byte are read and written through typed pointers only where the caller's rows put
  // them on their natural boundary; other rows are staged through the band's own aligned memory.
  const bool srcAligned = eb <= 1 || sampleAligned(g.src.base, g.src.rowStep, g.src.planeStep, eb);
  const bool dstAligned = eb <= 1 || sampleAligned(g.dst.base, g.dst.rowStep, g.dst.planeStep, eb);
  stageSource = !srcAligned;
  direct = !cx.hasMask && cx.dstPix == ncRow && dstAligned;
  // A row step shorter than the written row makes destination rows overlap: they are then written strictly
  // one after the other, each in full.
  const std::ptrdiff_t rowBytes =
      eb == 0 ? (g.dst.bit + g.bw + 7) / 8 : (static_cast<std::ptrdiff_t>(g.bw - 1) * cx.dstPix + ncRow) * eb;
  rowsOverlap = g.bh > 1 && (g.dst.rowStep < 0 ? -g.dst.rowStep : g.dst.rowStep) < rowBytes;
  largeDestination = static_cast<int64_t>(rowBytes) * g.bh * planes >= kZoomLargeDestinationBytes;
  const int32_t next = cx.cols.next ? cx.srcPix : 0;
  if (cx.depth == ZOX_DEPTH_8U && cx.mode == ZOX_INTER_LINEAR)
    pixelPass = ncRow >= 3 && ncRow <= 4 && next >= 1 && next <= 4;
  if (cx.depth == ZOX_DEPTH_8U && cx.mode == ZOX_INTER_CUBIC)
    pixelPass = ncRow >= 3 && ncRow <= 4 && cx.srcPix <= 4;
  linear8u = &zoomLinear8uTable().best();
  linear32f = &zoomLinear32fTable().best();
  cubicH = &zoomCubicHTable().best();
  cubicV = &zoomCubicVTable().best();
}

bool BlockPlan::build() {
  const int32_t bw = g.bw, bx = g.bx;
  const int32_t *tap = cx.cols.tap.get() + bx;
  if (cx.depth == ZOX_DEPTH_1U) {
    pixOfs = AlignedPtr<int32_t>::allocate(bw);
    if (!pixOfs) return false;
    for (int32_t j = 0; j < bw; ++j) pixOfs[j] = g.src.bit + tap[j] - g.minCol;
    return true;
  }
  // Element offsets of the first tap of every output element, from the block's first source column.
  ofs = AlignedPtr<int32_t>::allocate(n);
  if (!ofs) return false;
  for (int32_t j = 0; j < bw; ++j) {
    const int32_t base = (tap[j] - g.minCol) * cx.srcPix;
    for (int32_t c = 0; c < ncRow; ++c) ofs[j * ncRow + c] = base + c;
  }
  if (pixelPass) {
    pixOfs = AlignedPtr<int32_t>::allocate(bw);
    if (!pixOfs) return false;
    for (int32_t j = 0; j < bw; ++j) pixOfs[j] = (tap[j] - g.minCol) * cx.srcPix;
  }
  if (cx.mode == ZOX_INTER_LINEAR) {
    const int32_t *weight = cx.cols.weight.get() + bx;
    if (cx.depth == ZOX_DEPTH_8U) {
      w8 = AlignedPtr<int16_t>::allocate(2 * n);
      if (!w8) return false;
      // The pixel pass takes one pair per pixel, the element pass one per element.
      const int32_t per = pixelPass ? 1 : ncRow;
      for (int32_t j = 0; j < bw; ++j)
        for (int32_t c = 0; c < per; ++c) {
          w8[2 * (j * per + c)] = static_cast<int16_t>(16384 - weight[j]);
          w8[2 * (j * per + c) + 1] = static_cast<int16_t>(weight[j]);
        }
      const int32_t groups = zoomLinearWindowGroups(bw, ncRow);
      if (pixelPass && linear8u->horizontalWindows && groups > 0) {
        // Shuffle windows where every group's taps fit them; the plain pixel pass otherwise.
        windowData = AlignedPtr<uint8_t>::allocate(static_cast<std::ptrdiff_t>(groups) * (64 + 64 + 16));
        if (!windowData) return false;
        windows.pick = reinterpret_cast<int8_t *>(windowData.get());
        windows.weights =
            reinterpret_cast<int16_t *>(windowData.get() + static_cast<std::ptrdiff_t>(groups) * 64);
        windows.base =
            reinterpret_cast<int32_t *>(windowData.get() + static_cast<std::ptrdiff_t>(groups) * 128);
        if (!zoomLinearWindowsBuild(pixOfs.get(), w8.get(), bw, ncRow, cx.cols.next ? cx.srcPix : 0,
                                    windows)) {
          windows.groups = 0;
          windowData.reset();
        }
      }
      // Rows are fused where at most one destination row in eight shares a source row with the one before
      // (which then reads it again): shrinking by two or more. The values are the same either way, as long
      // as no destination byte is a source byte: the fused pass reads a source row while it writes, the
      // other passes read it whole before, and reuse its horizontal values from before the rows above
      // were written.
      if (windows.groups > 0 && linear8u->rowFused && cx.rows.next && !stageSource && !rowsOverlap) {
        const int32_t *rowTap = cx.rows.tap.get() + g.by;
        int32_t shared = 0, lastRow = g.minRow;
        for (int32_t i = 0; i < g.bh; ++i) {
          if (i > 0) shared += rowTap[i] - rowTap[i - 1] <= 1 ? 1 : 0;
          lastRow = rowTap[i] + 1 > lastRow ? rowTap[i] + 1 : lastRow;
        }
        fused = 8 * shared <= g.bh &&
                apart(g.src.base, g.src.rowStep, lastRow - g.minRow + 1, srcSpan, g.dst.base, g.dst.rowStep,
                      g.bh, static_cast<std::ptrdiff_t>(bw - 1) * cx.dstPix + ncRow);
      }
    } else if (cx.depth == ZOX_DEPTH_16U) {
      w16 = AlignedPtr<int32_t>::allocate(2 * n);
      if (!w16) return false;
      for (int32_t j = 0; j < bw; ++j)
        for (int32_t c = 0; c < ncRow; ++c) {
          w16[2 * (j * ncRow + c)] = 16384 - weight[j];
          w16[2 * (j * ncRow + c) + 1] = weight[j];
        }
    } else {
      wf = AlignedPtr<float>::allocate(n);
      if (!wf) return false;
      for (int32_t j = 0; j < bw; ++j)
        for (int32_t c = 0; c < ncRow; ++c) wf[j * ncRow + c] = cx.cols.weightF[bx + j];
    }
  } else if (cx.mode == ZOX_INTER_CUBIC && !pixelPass) {
    coef = AlignedPtr<CubicCoefficients>::allocate(n);
    if (!coef) return false;
    for (int32_t j = 0; j < bw; ++j)
      for (int32_t c = 0; c < ncRow; ++c) coef[j * ncRow + c] = cx.cols.coef[bx + j];
  }
  return true;
}

bool RowScratch::allocate(const BlockPlan &plan) {
  const Context &cx = plan.cx;
  if (cx.depth == ZOX_DEPTH_1U) return true;
  const int32_t eb = elementBytes(cx.depth);
  if (plan.stageSource) {
    stage = AlignedPtr<uint8_t>::allocate(plan.srcSpan * eb);
    if (!stage) return false;
  }
  if (!plan.direct) {
    out = AlignedPtr<uint8_t>::allocate(plan.n * eb);
    if (!out) return false;
  }
  std::ptrdiff_t bytes = 0;
  if (cx.mode == ZOX_INTER_LINEAR) {
    // Horizontal rows: 16-bit for 8U, 32-bit for 16U and 32F.
    stride = plan.n + 16;
    bytes = 2 * stride * (cx.depth == ZOX_DEPTH_8U ? 2 : 4);
  } else if (cx.mode == ZOX_INTER_CUBIC) {
    stride = plan.n + 4;
    bytes = 4 * stride * static_cast<std::ptrdiff_t>(sizeof(float));
  }
  if (bytes > 0) {
    rows = AlignedPtr<uint8_t>::allocate(bytes);
    if (!rows) return false;
  }
  return true;
}

void zoomRows(const BlockPlan &p, RowScratch &s, int32_t first, int32_t end) {
  if (p.cx.depth == ZOX_DEPTH_1U) return nearest1u(p, s, first, end);
  switch (p.cx.mode) {
    case ZOX_INTER_NN:
      if (p.cx.depth == ZOX_DEPTH_8U) return nearest<uint8_t>(p, s, first, end);
      if (p.cx.depth == ZOX_DEPTH_16U) return nearest<uint16_t>(p, s, first, end);
      return nearest<uint32_t>(p, s, first, end);
    case ZOX_INTER_LINEAR:
      if (p.cx.depth == ZOX_DEPTH_8U) return linear8u(p, s, first, end);
      if (p.cx.depth == ZOX_DEPTH_16U) return linear16u(p, s, first, end);
      return linear32f(p, s, first, end);
    default:
      if (p.cx.depth == ZOX_DEPTH_8U) return cubic<uint8_t>(p, s, first, end);
      if (p.cx.depth == ZOX_DEPTH_16U) return cubic<uint16_t>(p, s, first, end);
      return cubic<float>(p, s, first, end);
  }
}

}  // namespace zoom
}  // namespace zox
