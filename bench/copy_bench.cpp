// zoxCopy on 8U three-channel 1920x1080 images against memcpy of the same bytes (and OpenCV's
// cv::Mat::copyTo as a peer); also the channel-subset, masked and tiled paths for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

// Measures copy speed along several routes: whole rows of bytes, some channels of a pixel, pixels
// picked by a bit mask, and bit rows with or without a shift. Each case prepares its buffers
// first, repeats one copy in the timed loop, then sets its rates. Masks and regions are lent to a
// header by pointer, so they are attached before the loop and detached after it, before anything
// is released. The plain memcpy case gives the baseline against which the others can be read.
constexpr int32_t kWidth = 1920, kHeight = 1080;

// Pixels belong to the vector and the header merely points at them. Callers pass different seeds
// for source and destination, so the two start with unrelated contents.
struct BenchImage {
  ZoxImage *header;
  std::vector<uint8_t> data;
  BenchImage(int32_t depth, int32_t channels, int32_t alpha, uint32_t seed) {
    header = zoxCreateImageHeader(channels, alpha, depth, "RGB ", "BGR ", ZOX_INTERLEAVED, 0, 4, kWidth,
                                  kHeight, nullptr, nullptr, 0, nullptr);
    data.resize(static_cast<size_t>(header->dataSize));
    std::mt19937 rng(seed);
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    header->imageData = data.data();
  }
  ~BenchImage() { zoxDeallocateHeader(header); }
};

// Bytes are passed in and callers give the source's dataSize, so a copy counts its bytes once, not
// once for reading and again for writing.
void setCounters(benchmark::State &state, int64_t bytesPerImage) {
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * bytesPerImage);
}

void BM_Copy8uC3(benchmark::State &state) {
  BenchImage src(ZOX_DEPTH_8U, 3, 0, 1), dst(ZOX_DEPTH_8U, 3, 0, 2);
  for (auto _ : state) {
    zoxCopy(src.header, dst.header);
    benchmark::ClobberMemory();
  }
  setCounters(state, src.header->dataSize);
}
BENCHMARK(BM_Copy8uC3)->Unit(benchmark::kMicrosecond);

// range(0): zoxSetNumThreads; range(1): image side (square 8U three channels).
void BM_CopyThreads(benchmark::State &state) {
  const int32_t side = static_cast<int32_t>(state.range(1));
  ZoxImage *src = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB ", "BGR ", ZOX_INTERLEAVED, 0, 4, side, side,
                                       nullptr, nullptr, 0, nullptr);
  ZoxImage *dst = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB ", "BGR ", ZOX_INTERLEAVED, 0, 4, side, side,
                                       nullptr, nullptr, 0, nullptr);
  std::vector<uint8_t> a(static_cast<size_t>(src->dataSize), 1), b(static_cast<size_t>(dst->dataSize), 2);
  src->imageData = a.data();
  dst->imageData = b.data();
  const int32_t previous = zoxSetNumThreads(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    zoxCopy(src, dst);
    benchmark::ClobberMemory();
  }
  zoxSetNumThreads(previous);
  // Reads src->dataSize, so it has to come before the header is released.
  state.SetBytesProcessed(state.iterations() * src->dataSize);
  zoxDeallocateHeader(src);
  zoxDeallocateHeader(dst);
}
// Three thread counts by five sides give 15 runs; the one-thread run of each side is the reference
// for the other two.
BENCHMARK(BM_CopyThreads)
    ->ArgNames({"threads", "side"})
    ->ArgsProduct({{1, 2, 4}, {256, 512, 768, 1024, 2048}})
    ->Unit(benchmark::kMicrosecond);

// Copies the whole buffer in one call, any row padding included. Both images are built with the
// same arguments, so the sizes match.
void BM_Memcpy8uC3(benchmark::State &state) {
  BenchImage src(ZOX_DEPTH_8U, 3, 0, 1), dst(ZOX_DEPTH_8U, 3, 0, 2);
  for (auto _ : state) {
    std::memcpy(dst.data.data(), src.data.data(), src.data.size());
    benchmark::ClobberMemory();
  }
  setCounters(state, src.header->dataSize);
}
BENCHMARK(BM_Memcpy8uC3)->Unit(benchmark::kMicrosecond);

// Three of four channels per pixel (RGB into RGBA with the alpha samples left alone).
void BM_Copy8uC3ToC4Alpha(benchmark::State &state) {
  // The destination has four channels with alpha as the fourth, so pixels are 3 bytes apart in the
  // source and 4 in the destination, and rows cannot be moved as one block. The rate still counts
  // source bytes.
  BenchImage src(ZOX_DEPTH_8U, 3, 0, 1), dst(ZOX_DEPTH_8U, 4, 4, 2);
  for (auto _ : state) {
    zoxCopy(src.header, dst.header);
    benchmark::ClobberMemory();
  }
  setCounters(state, src.header->dataSize);
}
BENCHMARK(BM_Copy8uC3ToC4Alpha)->Unit(benchmark::kMicrosecond);

// Under a mask on the destination (pixel-wise masked kernel): random bits (range 0), or a disc whose rows are
// mostly whole 0x00 and 0xFF bytes (range 1).
void BM_Copy8uC3Masked(benchmark::State &state) {
  BenchImage src(ZOX_DEPTH_8U, 3, 0, 1), dst(ZOX_DEPTH_8U, 3, 0, 2);
  ZoxImage *mask = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, kWidth,
                                        kHeight, nullptr, nullptr, 0, nullptr);
  std::vector<uint8_t> bits(static_cast<size_t>(mask->dataSize));
  std::mt19937 rng(5);
  for (uint8_t &b : bits) b = static_cast<uint8_t>(rng());
  if (state.range(0) == 1) {
    // The disc is drawn by OR-ing bits in, so the random bytes must be cleared first.
    std::fill(bits.begin(), bits.end(), 0);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const int64_t dx = x - kWidth / 2, dy = y - kHeight / 2;
        // The highest bit of a byte is its leftmost pixel: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        // The radius is 540 and the test is strict, so row 0 stays empty, while row 540 covers x =
        // 421 to 1499. There bytes 53 to 186 are 0xFF, with partial bytes 0x07 and 0xF0 at the
        // ends.
        if (dx * dx + dy * dy < int64_t(kHeight / 2) * (kHeight / 2))
          bits[static_cast<size_t>(y * mask->widthStep + x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
      }
  }
  state.SetLabel(state.range(0) == 1 ? "disc mask" : "random mask");
  mask->imageData = bits.data();
  dst.header->maskImage = mask;
  for (auto _ : state) {
    zoxCopy(src.header, dst.header);
    benchmark::ClobberMemory();
  }
  // The mask is released next, while dst lives until the end of the function, so its header must
  // not keep the pointer.
  dst.header->maskImage = nullptr;
  zoxDeallocateHeader(mask);
  setCounters(state, src.header->dataSize);
}
BENCHMARK(BM_Copy8uC3Masked)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 1U 1920x1080 copy whose source and destination bit offsets differ (shifted bit rows).
void BM_Copy1uShifted(benchmark::State &state) {
  ZoxImage *src = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, kWidth + 8,
                                       kHeight, nullptr, nullptr, 0, nullptr);
  ZoxImage *dst = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, kWidth + 8,
                                       kHeight, nullptr, nullptr, 0, nullptr);
  std::vector<uint8_t> a(static_cast<size_t>(src->dataSize), 0x5A), b(static_cast<size_t>(dst->dataSize), 0);
  src->imageData = a.data();
  dst->imageData = b.data();
  // The regions start at bits 3 and 6, so a full destination byte draws on two source bytes. The
  // images are 8 pixels wider than the region to make room: 6 + 1920 = 1926 fits in 1928.
  ZoxROI sr{0, 3, 0, kWidth, kHeight}, dr{0, 6, 0, kWidth, kHeight};
  src->roi = &sr;
  dst->roi = &dr;
  for (auto _ : state) {
    zoxCopy(src, dst);
    benchmark::ClobberMemory();
  }
  // Both regions are locals of this function, so the headers drop them before being released.
  src->roi = dst->roi = nullptr;
  zoxDeallocateHeader(src);
  zoxDeallocateHeader(dst);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Copy1uShifted)->Unit(benchmark::kMicrosecond);

// The masked 1U copy (destination = (destination AND NOT mask) OR (source AND mask)).
void BM_Copy1uMasked(benchmark::State &state) {
  auto make = [](std::vector<uint8_t> &bytes, uint32_t seed) {
    ZoxImage *h = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, kWidth,
                                       kHeight, nullptr, nullptr, 0, nullptr);
    bytes.resize(static_cast<size_t>(h->dataSize));
    std::mt19937 rng(seed);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
    h->imageData = bytes.data();
    return h;
  };
  std::vector<uint8_t> a, b, m;
  ZoxImage *src = make(a, 1), *dst = make(b, 2), *mask = make(m, 3);
  // For example, destination 0xCC, source 0xAA and mask 0xF0 give 0x0C | 0xA0 = 0xAC. Repeating
  // the copy leaves that result unchanged, so later iterations work on settled data.
  dst->maskImage = mask;
  for (auto _ : state) {
    zoxCopy(src, dst);
    benchmark::ClobberMemory();
  }
  dst->maskImage = nullptr;
  for (ZoxImage *h : {src, dst, mask}) zoxDeallocateHeader(h);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Copy1uMasked)->Unit(benchmark::kMicrosecond);

#if defined(ZOX_HAVE_OPENCV)
void BM_OpenCVCopyTo8uC3(benchmark::State &state) {
  BenchImage src(ZOX_DEPTH_8U, 3, 0, 1), dst(ZOX_DEPTH_8U, 3, 0, 2);
  // These Mats wrap the existing buffers without owning them, and take the step from the header so
  // that rows line up. As size and type match, copyTo writes into dst's pixels instead of
  // allocating.
  const cv::Mat s(kHeight, kWidth, CV_8UC3, src.data.data(), static_cast<size_t>(src.header->widthStep));
  cv::Mat d(kHeight, kWidth, CV_8UC3, dst.data.data(), static_cast<size_t>(dst.header->widthStep));
  for (auto _ : state) {
    s.copyTo(d);
    benchmark::ClobberMemory();
  }
  setCounters(state, src.header->dataSize);
}
BENCHMARK(BM_OpenCVCopyTo8uC3)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
