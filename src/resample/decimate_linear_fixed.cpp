// Integer linear decimation (fractions in 1/64): the scalar row of its table, which defines the result the
// vector rows reproduce, and the shuffle windows those rows read through.
//
// Arithmetic (see decimate_linear_fixed.hpp for why it equals the double kernels): in int32,
//   horizontal h = (64 - F)*left + F*right (at most 16320 for 8U, kept in int16);
//   vertical   v = ((64 - G)*h0 + G*h1) >> 12 (at most 255), stored as a byte.
#include "resample/decimate_linear_fixed.hpp"

#include <algorithm>

#include "resample/decimate_kernel_parts.hpp"

namespace zox {
namespace {

// Scalar reference for the horizontal pass. With weight 16, left 100 and right 200, h is 48*100 +
// 16*200 = 8000, which is 125 in 1/64 units; the scaling stays in until the vertical pass.
void horizontalScalar(const uint8_t *srow, const FixedColumns &cols, std::ptrdiff_t e0, std::ptrdiff_t e1,
                      int16_t *h) {
  for (std::ptrdiff_t e = e0; e < e1; ++e) {
    h[e] = static_cast<int16_t>(fixedBlend(srow[cols.off0[e]], srow[cols.off1[e]], cols.weight[e]));
  }
}

// Both passes leave a factor of 64, so one shift by 12 removes them together. Two rows of 16320
// give 64*16320 >> 12 = 255, so the byte cast loses nothing.
void verticalScalar(const int16_t *h0, const int16_t *h1, std::ptrdiff_t m, int32_t g, uint8_t *out) {
  for (std::ptrdiff_t e = 0; e < m; ++e)
    out[e] = static_cast<uint8_t>(fixedBlend(h0[e], h1[e], g) >> (2 * kFixedBits));
}

const DecimateLinearFixedRow *const kRows[] = {
    &kDecimateLinearFixedScalar,
#if defined(ZOX_HAVE_SSSE3)
    &kDecimateLinearFixedSsse3,
#endif
#if defined(ZOX_HAVE_AVX2)
    &kDecimateLinearFixedAvx2,
#endif
};
const VariantTable<DecimateLinearFixedRow> kTable(kRows);

}  // namespace

const DecimateLinearFixedRow kDecimateLinearFixedScalar{"scalar", Isa::scalar, horizontalScalar,
                                                        verticalScalar};

const VariantTable<DecimateLinearFixedRow> &decimateLinearFixedTable() { return kTable; }

bool FixedScratch::reserve(std::ptrdiff_t elements, std::ptrdiff_t cachedBytes) {
  if (elements <= 0 || elements > kFixedChunk) return false;
  const auto rounded = [](std::ptrdiff_t bytes) { return (bytes + 31) / 32 * 32; };
  // Five is the smallest group planFixedWindows forms (five channels; three give 6), so this
  // bounds the group count for any layout.
  const std::ptrdiff_t groups = elements / 5 + 1;  // groups hold at least five elements
  const std::ptrdiff_t offBytes = rounded(4 * elements), weightBytes = rounded(2 * elements);
  // Groups share 64 bytes in pairs, so an odd count still takes a whole block.
  const std::ptrdiff_t windowBytes = rounded(4 * groups), tableBytes = 64 * ((groups + 1) / 2);
  // The extra kFixedGroup elements absorb full eight-lane writes from a last group that holds
  // fewer.
  const std::ptrdiff_t cacheBytes = rounded(cachedBytes * (elements + kFixedGroup));
  block_ =
      AlignedPtr<uint8_t>::allocate(2 * offBytes + weightBytes + windowBytes + tableBytes + 2 * cacheBytes);
  if (!block_) return false;
  uint8_t *p = block_.get();
  // Hands out consecutive pieces of the block. Each size is a multiple of 32, so every piece keeps
  // the block's 32-byte alignment; the sizes taken must add up to the allocation above.
  const auto take = [&p](std::ptrdiff_t bytes) {
    uint8_t *q = p;
    p += bytes;
    return q;
  };
  cols.off0 = reinterpret_cast<int32_t *>(take(offBytes));
  cols.off1 = reinterpret_cast<int32_t *>(take(offBytes));
  cols.weight = reinterpret_cast<int16_t *>(take(weightBytes));
  cols.window = reinterpret_cast<int32_t *>(take(windowBytes));
  cols.table = take(tableBytes);
  cache[0] = take(cacheBytes);
  cache[1] = take(cacheBytes);
  return true;
}

void planFixedWindows(FixedColumns *cols, std::ptrdiff_t channels, std::ptrdiff_t rowElements) {
  // Three channels give 8 / 3 * 3 = 6. Above eight the division would yield zero, hence the
  // separate case; channels must be positive.
  const std::ptrdiff_t per = channels > kFixedGroup ? kFixedGroup : kFixedGroup / channels * channels;
  cols->groupElements = per;
  cols->groups = (cols->count + per - 1) / per;
  for (std::ptrdiff_t q = 0; q < cols->groups; ++q) {
    const std::ptrdiff_t e0 = q * per, e1 = std::min(e0 + per, cols->count);
    int32_t lo = cols->off0[e0], hi = cols->off0[e0];
    for (std::ptrdiff_t e = e0; e < e1; ++e) {
      lo = std::min({lo, cols->off0[e], cols->off1[e]});
      hi = std::max({hi, cols->off0[e], cols->off1[e]});
    }
    // Shuffle indices reach only 0..15, and the 16-byte load must stay inside the row: with
    // rowElements 100, lo = 84 fits and lo = 85 does not.
    if (lo < 0 || hi - lo >= 16 || std::ptrdiff_t{lo} + 16 > rowElements) {
      // The group's table entries stay unwritten here, so window must be tested before they are
      // read.
      cols->window[q] = -1;
      continue;
    }
    cols->window[q] = lo;
    uint8_t *const shuffle = fixedShuffle(*cols, q);
    int8_t *const pairWeight = fixedPairWeight(*cols, q);
    for (std::ptrdiff_t i = 0; i < kFixedGroup; ++i) {
      const std::ptrdiff_t e = e0 + i;
      if (e < e1) {
        shuffle[2 * i] = static_cast<uint8_t>(cols->off0[e] - lo);
        shuffle[2 * i + 1] = static_cast<uint8_t>(cols->off1[e] - lo);
        // Weights run from 0 to 64, within a signed byte.
        pairWeight[2 * i] = static_cast<int8_t>(kFixedOne - cols->weight[e]);
        pairWeight[2 * i + 1] = static_cast<int8_t>(cols->weight[e]);
      } else {  // past the group: zero bytes, zero weights
        // A set high bit makes the byte shuffle write zero.
        shuffle[2 * i] = shuffle[2 * i + 1] = 0x80;
        pairWeight[2 * i] = pairWeight[2 * i + 1] = 0;
      }
    }
  }
}

}  // namespace zox
