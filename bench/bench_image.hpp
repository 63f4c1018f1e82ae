// A plain interleaved image with random pixels for the benchmarks (8U/16U random bytes, 32F small floats).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "zox.h"

// Owns a ZoxImage header together with the byte buffer it points at: the header is created first,
// its dataSize sizes the buffer, and the filled buffer is then attached. Copying is disabled
// because two copies would deallocate the same header.
struct BenchImage {
  ZoxImage *header;
  std::vector<uint8_t> data;
  BenchImage(int32_t depth, int32_t channels, int32_t width, int32_t height, uint32_t seed = 5) {
    header = zoxCreateImageHeader(channels, 0, depth, channels == 3 ? "RGB " : "GRAY",
                                  channels == 3 ? "BGR " : "G   ", ZOX_INTERLEAVED, 0, 4, width, height,
                                  nullptr, nullptr, 0, nullptr);
    data.resize(static_cast<size_t>(header->dataSize));
    std::mt19937 rng(seed);
    if (depth == ZOX_DEPTH_32F) {
      float *f = reinterpret_cast<float *>(data.data());
      // Keeps the floats small and finite, from 0 to 4095 * 0.125 = 511.875; raw random bits could
      // form NaNs.
      for (size_t i = 0; i < data.size() / 4; ++i) f[i] = static_cast<float>(rng() % 4096) * 0.125f;
    } else {
      for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    }
    header->imageData = data.data();
  }
  ~BenchImage() { zoxDeallocateHeader(header); }
  BenchImage(const BenchImage &) = delete;
  BenchImage &operator=(const BenchImage &) = delete;
};
