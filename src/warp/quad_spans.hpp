// Destination-quadrangle geometry: clipping to the destination bounds, row spans, edge blending.
#pragma once

#include <cstdint>

#include "frame/frame.hpp"
#include "warp/perspective.hpp"
#include "zox.h"

namespace zox {

// The quadrangle clipped to the bounds (y >= top, y <= bottom, x >= left, x <= right, in that order), with
// vertices equal to their predecessor removed. Writes up to 8 vertices; returns their number (0: empty).
int32_t clipQuadrangle(const double *quad, const RectBounds &bounds, double *xs, double *ys);

// Rows yStart..yEnd and per row the first and last column inside the quadrangle (inclusive; last < first
// is an empty row). The arrays hold yEnd - yStart + 1 entries.
struct QuadSpans {
  int32_t yStart = 0, yEnd = -1;
  AlignedPtr<int32_t> first, last;
};

enum SpansResult : int32_t { kSpansDrawn = 0, kSpansEmpty = 1, kSpansNoMemory = 2 };
// orientation: 1 when the quadrangle's turns are positive (the decreasing chain is then the left boundary).
int32_t quadSpans(const double *quad, const RectBounds &bounds, int32_t orientation, QuadSpans *spans);

// Blends the pixel just outside each slanted edge of the clipped quadrangle with the pixel inside it.
// Untiled destinations are addressed directly, tiled ones one pixel access per tile request. The first
// refused tile ends the blending: pixels blended before it keep their new values, that pixel and the rest
// their old ones. Returns what ended it.
enum BlendResult : int32_t { kBlendDone = 0, kBlendReadRefused = 1, kBlendWriteRefused = 2 };
int32_t blendQuadEdges(ZoxImage *dstImage, const double *quad, const RectBounds &bounds, int32_t orientation);

}  // namespace zox
