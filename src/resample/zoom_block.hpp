// Internal pieces of the enlargement shared by its driver (zoom.cpp), its position tables (zoom_tables.cpp)
// and its block runner (zoom_block.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.hpp"
#include "image/image.hpp"
#include "resample/zoom_kernels.hpp"

namespace zox {
namespace zoom {

// Nearest integer to (v + 0.00001) - 0.5, ties to even: in effect floor(v + 0.00001).
int32_t idx(double v);

// One axis of the mapping, in source pixels counted from the source region's origin.
struct Axis {
  double start = 0;     // position of destination pixel 0 (0.5 for nearest without an integer ratio)
  double map = 0;       // step per destination pixel
  int32_t count = 0;    // destination pixels (R or Q)
  int32_t lastUse = 0;  // last usable index (image edge, less what a source mask cuts off)
  int32_t lastMem = 0;  // last index inside the image
  int32_t origin = 0;   // source ROI offset
  int32_t size = 0;     // image width or height
};

// Per destination column (row): the tap index and the weights of the call's mode.
struct AxisTable {
  AlignedPtr<int32_t> tap;     // nearest: the index; bilinear: the first tap; cubic: F (taps F - 1 .. F + 2)
  AlignedPtr<int32_t> weight;  // bilinear 8U and 16U
  AlignedPtr<float> weightF;   // bilinear 32F
  AlignedPtr<CubicCoefficients> coef;  // cubic
  bool next = true;  // bilinear: a second tap exists (false when the image offers one column or row only)
};

// Fills the table of one axis, positions accumulated by addition from ax.start. False: no memory.
bool buildAxis(int32_t mode, bool fixedPoint, const Axis &ax, AxisTable *out);

// Source taps of destination pixels [first, first + n) on one axis: the smallest and largest index read.
void tapRange(int32_t mode, const AxisTable &t, int32_t first, int32_t n, int32_t *lo, int32_t *hi);

struct SrcView {
  const uint8_t *base;  // sample (minCol, minRow) of the first processed channel
  std::ptrdiff_t rowStep;
  std::ptrdiff_t planeStep;
  int32_t bit;  // 1U: bit offset of minCol
};

struct DstView {
  uint8_t *base;  // the block's first pixel, first processed channel
  std::ptrdiff_t rowStep;
  std::ptrdiff_t planeStep;
  int32_t bit;  // 1U: bit offset of the block's first pixel
};

// What a call settled before any block runs: mode, layout, the rectangle, the tables and the mask.
struct Context {
  int32_t mode = 0;
  int32_t depth = 0;
  bool pixelOrder = true;
  int32_t channels = 0;    // processed channels
  int32_t srcChannel = 0;  // first processed channel
  int32_t dstChannel = 0;
  int32_t srcPix = 1;  // element step between pixels
  int32_t dstPix = 1;
  int32_t srcX = 0, srcY = 0;  // source region origin
  int32_t dstX = 0, dstY = 0;  // destination rectangle origin
  int32_t width = 0, height = 0;
  AxisTable cols, rows;
  bool hasMask = false;
  MaskBits mask{};
};

// One block: destination pixels [bx, bx + bw) x [by, by + bh) of the call's rectangle, read from a source
// view whose first sample is the block's smallest tap (minCol, minRow).
struct BlockGeometry {
  SrcView src;
  DstView dst;
  int32_t minCol, maxCol, minRow;
  int32_t bx, by, bw, bh;
};

// The column tables of one block (element offsets, weights, coefficients), built once and then only read,
// so several row bands of the block may share them; and the kernels chosen for the call.
class BlockPlan {
 public:
  BlockPlan(const Context &cx, const BlockGeometry &g);
  // False when the tables could not be had (nothing was written then).
  bool build();

  const Context &cx;
  BlockGeometry g;
  int32_t ncRow = 1;              // elements per pixel in a packed row (pixel order: the processed channels)
  int32_t planes = 1;             // planes processed one after another (plane order)
  std::ptrdiff_t n = 0;           // elements of a packed row
  std::ptrdiff_t srcSpan = 0;     // elements of a source row that the taps read, from the first one
  bool direct = false;            // kernels write the destination rows themselves
  bool stageSource = false;       // source rows are copied to aligned memory before they are read
  bool rowsOverlap = false;       // destination rows overlap: written strictly one after the other
  bool pixelPass = false;         // 8U rows of 3 or 4 channels: the passes over whole pixels
  bool largeDestination = false;  // the block writes more than the caches hold
  AlignedPtr<int32_t> ofs;        // per element: first tap, in elements from the source view's row start
  AlignedPtr<int32_t> pixOfs;     // per pixel (pixel passes) / per pixel bit (1U)
  AlignedPtr<int16_t> w8;         // bilinear 8U weight pairs (per element, or per pixel for the pixel pass)
  AlignedPtr<int32_t> w16;        // bilinear 16U weight pairs
  AlignedPtr<float> wf;           // bilinear 32F weights
  AlignedPtr<CubicCoefficients> coef;  // cubic, per element
  const ZoomLinear8uRow *linear8u = nullptr;
  const ZoomLinear32fRow *linear32f = nullptr;
  const ZoomCubicHRow *cubicH = nullptr;
  const ZoomCubicVRow *cubicV = nullptr;

  // Bilinear 8U: the pixel pass over shuffle windows (windows.groups 0: not taken) with its arrays, and
  // whether both passes run at once (destination rows that share no source row).
  ZoomLinearWindows windows;
  AlignedPtr<uint8_t> windowData;
  bool fused = false;
};

// A band's own working memory: the rotating horizontal rows, the packed output row, the source stage.
struct RowScratch {
  AlignedPtr<uint8_t> rows, out, stage;
  std::ptrdiff_t stride = 0;  // elements between the rotating rows
  bool allocate(const BlockPlan &plan);
};

// Writes destination rows [first, end) of the block (counted from the block's first row). Every row comes
// out as the sequential walk makes it: the cache of horizontal rows starts empty at `first`.
void zoomRows(const BlockPlan &plan, RowScratch &scratch, int32_t first, int32_t end);

}  // namespace zoom
}  // namespace zox
