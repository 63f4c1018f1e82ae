// Decimate-with-blur streaming kernels: running column sums, box sums at sampled positions, interpolation.
//
// Arithmetic (every operation in the caller's rounding mode; conversions to integers truncate):
//   col(k)   sum of walked column k over the vertical box; integers for 1U/8U/16U (32-bit, or 64-bit when
//            the box's largest sum leaves 32 bits), single precision for 32F. Initial value: 0, then the
//            box's rows that lie inside the readable source added top-down. Sliding one row down:
//            col = (col - leaving row) + entering row, a row outside the readable source left out.
//   B(x)     box sum at walked column x, carried along the row from B(0) = col(0) + .. + col(xMask-1):
//            B(x+1) = B(x) + (col(x+xMask) - col(x)); exact integers (boxes up to 4 wide are summed afresh,
//            which is the same integer), or double precision for 32F (the difference of the two column sums
//            taken in double).
//   nearest  8U/16U: trunc((float)B * s), the low 8/16 bits stored; 32F: (float)(B * (double)s);
//            1U: bit = ((float)B * s >= 0.5f).
//   linear   h = (R)B(c) + fx * ((R)B(c+1) - (R)B(c)) per sampled row and column, then
//            v = ((h(r+1) - h(r)) * fy + h(r)) * s. R is float for 8U/16U, double for 32F.
//   cubic    weights per neighbour -1, 0, +1, +2 as ((a3 f^3 + a2 f^2) + a1 f) + a0 (f^2 = f*f, f^3 = f^2*f);
//            H = ((w0 B(c-1) + w1 B(c)) + w2 B(c+1)) + w3 B(c+2) along the row, the same weights of fy
//            over four rows, times s; float for 8U/16U, double for 32F.
//   store    linear/cubic 8U and 16U: clamped to the depth's range in float, then truncated; 32F: rounded to
//            single precision.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resample/decimate_blur.hpp"

namespace zox {
namespace dblur {
namespace {

template <class S, class C, class A, class R>
struct Depth {
  using Sample = S;  // stored sample
  using Col = C;     // column sum
  using Sum = A;     // horizontal box sum
  using Real = R;    // interpolation arithmetic
};
using Depth8 = Depth<uint8_t, int32_t, int32_t, float>;
using Depth8Wide = Depth<uint8_t, int64_t, int64_t, float>;
using Depth16 = Depth<uint16_t, int32_t, int32_t, float>;
using Depth16Wide = Depth<uint16_t, int64_t, int64_t, float>;
using Depth32f = Depth<float, float, double, double>;

template <class T>
inline T load(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void store(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Cubic coefficients (powers 3, 2, 1, 0 for neighbours -1, 0, +1, +2); thirds and sixths are the nearest
// values of the type.
template <class R>
struct Cubic;
template <>
struct Cubic<float> {
  static constexpr float kSixth = 0.16666667163372039794921875f;
  static constexpr float kThird = 0.3333333432674407958984375f;
};
template <>
struct Cubic<double> {
  static constexpr double kSixth = 0.1666666666666666574148081281236954964697360992431640625;
  static constexpr double kThird = 0.333333333333333314829616256247390992939472198486328125;
};

template <class R>
void cubicWeights(R f, R *w) {
  const R sixth = Cubic<R>::kSixth, third = Cubic<R>::kThird, half = R(0.5), one = R(1), zero = R(0);
  const R f2 = f * f;
  const R f3 = f2 * f;
  w[0] = ((-sixth * f3 + half * f2) + -third * f) + zero;
  w[1] = ((half * f3 + -one * f2) + -half * f) + one;
  w[2] = ((-half * f3 + half * f2) + one * f) + zero;
  w[3] = ((sixth * f3 + zero * f2) + -sixth * f) + zero;
}

template <class D>
inline typename D::Sample storeNearest(typename D::Sum box, float s) {
  using Sample = typename D::Sample;
  if constexpr (std::is_same<Sample, float>::value) {
    return static_cast<float>(box * static_cast<double>(s));
  } else {
    const float v = static_cast<float>(box) * s;
    return static_cast<Sample>(static_cast<int32_t>(v));
  }
}

template <class D>
inline typename D::Sample storeInterpolated(typename D::Real v) {
  using Sample = typename D::Sample;
  if constexpr (std::is_same<Sample, float>::value) {
    return static_cast<float>(v);
  } else {
    const float hi = std::is_same<Sample, uint8_t>::value ? 255.0f : 65535.0f;
    const float c = v < 0.0f ? 0.0f : (v > hi ? hi : v);
    return static_cast<Sample>(static_cast<int32_t>(c));
  }
}

template <class D>
void columnUpdateGeneric(typename D::Col *col, const uint8_t *enter, const uint8_t *leave, int32_t n,
                         int32_t pixStep) {
  using Sample = typename D::Sample;
  using Col = typename D::Col;
  const std::ptrdiff_t step = std::ptrdiff_t(pixStep) * std::ptrdiff_t(sizeof(Sample));
  if (enter && leave) {
    for (int32_t k = 0; k < n; ++k)
      col[k] = (col[k] - Col(load<Sample>(leave + k * step))) + Col(load<Sample>(enter + k * step));
  } else if (leave) {
    for (int32_t k = 0; k < n; ++k) col[k] = col[k] - Col(load<Sample>(leave + k * step));
  } else if (enter) {
    for (int32_t k = 0; k < n; ++k) col[k] = col[k] + Col(load<Sample>(enter + k * step));
  }
}

// B(0) .. B(count - 1) of the current vertical box, for each of `lanes` interleaved lanes.
template <class Col, class Sum>
void boxRow(const Col *col, int32_t xMask, int32_t count, int32_t lanes, Sum *box) {
  for (int32_t c = 0; c < lanes; ++c) {
    Sum acc = Sum(0);
    for (int32_t k = 0; k < xMask; ++k) acc = acc + Sum(col[std::ptrdiff_t(k) * lanes + c]);
    box[c] = acc;
  }
  const std::ptrdiff_t window = std::ptrdiff_t(xMask) * lanes, end = std::ptrdiff_t(count) * lanes;
  if constexpr (std::is_integral<Sum>::value) {
    // Integer sums are exact, so narrow boxes may be summed afresh: no carried dependency between columns.
    if (xMask <= 4) {
      for (std::ptrdiff_t m = 0; m < end; ++m) box[m] = Sum(col[m]);
      for (std::ptrdiff_t u = lanes; u < window; u += lanes) {
        const Col *shifted = col + u;
        for (std::ptrdiff_t m = 0; m < end; ++m) box[m] = box[m] + Sum(shifted[m]);
      }
      return;
    }
  }
  for (std::ptrdiff_t m = lanes; m < end; ++m)
    box[m] = box[m - lanes] + (Sum(col[m - lanes + window]) - Sum(col[m - lanes]));
}

inline std::ptrdiff_t align32(std::ptrdiff_t n) { return (n + 31) & ~std::ptrdiff_t(31); }

// Scratch carving shared by every depth: column sums, box sums, gathered boxes, interpolation rows, weights.
struct ScratchLayout {
  uint8_t *col, *box, *gathered, *rows, *weights, *boxReal, *split;
  std::ptrdiff_t rowBytes;  // one interpolation row
};
ScratchLayout carve(void *scratch, std::ptrdiff_t spanW, std::ptrdiff_t cols) {
  uint8_t *p = static_cast<uint8_t *>(scratch);
  ScratchLayout l;
  // Four entries of slack after the column sums, box sums and interpolation rows: the 8U vector routines may
  // read or write up to three entries past the last one they use.
  const std::ptrdiff_t span = align32((std::ptrdiff_t(spanW) + 4) * 8);
  l.rowBytes = align32((std::ptrdiff_t(cols) + 4) * 8);
  l.col = p;
  l.box = l.col + span;
  l.gathered = l.box + span;
  l.rows = l.gathered + align32(std::ptrdiff_t(cols) * 4);
  l.weights = l.rows + 4 * l.rowBytes;
  l.boxReal = l.weights + 4 * l.rowBytes;
  l.split = l.boxReal + span;  // four rows: one lane of the pixel-major rows
  return l;
}

// Which walked rows and columns lie inside the readable source.
struct Inside {
  int32_t c0, c1;  // walked columns [c0, c1)
  int64_t r0, r1;  // walked rows [r0, r1)
};
Inside insideOf(const SourceView &s, int32_t spanW) {
  Inside in;
  const int64_t c0 = std::max<int64_t>(0, -int64_t(s.originX));
  const int64_t c1 = std::min<int64_t>(spanW, int64_t(s.width) - s.originX);
  in.c0 = int32_t(std::min<int64_t>(c0, spanW));
  in.c1 = int32_t(std::max<int64_t>(c1, in.c0));
  in.r0 = -int64_t(s.originY);
  in.r1 = int64_t(s.height) - s.originY;
  return in;
}

template <class D, int kMode>
void runTyped(const Piece &p, void *scratch, const Kernels8u &k8) {
  using Sample = typename D::Sample;
  using Col = typename D::Col;
  using Sum = typename D::Sum;
  using Real = typename D::Real;
  constexpr bool kVector8 = std::is_same<D, Depth8>::value;
  constexpr int32_t kRows = kMode == kNearest ? 1 : (kMode == kLinear ? 2 : 4);
  const int32_t reach = neighbourReach(kMode);
  // lanes > 1: the channels of interleaved pixels are summed side by side (lane c of walked column k at
  // k * lanes + c), each lane with exactly the arithmetic of a channel on its own.
  const int32_t lanes = std::max(p.lanes, 1);
  const int32_t outChannels = lanes > 1 ? p.channels : 1;
  const int32_t passes = lanes > 1 ? 1 : p.channels;

  const ScratchLayout l = carve(scratch, std::ptrdiff_t(p.spanW) * lanes, std::ptrdiff_t(p.cols) * lanes);
  Col *col = reinterpret_cast<Col *>(l.col);
  Sum *box = reinterpret_cast<Sum *>(l.box);
  int32_t *gathered = reinterpret_cast<int32_t *>(l.gathered);
  Real *rows[4];
  for (int32_t q = 0; q < 4; ++q) rows[q] = reinterpret_cast<Real *>(l.rows + q * l.rowBytes);
  Real *wx = reinterpret_cast<Real *>(l.weights);
  if (kMode == kCubic)
    for (int32_t i = 0; i < p.cols; ++i) cubicWeights<Real>(Real(p.colFrac[i]), wx + 4 * i);

  const int32_t count =
      *std::max_element(p.colIndex, p.colIndex + p.cols) + reach + 1;  // box positions needed
  const Inside in = insideOf(p.src, p.spanW);
  const int32_t n = (in.c1 - in.c0) * lanes;
  const int32_t updateStep = lanes > 1 ? 1 : p.src.pixStep;
  const std::ptrdiff_t sampleStep = std::ptrdiff_t(p.src.pixStep) * std::ptrdiff_t(sizeof(Sample));
  const std::ptrdiff_t dstStep = std::ptrdiff_t(p.dst.pixStep) * std::ptrdiff_t(sizeof(Sample));
  const Real s = Real(p.scale);

  // 8U: box sums at the sampled columns straight from the column sums while that costs no more than forming
  // every box sum of the row (exact integers either way); else from the full box row.
  [[maybe_unused]] const bool direct = lanes > 1 && int64_t(p.cols) * p.xMask <= 2 * int64_t(count);
  [[maybe_unused]] auto sampleSource = [&](int32_t *window) -> const int32_t * {
    if (direct) {
      *window = p.xMask;
      return reinterpret_cast<const int32_t *>(col);
    }
    boxRow(col, p.xMask, count, lanes, box);
    std::fill(box + std::ptrdiff_t(count) * lanes, box + std::ptrdiff_t(count) * lanes + 4, Sum(0));
    *window = 1;
    return reinterpret_cast<const int32_t *>(box);
  };
  // All of a destination pixel's samples are written: one row output over pixel-major values.
  [[maybe_unused]] const bool contiguous = lanes == 1 || (outChannels == lanes && p.dst.pixStep == lanes);
  [[maybe_unused]] const int32_t outStep = lanes == 1 ? p.dst.pixStep : 1;
  [[maybe_unused]] const int32_t outCount = p.cols * lanes;

  for (int32_t pass = 0; pass < passes; ++pass) {
    const uint8_t *base = p.src.data + std::ptrdiff_t(pass) * p.src.channelStep;
    uint8_t *dbase = p.dst.data + std::ptrdiff_t(pass) * p.dst.channelStep;
    auto rowAt = [&](int64_t t) -> const uint8_t * {
      if (t < in.r0 || t >= in.r1 || n <= 0) return nullptr;
      return base + std::ptrdiff_t(p.src.originY + t) * p.src.rowStep +
             std::ptrdiff_t(int64_t(p.src.originX) + in.c0) * sampleStep;
    };
    auto update = [&](const uint8_t *enter, const uint8_t *leave) {
      if (!enter && !leave) return;
      if constexpr (kVector8)
        k8.columnUpdate(col + std::ptrdiff_t(in.c0) * lanes, enter, leave, n, updateStep);
      else
        columnUpdateGeneric<D>(col + std::ptrdiff_t(in.c0) * lanes, enter, leave, n, updateStep);
    };

    int64_t cur = 0;  // walked row at the top of the vertical box
    auto start = [&](int64_t top) {
      std::fill(col, col + std::ptrdiff_t(p.spanW) * lanes + 4, Col(0));
      for (int64_t t = top; t < top + p.yMask; ++t) update(rowAt(t), nullptr);
      cur = top;
    };
    // A table limited at its last entry may step back (the entries before it ran past the source): the box
    // then slides down again from the first walked row, so every row's column sums have one history.
    auto slideTo = [&](int64_t target) {
      if (target < cur) start(0);
      if constexpr (kVector8) {
        // Summed afresh from the box's own rows instead of sliding where that takes fewer passes (one pass
        // sets a box of up to two rows): the same integers.
        const int64_t jump = target - cur;
        if (jump > 0 && n > 0 && (p.yMask <= 2 || jump >= p.yMask - 1)) {
          k8.columnSet(col + std::ptrdiff_t(in.c0) * lanes, rowAt(target),
                       p.yMask > 1 ? rowAt(target + 1) : nullptr, n, updateStep);
          for (int64_t t = target + 2; t < target + p.yMask; ++t) update(rowAt(t), nullptr);
          cur = target;
          return;
        }
      }
      for (; cur < target; ++cur) update(rowAt(cur + p.yMask), rowAt(cur));
    };
    start(0);
    int64_t tags[4] = {-1, -1, -1, -1};

    for (int32_t j = 0; j < p.rows; ++j) {
      uint8_t *drow = dbase + std::ptrdiff_t(j) * p.dst.rowStep;
      const int32_t r = p.rowIndex[j];
      if (kMode == kNearest) {
        slideTo(r);
        if constexpr (kVector8) {
          int32_t window;
          const int32_t *from = sampleSource(&window);
          if (contiguous && lanes > 1) {
            k8.nearestPixels(drow, from, p.colIndex, p.cols, lanes, window, p.scale);
            continue;
          }
          int32_t *out = reinterpret_cast<int32_t *>(rows[0]);
          k8.sampleNearest(out, from, p.colIndex, p.cols, lanes, window);
          if (contiguous) {
            k8.rowNearest(drow, outStep, out, outCount, p.scale);
          } else {
            for (int32_t c = 0; c < outChannels; ++c) {
              for (int32_t i = 0; i < p.cols; ++i) gathered[i] = out[std::ptrdiff_t(i) * lanes + c];
              k8.rowNearest(drow + std::ptrdiff_t(c) * p.dst.channelStep, p.dst.pixStep, gathered, p.cols,
                            p.scale);
            }
          }
          continue;
        }
        boxRow(col, p.xMask, count, lanes, box);
        for (int32_t c = 0; c < outChannels; ++c) {
          uint8_t *d = drow + std::ptrdiff_t(c) * p.dst.channelStep;
          if constexpr (kVector8) {
            for (int32_t i = 0; i < p.cols; ++i) gathered[i] = box[std::ptrdiff_t(p.colIndex[i]) * lanes + c];
            k8.rowNearest(d, p.dst.pixStep, gathered, p.cols, p.scale);
          } else {
            for (int32_t i = 0; i < p.cols; ++i)
              store<Sample>(d + i * dstStep,
                            storeNearest<D>(box[std::ptrdiff_t(p.colIndex[i]) * lanes + c], p.scale));
          }
        }
        continue;
      }
      // Horizontal passes of the rows this output row needs, each computed once (channel-major rows).
      for (int64_t t = r; t < int64_t(r) + kRows; ++t) {
        const int32_t slot = int32_t(t % kRows);
        if (tags[slot] == t) continue;
        slideTo(t);
        if constexpr (kVector8) {
          // Pixel-major rows: value of lane c at destination column i at i * lanes + c.
          int32_t window;
          const int32_t *from = sampleSource(&window);
          if (kMode == kLinear)
            k8.sampleLinear(rows[slot], from, p.colIndex, p.colFrac, p.cols, lanes, window);
          else
            k8.sampleCubic(rows[slot], from, p.colIndex, wx, p.cols, lanes, window);
          tags[slot] = t;
          continue;
        }
        boxRow(col, p.xMask, count, lanes, box);
        // Box sums converted once per row (the same conversion as per use, in a loop that vectorises).
        const Real *br;
        if constexpr (std::is_same<Sum, Real>::value) {
          br = box;
        } else {
          Real *conv = reinterpret_cast<Real *>(l.boxReal);
          const std::ptrdiff_t end = std::ptrdiff_t(count) * lanes;
          for (std::ptrdiff_t m = 0; m < end; ++m) conv[m] = static_cast<Real>(box[m]);
          br = conv;
        }
        for (int32_t c = 0; c < outChannels; ++c) {
          Real *h = rows[slot] + std::ptrdiff_t(c) * p.cols;
          for (int32_t i = 0; i < p.cols; ++i) {
            const Real *b = br + std::ptrdiff_t(p.colIndex[i]) * lanes + c;
            if (kMode == kLinear) {
              h[i] = b[0] + Real(p.colFrac[i]) * (b[lanes] - b[0]);
            } else {
              const Real *w = wx + 4 * i;
              h[i] = ((w[0] * b[0] + w[1] * b[lanes]) + w[2] * b[2 * lanes]) + w[3] * b[3 * lanes];
            }
          }
        }
        tags[slot] = t;
      }
      if constexpr (kVector8) {
        const float *hr[4];
        for (int32_t q = 0; q < kRows; ++q) hr[q] = rows[(r + q) % kRows];
        float wy[4];
        if (kMode == kCubic) cubicWeights<float>(p.rowFrac[j], wy);
        auto emit = [&](uint8_t *d, int32_t step, const float *const *h, int32_t n) {
          if (kMode == kLinear)
            k8.rowLinear(d, step, h[0], h[1], n, p.rowFrac[j], p.scale);
          else
            k8.rowCubic(d, step, h, n, wy, p.scale);
        };
        if (contiguous) {
          emit(drow, outStep, hr, outCount);
        } else {
          float *split[4];
          for (int32_t q = 0; q < kRows; ++q) split[q] = reinterpret_cast<float *>(l.split + q * l.rowBytes);
          for (int32_t c = 0; c < outChannels; ++c) {
            for (int32_t q = 0; q < kRows; ++q)
              for (int32_t i = 0; i < p.cols; ++i) split[q][i] = hr[q][std::ptrdiff_t(i) * lanes + c];
            emit(drow + std::ptrdiff_t(c) * p.dst.channelStep, p.dst.pixStep, split, p.cols);
          }
        }
        continue;
      }
      for (int32_t c = 0; c < outChannels; ++c) {
        uint8_t *d = drow + std::ptrdiff_t(c) * p.dst.channelStep;
        const Real *hr[4];
        for (int32_t q = 0; q < kRows; ++q) hr[q] = rows[(r + q) % kRows] + std::ptrdiff_t(c) * p.cols;
        if (kMode == kLinear) {
          const Real fy = Real(p.rowFrac[j]);
          if constexpr (kVector8) {
            k8.rowLinear(d, p.dst.pixStep, hr[0], hr[1], p.cols, fy, p.scale);
          } else {
            for (int32_t i = 0; i < p.cols; ++i)
              store<Sample>(d + i * dstStep,
                            storeInterpolated<D>(((hr[1][i] - hr[0][i]) * fy + hr[0][i]) * s));
          }
        } else {
          Real wy[4];
          cubicWeights<Real>(Real(p.rowFrac[j]), wy);
          if constexpr (kVector8) {
            k8.rowCubic(d, p.dst.pixStep, hr, p.cols, wy, p.scale);
          } else {
            for (int32_t i = 0; i < p.cols; ++i) {
              const Real v = ((wy[0] * hr[0][i] + wy[1] * hr[1][i]) + wy[2] * hr[2][i]) + wy[3] * hr[3][i];
              store<Sample>(d + i * dstStep, storeInterpolated<D>(v * s));
            }
          }
        }
      }
    }
  }
}

// 1U nearest neighbour: column sums of bits, output bit = (float)B * s >= 0.5.
template <class Acc>
void runBits(const Piece &p, void *scratch) {
  const ScratchLayout l = carve(scratch, p.spanW, p.cols);
  Acc *col = reinterpret_cast<Acc *>(l.col);
  Acc *box = reinterpret_cast<Acc *>(l.box);
  const int32_t count = *std::max_element(p.colIndex, p.colIndex + p.cols) + 1;
  const Inside in = insideOf(p.src, p.spanW);
  const SourceView &sv = p.src;
  auto rowAt = [&](int64_t t) -> const uint8_t * {
    if (t < in.r0 || t >= in.r1 || in.c1 <= in.c0) return nullptr;
    return sv.data + std::ptrdiff_t(sv.originY + t) * sv.rowStep;
  };
  auto bitAt = [&](const uint8_t *row, int32_t k) -> Acc {
    const int64_t x = int64_t(sv.bitX) + sv.originX + k;
    return Acc((row[x >> 3] >> (7 - (x & 7))) & 1);
  };
  auto update = [&](const uint8_t *enter, const uint8_t *leave) {
    if (leave)
      for (int32_t k = in.c0; k < in.c1; ++k) col[k] = col[k] - bitAt(leave, k);
    if (enter)
      for (int32_t k = in.c0; k < in.c1; ++k) col[k] = col[k] + bitAt(enter, k);
  };
  int64_t cur = 0;
  auto start = [&](int64_t top) {
    std::fill(col, col + p.spanW, Acc(0));
    for (int64_t t = top; t < top + p.yMask; ++t) update(rowAt(t), nullptr);
    cur = top;
  };
  start(0);
  for (int32_t j = 0; j < p.rows; ++j) {
    if (p.rowIndex[j] < cur) start(0);
    for (; cur < p.rowIndex[j]; ++cur) update(rowAt(cur + p.yMask), rowAt(cur));
    boxRow(col, p.xMask, count, 1, box);
    uint8_t *drow = p.dst.data + std::ptrdiff_t(j) * p.dst.rowStep;
    for (int32_t i = 0; i < p.cols; ++i) {
      const bool on = static_cast<float>(box[p.colIndex[i]]) * p.scale >= 0.5f;
      const int64_t x = int64_t(p.dst.bitX) + i;
      const uint8_t m = uint8_t(0x80u >> (x & 7));
      uint8_t &byte = drow[x >> 3];
      byte = on ? uint8_t(byte | m) : uint8_t(byte & ~m);
    }
  }
}

template <class D>
void runMode(int32_t mode, const Piece &p, void *scratch, const Kernels8u &k8) {
  switch (mode) {
    case kLinear:
      return runTyped<D, kLinear>(p, scratch, k8);
    case kCubic:
      return runTyped<D, kCubic>(p, scratch, k8);
    default:
      return runTyped<D, kNearest>(p, scratch, k8);
  }
}

}  // namespace

std::ptrdiff_t scratchBytes(int32_t spanW, int32_t cols, int32_t lanes) {
  // The layout is the same for every depth: 8-byte slots cover the widest column sum and box sum. A size the
  // address space cannot hold comes back as -1, which no allocation grants.
  const int64_t span = int64_t(spanW) * lanes, row = int64_t(cols) * lanes;
  const int64_t a32 = 31;
  const int64_t bytes = 3 * (((span + 4) * 8 + a32) & ~a32) + ((row * 4 + a32) & ~a32) +
                        12 * (((row + 4) * 8 + a32) & ~a32) + 32;
  return bytes > int64_t(PTRDIFF_MAX) ? std::ptrdiff_t(-1) : std::ptrdiff_t(bytes);
}

void runPiece(int32_t depth, int32_t mode, bool wide, const Piece &piece, void *scratch,
              const Kernels8u &k8) {
  if (piece.cols <= 0 || piece.rows <= 0 || piece.channels <= 0) return;
  switch (depth) {
    case ZOX_DEPTH_1U:
      return wide ? runBits<int64_t>(piece, scratch) : runBits<int32_t>(piece, scratch);
    case ZOX_DEPTH_8U:
      return wide ? runMode<Depth8Wide>(mode, piece, scratch, k8) : runMode<Depth8>(mode, piece, scratch, k8);
    case ZOX_DEPTH_16U:
      return wide ? runMode<Depth16Wide>(mode, piece, scratch, k8)
                  : runMode<Depth16>(mode, piece, scratch, k8);
    case ZOX_DEPTH_32F:
      return runMode<Depth32f>(mode, piece, scratch, k8);
    default:
      return;
  }
}

// ---- 8U scalar twins -------------------------------------------------------------------------------------
void columnUpdate8uScalar(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n,
                          int32_t pixStep) {
  columnUpdateGeneric<Depth8>(col, enter, leave, n, pixStep);
}

void rowNearest8uScalar(uint8_t *dst, int32_t pixStep, const int32_t *box, int32_t n, float s) {
  for (int32_t i = 0; i < n; ++i) dst[std::ptrdiff_t(i) * pixStep] = storeNearest<Depth8>(box[i], s);
}

void rowLinear8uScalar(uint8_t *dst, int32_t pixStep, const float *h0, const float *h1, int32_t n, float fy,
                       float s) {
  for (int32_t i = 0; i < n; ++i)
    dst[std::ptrdiff_t(i) * pixStep] = storeInterpolated<Depth8>(((h1[i] - h0[i]) * fy + h0[i]) * s);
}

void rowCubic8uScalar(uint8_t *dst, int32_t pixStep, const float *const *h, int32_t n, const float *w,
                      float s) {
  for (int32_t i = 0; i < n; ++i) {
    const float v = ((w[0] * h[0][i] + w[1] * h[1][i]) + w[2] * h[2][i]) + w[3] * h[3][i];
    dst[std::ptrdiff_t(i) * pixStep] = storeInterpolated<Depth8>(v * s);
  }
}

void columnSet8uScalar(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep) {
  const std::ptrdiff_t step = pixStep;
  for (int32_t k = 0; k < n; ++k) col[k] = (a ? int32_t(a[k * step]) : 0) + (b ? int32_t(b[k * step]) : 0);
}

namespace {
// kBoxes box sums B(x + q, c), q = 0 .. kBoxes - 1, of one lane over `window` lane-interleaved entries
// (non-negative sums that fit 32 bits, so the carried form in wrapping unsigned arithmetic gives the same
// integers as summing afresh). kLanes / kWindow fix the values at compile time (0: the run-time ones).
template <int kBoxes, int kLanes, int kWindow>
inline void boxesOf(const int32_t *col, int32_t x, int32_t c, int32_t lanesRt, int32_t windowRt, int32_t *b) {
  const std::ptrdiff_t lanes = kLanes ? kLanes : lanesRt;
  const int32_t window = kWindow ? kWindow : windowRt;
  const int32_t *q = col + std::ptrdiff_t(x) * lanes + c;
  uint32_t acc = 0;
  for (int32_t u = 0; u < window; ++u) acc += uint32_t(q[u * lanes]);
  b[0] = int32_t(acc);
  for (int k = 1; k < kBoxes; ++k) {
    acc += uint32_t(q[(k - 1 + window) * lanes]) - uint32_t(q[(k - 1) * lanes]);
    b[k] = int32_t(acc);
  }
}

template <int N>
using IntC = std::integral_constant<int, N>;

// Runs body(IntC<lanes>, IntC<window>) with the common pixel sizes and windows fixed at compile time.
template <class Body>
inline void byPixelScalar(int32_t lanes, int32_t window, Body body) {
  auto withLanes = [&](auto ln) {
    switch (window) {
      case 1:
        return body(ln, IntC<1>());
      case 2:
        return body(ln, IntC<2>());
      default:
        return body(ln, IntC<0>());
    }
  };
  switch (lanes) {
    case 1:
      return withLanes(IntC<1>());
    case 3:
      return withLanes(IntC<3>());
    case 4:
      return withLanes(IntC<4>());
    default:
      return withLanes(IntC<0>());
  }
}
}  // namespace

void sampleNearest8uScalar(int32_t *out, const int32_t *col, const int32_t *colIndex, int32_t cols,
                           int32_t lanes, int32_t window) {
  byPixelScalar(lanes, window, [&](auto kl, auto kw) {
    constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
    const int32_t ln = kLanes ? kLanes : lanes;
    for (int32_t i = 0; i < cols; ++i)
      for (int32_t c = 0; c < ln; ++c)
        boxesOf<1, kLanes, kWindow>(col, colIndex[i], c, ln, window, out + std::ptrdiff_t(i) * ln + c);
  });
}

void nearestPixels8uScalar(uint8_t *dst, const int32_t *col, const int32_t *colIndex, int32_t cols,
                           int32_t lanes, int32_t window, float s) {
  byPixelScalar(lanes, window, [&](auto kl, auto kw) {
    constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
    const int32_t ln = kLanes ? kLanes : lanes;
    for (int32_t i = 0; i < cols; ++i)
      for (int32_t c = 0; c < ln; ++c) {
        int32_t b[1];
        boxesOf<1, kLanes, kWindow>(col, colIndex[i], c, ln, window, b);
        dst[std::ptrdiff_t(i) * ln + c] = storeNearest<Depth8>(b[0], s);
      }
  });
}

void sampleLinear8uScalar(float *h, const int32_t *col, const int32_t *colIndex, const float *fx,
                          int32_t cols, int32_t lanes, int32_t window) {
  byPixelScalar(lanes, window, [&](auto kl, auto kw) {
    constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
    const int32_t ln = kLanes ? kLanes : lanes;
    for (int32_t i = 0; i < cols; ++i)
      for (int32_t c = 0; c < ln; ++c) {
        int32_t b[2];
        boxesOf<2, kLanes, kWindow>(col, colIndex[i], c, ln, window, b);
        const float b0 = static_cast<float>(b[0]), b1 = static_cast<float>(b[1]);
        h[std::ptrdiff_t(i) * ln + c] = b0 + fx[i] * (b1 - b0);
      }
  });
}

void sampleCubic8uScalar(float *h, const int32_t *col, const int32_t *colIndex, const float *wx, int32_t cols,
                         int32_t lanes, int32_t window) {
  byPixelScalar(lanes, window, [&](auto kl, auto kw) {
    constexpr int kLanes = decltype(kl)::value, kWindow = decltype(kw)::value;
    const int32_t ln = kLanes ? kLanes : lanes;
    for (int32_t i = 0; i < cols; ++i) {
      const float *w = wx + 4 * std::ptrdiff_t(i);
      for (int32_t c = 0; c < ln; ++c) {
        int32_t b[4];
        boxesOf<4, kLanes, kWindow>(col, colIndex[i], c, ln, window, b);
        const float b0 = static_cast<float>(b[0]), b1 = static_cast<float>(b[1]),
                    b2 = static_cast<float>(b[2]), b3 = static_cast<float>(b[3]);
        h[std::ptrdiff_t(i) * ln + c] = ((w[0] * b0 + w[1] * b1) + w[2] * b2) + w[3] * b3;
      }
    }
  });
}

const Kernels8u kKernels8uScalar{"scalar",
                                 Isa::scalar,
                                 columnUpdate8uScalar,
                                 rowNearest8uScalar,
                                 rowLinear8uScalar,
                                 rowCubic8uScalar,
                                 sampleNearest8uScalar,
                                 sampleLinear8uScalar,
                                 sampleCubic8uScalar,
                                 columnSet8uScalar,
                                 nearestPixels8uScalar};

namespace {
const Kernels8u *const kRows8u[] = {
    &kKernels8uScalar,
#if defined(ZOX_HAVE_SSE2)
    &kKernels8uSse2,
#endif
#if defined(ZOX_HAVE_AVX2)
    &kKernels8uAvx2,
#endif
};
const VariantTable<Kernels8u> kTable8u(kRows8u);
}  // namespace

const VariantTable<Kernels8u> &kernels8uTable() { return kTable8u; }

const Kernels8u *kernels8u(const char *name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < kTable8u.size(); ++i)
    if (std::strcmp(kTable8u[i].name, name) == 0) return kTable8u.runs(i) ? &kTable8u[i] : nullptr;
  return nullptr;
}

const Kernels8u &defaultKernels8u() { return kTable8u.best(); }

}  // namespace dblur
}  // namespace zox
