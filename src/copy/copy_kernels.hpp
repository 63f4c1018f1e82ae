// Copy kernels: plain views of source, destination and mask; one table keyed by sample size and layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zox {
namespace copy {

// One rectangle to copy. Samples are addressed in bytes from the first processed sample of each image:
// sample (x, c) of row r at base + r * step + x * pixel * size + c * size in pixel order, and at
// base + r * step + x * size + c * plane in plane order (size = the sample's bytes).
struct CopyArgs {
  const uint8_t *src;
  std::ptrdiff_t srcStep, srcPlane;
  int32_t srcPixel;  // elements per source pixel (its nChannels)
  uint8_t *dst;
  std::ptrdiff_t dstStep, dstPlane;
  int32_t dstPixel;
  int32_t channels;  // processed channels
  int32_t width;     // pixels; for copyRows the elements of one row run
  int32_t height;
  const uint8_t *mask;  // byte that holds the mask bit of the rectangle's first pixel (masked kernels)
  std::ptrdiff_t maskStep;
  int32_t maskBit;         // 0..7, most significant bit first
  int32_t srcBit, dstBit;  // 1U: bit offset of the first pixel from src / dst (any value >= 0)
};
using CopyKernel = void (*)(const CopyArgs &);

enum class CopyLayout : int32_t {
  Rows,          // plane-wise without mask: each row of each processed channel as one run of bytes
  Pixels,        // pixel-wise without mask: the processed channels of each pixel
  PlanesMasked,  // plane-wise under the mask: each allowed pixel in every processed plane
  PixelsMasked,  // pixel-wise under the mask: the processed channels of each allowed pixel
};

// The kernel for samples of 1, 2 or 4 bytes in the given layout.
CopyKernel copyKernel(int32_t sampleBytes, CopyLayout layout);

// Every kernel by name (copyRows, copyPixels8, ..., copyPixelsMasked32, copyBits1u).
struct NamedCopyKernel {
  const char *name;
  int32_t sampleBytes;  // 0 for copyBits1u
  CopyLayout layout;
  CopyKernel kernel;
};
const NamedCopyKernel *copyKernelTable(int32_t *count);

// copyBits1u: each row's width bits from source bit srcBit to destination bit dstBit; the destination
// bits before and after them keep their values.
void copyBits1u(const CopyArgs &args);

}  // namespace copy
}  // namespace zox
