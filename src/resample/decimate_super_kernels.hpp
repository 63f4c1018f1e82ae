// Super-sampling decimation for 8U, 16U and 32F: the kernel template, shared by the scalar row
// (decimate_super_kernels.cpp) and the vector rows (decimate_super_<isa>.cpp), which differ only in the two
// passes they plug in.
//
// Arithmetic: separable. Vertical pass into single-precision accumulators (each addition in double, rounded
//   to float when stored), horizontal pass into a single-precision sum; weights and n = 1/(sx*sy) in double;
//   output trunc(0.5 + a*n) for 8U/16U (saturated to the depth's range), a*n for 32F. Cell boundaries within
//   eps = (float)0.0001 below a row (column) end count as on that end; the first row (column) read is
//   trunc(pos + eps). Vector passes take weight-1 additions as single-precision sums: rounding the double
//   sum of two floats to float gives exactly that sum (53 >= 2 x 24 + 2 bits), so every row stores the same
//   bits as the scalar double steps.
#pragma once

#include <algorithm>

#include "resample/decimate_kernel_parts.hpp"

namespace zox {
namespace {  // NOLINT: one copy per file on purpose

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
template <class T, int M, int R>
void horizontalPassScalar(const DecimateView &v, const float *const *a, uint8_t *const *row, std::ptrdiff_t c,
                          const ColumnStep *plan, std::ptrdiff_t cols, std::ptrdiff_t accPix,
                          std::ptrdiff_t accChan, std::ptrdiff_t W, double n) {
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

// The scalar passes: the horizontal pass above; no vector part in the vertical runs.
struct ScalarSuperPasses {
  template <class T, int M, int R>
  static void horizontal(const DecimateView &v, const float *const *a, uint8_t *const *row, std::ptrdiff_t c,
                         const ColumnStep *plan, std::ptrdiff_t cols, std::ptrdiff_t accPix,
                         std::ptrdiff_t accChan, std::ptrdiff_t W, double n) {
    horizontalPassScalar<T, M, R>(v, a, row, c, plan, cols, accPix, accChan, W, n);
  }
  template <class T, int kOp, bool kUnit>
  static std::ptrdiff_t vertical(float *, const uint8_t *, std::ptrdiff_t, double) {
    return 0;
  }
  template <class T>
  static std::ptrdiff_t unit2x2(const uint8_t *, const uint8_t *, uint8_t *, std::ptrdiff_t, std::ptrdiff_t,
                                bool, std::ptrdiff_t, std::ptrdiff_t) {
    return 0;
  }
  template <class T>
  static std::ptrdiff_t unit2x2Streamed(const uint8_t *, const uint8_t *, uint8_t *, std::ptrdiff_t,
                                        std::ptrdiff_t, bool) {
    return 0;
  }
  static constexpr bool kStreams = false;  // no stores that bypass the caches
  static void streamRow(uint8_t *, const uint8_t *, std::ptrdiff_t) {}
  static void streamFence() {}
};

// n contiguous source samples into n contiguous accumulators: a[e] = op(a[e], s[e] x w). A unit weight skips
// the multiplication, which would not change the product.
template <class T, int kOp, bool kUnit, class Passes>
void verticalRun(float *a, const uint8_t *s, std::ptrdiff_t n, double w) {
  std::ptrdiff_t e = Passes::template vertical<T, kOp, kUnit>(a, s, n, w);  // the vector part, if any
  for (; e < n; ++e) {
    const double value = loadAt<T>(s, e);
    a[e] = combine<kOp>(a[e], kUnit ? value : value * w);
  }
}

// Complete accumulator rows go through the horizontal pass up to kRowGroup at a time; at most kRowGroup
// complete rows wait while two more are being accumulated.
constexpr int kRowGroup = 4;
constexpr std::ptrdiff_t kRowSlots = 8;

// ---- cells of whole source pixels -------------------------------------------------------------------------
// With integer scales and an integer start every boundary lies on a pixel edge: every weight is 1, each
// destination value is the sum of its sx x sy source samples, taken in the order of the general passes
// (rows top down into the column sums, then the columns left to right), and no cell reaches past the
// available source when W x sx and H x sy fit it. Then:
//   8U/16U: the general passes' single-precision sums are exact integers while max x sx x sy < 2^24, so
//     integer sums give the same values, in any order; stored as trunc(0.5 + sum x n) like the general pass.
//   32F (scales of at least 2): the same single-precision additions in the same order (a weight-1 step of
//     the general pass is the float sum, see the file comment); a sum that starts a row or column other than
//     the first is 0 + value, as on the zero-filled accumulators, so signed zeros come out the same.
//   (At scale 1 the general pass splits at every pixel end with a part of 0: exact 0 for integer sums.)
constexpr std::ptrdiff_t kUnitChunk = 2048;  // column sums held at once (on the stack)

template <class T>
bool wholePixelCells(double px, double py, double sx, double sy, std::ptrdiff_t W, std::ptrdiff_t H,
                     std::ptrdiff_t nc, std::ptrdiff_t colsLeft, std::ptrdiff_t rowsLeft, bool layoutOk) {
  if (!layoutOk || px != std::trunc(px) || py != std::trunc(py) || sx != std::trunc(sx) ||
      sy != std::trunc(sy))
    return false;
  if (sx * static_cast<double>(nc) > kUnitChunk) return false;
  if (static_cast<double>(W) * sx > static_cast<double>(colsLeft) ||
      static_cast<double>(H) * sy > static_cast<double>(rowsLeft))
    return false;
  if constexpr (std::is_floating_point_v<T>) {
    // A scale of 1 puts every boundary just past a pixel end: the general pass adds the next pixel times 0
    // there (signed zeros and infinities show it), so single-pixel axes keep the general pass.
    if (sx < 2.0 || sy < 2.0) return false;
  } else {
    if (DepthTraits<T>::kMax * sx * sy >= 16777216.0) return false;
    if (std::is_same_v<T, uint8_t> && 255.0 * sx * sy >= 65536.0) return false;  // the table's reach
  }
  return true;
}

template <class T>
using UnitSum = std::conditional_t<std::is_floating_point_v<T>, float, int32_t>;

// Column sums of one chunk: acc[e] for e < m, from sy source rows (rows[q] + e samples).
template <class T>
inline void unitColumnSums(UnitSum<T> *acc, const uint8_t *row0, std::ptrdiff_t rowBytes, std::ptrdiff_t sy,
                           std::ptrdiff_t m, bool firstRow) {
  using S = UnitSum<T>;
  if constexpr (std::is_floating_point_v<T>) {
    if (firstRow) {
      for (std::ptrdiff_t e = 0; e < m; ++e) acc[e] = loadAt<float>(row0, e);
    } else {
      for (std::ptrdiff_t e = 0; e < m; ++e) acc[e] = 0.0f + loadAt<float>(row0, e);
    }
  } else {
    for (std::ptrdiff_t e = 0; e < m; ++e) acc[e] = S(loadAt<T>(row0, e));
  }
  for (std::ptrdiff_t q = 1; q < sy; ++q) {
    const uint8_t *row = row0 + q * rowBytes;
    for (std::ptrdiff_t e = 0; e < m; ++e) acc[e] = acc[e] + S(loadAt<T>(row, e));
  }
}

// Destination pixels [j0, j0 + n) of one row from a chunk of column sums (pixel j at acc[(j - j0) x sx x L]),
// L interleaved lanes per pixel, lane c stored at d + j x dstPixStep + c x dstChanStep. kSx/kL > 0 fix them.
// 8U sums convert through a table of the stored values (lut, built with the same expression).
template <class T, int kSx, int kL>
inline void unitRow(const UnitSum<T> *acc, UnitSum<T> *sums, std::ptrdiff_t j0, std::ptrdiff_t n,
                    std::ptrdiff_t sxIn, std::ptrdiff_t lIn, uint8_t *d, std::ptrdiff_t dstPixStep,
                    std::ptrdiff_t dstChanStep, double scale, const uint8_t *lut) {
  const std::ptrdiff_t sx = kSx > 0 ? kSx : sxIn, L = kL > 0 ? kL : lIn;
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    const UnitSum<T> *a = acc + j * sx * L;
    for (std::ptrdiff_t c = 0; c < L; ++c) {
      UnitSum<T> sum = a[c];
      if constexpr (std::is_floating_point_v<T>) {
        if (j0 + j > 0) sum = 0.0f + sum;
      }
      for (std::ptrdiff_t q = 1; q < sx; ++q) sum = sum + a[q * L + c];
      sums[j * L + c] = sum;
    }
  }
  const std::ptrdiff_t m = n * L;
  if (dstChanStep == 1 && dstPixStep == L) {  // the row's samples side by side
    uint8_t *out = d + j0 * L * static_cast<std::ptrdiff_t>(sizeof(T));
    if constexpr (std::is_same_v<T, uint8_t>) {
      for (std::ptrdiff_t e = 0; e < m; ++e) out[e] = lut[sums[e]];
    } else {
      for (std::ptrdiff_t e = 0; e < m; ++e)
        storeAt<T>(out, e, storeRounded<T>(static_cast<double>(sums[e]), scale));
    }
    return;
  }
  for (std::ptrdiff_t j = 0; j < n; ++j)
    for (std::ptrdiff_t c = 0; c < L; ++c) {
      const UnitSum<T> sum = sums[j * L + c];
      T value;
      if constexpr (std::is_same_v<T, uint8_t>) {
        value = lut[sum];
      } else {
        value = storeRounded<T>(static_cast<double>(sum), scale);
      }
      storeAt<T>(d, (j0 + j) * dstPixStep + c * dstChanStep, value);
    }
}

// Destination rows of a call that reads and writes at least kStreamTouched bytes go to memory with stores
// that bypass the caches (16-byte aligned rows straight from a vector pass that can, others of at most
// kStageBytes through a stage): such a call streams its source through the shared cache anyway, and not
// reading every destination line before writing it measured 10-30 % faster for 1920 x 1080 sources on one
// core; a call that fits the cache is faster with ordinary stores (streaming measured about a quarter slower
// with 2 MB of source). Only where the stores go changes, not a byte of what is stored.
constexpr std::ptrdiff_t kStageBytes = 4096;
constexpr double kStreamTouched = 4.0 * 1024 * 1024;

// Passes::unit2x2<T>(row0, row1, out, W, L, firstRow, dstPixStep, dstChanStep) may do the first pixels of a
// 2 x 2 row line itself (returning how many); the chunks below do the rest.
template <class T, class Passes>
void unitCellsKernel(const DecimateView &v, std::ptrdiff_t c0, std::ptrdiff_t r0, std::ptrdiff_t W,
                     std::ptrdiff_t H, std::ptrdiff_t k0, std::ptrdiff_t kEnd, std::ptrdiff_t nc, bool planar,
                     double n) {
  const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(v.sx), sy = static_cast<std::ptrdiff_t>(v.sy);
  const std::ptrdiff_t L = planar ? 1 : nc, lines = planar ? nc : 1;
  const std::ptrdiff_t chunk = kUnitChunk / (sx * L);  // destination pixels a chunk
  const std::ptrdiff_t size = sizeof(T);
  // With one lane a line the channel step is never used: such lines count as side by side too.
  const std::ptrdiff_t dstChanStep = L == 1 ? 1 : v.dstChanStep;
  const bool sideBySide = dstChanStep == 1 && v.dstPixStep == L;
  // Streaming: lines of side-by-side pixels in a call that touches enough memory (over its whole height, not
  // the band's: every band decides alike); a line the vector pass cannot stream itself must fit the stage.
  const std::ptrdiff_t lineBytes = W * L * size;
  const double touched = static_cast<double>(W) * static_cast<double>(H) * static_cast<double>(nc * size) *
                         (1.0 + static_cast<double>(sx * sy));
  const bool stream = Passes::kStreams && sideBySide && touched >= kStreamTouched;
  const bool staged = stream && lineBytes <= kStageBytes;
  alignas(32) uint8_t stage[Passes::kStreams ? kStageBytes : 1];
  UnitSum<T> acc[kUnitChunk], sums[kUnitChunk];
  uint8_t lut[std::is_same_v<T, uint8_t> ? 65536 : 1];
  if constexpr (std::is_same_v<T, uint8_t>) {
    const std::ptrdiff_t top = 255 * sx * sy;  // the largest sum; below 2^16 where this path runs for 8U
    for (std::ptrdiff_t t = 0; t <= top; ++t) lut[t] = storeRounded<uint8_t>(static_cast<double>(t), n);
  }
  // One line (a row of one plane, or of all the pixel's channels) of destination row k into d; from > 0:
  // its first pixels are written already.
  auto line = [&](auto kSx, auto kL, std::ptrdiff_t k, std::ptrdiff_t base, uint8_t *d, std::ptrdiff_t from) {
    std::ptrdiff_t done = from;
    if (sx == 2 && sy == 2 && from == 0)
      done = Passes::template unit2x2<T>(v.src + base * size, v.src + (base + v.srcRowStep) * size, d, W, L,
                                         k == 0, v.dstPixStep, dstChanStep);
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (sx == 2 && sy == 2 && sideBySide) {
        // 8U 2 x 2 straight from the two rows (integer sums in any order give the same values).
        const uint8_t *a = v.src + base, *b = a + v.srcRowStep;
        auto direct = [&](auto kLanes) {
          constexpr std::ptrdiff_t kLn = decltype(kLanes)::value;
          const std::ptrdiff_t ln = kLn > 0 ? kLn : L;
          for (std::ptrdiff_t j = done; j < W; ++j)
            for (std::ptrdiff_t c = 0; c < ln; ++c) {
              const std::ptrdiff_t e = 2 * j * ln + c;
              d[j * ln + c] = lut[(a[e] + a[e + ln]) + (b[e] + b[e + ln])];
            }
        };
        if (L == 3) {
          direct(std::integral_constant<std::ptrdiff_t, 3>());
        } else {
          direct(std::integral_constant<std::ptrdiff_t, 0>());
        }
        return;
      }
    }
    for (std::ptrdiff_t j0 = done; j0 < W; j0 += chunk) {
      const std::ptrdiff_t m = std::min(chunk, W - j0);
      // The cell's source rows lie srcRowStep samples apart: no table of row addresses to allocate.
      unitColumnSums<T>(acc, v.src + (base + j0 * sx * L) * size, v.srcRowStep * size, sy, m * sx * L,
                        k == 0);
      unitRow<T, decltype(kSx)::value, decltype(kL)::value>(acc, sums, j0, m, sx, L, d, v.dstPixStep,
                                                            dstChanStep, n, lut);
    }
  };
  auto run = [&](auto kSx, auto kL) {
    for (std::ptrdiff_t k = k0; k < kEnd; ++k) {
      uint8_t *drow = v.dst + k * v.dstRowStep * size;
      for (std::ptrdiff_t l = 0; l < lines; ++l) {
        const std::ptrdiff_t base = (r0 + k * sy) * v.srcRowStep + c0 * v.srcPixStep + l * v.srcChanStep;
        uint8_t *const target = drow + l * v.dstChanStep * size;
        if (!stream) {
          line(kSx, kL, k, base, target, 0);
          continue;
        }
        // A 16-byte aligned line is streamed from the vector pass itself where it can, else staged.
        std::ptrdiff_t done = 0;
        if (sx == 2 && sy == 2 && reinterpret_cast<std::uintptr_t>(target) % 16 == 0)
          done = Passes::template unit2x2Streamed<T>(
              v.src + base * size, v.src + (base + v.srcRowStep) * size, target, W, L, k == 0);
        if (done > 0) {
          line(kSx, kL, k, base, target, done);  // the line's tail by ordinary stores
        } else if (staged) {
          line(kSx, kL, k, base, stage, 0);
          Passes::streamRow(target, stage, lineBytes);
        } else {
          line(kSx, kL, k, base, target, 0);
        }
      }
    }
    if (stream) Passes::streamFence();  // the streamed stores are seen before the call returns
  };
  using I0 = std::integral_constant<int, 0>;
  using I1 = std::integral_constant<int, 1>;
  using I2 = std::integral_constant<int, 2>;
  using I3 = std::integral_constant<int, 3>;
  using I4 = std::integral_constant<int, 4>;
  if (sx == 2 && L == 1) return run(I2(), I1());
  if (sx == 2 && L == 3) return run(I2(), I3());
  if (sx == 2 && L == 4) return run(I2(), I4());
  if (L == 1) return run(I0(), I1());
  if (L == 3) return run(I0(), I3());
  run(I0(), I0());
}

// kWholePixelCells: take the integer path above where it applies (the general passes otherwise; tests compare
// the two).
template <class T, class Passes, bool kWholePixelCells = true>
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

  // Destination rows [k0, kEnd) are written; the walk over the source rows still starts at the first row,
  // doing no work on the rows before k0, so the band's rows see exactly the boundaries of the whole walk.
  const RowBand band = rowBand(v, H);
  const std::ptrdiff_t k0 = band.begin, kEnd = band.end;
  if (k0 >= kEnd) {
    *posX = outX;
    *posY = outY;
    return 1;
  }

  // Scratch: accumulator rows and the horizontal plan. A row is complete once the vertical pass has moved
  // past it (rows k and k + 1 share only the source row that splits them) and goes through the horizontal
  // pass with the next few complete rows, so the rows cycle through kRowSlots rows of cols x nc floats. A
  // destination whose whole accumulator array (cols x H x nc) could not be addressed is refused as before.
  const double accCount = static_cast<double>(cols) * static_cast<double>(H) * static_cast<double>(nc);
  const std::ptrdiff_t accRow = cols * nc;
  const std::ptrdiff_t slots = std::min<std::ptrdiff_t>(kEnd - k0, kRowSlots);
  const bool addressable =
      accCount <= static_cast<double>(PTRDIFF_MAX / static_cast<std::ptrdiff_t>(sizeof(float)));
  const bool packed = v.srcChanStep == 1 && v.srcPixStep == nc;
  const bool planar = !packed && v.srcPixStep == 1;
  if (kWholePixelCells && addressable &&
      wholePixelCells<T>(px, py, sx, sy, W, H, nc, availCols - c0, availRows - r0, packed || planar)) {
    unitCellsKernel<T, Passes>(v, c0, r0, W, H, k0, kEnd, nc, planar, 1.0 / (sx * sy));
    *posX = outX;
    *posY = outY;
    return 1;
  }
  AlignedPtr<float> acc;
  AlignedPtr<ColumnStep> plan;
  if (addressable) acc = AlignedPtr<float>::allocate(slots * accRow);
  if (acc) plan = AlignedPtr<ColumnStep>::allocate(cols);
  if (!acc || !plan) {
    acc.reset();
    plan.reset();
    // Nothing is written, but the positions still move past this piece: a tiled call goes on with the next
    // piece, which must sample where the whole walk would.
    *posX = outX;
    *posY = outY;
    if (!v.silent)
      decimateReportSuperScratch(sizeof(T) == 1 ? ZOX_DEPTH_8U
                                                : (sizeof(T) == 2 ? ZOX_DEPTH_16U : ZOX_DEPTH_32F));
    return 0;
  }
  auto slot = [&](std::ptrdiff_t k) { return acc.get() + ((k - k0) % slots) * accRow; };

  // Accumulator layout: a pixel-order source whose pixels hold just the processed channels, and a plane-order
  // source, are read in contiguous runs, which the accumulators follow ([column][channel] resp.
  // [channel][column]); any other source is gathered sample by sample into [column][channel].
  const std::ptrdiff_t accPix = planar ? 1 : nc, accChan = planar ? cols : 1;
  const std::ptrdiff_t size = sizeof(T);
  // Accumulator row k = op(row k, source row r x w); rows outside the band are not accumulated.
  auto pass = [&](std::ptrdiff_t k, std::ptrdiff_t r, double w, int32_t op) {
    if (k < k0) return;
    float *a = slot(k);
    const std::ptrdiff_t base = (r0 + r) * v.srcRowStep + c0 * v.srcPixStep;
    auto run = [&](float *to, std::ptrdiff_t from, std::ptrdiff_t n) {
      const uint8_t *s = v.src + from * size;
      const bool unit = w == 1.0;
      switch (op * 2 + (unit ? 1 : 0)) {
        case kSet * 2:
          return verticalRun<T, kSet, false, Passes>(to, s, n, w);
        case kSet * 2 + 1:
          return verticalRun<T, kSet, true, Passes>(to, s, n, w);
        case kAddToZero * 2:
          return verticalRun<T, kAddToZero, false, Passes>(to, s, n, w);
        case kAddToZero * 2 + 1:
          return verticalRun<T, kAddToZero, true, Passes>(to, s, n, w);
        case kAdd * 2:
          return verticalRun<T, kAdd, false, Passes>(to, s, n, w);
        default:
          return verticalRun<T, kAdd, true, Passes>(to, s, n, w);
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
          Passes::template horizontal<T, 1, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 1;
          break;
        case 2:
          Passes::template horizontal<T, 2, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 2;
          break;
        case 3:
          Passes::template horizontal<T, 3, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 3;
          break;
        default:
          Passes::template horizontal<T, 4, R>(v, in, out, c, plan.get(), cols, accPix, accChan, W, n);
          c += 4;
          break;
      }
    }
  };
  auto finish = [&](const float *a, std::ptrdiff_t k) {
    finishRows(std::integral_constant<int, 1>(), &a, &k);
  };
  // Complete rows wait in their slots until a group of them can go through the horizontal pass together.
  std::ptrdiff_t pending = k0;  // rows [pending, k) are complete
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
  for (std::ptrdiff_t r = 0; r < rows && k < kEnd; ++r) {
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
        if (k == kEnd) break;
        weight = 1.0 - f;
      }
      b += sy;
      pass(k, r, weight, kSet);
      fresh = false;
    }
  }
  flush(k, true);
  // Rows the source ran out under: the current one as it stands, the rest all zero.
  if (k < kEnd) {
    float *a = slot(std::max(k, k0));
    if (k >= k0) {
      if (fresh) std::fill(a, a + accRow, 0.0f);
      finish(a, k);
    }
    std::fill(a, a + accRow, 0.0f);
    for (std::ptrdiff_t kk = std::max(k + 1, k0); kk < kEnd; ++kk) finish(a, kk);
  }
  *posX = outX;
  *posY = outY;
  return 1;
}

}  // namespace
}  // namespace zox
