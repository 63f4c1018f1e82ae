// Internal interface of the enlargement: zoxZoom resamples by rational factors with nearest, bilinear or
// cubic interpolation, honouring masks and tiles; zoxResize routes to it.
#pragma once

#include <cstdint>

#include "zox.h"

namespace zox {

// Reports as "zoxZoom"/zoxZoom. Returns the result of the report that ended the call, the negative thread
// status when the checks left one, 1 when the work was done, 0 when there was nothing to write.
int32_t zoxZoom(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                int32_t ySrc, int32_t interpolate);

}  // namespace zox
