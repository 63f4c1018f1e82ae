// Copy kernels: samples are moved bit for bit (never converted), rows as plain byte runs where they are
// contiguous, pixel by pixel otherwise, and only where the mask bit is set in the masked kernels.
// 1U rows are copied most significant bit first; source bytes are shifted to the destination's bit phase and
// merged so that destination bits outside the copied run keep their values.
#include "copy/copy_kernels.hpp"

#include <algorithm>
#include <cstring>

namespace zox {
namespace copy {
namespace {

inline bool maskAllows(const uint8_t *maskRow, int32_t maskBit, int32_t x) {
  const int32_t bit = maskBit + x;
  return (maskRow[bit >> 3] >> (7 - (bit & 7))) & 1;
}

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
// may be writing it. Whole mask bytes of 0x00 skip eight pixels at once, of 0xFF copy them without tests.
template <class T>
void copyPlanesMasked(const CopyArgs &a) {
  constexpr std::ptrdiff_t kSize = sizeof(T);
  for (int32_t r = 0; r < a.height; ++r) {
    const uint8_t *m = a.mask + r * a.maskStep;
    const uint8_t *s = a.src + r * a.srcStep;
    uint8_t *d = a.dst + r * a.dstStep;
    int32_t x = 0;
    while (x < a.width) {
      const int32_t bit = a.maskBit + x;
      if ((bit & 7) == 0 && x + 8 <= a.width && (m[bit >> 3] == 0x00 || m[bit >> 3] == 0xFF)) {
        if (m[bit >> 3] == 0xFF)
          for (int32_t c = 0; c < a.channels; ++c)
            std::memcpy(d + c * a.dstPlane + x * kSize, s + c * a.srcPlane + x * kSize,
                        std::size_t(8 * kSize));
        x += 8;
        continue;
      }
      if (maskAllows(m, a.maskBit, x))
        for (int32_t c = 0; c < a.channels; ++c)
          std::memcpy(d + c * a.dstPlane + x * kSize, s + c * a.srcPlane + x * kSize, std::size_t(kSize));
      ++x;
    }
  }
}

template <class T, int N>
void copyPixelsMaskedN(const CopyArgs &a) {
  const std::size_t run = (N > 0 ? std::size_t(N) : std::size_t(a.channels)) * sizeof(T);
  const std::ptrdiff_t sStride = std::ptrdiff_t(a.srcPixel) * std::ptrdiff_t(sizeof(T));
  const std::ptrdiff_t dStride = std::ptrdiff_t(a.dstPixel) * std::ptrdiff_t(sizeof(T));
  const bool contiguous = sStride == std::ptrdiff_t(run) && dStride == std::ptrdiff_t(run);
  for (int32_t r = 0; r < a.height; ++r) {
    const uint8_t *m = a.mask + r * a.maskStep;
    const uint8_t *s = a.src + r * a.srcStep;
    uint8_t *d = a.dst + r * a.dstStep;
    int32_t x = 0;
    while (x < a.width) {
      const int32_t bit = a.maskBit + x;
      if ((bit & 7) == 0 && x + 8 <= a.width && (m[bit >> 3] == 0x00 || m[bit >> 3] == 0xFF)) {
        if (m[bit >> 3] == 0xFF) {
          if (contiguous)
            std::memcpy(d + x * dStride, s + x * sStride, 8 * run);
          else
            for (int32_t k = x; k < x + 8; ++k) std::memcpy(d + k * dStride, s + k * sStride, run);
        }
        x += 8;
        continue;
      }
      if (maskAllows(m, a.maskBit, x)) std::memcpy(d + x * dStride, s + x * sStride, run);
      ++x;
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

// out bit (phase + i) = source bit (srcBit + i) for 0 <= i < n, reading only the bytes that hold those bits.
void alignBits(const uint8_t *src, int64_t srcBit, int32_t n, int32_t phase, uint8_t *out) {
  const int32_t nOut = (phase + n + 7) >> 3;
  const int64_t base = srcBit - phase;
  const int32_t r = static_cast<int32_t>(base & 7);
  const int64_t k0 = (base - r) / 8;
  const int64_t lo = srcBit >> 3, hi = (srcBit + n - 1) >> 3;
  auto at = [&](int64_t k) -> unsigned {
    return (k >= lo && k <= hi) ? unsigned(src[static_cast<std::ptrdiff_t>(k)]) : 0u;
  };
  if (r == 0) {
    // Same phase: the n bits lie in bytes k0 .. k0 + nOut - 1 (k0 = lo); the bits around them are masked off
    // by the caller.
    std::memcpy(out, src + static_cast<std::ptrdiff_t>(k0), std::size_t(nOut));
    return;
  }
  // Output bytes whose two source bytes both lie in lo..hi need no range test.
  const int32_t first = k0 < lo ? 1 : 0;
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(nOut, hi - k0));
  for (int32_t j = 0; j < first && j < nOut; ++j)
    out[j] = static_cast<uint8_t>((at(k0 + j) << r) | (at(k0 + j + 1) >> (8 - r)));
  const uint8_t *p = src + static_cast<std::ptrdiff_t>(k0);
  for (int32_t j = first; j < last; ++j)
    out[j] = static_cast<uint8_t>((unsigned(p[j]) << r) | (p[j + 1] >> (8 - r)));
  for (int32_t j = std::max(first, last); j < nOut; ++j)
    out[j] = static_cast<uint8_t>((at(k0 + j) << r) | (at(k0 + j + 1) >> (8 - r)));
}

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
      alignBits(s, int64_t(a.srcBit) + pos, n, phase, buf);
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
