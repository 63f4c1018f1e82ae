// zoxDecimate (and zoxResize where it routes to the decimation) against OpenCV's cv::resize on the same
// 1920x1080 pixels, one thread each unless a row says otherwise; every zox row reports its calls' peak
// scratch (bytes of the library's own blocks live at once). Rows:
//   super-sampling 1/2: 8U C3, 16U C1, 32F C1 (cv::INTER_AREA); 2/3 8U C3;
//   linear 2/3 8U C3 (zoxDecimate) and linear 1/2 8U C3 through zoxResize (cv::INTER_LINEAR);
//   nearest 1/2 8U C3 (cv::INTER_NEAREST); cubic 2/3 8U C3.
// The Threads rows run zox at 1, 2, 4 and 8 threads on small to full-size images (the band threshold).
// OpenCV rounds and aligns pixels differently: it is a speed peer, not a reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_image.hpp"
#include "decimate_scratch.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

enum class Entry { decimate, resize };

void zoxRow(benchmark::State &state, Entry entry, int32_t depth, int32_t channels, int32_t num, int32_t den,
            int32_t mode, int32_t width = 1920, int32_t height = 1080, int32_t threads = 1) {
  const int32_t dw = width * num / den, dh = height * num / den;
  BenchImage src(depth, channels, width, height, 11), dst(depth, channels, dw, dh, 12);
  const int32_t previous = zoxSetNumThreads(threads);
  scratch::reset();
  for (auto _ : state) {
    if (entry == Entry::decimate)
      zoxDecimate(src.header, dst.header, num, den, num, den, mode);
    else
      zoxResize(src.header, dst.header, num, den, num, den, mode);
    benchmark::ClobberMemory();
  }
  zoxSetNumThreads(previous);
  state.counters["peak_scratch_bytes"] = double(scratch::peakBytes());
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

#define ZOX_ROW(name, ...)                                            \
  void BM_Zox_##name(benchmark::State &s) { zoxRow(s, __VA_ARGS__); } \
  BENCHMARK(BM_Zox_##name)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()

ZOX_ROW(Super_Half_8uC3, Entry::decimate, ZOX_DEPTH_8U, 3, 1, 2, ZOX_INTER_SUPER);
ZOX_ROW(Super_Half_16uC1, Entry::decimate, ZOX_DEPTH_16U, 1, 1, 2, ZOX_INTER_SUPER);
ZOX_ROW(Super_Half_32fC1, Entry::decimate, ZOX_DEPTH_32F, 1, 1, 2, ZOX_INTER_SUPER);
ZOX_ROW(Super_TwoThirds_8uC3, Entry::decimate, ZOX_DEPTH_8U, 3, 2, 3, ZOX_INTER_SUPER);
ZOX_ROW(Linear_TwoThirds_8uC3, Entry::decimate, ZOX_DEPTH_8U, 3, 2, 3, ZOX_INTER_LINEAR);
ZOX_ROW(ResizeLinear_Half_8uC3, Entry::resize, ZOX_DEPTH_8U, 3, 1, 2, ZOX_INTER_LINEAR);
ZOX_ROW(Nearest_Half_8uC3, Entry::decimate, ZOX_DEPTH_8U, 3, 1, 2, ZOX_INTER_NN);
ZOX_ROW(Cubic_TwoThirds_8uC3, Entry::decimate, ZOX_DEPTH_8U, 3, 2, 3, ZOX_INTER_CUBIC);

// Band threshold: the same call on growing images at several thread counts.
void BM_Zox_Threads_Super_TwoThirds_8uC3(benchmark::State &s) {
  zoxRow(s, Entry::decimate, ZOX_DEPTH_8U, 3, 2, 3, ZOX_INTER_SUPER, int32_t(s.range(0)), int32_t(s.range(0)),
         int32_t(s.range(1)));
}
void BM_Zox_Threads_Linear_TwoThirds_8uC3(benchmark::State &s) {
  zoxRow(s, Entry::decimate, ZOX_DEPTH_8U, 3, 2, 3, ZOX_INTER_LINEAR, int32_t(s.range(0)),
         int32_t(s.range(0)), int32_t(s.range(1)));
}
BENCHMARK(BM_Zox_Threads_Super_TwoThirds_8uC3)
    ->ArgsProduct({{24, 48, 96, 192, 1080}, {1, 2, 4, 8}})
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Zox_Threads_Linear_TwoThirds_8uC3)
    ->ArgsProduct({{24, 48, 96, 192, 1080}, {1, 2, 4, 8}})
    ->MeasureProcessCPUTime()
    ->UseRealTime();

#if defined(ZOX_HAVE_OPENCV)
void openCvRow(benchmark::State &state, int type, int num, int den, int mode) {
  cv::setNumThreads(1);
  cv::Mat src(1080, 1920, type), dst;
  cv::randu(src, 0, 255);
  const cv::Size size(1920 * num / den, 1080 * num / den);
  for (auto _ : state) {
    cv::resize(src, dst, size, 0, 0, mode);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
}

#define CV_ROW(name, ...)                                                   \
  void BM_OpenCV_##name(benchmark::State &s) { openCvRow(s, __VA_ARGS__); } \
  BENCHMARK(BM_OpenCV_##name)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()

CV_ROW(Super_Half_8uC3, CV_8UC3, 1, 2, cv::INTER_AREA);
CV_ROW(Super_Half_16uC1, CV_16UC1, 1, 2, cv::INTER_AREA);
CV_ROW(Super_Half_32fC1, CV_32FC1, 1, 2, cv::INTER_AREA);
CV_ROW(Super_TwoThirds_8uC3, CV_8UC3, 2, 3, cv::INTER_AREA);
CV_ROW(Linear_TwoThirds_8uC3, CV_8UC3, 2, 3, cv::INTER_LINEAR);
CV_ROW(ResizeLinear_Half_8uC3, CV_8UC3, 1, 2, cv::INTER_LINEAR);
CV_ROW(Nearest_Half_8uC3, CV_8UC3, 1, 2, cv::INTER_NEAREST);
CV_ROW(Cubic_TwoThirds_8uC3, CV_8UC3, 2, 3, cv::INTER_CUBIC);
#endif

}  // namespace

BENCHMARK_MAIN();
