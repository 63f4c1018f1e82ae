// Copy kernels: samples are moved bit for bit (never converted), rows as plain byte runs where they are
// contiguous, pixel by pixel otherwise, and only where the mask bit is set in the masked kernels.
// 1U rows are copied most significant bit first; source bytes are shifted to the destination's bit phase and
// merged so that destination bits outside the copied run keep their values.
#include "copy/copy_kernels.hpp"

#include <algorithm>
#include <cstring>

#include "image/bit_kernels.hpp"

namespace zox {
namespace copy {
namespace {

template <class T>
void copyRows(const CopyArgs &a) {
  const std::size_t bytes = std::size_t(a.width) * sizeof(T);
  for (int32_t c = 0; c < a.channels; ++c) {
    const uint8_t *s = a.src + c * a.srcPlane;
    uint8_t *d = a.dst + c * a.dstPlane;
    for (int32_t r = 0; r < a.height; ++r) std::memmove(d + r * a.dstStep, s + r * a.srcStep, bytes);
  }
}

// N > 0: N channels per pixel known at compile time; N == 0: a.channels.
template <class T, int N>
void copyPixelsN(const CopyArgs &a) {
  const std::size_t run = (N > 0 ? std::size_t(N) : std::size_t(a.channels)) * sizeof(T);
  const std::ptrdiff_t sStride = std::ptrdiff_t(a.srcPixel) * std::ptrdiff_t(sizeof(T));
  const std::ptrdiff_t dStride = std::ptrdiff_t(a.dstPixel) * std::ptrdiff_t(sizeof(T));
  for (int32_t r = 0; r < a.height; ++r) {
    const uint8_t *s = a.src + r * a.srcStep;
    uint8_t *d = a.dst + r * a.dstStep;
    for (int32_t x = 0; x < a.width; ++x) std::memcpy(d + x * dStride, s + x * sStride, run);
  }
}

template <class T>
void copyPixels(const CopyArgs &a) {
  switch (a.channels) {
    case 1:
      copyPixelsN<T, 1>(a);
      break;
    case 2:
      copyPixelsN<T, 2>(a);
      break;
    case 3:
      copyPixelsN<T, 3>(a);
      break;
    case 4:
      copyPixelsN<T, 4>(a);
      break;
    default:
      copyPixelsN<T, 0>(a);
      break;
  }
}

// The masked kernels never store to a pixel whose mask bit is clear (not even its own value): another call
// may be writing it. The mask is read in groups of eight pixels: a group of 0x00 is skipped, one of 0xFF is
// copied without tests, and in a mixed group every pixel is stored either to its place or, when its bit is
// clear, to a private sink, so that the loop carries no branch on the bit.

// Mask bits of pixels x .. x + n - 1 (bit is the mask offset of pixel x, 1 <= n <= 8) in the top n bits,
// most significant bit first, the other bits 0; reads only the mask bytes that hold those bits.
inline unsigned maskGroup(const uint8_t *maskRow, int32_t bit, int32_t n) {
  const uint8_t *p = maskRow + (bit >> 3);
  const int32_t r = bit & 7;
  unsigned v = unsigned(p[0]) << r;
  if (r + n > 8) v |= unsigned(p[1]) >> (8 - r);
  return v & (0xFF00u >> n) & 0xFFu;
}

// The address for one pixel: to when bit is 1, else sink. Computed with a mask rather than a condition so
// that the compiler keeps it free of branches.
inline uint8_t *chooseTarget(unsigned bit, uint8_t *to, uint8_t *sink) {
  const std::uintptr_t keep = std::uintptr_t(0) - std::uintptr_t(bit & 1u);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(sink);
  return reinterpret_cast<uint8_t *>(base + ((reinterpret_cast<std::uintptr_t>(to) - base) & keep));
}

template <class T>
void copyPlanesMasked(const CopyArgs &a) {
  constexpr std::ptrdiff_t kSize = sizeof(T);
  alignas(8) uint8_t sink[sizeof(T)];
  for (int32_t r = 0; r < a.height; ++r) {
    const uint8_t *m = a.mask + r * a.maskStep;
    const uint8_t *s = a.src + r * a.srcStep;
    uint8_t *d = a.dst + r * a.dstStep;
    for (int32_t x = 0; x < a.width; x += 8) {
      const int32_t n = std::min(8, a.width - x);
      const unsigned g = maskGroup(m, a.maskBit + x, n);
      if (g == 0) continue;
      if (g == 0xFF) {
        for (int32_t c = 0; c < a.channels; ++c)
          std::memcpy(d + c * a.dstPlane + x * kSize, s + c * a.srcPlane + x * kSize, std::size_t(8 * kSize));
        continue;
      }
      for (int32_t c = 0; c < a.channels; ++c) {
        const uint8_t *sp = s + c * a.srcPlane + x * kSize;
        uint8_t *dp = d + c * a.dstPlane + x * kSize;
        auto sample = [&](int32_t k) {
          std::memcpy(chooseTarget(g >> (7 - k), dp + k * kSize, sink), sp + k * kSize, std::size_t(kSize));
        };
        if (n == 8) {
          for (int32_t k = 0; k < 8; ++k) sample(k);  // a fixed count: unrolled
        } else {
          for (int32_t k = 0; k < n; ++k) sample(k);
        }
      }
    }
  }
}

// N > 0: N channels per pixel known at compile time (the sink holds one pixel's run); N == 0: a.channels,
// with a test per pixel.
template <class T, int N>
void copyPixelsMaskedN(const CopyArgs &a) {
  const std::size_t run = (N > 0 ? std::size_t(N) : std::size_t(a.channels)) * sizeof(T);
  const std::ptrdiff_t sStride = std::ptrdiff_t(a.srcPixel) * std::ptrdiff_t(sizeof(T));
  const std::ptrdiff_t dStride = std::ptrdiff_t(a.dstPixel) * std::ptrdiff_t(sizeof(T));
  const bool contiguous = sStride == std::ptrdiff_t(run) && dStride == std::ptrdiff_t(run);
  alignas(8) uint8_t sink[(N > 0 ? N : 1) * sizeof(T)];
  for (int32_t r = 0; r < a.height; ++r) {
    const uint8_t *m = a.mask + r * a.maskStep;
    const uint8_t *s = a.src + r * a.srcStep;
    uint8_t *d = a.dst + r * a.dstStep;
    for (int32_t x = 0; x < a.width; x += 8) {
      const int32_t n = std::min(8, a.width - x);
      const unsigned g = maskGroup(m, a.maskBit + x, n);
      if (g == 0) continue;
      const uint8_t *sp = s + x * sStride;
      uint8_t *dp = d + x * dStride;
      if (g == 0xFF) {
        if (contiguous)
          std::memcpy(dp, sp, 8 * run);
        else
          for (int32_t k = 0; k < 8; ++k) std::memcpy(dp + k * dStride, sp + k * sStride, run);
        continue;
      }
      if constexpr (N > 0) {
        auto pixel = [&](int32_t k) {
          // The whole pixel is loaded before the store, which the compiler cannot tell apart from the source.
          uint8_t value[N * sizeof(T)];
          std::memcpy(value, sp + k * sStride, sizeof value);
          std::memcpy(chooseTarget(g >> (7 - k), dp + k * dStride, sink), value, sizeof value);
        };
        if (n == 8) {
          for (int32_t k = 0; k < 8; ++k) pixel(k);  // a fixed count: unrolled
        } else {
          for (int32_t k = 0; k < n; ++k) pixel(k);
        }
      } else {
        for (int32_t k = 0; k < n; ++k)
          if ((g >> (7 - k)) & 1u) std::memcpy(dp + k * dStride, sp + k * sStride, run);
      }
    }
  }
}

template <class T>
void copyPixelsMasked(const CopyArgs &a) {
  switch (a.channels) {
    case 1:
      copyPixelsMaskedN<T, 1>(a);
      break;
    case 2:
      copyPixelsMaskedN<T, 2>(a);
      break;
    case 3:
      copyPixelsMaskedN<T, 3>(a);
      break;
    case 4:
      copyPixelsMaskedN<T, 4>(a);
      break;
    default:
      copyPixelsMaskedN<T, 0>(a);
      break;
  }
}

const NamedCopyKernel kTable[] = {
    {"copyRows8", 1, CopyLayout::Rows, copyRows<uint8_t>},
    {"copyRows16", 2, CopyLayout::Rows, copyRows<uint16_t>},
    {"copyRows32", 4, CopyLayout::Rows, copyRows<uint32_t>},
    {"copyPixels8", 1, CopyLayout::Pixels, copyPixels<uint8_t>},
    {"copyPixels16", 2, CopyLayout::Pixels, copyPixels<uint16_t>},
    {"copyPixels32", 4, CopyLayout::Pixels, copyPixels<uint32_t>},
    {"copyPlanesMasked8", 1, CopyLayout::PlanesMasked, copyPlanesMasked<uint8_t>},
    {"copyPlanesMasked16", 2, CopyLayout::PlanesMasked, copyPlanesMasked<uint16_t>},
    {"copyPlanesMasked32", 4, CopyLayout::PlanesMasked, copyPlanesMasked<uint32_t>},
    {"copyPixelsMasked8", 1, CopyLayout::PixelsMasked, copyPixelsMasked<uint8_t>},
    {"copyPixelsMasked16", 2, CopyLayout::PixelsMasked, copyPixelsMasked<uint16_t>},
    {"copyPixelsMasked32", 4, CopyLayout::PixelsMasked, copyPixelsMasked<uint32_t>},
    {"copyBits1u", 0, CopyLayout::Rows, copyBits1u},
};

// Rows are moved in pieces of this many bits through a stack buffer at the destination's bit phase.
constexpr int32_t kPieceBits = 8192;

}  // namespace

void copyBits1u(const CopyArgs &a) {
  uint8_t buf[kPieceBits / 8 + 1];
  for (int32_t row = 0; row < a.height; ++row) {
    const uint8_t *s = a.src + row * a.srcStep;
    uint8_t *d = a.dst + row * a.dstStep;
    for (int32_t pos = 0; pos < a.width; pos += kPieceBits) {
      const int32_t n = std::min(kPieceBits, a.width - pos);
      const int64_t dBit = int64_t(a.dstBit) + pos;
      uint8_t *dp = d + static_cast<std::ptrdiff_t>(dBit >> 3);
      const int32_t phase = static_cast<int32_t>(dBit & 7);
      const int32_t nOut = (phase + n + 7) >> 3;
      bits::extractBits(s, int64_t(a.srcBit) + pos, n, phase, buf);
      const int32_t end = (phase + n) & 7;
      const unsigned headKeep = (0xFF00u >> phase) & 0xFFu;  // destination bits before the run
      const unsigned tailKeep = end ? (0xFFu >> end) : 0u;   // destination bits after the run
      if (nOut == 1) {
        const unsigned keep = headKeep | tailKeep;
        dp[0] = static_cast<uint8_t>((dp[0] & keep) | (buf[0] & ~keep));
        continue;
      }
      dp[0] = static_cast<uint8_t>((dp[0] & headKeep) | (buf[0] & ~headKeep));
      if (nOut > 2) std::memcpy(dp + 1, buf + 1, std::size_t(nOut - 2));
      dp[nOut - 1] = static_cast<uint8_t>((dp[nOut - 1] & tailKeep) | (buf[nOut - 1] & ~tailKeep));
    }
  }
}

CopyKernel copyKernel(int32_t sampleBytes, CopyLayout layout) {
  const int32_t depthIndex = sampleBytes == 1 ? 0 : sampleBytes == 2 ? 1 : 2;
  return kTable[static_cast<int32_t>(layout) * 3 + depthIndex].kernel;
}

const NamedCopyKernel *copyKernelTable(int32_t *count) {
  *count = int32_t(sizeof kTable / sizeof kTable[0]);
  return kTable;
}

}  // namespace copy
}  // namespace zox
