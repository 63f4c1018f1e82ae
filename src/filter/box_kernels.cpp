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
//   With SSE2 the 8U and 16U kernels run on the row-vector kernel (box_rows.hpp, its lanes in
//   box_kernels_sse2.cpp and box_kernels_avx2.cpp), whose results equal these.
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
#include <type_traits>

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
inline std::ptrdiff_t align32(std::ptrdiff_t n) { return (n + 31) & ~static_cast<std::ptrdiff_t>(31); }

// A kernel's scratch: the caller's block when the view brings one (blurScratchBytes bytes), else its own.
class Scratch {
 public:
  Scratch(const BoxView &v, std::ptrdiff_t bytes)
      : own_(v.scratch ? AlignedPtr<uint8_t>() : AlignedPtr<uint8_t>::allocate(bytes)),
        p_(v.scratch ? static_cast<uint8_t *>(v.scratch) : own_.get()) {}
  uint8_t *get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  AlignedPtr<uint8_t> own_;
  uint8_t *p_;
};

// Whether the exact window sums of a row take the prefix (boxes narrower than the row; the prefix array
// then holds at most 2w + 1 entries) or the slide (wider boxes, whose column sums dominate the scratch).
inline bool prefixSums(int32_t w, int32_t nCols) { return nCols < w; }
inline std::ptrdiff_t windowEntries(int32_t w, int32_t nCols) {
  return prefixSums(w, nCols) ? static_cast<std::ptrdiff_t>(w) + nCols + 1 : w;
}

// Scratch of the generic kernels for a view: one row of window sums, one row of results, then one
// column-sum array per channel (kept from strip to strip); pixel order with several channels keeps one
// array of the column sums of every sample instead. The one layout both the size and the kernels use.
template <class Tr>
struct GenericLayout {
  std::ptrdiff_t winBytes, resBytes, csBytes, total;
  explicit GenericLayout(const BoxView &v) {
    const std::ptrdiff_t entries = static_cast<std::ptrdiff_t>(v.w) + v.nCols;
    if (!v.planar && v.channels > 1) {
      winBytes = resBytes = 0;
      csBytes = total = align32(entries * v.samples * std::ptrdiff_t(sizeof(typename Tr::Col)));
      return;
    }
    winBytes = align32(windowEntries(v.w, v.nCols) * std::ptrdiff_t(sizeof(typename Tr::Win)));
    resBytes = align32(std::ptrdiff_t(v.w) * std::ptrdiff_t(sizeof(typename Tr::Sample)));
    csBytes = align32(entries * std::ptrdiff_t(sizeof(typename Tr::Col)));
    total = winBytes + resBytes + std::max(v.channels, 1) * csBytes;
  }
};
template <class Tr>
std::ptrdiff_t genericScratchBytes(const BoxView &v) {
  return GenericLayout<Tr>(v).total;
}

inline bool maskBit(const uint8_t *row, int32_t i) { return ((row[i >> 3] >> (7 - (i & 7))) & 1) != 0; }

// ---- per-depth arithmetic --------------------------------------------------------------------------------
template <class S, class A, bool FloatProduct = false>
struct IntBox {
  using Sample = S;
  using Col = A;
  using Win = A;
  static constexpr bool kExact = true;  // sums are exact integers: any order of additions gives them
  static Col addRow(Col c, S p) { return c + static_cast<A>(p); }
  static Col update(Col c, S in, S out) { return c + (static_cast<A>(in) - static_cast<A>(out)); }
  static Win addCol(Win w, Col c) { return w + c; }
  static Win slide(Win w, Col in, Col out) { return w + (in - out); }
  // A mean lies within the sample's range, so the truncated product converts without loss. With
  // FloatProduct (every sum below 2^24 in magnitude) the product is formed in single precision, which
  // gives the same integer: see boxMeanFloat.
  static S result(Win w, float s) {
    if constexpr (FloatProduct)
      return static_cast<S>(boxMeanFloat(static_cast<int32_t>(w), s));
    else
      return static_cast<S>(boxMeanDouble(w, s));
  }
};

template <class S>
struct FloatBox {
  using Sample = S;
  using Col = float;
  using Win = double;
  static constexpr bool kExact = false;  // rounded sums: the walk's order of additions is the result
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

// The window sums of one output row. Rounded sums (32S, 32F) in ascending order, each from the one before
// exactly as the sliding walk forms it: win[0] = colsum[0] + ... + colsum[nCols-1] (from 0), win[i+1] =
// slide(win[i], in, out). Exact integer sums are the same integers formed another way: a running prefix
// P[k] = colsum[0] + ... + colsum[k-1] in wrapping unsigned arithmetic and win[i] = P[i + nCols] - P[i],
// exact because every true window sum fits the signed type (the sum width is chosen for that). The prefix
// needs one addition per column in a chain where the slide needs two, and the differences have no chain
// at all. win holds windowEntries(w, nCols) entries.
template <class Tr>
void windowSums(const typename Tr::Col *c, typename Tr::Win *win, int32_t w, int32_t nCols) {
  using Win = typename Tr::Win;
  if constexpr (Tr::kExact) {
    if (prefixSums(w, nCols)) {
      using U = std::make_unsigned_t<Win>;
      U *pre = reinterpret_cast<U *>(win);
      const int32_t cols = w + nCols;
      U run = 0;
      pre[0] = 0;
      for (int32_t k = 0; k < cols; ++k) {
        run = static_cast<U>(run + static_cast<U>(c[k]));
        pre[k + 1] = run;
      }
      for (int32_t i = 0; i < w; ++i) win[i] = static_cast<Win>(static_cast<U>(pre[i + nCols] - pre[i]));
      return;
    }
  }
  Win v = Win(0);
  for (int32_t k = 0; k < nCols; ++k) v = Tr::addCol(v, c[k]);
  for (int32_t i = 0; i < w; ++i) {
    win[i] = v;
    v = Tr::slide(v, c[i + nCols], c[i]);
  }
}

// The stored results of one row's window sums. Every result is the conversion of its own sum alone, so
// the loop has no carried state and the compiler may run it in vector lanes with the same operations.
template <class Tr>
void storeRow(const typename Tr::Win *win, typename Tr::Sample *res, uint8_t *drow, std::ptrdiff_t dPix,
              const uint8_t *mrow, int32_t w, float s) {
  using S = typename Tr::Sample;
  for (int32_t i = 0; i < w; ++i) res[i] = Tr::result(win[i], s);
  if (!mrow && dPix == static_cast<std::ptrdiff_t>(sizeof(S))) {
    std::memcpy(drow, res, static_cast<std::size_t>(w) * sizeof(S));
    return;
  }
  for (int32_t i = 0; i < w; ++i)
    if (!mrow || maskBit(mrow, i)) storeSample<S>(drow + i * dPix, res[i]);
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

// One channel; cs holds the w + nCols running column sums, updated in place after each output row, win and
// res one row of window sums and of results.
template <class Tr>
void boxChannel(const uint8_t *src, std::ptrdiff_t sRow, std::ptrdiff_t sPix, uint8_t *dst,
                std::ptrdiff_t dRow, std::ptrdiff_t dPix, const uint8_t *mask, std::ptrdiff_t mRow, int32_t w,
                int32_t h, int32_t nRows, int32_t nCols, float s, typename Tr::Col *cs, typename Tr::Win *win,
                typename Tr::Sample *res, bool resume) {
  using S = typename Tr::Sample;
  using Col = typename Tr::Col;
  const int32_t cols = w + nCols;
  if (resume) {
    nextColumns<Tr>(cs, cs, src, sRow, sPix, -1, nRows, cols);
  } else {
    for (int32_t k = 0; k < cols; ++k) cs[k] = Col(0);
    for (int32_t r = 0; r < nRows; ++r) {
      const uint8_t *row = src + r * sRow;
      for (int32_t k = 0; k < cols; ++k) cs[k] = Tr::addRow(cs[k], loadSample<S>(row + k * sPix));
    }
  }
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t *mrow = mask ? mask + j * mRow : nullptr;
    if constexpr (Tr::kExact) {
      windowSums<Tr>(cs, win, w, nCols);
      storeRow<Tr>(win, res, dst + j * dRow, dPix, mrow, w, s);
    } else {
      // Rounded sums: the slide and the stores in one pass (the chain of additions sets the pace).
      typename Tr::Win v = typename Tr::Win(0);
      for (int32_t k = 0; k < nCols; ++k) v = Tr::addCol(v, cs[k]);
      uint8_t *drow = dst + j * dRow;
      for (int32_t i = 0; i < w; ++i) {
        if (!mrow || maskBit(mrow, i)) storeSample<S>(drow + i * dPix, Tr::result(v, s));
        v = Tr::slide(v, cs[i + nCols], cs[i]);
      }
    }
    if (j + 1 < h) nextColumns<Tr>(cs, cs, src, sRow, sPix, j, nRows, cols);
  }
}

// Pixel order with several processed channels: the column sums of every sample of a window row (alpha
// included, never stored) are kept interleaved like the row, so each update is one pass over contiguous
// samples; the window then slides over each channel's sums in turn. Per channel the operations are those
// of boxChannel, in the same order.
template <class Tr>
int32_t boxPixels(const BoxView &p, std::ptrdiff_t es) {
  const int32_t n = p.samples, w = p.w, h = p.h, nRows = p.nRows, nCols = p.nCols;
  const float s = p.scale;
  using S = typename Tr::Sample;
  using Col = typename Tr::Col;
  using Win = typename Tr::Win;
  const std::ptrdiff_t samples = static_cast<std::ptrdiff_t>(w + nCols) * n;
  const uint8_t *src = p.src - p.first * es;  // the window pixel's first sample
  const Scratch scratch(p, genericScratchBytes<Tr>(p));
  if (!scratch) return 0;
  Col *const cs = reinterpret_cast<Col *>(scratch.get());
  RoundingModeGuard toward(FE_TOWARDZERO);
  if (p.resume) {
    const uint8_t *out = src - p.srcRow, *in = src + (nRows - 1) * p.srcRow;
    for (std::ptrdiff_t t = 0; t < samples; ++t)
      cs[t] = Tr::update(cs[t], loadSample<S>(in + t * es), loadSample<S>(out + t * es));
  } else {
    for (std::ptrdiff_t t = 0; t < samples; ++t) cs[t] = Col(0);
    for (int32_t r = 0; r < nRows; ++r) {
      const uint8_t *row = src + r * p.srcRow;
      for (std::ptrdiff_t t = 0; t < samples; ++t) cs[t] = Tr::addRow(cs[t], loadSample<S>(row + t * es));
    }
  }
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t *mrow = p.mask ? p.mask + j * p.maskRow : nullptr;  // generic kernels: maskBit 0
    for (int32_t c = 0; c < p.channels; ++c) {
      const Col *col = cs + p.first + c;
      uint8_t *drow = p.dst + j * p.dstRow + c * p.dstChan;
      Win win = Win(0);
      for (int32_t k = 0; k < nCols; ++k) win = Tr::addCol(win, col[k * n]);
      for (int32_t i = 0; i < w; ++i) {
        if (!mrow || maskBit(mrow, i)) storeSample<S>(drow + i * p.dstPix, Tr::result(win, s));
        win = Tr::slide(win, col[(i + nCols) * n], col[i * n]);
      }
    }
    if (j + 1 == h) break;  // the sums stay at the last row (a later strip resumes from there)
    const uint8_t *out = src + j * p.srcRow;
    const uint8_t *in = src + (j + nRows) * p.srcRow;
    for (std::ptrdiff_t t = 0; t < samples; ++t)
      cs[t] = Tr::update(cs[t], loadSample<S>(in + t * es), loadSample<S>(out + t * es));
  }
  return 1;
}

template <class Tr>
int32_t genericKernel(const BoxView &p) {
  if (p.w <= 0 || p.h <= 0) return 1;
  if (!p.planar && p.channels > 1)
    return boxPixels<Tr>(p, static_cast<std::ptrdiff_t>(sizeof(typename Tr::Sample)));
  using Col = typename Tr::Col;
  using Win = typename Tr::Win;
  using S = typename Tr::Sample;
  const int64_t entries = static_cast<int64_t>(p.w) + p.nCols;
  if (entries > PTRDIFF_MAX / 16) return 0;
  const Scratch scratch(p, genericScratchBytes<Tr>(p));
  if (!scratch) return 0;
  const GenericLayout<Tr> layout(p);
  const std::ptrdiff_t winBytes = layout.winBytes, resBytes = layout.resBytes, csBytes = layout.csBytes;
  Win *const win = reinterpret_cast<Win *>(scratch.get());
  S *const res = reinterpret_cast<S *>(scratch.get() + winBytes);
  RoundingModeGuard toward(FE_TOWARDZERO);
  for (int32_t c = 0; c < p.channels; ++c) {
    Col *const cs = reinterpret_cast<Col *>(scratch.get() + winBytes + resBytes + c * csBytes);
    boxChannel<Tr>(p.src + c * p.srcChan, p.srcRow, p.srcPix, p.dst + c * p.dstChan, p.dstRow, p.dstPix,
                   p.mask, p.maskRow, p.w, p.h, p.nRows, p.nCols, p.scale, cs, win, res, p.resume);
  }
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

// Every window sum below 2^24 in magnitude: single precision holds it exactly.
template <class S>
bool fitsFloatSums(int32_t nRows, int32_t nCols) {
  const int64_t maxAbs = std::max(-static_cast<int64_t>(std::numeric_limits<S>::min()),
                                  static_cast<int64_t>(std::numeric_limits<S>::max()));
  return static_cast<int64_t>(nRows) * nCols <= (int64_t(1) << 24) / maxAbs;
}

template <class S>
int32_t integerKernel(const BoxView &v) {
  if (fitsFloatSums<S>(v.nRows, v.nCols) && fitsInt32Sums<S>(v.nRows, v.nCols))
    return genericKernel<IntBox<S, int32_t, true>>(v);
  if (fitsInt32Sums<S>(v.nRows, v.nCols)) return genericKernel<IntBox<S, int32_t>>(v);
  return genericKernel<IntBox<S, int64_t>>(v);
}

int32_t ownBlur8uScalar(const BoxView &v) { return integerKernel<uint8_t>(v); }
int32_t ownBlur16uScalar(const BoxView &v) { return integerKernel<uint16_t>(v); }

// ---- 1U --------------------------------------------------------------------------------------------------
inline bool bitAt(const uint8_t *base, int64_t index) {
  return ((base[index >> 3] >> (7 - (index & 7))) & 1) != 0;
}

template <class Count>
int32_t blur1u(const BoxView &v) {
  const int32_t w = v.w, h = v.h, nRows = v.nRows, nCols = v.nCols;
  const Scratch scratch(v, (static_cast<std::ptrdiff_t>(w) + nCols) * std::ptrdiff_t(sizeof(Count)));
  if (!scratch) return 0;
  Count *const cs = reinterpret_cast<Count *>(scratch.get());
  const int32_t cols = w + nCols;
  const uint8_t *src = v.src;
  const int64_t sRow = static_cast<int64_t>(v.srcRow) * 8, s0 = v.srcBit;
  uint8_t *dbase = v.dst;
  const int64_t dRow = static_cast<int64_t>(v.dstRow) * 8, d0 = v.dstBit;
  const uint8_t *mbase = v.mask;
  const int64_t mRow = static_cast<int64_t>(v.maskRow) * 8, m0 = v.maskBit;
  const double s = static_cast<double>(v.scale);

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
  if (a.resume) {
    const uint8_t *out = a.src - a.srcRowStep;
    const uint8_t *in = out + a.nRows * a.srcRowStep;
    for (int c = 0; c < 3; ++c)
      for (int32_t k = 0; k < W; ++k)
        cs[c][k] = L::add(L::sub(cs[c][k], L::pixel(out + k * pixStep + c * chanStep)),
                          L::pixel(in + k * pixStep + c * chanStep));
  } else {
    for (int c = 0; c < 3; ++c)
      for (int32_t k = 0; k < W; ++k) cs[c][k] = Lane(0);
    for (int32_t r = 0; r < a.nRows; ++r)
      for (int c = 0; c < 3; ++c)
        for (int32_t k = 0; k < W; ++k)
          cs[c][k] = L::add(cs[c][k], L::pixel(a.src + r * a.srcRowStep + k * pixStep + c * chanStep));
  }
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

int32_t blurVector(const BoxView &v, int32_t depth, BlurVecInner pixelInner, BlurVecInner planeInner);

int32_t ownBlur8uC3Scalar(const BoxView &v) {
  return blurVector(v, ZOX_DEPTH_8U, ownBlur8uC3PixelScalar, ownBlur8uC3PlaneScalar);
}
int32_t ownBlur32fC3Scalar(const BoxView &v) {
  return blurVector(v, ZOX_DEPTH_32F, ownBlur32fC3PixelScalar, ownBlur32fC3PlaneScalar);
}
#ifdef ZOX_HAVE_SSE2
// The box scale: not negative and at most (1 + 2^-22) / area (the driver's rounded 1/area is within a
// relative 2^-24 of it). Other scales go to the generic kernels.
bool isBoxScale(const BoxView &v) {
  const double area = static_cast<double>(v.nRows) * static_cast<double>(v.nCols);
  return v.scale >= 0.0f && static_cast<double>(v.scale) * area <= 1.0 + 0x1p-22;
}

// One row-vector pass per plane (plane order) or one over the interleaved rows (pixel order), samples of es
// bytes, under rounding toward zero.
int32_t runRows(const BoxView &v, std::ptrdiff_t es, RowLanes lanes, BoxRowsFn rows) {
  BoxRows a{};
  a.srcRowStep = v.srcRow;
  a.dstRowStep = v.dstRow;
  a.dstPix = v.dstPix;
  a.dstChan = v.dstChan;
  a.mask = v.mask;
  a.maskRowStep = v.maskRow;
  a.w = v.w;
  a.h = v.h;
  a.nRows = v.nRows;
  a.nCols = v.nCols;
  a.scale = v.scale;
  a.resume = v.resume;
  if (v.planar) {
    a.n = 1;
    a.first = 0;
    a.channels = 1;
  } else {
    a.n = v.samples;
    a.first = v.first;
    a.channels = v.channels;
  }
  const Scratch scratch(v, boxRowsScratchBytes(a.n, v.w, v.nCols));
  if (!scratch) return 0;
  RoundingModeGuard toward(FE_TOWARDZERO);
  if (v.planar) {
    for (int32_t c = 0; c < v.channels; ++c) {
      a.src = v.src + c * v.srcChan;
      a.dst = v.dst + c * v.dstChan;
      rows(a, scratch.get(), lanes);
    }
  } else {
    a.src = v.src - a.first * es;
    a.dst = v.dst;
    rows(a, scratch.get(), lanes);
  }
  return 1;
}

// 8U with exact integer sums in vector lanes, for every channel count and order. Its results equal the
// generic kernel's: the sums are the same integers, and for a sum below 2^24 and the box scale, truncating
// the single-precision product rounded toward zero gives the same integer (at most 255) as truncating the
// exact product, which the generic kernel forms in double. Larger boxes and other scales go to the generic
// kernel.
int32_t rows8u(const BoxView &v, BoxRowsFn rows) {
  if (v.w <= 0 || v.h <= 0) return 1;
  const int64_t area = static_cast<int64_t>(v.nRows) * v.nCols;
  if (area > 65793 || !isBoxScale(v)) return integerKernel<uint8_t>(v);
  // 255 * 257 = 65535 still fits 16 bits: window sums of boxes up to 257 pixels, column sums of up to 257
  // rows.
  const RowLanes lanes = area <= 257      ? RowLanes::u8Narrow
                         : v.nRows <= 257 ? RowLanes::u8Mixed
                                          : RowLanes::u8Wide;
  return runRows(v, 1, lanes, rows);
}

// 16U with exact integer sums in 32-bit lanes (boxes up to 32768 pixels: every sum below 2^31, as in the
// generic kernel's 32-bit sums), each result formed as the generic kernel forms it: the single-precision
// product where every sum stays below 2^24 (boxMeanFloat), else the double-precision one (boxMeanDouble).
// With the box scale every result lies within 0..65535, so storing 16 bits loses nothing.
int32_t rows16u(const BoxView &v, BoxRowsFn rows) {
  if (v.w <= 0 || v.h <= 0) return 1;
  const int64_t area = static_cast<int64_t>(v.nRows) * v.nCols;
  if (area > 32768 || !isBoxScale(v)) return integerKernel<uint16_t>(v);
  return runRows(v, 2, fitsFloatSums<uint16_t>(v.nRows, v.nCols) ? RowLanes::u16Float : RowLanes::u16Double,
                 rows);
}

int32_t ownBlur8uRows(const BoxView &v) { return rows8u(v, boxRowsSse2); }
int32_t ownBlur16uRows(const BoxView &v) { return rows16u(v, boxRowsSse2); }
#ifdef ZOX_HAVE_AVX2
int32_t ownBlur16uRowsAvx2(const BoxView &v) { return rows16u(v, boxRowsAvx2); }
#endif

// The three-channel 8U path on the row-vector kernel: the same qualification, the same results.
int32_t ownBlur8uC3Rows(const BoxView &v) {
  if (!blurVectorQualifies(v, ZOX_DEPTH_8U)) return 0;
  return ownBlur8uRows(v) != 0 ? 1 : ZOX_STATUS_NO_MEMORY;
}

int32_t ownBlur32fC3Vector(const BoxView &v) {
  return blurVector(v, ZOX_DEPTH_32F, ownBlur32fC3PixelSse2, ownBlur32fC3PlaneSse2);
}
#endif

}  // namespace

// ---- generic kernels -------------------------------------------------------------------------------------
int32_t ownBlur1u(const BoxView &v) {
  if (v.w <= 0 || v.h <= 0) return 1;
  if (static_cast<int64_t>(v.nRows) * v.nCols <= std::numeric_limits<int32_t>::max())
    return blur1u<int32_t>(v);
  return blur1u<int64_t>(v);
}
int32_t ownBlur8u(const BoxView &v) { return blurVariants().best().blur8u(v); }
int32_t ownBlur8s(const BoxView &v) { return integerKernel<int8_t>(v); }
int32_t ownBlur16u(const BoxView &v) { return blurVariants().best().blur16u(v); }
int32_t ownBlur16s(const BoxView &v) { return integerKernel<int16_t>(v); }
int32_t ownBlur32s(const BoxView &v) { return genericKernel<FloatBox<int32_t>>(v); }
int32_t ownBlur32f(const BoxView &v) { return genericKernel<FloatBox<float>>(v); }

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

bool blurVectorQualifies(const BoxView &v, int32_t depth) {
  if (v.w < 16 || v.walkHeight < 2 || !v.threeChannels) return false;
  if (depth == ZOX_DEPTH_8U) return static_cast<int64_t>(v.nRows) * v.nCols <= 256;
  return depth == ZOX_DEPTH_32F;
}

namespace {
int32_t blurVector(const BoxView &v, int32_t depth, BlurVecInner pixelInner, BlurVecInner planeInner) {
  if (!blurVectorQualifies(v, depth)) return 0;
  BlurVecArgs a{};
  a.src = v.src;
  a.srcRowStep = v.srcRow;
  a.srcStep = v.planar ? v.srcChan : v.srcPix;
  a.srcChannels = v.planar ? 1 : v.samples;
  a.dst = v.dst;
  a.dstRowStep = v.dstRow;
  a.dstStep = v.planar ? v.dstChan : v.dstPix;
  a.mask = v.mask;
  a.maskRowStep = v.maskRow;
  a.w = v.w;
  a.h = v.h;
  a.nRows = v.nRows;
  a.nCols = v.nCols;
  a.scale = v.scale;
  a.resume = v.resume;
  const Scratch scratch(v, blurVecScratchBytes(depth, 0, a.srcChannels, v.w, v.nCols));
  if (!scratch) return -4;
  a.scratch = scratch.get();
  RoundingModeGuard toward(FE_TOWARDZERO);
  (v.planar ? planeInner : pixelInner)(a);
  return 1;
}
}  // namespace

int32_t ownBlur8uC3(const BoxView &v) { return blurVariants().best().blur8uC3(v); }

namespace {
// The generic integer kernel's scratch with the sum width it takes for this box.
template <class S>
std::ptrdiff_t integerScratchBytes(const BoxView &v) {
  return fitsInt32Sums<S>(v.nRows, v.nCols) ? genericScratchBytes<IntBox<S, int32_t>>(v)
                                            : genericScratchBytes<IntBox<S, int64_t>>(v);
}
}  // namespace

bool blurResumes(const BoxView &v, int32_t depth) {
  if (depth == ZOX_DEPTH_1U) return false;
  // The row-vector kernel walks the planes one after another in one scratch.
  return (depth != ZOX_DEPTH_8U && depth != ZOX_DEPTH_16U) || !v.planar || v.channels == 1;
}

std::ptrdiff_t blurScratchBytes(const BoxView &v, int32_t depth) {
  const int64_t area = static_cast<int64_t>(v.nRows) * v.nCols;
  const int32_t lanes = v.planar ? 1 : v.samples;
  switch (depth) {
    case ZOX_DEPTH_1U:
      return (static_cast<std::ptrdiff_t>(v.w) + v.nCols) *
             std::ptrdiff_t(area <= std::numeric_limits<int32_t>::max() ? sizeof(int32_t) : sizeof(int64_t));
    case ZOX_DEPTH_8U: {
      std::ptrdiff_t bytes = integerScratchBytes<uint8_t>(v);
#ifdef ZOX_HAVE_SSE2
      if (area <= 65793) bytes = std::max(bytes, boxRowsScratchBytes(lanes, v.w, v.nCols));
#endif
      if (area <= 256) bytes = std::max(bytes, blurVecScratchBytes(depth, 0, lanes, v.w, v.nCols));
      return bytes;
    }
    case ZOX_DEPTH_8S:
      return integerScratchBytes<int8_t>(v);
    case ZOX_DEPTH_16U: {
      std::ptrdiff_t bytes = integerScratchBytes<uint16_t>(v);
#ifdef ZOX_HAVE_SSE2
      if (area <= 32768) bytes = std::max(bytes, boxRowsScratchBytes(lanes, v.w, v.nCols));
#endif
      return bytes;
    }
    case ZOX_DEPTH_16S:
      return integerScratchBytes<int16_t>(v);
    case ZOX_DEPTH_32S:
      return genericScratchBytes<FloatBox<int32_t>>(v);
    default:
      return std::max(genericScratchBytes<FloatBox<float>>(v),
                      blurVecScratchBytes(depth, 0, lanes, v.w, v.nCols));
  }
}
int32_t ownBlur32fC3(const BoxView &v) { return blurVariants().best().blur32fC3(v); }

// ---- variant table ---------------------------------------------------------------------------------------
namespace {
const BlurRow kBlurScalar{"scalar",         Isa::scalar,       ownBlur8uScalar,
                          ownBlur16uScalar, ownBlur8uC3Scalar, ownBlur32fC3Scalar};
#ifdef ZOX_HAVE_SSE2
const BlurRow kBlurSse2{"sse2",         Isa::sse2,       ownBlur8uRows,
                        ownBlur16uRows, ownBlur8uC3Rows, ownBlur32fC3Vector};
#endif
#if defined(ZOX_HAVE_SSE2) && defined(ZOX_HAVE_AVX2)
// 16U in 256-bit lanes; 8U and the 32F three-channel lanes stay on the 128-bit ones: measured on this
// machine's processor (which splits 256-bit operations in two) the 256-bit 8U lanes were 3-10% slower, the
// 16U ones 7-15% faster (filter_bench BM_BlurRowKernel).
const BlurRow kBlurAvx2{"avx2",          Isa::avx2,         ownBlur8uRows, ownBlur16uRowsAvx2,
                        ownBlur8uC3Rows, ownBlur32fC3Vector};
#endif
const BlurRow *const kBlurRows[] = {
    &kBlurScalar,
#ifdef ZOX_HAVE_SSE2
    &kBlurSse2,
#endif
#if defined(ZOX_HAVE_SSE2) && defined(ZOX_HAVE_AVX2)
    &kBlurAvx2,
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
