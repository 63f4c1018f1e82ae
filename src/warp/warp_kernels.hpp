// Row kernels of the perspective warp: per depth and data order, nearest / bilinear / cubic sampling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "warp/warp_coords.hpp"

namespace zox {

// The source as the kernels see it: a buffer (the image itself or a region read of it) addressed in source
// image coordinates. Every read is kept inside originX..lastX by originY..lastY.
struct WarpSource {
  const uint8_t *base;             // first processed channel of the pixel at (originX, originY)
  std::ptrdiff_t rowStep;          // bytes between rows
  std::ptrdiff_t pixelStep;        // bytes between pixels (not for 1U)
  std::ptrdiff_t channelStep;      // bytes between channels (not for 1U)
  int32_t originX, originY;        // image coordinates of the buffer's first pixel
  int32_t lastX, lastY;            // image coordinates of its last column and row, inclusive
  int32_t imageLastX, imageLastY;  // the image's last column and row: the window rules use these
  int32_t bitOffset;               // 1U: bit (most significant first) of the pixel at originX in its row
};

// The destination piece: frame columns colFirst..colLast, rows rowFirst..rowLast.
struct WarpDest {
  uint8_t *base;  // first processed channel of the frame pixel (colFirst, rowFirst)
  std::ptrdiff_t rowStep;
  std::ptrdiff_t pixelStep;
  std::ptrdiff_t channelStep;
  int32_t bitOffset;  // 1U: bit of frame column colFirst in the row at base
};

// What to draw. The coefficients map frame coordinates (destination region or destination image) to source
// image coordinates. Row values start at rowOrigin (w = c21 * rowOrigin + c22, and likewise a and b) and are
// carried from row to row by adding c21, c01, c11. With spans, row r draws spanFirst..spanLast[r - rowOrigin]
// and its coordinates start at the span's first column; without, they start at column 0. Either way only
// columns colFirst..colLast of rows rowFirst..rowLast are drawn.
struct WarpRows {
  double c[9];
  int32_t rowOrigin;
  int32_t rowFirst, rowLast;
  int32_t colFirst, colLast;
  const int32_t *spanFirst;
  const int32_t *spanLast;
  int32_t spanRows;                 // entries of the span arrays; rows past them draw nothing
  double left, top, right, bottom;  // source bounds of the bounds-testing kind
  int32_t channels;                 // processed channels
  int32_t mode;                     // ZOX_INTER_NN, ZOX_INTER_LINEAR or ZOX_INTER_CUBIC
  CoordRowFn coords;
  float *buffer;  // two floats per pixel of the widest drawn row
};

using WarpKernel = void (*)(const WarpSource &src, const WarpDest &dst, const WarpRows &rows);

// One row of one sampling routine: count pixels whose points are xs[j], ys[j], written from out on (outPixel
// bytes apart; outChannel and srcChannel bytes between channels).
using WarpRowFn = void (*)(const WarpSource &src, const WarpRows &rows, const float *xs, const float *ys,
                           int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
                           std::ptrdiff_t srcChannel);

// The row variants, one table per family, each row {name, instruction set, functions}: the scalar twin
// (which defines the result) first, each vector file exporting its own row (kXxxSse2 in xxx_sse2.cpp). The
// kernels take a vector row only where its fit condition holds for the buffer and bounds, else the scalar
// row; tests walk every row of every table. A row may leave an entry null: that case takes the next narrower
// row that has it.
//
// Bilinear 8U rows of pixel order with 1, 3 or 4 processed channels: rows[bounded][0, 1, 2 for 1, 3, 4
// channels]. Vector rows need bilinear8uVectorFits.
struct Bilinear8uRowKernel {
  const char *name;
  Isa isa;
  WarpRowFn rows[2][3];
};
const VariantTable<Bilinear8uRowKernel> &bilinear8uRowTable();
// Coordinates of the buffer and the bounds fit a float exactly and the buffer holds a 2 by 2 window.
bool bilinear8uVectorFits(const WarpSource &src, const WarpRows &rows);
// Cubic 8U rows of pixel order with 1, 3 or 4 processed channels: rows[bounded][0, 1, 2 for 1, 3, 4
// channels]. Vector rows take every buffer (where their vector form does not fit, they hand the row to a
// narrower row); a row may leave entries null.
struct Cubic8uRowKernel {
  const char *name;
  Isa isa;
  WarpRowFn rows[2][3];
};
const VariantTable<Cubic8uRowKernel> &cubic8uRowTable();
// Bilinear and cubic rows of one-channel 16U and 32F pixels (samples one sample apart): rows[0 bilinear,
// 1 cubic][0 16U, 1 32F][bounded]. Vector rows need floatRowVectorFits for their mode.
struct FloatRowKernel {
  const char *name;
  Isa isa;
  WarpRowFn rows[2][2][2];
};
const VariantTable<FloatRowKernel> &floatRowTable();
// bilinear8uVectorFits, and for cubic a buffer of at least four columns and rows.
bool floatRowVectorFits(const WarpSource &src, const WarpRows &rows, bool cubic);
// Nearest-neighbour rows of pixel order with 1, 3 or 4 processed channels: rows[0 8U, 1 16U, 2 32F][bounded]
// [0, 1, 2 for 1, 3, 4 channels]. Vector rows need bilinear8uVectorFits; a row may leave entries null.
struct NearestRowKernel {
  const char *name;
  Isa isa;
  WarpRowFn rows[3][2][3];
};
const VariantTable<NearestRowKernel> &nearestRowTable();

enum WarpKind : int32_t {
  kWarpInside = 0,    // source quadrangle inside the source bounds: no test
  kWarpBounded = 1,   // source quadrangle reaching out: pixels whose point is outside stay untouched
  kWarpDestQuad = 2,  // quadrangle in the destination: spans, no test
};

// Kernel for (kind, depth 8U / 16U / 32F, data order); null for other depths.
WarpKernel warpKernel(int32_t kind, int32_t depth, bool planeOrder);
// 1U kernels (nearest neighbour only).
WarpKernel warpKernel1u(int32_t kind);

// The 8U cubic weights: entry k (0..1536) holds nearest(16384 * L0(k / 512)) and nearest(16384 * L1(k / 512))
// for the Lagrange basis of the nodes 0, 1, 2, 3. Built once.
struct CubicWeights8u {
  int16_t w0, w1;
};
const CubicWeights8u *cubicTable8u();
// The same weights in window order, eight bytes per entry (vector rows load one entry per point): entry k
// holds T[k].w0, T[k].w1, T[1536 - k].w1, T[1536 - k].w0 of cubicTable8u. Built once.
struct alignas(8) CubicWeights8uQuad {
  int16_t w[4];
};
const CubicWeights8uQuad *cubicQuadTable8u();

}  // namespace zox
