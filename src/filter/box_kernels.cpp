// Generic running-sum box kernels for every depth, the scalar twins of the vector paths, the kernel table.
//
// Arithmetic (generic kernels, per channel; w x h outputs, box nCols x nRows, s = single-precision scale):
//   colsum[k] for the w + nCols window columns, over window rows 0..nRows-1, top row first;
//   per output row: win = colsum[0] + ... + colsum[nCols-1] (ascending, from 0); for each pixel i the result
//   of win is stored (where the mask bit is 1), then win = win + (colsum[i + nCols] - colsum[i]); after the
//   row colsum[k] = colsum[k] + (pixel(row j + nRows) - pixel(row j)).
//   8U, 8S, 16U, 16S: exact integer sums (32-bit, or 64-bit when nRows*nCols*max|sample| would not fit 32
//     bits); result = (double)sum * (double)s, truncated toward zero (the product is formed in double under
//     rounding toward zero).
//   32S: column sums single precision (pixels converted toward zero; update forms (new - old) in single
//     precision, then adds it); window double precision from 0.0 ((double)in - (double)out, then added);
//     result = win * (double)s truncated toward zero, saturated to the 32-bit range.
//   32F: as 32S, the result win * (double)s rounded toward zero to single precision.
//   1U: exact bit counts; a bit is set when (double)count * (double)s >= 0.5; no rounding-mode change.
//   With SSE2 the 8U kernel runs on the row-vector kernel (box_kernels_sse2.cpp), whose results equal these.
//   All kernels but 1U run under rounding toward zero (one RAII guard that restores the caller's mode).
//
// Vector paths (three processed channels; per lane, lanes are independent):
//   8U: 16-bit lanes (box <= 256 pixels, so every sum fits); window starts at 0, adds column sums
//     0..nCols-2, then per pixel win = win - colsum[i-1] + colsum[i+nCols-1] (colsum[-1] = 0);
//     result = (int)(float(win) * s) with the product in single precision toward zero and the conversion
//     truncating, saturated to 16 then 8 bits. Equals the generic 8U kernel exactly.
//   32F: single-precision lanes; column sums from +0 top row first, updated (colsum - old) + new; window
//     from +0 plus column sums 0..nCols-2, per pixel win = (win - colsum[i-1]) + colsum[i+nCols-1];
//     result = win * s in single precision; every operation rounds toward zero.
#include "filter/box_kernels.hpp"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "frame/frame.hpp"
#include "image/image.hpp"

namespace zox {
namespace {

template <class T>
inline T loadSample(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void storeSample(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof v);
}
inline bool maskBit(const uint8_t *row, int32_t i) { return ((row[i >> 3] >> (7 - (i & 7))) & 1) != 0; }

// ---- per-depth arithmetic --------------------------------------------------------------------------------
template <class S, class A>
struct IntBox {
  using Sample = S;
  using Col = A;
  using Win = A;
  static Col addRow(Col c, S p) { return c + static_cast<A>(p); }
  static Col update(Col c, S in, S out) { return c + (static_cast<A>(in) - static_cast<A>(out)); }
  static Win addCol(Win w, Col c) { return w + c; }
  static Win slide(Win w, Col in, Col out) { return w + (in - out); }
  // A mean lies within the sample's range, so the truncated product converts without loss.
  static S result(Win w, float s) {
    const double p = static_cast<double>(w) * static_cast<double>(s);
    return static_cast<S>(static_cast<int32_t>(p));
  }
};

template <class S>
struct FloatBox {
  using Sample = S;
  using Col = float;
  using Win = double;
  // int32 -> float rounds in the current mode (toward zero inside the kernel); floats pass unchanged.
  static float conv(S p) { return static_cast<float>(p); }
  static Col addRow(Col c, S p) { return c + conv(p); }
  static Col update(Col c, S in, S out) { return c + (conv(in) - conv(out)); }
  static Win addCol(Win w, Col c) { return w + static_cast<double>(c); }
  static Win slide(Win w, Col in, Col out) {
    return w + (static_cast<double>(in) - static_cast<double>(out));
  }
  static S result(Win w, float s);
};
template <>
inline int32_t FloatBox<int32_t>::result(double w, float s) {
  const double p = w * static_cast<double>(s);
  if (p >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (p <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(p);  // truncation toward zero
}
template <>
inline float FloatBox<float>::result(double w, float s) {
  return static_cast<float>(w * static_cast<double>(s));  // toward zero: the kernel's rounding mode
}

// Addresses of one piece: byte pointers and byte steps, channel by channel.
struct ChannelPlan {
  const uint8_t *src;
  std::ptrdiff_t srcRow, srcPix, srcChan;
  uint8_t *dst;
  std::ptrdiff_t dstRow, dstPix, dstChan;
  int32_t channels;
  const uint8_t *mask;
  std::ptrdiff_t maskRow;
};

ChannelPlan planChannels(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t anchorX,
                         int32_t anchorY) {
  ChannelPlan p{};
  const std::ptrdiff_t es = sampleBytes(window->depth);
  const int32_t coi = window->roi ? window->roi->coi : 0;
  int32_t first = 1;
  if (coi != 0) {
    first = coi;
    p.channels = 1;
  } else {
    p.channels = window->nChannels - (window->alphaChannel != 0 ? 1 : 0);
  }
  const bool planar = window->dataOrder == ZOX_PLANAR;
  p.srcRow = window->widthStep;
  p.srcPix = planar ? es : es * window->nChannels;
  p.srcChan = planar ? static_cast<std::ptrdiff_t>(window->widthStep) * window->height : es;
  const std::ptrdiff_t wx = (window->roi ? window->roi->xOffset : 0) - static_cast<std::ptrdiff_t>(anchorX);
  const std::ptrdiff_t wy = (window->roi ? window->roi->yOffset : 0) - static_cast<std::ptrdiff_t>(anchorY);
  p.src = static_cast<const uint8_t *>(window->imageData) + wy * p.srcRow + wx * p.srcPix +
          (first - 1) * p.srcChan;

  const std::ptrdiff_t dx = dst->roi ? dst->roi->xOffset : 0;
  const std::ptrdiff_t dy = dst->roi ? dst->roi->yOffset : 0;
  const int32_t dfirst = (dst->roi && dst->roi->coi != 0) ? dst->roi->coi : 1;
  p.dstRow = dst->widthStep;
  p.dstPix = planar ? es : es * dst->nChannels;
  p.dstChan = planar ? static_cast<std::ptrdiff_t>(dst->widthStep) * dst->height : es;
  p.dst = static_cast<uint8_t *>(dst->imageData) + dy * p.dstRow + dx * p.dstPix + (dfirst - 1) * p.dstChan;

  p.mask = mask ? static_cast<const uint8_t *>(mask->imageData) : nullptr;
  p.maskRow = mask ? mask->widthStep : 0;
  return p;
}

// Rows j0..j0+R-1 of one channel from their column sums c[0..R-1]: R independent windows slide side by side
// (each with exactly the operations of a lone row), so the additions of one row need not wait for another's.
template <class Tr, int R>
void windowRows(typename Tr::Col *const *c, uint8_t *dst, std::ptrdiff_t dRow, std::ptrdiff_t dPix,
                const uint8_t *mask, std::ptrdiff_t mRow, int32_t j0, int32_t w, int32_t nCols, float s) {
  using S = typename Tr::Sample;
  using Win = typename Tr::Win;
  Win win[R];
  for (int r = 0; r < R; ++r) {
    win[r] = Win(0);
    for (int32_t k = 0; k < nCols; ++k) win[r] = Tr::addCol(win[r], c[r][k]);
  }
  uint8_t *drow = dst + j0 * dRow;
  if (mask) {
    const uint8_t *mrow = mask + j0 * mRow;
    for (int32_t i = 0; i < w; ++i)
      for (int r = 0; r < R; ++r) {
        if (maskBit(mrow + r * mRow, i)) storeSample<S>(drow + r * dRow + i * dPix, Tr::result(win[r], s));
        win[r] = Tr::slide(win[r], c[r][i + nCols], c[r][i]);
      }
  } else {
    for (int32_t i = 0; i < w; ++i)
      for (int r = 0; r < R; ++r) {
        storeSample<S>(drow + r * dRow + i * dPix, Tr::result(win[r], s));
        win[r] = Tr::slide(win[r], c[r][i + nCols], c[r][i]);
      }
  }
}

// Column sums after window row j (row j leaves the box, row j + nRows enters).
template <class Tr>
void nextColumns(const typename Tr::Col *from, typename Tr::Col *to, const uint8_t *src, std::ptrdiff_t sRow,
                 std::ptrdiff_t sPix, int32_t j, int32_t nRows, int32_t cols) {
  using S = typename Tr::Sample;
  const uint8_t *out = src + j * sRow;
  const uint8_t *in = src + (j + nRows) * sRow;
  if (sPix == static_cast<std::ptrdiff_t>(sizeof(S))) {  // one channel of pixel order: a plain run
    for (int32_t k = 0; k < cols; ++k)
      to[k] = Tr::update(from[k], loadSample<S>(in + k * sizeof(S)), loadSample<S>(out + k * sizeof(S)));
    return;
  }
  for (int32_t k = 0; k < cols; ++k)
    to[k] = Tr::update(from[k], loadSample<S>(in + k * sPix), loadSample<S>(out + k * sPix));
}

// One channel; cs holds the w + nCols running column sums, updated in place after each output row.
template <class Tr>
void boxChannel(const uint8_t *src, std::ptrdiff_t sRow, std::ptrdiff_t sPix, uint8_t *dst,
                std::ptrdiff_t dRow, std::ptrdiff_t dPix, const uint8_t *mask, std::ptrdiff_t mRow, int32_t w,
                int32_t h, int32_t nRows, int32_t nCols, float s, typename Tr::Col *cs) {
  using S = typename Tr::Sample;
  using Col = typename Tr::Col;
  const int32_t cols = w + nCols;
  for (int32_t k = 0; k < cols; ++k) cs[k] = Col(0);
  for (int32_t r = 0; r < nRows; ++r) {
    const uint8_t *row = src + r * sRow;
    for (int32_t k = 0; k < cols; ++k) cs[k] = Tr::addRow(cs[k], loadSample<S>(row + k * sPix));
  }
  Col *c[1] = {cs};
  for (int32_t j = 0; j < h; ++j) {
    windowRows<Tr, 1>(c, dst, dRow, dPix, mask, mRow, j, w, nCols, s);
    if (j + 1 < h) nextColumns<Tr>(cs, cs, src, sRow, sPix, j, nRows, cols);
  }
}

// Pixel order with several processed channels: the column sums of every sample of a window row (alpha
// included, never stored) are kept interleaved like the row, so each update is one pass over contiguous
// samples; the window then slides over each channel's sums in turn. Per channel the operations are those
// of boxChannel, in the same order.
template <class Tr>
int32_t boxPixels(const ChannelPlan &p, int32_t n, std::ptrdiff_t es, int32_t w, int32_t h, int32_t nRows,
                  int32_t nCols, float s) {
  using S = typename Tr::Sample;
  using Col = typename Tr::Col;
  using Win = typename Tr::Win;
  const std::ptrdiff_t samples = static_cast<std::ptrdiff_t>(w + nCols) * n;
  auto cs = AlignedPtr<Col>::allocate(samples);
  if (!cs) return 0;
  RoundingModeGuard toward(FE_TOWARDZERO);
  for (std::ptrdiff_t t = 0; t < samples; ++t) cs[t] = Col(0);
  for (int32_t r = 0; r < nRows; ++r) {
    const uint8_t *row = p.src + r * p.srcRow;
    for (std::ptrdiff_t t = 0; t < samples; ++t) cs[t] = Tr::addRow(cs[t], loadSample<S>(row + t * es));
  }
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t *mrow = p.mask ? p.mask + j * p.maskRow : nullptr;
    for (int32_t c = 0; c < p.channels; ++c) {
      const Col *col = cs.get() + c;
      uint8_t *drow = p.dst + j * p.dstRow + c * es;
      Win win = Win(0);
      for (int32_t k = 0; k < nCols; ++k) win = Tr::addCol(win, col[k * n]);
      for (int32_t i = 0; i < w; ++i) {
        if (!mrow || maskBit(mrow, i)) storeSample<S>(drow + i * p.dstPix, Tr::result(win, s));
        win = Tr::slide(win, col[(i + nCols) * n], col[i * n]);
      }
    }
    const uint8_t *out = p.src + j * p.srcRow;
    const uint8_t *in = p.src + (j + nRows) * p.srcRow;
    for (std::ptrdiff_t t = 0; t < samples; ++t)
      cs[t] = Tr::update(cs[t], loadSample<S>(in + t * es), loadSample<S>(out + t * es));
  }
  return 1;
}

template <class Tr>
int32_t genericKernel(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                      int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  if (w <= 0 || h <= 0) return 1;
  const ChannelPlan p = planChannels(window, dst, mask, anchorX, anchorY);
  if (window->dataOrder != ZOX_PLANAR && p.channels > 1)
    return boxPixels<Tr>(p, window->nChannels, sampleBytes(window->depth), w, h, nRows, nCols, scale);
  const int64_t entries = static_cast<int64_t>(w) + nCols;
  if (entries > PTRDIFF_MAX / static_cast<int64_t>(sizeof(typename Tr::Col))) return 0;
  auto cs = AlignedPtr<typename Tr::Col>::allocate(static_cast<std::ptrdiff_t>(entries));
  if (!cs) return 0;
  RoundingModeGuard toward(FE_TOWARDZERO);
  for (int32_t c = 0; c < p.channels; ++c)
    boxChannel<Tr>(p.src + c * p.srcChan, p.srcRow, p.srcPix, p.dst + c * p.dstChan, p.dstRow, p.dstPix,
                   p.mask, p.maskRow, w, h, nRows, nCols, scale, cs.get());
  return 1;
}

// Integer depths: 32-bit sums unless some intermediate the kernel forms could leave them. The largest are a
// window sum (area x the largest sample magnitude) and the difference of two column sums that the slide
// forms before adding it (nRows x the width of the sample range: a column at its maximum minus one at its
// minimum).
template <class S>
bool fitsInt32Sums(int32_t nRows, int32_t nCols) {
  const int64_t lo = std::numeric_limits<S>::min(), hi = std::numeric_limits<S>::max();
  const int64_t maxAbs = std::max(-lo, hi);
  const int64_t limit = std::numeric_limits<int32_t>::max();
  const int64_t area = static_cast<int64_t>(nRows) * nCols;
  return area <= limit / maxAbs && static_cast<int64_t>(nRows) <= limit / (hi - lo);
}

template <class S>
int32_t integerKernel(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                      int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  if (fitsInt32Sums<S>(nRows, nCols))
    return genericKernel<IntBox<S, int32_t>>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
  return genericKernel<IntBox<S, int64_t>>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}

int32_t ownBlur8uScalar(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                        int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return integerKernel<uint8_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}

// ---- 1U --------------------------------------------------------------------------------------------------
inline bool bitAt(const uint8_t *base, int64_t index) {
  return ((base[index >> 3] >> (7 - (index & 7))) & 1) != 0;
}

template <class Count>
int32_t blur1u(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
               int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  auto cs = AlignedPtr<Count>::allocate(static_cast<std::ptrdiff_t>(w) + nCols);
  if (!cs) return 0;
  const int32_t cols = w + nCols;
  const uint8_t *src = static_cast<const uint8_t *>(window->imageData);
  const int64_t sRow = static_cast<int64_t>(window->widthStep) * 8;
  const int64_t s0 = ((window->roi ? window->roi->yOffset : 0) - static_cast<int64_t>(anchorY)) * sRow +
                     ((window->roi ? window->roi->xOffset : 0) - static_cast<int64_t>(anchorX));
  uint8_t *dbase = static_cast<uint8_t *>(dst->imageData);
  const int64_t dRow = static_cast<int64_t>(dst->widthStep) * 8;
  const int64_t d0 = (dst->roi ? dst->roi->yOffset : 0) * dRow + (dst->roi ? dst->roi->xOffset : 0);
  const uint8_t *mbase = mask ? static_cast<const uint8_t *>(mask->imageData) : nullptr;
  const int64_t mRow = mask ? static_cast<int64_t>(mask->widthStep) * 8 : 0;
  const int64_t m0 = (mask && mask->roi) ? mask->roi->yOffset * mRow + mask->roi->xOffset : 0;
  const double s = static_cast<double>(scale);

  for (int32_t k = 0; k < cols; ++k) cs[k] = 0;
  for (int32_t r = 0; r < nRows; ++r)
    for (int32_t k = 0; k < cols; ++k) cs[k] += bitAt(src, s0 + r * sRow + k) ? 1 : 0;
  for (int32_t j = 0; j < h; ++j) {
    Count win = 0;
    for (int32_t k = 0; k < nCols; ++k) win += cs[k];
    for (int32_t i = 0; i < w; ++i) {
      if (!mbase || bitAt(mbase, m0 + j * mRow + i)) {
        const int64_t bit = d0 + j * dRow + i;
        const uint8_t b = static_cast<uint8_t>(0x80u >> (bit & 7));
        if (static_cast<double>(win) * s >= 0.5)
          dbase[bit >> 3] = static_cast<uint8_t>(dbase[bit >> 3] | b);
        else
          dbase[bit >> 3] = static_cast<uint8_t>(dbase[bit >> 3] & ~b);
      }
      win += cs[i + nCols] - cs[i];
    }
    const int64_t out = s0 + j * sRow;
    const int64_t in = s0 + (j + nRows) * sRow;
    for (int32_t k = 0; k < cols; ++k)
      cs[k] +=
          static_cast<Count>(bitAt(src, in + k) ? 1 : 0) - static_cast<Count>(bitAt(src, out + k) ? 1 : 0);
  }
  return 1;
}

// ---- scalar twins of the vector paths --------------------------------------------------------------------
inline int32_t saturate(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Column sums of the 8U path: 16-bit lanes, wrapping like the vector registers (every true sum fits).
struct Lanes8u {
  using Lane = uint16_t;
  static Lane pixel(const uint8_t *p) { return *p; }
  static Lane add(Lane a, Lane b) { return static_cast<Lane>(a + b); }
  static Lane sub(Lane a, Lane b) { return static_cast<Lane>(a - b); }
  static void store(uint8_t *d, Lane win, float s) {
    const float f = static_cast<float>(win) * s;  // single precision, toward zero
    const int32_t v = static_cast<int32_t>(f);    // truncation
    *d = static_cast<uint8_t>(saturate(saturate(v, -32768, 32767), 0, 255));
  }
};
struct Lanes32f {
  using Lane = float;
  static Lane pixel(const uint8_t *p) { return loadSample<float>(p); }
  static Lane add(Lane a, Lane b) { return a + b; }
  static Lane sub(Lane a, Lane b) { return a - b; }
  static void store(uint8_t *d, Lane win, float s) { storeSample<float>(d, win * s); }
};

// One routine for both orders: sample (column k, channel c) of a window row lies at k * pixStep + c *
// chanStep.
template <class L>
void vecScalar(const BlurVecArgs &a, std::ptrdiff_t pixStep, std::ptrdiff_t chanStep, std::ptrdiff_t dPix,
               std::ptrdiff_t dChan) {
  using Lane = typename L::Lane;
  const int32_t W = a.w + a.nCols - 1;
  Lane *cs[3];
  const std::ptrdiff_t stride = (static_cast<std::ptrdiff_t>(W) + 15) & ~static_cast<std::ptrdiff_t>(7);
  for (int c = 0; c < 3; ++c) cs[c] = static_cast<Lane *>(a.scratch) + c * stride;
  for (int c = 0; c < 3; ++c)
    for (int32_t k = 0; k < W; ++k) cs[c][k] = Lane(0);
  for (int32_t r = 0; r < a.nRows; ++r)
    for (int c = 0; c < 3; ++c)
      for (int32_t k = 0; k < W; ++k)
        cs[c][k] = L::add(cs[c][k], L::pixel(a.src + r * a.srcRowStep + k * pixStep + c * chanStep));
  for (int32_t j = 0; j < a.h; ++j) {
    const uint8_t *mrow = a.mask ? a.mask + j * a.maskRowStep : nullptr;
    uint8_t *drow = a.dst + j * a.dstRowStep;
    Lane win[3];
    for (int c = 0; c < 3; ++c) {
      win[c] = Lane(0);
      for (int32_t k = 0; k < a.nCols - 1; ++k) win[c] = L::add(win[c], cs[c][k]);
    }
    for (int32_t i = 0; i < a.w; ++i) {
      for (int c = 0; c < 3; ++c)
        win[c] = L::add(L::sub(win[c], i > 0 ? cs[c][i - 1] : Lane(0)), cs[c][i + a.nCols - 1]);
      if (!mrow || maskBit(mrow, i))
        for (int c = 0; c < 3; ++c) L::store(drow + i * dPix + c * dChan, win[c], a.scale);
    }
    if (j + 1 < a.h) {
      const uint8_t *out = a.src + j * a.srcRowStep;
      const uint8_t *in = out + a.nRows * a.srcRowStep;
      for (int c = 0; c < 3; ++c)
        for (int32_t k = 0; k < W; ++k)
          cs[c][k] = L::add(L::sub(cs[c][k], L::pixel(out + k * pixStep + c * chanStep)),
                            L::pixel(in + k * pixStep + c * chanStep));
    }
  }
}

int32_t ownBlur8uC3Scalar(const ZoxImage *wi, ZoxImage *d, const ZoxImage *m, int32_t w, int32_t h,
                          int32_t nr, int32_t nc, int32_t ax, int32_t ay, float s) {
  return blurVector(wi, d, m, w, h, nr, nc, ax, ay, s, ownBlur8uC3PixelScalar, ownBlur8uC3PlaneScalar);
}
int32_t ownBlur32fC3Scalar(const ZoxImage *wi, ZoxImage *d, const ZoxImage *m, int32_t w, int32_t h,
                           int32_t nr, int32_t nc, int32_t ax, int32_t ay, float s) {
  return blurVector(wi, d, m, w, h, nr, nc, ax, ay, s, ownBlur32fC3PixelScalar, ownBlur32fC3PlaneScalar);
}
#ifdef ZOX_HAVE_SSE2
// 8U with exact integer sums in vector lanes, for every channel count and order. Its results equal the
// generic kernel's: the sums are the same integers, and for a sum below 2^24 and a scale of at most
// (1 + 2^-22) / area and not negative (the box scale), truncating the single-precision product rounded toward
// zero gives the same integer (at most 255) as truncating the exact product, which the generic kernel forms
// in double. Larger boxes and other scales go to the generic kernel.
int32_t ownBlur8uRows(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                      int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  if (w <= 0 || h <= 0) return 1;
  const int64_t area = static_cast<int64_t>(nRows) * nCols;
  if (area > 65793 ||
      !(scale >= 0.0f && static_cast<double>(scale) * static_cast<double>(area) <= 1.0 + 0x1p-22))
    return integerKernel<uint8_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
  const bool wide = area > 257;  // 255 * 257 = 65535 still fits 16 bits
  const ChannelPlan p = planChannels(window, dst, mask, anchorX, anchorY);
  const bool planar = window->dataOrder == ZOX_PLANAR;
  const int32_t coi = window->roi ? window->roi->coi : 0;
  Box8uRows a{};
  a.srcRowStep = p.srcRow;
  a.dstRowStep = p.dstRow;
  a.dstPix = p.dstPix;
  a.dstChan = p.dstChan;
  a.mask = p.mask;
  a.maskRowStep = p.maskRow;
  a.w = w;
  a.h = h;
  a.nRows = nRows;
  a.nCols = nCols;
  a.scale = scale;
  if (planar) {
    a.n = 1;
    a.first = 0;
    a.channels = 1;
  } else {
    a.n = window->nChannels;
    a.first = coi != 0 ? coi - 1 : 0;
    a.channels = p.channels;
  }
  auto scratch = AlignedPtr<uint8_t>::allocate(box8uRowsScratchBytes(a.n, w, nCols, wide));
  if (!scratch) return 0;
  RoundingModeGuard toward(FE_TOWARDZERO);
  if (planar) {
    for (int32_t c = 0; c < p.channels; ++c) {
      a.src = p.src + c * p.srcChan;
      a.dst = p.dst + c * p.dstChan;
      box8uRowsSse2(a, scratch.get(), wide);
    }
  } else {
    a.src = p.src - a.first;
    a.dst = p.dst;
    box8uRowsSse2(a, scratch.get(), wide);
  }
  return 1;
}

// The three-channel 8U vector path on the row-vector kernel: the same qualification, the same results.
int32_t ownBlur8uC3Rows(const ZoxImage *wi, ZoxImage *d, const ZoxImage *m, int32_t w, int32_t h, int32_t nr,
                        int32_t nc, int32_t ax, int32_t ay, float s) {
  if (!blurVectorQualifies(wi, d, w, h, nr, nc)) return 0;
  return ownBlur8uRows(wi, d, m, w, h, nr, nc, ax, ay, s) != 0 ? 1 : ZOX_STATUS_NO_MEMORY;
}

int32_t ownBlur32fC3Vector(const ZoxImage *wi, ZoxImage *d, const ZoxImage *m, int32_t w, int32_t h,
                           int32_t nr, int32_t nc, int32_t ax, int32_t ay, float s) {
  return blurVector(wi, d, m, w, h, nr, nc, ax, ay, s, ownBlur32fC3PixelSse2, ownBlur32fC3PlaneSse2);
}
#endif

}  // namespace

// ---- generic kernels -------------------------------------------------------------------------------------
int32_t ownBlur1u(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                  int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  if (w <= 0 || h <= 0) return 1;
  if (static_cast<int64_t>(nRows) * nCols <= std::numeric_limits<int32_t>::max())
    return blur1u<int32_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
  return blur1u<int64_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}
int32_t ownBlur8u(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                  int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return blurVariants().best().blur8u(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}
int32_t ownBlur8s(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                  int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return integerKernel<int8_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}
int32_t ownBlur16u(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                   int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return integerKernel<uint16_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}
int32_t ownBlur16s(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                   int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return integerKernel<int16_t>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}
int32_t ownBlur32s(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                   int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return genericKernel<FloatBox<int32_t>>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}
int32_t ownBlur32f(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                   int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale) {
  return genericKernel<FloatBox<float>>(window, dst, mask, w, h, nRows, nCols, anchorX, anchorY, scale);
}

// ---- vector paths ----------------------------------------------------------------------------------------
std::ptrdiff_t blurVecScratchBytes(int32_t depth, int32_t /*order*/, int32_t /*srcChannels*/, int32_t w,
                                   int32_t nCols) {
  // Room for three lane arrays (plane layout, one per channel) or one array of up to four lanes per column
  // (pixel layout), each padded so that 16-byte loads just past the last column stay inside the block.
  const std::ptrdiff_t lane = depth == ZOX_DEPTH_8U ? 2 : 4;
  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(w) + nCols - 1;
  const std::ptrdiff_t stride = (W + 15) & ~static_cast<std::ptrdiff_t>(7);
  return 4 * stride * lane + 64;
}

void ownBlur8uC3PixelScalar(const BlurVecArgs &a) { vecScalar<Lanes8u>(a, a.srcStep, 1, a.dstStep, 1); }
void ownBlur8uC3PlaneScalar(const BlurVecArgs &a) { vecScalar<Lanes8u>(a, 1, a.srcStep, 1, a.dstStep); }
void ownBlur32fC3PixelScalar(const BlurVecArgs &a) { vecScalar<Lanes32f>(a, a.srcStep, 4, a.dstStep, 4); }
void ownBlur32fC3PlaneScalar(const BlurVecArgs &a) { vecScalar<Lanes32f>(a, 4, a.srcStep, 4, a.dstStep); }

bool blurVectorQualifies(const ZoxImage *window, const ZoxImage *dst, int32_t w, int32_t h, int32_t nRows,
                         int32_t nCols) {
  if (w < 16 || h < 2) return false;
  if (window->nChannels == 1 || dst->nChannels == 1) return false;
  if ((window->roi && window->roi->coi != 0) || (dst->roi && dst->roi->coi != 0)) return false;
  const bool three = (window->nChannels == 3 && window->alphaChannel == 0) ||
                     (window->nChannels == 4 && window->alphaChannel != 0);
  if (!three) return false;
  if (window->depth != dst->depth) return false;
  if (window->depth == ZOX_DEPTH_8U) return static_cast<int64_t>(nRows) * nCols <= 256;
  return window->depth == ZOX_DEPTH_32F;
}

int32_t blurVector(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                   int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale,
                   BlurVecInner pixelInner, BlurVecInner planeInner) {
  if (!blurVectorQualifies(window, dst, w, h, nRows, nCols)) return 0;
  const ChannelPlan p = planChannels(window, dst, mask, anchorX, anchorY);
  const bool planar = window->dataOrder == ZOX_PLANAR;
  BlurVecArgs a{};
  a.src = p.src;
  a.srcRowStep = p.srcRow;
  a.srcStep = planar ? p.srcChan : p.srcPix;
  a.srcChannels = planar ? 1 : window->nChannels;
  a.dst = p.dst;
  a.dstRowStep = p.dstRow;
  a.dstStep = planar ? p.dstChan : p.dstPix;
  a.mask = p.mask;
  a.maskRowStep = p.maskRow;
  a.w = w;
  a.h = h;
  a.nRows = nRows;
  a.nCols = nCols;
  a.scale = scale;
  auto scratch = AlignedPtr<uint8_t>::allocate(
      blurVecScratchBytes(window->depth, window->dataOrder, a.srcChannels, w, nCols));
  if (!scratch) return -4;
  a.scratch = scratch.get();
  RoundingModeGuard toward(FE_TOWARDZERO);
  (planar ? planeInner : pixelInner)(a);
  return 1;
}

int32_t ownBlur8uC3(const ZoxImage *wi, ZoxImage *d, const ZoxImage *m, int32_t w, int32_t h, int32_t nr,
                    int32_t nc, int32_t ax, int32_t ay, float s) {
  return blurVariants().best().blur8uC3(wi, d, m, w, h, nr, nc, ax, ay, s);
}
int32_t ownBlur32fC3(const ZoxImage *wi, ZoxImage *d, const ZoxImage *m, int32_t w, int32_t h, int32_t nr,
                     int32_t nc, int32_t ax, int32_t ay, float s) {
  return blurVariants().best().blur32fC3(wi, d, m, w, h, nr, nc, ax, ay, s);
}

// ---- variant table ---------------------------------------------------------------------------------------
namespace {
const BlurRow kBlurScalar{"scalar", Isa::scalar, ownBlur8uScalar, ownBlur8uC3Scalar, ownBlur32fC3Scalar};
#ifdef ZOX_HAVE_SSE2
const BlurRow kBlurSse2{"sse2", Isa::sse2, ownBlur8uRows, ownBlur8uC3Rows, ownBlur32fC3Vector};
#endif
const BlurRow *const kBlurRows[] = {
    &kBlurScalar,
#ifdef ZOX_HAVE_SSE2
    &kBlurSse2,
#endif
};
const VariantTable<BlurRow> kBlurTable(kBlurRows);
}  // namespace

const VariantTable<BlurRow> &blurVariants() { return kBlurTable; }

BlurKernelChoice blurKernelsFor(int32_t depth) {
  switch (depth) {
    case ZOX_DEPTH_1U:
      return {nullptr, ownBlur1u};
    case ZOX_DEPTH_8U:
      return {ownBlur8uC3, ownBlur8u};
    case ZOX_DEPTH_8S:
      return {nullptr, ownBlur8s};
    case ZOX_DEPTH_16U:
      return {nullptr, ownBlur16u};
    case ZOX_DEPTH_16S:
      return {nullptr, ownBlur16s};
    case ZOX_DEPTH_32S:
      return {nullptr, ownBlur32s};
    case ZOX_DEPTH_32F:
      return {ownBlur32fC3, ownBlur32f};
    default:
      return {nullptr, nullptr};
  }
}

}  // namespace zox
