// Decimation kernels: nearest, linear and cubic sampling for 8U, 16U and 32F.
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
//   Linear 8U/16U blocks whose every fraction is a multiple of 1/64 are evaluated in integers instead
//     (decimate_linear_fixed.hpp states why the bytes are the same); the others in double as above.
//   The two-axis vertical step of 8U/16U comes from the vertical-pass table (scalar twins here, vector rows
//     in decimate_vertical_<isa>.cpp): the same double operations in the same order.
#include <algorithm>
#include <cfloat>

#include "resample/decimate_kernel_parts.hpp"
#include "resample/decimate_linear_fixed.hpp"
#include "resample/decimate_nearest_rows.hpp"

namespace zox {
namespace {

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
// Groups of consecutive sampled pixels whose three source bytes each lie within 16 bytes from the group's
// first one (at most five pixels, the 15 bytes a 16-byte store holds); the number of leading groups whose
// store ends within the chunk's n pixels is returned.
std::ptrdiff_t planGroups3(const std::ptrdiff_t *colOff, std::ptrdiff_t n, NearestGroups3 *g) {
  std::ptrdiff_t q = 0, k = 0;
  while (k < n) {
    const std::ptrdiff_t w = colOff[k];
    g->first[q] = static_cast<int32_t>(k);
    g->window[q] = w;
    int b = 0;
    for (; k < n && b < 15 && colOff[k] >= w && colOff[k] - w + 3 <= 16; ++k)
      for (int c = 0; c < 3; ++c) g->shuffle[q][b++] = static_cast<uint8_t>(colOff[k] - w + c);
    for (; b < 16; ++b) g->shuffle[q][b] = 0x80;
    ++q;
  }
  g->first[q] = static_cast<int32_t>(n);
  g->groups = q;
  std::ptrdiff_t stores = q;
  while (stores > 0 && 3 * std::ptrdiff_t{g->first[stores - 1]} + 16 > 3 * n) --stores;
  g->uniform = stores > 1;
  if (g->uniform) {
    g->windowStep = g->window[1] - g->window[0];
    g->pixelStep = g->first[1] - g->first[0];
    for (std::ptrdiff_t r = 1; r < stores && g->uniform; ++r)
      g->uniform = g->window[r] - g->window[0] == r * g->windowStep && g->first[r] == r * g->pixelStep &&
                   std::memcmp(g->shuffle[r], g->shuffle[0], 16) == 0;
  }
  return stores;
}

// Copies rows [0, H) of the columns [jc, jc + n) whose source offsets are colOff, rows sampled from ys on.
// kBytes > 0: a pixel's channels lie side by side on both sides and move together; 0: channel by channel.
// Three-byte pixels take vec's shuffled groups first where it has them.
template <class T, std::size_t kBytes>
void copySampledRows(const DecimateView &v, const std::ptrdiff_t *colOff, std::ptrdiff_t jc, std::ptrdiff_t n,
                     std::ptrdiff_t i0, std::ptrdiff_t i1, double ys, const DecimateNearestRow &vec) {
  constexpr std::ptrdiff_t size = sizeof(T);
  const Axis ay(v.srcRowStep, v.srcHeightSpan);
  const std::ptrdiff_t nc = channelsOf(v);
  const double sy = v.sy;
  // Held in locals: the stores go through byte pointers the compiler cannot tell apart from the view, and a
  // reload of the view after every store costs a stall whenever the two addresses alias modulo 4 KB.
  const uint8_t *const src = v.src;
  uint8_t *const dst = v.dst;
  const std::ptrdiff_t dstPixStep = v.dstPixStep, dstChanStep = v.dstChanStep, srcChanStep = v.srcChanStep;
  double y = ys;
  // Three-byte pixels side by side in the destination move as four-byte words whose last byte the next
  // pixel overwrites: every pixel but the row's last (its fourth byte is not the row's), and only while the
  // fourth source byte lies within the source area.
  constexpr bool kWords = kBytes == 3 && size == 1;
  [[maybe_unused]] const bool words = kWords && v.dstPixStep == 3;
  [[maybe_unused]] const std::ptrdiff_t wordPixels = jc + n < columnsOf(v) ? n : n - 1;
  [[maybe_unused]] const std::ptrdiff_t srcEnd = ay.last * ay.step + v.srcWidthSpan;
  // Shuffled groups first where the row has them (then words, then single pixels).
  [[maybe_unused]] NearestGroups3 groups;
  [[maybe_unused]] std::ptrdiff_t stores = 0;
  if constexpr (kWords) {
    if (words && vec.copy3) stores = planGroups3(colOff, n, &groups);
  }
  for (std::ptrdiff_t i = i0; i < i1; ++i, y += sy) {
    const std::ptrdiff_t srow = ay.clamp(indexOf(y)) * ay.step;
    const std::ptrdiff_t drow = i * v.dstRowStep + jc * v.dstPixStep;
    std::ptrdiff_t k = 0;
    if constexpr (kWords) {
      if (stores > 0) {
        // Windows never move back along the row: those within the source area are the leading ones.
        std::ptrdiff_t count = stores;
        while (count > 0 && srow + groups.window[count - 1] + 16 > srcEnd) --count;
        if (count > 0) vec.copy3(src + srow, groups, count, dst + drow);
        k = groups.first[count];
      }
      if (words) {
        // The offsets never decrease along the row, so the pixels whose fourth byte lies within the source
        // area are the leading ones: the bound is found once per row, not tested per pixel.
        std::ptrdiff_t end = wordPixels;
        while (end > 0 && srow + colOff[end - 1] + 4 > srcEnd) --end;
        const uint8_t *const s = src + srow;
        uint8_t *const d = dst + drow;
        for (; k < end; ++k) {
          uint32_t word;
          std::memcpy(&word, s + colOff[k], 4);
          std::memcpy(d + 3 * k, &word, 4);
        }
      }
    }
    for (; k < n; ++k) {
      const std::ptrdiff_t s = srow + colOff[k], d = drow + k * dstPixStep;
      if constexpr (kBytes > 0) {
        std::memcpy(dst + d * size, src + s * size, kBytes);
      } else {
        for (std::ptrdiff_t c = 0; c < nc; ++c) copyAt<T>(dst, d + c * dstChanStep, src, s + c * srcChanStep);
      }
    }
  }
}

template <class T>
int32_t nearestKernel(const DecimateView &v, float *posX, float *posY, const DecimateNearestRow &vec) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v), nc = channelsOf(v);
  const Axis ax(v.srcPixStep, v.srcWidthSpan);
  const double sx = v.sx;
  // Every row samples the same columns: their offsets are worked out once per chunk of columns.
  constexpr std::ptrdiff_t kChunk = kNearestChunk;
  std::ptrdiff_t colOff[kChunk];
  const bool packed = v.dstChanStep == 1 && v.srcChanStep == 1;  // a pixel's channels side by side
  const RowBand band = rowBand(v, H);
  const double ys = replayed(*posY, v.sy, band.begin);
  const std::size_t pixelBytes = packed ? static_cast<std::size_t>(nc) * sizeof(T) : 0;
  double x = *posX;
  for (std::ptrdiff_t jc = 0; jc < W; jc += kChunk) {
    const std::ptrdiff_t n = std::min(kChunk, W - jc);
    for (std::ptrdiff_t k = 0; k < n; ++k, x += sx) colOff[k] = ax.clamp(indexOf(x)) * ax.step;
    switch (pixelBytes) {  // whole pixels of the common sizes move as one block
      case 1:
        copySampledRows<T, 1>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 2:
        copySampledRows<T, 2>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 3:
        copySampledRows<T, 3>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 4:
        copySampledRows<T, 4>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 6:
        copySampledRows<T, 6>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 8:
        copySampledRows<T, 8>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 12:
        copySampledRows<T, 12>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      case 16:
        copySampledRows<T, 16>(v, colOff, jc, n, band.begin, band.end, ys, vec);
        break;
      default:
        copySampledRows<T, 0>(v, colOff, jc, n, band.begin, band.end, ys, vec);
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
// The vertical pass a two-axis kernel uses: the widest row of the table that runs here, else the scalar
// template (32F has no vector row).
template <class T, class Interp>
DecimateVerticalPass verticalPassFor() {
  constexpr int32_t kind = verticalKindOf<T, Interp>();
  if constexpr (kind < kVerticalKindCount) {
    if (const DecimateVerticalPass p = decimateVerticalTable().best().pass[kind]) return p;
  }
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

// The taps of a position on one axis for the integer path: those of the linear taps where the axis is
// interpolated (kLinear), else the sampled index trunc(p) twice with a weight of 0.
template <bool kLinear>
inline double fixedTaps(double p, const Axis &a, std::ptrdiff_t off[2]) {
  if constexpr (kLinear) {
    return Linear::taps(p, a, off);
  } else {
    off[0] = off[1] = a.clamp(indexOf(p)) * a.step;
    return 0.0;
  }
}

// A linear block in integers (decimate_linear_fixed.hpp), for 8U and 16U, interpolating along x (kX) and/or
// y (kY): same taps, same walks as sampleBlock and sampleBlock2D, and the same bytes. An axis that is not
// interpolated takes the weight 0: the one-axis value H/64 is then (64*H) >> 12, the two-axis formula's.
// Returns false, having written nothing, when some fraction of the block is no multiple of 1/64, the layout
// is one it does not take or its scratch cannot be had (no report: the double kernels then run and give
// the same bytes).
template <class T, bool kX, bool kY>
bool linearFixedBlock(const DecimateView &v, std::ptrdiff_t i0, std::ptrdiff_t i1, std::ptrdiff_t j0,
                      std::ptrdiff_t j1, double xs, double ys) {
  using Cached = std::conditional_t<sizeof(T) == 1, int16_t, int32_t>;  // at most 64 x max
  const std::ptrdiff_t nc = channelsOf(v);
  if (nc <= 0 || nc > 256 || v.srcChanStep < 0) return false;
  // Tap offsets along a row, channels included, are kept in int32.
  if (v.srcWidthSpan > INT32_MAX - (nc - 1) * v.srcChanStep) return false;
  const Axis ax(v.srcPixStep, v.srcWidthSpan), ay(v.srcRowStep, v.srcHeightSpan);
  const double sx = v.sx, sy = v.sy;
  int32_t weight = 0;
  if constexpr (kX) {
    double x = xs;
    for (std::ptrdiff_t j = j0; j < j1; ++j, x += sx)
      if (!fixedFraction(x, &weight)) return false;
  }
  if constexpr (kY) {
    double y = ys;
    for (std::ptrdiff_t i = i0; i < i1; ++i, y += sy)
      if (!fixedFraction(y, &weight)) return false;
  }
  // A chunk is a whole row where it can be: the rows are then read in order, one pass over the source.
  const std::ptrdiff_t chunk = std::min(kFixedChunk / nc, j1 - j0);
  FixedScratch scratch;
  if (chunk <= 0 || !scratch.reserve(chunk * nc, sizeof(Cached))) return false;
  FixedColumns &cols = scratch.cols;
  Cached *const cache[2] = {static_cast<Cached *>(scratch.cache[0]), static_cast<Cached *>(scratch.cache[1])};
  const bool vectorRows = sizeof(T) == 1 && (nc == 1 || v.srcChanStep == 1);
  const bool packedDst = v.dstChanStep == 1 && v.dstPixStep == nc;
  const DecimateLinearFixedRow &fixed = decimateLinearFixedTable().best();
  double x = xs;
  for (std::ptrdiff_t jc = j0; jc < j1; jc += chunk) {
    const std::ptrdiff_t n = std::min(chunk, j1 - jc);
    cols.count = n * nc;
    for (std::ptrdiff_t k = 0; k < n; ++k, x += sx) {
      std::ptrdiff_t off[2];
      const double f = fixedTaps<kX>(x, ax, off);
      for (std::ptrdiff_t c = 0; c < nc; ++c) {
        const std::ptrdiff_t e = k * nc + c;
        cols.off0[e] = static_cast<int32_t>(off[0] + c * v.srcChanStep);
        cols.off1[e] = static_cast<int32_t>(off[1] + c * v.srcChanStep);
        cols.weight[e] = static_cast<int16_t>(f * kFixedOne);  // checked above: an integer in 0..63
      }
    }
    if (vectorRows) planFixedWindows(&cols, nc, v.srcWidthSpan);
    std::ptrdiff_t slotRow[2] = {-1, -1};
    double y = ys;
    for (std::ptrdiff_t i = i0; i < i1; ++i, y += sy) {
      std::ptrdiff_t rowOff[2];
      const int32_t g = static_cast<int32_t>(fixedTaps<kY>(y, ay, rowOff) * kFixedOne);
      int slotOf[2];
      for (int r = 0; r < 2; ++r)
        slotOf[r] = slotRow[0] == rowOff[r] ? 0 : (slotRow[1] == rowOff[r] ? 1 : -1);
      for (int r = 0; r < 2; ++r) {
        if (slotOf[r] >= 0) continue;
        if (r == 1 && rowOff[1] == rowOff[0]) {  // both taps on one (clamped) row
          slotOf[1] = slotOf[0];
          continue;
        }
        const int q = r == 1 ? 1 - slotOf[0] : (slotOf[1] >= 0 ? 1 - slotOf[1] : 0);  // not the other tap's
        slotRow[q] = rowOff[r];
        slotOf[r] = q;
        const uint8_t *srow = v.src + rowOff[r] * static_cast<std::ptrdiff_t>(sizeof(T));
        Cached *h = cache[q];
        if constexpr (sizeof(T) == 1) {
          if (vectorRows) {
            fixed.horizontal(srow, cols, 0, cols.count, h);
            continue;
          }
        }
        for (std::ptrdiff_t e = 0; e < cols.count; ++e)
          h[e] = static_cast<Cached>(
              fixedBlend(loadAt<T>(srow, cols.off0[e]), loadAt<T>(srow, cols.off1[e]), cols.weight[e]));
      }
      const Cached *h0 = cache[slotOf[0]], *h1 = cache[slotOf[1]];
      const std::ptrdiff_t drow = i * v.dstRowStep;
      if constexpr (sizeof(T) == 1) {
        if (packedDst) {
          fixed.vertical(h0, h1, cols.count, g, v.dst + drow + jc * nc);
          continue;
        }
      }
      uint8_t *const dst = v.dst;
      const std::ptrdiff_t dstPixStep = v.dstPixStep, dstChanStep = v.dstChanStep;
      for (std::ptrdiff_t k = 0; k < n; ++k) {
        const std::ptrdiff_t d = drow + (jc + k) * dstPixStep;
        for (std::ptrdiff_t c = 0; c < nc; ++c) {
          const std::ptrdiff_t e = k * nc + c;
          storeAt<T>(dst, d + c * dstChanStep,
                     static_cast<T>(fixedBlend(h0[e], h1[e], g) >> (2 * kFixedBits)));
        }
      }
    }
  }
  return true;
}

// kFixed: the linear kernels of 8U and 16U take the integer path where the call's fractions allow it.
template <class T, class Interp>
constexpr bool kFixedPath = std::is_same_v<Interp, Linear> && !std::is_floating_point_v<T>;

// sampleBlock, through the integer path where kFixed and the block allows it.
template <class T, class Interp, bool kX, bool kY, bool kFixed>
void sampleBlockFixed(const DecimateView &v, std::ptrdiff_t i0, std::ptrdiff_t i1, std::ptrdiff_t j0,
                      std::ptrdiff_t j1, double xs, double ys) {
  if constexpr (kFixed) {
    if (linearFixedBlock<T, kX, kY>(v, i0, i1, j0, j1, xs, ys)) return;
  }
  sampleBlock<T, Interp, kX, kY>(v, i0, i1, j0, j1, xs, ys);
}

// Interpolates along x; rows are exact.
template <class T, class Interp, bool kFixed = kFixedPath<T, Interp>>
int32_t rowKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v);
  const RowBand band = rowBand(v, H);
  if (W > 0 && band.begin < band.end) {
    const double ys = replayed(*posY, v.sy, band.begin);
    if (*posX < FLT_MIN) {
      copyFirstColumn<T>(v, band.begin, band.end, ys);
      sampleBlockFixed<T, Interp, true, false, kFixed>(v, band.begin, band.end, 1, W, v.sx, ys);
    } else {
      sampleBlockFixed<T, Interp, true, false, kFixed>(v, band.begin, band.end, 0, W, *posX, ys);
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// Interpolates along y; columns are exact.
template <class T, class Interp, bool kFixed = kFixedPath<T, Interp>>
int32_t columnKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v);
  const RowBand band = rowBand(v, H);
  if (W > 0 && band.begin < band.end) {
    if (*posY < FLT_MIN) {  // row 0 copied; row i >= 1 at sy + (i - 1) steps
      if (band.begin == 0) copyFirstRow<T>(v, 0, W, *posX);
      const std::ptrdiff_t i0 = std::max<std::ptrdiff_t>(band.begin, 1);
      sampleBlockFixed<T, Interp, false, true, kFixed>(v, i0, band.end, 0, W, *posX,
                                                       replayed(v.sy, v.sy, i0 - 1));
    } else {
      sampleBlockFixed<T, Interp, false, true, kFixed>(v, band.begin, band.end, 0, W, *posX,
                                                       replayed(*posY, v.sy, band.begin));
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// Interpolates on both axes; a first row or column at position 0 goes through the one-axis rules.
template <class T, class Interp, bool kFixed = kFixedPath<T, Interp>>
int32_t twoAxisKernel(const DecimateView &v, float *posX, float *posY) {
  const std::ptrdiff_t W = columnsOf(v), H = rowsOf(v);
  const RowBand band = rowBand(v, H);
  if (W > 0 && band.begin < band.end) {
    const double px = *posX, py = *posY;
    std::ptrdiff_t i0 = band.begin;
    double ys = replayed(py, v.sy, band.begin);
    if (*posY < FLT_MIN) {  // row 0 through the row-only rule; row i >= 1 at py + sy + (i - 1) steps
      if (band.begin == 0) {
        if (*posX < FLT_MIN) {
          copyFirstColumn<T>(v, 0, 1, py);
          sampleBlock<T, Interp, true, false>(v, 0, 1, 1, W, v.sx, py);
        } else {
          sampleBlock<T, Interp, true, false>(v, 0, 1, 0, W, px, py);
        }
      }
      i0 = std::max<std::ptrdiff_t>(band.begin, 1);
      ys = replayed(py + static_cast<double>(v.sy), v.sy, i0 - 1);
    }
    if (i0 < band.end) {
      std::ptrdiff_t j0 = 0;
      double xs = px;
      if (*posX < FLT_MIN) {
        sampleBlock<T, Interp, false, true>(v, i0, band.end, 0, 1, px, ys);
        j0 = 1;
        xs = px + static_cast<double>(v.sx);
      }
      bool done = false;
      if constexpr (kFixed) {
        done = linearFixedBlock<T, true, true>(v, i0, band.end, j0, W, xs, ys);
      }
      if (!done) sampleBlock2D<T, Interp>(v, i0, band.end, j0, W, xs, ys);
    }
  }
  *posX = advanced(*posX, v.sx, W);
  *posY = advanced(*posY, v.sy, H);
  return 1;
}

// The nearest kernel production runs: 8U with the widest row of the shuffle table that runs here.
template <class T>
int32_t nearestBest(const DecimateView &v, float *posX, float *posY) {
  return nearestKernel<T>(v, posX, posY,
                          sizeof(T) == 1 ? decimateNearestTable().best() : kDecimateNearestScalar);
}

template <class T>
constexpr DecimateKernel kKernels[kDecimateVariantCount] = {
    nearestBest<T>,      rowKernel<T, Linear>,   columnKernel<T, Linear>, twoAxisKernel<T, Linear>,
    rowKernel<T, Cubic>, columnKernel<T, Cubic>, twoAxisKernel<T, Cubic>, nullptr,
};

const DecimateVerticalRow *const kVerticalRows[] = {
    &kDecimateVerticalScalar,
#if defined(ZOX_HAVE_SSE2)
    &kDecimateVerticalSse2,
#endif
};
const VariantTable<DecimateVerticalRow> kVerticalTable(kVerticalRows);

const DecimateNearestRow *const kNearestRows[] = {
    &kDecimateNearestScalar,
#if defined(ZOX_HAVE_SSSE3)
    &kDecimateNearestSsse3,
#endif
};
const VariantTable<DecimateNearestRow> kNearestTable(kNearestRows);

}  // namespace

const DecimateKernel kDecimateLinearGeneral[3][2] = {
    {rowKernel<uint8_t, Linear, false>, rowKernel<uint16_t, Linear, false>},
    {columnKernel<uint8_t, Linear, false>, columnKernel<uint16_t, Linear, false>},
    {twoAxisKernel<uint8_t, Linear, false>, twoAxisKernel<uint16_t, Linear, false>}};

const DecimateVerticalRow kDecimateVerticalScalar{
    "scalar",
    Isa::scalar,
    {verticalValues<uint8_t, Linear>, verticalValues<uint16_t, Linear>, verticalValues<uint8_t, Cubic>,
     verticalValues<uint16_t, Cubic>}};

const VariantTable<DecimateVerticalRow> &decimateVerticalTable() { return kVerticalTable; }

const DecimateNearestRow kDecimateNearestScalar{"scalar", Isa::scalar, nullptr};

const VariantTable<DecimateNearestRow> &decimateNearestTable() { return kNearestTable; }

int32_t decimateNearest8u(const DecimateNearestRow &row, const DecimateView &view, float *posX, float *posY) {
  return nearestKernel<uint8_t>(view, posX, posY, row);
}

DecimateKernel decimateKernel(int32_t depth, int32_t variant) {
  if (variant < 0 || variant >= kDecimateVariantCount) return nullptr;
  if (depth == ZOX_DEPTH_1U) return variant == kDecimateSuper ? decimateSuper1u : decimateNearest1u;
  const int32_t slot =
      depth == ZOX_DEPTH_8U ? 0 : (depth == ZOX_DEPTH_16U ? 1 : (depth == ZOX_DEPTH_32F ? 2 : -1));
  if (slot < 0) return nullptr;
  if (variant == kDecimateSuper) return decimateSuperTable().best().kernel[slot];
  switch (slot) {
    case 0:
      return kKernels<uint8_t>[variant];
    case 1:
      return kKernels<uint16_t>[variant];
    default:
      return kKernels<float>[variant];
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
