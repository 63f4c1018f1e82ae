// zoxBlur at 1920x1080: 8U one and three channels, 16U and 32F one channel, 3x3, 5x5 and 31x31 boxes
// (source window read included); the 8U kernel variants (generic, three-channel lanes, row vectors) on a
// prepared three-channel window; the 8U and 16U kernels of every variant row; OpenCV's cv::blur with
// replicated borders (one thread) as a speed peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter/blur_view.hpp"
#include "filter/box_kernels.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

#if defined(__GLIBC__)
#include <malloc.h>

// Peak heap of one call: this program's malloc family forwards to glibc's and, while counting is on, keeps
// the bytes in use above the level at the start and their highest value.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);
namespace heap {
bool counting = false;
long long inUse = 0, peak = 0;
inline void grew(void *p) {
  if (counting && p) {
    inUse += static_cast<long long>(malloc_usable_size(p));
    if (inUse > peak) peak = inUse;
  }
}
inline void shrinking(void *p) {
  if (counting && p) inUse -= static_cast<long long>(malloc_usable_size(p));
}
}  // namespace heap
extern "C" void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  heap::grew(p);
  return p;
}
extern "C" void *calloc(size_t n, size_t m) {
  void *p = __libc_calloc(n, m);
  heap::grew(p);
  return p;
}
extern "C" void *realloc(void *old, size_t n) {
  heap::shrinking(old);
  void *p = __libc_realloc(old, n);
  heap::grew(p);
  return p;
}
extern "C" void free(void *p) {
  heap::shrinking(p);
  __libc_free(p);
}
#define ZOX_BENCH_PEAK_HEAP 1
#endif

namespace {

// The peak heap bytes one call of f takes (0 where the count is not available).
template <class F>
double peakHeapOf(F f) {
#if defined(ZOX_BENCH_PEAK_HEAP)
  heap::inUse = heap::peak = 0;
  heap::counting = true;
  f();
  heap::counting = false;
  return static_cast<double>(heap::peak);
#else
  f();
  return 0;
#endif
}

// Measures box blurs of several sizes at two levels. BM_Blur goes through the public zoxBlur call,
// including the handling of pixels beyond the image edge, while BM_Blur8uC3Kernel calls one named
// kernel on a window that already contains those neighbours. The difference between them shows
// what the work around the kernel costs. Rates count 1920x1080 destination pixels in both cases.
constexpr int32_t kWidth = 1920, kHeight = 1080;

struct BenchImage {
  ZoxImage *header;
  // Storage for an ROI that the header can point to; it lives as long as the image does.
  ZoxROI roi{};
  std::vector<uint8_t> data;
  BenchImage(int32_t depth, int32_t channels, int32_t width, int32_t height) {
    header = zoxCreateImageHeader(channels, 0, depth, channels == 3 ? "RGB " : "GRAY",
                                  channels == 3 ? "BGR " : "G   ", ZOX_INTERLEAVED, 0, 4, width, height,
                                  nullptr, nullptr, 0, nullptr);
    // The 32 spare bytes lie past the data the header describes, so a wide load that runs slightly
    // over the last row still stays inside the vector.
    data.resize(static_cast<size_t>(header->dataSize) + 32);
    std::mt19937 rng(7);
    if (depth == ZOX_DEPTH_32F) {
      for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        // Values run from 0 to 999 * 0.25 = 249.75. They go in through memcpy, which needs no
        // float access to the byte buffer.
        const float f = static_cast<float>(rng() % 1000) * 0.25f;
        std::memcpy(&data[i], &f, 4);
      }
    } else {
      for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    }
    header->imageData = data.data();
    // A box at the image edge reaches outside it, so a border mode is set for all four edges.
    zoxSetBorderMode(header, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
  }
  ~BenchImage() { zoxDeallocateHeader(header); }
};

void counters(benchmark::State &state) { state.SetItemsProcessed(state.iterations() * kWidth * kHeight); }

// range(0): depth code, range(1): channels, range(2): box size.
void BM_Blur(benchmark::State &state) {
  const int32_t depth = static_cast<int32_t>(state.range(0)), channels = static_cast<int32_t>(state.range(1));
  const int32_t box = static_cast<int32_t>(state.range(2));
  BenchImage src(depth, channels, kWidth, kHeight), dst(depth, channels, kWidth, kHeight);
  for (auto _ : state) {
    zoxBlur(src.header, dst.header, box, box, box / 2, box / 2);
    benchmark::ClobberMemory();
  }
  counters(state);
  state.counters["peak_scratch_bytes"] =
      peakHeapOf([&] { zoxBlur(src.header, dst.header, box, box, box / 2, box / 2); });
}
BENCHMARK(BM_Blur)
    ->ArgNames({"depth", "ch", "box"})
    ->Args({ZOX_DEPTH_8U, 1, 3})
    ->Args({ZOX_DEPTH_8U, 1, 5})
    ->Args({ZOX_DEPTH_8U, 1, 31})
    ->Args({ZOX_DEPTH_8U, 3, 3})
    ->Args({ZOX_DEPTH_8U, 3, 5})
    ->Args({ZOX_DEPTH_8U, 3, 31})
    ->Args({ZOX_DEPTH_16U, 1, 3})
    ->Args({ZOX_DEPTH_16U, 1, 5})
    ->Args({ZOX_DEPTH_16U, 1, 31})
    ->Args({ZOX_DEPTH_32F, 1, 3})
    ->Args({ZOX_DEPTH_32F, 1, 5})
    ->Args({ZOX_DEPTH_32F, 1, 31})
    ->Unit(benchmark::kMillisecond);

// Thread counts: range(0) image side (square, 8U one channel), range(1) box, range(2) zoxSetNumThreads.
// With bands run one after another the difference to one thread is what splitting costs (column sums
// rebuilt per band); with a pool it is the speed-up.
void BM_BlurThreads(benchmark::State &state) {
  const int32_t side = static_cast<int32_t>(state.range(0)), box = static_cast<int32_t>(state.range(1));
  BenchImage src(ZOX_DEPTH_8U, 1, side, side), dst(ZOX_DEPTH_8U, 1, side, side);
  const int32_t previous = zoxSetNumThreads(static_cast<int32_t>(state.range(2)));
  for (auto _ : state) {
    zoxBlur(src.header, dst.header, box, box, box / 2, box / 2);
    benchmark::ClobberMemory();
  }
  zoxSetNumThreads(previous);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_BlurThreads)
    ->ArgNames({"side", "box", "threads"})
    ->ArgsProduct({{64, 256, 512, 1080}, {3, 31}, {1, 4, 15}})
    ->Unit(benchmark::kMicrosecond);

// The kernels alone on a prepared window: range(0) selects the variant, range(1) the box.
void BM_Blur8uC3Kernel(benchmark::State &state) {
  // 0: the scalar row's 8U kernel; 1, 2: the scalar and best rows' three-channel path; 3: the best row's 8U.
  const auto &table = zox::blurVariants();
  const zox::BlurRow &row = state.range(0) == 0 || state.range(0) == 1 ? table[0] : table.best();
  const zox::BlurKernel kernel = state.range(0) == 0 || state.range(0) == 3 ? row.blur8u : row.blur8uC3;
  state.SetLabel(std::string(row.name) + (kernel == row.blur8u ? " blur8u" : " blur8uC3"));
  const int32_t box = static_cast<int32_t>(state.range(1));
  BenchImage window(ZOX_DEPTH_8U, 3, kWidth + box, kHeight + box), dst(ZOX_DEPTH_8U, 3, kWidth, kHeight);
  window.roi = ZoxROI{0, box / 2, box / 2, kWidth, kHeight};
  window.header->roi = &window.roi;
  const float s = static_cast<float>(1.0 / (double(box) * box));
  if (kernel(zox::blurView(window.header, dst.header, nullptr, kWidth, kHeight, box, box, box / 2, box / 2,
                           s)) == 0) {
    state.SkipWithError("the piece does not qualify for this path");
    return;
  }
  for (auto _ : state) {
    kernel(zox::blurView(window.header, dst.header, nullptr, kWidth, kHeight, box, box, box / 2, box / 2, s));
    benchmark::ClobberMemory();
  }
  counters(state);
}
BENCHMARK(BM_Blur8uC3Kernel)
    ->ArgNames({"variant", "box"})
    ->ArgsProduct({{0, 1, 2, 3}, {3, 5, 31}})
    ->Unit(benchmark::kMillisecond);

// The 8U and 16U kernels of every variant row on a prepared window: range(0) the row (scalar first; rows
// this processor lacks are skipped), range(1) depth, range(2) channels, range(3) box.
void BM_BlurRowKernel(benchmark::State &state) {
  const auto &table = zox::blurVariants();
  const int32_t index = static_cast<int32_t>(state.range(0));
  if (index >= table.size() || !table.runs(index)) {
    state.SkipWithError("no such row on this processor");
    return;
  }
  const zox::BlurRow &row = table[index];
  const int32_t depth = static_cast<int32_t>(state.range(1)), channels = static_cast<int32_t>(state.range(2));
  const int32_t box = static_cast<int32_t>(state.range(3));
  const zox::BlurKernel kernel = depth == ZOX_DEPTH_16U ? row.blur16u : row.blur8u;
  state.SetLabel(row.name);
  BenchImage window(depth, channels, kWidth + box, kHeight + box), dst(depth, channels, kWidth, kHeight);
  window.roi = ZoxROI{0, box / 2, box / 2, kWidth, kHeight};
  window.header->roi = &window.roi;
  const float s = static_cast<float>(1.0 / (double(box) * box));
  for (auto _ : state) {
    kernel(zox::blurView(window.header, dst.header, nullptr, kWidth, kHeight, box, box, box / 2, box / 2, s));
    benchmark::ClobberMemory();
  }
  counters(state);
}
BENCHMARK(BM_BlurRowKernel)
    ->ArgNames({"row", "depth", "ch", "box"})
    ->ArgsProduct({{1, 2}, {ZOX_DEPTH_8U}, {1, 3}, {3, 5, 15, 31}})
    ->ArgsProduct({{1, 2}, {ZOX_DEPTH_16U}, {1}, {3, 5, 15, 31}})
    ->Unit(benchmark::kMillisecond);

#if defined(ZOX_HAVE_OPENCV)
void BM_OpenCvBlur(benchmark::State &state) {
  const int type = state.range(0) == ZOX_DEPTH_8U    ? (state.range(1) == 3 ? CV_8UC3 : CV_8UC1)
                   : state.range(0) == ZOX_DEPTH_16U ? CV_16UC1
                                                     : CV_32FC1;
  const int box = static_cast<int>(state.range(2));
  cv::setNumThreads(1);  // zoxBlur runs on the calling thread only
  cv::Mat src(kHeight, kWidth, type), dst(kHeight, kWidth, type);
  cv::randu(src, 0, 255);
  for (auto _ : state) {
    cv::blur(src, dst, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::ClobberMemory();
  }
  counters(state);
}
BENCHMARK(BM_OpenCvBlur)
    ->ArgNames({"depth", "ch", "box"})
    ->Args({ZOX_DEPTH_8U, 1, 3})
    ->Args({ZOX_DEPTH_8U, 1, 5})
    ->Args({ZOX_DEPTH_8U, 1, 31})
    ->Args({ZOX_DEPTH_8U, 3, 3})
    ->Args({ZOX_DEPTH_8U, 3, 5})
    ->Args({ZOX_DEPTH_8U, 3, 31})
    ->Args({ZOX_DEPTH_16U, 1, 3})
    ->Args({ZOX_DEPTH_16U, 1, 5})
    ->Args({ZOX_DEPTH_16U, 1, 31})
    ->Args({ZOX_DEPTH_32F, 1, 3})
    ->Args({ZOX_DEPTH_32F, 1, 5})
    ->Args({ZOX_DEPTH_32F, 1, 31})
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
