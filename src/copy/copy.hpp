// Internal interface of the copy subsystem.
#pragma once

#include <cstdint>

#include "zox.h"

namespace zox {

// Sets the samples of the image's region to value where its mask image is set (everywhere without a mask):
// for 1U, value is taken as 0 or 1 and the bits are cleared or set. Neither the header nor its mask image is
// written. Reports as "zoxSet"; returns 0, or the negative status when something failed.
int32_t zoxSet(ZoxImage *image, int32_t value);

}  // namespace zox
