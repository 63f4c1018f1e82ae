// Header creation and validation cost.
#include <benchmark/benchmark.h>

#include <vector>

#include "image/image.hpp"

// Times the fixed cost of headers apart from pixel work: one benchmark creates and frees a header
// per iteration, the other validates a single prepared image, with a mask attached, over and over.
static void BM_CreateAndDeallocateHeader(benchmark::State &state) {
  for (auto _ : state) {
    ZoxImage *h = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "BGR", ZOX_INTERLEAVED, 0, 4, 1920, 1080,
                                       nullptr, nullptr, 0, nullptr);
    // Exposes the pointer to the compiler as used, so the create and free pair can't be optimised
    // away.
    benchmark::DoNotOptimize(h);
    zoxDeallocateHeader(h);
  }
}
BENCHMARK(BM_CreateAndDeallocateHeader);

static void BM_ValidateImageWithMask(benchmark::State &state) {
  ZoxImage *mask = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", 0, 0, 4, 1920, 1080, nullptr, nullptr,
                                        0, nullptr);
  std::vector<uint8_t> pixels(16);
  mask->imageData = pixels.data();  // validation looks at the pointer only
  ZoxImage *h = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "BGR", 0, 0, 4, 1920, 1080, nullptr, mask, 0,
                                     nullptr);
  h->imageData = pixels.data();
  for (auto _ : state) benchmark::DoNotOptimize(zox::validateImage(h));
  // The image header goes first because it was created with the mask attached.
  zoxDeallocateHeader(h);
  zoxDeallocateHeader(mask);
}
BENCHMARK(BM_ValidateImageWithMask);

BENCHMARK_MAIN();
