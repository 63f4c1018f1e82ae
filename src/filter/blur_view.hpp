// The driver's side of the box kernels: one piece's headers turned into the plain view the kernels take.
#pragma once

#include <cstdint>

#include "filter/box_kernels.hpp"
#include "zox.h"

namespace zox {

// The view of a w x h piece: window (nCols + w by nRows + h pixels; its ROI's xOffset, yOffset are anchorX,
// anchorY and its coi the channel of interest), destination (its ROI places the piece, its coi names the
// first destination channel) and mask (1U, at least w by h, or null). Channels: the window's coi alone, or
// its channels less the alpha channel; both images addressed in the window's data order.
BoxView blurView(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                 int32_t nRows, int32_t nCols, int32_t anchorX, int32_t anchorY, float scale);

}  // namespace zox
