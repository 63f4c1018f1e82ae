// zoxDecimateBlur on 8U three-channel 1920x1080 -> 960x540 with the default box (2 x 2): nearest, linear and
// cubic, with each 8U kernel variant; against this library's zoxBlur followed by zoxResize, and OpenCV's
// cv::blur followed by cv::resize as a speed peer (its sampling and rounding differ).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "resample/decimate_blur.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Compares ways of blurring and halving a frame: the combined zoxDecimateBlur call, the same work
// with a chosen kernel variant, and a separate blur followed by a resize. The first benchmark
// argument is the sampling mode, 0 to 2, which goes to the library as it is and also selects the
// label. Rates are based on source pixels throughout, so the one-step and two-step figures can be
// set side by side.
constexpr int32_t kSrcW = 1920, kSrcH = 1080, kDstW = 960, kDstH = 540;

struct BenchImage {
  ZoxImage *header;
  std::vector<uint8_t> data;
  BenchImage(int32_t w, int32_t h, bool random) {
    header = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB ", "BGR ", ZOX_INTERLEAVED, 0, 4, w, h, nullptr,
                                  nullptr, 0, nullptr);
    data.resize(static_cast<size_t>(header->dataSize));
    std::mt19937 rng(5);
    // Images made with random false keep the zeros that resize wrote, which is enough for outputs
    // and the intermediate image.
    if (random)
      for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    header->imageData = data.data();
  }
  ~BenchImage() { zoxDeallocateHeader(header); }
};

// Any value other than 0 or 1 is labelled cubic, so a new mode needs its own case here.
const char *modeName(int64_t mode) { return mode == 0 ? "nearest" : (mode == 1 ? "linear" : "cubic"); }

// One iteration counts 1920 * 1080 = 2,073,600 source pixels, four times the number of destination
// pixels written.
void counters(benchmark::State &state) { state.SetItemsProcessed(state.iterations() * kSrcW * kSrcH); }

void BM_DecimateBlur8uC3(benchmark::State &state) {
  BenchImage src(kSrcW, kSrcH, true), dst(kDstW, kDstH, false);
  const int32_t mode = int32_t(state.range(0));
  state.SetLabel(modeName(mode));
  for (auto _ : state) {
    // The ratio 1:2 is given for each axis. The two closing zeros ask for the default box, which
    // is 2 x 2 at this ratio.
    zoxDecimateBlur(src.header, dst.header, 1, 2, 1, 2, mode, 0, 0);
    benchmark::ClobberMemory();
  }
  counters(state);
}
BENCHMARK(BM_DecimateBlur8uC3)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One channel (one lane per walked column) and four channels, the same sizes, each mode.
void decimateChannels(benchmark::State &state, int32_t channels) {
  ZoxImage *src = zoxCreateImageHeader(channels, 0, ZOX_DEPTH_8U, "RGB ", "BGR ", ZOX_INTERLEAVED, 0, 4,
                                       kSrcW, kSrcH, nullptr, nullptr, 0, nullptr);
  ZoxImage *dst = zoxCreateImageHeader(channels, 0, ZOX_DEPTH_8U, "RGB ", "BGR ", ZOX_INTERLEAVED, 0, 4,
                                       kDstW, kDstH, nullptr, nullptr, 0, nullptr);
  std::vector<uint8_t> sd(static_cast<size_t>(src->dataSize)), dd(static_cast<size_t>(dst->dataSize));
  std::mt19937 rng(5);
  for (uint8_t &b : sd) b = static_cast<uint8_t>(rng());
  src->imageData = sd.data();
  dst->imageData = dd.data();
  const int32_t mode = int32_t(state.range(0));
  state.SetLabel(modeName(mode));
  for (auto _ : state) {
    zoxDecimateBlur(src, dst, 1, 2, 1, 2, mode, 0, 0);
    benchmark::ClobberMemory();
  }
  counters(state);
  zoxDeallocateHeader(src);
  zoxDeallocateHeader(dst);
}
void BM_DecimateBlur8uC1(benchmark::State &state) { decimateChannels(state, 1); }
BENCHMARK(BM_DecimateBlur8uC1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
void BM_DecimateBlur8uC4(benchmark::State &state) { decimateChannels(state, 4); }
BENCHMARK(BM_DecimateBlur8uC4)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same calls with each 8U kernel variant (range 1: 0 scalar, 1 sse2, 2 avx2).
void BM_DecimateBlur8uC3Variant(benchmark::State &state) {
  const char *names[] = {"scalar", "sse2", "avx2"};
  // The lookup is by name and gives null for a variant that can't be had; the benchmark is then
  // reported as skipped, before any image is allocated.
  const zox::dblur::Kernels8u *k = zox::dblur::kernels8u(names[state.range(1)]);
  if (!k) {
    state.SkipWithError("variant not built");
    return;
  }
  BenchImage src(kSrcW, kSrcH, true), dst(kDstW, kDstH, false);
  const int32_t mode = int32_t(state.range(0));
  state.SetLabel(std::string(modeName(mode)) + " " + k->name);
  for (auto _ : state) {
    // Enters below the public function so that the kernel table can be passed in; the other
    // arguments are those of BM_DecimateBlur8uC3.
    zox::dblur::decimateBlur(src.header, dst.header, 1, 2, 1, 2, mode, 0, 0, *k);
    benchmark::ClobberMemory();
  }
  counters(state);
}
// The product of the two lists registers nine runs, three modes for each of three variants.
BENCHMARK(BM_DecimateBlur8uC3Variant)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// A full-size 2 x 2 box blur, then a resize of the blurred image.
void BM_BlurThenResize8uC3(benchmark::State &state) {
  BenchImage src(kSrcW, kSrcH, true), tmp(kSrcW, kSrcH, false), dst(kDstW, kDstH, false);
  const int32_t mode = int32_t(state.range(0));
  state.SetLabel(modeName(mode));
  for (auto _ : state) {
    // The blur writes a full-size image and the resize then reads it back, so tmp needs the
    // source's size. This extra pass over memory is part of what is measured.
    zoxBlur(src.header, tmp.header, 2, 2, 1, 1);
    zoxResize(tmp.header, dst.header, 1, 2, 1, 2, mode);
    benchmark::ClobberMemory();
  }
  counters(state);
}
BENCHMARK(BM_BlurThenResize8uC3)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#if defined(ZOX_HAVE_OPENCV)
void BM_OpenCvBlurThenResize8uC3(benchmark::State &state) {
  cv::Mat src(kSrcH, kSrcW, CV_8UC3), tmp, dst;
  cv::randu(src, 0, 256);
  const int mode = int(state.range(0));
  // Translates the mode number to OpenCV's own constants, as 0 to 2 need not mean the same there.
  const int inter = mode == 0 ? cv::INTER_NEAREST : (mode == 1 ? cv::INTER_LINEAR : cv::INTER_CUBIC);
  state.SetLabel(modeName(mode));
  for (auto _ : state) {
    // tmp and dst are allocated in the first iteration and reused afterwards, since their size and
    // type don't change.
    cv::blur(src, tmp, cv::Size(2, 2));
    cv::resize(tmp, dst, cv::Size(kDstW, kDstH), 0, 0, inter);
    benchmark::ClobberMemory();
  }
  counters(state);
}
BENCHMARK(BM_OpenCvBlurThenResize8uC3)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
