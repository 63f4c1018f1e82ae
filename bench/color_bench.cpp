// zoxYUV2RGB on 8U 1920x1080: plane-order source to pixel destination and pixel to pixel, each also with
// every row variant; OpenCV's cvtColor YUV2RGB (one thread) as a speed peer only: its coefficients differ.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "color/color.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times 8-bit YUV to RGB conversion, either through the library's header-based call or by handing
// buffers straight to a row kernel picked from a variant table. Images are built and filled before
// the timed loop and rates are set after it, so the loop holds just the conversion and a compiler
// barrier. Each zox header describes a layout while a vector owns the pixels, so the vector has to
// outlive the calls that use the header. BENCHMARK registers cases at static initialisation, and
// main then runs them.
constexpr int32_t kWidth = 1920, kHeight = 1080;

// The header is created without pixels, its dataSize then sizes the vector, and imageData is
// pointed at the result. Resizing the vector later could leave imageData dangling. The fixed seed
// repeats the same bytes in every run.
struct BenchImage {
  ZoxImage *header;
  std::vector<uint8_t> data;
  BenchImage(int32_t order, const char *model, const char *seq) {
    header = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, model, seq, order, 0, 4, kWidth, kHeight, nullptr,
                                  nullptr, 0, nullptr);
    data.resize(static_cast<size_t>(header->dataSize));
    std::mt19937 rng(3);
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    header->imageData = data.data();
  }
  ~BenchImage() { zoxDeallocateHeader(header); }
};

// Six bytes per pixel are three read plus three written, so one iteration counts 1920 * 1080 * 6 =
// 12,441,600 bytes.
void setPixelCounters(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 6);
}

void BM_YUV2RGB_Planes8uToPixels(benchmark::State &state) {
  BenchImage src(ZOX_PLANAR, "YUV", "YUV"), dst(ZOX_INTERLEAVED, "RGB", "RGB");
  for (auto _ : state) {
    zoxYUV2RGB(src.header, dst.header);
    benchmark::ClobberMemory();
  }
  setPixelCounters(state);
}
BENCHMARK(BM_YUV2RGB_Planes8uToPixels)->Unit(benchmark::kMillisecond);

void BM_YUV2RGB_Pixels8uToPixels(benchmark::State &state) {
  BenchImage src(ZOX_INTERLEAVED, "YUV", "YUV"), dst(ZOX_INTERLEAVED, "RGB", "RGB");
  for (auto _ : state) {
    zoxYUV2RGB(src.header, dst.header);
    benchmark::ClobberMemory();
  }
  setPixelCounters(state);
}
BENCHMARK(BM_YUV2RGB_Pixels8uToPixels)->Unit(benchmark::kMillisecond);

// The plane-to-pixel routine with each row variant of the kernel table.
void BM_YUV2RGB_Planes8uRowVariant(benchmark::State &state) {
  const zox::VariantTable<zox::YuvPlanesKernel> &kernels = zox::yuvPlanesTable();
  const zox::YuvPlanesKernel &kernel = kernels[static_cast<int32_t>(state.range(0))];
  // Return before the loop: a kernel using instructions this processor lacks would fault when
  // called. Taking the reference above does not run it.
  if (!kernels.runs(static_cast<int32_t>(state.range(0)))) {
    state.SkipWithError("variant does not run on this processor");
    return;
  }
  state.SetLabel(kernel.name);
  BenchImage src(ZOX_PLANAR, "YUV", "YUV"), dst(ZOX_INTERLEAVED, "RGB", "RGB");
  for (auto _ : state) {
    zox::yuvPlanesToRgbPixels8u(dst.header, src.data.data(), dst.data.data(), src.header->widthStep, kHeight,
                                kWidth, dst.header->widthStep, kHeight, kernel.row);
    benchmark::ClobberMemory();
  }
  setPixelCounters(state);
}
// DenseRange includes both ends, hence size() - 1. The bounds come from the table, so a new
// variant gets its own run.
BENCHMARK(BM_YUV2RGB_Planes8uRowVariant)
    ->DenseRange(0, zox::yuvPlanesTable().size() - 1)
    ->Unit(benchmark::kMillisecond);

// Pixel-order rows with each variant of the pixel-row table.
void BM_YUV2RGB_Pixels8uRowVariant(benchmark::State &state) {
  const zox::VariantTable<zox::YuvPixelsKernel> &kernels = zox::yuvPixelsTable();
  const zox::YuvPixelsKernel &kernel = kernels[static_cast<int32_t>(state.range(0))];
  if (!kernels.runs(static_cast<int32_t>(state.range(0)))) {
    state.SkipWithError("variant does not run on this processor");
    return;
  }
  state.SetLabel(kernel.name);
  BenchImage src(ZOX_INTERLEAVED, "YUV", "YUV"), dst(ZOX_INTERLEAVED, "RGB", "RGB");
  for (auto _ : state) {
    // The row kernel knows nothing of the image, so the loop finds each row by widthStep, which
    // may exceed kWidth * 3.
    for (int32_t j = 0; j < kHeight; ++j)
      kernel.row(src.data.data() + std::ptrdiff_t(j) * src.header->widthStep,
                 dst.data.data() + std::ptrdiff_t(j) * dst.header->widthStep, kWidth, 'R');
    benchmark::ClobberMemory();
  }
  setPixelCounters(state);
}
BENCHMARK(BM_YUV2RGB_Pixels8uRowVariant)
    ->DenseRange(0, zox::yuvPixelsTable().size() - 1)
    ->Unit(benchmark::kMillisecond);

// The band threshold: 8U pixel-to-pixel conversion of a square image of side range(0) at range(1) threads.
void BM_YUV2RGB_Threads(benchmark::State &state) {
  const int32_t side = static_cast<int32_t>(state.range(0)), threads = static_cast<int32_t>(state.range(1));
  auto make = [&](const char *model, const char *seq, std::vector<uint8_t> &data) {
    ZoxImage *h = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, model, seq, ZOX_INTERLEAVED, 0, 4, side, side,
                                       nullptr, nullptr, 0, nullptr);
    data.assign(static_cast<size_t>(h->dataSize), 77);
    h->imageData = data.data();
    return h;
  };
  std::vector<uint8_t> a, b;
  ZoxImage *src = make("YUV", "YUV", a), *dst = make("RGB", "RGB", b);
  // The setting outlives this case, so the old count is put back after the loop; otherwise later
  // cases would inherit it.
  const int32_t previous = zoxSetNumThreads(threads);
  for (auto _ : state) {
    zoxYUV2RGB(src, dst);
    benchmark::ClobberMemory();
  }
  zoxSetNumThreads(previous);
  zoxDeallocateHeader(src);
  zoxDeallocateHeader(dst);
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
// Six sides by three thread counts give 18 runs. Up to 512 the area about doubles per step (128 *
// 128 = 16,384, 181 * 181 = 32,761), which narrows down where threads start to pay.
BENCHMARK(BM_YUV2RGB_Threads)
    ->ArgsProduct({{128, 181, 256, 362, 512, 1024}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);

#if defined(ZOX_HAVE_OPENCV)
void BM_OpenCV_cvtColor_YUV2RGB_8u(benchmark::State &state) {
  // Since dst already has the result's size and type, cvtColor reuses its memory and no allocation
  // is timed.
  cv::Mat src(kHeight, kWidth, CV_8UC3), dst(kHeight, kWidth, CV_8UC3);
  cv::randu(src, 0, 256);
  cv::setNumThreads(1);  // one thread, as zoxYUV2RGB
  for (auto _ : state) {
    cv::cvtColor(src, dst, cv::COLOR_YUV2RGB);
    benchmark::ClobberMemory();
  }
  setPixelCounters(state);
}
BENCHMARK(BM_OpenCV_cvtColor_YUV2RGB_8u)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
