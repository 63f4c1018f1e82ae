// Kernels of the 1-bit logic and mask combination: plain views in, bits or samples out.
//
// Arithmetic (exact, no rounding anywhere):
// - 1U: bit k of row r of a view is bit 7 - ((bit + k) mod 8) of byte data[r * step + (bit + k) / 8], most
//   significant bit first. The destination bit becomes a AND b, a OR b or a XOR b where the mask bit is set
//   (everywhere without a mask); every other destination bit, also in the bytes at both ends of a row,
//   keeps its value.
// - Integer samples (8, 16, 32 bits, per processed channel): the same operations on whole samples; the
//   constant operand of the XOR is the value cut to the sample's width.
// - Whole buffer: the operation byte by byte over size bytes, padding included.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zox {
namespace bits {

enum class LogicOp { And, Or, Xor };

// A bit-addressed plane (see above); bit may exceed 7.
struct BitSource {
  const uint8_t *data;
  std::ptrdiff_t step;
  int64_t bit;
};
struct BitTarget {
  uint8_t *data;
  std::ptrdiff_t step;
  int64_t bit;
};

// Writes ceil((phase + n) / 8) bytes to out: out bit (phase + i), most significant first, is source bit
// (srcBit + i) of the row at src for 0 <= i < n; the other bits of those bytes are 0. Reads only the source
// bytes that hold the n bits. phase is 0..7.
void extractBits(const uint8_t *src, int64_t srcBit, int32_t n, int32_t phase, uint8_t *out);

// d = op(a, b) over width x height bits where mask (null: everywhere) is set. b null: the second operand
// is the constant byte bConst (0x00 or 0xFF) in every bit position. Operands may be the destination itself
// at the same position.
void combineBits(LogicOp op, BitSource a, const BitSource *b, uint8_t bConst, BitTarget d,
                 const BitSource *mask, int32_t width, int32_t height);

// A sample-addressed plane: sample (x, c) of row r at data + r * step + x * pixelStride + c * channelStride
// (all in bytes).
struct SampleSource {
  const uint8_t *data;
  std::ptrdiff_t step, pixelStride, channelStride;
};
struct SampleTarget {
  uint8_t *data;
  std::ptrdiff_t step, pixelStride, channelStride;
};

// d = op(a, b) on sampleBytes-wide samples (1, 2 or 4) of channels channels, where mask allows. b null:
// the constant bConst cut to the sample width.
void combineSamples(LogicOp op, int32_t sampleBytes, SampleSource a, const SampleSource *b, uint32_t bConst,
                    SampleTarget d, const BitSource *mask, int32_t channels, int32_t width, int32_t height);

// d[i] = op(a[i], b[i]) for 0 <= i < size; b null: op(a[i], pattern[i mod 4]).
void combineBuffer(LogicOp op, const uint8_t *a, const uint8_t *b, const uint8_t pattern[4], uint8_t *d,
                   std::ptrdiff_t size);

}  // namespace bits
}  // namespace zox
