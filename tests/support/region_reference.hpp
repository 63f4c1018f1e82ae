// A sample-by-sample model of the region read: what lies at any image coordinate under the border modes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/support.hpp"

namespace zoxtest {

// Coordinate c outside 0..n-1 mapped by a border mode's low two bits (clamp, mirror with the edge sample
// repeated, repeat); not for ZOX_BORDER_FILL.
int64_t referenceBorderCoord(int64_t c, int64_t n, int32_t mode);

// Resolves image coordinate (X, Y): rows above (below) the image follow the top (bottom) side for both
// coordinates, rows inside follow the left and right sides for columns outside. Returns the side (0..3)
// whose fill constant stands there, or -1 with the source pixel in *sx, *sy.
int32_t referenceBorderSample(const ZoxImage *img, int64_t X, int64_t Y, int64_t *sx, int64_t *sy);

// The w x h region at (x, y) of a plain image as the region read lays it out (planes x h rows of *rowStep
// bytes, the row's bytes rounded up to the alignment; padding zero), with each depth's fill pattern.
std::vector<uint8_t> referenceRegion(const Image &plain, int32_t x, int32_t y, int32_t w, int32_t h,
                                     int32_t *rowStep);

}  // namespace zoxtest
