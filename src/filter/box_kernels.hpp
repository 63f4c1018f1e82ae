// Box-sum kernels of the box blur: generic running-sum kernels per depth and the three-channel vector paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"
#include "zox.h"

namespace zox {

// One piece of the box blur as the kernels see it: byte addresses and byte steps, worked out by the driver
// (blurView in blur_view.hpp) from the window, destination and mask headers.
//   Window sample (column k, row r, channel c) of the piece: src + r * srcRow + k * srcPix + c * srcChan,
//   column 0 and row 0 being the top-left of output pixel (0, 0)'s box; destination sample (i, j, c) at
//   dst + j * dstRow + i * dstPix + c * dstChan; mask bit (i, j) of the row at mask + j * maskRow, bit
//   maskBit + i counted most significant first.
//   1U: src, dst and mask address rows; the first bit of each row is srcBit, dstBit, maskBit from it.
struct BoxView {
  const uint8_t *src;
  std::ptrdiff_t srcRow, srcPix, srcChan;
  uint8_t *dst;
  std::ptrdiff_t dstRow, dstPix, dstChan;
  int32_t channels;  // processed channels
  int32_t samples;   // pixel order: samples per window pixel (its nChannels); plane order: 1
  int32_t first;     // pixel order: index of the first processed sample within a window pixel
  bool planar;
  // Both images hold three processed channels in whole pixels (3 channels, or 4 with alpha; no channel
  // of interest), the shape the three-channel paths take.
  bool threeChannels;
  const uint8_t *mask;  // null without mask
  std::ptrdiff_t maskRow;
  int64_t srcBit, dstBit, maskBit;
  int32_t w, h, nRows, nCols;
  float scale;
  // Null, or a 32-byte aligned block of blurScratchBytes(view, depth) bytes that the kernel uses instead
  // of allocating its own (then it cannot fail).
  void *scratch;
  // A walk in strips: scratch holds the column sums the walk had at the row before src (the last row of
  // the previous strip); the kernel first makes the update of that row, reading the window row before
  // src, then goes on as the one walk would (see blurResumes for the kernels that can). walkHeight: the
  // height of the whole walk, which decides whether the three-channel paths take it (the same for every
  // strip).
  bool resume;
  int32_t walkHeight;
};

// The mean of an integer box sum, truncated toward zero, as the integer kernels store it: the sum times the
// scale in double precision (boxMeanDouble), or, for |sum| < 2^24, in single precision (boxMeanFloat). Both
// run under rounding toward zero (the kernels set it): the product then rounds down in magnitude, so it
// reaches an integer k exactly when the exact product does (k, at most 2^24, is representable); float(sum)
// is exact; so both truncate to the integer part of the exact product and give the same result.
inline int32_t boxMeanDouble(int64_t sum, float s) {
  return static_cast<int32_t>(static_cast<double>(sum) * static_cast<double>(s));
}
inline int32_t boxMeanFloat(int32_t sum, float s) {
  return static_cast<int32_t>(static_cast<float>(sum) * s);
}

// Whether the kernels of a depth can resume a walk on this view's shape: all but 1U and the 8U row-vector
// kernel on several planes (which share one scratch from plane to plane).
bool blurResumes(const BoxView &v, int32_t depth);

// The most scratch any kernel of the depth takes for the view: the block a caller can give every kernel.
std::ptrdiff_t blurScratchBytes(const BoxView &v, int32_t depth);

// Generic kernels return 1 when done and 0 when their scratch cannot be had. The three-channel paths
// return 0 when the piece does not qualify, -4 without scratch, 1 when done.
using BlurKernel = int32_t (*)(const BoxView &view);

int32_t ownBlur1u(const BoxView &v);
int32_t ownBlur8u(const BoxView &v);
int32_t ownBlur8s(const BoxView &v);
int32_t ownBlur16u(const BoxView &v);
int32_t ownBlur16s(const BoxView &v);
int32_t ownBlur32s(const BoxView &v);
int32_t ownBlur32f(const BoxView &v);

// The three-channel paths of the best row this processor runs.
int32_t ownBlur8uC3(const BoxView &v);
int32_t ownBlur32fC3(const BoxView &v);

// ---- inner routines of the vector paths ------------------------------------------------------------------
// A plain view of one qualifying piece: three channels, byte addresses and byte steps.
struct BlurVecArgs {
  const uint8_t *src;         // window top-left, first channel
  std::ptrdiff_t srcRowStep;  // bytes between rows
  std::ptrdiff_t srcStep;     // pixel order: bytes between pixels; plane order: bytes between planes
  int32_t srcChannels;        // pixel order: samples per window pixel (3, or 4 with alpha); plane order: 1
  uint8_t *dst;               // destination piece top-left, first channel
  std::ptrdiff_t dstRowStep;
  std::ptrdiff_t dstStep;  // as srcStep, for the destination
  const uint8_t *mask;     // first mask byte of the piece, or null
  std::ptrdiff_t maskRowStep;
  int32_t w, h, nRows, nCols;
  float scale;
  void *scratch;  // 32-byte aligned, blurVecScratchBytes() bytes
  // The scratch holds the column sums of the row before src (the last row of the previous strip): they
  // are brought to src's row by the update the walk makes there (src - srcRowStep is readable).
  bool resume;
};
// Scratch of an inner routine: column sums (w + nCols - 1 columns of the window) plus spare lanes.
std::ptrdiff_t blurVecScratchBytes(int32_t depth, int32_t order, int32_t srcChannels, int32_t w,
                                   int32_t nCols);

using BlurVecInner = void (*)(const BlurVecArgs &args);

// Scalar twins: they define the vector paths' results lane by lane.
void ownBlur8uC3PixelScalar(const BlurVecArgs &args);
void ownBlur8uC3PlaneScalar(const BlurVecArgs &args);
void ownBlur32fC3PixelScalar(const BlurVecArgs &args);
void ownBlur32fC3PlaneScalar(const BlurVecArgs &args);
#ifdef ZOX_HAVE_SSE2
void ownBlur32fC3PixelSse2(const BlurVecArgs &args);
void ownBlur32fC3PlaneSse2(const BlurVecArgs &args);
#endif

// A plain view of one pass of the row-vector kernel (8U or 16U): window rows of n samples per pixel, of
// which the processed channels are first..first+channels-1; byte steps on both sides.
struct BoxRows {
  const uint8_t *src;  // window top-left, first sample of the pixel
  std::ptrdiff_t srcRowStep;
  int32_t n;         // samples per window pixel in a row (nChannels in pixel order, 1 in plane order)
  int32_t first;     // offset of the first processed sample within a pixel
  int32_t channels;  // processed channels of this pass
  uint8_t *dst;      // destination piece top-left, first processed channel
  std::ptrdiff_t dstRowStep, dstPix, dstChan;  // bytes
  const uint8_t *mask;                         // first mask byte of the piece, or null
  std::ptrdiff_t maskRowStep;
  int32_t w, h, nRows, nCols;
  float scale;
  bool resume;  // the scratch holds the column sums of the row before src (see BoxView::resume)
};
// The lanes of a pass: 8U with 16-bit column and window sums (box <= 257 pixels), 16-bit column and 32-bit
// window sums (nRows <= 257, sums below 2^24), 32-bit both (sums below 2^24); 16U with 32-bit sums (below
// 2^31) and the single-precision product (sums below 2^24) or the double-precision one.
enum class RowLanes { u8Narrow, u8Mixed, u8Wide, u16Float, u16Double };
// Scratch of one pass of any lanes: column sums, their running prefix, one row of results.
std::ptrdiff_t boxRowsScratchBytes(int32_t n, int32_t w, int32_t nCols);
using BoxRowsFn = void (*)(const BoxRows &args, void *scratch, RowLanes lanes);
#ifdef ZOX_HAVE_SSE2
// Runs under rounding toward zero (set by the caller).
void boxRowsSse2(const BoxRows &args, void *scratch, RowLanes lanes);
#endif
#ifdef ZOX_HAVE_AVX2
// 16U lanes in 256-bit registers; the 8U lanes are the SSE2 ones.
void boxRowsAvx2(const BoxRows &args, void *scratch, RowLanes lanes);
#endif

// The three-channel paths' qualifying conditions: the shape (threeChannels), w >= 16, walkHeight >= 2, and
// for 8U a box of at most 256 pixels.
bool blurVectorQualifies(const BoxView &v, int32_t depth);

// ---- variant table ---------------------------------------------------------------------------------------
// The 8U and 16U kernels (every channel count and order) and the two three-channel vector paths, per
// instruction set. Scalar row: the generic 8U and 16U kernels and the lane-by-lane twins of the vector
// paths. SSE2 row: the row-vector kernel for 8U and 16U (also behind the three-channel 8U path: it gives the
// same bytes and measured twice as fast as three 16-bit lanes per column) and the 32F single-precision
// lanes. AVX2 row: the SSE2 row with 16U in 256-bit lanes.
struct BlurRow {
  const char *name;
  Isa isa;
  BlurKernel blur8u;
  BlurKernel blur16u;
  BlurKernel blur8uC3;
  BlurKernel blur32fC3;
};
const VariantTable<BlurRow> &blurVariants();

// The kernels the driver uses for a depth: the vector path (or null) and the generic kernel (null for a
// depth without kernels).
struct BlurKernelChoice {
  BlurKernel vector;
  BlurKernel generic;
};
BlurKernelChoice blurKernelsFor(int32_t depth);

}  // namespace zox
