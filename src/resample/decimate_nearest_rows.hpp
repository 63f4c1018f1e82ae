// Nearest decimation of three-byte pixels (8U, three channels side by side on both sides) through byte
// shuffles: the groups of a chunk of sampled columns and the vector rows that copy them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"
#include "resample/decimate.hpp"

namespace zox {

constexpr std::ptrdiff_t kNearestChunk = 256;  // sampled columns per chunk

// Consecutive pixels of a chunk whose source pixels lie within 16 bytes: group q holds pixels
// first[q] .. first[q + 1] - 1 (at most five), read from the 16 bytes at window[q] of the source row and
// placed by shuffle[q] at the first 3 x (pixel count) bytes of a 16-byte store at pixel first[q].
struct NearestGroups3 {
  std::ptrdiff_t groups = 0;
  int32_t first[kNearestChunk + 1];
  std::ptrdiff_t window[kNearestChunk];
  alignas(16) uint8_t shuffle[kNearestChunk][16];
  // The groups the stores reach repeat the first one's shuffle, windowStep bytes and pixelStep pixels apart.
  bool uniform = false;
  std::ptrdiff_t windowStep = 0, pixelStep = 0;
};

// Copies groups [0, count) of a chunk from the source row srow to the destination row drow (pixel 0 of
// the chunk): every group's 16-byte store, in order, so each overwrites the spare bytes of the one before.
// The caller keeps the last store within the chunk's destination bytes and the last window within the
// source area. Null in the scalar row (no group is copied there).
using NearestCopy3 = void (*)(const uint8_t *srow, const NearestGroups3 &groups, std::ptrdiff_t count,
                              uint8_t *drow);

struct DecimateNearestRow {
  const char *name;
  Isa isa;
  NearestCopy3 copy3;
};
extern const DecimateNearestRow kDecimateNearestScalar;
extern const DecimateNearestRow kDecimateNearestSsse3;  // decimate_nearest_ssse3.cpp, where built
const VariantTable<DecimateNearestRow> &decimateNearestTable();

// The 8U nearest kernel with the given row (production takes decimateNearestTable().best()).
int32_t decimateNearest8u(const DecimateNearestRow &row, const DecimateView &view, float *posX, float *posY);

}  // namespace zox
