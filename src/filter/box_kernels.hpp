// Box-sum kernels of the box blur: generic running-sum kernels per depth and the three-channel vector paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"
#include "zox.h"

namespace zox {

// kernel(window, destination, mask or null, w, h, nRows, nCols, anchorX, anchorY, scale).
// The window holds (nCols + w) by (nRows + h) pixels; its ROI gives anchorX, anchorY and the channel of
// interest. The destination's ROI places the piece and its coi names the first destination channel. Generic
// kernels return 1 when done and 0 when their scratch cannot be had. Vector paths return 0 when the piece
// does not qualify, -4 without scratch, 1 when done.
using BlurKernel = int32_t (*)(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w,
                               int32_t h, int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY,
                               float scale);

int32_t ownBlur1u(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, float);
int32_t ownBlur8u(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, float);
int32_t ownBlur8s(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, float);
int32_t ownBlur16u(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, float);
int32_t ownBlur16s(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, float);
int32_t ownBlur32s(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, float);
int32_t ownBlur32f(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, float);

// The vector paths with the best inner routines of this build (SSE2 on x86, the scalar twins elsewhere).
int32_t ownBlur8uC3(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t,
                    int32_t, int32_t, float);
int32_t ownBlur32fC3(const ZoxImage *, ZoxImage *, const ZoxImage *, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t, float);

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

// A plain view of one pass of the 8U row-vector kernel: window rows of n samples per pixel, of which the
// processed channels are first..first+channels-1; byte steps on both sides.
struct Box8uRows {
  const uint8_t *src;  // window top-left, first sample of the pixel
  std::ptrdiff_t srcRowStep;
  int32_t n;         // samples per window pixel in a row (nChannels in pixel order, 1 in plane order)
  int32_t first;     // offset of the first processed sample within a pixel
  int32_t channels;  // processed channels of this pass
  uint8_t *dst;      // destination piece top-left, first processed channel
  std::ptrdiff_t dstRowStep, dstPix, dstChan;
  const uint8_t *mask;  // first mask byte of the piece, or null
  std::ptrdiff_t maskRowStep;
  int32_t w, h, nRows, nCols;
  float scale;
};
#ifdef ZOX_HAVE_SSE2
// Scratch of one pass: column sums, their running prefix, window sums, one row of results.
std::ptrdiff_t box8uRowsScratchBytes(int32_t n, int32_t w, int32_t nCols, bool wide);
// Exact integer box sums with 16-bit lanes (wide false: nRows * nCols <= 257) or 32-bit lanes (sums below
// 2^24), results converted as the vector paths do; runs under rounding toward zero (set by the caller).
void box8uRowsSse2(const Box8uRows &args, void *scratch, bool wide);
#endif

// The vector paths' qualifying conditions (w >= 16, h >= 2, three processed channels, no coi, ...).
bool blurVectorQualifies(const ZoxImage *window, const ZoxImage *dst, int32_t w, int32_t h, int32_t nRows,
                         int32_t nCols);

// A vector driver with explicit inner routines for pixel and plane order (tests reach every variant).
int32_t blurVector(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                   int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale,
                   BlurVecInner pixelInner, BlurVecInner planeInner);

// ---- variant table ---------------------------------------------------------------------------------------
// The 8U kernel (every channel count and order) and the two three-channel vector paths, per instruction set.
// Scalar row: the generic 8U kernel and the lane-by-lane twins of the vector paths. SSE2 row: the 8U
// row-vector kernel (also behind the three-channel 8U path: it gives the same bytes and measured twice as
// fast as three 16-bit lanes per column) and the 32F single-precision lanes.
struct BlurRow {
  const char *name;
  Isa isa;
  BlurKernel blur8u;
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
