// Internal interface of decimate-with-blur: the piece view handed to the streaming kernels, the kernel entry
// points and the table of 8U vector routines (scalar twins define the bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"
#include "zox.h"

namespace zox {
namespace dblur {

enum Mode : int32_t { kNearest = 0, kLinear = 1, kCubic = 2 };

// Extra box positions that a sampled index needs to its right/below: B(c) only, B(c), B(c+1), or
// B(c-1) .. B(c+2) (the walk starts one position earlier for cubic, so those are walked positions c .. c+3).
inline int32_t neighbourReach(int32_t mode) { return mode == kCubic ? 3 : mode; }

// Source samples as the kernel sees them: a readable rectangle of width x height pixels; everything outside
// it reads as 0. Walked column 0 / row 0 lie at readable (originX, originY), which may be negative.
struct SourceView {
  const uint8_t *data;         // first processed channel's sample of readable pixel (0, 0); 1U: row 0's byte
  std::ptrdiff_t rowStep;      // bytes
  std::ptrdiff_t channelStep;  // bytes from one channel to the next (sample size, or one plane)
  int32_t pixStep;             // elements per pixel
  int32_t bitX;                // 1U: bit offset of readable column 0
  int32_t width, height;
  int32_t originX, originY;
};

struct DestView {
  uint8_t *data;  // first processed channel's sample of the piece's first pixel; 1U: the row's byte
  std::ptrdiff_t rowStep;
  std::ptrdiff_t channelStep;
  int32_t pixStep;
  int32_t bitX;  // 1U: bit offset of the piece's first pixel
};

// One piece: destination cols x rows, each sampling box position (colIndex, rowIndex) counted in walked
// columns/rows; the box at walked position (x, t) covers walked columns x .. x+xMask-1, rows t .. t+yMask-1.
// A pixel uses the boxes at its position .. position + neighbourReach(mode) along each axis (for cubic the
// first of them is the -1 neighbour: the walk starts one column and one row before the sampled index).
struct Piece {
  SourceView src;
  DestView dst;
  int32_t channels;
  int32_t lanes;  // 1: channel by channel; else interleaved pixels of `lanes` samples summed side by side
  int32_t cols, rows;
  const int32_t *colIndex;
  const float *colFrac;  // linear and cubic
  const int32_t *rowIndex;
  const float *rowFrac;
  int32_t xMask, yMask;
  int32_t spanW;  // walked columns (>= the last needed box position + xMask)
  float scale;    // 1 / (xMask * yMask) in single precision
};

// Scratch that a piece needs, in bytes (one aligned block carved by the kernel).
std::ptrdiff_t scratchBytes(int32_t spanW, int32_t cols, int32_t lanes);

// ---- 8U vector routines ---------------------------------------------------------------------------------
// Column-sum update over n walked columns: col[k] = (col[k] - leave[k * pixStep]) + enter[k * pixStep]; a
// null row is left out.
using ColumnUpdate8u = void (*)(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n,
                                int32_t pixStep);
// Fresh column sums of a box of one or two rows: col[k] = a[k * pixStep] + b[k * pixStep]; a null row counts
// 0.
using ColumnSet8u = void (*)(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep);
// Nearest row output: dst[i * pixStep] = low 8 bits of trunc((float)box[i] * s).
using RowNearest8u = void (*)(uint8_t *dst, int32_t pixStep, const int32_t *box, int32_t n, float s);
// Linear row output: trunc of ((h1 - h0) * fy + h0) * s, saturated to 0..255.
using RowLinear8u = void (*)(uint8_t *dst, int32_t pixStep, const float *h0, const float *h1, int32_t n,
                             float fy, float s);
// Cubic row output: trunc of (((w0 h0 + w1 h1) + w2 h2) + w3 h3) * s, saturated to 0..255.
using RowCubic8u = void (*)(uint8_t *dst, int32_t pixStep, const float *const *h, int32_t n, const float *w,
                            float s);

// Box sums at the sampled columns of one row, pixel-major. col holds `lanes` interleaved lanes per walked
// column (lane c of column k at col[k * lanes + c]); the box sum at position x is
// B(x, c) = col[x * lanes + c] + .. + col[(x + window - 1) * lanes + c] (window = xMask over column sums, or
// 1 over box sums already formed). Vector variants may read up to 3 entries past the last one used and write
// up to 3 entries past out[cols * lanes - 1] (scratch slack); the values there mean nothing. Nearest: out[i *
// lanes + c] = B(colIndex[i], c).
using SampleNearest8u = void (*)(int32_t *out, const int32_t *col, const int32_t *colIndex, int32_t cols,
                                 int32_t lanes, int32_t window);
// Linear: h[i * lanes + c] = b0 + fx[i] * (b1 - b0), bq = (float)B(colIndex[i] + q, c).
using SampleLinear8u = void (*)(float *h, const int32_t *col, const int32_t *colIndex, const float *fx,
                                int32_t cols, int32_t lanes, int32_t window);
// Cubic: h[i * lanes + c] = ((w0 b0 + w1 b1) + w2 b2) + w3 b3, wq = wx[4 * i + q], bq as for linear.
using SampleCubic8u = void (*)(float *h, const int32_t *col, const int32_t *colIndex, const float *wx,
                               int32_t cols, int32_t lanes, int32_t window);

// Nearest output of whole pixels: dst[i * lanes + c] = low 8 bits of trunc((float)B(colIndex[i], c) * s), B
// as for sampleNearest (the destination holds exactly cols * lanes bytes of the row; nothing else is
// written).
using NearestPixels8u = void (*)(uint8_t *dst, const int32_t *col, const int32_t *colIndex, int32_t cols,
                                 int32_t lanes, int32_t window, float s);

struct Kernels8u {
  const char *name;
  Isa isa;
  ColumnUpdate8u columnUpdate;
  RowNearest8u rowNearest;
  RowLinear8u rowLinear;
  RowCubic8u rowCubic;
  SampleNearest8u sampleNearest;
  SampleLinear8u sampleLinear;
  SampleCubic8u sampleCubic;
  ColumnSet8u columnSet;
  NearestPixels8u nearestPixels;
};
// The variant table: scalar first, then the vector rows this build makes (decimate_blur_kernels_<isa>.cpp).
const VariantTable<Kernels8u> &kernels8uTable();
// The row of that name when it is built and runs on this processor, else null.
const Kernels8u *kernels8u(const char *name);
// The row the library uses: the widest one the processor runs.
const Kernels8u &defaultKernels8u();

// Scalar twins (decimate_blur_kernels.cpp) and SSE2 variants (decimate_blur_kernels_sse2.cpp).
void columnUpdate8uScalar(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n,
                          int32_t pixStep);
void rowNearest8uScalar(uint8_t *dst, int32_t pixStep, const int32_t *box, int32_t n, float s);
void rowLinear8uScalar(uint8_t *dst, int32_t pixStep, const float *h0, const float *h1, int32_t n, float fy,
                       float s);
void rowCubic8uScalar(uint8_t *dst, int32_t pixStep, const float *const *h, int32_t n, const float *w,
                      float s);
void columnSet8uScalar(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep);
void nearestPixels8uScalar(uint8_t *dst, const int32_t *col, const int32_t *colIndex, int32_t cols,
                           int32_t lanes, int32_t window, float s);
void sampleNearest8uScalar(int32_t *out, const int32_t *col, const int32_t *colIndex, int32_t cols,
                           int32_t lanes, int32_t window);
void sampleLinear8uScalar(float *h, const int32_t *col, const int32_t *colIndex, const float *fx,
                          int32_t cols, int32_t lanes, int32_t window);
void sampleCubic8uScalar(float *h, const int32_t *col, const int32_t *colIndex, const float *wx, int32_t cols,
                         int32_t lanes, int32_t window);
extern const Kernels8u kKernels8uScalar;
extern const Kernels8u kKernels8uSse2;  // the rows of the vector files; listed only where they are built
extern const Kernels8u kKernels8uAvx2;
// The SSE2 routines, which the AVX2 row shares, and the AVX2 column sums.
namespace sse2 {
void columnUpdate8uSse2(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n, int32_t pixStep);
void columnSet8uSse2(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep);
void rowNearest8uSse2(uint8_t *dst, int32_t pixStep, const int32_t *box, int32_t n, float s);
void rowLinear8uSse2(uint8_t *dst, int32_t pixStep, const float *h0, const float *h1, int32_t n, float fy,
                     float s);
void rowCubic8uSse2(uint8_t *dst, int32_t pixStep, const float *const *h, int32_t n, const float *w, float s);
void sampleNearest8uSse2(int32_t *out, const int32_t *col, const int32_t *colIndex, int32_t cols,
                         int32_t lanes, int32_t window);
void sampleLinear8uSse2(float *h, const int32_t *col, const int32_t *colIndex, const float *fx, int32_t cols,
                        int32_t lanes, int32_t window);
void sampleCubic8uSse2(float *h, const int32_t *col, const int32_t *colIndex, const float *wx, int32_t cols,
                       int32_t lanes, int32_t window);
void nearestPixels8uSse2(uint8_t *dst, const int32_t *col, const int32_t *colIndex, int32_t cols,
                         int32_t lanes, int32_t window, float s);
}  // namespace sse2
void columnUpdate8uAvx2(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n, int32_t pixStep);
void columnSet8uAvx2(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep);

// ---- kernels ---------------------------------------------------------------------------------------------
// Runs the kernel of (depth, mode) over one piece. wide: 64-bit box sums (the box's largest sum leaves 32
// bits). Depths other than 1U, 8U, 16U and 32F run nothing; 1U is nearest only.
void runPiece(int32_t depth, int32_t mode, bool wide, const Piece &piece, void *scratch, const Kernels8u &k8);

// ---- driver ----------------------------------------------------------------------------------------------
// zoxDecimateBlur with a chosen 8U kernel variant (the export uses the default one).
int32_t decimateBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                     int32_t ySrc, int32_t interpolate, int32_t xMaskSize, int32_t yMaskSize,
                     const Kernels8u &k8);

}  // namespace dblur
}  // namespace zox
