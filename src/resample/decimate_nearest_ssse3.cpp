// SSSE3 row of the nearest decimation of three-byte pixels: each group of up to five sampled pixels whose
// source bytes lie within 16 bytes moves as one unaligned load, one byte shuffle and one 16-byte store.
// Same bytes as the scalar copies by construction (each destination byte is a copy of one source byte);
// the bytes a store writes past its group are rewritten by the next group's store. Groups that all repeat
// one shuffle at fixed steps (an integer scale factor) keep it in a register instead of reading the table.
#include <tmmintrin.h>

#include "resample/decimate_nearest_rows.hpp"

namespace zox {
namespace {

void copy3Ssse3(const uint8_t *srow, const NearestGroups3 &g, std::ptrdiff_t count, uint8_t *drow) {
  if (g.uniform) {  // one shuffle for every group: no table read per group
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(g.shuffle[0]));
    const uint8_t *s = srow + g.window[0];
    const std::ptrdiff_t ws = g.windowStep, ds = 3 * g.pixelStep;
    for (std::ptrdiff_t q = 0; q < count; ++q, s += ws, drow += ds)
      _mm_storeu_si128(reinterpret_cast<__m128i *>(drow),
                       _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), m));
    return;
  }
  for (std::ptrdiff_t q = 0; q < count; ++q) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(srow + g.window[q]));
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(g.shuffle[q]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(drow + 3 * std::ptrdiff_t{g.first[q]}),
                     _mm_shuffle_epi8(s, m));
  }
}

}  // namespace

const DecimateNearestRow kDecimateNearestSsse3{"ssse3", Isa::ssse3, copy3Ssse3};

}  // namespace zox
