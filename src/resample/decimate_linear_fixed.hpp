// Integer evaluation of the linear decimation kernels on calls whose fractions are all multiples of 1/64.
//
// Why the integers give the bytes of the double formulas (8U and 16U, samples 0 <= a, b, c, d <= M, M = 255
// or 65535): let every column fraction be f = F/64 and every row fraction g = G/64, F, G integers in 0..63.
//   f*a = F*a/64 is exact in double (F*a < 2^22 needs fewer than 53 bits, the division is a power of two);
//   (1-f) is exact; (1-f)*b likewise; the sum h = (F*a + (64-F)*b)/64 has an integer numerator <= 64*M, so
//   it is exact too. The row formula g*h1 + (1-g)*h0 then has terms G*H1/4096 with G*H1 <= 4096*M < 2^28:
//   exact again, and so is the sum N/4096, N = G*H1 + (64-G)*H0 >= 0 (H0, H1 the numerators of h0, h1).
//   Every double operation of v = g*(f*a + (1-f)*b) + (1-g)*(f*c + (1-f)*d) thus returns the exact value,
//   and the truncated store is floor(N / 4096) = N >> 12. One axis alone: v = H/64, stored as H >> 6.
// A call takes this path only when every fraction it would compute (by the same additions as the double
// kernels, x - trunc(x) being exact) is F/64 with F integral in 0..63; otherwise the double kernels run.
// The integer sums never exceed 64*64*65535 < 2^31 (int32); for 8U, H <= 16320 fits a signed 16-bit lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.hpp"
#include "frame/variant_table.hpp"
#include "resample/decimate.hpp"

namespace zox {

constexpr int kFixedBits = 6;
constexpr int32_t kFixedOne = 1 << kFixedBits;
constexpr std::ptrdiff_t kFixedChunk = std::ptrdiff_t{1} << 16;  // most destination elements per chunk
constexpr std::ptrdiff_t kFixedGroup = 8;                        // lanes of a 16-byte shuffle's result

// The taps of one chunk of destination elements (columns x channels) along a source row, in a block of the
// library's own (FixedScratch).
struct FixedColumns {
  std::ptrdiff_t count = 0;   // elements in the chunk
  int32_t *off0 = nullptr;    // element offset of the left tap from the row start (channel included)
  int32_t *off1 = nullptr;    // of the right tap
  int16_t *weight = nullptr;  // F: the right tap's weight in 1/64 (the left one's is 64 - F)
  // 8U with channels side by side only: group q (elements q*groupElements onwards, groupElements of them)
  // reads its taps from the 16 bytes at window[q] of the row (-1: no such window; the group is evaluated
  // element by element). groupElements is the largest multiple of the channel count up to 8 (8 from nine
  // channels on), so that groups start on pixels. The group's shuffle (fixedShuffle) picks (left, right)
  // byte pairs for its elements, its pair weights (fixedPairWeight) hold (64 - F, F) for each pair; the lanes
  // past the group's elements are zero. Groups 2p and 2p + 1 share the 64 bytes at table + 64p: their two
  // shuffles, then their two weight sets, so that a pair of groups loads each as one 32-byte block.
  std::ptrdiff_t groupElements = kFixedGroup;
  std::ptrdiff_t groups = 0;
  int32_t *window = nullptr;
  uint8_t *table = nullptr;  // 32-byte aligned
};

namespace {  // NOLINT: one copy per file on purpose
inline uint8_t *fixedShuffle(const FixedColumns &c, std::ptrdiff_t q) {
  return c.table + (q >> 1) * 64 + (q & 1) * 16;
}
inline int8_t *fixedPairWeight(const FixedColumns &c, std::ptrdiff_t q) {
  return reinterpret_cast<int8_t *>(c.table + (q >> 1) * 64 + 32 + (q & 1) * 16);
}
}  // namespace

// The block behind a FixedColumns of up to `elements` elements and two rows of cached horizontal values
// (`cachedBytes` bytes per element, room for kFixedGroup more elements each).
class FixedScratch {
 public:
  // False when the block cannot be had (the caller then takes the double kernels).
  bool reserve(std::ptrdiff_t elements, std::ptrdiff_t cachedBytes);
  FixedColumns cols;
  void *cache[2] = {nullptr, nullptr};

 private:
  AlignedPtr<uint8_t> block_;
};

// Horizontal values of elements [e0, e1) of a chunk along the source row srow (8U):
// h[e] = (64 - F)*srow[off0[e]] + F*srow[off1[e]]. Vector rows may also write h at the eight lanes from a
// group's first element (h has room for kFixedGroup elements past the chunk).
using FixedHorizontal8u = void (*)(const uint8_t *srow, const FixedColumns &cols, std::ptrdiff_t e0,
                                   std::ptrdiff_t e1, int16_t *h);
// The stored bytes of m elements side by side: out[e] = ((64 - G)*h0[e] + G*h1[e]) >> 12.
using FixedVertical8u = void (*)(const int16_t *h0, const int16_t *h1, std::ptrdiff_t m, int32_t g,
                                 uint8_t *out);

struct DecimateLinearFixedRow {
  const char *name;
  Isa isa;
  FixedHorizontal8u horizontal;
  FixedVertical8u vertical;
};
extern const DecimateLinearFixedRow kDecimateLinearFixedScalar;
extern const DecimateLinearFixedRow
    kDecimateLinearFixedSsse3;                                 // decimate_linear_fixed_ssse3.cpp, where built
extern const DecimateLinearFixedRow kDecimateLinearFixedAvx2;  // decimate_linear_fixed_avx2.cpp, where built
const VariantTable<DecimateLinearFixedRow> &decimateLinearFixedTable();

// Fills the groups of an 8U chunk of `channels` channels side by side (off0/off1/weight/count set): a group
// gets a window when all its taps lie in 16 bytes that end within rowElements of the row start.
void planFixedWindows(FixedColumns *cols, std::ptrdiff_t channels, std::ptrdiff_t rowElements);

// The linear kernels without the integer path (it must give the bytes of these): [variant - the row
// variant][0 for 8U, 1 for 16U], variants row (x only), column (y only) and two-axis.
extern const DecimateKernel kDecimateLinearGeneral[3][2];

}  // namespace zox
