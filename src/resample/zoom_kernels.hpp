// Row kernels of the enlargement: nearest-neighbour gathers, bilinear and cubic passes over one row.
//
// Every kernel works on element offsets that the driver has already expanded per output element
// (pixel order: one entry per pixel and processed channel; plane order: one per pixel), so the
// inner loops carry no branch on depth, mode, channel count or data order.
//
// Arithmetic (w, a are 14-bit fixed-point weights with 16384 for 1.0; a weight of -1 occurs for a
// position a hair below an integer and is applied as it stands):
//   8U  horizontal  h = floor((s[E] * (16384 - w) + s[E + next] * w) / 2^8)   int32 sum, int16 row
//   8U  vertical    r = floor((h0 * (16384 - a) + h1 * a) / 2^20)            int32 sum, saturated 0..255
//   16U horizontal  h = floor(((s[E] >> 1) * (16384 - w) + (s[E + next] >> 1) * w) / 2^14)   int32 row
//   16U vertical    r = floor((h0 * (16384 - a) + h1 * a) / 2^13)            int32 sum, saturated 0..65535
//   32F horizontal  h = s[E] + w * (s[E + next] - s[E])                      float, left to right
//   32F vertical    r = (1 - a) * h0 + a * h1                                float
//                   (where both products are NaN the sum is one of them: IEEE 754 leaves the choice open)
// The divisions by powers of two round toward minus infinity (an arithmetic shift); no sum can leave
// 32 bits. Saturation only matters where a -1 weight pushes a sum just outside the depth's range.
//
// Cubic (Newton forward differences through f0..f3 at -1, 0, 1, 2, fraction t as a float):
//   c1 = float(t + 1), c2 = float((t + 1) * t * 0.5), c3 = float(c2 * (t - 1) * k), k = float(1/3),
//   all in double from the float t (c3 from the rounded c2);
//   d1 = float(f1 - f0), d2 = float((f2 - f1) - d1), d3 = float((f1 + (f3 - 2 * f2)) - d2) in double;
//   v = ((f0 + c1 * d1) + c2 * d2) + c3 * d3 in double.
//   Horizontal values are stored as floats. Vertical: 8U/16U store the nearest integer to
//   (v + 0.00001) - 0.5, ties to even, saturated to the depth's range; 32F stores float(v).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"

namespace zox {

// The three cubic coefficients of a fraction t (already rounded to float).
struct CubicCoefficients {
  float c1, c2, c3;
};
CubicCoefficients cubicCoefficients(float t);

// Nearest integer to (v + 0.00001) - 0.5, ties to even, saturated to [lo, hi] (0 <= lo <= hi).
int32_t roundShifted(double v, int32_t lo, int32_t hi);

// ---- nearest neighbour ------------------------------------------------------------------------------------
// out[k] = row[ofs[k]] for k < n.
template <class T>
void zoomNearestRow(const T *row, const int32_t *ofs, int32_t n, T *out);

// 1U: destination bit (dstBit + k) = source bit srcBits[k] (counted from srcRow's bit 7), k < n; written
// only where the mask bit (maskBit + k) is set when maskRow is not null. Bits outside stay as they are.
void zoomNearestRow1u(const uint8_t *srcRow, const int32_t *srcBits, int32_t n, uint8_t *dstRow,
                      int32_t dstBit, const uint8_t *maskRow, int32_t maskBit);

// ---- bilinear ---------------------------------------------------------------------------------------------
// 8U passes: weights hold the pair (16384 - w, w) per element.
using ZoomLinear8uH = void (*)(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t n,
                               int32_t next, int16_t *out);
using ZoomLinear8uV = void (*)(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out);

// The horizontal pass over whole pixels of nc (3 or 4) elements that share one weight pair: element c of
// pixel j is out[j * nc + c] from row[ofs[j] + c] and row[ofs[j] + c + next] (next 1 .. 4) with the pair
// weights[2 * j], weights[2 * j + 1]; the same values as the element pass on the expanded tables.
using ZoomLinear8uHPixels = void (*)(const uint8_t *row, const int32_t *ofs, const int16_t *weights,
                                     int32_t pixels, int32_t nc, int32_t next, int16_t *out);

void zoomLinear8uHScalar(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t n,
                         int32_t next, int16_t *out);
void zoomLinear8uHPixelsScalar(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t pixels,
                               int32_t nc, int32_t next, int16_t *out);
void zoomLinear8uVScalar(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out);
// The SSE2 element passes, which the AVX2 row shares (built with the SSE2 variants).
void zoomLinear8uHSse2(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t n,
                       int32_t next, int16_t *out);
void zoomLinear8uVSse2(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out);

// The pixel pass's tables rearranged for byte shuffles (zoom_linear_windows.cpp): the row's elements in
// groups of 16 whose taps lie in 16-byte windows of the source row, one window per 4 elements (or per 8
// where `shared`). Per group g: base[4g .. 4g + 3], the window byte offsets of elements 0-3, 8-11, 4-7 and
// 12-15; pick[64g .. 64g + 63], per element the positions (s[E], zero, s[E + next], zero) in its window,
// the first 32 bytes for elements 0-3 and 8-11, the next 32 for 4-7 and 12-15; weights[32g .. 32g + 31],
// the elements' pairs (16384 - w, w) in the same order. The pixels from tailPixel on (the elements after
// the last whole group, from the start of their pixel) go through the scalar twin.
struct ZoomLinearWindows {
  int32_t groups = 0;
  int32_t tailPixel = 0;
  bool shared = false;  // base[4g] == base[4g + 2] and base[4g + 1] == base[4g + 3]: two loads per group
  int32_t *base = nullptr;
  int8_t *pick = nullptr;
  int16_t *weights = nullptr;
};
// Groups of a row of `pixels` pixels of nc elements.
inline int32_t zoomLinearWindowGroups(int32_t pixels, int32_t nc) { return pixels * nc / 16; }
// Fills w (its arrays hold zoomLinearWindowGroups(pixels, nc) groups) from the pixel pass's tables. False
// when the taps of some group do not fit its windows, or the row reads fewer than 16 bytes; the pixel pass
// then stays. Windows start no earlier than the row and end no later than the last byte any pixel reads.
bool zoomLinearWindowsBuild(const int32_t *ofs, const int16_t *weights, int32_t pixels, int32_t nc,
                            int32_t next, ZoomLinearWindows &w);
// The pixel pass on the windows of a plan built from the same ofs and weights: the same values.
using ZoomLinear8uHWindows = void (*)(const uint8_t *row, const ZoomLinearWindows &w, const int32_t *ofs,
                                      const int16_t *weights, int32_t pixels, int32_t nc, int32_t next,
                                      int16_t *out);

// Both passes in one for a destination row whose two source rows no neighbouring destination row reads:
// out[k] is the vertical pass's value (weight a) on the window pass's values of rows r0 and r1, which stay
// in registers. Tails through the scalar twins.
using ZoomLinear8uRowFused = void (*)(const uint8_t *r0, const uint8_t *r1, const ZoomLinearWindows &w,
                                      const int32_t *ofs, const int16_t *weights, int32_t pixels, int32_t nc,
                                      int32_t next, int32_t a, uint8_t *out);

// The AVX2 window and vertical passes (zoom_linear_avx2.cpp), which the AVX2 row takes.
void zoomLinear8uHWindowsAvx2(const uint8_t *row, const ZoomLinearWindows &w, const int32_t *ofs,
                              const int16_t *weights, int32_t pixels, int32_t nc, int32_t next, int16_t *out);
void zoomLinear8uVAvx2(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out);
void zoomLinear8uRowFusedAvx2(const uint8_t *r0, const uint8_t *r1, const ZoomLinearWindows &w,
                              const int32_t *ofs, const int16_t *weights, int32_t pixels, int32_t nc,
                              int32_t next, int32_t a, uint8_t *out);

struct ZoomLinear8uRow {
  const char *name;
  Isa isa;
  ZoomLinear8uH horizontal;
  ZoomLinear8uV vertical;
  ZoomLinear8uHPixels horizontalPixels;
  ZoomLinear8uHWindows horizontalWindows;  // null where a variant has none (the pixel pass runs)
  ZoomLinear8uRowFused rowFused;           // null where a variant has none (the two passes run)
};
// Every variant built into this binary, the scalar twin first; best() is the one the library runs.
const VariantTable<ZoomLinear8uRow> &zoomLinear8uTable();

// 16U passes: weights hold the pair (16384 - w, w) per element.
void zoomLinear16uH(const uint16_t *row, const int32_t *ofs, const int32_t *weights, int32_t n, int32_t next,
                    int32_t *out);
void zoomLinear16uV(const int32_t *h0, const int32_t *h1, int32_t n, int32_t a, uint16_t *out);

// 32F passes: weights hold w per element.
void zoomLinear32fH(const float *row, const int32_t *ofs, const float *weights, int32_t n, int32_t next,
                    float *out);
void zoomLinear32fV(const float *h0, const float *h1, int32_t n, float a, float *out);
// The 32F passes as a table of variants (the scalar twins zoomLinear32fH and zoomLinear32fV first): the same
// float operations in the same order on every element.
using ZoomLinear32fH = void (*)(const float *row, const int32_t *ofs, const float *weights, int32_t n,
                                int32_t next, float *out);
using ZoomLinear32fV = void (*)(const float *h0, const float *h1, int32_t n, float a, float *out);
struct ZoomLinear32fRow {
  const char *name;
  Isa isa;
  ZoomLinear32fH horizontal;
  ZoomLinear32fV vertical;
  // The vertical pass for destinations much larger than the caches: the same values, written with stores
  // that do not first read the destination (the scalar twin where a variant has none).
  ZoomLinear32fV verticalLarge;
};
// Destination bytes from which a call takes the passes for destinations larger than the caches.
constexpr int64_t kZoomLargeDestinationBytes = int64_t(4) << 20;
const VariantTable<ZoomLinear32fRow> &zoomLinear32fTable();

// ---- cubic ------------------------------------------------------------------------------------------------
// out[k] = cubic through row[ofs[k] - step], row[ofs[k]], row[ofs[k] + step], row[ofs[k] + 2 * step]
// with coefficients coef[k].
template <class T>
void zoomCubicH(const T *row, const int32_t *ofs, const CubicCoefficients *coef, int32_t n, int32_t step,
                float *out);
// out[k] = cubic through r0[k] .. r3[k] with coefficients c, stored as T.
template <class T>
void zoomCubicV(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                const CubicCoefficients &c, T *out);

// The horizontal 8U cubic pass over whole pixels of nc (3 or 4) elements that share one set of
// coefficients: element c of pixel j is out[j * nc + c], the cubic through row[ofs[j] + c + m * step]
// (m = -1 .. 2, step 1 .. 4) with coef[j]; the same values as zoomCubicH on the expanded tables. A table of
// variants, the scalar twin first.
using ZoomCubicHPixels8u = void (*)(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                                    int32_t pixels, int32_t nc, int32_t step, float *out);
void zoomCubicHPixels8uScalar(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                              int32_t pixels, int32_t nc, int32_t step, float *out);
struct ZoomCubicHRow {
  const char *name;
  Isa isa;
  ZoomCubicHPixels8u pixels8u;
};
const VariantTable<ZoomCubicHRow> &zoomCubicHTable();

// The vertical cubic 8U pass for several destination rows that interpolate the same four source rows:
// out[m][k] is zoomCubicV's value with the coefficients c[m], m < rows. The vector variants take the
// differences of the four rows once for up to kZoomCubicRowsMax rows; the values are the one-row pass's.
constexpr int32_t kZoomCubicRowsMax = 4;
void zoomCubicV8uRowsScalar(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                            const CubicCoefficients *c, int32_t rows, uint8_t *const *out);

// The vertical cubic pass per output depth, as a table of variants (the scalar twin first).
struct ZoomCubicVRow {
  const char *name;
  Isa isa;
  void (*v8u)(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
              const CubicCoefficients &c, uint8_t *out);
  void (*v16u)(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
               const CubicCoefficients &c, uint16_t *out);
  void (*v32f)(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
               const CubicCoefficients &c, float *out);
  void (*v8uRows)(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                  const CubicCoefficients *c, int32_t rows, uint8_t *const *out);
};
const VariantTable<ZoomCubicVRow> &zoomCubicVTable();

}  // namespace zox
