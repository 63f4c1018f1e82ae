// zoxZoom: argument checks, mode and mapping, the call's position tables and effective mask, and the
// blocks that tiling cuts the work into.
//
// Positions, tables and the effective mask are made once for the whole destination rectangle; every block
// (a destination tile, or a 64 x 64 cell on the destination grid when only the source is tiled) takes its
// part of them, so tiled results equal untiled ones bit for bit.
#include "resample/zoom.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "frame/frame.hpp"
#include "image/image.hpp"
#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

constexpr ReportSite kSite{"zoxZoom", "zoxZoom"};
// Scratch (tables, row buffers, the mask header) that cannot be had.
constexpr const char *kNoMemoryText = "Out of memory";
constexpr int32_t kNoMemoryLine = 500;
// Block size on the destination grid when only the source is tiled.
constexpr int32_t kSourceTiledBlock = 64;

// Nearest integer to (v + 0.00001) - 0.5, ties to even: in effect floor(v + 0.00001).
int32_t idx(double v) {
  const double t = (v + 0.00001) - 0.5;
  if (!(t > -2147483648.0)) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  double f = std::floor(t);
  const double d = t - f;  // exact
  if (d > 0.5 || (d == 0.5 && (static_cast<int64_t>(f) & 1) != 0)) f += 1.0;
  return f >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(f);
}

int32_t elementBytes(int32_t depth) { return depth == ZOX_DEPTH_1U ? 0 : sampleBytes(depth); }

bool alphaOnly(const ZoxImage *image) { return image->alphaChannel != 0 && image->nChannels == 1; }

int32_t coiOf(const ZoxImage *image) { return image->roi ? image->roi->coi : 0; }

int32_t channelsOf(const ZoxImage *image) {
  if (coiOf(image) > 0) return 1;
  return image->nChannels - (image->alphaChannel != 0 ? 1 : 0);
}

// One axis of the mapping, in source pixels counted from the source region's origin.
struct Axis {
  double start = 0;     // position of destination pixel 0 (0.5 for nearest without an integer ratio)
  double map = 0;       // step per destination pixel
  int32_t count = 0;    // destination pixels (R or Q)
  int32_t lastUse = 0;  // last usable index (image edge, less what a source mask cuts off)
  int32_t lastMem = 0;  // last index inside the image
  int32_t origin = 0;   // source ROI offset
  int32_t size = 0;     // image width or height
};

// Per destination column (row): the tap index and the weights of the call's mode.
struct AxisTable {
  AlignedPtr<int32_t> tap;     // nearest: the index; bilinear: the first tap; cubic: F (taps F - 1 .. F + 2)
  AlignedPtr<int32_t> weight;  // bilinear 8U and 16U
  AlignedPtr<float> weightF;   // bilinear 32F
  AlignedPtr<CubicCoefficients> coef;  // cubic
  bool next = true;  // bilinear: a second tap exists (false when the image offers one column or row only)
};

bool buildAxis(int32_t mode, bool fixedPoint, const Axis &ax, AxisTable *out) {
  const int32_t n = ax.count;
  out->tap = AlignedPtr<int32_t>::allocate(n);
  if (!out->tap) return false;
  if (mode == ZOX_INTER_LINEAR) {
    if (fixedPoint) {
      out->weight = AlignedPtr<int32_t>::allocate(n);
      if (!out->weight) return false;
    } else {
      out->weightF = AlignedPtr<float>::allocate(n);
      if (!out->weightF) return false;
    }
  } else if (mode == ZOX_INTER_CUBIC) {
    out->coef = AlignedPtr<CubicCoefficients>::allocate(n);
    if (!out->coef) return false;
  }
  out->next = ax.lastMem >= 1;
  double pos = ax.start;
  for (int32_t i = 0; i < n; ++i, pos += ax.map) {
    int32_t f = idx(pos);
    if (mode == ZOX_INTER_NN) {
      out->tap[i] = std::min(std::max(f, 0), ax.lastMem);
    } else if (mode == ZOX_INTER_LINEAR) {
      bool full = false;
      int32_t w = 0;
      float wf = 0.0f;
      if (f == ax.lastUse) {
        f -= 1;  // reproduce the last usable row (column)
        full = true;
      } else if (fixedPoint) {
        w = idx((pos - f) * 16384.0);
      } else {
        wf = static_cast<float>(pos - f);
      }
      // Keep both taps inside the image: a ROI running past the edge, or a single usable column.
      if (f < 0) {
        f = 0;
        full = false;
        w = 0;
        wf = 0.0f;
      }
      if (f + 1 > ax.lastMem) {
        if (ax.lastMem >= 1) {
          f = ax.lastMem - 1;
          full = true;
        } else {
          f = 0;
          full = false;
          w = 0;
          wf = 0.0f;
        }
      }
      out->tap[i] = f;
      if (fixedPoint)
        out->weight[i] = full ? 16384 : w;
      else
        out->weightF[i] = full ? 1.0f : wf;
    } else {
      // Cubic: edge rules count the row (column) in the whole image.
      const int64_t a = static_cast<int64_t>(ax.origin) + f;
      float t;
      if (a == 0) {
        f += 1;
        t = static_cast<float>(pos - f);
      } else if (a == static_cast<int64_t>(ax.size) - 2) {
        f -= 1;
        t = static_cast<float>(pos - f);
      } else if (a >= static_cast<int64_t>(ax.size) - 1) {
        f = ax.size - 3 - ax.origin;  // also clamps a ROI that runs past the image
        t = 2.0f;
      } else {
        t = static_cast<float>(pos - f);
      }
      out->tap[i] = f;
      out->coef[i] = cubicCoefficients(t);
    }
  }
  return true;
}

// Source taps of destination pixels [first, first + n) on one axis: the smallest and largest index read.
void tapRange(int32_t mode, const AxisTable &t, int32_t first, int32_t n, int32_t *lo, int32_t *hi) {
  int32_t mn = t.tap[first], mx = t.tap[first];
  for (int32_t i = first + 1; i < first + n; ++i) {
    mn = std::min(mn, t.tap[i]);
    mx = std::max(mx, t.tap[i]);
  }
  if (mode == ZOX_INTER_LINEAR) {
    if (t.next) mx += 1;
  } else if (mode == ZOX_INTER_CUBIC) {
    mn -= 1;
    mx += 2;
  }
  *lo = mn;
  *hi = mx;
}

struct SrcView {
  const uint8_t *base;  // sample (minCol, minRow) of the first processed channel
  std::ptrdiff_t rowStep;
  std::ptrdiff_t planeStep;
  int32_t bit;  // 1U: bit offset of minCol
};

struct DstView {
  uint8_t *base;  // the block's first pixel, first processed channel
  std::ptrdiff_t rowStep;
  std::ptrdiff_t planeStep;
  int32_t bit;  // 1U: bit offset of the block's first pixel
};

struct Context {
  int32_t mode = 0;
  int32_t depth = 0;
  bool pixelOrder = true;
  int32_t channels = 0;    // processed channels
  int32_t srcChannel = 0;  // first processed channel
  int32_t dstChannel = 0;
  int32_t srcPix = 1;  // element step between pixels
  int32_t dstPix = 1;
  int32_t srcX = 0, srcY = 0;  // source region origin
  int32_t dstX = 0, dstY = 0;  // destination rectangle origin
  int32_t width = 0, height = 0;
  AxisTable cols, rows;
  bool hasMask = false;
  MaskBits mask{};
};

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

// The vertical cubic pass of the library's variant for an output type.
inline auto cubicVertical(const uint8_t *) { return zoomCubicVKernels().v8u; }
inline auto cubicVertical(const uint16_t *) { return zoomCubicVKernels().v16u; }
inline auto cubicVertical(const float *) { return zoomCubicVKernels().v32f; }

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

// True when p and every step are multiples of the sample size, so typed access is aligned.
template <class T>
bool sampleAligned(const void *p, std::ptrdiff_t a, std::ptrdiff_t b) {
  constexpr std::ptrdiff_t s = static_cast<std::ptrdiff_t>(alignof(T));
  return reinterpret_cast<std::uintptr_t>(p) % s == 0 && a % s == 0 && b % s == 0;
}

int32_t noMemory() { return report(kSite, ZOX_STATUS_NO_MEMORY, kNoMemoryText, kNoMemoryLine); }

// The kernels of one block, chosen once by depth and mode (see zoomBlock).
class BlockRunner {
 public:
  BlockRunner(const Context &cx, const SrcView &s, int32_t minCol, int32_t maxCol, int32_t minRow,
              const DstView &d, int32_t bx, int32_t by, int32_t bw, int32_t bh)
      : cx_(cx), s_(s), minCol_(minCol), minRow_(minRow), d_(d), bx_(bx), by_(by), bw_(bw), bh_(bh) {
    ncRow_ = cx.pixelOrder ? cx.channels : 1;
    planes_ = cx.pixelOrder ? 1 : cx.channels;
    n_ = static_cast<std::ptrdiff_t>(bw) * ncRow_;
    const int32_t eb = elementBytes(cx.depth);
    srcSpan_ = (static_cast<std::ptrdiff_t>(maxCol) - minCol) * cx.srcPix + ncRow_;
    // Samples wider than a byte are read and written through typed pointers only where the caller's rows
    // put them on their natural boundary; other rows are staged through the runner's own aligned memory.
    bool srcAligned = true, dstAligned = true;
    if (eb == 2) {
      srcAligned = sampleAligned<uint16_t>(s.base, s.rowStep, s.planeStep);
      dstAligned = sampleAligned<uint16_t>(d.base, d.rowStep, d.planeStep);
    } else if (eb == 4) {
      srcAligned = sampleAligned<float>(s.base, s.rowStep, s.planeStep);
      dstAligned = sampleAligned<float>(d.base, d.rowStep, d.planeStep);
    }
    stageSource_ = !srcAligned;
    direct_ = !cx.hasMask && cx.dstPix == ncRow_ && dstAligned;
    // A row step shorter than the written row makes destination rows overlap: they are then written
    // strictly one after the other, each in full.
    const std::ptrdiff_t rowBytes = (static_cast<std::ptrdiff_t>(bw - 1) * cx.dstPix + ncRow_) * eb;
    rowsOverlap_ = bh > 1 && (d.rowStep < 0 ? -d.rowStep : d.rowStep) < rowBytes;
  }

  // False when scratch could not be had (nothing was written then).
  bool run() {
    if (cx_.depth == ZOX_DEPTH_1U) return nearest1u();
    if (stageSource_) {
      stage_ = AlignedPtr<uint8_t>::allocate(srcSpan_ * elementBytes(cx_.depth));
      if (!stage_) return false;
    }
    switch (cx_.mode) {
      case ZOX_INTER_NN:
        if (cx_.depth == ZOX_DEPTH_8U) return nearest<uint8_t>();
        if (cx_.depth == ZOX_DEPTH_16U) return nearest<uint16_t>();
        return nearest<uint32_t>();
      case ZOX_INTER_LINEAR:
        if (cx_.depth == ZOX_DEPTH_8U) return linear8u();
        if (cx_.depth == ZOX_DEPTH_16U) return linear16u();
        return linear32f();
      default:
        if (cx_.depth == ZOX_DEPTH_8U) return cubic<uint8_t>();
        if (cx_.depth == ZOX_DEPTH_16U) return cubic<uint16_t>();
        return cubic<float>();
    }
  }

 private:
  const uint8_t *srcBytes(int32_t plane, int32_t row) const {
    return s_.base + plane * s_.planeStep + static_cast<std::ptrdiff_t>(row - minRow_) * s_.rowStep;
  }
  // The source row's samples from the block's first column: the caller's row itself, or (for a row off
  // its samples' boundary) a copy of the span the taps read in the runner's stage, valid until the next call.
  template <class T>
  const T *srcRow(int32_t plane, int32_t row) const {
    const uint8_t *p = srcBytes(plane, row);
    if (!stageSource_) return reinterpret_cast<const T *>(p);
    std::memcpy(stage_.get(), p, static_cast<size_t>(srcSpan_) * sizeof(T));
    return reinterpret_cast<const T *>(stage_.get());
  }
  uint8_t *dstBytes(int32_t plane, int32_t i) const {
    return d_.base + plane * d_.planeStep + static_cast<std::ptrdiff_t>(i) * d_.rowStep;
  }
  // Typed destination rows: only where direct_ holds (the rows are on their samples' boundary).
  template <class T>
  T *dstRow(int32_t plane, int32_t i) const {
    return reinterpret_cast<T *>(dstBytes(plane, i));
  }
  const uint8_t *maskRow(int32_t i) const {
    return cx_.hasMask ? cx_.mask.data + static_cast<std::ptrdiff_t>(by_ + i) * cx_.mask.rowStep : nullptr;
  }
  int32_t maskFirst() const { return cx_.mask.bitOffset + bx_; }

  // Element offsets of the first tap of every output element, from the block's first source column.
  AlignedPtr<int32_t> offsets() const {
    AlignedPtr<int32_t> ofs = AlignedPtr<int32_t>::allocate(n_);
    if (!ofs) return ofs;
    for (int32_t j = 0; j < bw_; ++j) {
      const int32_t base = (cx_.cols.tap[bx_ + j] - minCol_) * cx_.srcPix;
      for (int32_t c = 0; c < ncRow_; ++c) ofs[j * ncRow_ + c] = base + c;
    }
    return ofs;
  }

  template <class T>
  void finish(const T *row, int32_t plane, int32_t i) const {
    storeRow(row, bw_, ncRow_, dstBytes(plane, i), cx_.dstPix, maskRow(i), maskFirst());
  }

  bool nearest1u() const {
    AlignedPtr<int32_t> bits = AlignedPtr<int32_t>::allocate(bw_);
    if (!bits) return false;
    for (int32_t j = 0; j < bw_; ++j) bits[j] = s_.bit + cx_.cols.tap[bx_ + j] - minCol_;
    for (int32_t i = 0; i < bh_; ++i)
      zoomNearestRow1u(srcBytes(0, cx_.rows.tap[by_ + i]), bits.get(), bw_, dstBytes(0, i),
                       d_.bit, maskRow(i), maskFirst());
    return true;
  }

  template <class T>
  bool nearest() const {
    AlignedPtr<int32_t> ofs = offsets();
    AlignedPtr<T> tmp;
    if (!direct_) tmp = AlignedPtr<T>::allocate(n_);
    if (!ofs || (!direct_ && !tmp)) return false;
    for (int32_t p = 0; p < planes_; ++p)
      for (int32_t i = 0; i < bh_; ++i) {
        if (direct_ && i > 0 && cx_.rows.tap[by_ + i] == cx_.rows.tap[by_ + i - 1]) {
          // The same source row: the previous destination row again. Rows of a short row step overlap;
          // the previous row's bytes are still all its own, so a move gives the row-by-row result.
          std::memmove(dstBytes(p, i), dstBytes(p, i - 1), static_cast<size_t>(n_) * sizeof(T));
        } else if (direct_) {
          zoomNearestRow(srcRow<T>(p, cx_.rows.tap[by_ + i]), ofs.get(), static_cast<int32_t>(n_),
                         dstRow<T>(p, i));
        } else {
          zoomNearestRow(srcRow<T>(p, cx_.rows.tap[by_ + i]), ofs.get(), static_cast<int32_t>(n_), tmp.get());
          finish(tmp.get(), p, i);
        }
      }
    return true;
  }

  // Shared frame of the bilinear passes: H is the horizontal row type, W the weight type.
  template <class T, class H, class W, class HPass, class VPass>
  bool linear(const W *colWeights, HPass hpass, VPass vpass) const {
    const int32_t next = cx_.cols.next ? cx_.srcPix : 0;
    AlignedPtr<int32_t> ofs = offsets();
    const std::ptrdiff_t stride = n_ + 16;
    AlignedPtr<H> rows = AlignedPtr<H>::allocate(2 * stride);
    AlignedPtr<T> tmp;
    if (!direct_) tmp = AlignedPtr<T>::allocate(n_);
    if (!ofs || !rows || (!direct_ && !tmp)) return false;
    for (int32_t p = 0; p < planes_; ++p) {
      RowCache<H, 2> cache(rows.get(), stride);
      for (int32_t i = 0; i < bh_; ++i) {
        const int32_t f = cx_.rows.tap[by_ + i];
        const int32_t need[2] = {f, cx_.rows.next ? f + 1 : f};
        const H *h[2];
        cache.get(need, h, [&](int32_t row, H *out) {
          hpass(srcRow<T>(p, row), ofs.get(), colWeights, static_cast<int32_t>(n_), next, out);
        });
        T *out = direct_ ? dstRow<T>(p, i) : tmp.get();
        vpass(h[0], h[1], static_cast<int32_t>(n_), by_ + i, out);
        if (!direct_) finish(tmp.get(), p, i);
      }
    }
    return true;
  }

  bool linear8u() const {
    AlignedPtr<int16_t> w = AlignedPtr<int16_t>::allocate(2 * n_);
    if (!w) return false;
    for (int32_t j = 0; j < bw_; ++j) {
      const int32_t wj = cx_.cols.weight[bx_ + j];
      for (int32_t c = 0; c < ncRow_; ++c) {
        w[2 * (j * ncRow_ + c)] = static_cast<int16_t>(16384 - wj);
        w[2 * (j * ncRow_ + c) + 1] = static_cast<int16_t>(wj);
      }
    }
    const ZoomLinear8uKernels &k = zoomLinear8uKernels();
    auto vertical = [&](const int16_t *h0, const int16_t *h1, int32_t n, int32_t row, uint8_t *out) {
      k.vertical(h0, h1, n, cx_.rows.weight[row], out);
    };
    // Three or four channels side by side share each pixel's taps and weights: the pass over whole pixels.
    const int32_t next = cx_.cols.next ? cx_.srcPix : 0;
    if (ncRow_ >= 3 && ncRow_ <= 4 && next >= 1 && next <= 4) {
      AlignedPtr<int32_t> pixOfs = AlignedPtr<int32_t>::allocate(bw_);
      if (!pixOfs) return false;
      for (int32_t j = 0; j < bw_; ++j) {
        pixOfs[j] = (cx_.cols.tap[bx_ + j] - minCol_) * cx_.srcPix;
        w[2 * j] = static_cast<int16_t>(16384 - cx_.cols.weight[bx_ + j]);
        w[2 * j + 1] = static_cast<int16_t>(cx_.cols.weight[bx_ + j]);
      }
      const int32_t nc = ncRow_;
      auto horizontal = [&](const uint8_t *row, const int32_t *, const int16_t *weights, int32_t, int32_t nx,
                            int16_t *out) {
        k.horizontalPixels(row, pixOfs.get(), weights, bw_, nc, nx, out);
      };
      return linear<uint8_t, int16_t>(w.get(), horizontal, vertical);
    }
    return linear<uint8_t, int16_t>(w.get(), k.horizontal, vertical);
  }

  bool linear16u() const {
    AlignedPtr<int32_t> w = AlignedPtr<int32_t>::allocate(2 * n_);
    if (!w) return false;
    for (int32_t j = 0; j < bw_; ++j) {
      const int32_t wj = cx_.cols.weight[bx_ + j];
      for (int32_t c = 0; c < ncRow_; ++c) {
        w[2 * (j * ncRow_ + c)] = 16384 - wj;
        w[2 * (j * ncRow_ + c) + 1] = wj;
      }
    }
    return linear<uint16_t, int32_t>(
        w.get(), zoomLinear16uH,
        [&](const int32_t *h0, const int32_t *h1, int32_t n, int32_t row, uint16_t *out) {
          zoomLinear16uV(h0, h1, n, cx_.rows.weight[row], out);
        });
  }

  bool linear32f() const {
    AlignedPtr<float> w = AlignedPtr<float>::allocate(n_);
    if (!w) return false;
    for (int32_t j = 0; j < bw_; ++j)
      for (int32_t c = 0; c < ncRow_; ++c) w[j * ncRow_ + c] = cx_.cols.weightF[bx_ + j];
    return linear<float, float>(w.get(), zoomLinear32fKernels().horizontal,
                                [&](const float *h0, const float *h1, int32_t n, int32_t row, float *out) {
                                  zoomLinear32fV(h0, h1, n, cx_.rows.weightF[row], out);
                                });
  }

  template <class T>
  bool cubic() const {
    AlignedPtr<int32_t> ofs = offsets();
    AlignedPtr<CubicCoefficients> coef = AlignedPtr<CubicCoefficients>::allocate(n_);
    const std::ptrdiff_t stride = n_ + 4;
    AlignedPtr<float> rows = AlignedPtr<float>::allocate(4 * stride);
    AlignedPtr<T> tmp;
    if (!direct_) tmp = AlignedPtr<T>::allocate(n_);
    if (!ofs || !coef || !rows || (!direct_ && !tmp)) return false;
    for (int32_t j = 0; j < bw_; ++j)
      for (int32_t c = 0; c < ncRow_; ++c) coef[j * ncRow_ + c] = cx_.cols.coef[bx_ + j];
    const auto vertical = cubicVertical(static_cast<const T *>(nullptr));
    // 8U rows of three or four channels side by side share each pixel's taps and coefficients: the pass
    // over whole pixels.
    AlignedPtr<int32_t> pixOfs;
    const bool pixelPass = std::is_same<T, uint8_t>::value && ncRow_ >= 3 && ncRow_ <= 4 && cx_.srcPix <= 4;
    if (pixelPass) {
      pixOfs = AlignedPtr<int32_t>::allocate(bw_);
      if (!pixOfs) return false;
      for (int32_t j = 0; j < bw_; ++j) pixOfs[j] = (cx_.cols.tap[bx_ + j] - minCol_) * cx_.srcPix;
    }
    const ZoomCubicHKernels &pixels = zoomCubicHKernels();
    const auto vRows = zoomCubicVKernels().v8uRows;
    for (int32_t p = 0; p < planes_; ++p) {
      RowCache<float, 4> cache(rows.get(), stride);
      for (int32_t i = 0; i < bh_; ++i) {
        const int32_t f = cx_.rows.tap[by_ + i];
        // 8U rows written in place that share their four source rows (an enlargement): the differences once.
        int32_t run = 1;
        if (std::is_same<T, uint8_t>::value && direct_ && !rowsOverlap_)
          while (run < kZoomCubicRowsMax && i + run < bh_ && cx_.rows.tap[by_ + i + run] == f) ++run;
        const int32_t need[4] = {f - 1, f, f + 1, f + 2};
        const float *r[4];
        cache.get(need, r, [&](int32_t row, float *out) {
          if constexpr (std::is_same<T, uint8_t>::value) {
            if (pixelPass) {
              pixels.pixels8u(srcRow<T>(p, row), pixOfs.get(), cx_.cols.coef.get() + bx_, bw_, ncRow_,
                              cx_.srcPix, out);
              return;
            }
          }
          zoomCubicH(srcRow<T>(p, row), ofs.get(), coef.get(), static_cast<int32_t>(n_), cx_.srcPix, out);
        });
        if constexpr (std::is_same<T, uint8_t>::value) {
          if (run > 1) {
            uint8_t *outs[kZoomCubicRowsMax];
            for (int32_t m = 0; m < run; ++m) outs[m] = dstRow<T>(p, i + m);
            vRows(r[0], r[1], r[2], r[3], static_cast<int32_t>(n_), cx_.rows.coef.get() + by_ + i, run, outs);
            i += run - 1;
            continue;
          }
        }
        T *out = direct_ ? dstRow<T>(p, i) : tmp.get();
        vertical(r[0], r[1], r[2], r[3], static_cast<int32_t>(n_), cx_.rows.coef[by_ + i], out);
        if (!direct_) finish(tmp.get(), p, i);
      }
    }
    return true;
  }

  const Context &cx_;
  SrcView s_;
  int32_t minCol_, minRow_;
  DstView d_;
  int32_t bx_, by_, bw_, bh_;
  int32_t ncRow_ = 1, planes_ = 1;
  std::ptrdiff_t n_ = 0;
  std::ptrdiff_t srcSpan_ = 0;  // elements of a source row that the taps read, from the first one
  bool direct_ = false;
  bool stageSource_ = false;
  bool rowsOverlap_ = false;
  AlignedPtr<uint8_t> stage_;
};

// Resamples one block, destination pixels [bx, bx + bw) x [by, by + bh) of the call's rectangle, from a
// source view whose first sample is the block's smallest tap (minCol, minRow). False when its scratch could
// not be had (nothing was written then).
bool zoomBlock(const Context &cx, const SrcView &s, int32_t minCol, int32_t maxCol, int32_t minRow,
               const DstView &d, int32_t bx, int32_t by, int32_t bw, int32_t bh) {
  return BlockRunner(cx, s, minCol, maxCol, minRow, d, bx, by, bw, bh).run();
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

}  // namespace

int32_t zoxZoom(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                int32_t ySrc, int32_t interpolate) {
  if (validateImage(srcImage) != 0) return report(kSite, getErrorStatus(), "Incorrect Image", 811);
  if (validateImage(dstImage) != 0) return report(kSite, getErrorStatus(), "Incorrect Image", 812);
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
  if (status < 0) return status;

  // Mode and mapping.
  Context cx;
  cx.depth = depth;
  int32_t mode = interpolate;
  if (depth == ZOX_DEPTH_1U || srcImage->width < 2 || srcImage->height < 2)
    mode = ZOX_INTER_NN;
  else if ((srcImage->width < 4 || srcImage->height < 4) && mode == ZOX_INTER_CUBIC)
    mode = ZOX_INTER_LINEAR;
  cx.mode = mode;
  const ZoxROI *sroi = srcImage->roi;
  const double sx = static_cast<double>(xSrc) / xDst;
  const double sy = static_cast<double>(ySrc) / yDst;
  Axis ax, ay;
  {
    const int32_t srcW = sroi ? sroi->width : srcImage->width;
    const int32_t srcH = sroi ? sroi->height : srcImage->height;
    const double wS = static_cast<double>(xDst) * srcW / xSrc;
    const double hS = static_cast<double>(yDst) * srcH / ySrc;
    const bool xInt = std::max(xDst, xSrc) % std::min(xDst, xSrc) == 0;
    const bool yInt = std::max(yDst, ySrc) % std::min(yDst, ySrc) == 0;
    if (mode == ZOX_INTER_NN && xInt)
      ax.map = srcW / wS;
    else
      ax.map = wS > 1 ? (srcW - 1) / (wS - 1) : 0.0;
    if (mode == ZOX_INTER_NN && yInt)
      ay.map = srcH / hS;
    else
      ay.map = hS > 1 ? (srcH - 1) / (hS - 1) : 0.0;
    ax.start = (mode == ZOX_INTER_NN && !xInt) ? 0.5 : 0.0;
    ay.start = (mode == ZOX_INTER_NN && !yInt) ? 0.5 : 0.0;
  }

  if (srcImage == dstImage)
    return report(kSite, ZOX_STATUS_BAD_ARG, "This function isn`t in-plase function", 855);
  if (alphaOnly(srcImage) || alphaOnly(dstImage)) return 0;

  // Source region: sampled from its origin, usable up to the image's edge.
  cx.srcX = sroi ? sroi->xOffset : 0;
  cx.srcY = sroi ? sroi->yOffset : 0;
  if (cx.srcX >= srcImage->width || cx.srcY >= srcImage->height) return 0;
  int32_t srcRegW = std::min(sroi ? sroi->width : srcImage->width, srcImage->width - cx.srcX);
  int32_t srcRegH = std::min(sroi ? sroi->height : srcImage->height, srcImage->height - cx.srcY);
  ax.lastMem = ax.lastUse = srcImage->width - cx.srcX - 1;
  ay.lastMem = ay.lastUse = srcImage->height - cx.srcY - 1;
  if (srcImage->maskImage) {
    RegionSize ms;
    if (!roiSize(srcImage->maskImage, true, &ms)) return 0;
    if (ms.width < srcRegW) {
      ax.lastUse -= srcRegW - ms.width;
      srcRegW = ms.width;
    }
    if (ms.height < srcRegH) {
      ay.lastUse -= srcRegH - ms.height;
      srcRegH = ms.height;
    }
  }
  ax.origin = cx.srcX;
  ay.origin = cx.srcY;
  ax.size = srcImage->width;
  ay.size = srcImage->height;

  // Destination rectangle.
  const ZoxROI *droi = dstImage->roi;
  cx.dstX = droi ? droi->xOffset : 0;
  cx.dstY = droi ? droi->yOffset : 0;
  if (cx.dstX >= dstImage->width || cx.dstY >= dstImage->height) return 0;
  int32_t dstW = std::min(droi ? droi->width : dstImage->width, dstImage->width - cx.dstX);
  int32_t dstH = std::min(droi ? droi->height : dstImage->height, dstImage->height - cx.dstY);
  if (dstImage->maskImage) {
    RegionSize ms;
    if (!roiSize(dstImage->maskImage, true, &ms)) return 0;
    dstW = std::min(dstW, ms.width);
    dstH = std::min(dstH, ms.height);
  }
  const int32_t width = std::min(dstW, std::max(1, idx(srcRegW / sx)));
  const int32_t height = std::min(dstH, std::max(1, idx(srcRegH / sy)));
  cx.width = ax.count = width;
  cx.height = ay.count = height;

  const bool srcTiled = srcImage->tileInfo != nullptr;
  const bool dstTiled = dstImage->tileInfo != nullptr;
  const BlockGrid grid{dstTiled ? dstImage->tileInfo->tileWidth : kSourceTiledBlock,
                       dstTiled ? dstImage->tileInfo->tileHeight : kSourceTiledBlock,
                       cx.dstX,
                       cx.dstY,
                       width,
                       height};

  // Channels. Every block checks them: tiled work reports a mismatch once per block, each with its
  // destination tile held, and writes nothing.
  const int32_t nSrc = channelsOf(srcImage), nDst = channelsOf(dstImage);
  if (nSrc != nDst) {
    const int32_t line = (coiOf(srcImage) > 1 || coiOf(dstImage) > 1) ? 486 : 483;
    if (!srcTiled && !dstTiled) return report(kSite, ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", line);
    int32_t result = 0;
    walkBlocks(grid, [&](int32_t cellX, int32_t cellY, int32_t, int32_t, int32_t, int32_t) {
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
  cx.channels = nSrc;
  cx.srcChannel = coiOf(srcImage) > 0 ? coiOf(srcImage) - 1 : 0;
  cx.dstChannel = coiOf(dstImage) > 0 ? coiOf(dstImage) - 1 : 0;
  cx.pixelOrder = depth == ZOX_DEPTH_1U || srcImage->dataOrder == ZOX_INTERLEAVED;
  cx.srcPix = (depth != ZOX_DEPTH_1U && cx.pixelOrder) ? srcImage->nChannels : 1;
  cx.dstPix = (depth != ZOX_DEPTH_1U && cx.pixelOrder) ? dstImage->nChannels : 1;

  // Effective mask: the source mask resized by nearest neighbour onto the rectangle, ANDed with the
  // destination mask; or the destination mask alone.
  ImageOwner ownMask;
  const ZoxImage *effective = dstImage->maskImage;
  if (srcImage->maskImage) {
    const ZoxImage *sm = srcImage->maskImage;
    ZoxImage *m = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "GRAY", ZOX_INTERLEAVED, sm->origin, 4,
                                       width, height, nullptr, nullptr, 0, nullptr);
    if (!m) return noMemory();
    ownMask = ImageOwner(m, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
    zoxAllocateImage(m, 1, 0);  // cleared: bits the resize does not reach stay defined
    int32_t mxSrc = idx(sx * width);
    if (mxSrc <= 0) mxSrc = idx(width / sx);
    int32_t mySrc = idx(sy * height);
    if (mySrc <= 0) mySrc = idx(height / sy);
    zoxResize(sm, m, width, mxSrc, height, mySrc, ZOX_INTER_NN);
    if (getErrorStatus() < 0) {
      const int32_t r = report(kSite, ZOX_STATUS_BACKTRACE, "", 420);
      if (r != 0) return r;
    }
    if (dstImage->maskImage) {
      zoxAnd(m, dstImage->maskImage, m);
      if (getErrorStatus() < 0) {
        const int32_t r = report(kSite, ZOX_STATUS_BACKTRACE, "", 428);
        if (r != 0) return r;
      }
    }
    if (!m->imageData) return 0;  // its allocation failed and was reported
    effective = m;
  }
  if (effective) {
    if (!maskBitPointer(effective, &cx.mask) || !cx.mask.data) return 0;
    cx.hasMask = true;
  }

  const bool fixedPoint = depth != ZOX_DEPTH_32F;
  if (!buildAxis(mode, fixedPoint, ax, &cx.cols) || !buildAxis(mode, fixedPoint, ay, &cx.rows))
    return noMemory();

  if (!srcTiled && !dstTiled) {
    int32_t minCol, maxCol, minRow, maxRow;
    tapRange(mode, cx.cols, 0, width, &minCol, &maxCol);
    tapRange(mode, cx.rows, 0, height, &minRow, &maxRow);
    const SrcView s = untiledSource(srcImage, cx, minCol, minRow);
    const DstView d = destination(static_cast<uint8_t *>(dstImage->imageData), dstImage->widthStep,
                                  static_cast<std::ptrdiff_t>(dstImage->widthStep) * dstImage->height, cx,
                                  cx.dstX, cx.dstY);
    if (!zoomBlock(cx, s, minCol, maxCol, minRow, d, 0, 0, width, height)) return noMemory();
    return 1;
  }

  // Blocks: the destination's tiles, or 64 x 64 cells on the destination grid; row by row, left to right.
  const int32_t tileStep = dstTiled ? tileRowStep(dstImage) : 0;
  int32_t result = 1;
  walkBlocks(grid, [&](int32_t cellX, int32_t cellY, int32_t x, int32_t y, int32_t bw, int32_t bh) {
    const int32_t bx = x - cx.dstX, by = y - cx.dstY;
    int32_t minCol, maxCol, minRow, maxRow;
    tapRange(mode, cx.cols, bx, bw, &minCol, &maxCol);
    tapRange(mode, cx.rows, by, bh, &minRow, &maxRow);

    // Source: the area the block's taps read (always inside the image), gathered from the tiles.
    AlignedPtr<uint8_t> copy;
    SrcView s{};
    if (srcTiled) {
      const int32_t areaW = maxCol - minCol + 1, areaH = maxRow - minRow + 1;
      int32_t rowStep = 0;
      copy = readRegion(srcImage, cx.srcX + minCol, cx.srcY + minRow, areaW, areaH, &rowStep);
      if (!copy) {
        // The gather reports nothing (a refused source tile, or no memory for the copy): the failure is
        // stored without a report, so the caller's status shows that the call stopped.
        if (getErrorStatus() >= 0) setErrorStatus(ZOX_STATUS_ERROR);
        result = ZOX_STATUS_ERROR;
        return false;
      }
      s.rowStep = rowStep;
      s.planeStep = static_cast<std::ptrdiff_t>(rowStep) * areaH;
      s.bit = 0;
      const int32_t eb = elementBytes(depth);
      s.base = copy.get() + (depth == ZOX_DEPTH_1U ? 0
                             : cx.pixelOrder       ? static_cast<std::ptrdiff_t>(cx.srcChannel) * eb
                                                   : cx.srcChannel * s.planeStep);
    } else {
      s = untiledSource(srcImage, cx, minCol, minRow);
    }

    TileLease tile;
    DstView d{};
    if (dstTiled) {
      tile = TileLease(dstImage, cellX, cellY, ZOX_TILE_WRITE);
      if (!tile) {
        result = report(kSite, ZOX_STATUS_ERROR, "Error get tile to write", srcTiled ? 1007 : 1487);
        return false;
      }
      d = destination(tile.data(), tileStep, static_cast<std::ptrdiff_t>(tileStep) * grid.cellH, cx,
                      x - cellX * grid.cellW, y - cellY * grid.cellH);
    } else {
      d = destination(static_cast<uint8_t *>(dstImage->imageData), dstImage->widthStep,
                      static_cast<std::ptrdiff_t>(dstImage->widthStep) * dstImage->height, cx, x, y);
    }

    if (!zoomBlock(cx, s, minCol, maxCol, minRow, d, bx, by, bw, bh)) {
      tile.release();
      result = noMemory();
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace zox
