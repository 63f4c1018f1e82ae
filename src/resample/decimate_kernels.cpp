// Decimation kernels: nearest, linear, cubic and super-sampling for 8U, 16U and 32F; the two 1-bit kernels.
//
// Arithmetic, every depth:
//   Positions: x_j = posX + sx + ... + sx (j additions in double from the single-precision start, restarted
//     for every row), y_i likewise; a sample index is the truncated position, clamped to the available span
//     so that positions drifting past the last column or row never read outside it.
//   A start position below FLT_MIN (in practice 0) makes the first column (row-only kernels) or the first row
//     (column-only kernels) a bit-for-bit copy of source column (row) 0; the following columns start at sx.
//     The two-dimensional kernels produce their first row and first column through those rules.
//   Linear, in double: v = f*s[E+1] + (1-f)*s[E], E = trunc(x), f = x - E; two-dimensional:
//     v = g*(f*s[F+1][E+1] + (1-f)*s[F+1][E]) + (1-g)*(f*s[F][E+1] + (1-f)*s[F][E]).
//   Cubic, in double: v = c*(6*p0 + (-2*pm - 3*p0 + 6*p1 - p2)*t + (3*pm - 6*p0 + 3*p1)*t2
//                          + (-pm + 3*p0 - 3*p1 + p2)*t3), c = (float)(1/6), t2 = t*t, t3 = t*t*t,
//     sums left to right; taps F-1..F+2, moved to F-2..F+1 with t + 1 when F*step >= span - 2*step;
//     two-dimensional: the horizontal cubic on the four tap rows (kept in double), then the vertical one.
//   Stores: linear 8U/16U truncated; cubic 8U/16U truncated, then clamped to 0..255 / 0..65535; 32F (float)v.
//   The two-axis vertical step of 8U/16U runs as the SSE2 variant (decimate_kernels_sse2.cpp) where built:
//     the same double operations in the same order, two elements per register.
//   Super-sampling: separable. Vertical pass into single-precision accumulators (each addition in double,
//     rounded to float when stored), horizontal pass into a single-precision sum; weights and
//     n = 1/(sx*sy) in double; output trunc(0.5 + a*n) for 8U/16U (saturated to the depth's range), a*n
//     for 32F. Cell boundaries within eps = (float)0.0001 below a row (column) end count as on that end;
//     the first row (column) read is trunc(pos + eps). The SSE2 passes take weight-1 additions as
//     single-precision sums: rounding the double sum of two floats to float gives exactly that sum
//     (53 >= 2 x 24 + 2 bits), so every variant stores the same bits as the scalar double steps.
//   1U nearest: destination bit = source bit (trunc(y), srcBit + trunc(x)). 1U super: the area-weighted
//     count of set bits under the cell, trunc(sum*n + 0.5).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "frame/frame.hpp"
#include "resample/decimate.hpp"

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#define ZOX_DECIMATE_SSE2 1
#include <emmintrin.h>
#else
#define ZOX_DECIMATE_SSE2 0
#endif

namespace zox {
namespace {

const ReportSite kKernelSite{"zoxDecimate", "owndecim"};
constexpr float kEpsilon = 0.0001f;
constexpr float kCubicConstant = static_cast<float>(1.0 / 6.0);

// ---- element access (caller buffers need not be aligned) -------------------------------------------------
template <class T>
inline T loadAt(const uint8_t *base, std::ptrdiff_t e) {
  T v;
  std::memcpy(&v, base + e * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof(T));
  return v;
}
template <class T>
inline void storeAt(uint8_t *base, std::ptrdiff_t e, T v) {
  std::memcpy(base + e * static_cast<std::ptrdiff_t>(sizeof(T)), &v, sizeof(T));
}
template <class T>
inline void copyAt(uint8_t *dst, std::ptrdiff_t de, const uint8_t *src, std::ptrdiff_t se) {
  std::memcpy(dst + de * static_cast<std::ptrdiff_t>(sizeof(T)),
              src + se * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof(T));
}

template <class T>
struct DepthTraits;
template <>
struct DepthTraits<uint8_t> {
  static constexpr double kMax = 255.0;
  static constexpr int32_t kSuperLine = 1705;
};
template <>
struct DepthTraits<uint16_t> {
  static constexpr double kMax = 65535.0;
  static constexpr int32_t kSuperLine = 1854;
};
template <>
struct DepthTraits<float> {
  static constexpr int32_t kSuperLine = 2168;
};

// The integer conversions truncate toward zero (a C++ conversion of an in-range double does exactly that);
// the comparisons clamp before converting, so no out-of-range value is ever converted.
template <class T>
inline T storeTruncated(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    return static_cast<T>(static_cast<int32_t>(v));  // v lies in 0 .. max: a weighted mean of samples
  }
}
template <class T>
inline T storeTruncatedClamped(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (!(v > 0.0)) return 0;                                                    // trunc(v) <= 0
    if (v >= DepthTraits<T>::kMax) return static_cast<T>(DepthTraits<T>::kMax);  // trunc(v) >= max
    return static_cast<T>(static_cast<int32_t>(v));                              // trunc(v)
  }
}
template <class T>
inline T storeRounded(double a, double n) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(a * n);
  } else {
    const double t = 0.5 + a * n;
    if (!(t > 0.0)) return 0;
    if (t >= DepthTraits<T>::kMax) return static_cast<T>(DepthTraits<T>::kMax);  // saturated
    return static_cast<T>(static_cast<int32_t>(t));                              // trunc(0.5 + a*n)
  }
}

// ---- geometry ---------------------------------------------------------------------------------------------
inline std::ptrdiff_t indexOf(double p) { return static_cast<std::ptrdiff_t>(std::trunc(p)); }

// One source axis: element step, available span and the last available index.
struct Axis {
  std::ptrdiff_t step, span, last;
  Axis(std::ptrdiff_t stepIn, std::ptrdiff_t spanIn) : step(stepIn), span(spanIn) {
    last = stepIn > 0 ? spanIn / stepIn - 1 : 0;
    if (last < 0) last = 0;
  }
  std::ptrdiff_t clamp(std::ptrdiff_t i) const { return i < 0 ? 0 : (i > last ? last : i); }
};

inline std::ptrdiff_t columnsOf(const DecimateView &v) {
  return v.dstPixStep > 0 ? v.dstWidthSpan / v.dstPixStep : 0;
}
inline std::ptrdiff_t rowsOf(const DecimateView &v) {
  return v.dstRowStep > 0 ? v.dstHeightSpan / v.dstRowStep : 0;
}
inline std::ptrdiff_t channelsOf(const DecimateView &v) {
  return v.dstChanStep > 0 ? v.channelSpan / v.dstChanStep : 0;
}

// The position after n steps, by the same repeated additions the kernels sample with.
inline float advanced(float start, float step, std::ptrdiff_t n) {
  double p = start;
  const double s = step;
  for (std::ptrdiff_t k = 0; k < n; ++k) p += s;
  return static_cast<float>(p);
}

// ---- interpolation policies -------------------------------------------------------------------------------
struct Linear {
  static constexpr int kTaps = 2;
  static double taps(double p, const Axis &a, std::ptrdiff_t off[kTaps]) {
    const double e = std::trunc(p);
    const std::ptrdiff_t E = static_cast<std::ptrdiff_t>(e);
    off[0] = a.clamp(E) * a.step;
    off[1] = a.clamp(E + 1) * a.step;
    return p - e;
  }
  static double eval(const double s[kTaps], double f) { return f * s[1] + (1.0 - f) * s[0]; }
  template <class T>
  static T store(double v) {
    return storeTruncated<T>(v);
  }
};

struct Cubic {
  static constexpr int kTaps = 4;
  static double taps(double p, const Axis &a, std::ptrdiff_t off[kTaps]) {
    const double e = std::trunc(p);
    std::ptrdiff_t F = static_cast<std::ptrdiff_t>(e);
    double t = p - e;
    if (F * a.step >= a.span - 2 * a.step) {  // the fourth tap would pass the available span
      F -= 1;
      t += 1.0;
    }
    for (int k = 0; k < kTaps; ++k) off[k] = a.clamp(F - 1 + k) * a.step;
    return t;
  }
  static double eval(const double s[kTaps], double t) {
    const double pm = s[0], p0 = s[1], p1 = s[2], p2 = s[3];
    const double t2 = t * t;
    const double t3 = t * t * t;
    const double c = kCubicConstant;
    return c * (6.0 * p0 + (-2.0 * pm - 3.0 * p0 + 6.0 * p1 - p2) * t +
                (3.0 * pm - 6.0 * p0 + 3.0 * p1) * t2 + (-pm + 3.0 * p0 - 3.0 * p1 + p2) * t3);
  }
  template <class T>
  static T store(double v) {
    return storeTruncatedClamped<T>(v);
  }
};

// ---- nearest ----------------------------------------------------------------------------------------------
// Copies rows [0, H) of the columns [jc, jc + n) whose source offsets are colOff, rows sampled from ys on.
// kBytes > 0: a pixel's channels lie side by side on both sides and move together; 0: channel by channel.
template <class T, std::size_t kBytes>
void copySampledRows(const DecimateView &v, const std::ptrdiff_t *colOff, std::ptrdiff_t jc, std::ptrdiff_t n,
                     std::ptrdiff_t H, double ys) {
  constexpr std::ptrdiff_t size = sizeof(T);
  const Axis ay(v.srcRowStep, v.srcHeightSpan);
  const std::ptrdiff_t nc = channelsOf(v);
  const double sy = v.sy;
  double y = ys;
  for (std::ptrdiff_t i = 0; i < H; ++i, y += sy) {
    const std::ptrdiff_t srow = ay.clamp(indexOf(y)) * ay.step;
    const std::ptrdiff_t drow = i * v.dstRowStep + jc * v.dstPixStep;
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const std::ptrdiff_t s = srow + colOff[k], d = drow + k * v.dstPixStep;
      if constexpr (kBytes > 0) {
        std::memcpy(v.dst + d * size, v.src + s * size, kBytes);
      } else {
        for (std::ptrdiff_t c = 0; c < nc; ++c)
          copyAt<T>(v.dst, d + c * v.dstChanStep, v.src, s + c * v.srcChanStep);
      }
    }
  }
}

template <class T>
int32_t nearestKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v), nc = channelsOf(v);
  const Axis ax(v.srcPixStep, v.srcWidthSpan);
  const double sx = v.sx;
  // Every row samples the same columns: their offsets are worked out once per chunk of columns.
  constexpr std::ptrdiff_t kChunk = 256;
  std::ptrdiff_t colOff[kChunk];
  const bool packed = v.dstChanStep == 1 && v.srcChanStep == 1;  // a pixel's channels side by side
  const std::size_t pixelBytes = packed ? static_cast<std::size_t>(nc) * sizeof(T) : 0;
  double x = *posX;
  for (std::ptrdiff_t jc = 0; jc < W; jc += kChunk) {
    const std::ptrdiff_t n = std::min(kChunk, W - jc);
    for (std::ptrdiff_t k = 0; k < n; ++k, x += sx) colOff[k] = ax.clamp(indexOf(x)) * ax.step;
    switch (pixelBytes) {  // whole pixels of the common sizes move as one block
      case 1:
        copySampledRows<T, 1>(v, colOff, jc, n, H, *posY);
        break;
      case 2:
        copySampledRows<T, 2>(v, colOff, jc, n, H, *posY);
        break;
      case 3:
        copySampledRows<T, 3>(v, colOff, jc, n, H, *posY);
        break;
      case 4:
        copySampledRows<T, 4>(v, colOff, jc, n, H, *posY);
        break;
      case 6:
        copySampledRows<T, 6>(v, colOff, jc, n, H, *posY);
        break;
      case 8:
        copySampledRows<T, 8>(v, colOff, jc, n, H, *posY);
        break;
      case 12:
        copySampledRows<T, 12>(v, colOff, jc, n, H, *posY);
        break;
      case 16:
        copySampledRows<T, 16>(v, colOff, jc, n, H, *posY);
        break;
      default:
        copySampledRows<T, 0>(v, colOff, jc, n, H, *posY);
        break;
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// ---- linear and cubic -------------------------------------------------------------------------------------
// Destination column 0 of rows [i0, i1) copied from source column 0 of row trunc(y_i), y from ys.
template <class T>
void copyFirstColumn(const DecimateView &v, std::ptrdiff_t i0, std::ptrdiff_t i1, double ys) {
  const Axis ay(v.srcRowStep, v.srcHeightSpan);
  const std::ptrdiff_t nc = channelsOf(v);
  double y = ys;
  for (std::ptrdiff_t i = i0; i < i1; ++i, y += v.sy) {
    const std::ptrdiff_t s = ay.clamp(indexOf(y)) * ay.step, d = i * v.dstRowStep;
    for (std::ptrdiff_t c = 0; c < nc; ++c)
      copyAt<T>(v.dst, d + c * v.dstChanStep, v.src, s + c * v.srcChanStep);
  }
}

// Destination row 0, columns [j0, j1), copied from source row 0 at column trunc(x_j), x from xs.
template <class T>
void copyFirstRow(const DecimateView &v, std::ptrdiff_t j0, std::ptrdiff_t j1, double xs) {
  const Axis ax(v.srcPixStep, v.srcWidthSpan);
  const std::ptrdiff_t nc = channelsOf(v);
  double x = xs;
  for (std::ptrdiff_t j = j0; j < j1; ++j, x += v.sx) {
    const std::ptrdiff_t s = ax.clamp(indexOf(x)) * ax.step, d = j * v.dstPixStep;
    for (std::ptrdiff_t c = 0; c < nc; ++c)
      copyAt<T>(v.dst, d + c * v.dstChanStep, v.src, s + c * v.srcChanStep);
  }
}

// Rows [i0, i1) and columns [j0, j1) of the destination, positions starting at (xs, ys) for (j0, i0).
// kX interpolates along x (else the column is trunc(x)), kY along y (else the row is trunc(y)).
template <class T, class Interp, bool kX, bool kY>
void sampleBlock(const DecimateView &v, std::ptrdiff_t i0, std::ptrdiff_t i1, std::ptrdiff_t j0,
                 std::ptrdiff_t j1, double xs, double ys) {
  constexpr int N = Interp::kTaps;
  const Axis ax(v.srcPixStep, v.srcWidthSpan), ay(v.srcRowStep, v.srcHeightSpan);
  const std::ptrdiff_t nc = channelsOf(v);
  const double sx = v.sx, sy = v.sy;
  double y = ys;
  for (std::ptrdiff_t i = i0; i < i1; ++i, y += sy) {
    std::ptrdiff_t rowOff[N] = {};
    double g = 0.0;
    if constexpr (kY) {
      g = Interp::taps(y, ay, rowOff);
    } else {
      rowOff[0] = ay.clamp(indexOf(y)) * ay.step;
    }
    const std::ptrdiff_t drow = i * v.dstRowStep;
    double x = xs;
    for (std::ptrdiff_t j = j0; j < j1; ++j, x += sx) {
      std::ptrdiff_t colOff[N] = {};
      double f = 0.0;
      if constexpr (kX) {
        f = Interp::taps(x, ax, colOff);
      } else {
        colOff[0] = ax.clamp(indexOf(x)) * ax.step;
      }
      const std::ptrdiff_t d = drow + j * v.dstPixStep;
      for (std::ptrdiff_t c = 0; c < nc; ++c) {
        const std::ptrdiff_t cs = c * v.srcChanStep;
        double s[N];
        double value;
        if constexpr (kX && kY) {
          double h[N];
          for (int r = 0; r < N; ++r) {
            for (int k = 0; k < N; ++k) s[k] = loadAt<T>(v.src, rowOff[r] + colOff[k] + cs);
            h[r] = Interp::eval(s, f);
          }
          value = Interp::eval(h, g);
        } else if constexpr (kX) {
          for (int k = 0; k < N; ++k) s[k] = loadAt<T>(v.src, rowOff[0] + colOff[k] + cs);
          value = Interp::eval(s, f);
        } else {
          for (int k = 0; k < N; ++k) s[k] = loadAt<T>(v.src, rowOff[k] + colOff[0] + cs);
          value = Interp::eval(s, g);
        }
        storeAt<T>(v.dst, d + c * v.dstChanStep, Interp::template store<T>(value));
      }
    }
  }
}

// The horizontal values of one source row (from srow) at n columns: h[k * nc + c] for column k, channel c.
// kNc > 0 fixes the channel count (and a channel step of 1) at compile time; 0 takes nc and chanStep.
template <class T, class Interp, int kNc>
inline void horizontalValues(const uint8_t *srow, const std::ptrdiff_t (*colOff)[Interp::kTaps],
                             const double *frac, std::ptrdiff_t n, std::ptrdiff_t nc, std::ptrdiff_t chanStep,
                             double *h) {
  constexpr int N = Interp::kTaps;
  if constexpr (kNc > 0) {
    nc = kNc;
    chanStep = 1;
  }
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    for (std::ptrdiff_t c = 0; c < nc; ++c) {
      double s[N];
      for (int t = 0; t < N; ++t) s[t] = loadAt<T>(srow, colOff[k][t] + c * chanStep);
      h[k * nc + c] = Interp::eval(s, frac[k]);
    }
  }
}

// The vertical values of m consecutive cached elements (tap rows h[0..N)), stored side by side from out.
template <class T, class Interp>
inline void verticalValues(const double *const *h, std::ptrdiff_t m, double g, uint8_t *out) {
  constexpr int N = Interp::kTaps;
  for (std::ptrdiff_t e = 0; e < m; ++e) {
    double s[N];
    for (int r = 0; r < N; ++r) s[r] = h[r][e];
    storeAt<T>(out, e, Interp::template store<T>(Interp::eval(s, g)));
  }
}

template <class T, class Interp>
constexpr int32_t verticalKindOf() {
  if constexpr (std::is_same_v<T, float>) {
    return kVerticalKindCount;  // no vector variant: the scalar template
  } else if constexpr (std::is_same_v<Interp, Linear>) {
    return sizeof(T) == 1 ? kVerticalLinear8U : kVerticalLinear16U;
  } else {
    return sizeof(T) == 1 ? kVerticalCubic8U : kVerticalCubic16U;
  }
}

// The vertical pass a two-axis kernel uses: the SSE2 variant where there is one, else the scalar template.
template <class T, class Interp>
DecimateVerticalPass verticalPassFor() {
#if ZOX_DECIMATE_SSE2
  if (const DecimateVerticalPass p = decimateVerticalSse2(verticalKindOf<T, Interp>())) return p;
#endif
  return verticalValues<T, Interp>;
}

// The two-axis block of sampleBlock, column chunk by column chunk: the horizontal value of a source row at a
// column is the same for every destination row that taps that row, so each is evaluated once per chunk and
// kept (in double) while the rows that need it pass. Same formulas, same order: results equal sampleBlock's.
template <class T, class Interp>
void sampleBlock2D(const DecimateView &v, std::ptrdiff_t i0, std::ptrdiff_t i1, std::ptrdiff_t j0,
                   std::ptrdiff_t j1, double xs, double ys) {
  constexpr int N = Interp::kTaps;
  constexpr std::ptrdiff_t kCacheElements = 256;  // per source row: columns x channels (18 KB of stack)
  const std::ptrdiff_t nc = channelsOf(v);
  if (nc <= 0 || nc > kCacheElements) {
    sampleBlock<T, Interp, true, true>(v, i0, i1, j0, j1, xs, ys);
    return;
  }
  const std::ptrdiff_t chunk = kCacheElements / nc;
  const Axis ax(v.srcPixStep, v.srcWidthSpan), ay(v.srcRowStep, v.srcHeightSpan);
  const double sx = v.sx, sy = v.sy;
  double cache[N][kCacheElements];
  std::ptrdiff_t colOff[kCacheElements][N];
  double frac[kCacheElements];
  const std::ptrdiff_t packedSrc = v.srcChanStep == 1 && v.srcPixStep >= nc ? nc : 0;
  const bool packedDst = v.dstChanStep == 1 && v.dstPixStep == nc;
  const DecimateVerticalPass vertical = verticalPassFor<T, Interp>();
  double x = xs;
  for (std::ptrdiff_t jc = j0; jc < j1; jc += chunk) {
    const std::ptrdiff_t n = std::min(chunk, j1 - jc);
    for (std::ptrdiff_t k = 0; k < n; ++k, x += sx) frac[k] = Interp::taps(x, ax, colOff[k]);
    std::ptrdiff_t slotRow[N];
    for (int r = 0; r < N; ++r) slotRow[r] = -1;
    double y = ys;
    for (std::ptrdiff_t i = i0; i < i1; ++i, y += sy) {
      std::ptrdiff_t rowOff[N];
      const double g = Interp::taps(y, ay, rowOff);
      int slotOf[N];
      for (int r = 0; r < N; ++r) {  // find the tap row among the slots, or fill a slot no tap row uses
        slotOf[r] = -1;
        for (int q = 0; q < N; ++q)
          if (slotRow[q] == rowOff[r]) slotOf[r] = q;
      }
      for (int r = 0; r < N; ++r) {
        if (slotOf[r] >= 0) continue;
        int q = 0;
        for (;; ++q) {
          bool used = false;
          for (int u = 0; u < N; ++u)
            used = used || (slotOf[u] == q) || (slotRow[q] == rowOff[u] && slotOf[u] < 0);
          if (!used) break;
        }
        slotRow[q] = rowOff[r];
        for (int u = r; u < N; ++u)
          if (rowOff[u] == rowOff[r]) slotOf[u] = q;
        double *h = cache[q];
        const uint8_t *srow = v.src + rowOff[r] * static_cast<std::ptrdiff_t>(sizeof(T));
        switch (packedSrc) {  // the channel count fixed at compile time for the common packed layouts
          case 1:
            horizontalValues<T, Interp, 1>(srow, colOff, frac, n, 1, 1, h);
            break;
          case 3:
            horizontalValues<T, Interp, 3>(srow, colOff, frac, n, 3, 1, h);
            break;
          case 4:
            horizontalValues<T, Interp, 4>(srow, colOff, frac, n, 4, 1, h);
            break;
          default:
            horizontalValues<T, Interp, 0>(srow, colOff, frac, n, nc, v.srcChanStep, h);
            break;
        }
      }
      const std::ptrdiff_t drow = i * v.dstRowStep;
      if (packedDst) {  // the chunk's elements lie side by side in the destination row, as in the cache
        const double *h[N];
        for (int r = 0; r < N; ++r) h[r] = cache[slotOf[r]];
        vertical(h, n * nc, g, v.dst + (drow + jc * nc) * static_cast<std::ptrdiff_t>(sizeof(T)));
        continue;
      }
      for (std::ptrdiff_t k = 0; k < n; ++k) {
        const std::ptrdiff_t d = drow + (jc + k) * v.dstPixStep;
        for (std::ptrdiff_t c = 0; c < nc; ++c) {
          double h[N];
          for (int r = 0; r < N; ++r) h[r] = cache[slotOf[r]][k * nc + c];
          storeAt<T>(v.dst, d + c * v.dstChanStep, Interp::template store<T>(Interp::eval(h, g)));
        }
      }
    }
  }
}

// Interpolates along x; rows are exact.
template <class T, class Interp>
int32_t rowKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v);
  if (W > 0 && H > 0) {
    if (*posX < FLT_MIN) {
      copyFirstColumn<T>(v, 0, H, *posY);
      sampleBlock<T, Interp, true, false>(v, 0, H, 1, W, v.sx, *posY);
    } else {
      sampleBlock<T, Interp, true, false>(v, 0, H, 0, W, *posX, *posY);
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// Interpolates along y; columns are exact.
template <class T, class Interp>
int32_t columnKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v);
  if (W > 0 && H > 0) {
    if (*posY < FLT_MIN) {
      copyFirstRow<T>(v, 0, W, *posX);
      sampleBlock<T, Interp, false, true>(v, 1, H, 0, W, *posX, v.sy);
    } else {
      sampleBlock<T, Interp, false, true>(v, 0, H, 0, W, *posX, *posY);
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// Interpolates on both axes; a first row or column at position 0 goes through the one-axis rules.
template <class T, class Interp>
int32_t twoAxisKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v);
  if (W > 0 && H > 0) {
    const double px = *posX, py = *posY;
    std::ptrdiff_t i0 = 0;
    double ys = py;
    if (*posY < FLT_MIN) {
      if (*posX < FLT_MIN) {
        copyFirstColumn<T>(v, 0, 1, py);
        sampleBlock<T, Interp, true, false>(v, 0, 1, 1, W, v.sx, py);
      } else {
        sampleBlock<T, Interp, true, false>(v, 0, 1, 0, W, px, py);
      }
      i0 = 1;
      ys = py + static_cast<double>(v.sy);
    }
    if (i0 < H) {
      std::ptrdiff_t j0 = 0;
      double xs = px;
      if (*posX < FLT_MIN) {
        sampleBlock<T, Interp, false, true>(v, i0, H, 0, 1, px, ys);
        j0 = 1;
        xs = px + static_cast<double>(v.sx);
      }
      sampleBlock2D<T, Interp>(v, i0, H, j0, W, xs, ys);
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// ---- super-sampling ---------------------------------------------------------------------------------------
// What one accumulator column does in the horizontal pass (the same for every row and channel).
enum ColumnKind : int32_t { kFirst, kFull, kFullEnd, kSplit };
struct ColumnStep {
  double part;       // kSplit: the share f that completes the current destination column
  double remainder;  // kFirst: the first weight; kSplit: 1 - f, the share that starts the next column
  int32_t kind;
};

// Horizontal pass of M channels (from channel c) of R accumulator rows a[r], whose column col and channel m
// lie at a[r][col * accPix + m * accChan], into the destination rows row[r]: the plan's steps applied to each
// channel's single-precision sum, every addition in double; a finished column is stored rounded. The rows are
// independent; taking several at once shares the plan's decisions and overlaps their addition chains.
#if ZOX_DECIMATE_SSE2
// The vector twin of horizontalPass for an even number of rows: rows 2p and 2p + 1 share the two low lanes of
// a single-precision vector. Weighted steps go through double exactly as the scalar pass does; a weight-1
// step is the single-precision sum itself (rounding the double sum of two floats to float gives it, see
// verticalRunSse2); stores convert exactly as storeRounded does (clamps to 0 and the maximum, then the
// truncating conversion).
template <class T, int M, int R>
void horizontalPassPairs(const DecimateView &v, const float *const *a, uint8_t *const *row, std::ptrdiff_t c,
                         const ColumnStep *plan, std::ptrdiff_t cols, std::ptrdiff_t accPix,
                         std::ptrdiff_t accChan, std::ptrdiff_t W, double n) {
  constexpr int P = R / 2;
  __m128 sum[P][M];
  for (int p = 0; p < P; ++p)
    for (int m = 0; m < M; ++m) sum[p][m] = _mm_setzero_ps();
  const __m128d scale = _mm_set1_pd(n);
  std::ptrdiff_t j = 0;
  auto value = [&](int p, std::ptrdiff_t col, int m) {
    const std::ptrdiff_t e = col * accPix + m * accChan;
    return _mm_unpacklo_ps(_mm_load_ss(a[2 * p] + e), _mm_load_ss(a[2 * p + 1] + e));
  };
  auto emit = [&] {
    const std::ptrdiff_t d = j * v.dstPixStep + c * v.dstChanStep;
    for (int p = 0; p < P; ++p) {
      for (int m = 0; m < M; ++m) {
        const std::ptrdiff_t at = d + m * v.dstChanStep;
        const __m128d total = _mm_cvtps_pd(sum[p][m]);
        if constexpr (std::is_floating_point_v<T>) {
          const __m128 f = _mm_cvtpd_ps(_mm_mul_pd(total, scale));
          storeAt<float>(row[2 * p], at, _mm_cvtss_f32(f));
          storeAt<float>(row[2 * p + 1], at, _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1)));
        } else {
          __m128d t = _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(total, scale));
          t = _mm_min_pd(_mm_max_pd(t, _mm_setzero_pd()), _mm_set1_pd(DepthTraits<T>::kMax));
          const __m128i i = _mm_cvttpd_epi32(t);
          storeAt<T>(row[2 * p], at, static_cast<T>(_mm_cvtsi128_si32(i)));
          storeAt<T>(row[2 * p + 1], at, static_cast<T>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 1))));
        }
      }
    }
  };
  auto weighted = [](__m128 x, __m128d w) { return _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), w)); };
  for (std::ptrdiff_t col = 0; col < cols && j < W; ++col) {
    const ColumnStep &step = plan[col];
    switch (step.kind) {
      case kFirst: {
        const __m128d w = _mm_set1_pd(step.remainder);
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = weighted(value(p, col, m), w);
        break;
      }
      case kFull:
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = _mm_add_ps(sum[p][m], value(p, col, m));
        break;
      case kFullEnd:
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = _mm_add_ps(sum[p][m], value(p, col, m));
        emit();
        ++j;
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = _mm_setzero_ps();
        break;
      default: {  // kSplit
        const __m128d part = _mm_set1_pd(step.part), rest = _mm_set1_pd(step.remainder);
        for (int p = 0; p < P; ++p) {
          for (int m = 0; m < M; ++m) {
            const __m128 x = value(p, col, m);
            sum[p][m] = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(sum[p][m]), _mm_mul_pd(_mm_cvtps_pd(x), part)));
          }
        }
        emit();
        ++j;
        for (int p = 0; p < P; ++p)
          for (int m = 0; m < M; ++m) sum[p][m] = weighted(value(p, col, m), rest);
        break;
      }
    }
  }
  if (j < W) emit();  // the accumulator columns ran out first: the partly filled column
}
#endif

template <class T, int M, int R>
void horizontalPass(const DecimateView &v, const float *const *a, uint8_t *const *row, std::ptrdiff_t c,
                    const ColumnStep *plan, std::ptrdiff_t cols, std::ptrdiff_t accPix,
                    std::ptrdiff_t accChan, std::ptrdiff_t W, double n) {
#if ZOX_DECIMATE_SSE2
  if constexpr (R % 2 == 0) {
    horizontalPassPairs<T, M, R>(v, a, row, c, plan, cols, accPix, accChan, W, n);
    return;
  }
#endif
  float sum[R][M] = {};
  std::ptrdiff_t j = 0;
  auto emit = [&] {
    const std::ptrdiff_t d = j * v.dstPixStep + c * v.dstChanStep;
    for (int r = 0; r < R; ++r)
      for (int m = 0; m < M; ++m) storeAt<T>(row[r], d + m * v.dstChanStep, storeRounded<T>(sum[r][m], n));
  };
  auto value = [&](int r, std::ptrdiff_t col, int m) {
    return static_cast<double>(a[r][col * accPix + m * accChan]);
  };
  for (std::ptrdiff_t col = 0; col < cols && j < W; ++col) {
    const ColumnStep &step = plan[col];
    switch (step.kind) {
      case kFirst:
        for (int r = 0; r < R; ++r)
          for (int m = 0; m < M; ++m) sum[r][m] = static_cast<float>(value(r, col, m) * step.remainder);
        break;
      case kFull:
        for (int r = 0; r < R; ++r)
          for (int m = 0; m < M; ++m)
            sum[r][m] = static_cast<float>(static_cast<double>(sum[r][m]) + value(r, col, m));
        break;
      case kFullEnd:
        for (int r = 0; r < R; ++r)
          for (int m = 0; m < M; ++m)
            sum[r][m] = static_cast<float>(static_cast<double>(sum[r][m]) + value(r, col, m));
        emit();
        ++j;
        for (int r = 0; r < R; ++r)
          for (int m = 0; m < M; ++m) sum[r][m] = 0.0f;
        break;
      default:  // kSplit
        for (int r = 0; r < R; ++r)
          for (int m = 0; m < M; ++m)
            sum[r][m] = static_cast<float>(static_cast<double>(sum[r][m]) + value(r, col, m) * step.part);
        emit();
        ++j;
        for (int r = 0; r < R; ++r)
          for (int m = 0; m < M; ++m) sum[r][m] = static_cast<float>(value(r, col, m) * step.remainder);
        break;
    }
  }
  if (j < W) emit();  // the accumulator columns ran out first: the partly filled column
}

// How a source row enters an accumulator row in the vertical pass: set to value x w, added to a row that is
// still all zero (0 + value x w: a negative zero product becomes +0, as on the zero-filled array), or added.
enum RowOp : int32_t { kSet, kAddToZero, kAdd };

template <int kOp>
inline float combine(float acc, double product) {
  if constexpr (kOp == kSet) {
    return static_cast<float>(product);
  } else if constexpr (kOp == kAddToZero) {
    return static_cast<float>(0.0 + product);
  } else {
    return static_cast<float>(static_cast<double>(acc) + product);
  }
}

#if ZOX_DECIMATE_SSE2
// Four source samples as two pairs of doubles.
template <class T>
inline void loadPairs(const uint8_t *s, __m128d *lo, __m128d *hi) {
  if constexpr (std::is_same_v<T, float>) {
    const __m128 x = _mm_loadu_ps(reinterpret_cast<const float *>(s));
    *lo = _mm_cvtps_pd(x);
    *hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
  } else {
    __m128i x;
    if constexpr (std::is_same_v<T, uint8_t>) {
      int32_t w;
      std::memcpy(&w, s, 4);
      x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), _mm_setzero_si128()),
                             _mm_setzero_si128());
    } else {
      x = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)), _mm_setzero_si128());
    }
    *lo = _mm_cvtepi32_pd(x);
    *hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE));
  }
}

template <int kOp>
inline __m128d combinePairs(__m128d acc, __m128d product) {
  if constexpr (kOp == kSet) {
    return product;
  } else if constexpr (kOp == kAddToZero) {
    return _mm_add_pd(_mm_setzero_pd(), product);
  } else {
    return _mm_add_pd(acc, product);
  }
}

// The vector twin of verticalRun's loop, four elements a step, the same double operations in the same order;
// returns how many elements it did.
template <class T, int kOp, bool kUnit>
std::ptrdiff_t verticalRunSse2(float *a, const uint8_t *s, std::ptrdiff_t n, double w) {
  const __m128d weight = _mm_set1_pd(w);
  std::ptrdiff_t e = 0;
  if constexpr (kUnit) {
    // Weight 1: s is a single-precision value (8U and 16U samples convert exactly), and so is the
    // accumulator. Rounding the double sum of two such values to single precision gives their
    // single-precision sum, since double carries 53 >= 2 x 24 + 2 significant bits (double rounding is
    // innocuous then, Figueroa 1995); setting is the conversion alone, adding to zero is 0 + s.
    for (; e + 4 <= n; e += 4) {
      __m128 value;
      if constexpr (std::is_same_v<T, float>) {
        value = _mm_loadu_ps(reinterpret_cast<const float *>(s + 4 * e));
      } else if constexpr (std::is_same_v<T, uint8_t>) {
        int32_t word;
        std::memcpy(&word, s + e, 4);
        value = _mm_cvtepi32_ps(_mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()), _mm_setzero_si128()));
      } else {
        value = _mm_cvtepi32_ps(_mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + 2 * e)), _mm_setzero_si128()));
      }
      if constexpr (kOp == kSet) {
        _mm_storeu_ps(a + e, value);
      } else if constexpr (kOp == kAddToZero) {
        _mm_storeu_ps(a + e, _mm_add_ps(_mm_setzero_ps(), value));
      } else {
        _mm_storeu_ps(a + e, _mm_add_ps(_mm_loadu_ps(a + e), value));
      }
    }
    return e;
  }
  for (; e + 4 <= n; e += 4) {
    __m128d lo, hi;
    loadPairs<T>(s + e * static_cast<std::ptrdiff_t>(sizeof(T)), &lo, &hi);
    if constexpr (!kUnit) {
      lo = _mm_mul_pd(lo, weight);
      hi = _mm_mul_pd(hi, weight);
    }
    __m128d accLo = _mm_setzero_pd(), accHi = _mm_setzero_pd();
    if constexpr (kOp == kAdd) {
      const __m128 x = _mm_loadu_ps(a + e);
      accLo = _mm_cvtps_pd(x);
      accHi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    }
    lo = combinePairs<kOp>(accLo, lo);
    hi = combinePairs<kOp>(accHi, hi);
    _mm_storeu_ps(a + e, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
  return e;
}
#endif

// n contiguous source samples into n contiguous accumulators: a[e] = op(a[e], s[e] x w). A unit weight skips
// the multiplication, which would not change the product.
template <class T, int kOp, bool kUnit>
void verticalRun(float *a, const uint8_t *s, std::ptrdiff_t n, double w) {
  std::ptrdiff_t e = 0;
#if ZOX_DECIMATE_SSE2
  e = verticalRunSse2<T, kOp, kUnit>(a, s, n, w);
#endif
  for (; e < n; ++e) {
    const double value = loadAt<T>(s, e);
    a[e] = combine<kOp>(a[e], kUnit ? value : value * w);
  }
}

// Complete accumulator rows go through the horizontal pass up to kRowGroup at a time; at most kRowGroup
// complete rows wait while two more are being accumulated.
constexpr int kRowGroup = 4;
constexpr std::ptrdiff_t kRowSlots = 8;

template <class T>
int32_t superKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v), nc = channelsOf(v);
  const double sx = v.sx, sy = v.sy, eps = kEpsilon;
  const double px = *posX, py = *posY;
  const float outX = static_cast<float>(px + static_cast<double>(W) * sx);
  const float outY = static_cast<float>(py + static_cast<double>(H) * sy);

  // Source area read: columns from trunc(posX + eps), rows from trunc(posY + eps), cut to what is available.
  const std::ptrdiff_t c0 = indexOf(px + eps), r0 = indexOf(py + eps);
  const std::ptrdiff_t availCols = v.srcPixStep > 0 ? v.srcWidthSpan / v.srcPixStep : 0;
  const std::ptrdiff_t availRows = v.srcRowStep > 0 ? v.srcHeightSpan / v.srcRowStep : 0;
  const double wantCols = std::trunc(static_cast<double>(W + 1) * sx) + 1.0;
  const double wantRows = std::trunc(static_cast<double>(H + 1) * sy) + 1.0;
  const std::ptrdiff_t cols =
      static_cast<std::ptrdiff_t>(std::min(wantCols, static_cast<double>(availCols - c0)));
  const std::ptrdiff_t rows =
      static_cast<std::ptrdiff_t>(std::min(wantRows, static_cast<double>(availRows - r0)));
  if (W <= 0 || H <= 0 || nc <= 0 || cols <= 0) {  // nothing under the destination: nothing to write
    *posX = outX;
    *posY = outY;
    return 1;
  }

  // Scratch: the accumulator array of cols x H x nc floats and the horizontal plan. The array's size is what
  // the kernel needs to obtain; a row is complete once the vertical pass has moved past it (rows k and k + 1
  // share only the source row that splits them) and goes through the horizontal pass with the next few
  // complete rows, so the rows cycle through kRowSlots slots of the array and the rest is never touched.
  const double accCount = static_cast<double>(cols) * static_cast<double>(H) * static_cast<double>(nc);
  AlignedPtr<float> acc;
  AlignedPtr<ColumnStep> plan;
  if (accCount <= static_cast<double>(PTRDIFF_MAX / static_cast<std::ptrdiff_t>(sizeof(float)))) {
    acc = AlignedPtr<float>::allocate(cols * H * nc);
  }
  if (acc) plan = AlignedPtr<ColumnStep>::allocate(cols);
  if (!acc || !plan) {
    acc.reset();
    plan.reset();
    report(kKernelSite, ZOX_STATUS_NO_MEMORY,
           "Can't create temporary buffer for interpolate = ZOX_INTER_SUPER", DepthTraits<T>::kSuperLine);
    return 0;
  }
  const std::ptrdiff_t accRow = cols * nc;
  const std::ptrdiff_t slots = std::min<std::ptrdiff_t>(H, kRowSlots);
  auto slot = [&](std::ptrdiff_t k) { return acc.get() + (k % slots) * accRow; };

  // Accumulator layout: a pixel-order source whose pixels hold just the processed channels, and a plane-order
  // source, are read in contiguous runs, which the accumulators follow ([column][channel] resp.
  // [channel][column]); any other source is gathered sample by sample into [column][channel].
  const bool packed = v.srcChanStep == 1 && v.srcPixStep == nc;
  const bool planar = !packed && v.srcPixStep == 1;
  const std::ptrdiff_t accPix = planar ? 1 : nc, accChan = planar ? cols : 1;
  const std::ptrdiff_t size = sizeof(T);
  // Accumulator row k = op(row k, source row r x w).
  auto pass = [&](std::ptrdiff_t k, std::ptrdiff_t r, double w, int32_t op) {
    float *a = slot(k);
    const std::ptrdiff_t base = (r0 + r) * v.srcRowStep + c0 * v.srcPixStep;
    auto run = [&](float *to, std::ptrdiff_t from, std::ptrdiff_t n) {
      const uint8_t *s = v.src + from * size;
      const bool unit = w == 1.0;
      switch (op * 2 + (unit ? 1 : 0)) {
        case kSet * 2:
          return verticalRun<T, kSet, false>(to, s, n, w);
        case kSet * 2 + 1:
          return verticalRun<T, kSet, true>(to, s, n, w);
        case kAddToZero * 2:
          return verticalRun<T, kAddToZero, false>(to, s, n, w);
        case kAddToZero * 2 + 1:
          return verticalRun<T, kAddToZero, true>(to, s, n, w);
        case kAdd * 2:
          return verticalRun<T, kAdd, false>(to, s, n, w);
        default:
          return verticalRun<T, kAdd, true>(to, s, n, w);
      }
    };
    if (packed) {
      run(a, base, accRow);
    } else if (planar) {
      for (std::ptrdiff_t c = 0; c < nc; ++c) run(a + c * cols, base + c * v.srcChanStep, cols);
    } else {
      for (std::ptrdiff_t col = 0; col < cols; ++col) {
        for (std::ptrdiff_t c = 0; c < nc; ++c) {
          const double s = loadAt<T>(v.src, base + col * v.srcPixStep + c * v.srcChanStep);
          float &to = a[col * nc + c];
          to = op == kSet ? combine<kSet>(to, s * w)
                          : (op == kAddToZero ? combine<kAddToZero>(to, s * w) : combine<kAdd>(to, s * w));
        }
      }
    }
  };

  // Horizontal plan: the column decisions are the same for every row and channel.
  {
    double b = px;
    double e = std::trunc(px + eps);
    const double first = 1.0 - (px - e);
    for (std::ptrdiff_t col = 0; col < cols; ++col) {
      ColumnStep &step = plan[col];
      e += 1.0;
      if (col > 0 && b + eps > e) {
        step.kind = kFull;
        if (b <= e) {
          step.kind = kFullEnd;
          b += sx;
        }
      } else if (col > 0) {
        const double f = b - std::trunc(b);
        step.kind = kSplit;
        step.part = f;
        step.remainder = 1.0 - f;
        b += sx;
      } else {
        step.kind = kFirst;
        step.remainder = first;
        b += sx;
      }
    }
  }
  const double n = 1.0 / (sx * sy);
  // Horizontal pass of R accumulator rows acc[r] into destination rows k[r].
  auto finishRows = [&](auto rowCount, const float *const *rowsIn, const std::ptrdiff_t *k) {
    constexpr int R = decltype(rowCount)::value;
    uint8_t *out[R];
    const float *in[R];
    for (int r = 0; r < R; ++r) out[r] = v.dst + k[r] * v.dstRowStep * size;
    for (std::ptrdiff_t c = 0; c < nc;) {  // up to four channels at a time share the plan's steps
      for (int r = 0; r < R; ++r) in[r] = rowsIn[r] + c * accChan;
      switch (std::min<std::ptrdiff_t>(nc - c, 4)) {
        case 1:
          horizontalPass<T, 1, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 1;
          break;
        case 2:
          horizontalPass<T, 2, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 2;
          break;
        case 3:
          horizontalPass<T, 3, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 3;
          break;
        default:
          horizontalPass<T, 4, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 4;
          break;
      }
    }
  };
  auto finish = [&](const float *a, std::ptrdiff_t k) {
    finishRows(std::integral_constant<int, 1>(), &a, &k);
  };
  // Complete rows wait in their slots until a group of them can go through the horizontal pass together.
  std::ptrdiff_t pending = 0;  // rows [pending, k) are complete
  auto flushGroups = [&](auto groupSize, std::ptrdiff_t upTo) {
    constexpr int G = decltype(groupSize)::value;
    while (upTo - pending >= G) {
      const float *in[G];
      std::ptrdiff_t ks[G];
      for (int r = 0; r < G; ++r) ks[r] = pending + r, in[r] = slot(pending + r);
      finishRows(groupSize, in, ks);
      pending += G;
    }
  };
  // One channel: four rows a group; more channels already give each column several independent sums.
  auto flush = [&](std::ptrdiff_t upTo, bool all) {
    if (nc == 1) {
      flushGroups(std::integral_constant<int, kRowGroup>(), upTo);
    } else {
      flushGroups(std::integral_constant<int, kRowGroup / 2>(), upTo);
    }
    for (; all && pending < upTo; ++pending) finish(slot(pending), pending);
  };

  // Vertical pass over the source rows; fresh: accumulator row k has not been written yet (it reads as zero).
  double b = py;
  double e = std::trunc(py + eps);
  double weight = 1.0 - (py - e);
  std::ptrdiff_t k = 0;
  bool fresh = true;
  for (std::ptrdiff_t r = 0; r < rows && k < H; ++r) {
    e += 1.0;
    if (r > 0 && b + eps > e) {  // the row ends before the boundary (with tolerance)
      pass(k, r, 1.0, fresh ? kAddToZero : kAdd);
      fresh = false;
      if (b <= e) {  // boundary on the row end
        b += sy;
        flush(++k, false);
        fresh = true;
      }
    } else {  // the boundary lies inside this row, or this is the first row
      if (r > 0) {
        const double f = b - std::trunc(b);
        pass(k, r, f, fresh ? kAddToZero : kAdd);
        flush(++k, false);
        if (k == H) break;
        weight = 1.0 - f;
      }
      b += sy;
      pass(k, r, weight, kSet);
      fresh = false;
    }
  }
  flush(k, true);
  // Rows the source ran out under: the current one as it stands, the rest all zero.
  if (k < H) {
    float *a = slot(k);
    if (fresh) std::fill(a, a + accRow, 0.0f);
    finish(a, k);
    std::fill(a, a + accRow, 0.0f);
    for (std::ptrdiff_t kk = k + 1; kk < H; ++kk) finish(a, kk);
  }
  *posX = outX;
  *posY = outY;
  return 1;
}

// ---- 1U ---------------------------------------------------------------------------------------------------
inline int bitAt(const uint8_t *row, std::ptrdiff_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }
inline void putBit(uint8_t *row, std::ptrdiff_t bit, int value) {
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
  if (value) {
    row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | mask);
  } else {
    row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] & ~mask);
  }
}

// Also used for linear and cubic requests (then without the half-pixel start).
int32_t nearestKernel1u(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = v.dstWidthSpan, H = rowsOf(v);
  const std::ptrdiff_t srcBit = v.srcChanStep, dstBit = v.dstChanStep;
  const std::ptrdiff_t srcRowBytes = v.srcRowStep / 8, dstRowBytes = v.dstRowStep / 8;
  const Axis ax(1, v.srcWidthSpan), ay(v.srcRowStep, v.srcHeightSpan);
  const double sx = v.sx, sy = v.sy;
  double y = *posY;
  for (std::ptrdiff_t i = 0; i < H; ++i, y += sy) {
    const uint8_t *s = v.src + ay.clamp(indexOf(y)) * srcRowBytes;
    uint8_t *d = v.dst + i * dstRowBytes;
    double x = *posX;
    for (std::ptrdiff_t j = 0; j < W; ++j, x += sx)
      putBit(d, dstBit + j, bitAt(s, srcBit + ax.clamp(indexOf(x))));
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

int32_t superKernel1u(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = v.dstWidthSpan, H = rowsOf(v);
  const std::ptrdiff_t srcBit = v.srcChanStep, dstBit = v.dstChanStep;
  const std::ptrdiff_t srcRowBytes = v.srcRowStep / 8, dstRowBytes = v.dstRowStep / 8;
  const std::ptrdiff_t endX = srcBit + v.srcWidthSpan;  // first bit past the available ones
  const std::ptrdiff_t availRows = v.srcRowStep > 0 ? v.srcHeightSpan / v.srcRowStep : 0;
  const double sx = v.sx, sy = v.sy, eps = kEpsilon;
  const double n = 1.0 / (sx * sy);
  auto row = [&](std::ptrdiff_t r) { return v.src + r * srcRowBytes; };
  auto countRow = [&](std::ptrdiff_t r, std::ptrdiff_t from, std::ptrdiff_t to) {  // set bits in [from, to)
    std::ptrdiff_t count = 0;
    const uint8_t *p = row(r);
    for (std::ptrdiff_t b = from; b < to; ++b) count += bitAt(p, b);
    return count;
  };
  auto countColumn = [&](std::ptrdiff_t col, std::ptrdiff_t from, std::ptrdiff_t to) {
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t r = from; r < to; ++r) count += bitAt(row(r), col);
    return count;
  };

  double y = *posY;
  for (std::ptrdiff_t i = 0; i < H; ++i, y += sy) {
    double cy = y;
    std::ptrdiff_t top = indexOf(cy), bottom = indexOf(cy + sy);
    double wTop = 1.0 - (cy - static_cast<double>(top)), wBottom = (cy + sy) - static_cast<double>(bottom);
    if (bottom >= availRows) {  // move the cell up to end at the last available row
      cy = std::max(0.0, static_cast<double>(availRows) - sy);
      bottom = availRows;
      wBottom = 0.0;
      top = indexOf(cy);
      wTop = 1.0 - (cy - static_cast<double>(top));
    }
    uint8_t *d = v.dst + i * dstRowBytes;
    double x = static_cast<double>(srcBit) + static_cast<double>(*posX);
    std::ptrdiff_t left = indexOf(x);
    for (std::ptrdiff_t j = 0; j < W; ++j, x += sx) {
      double cx = x;
      std::ptrdiff_t right = indexOf(cx + sx);
      double wLeft = 1.0 - (cx - static_cast<double>(left)), wRight = (cx + sx) - static_cast<double>(right);
      const std::ptrdiff_t nextLeft = right;
      if (right >= endX) {  // move the cell left to end at the last available bit
        cx = std::max(0.0, static_cast<double>(endX) - sx);
        right = endX;
        wRight = 0.0;
        left = indexOf(cx);
        wLeft = 1.0 - (cx - static_cast<double>(left));
      }
      std::ptrdiff_t inside = 0;
      for (std::ptrdiff_t r = top + 1; r < bottom; ++r) inside += countRow(r, left + 1, right);
      double sum = static_cast<double>(inside);
      if (wTop > eps) {
        sum += wTop * wLeft * bitAt(row(top), left);
        sum += wTop * static_cast<double>(countRow(top, left + 1, right));
        if (wRight > eps) sum += wTop * wRight * bitAt(row(top), right);
      }
      if (wBottom > eps) {
        sum += wBottom * wLeft * bitAt(row(bottom), left);
        sum += wBottom * static_cast<double>(countRow(bottom, left + 1, right));
        if (wRight > eps) sum += wBottom * wRight * bitAt(row(bottom), right);
      }
      if (wLeft > eps) sum += wLeft * static_cast<double>(countColumn(left, top + 1, bottom));
      if (wRight > eps) sum += wRight * static_cast<double>(countColumn(right, top + 1, bottom));
      putBit(d, dstBit + j, std::trunc(sum * n + 0.5) >= 1.0 ? 1 : 0);
      left = nextLeft;
    }
  }
  *posX = static_cast<float>(static_cast<double>(*posX) + static_cast<double>(W) * sx);
  *posY = static_cast<float>(static_cast<double>(*posY) + static_cast<double>(H) * sy);
  return 1;
}

template <class T>
constexpr DecimateKernel kKernels[kDecimateVariantCount] = {
    nearestKernel<T>,    rowKernel<T, Linear>,   columnKernel<T, Linear>, twoAxisKernel<T, Linear>,
    rowKernel<T, Cubic>, columnKernel<T, Cubic>, twoAxisKernel<T, Cubic>, superKernel<T>,
};

}  // namespace

DecimateVerticalPass decimateVerticalScalar(int32_t kind) {
  switch (kind) {
    case kVerticalLinear8U:
      return verticalValues<uint8_t, Linear>;
    case kVerticalLinear16U:
      return verticalValues<uint16_t, Linear>;
    case kVerticalCubic8U:
      return verticalValues<uint8_t, Cubic>;
    case kVerticalCubic16U:
      return verticalValues<uint16_t, Cubic>;
    default:
      return nullptr;
  }
}

#if !ZOX_DECIMATE_SSE2
DecimateVerticalPass decimateVerticalSse2(int32_t) { return nullptr; }
#endif

DecimateKernel decimateKernel(int32_t depth, int32_t variant) {
  if (variant < 0 || variant >= kDecimateVariantCount) return nullptr;
  switch (depth) {
    case ZOX_DEPTH_1U:
      return variant == kDecimateSuper ? superKernel1u : nearestKernel1u;
    case ZOX_DEPTH_8U:
      return kKernels<uint8_t>[variant];
    case ZOX_DEPTH_16U:
      return kKernels<uint16_t>[variant];
    case ZOX_DEPTH_32F:
      return kKernels<float>[variant];
    default:
      return nullptr;
  }
}

int32_t decimateVariant(int32_t mode, bool exactX, bool exactY) {
  switch (mode) {
    case ZOX_INTER_LINEAR:
      return exactY ? kDecimateLinearRow : (exactX ? kDecimateLinearColumn : kDecimateLinear2D);
    case ZOX_INTER_CUBIC:
      return exactY ? kDecimateCubicRow : (exactX ? kDecimateCubicColumn : kDecimateCubic2D);
    case ZOX_INTER_SUPER:
      return kDecimateSuper;
    default:
      return kDecimateNearest;
  }
}

}  // namespace zox
