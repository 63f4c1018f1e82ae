// Perspective geometry of the warp: region rectangles, rectangle<->quadrangle transforms, quadrangle checks.
#pragma once

#include <cstdint>

#include "zox.h"

namespace zox {

// Inclusive bounds of a region: first and last column, first and last row.
struct RectBounds {
  int32_t left, top, right, bottom;
};

// The image's region (ROI or whole image) as inclusive bounds, optionally clipped to the image.
// False when the region is empty or, with clip, lies outside the image.
bool regionBounds(const ZoxImage *image, bool clip, RectBounds *bounds);

// Transform between the rectangle (left, top, right, bottom) and a quadrangle of eight doubles
// (x0 y0 x1 y1 x2 y2 x3 y3). direction 1: rectangle -> quadrangle (the forward matrix); direction 0: its
// adjugate (quadrangle -> rectangle, not scaled back). Returns the orientation flag (1: positive turn at P3).
// The rectangle must be at least 1 wide and high and the quadrangle accepted by checkQuadrangle.
int32_t perspectiveFromRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const double *quad,
                            int32_t direction, double *coeffs);

// The four corners (left,top) (right,top) (right,bottom) (left,bottom) mapped by the nine coefficients.
void mapRectCorners(const double *coeffs, double left, double top, double right, double bottom, double *quad);

// Quadrangle of the image's clipped region under the coefficients; reports failures, leaves quad alone then.
void zoxGetPerspectiveQuad(const ZoxImage *image, const double *coeffs, double *quad);

// 1: convex with all turns positive; 0: all negative; -4: concave or crossing; -5: degenerate or not finite.
int32_t checkQuadrangle(const double *quad);

}  // namespace zox
