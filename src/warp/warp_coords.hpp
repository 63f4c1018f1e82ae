// Source coordinates of one warp row, four pixels at a time in single precision.
#pragma once

#include <cstdint>

#include "frame/variant_table.hpp"

namespace zox {

// Fills the source x and y of pixels skip .. skip + count - 1 of a row whose pixel 0 has the denominator d,
// the numerators nx and ny, and whose steps per pixel are dd, dx and dy. Pixels go in groups of four from
// pixel 0: the first group's values are base + step * (0, 1, 2, 3), every further group adds 4 * step to the
// previous group's, so a row started at a later pixel reproduces the floats of the whole row exactly. For
// each pixel r = 1 / d (exact single-precision quotient), r' = r * (2 - d * r), x = r' * nx, y = r' * ny.
// x of pixel skip + j goes to out[j], its y to out[count + j].
using CoordRowFn = void (*)(float d, float nx, float ny, float dd, float dx, float dy, int32_t skip,
                            int32_t count, float *out);

struct CoordKernel {
  const char *name;
  Isa isa;
  CoordRowFn fn;
};

// The scalar twin, which defines the result (warp_coords.cpp).
void coordRowScalar(float d, float nx, float ny, float dd, float dx, float dy, int32_t skip, int32_t count,
                    float *out);

// Every variant built into this binary, the scalar twin first; best() is the one the library uses.
const VariantTable<CoordKernel> &coordTable();
// coordTable().best().fn.
CoordRowFn bestCoordKernel();

}  // namespace zox
