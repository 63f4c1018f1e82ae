// zoxDecimate: 1920x1080 8U C3 -> 960x540 in the four modes (at 1:2 both axes are exact, so linear and cubic
// sample as nearest neighbour), -> 1280x720 super-sampling, linear and cubic; 32F C1 super-sampling 1:2.
// OpenCV's cv::resize on one thread as a speed peer (its rounding and pixel alignment differ).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_image.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times one frame reduction per iteration, from 1920x1080 to a smaller size given by the caller,
// and reports destination pixels per second. The thin benchmark functions below fix depth,
// channels, size, ratio and mode and pass them to this helper, while openCvBench plays the same
// part for the OpenCV peers. The ratio goes to both axes, so dw and dh have to match it: 1:2 gives
// 960x540 and 2:3 gives 1280x720.
void decimateBench(benchmark::State &state, int32_t depth, int32_t channels, int32_t dw, int32_t dh,
                   int32_t xDst, int32_t xSrc, int32_t mode) {
  // Filling both images here touches their memory before the timed loop, so first-use page faults
  // don't count.
  BenchImage src(depth, channels, 1920, 1080, 11), dst(depth, channels, dw, dh, 11);
  for (auto _ : state) {
    zoxDecimate(src.header, dst.header, xDst, xSrc, xDst, xSrc, mode);
    benchmark::ClobberMemory();
  }
  // Counts pixels produced, not pixels read: 960 * 540 = 518,400 per iteration at 1:2 and 1280 *
  // 720 = 921,600 at 2:3.
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

void BM_Decimate_8uC3_Half_Nearest(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1, 2, ZOX_INTER_NN);
}
void BM_Decimate_8uC3_Half_Linear(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1, 2, ZOX_INTER_LINEAR);
}
void BM_Decimate_8uC3_Half_Cubic(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1, 2, ZOX_INTER_CUBIC);
}
void BM_Decimate_8uC3_Half_Super(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1, 2, ZOX_INTER_SUPER);
}
// At 2:3 a destination pixel spans 1.5 source pixels per axis, so neighbours share source pixels,
// unlike the whole 2 x 2 blocks at 1:2.
void BM_Decimate_8uC3_TwoThirds_Super(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 1280, 720, 2, 3, ZOX_INTER_SUPER);
}
// The 2:3 ratio doesn't divide evenly, so unlike the 1:2 case this one exercises the interpolation
// itself.
void BM_Decimate_8uC3_TwoThirds_Linear(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 1280, 720, 2, 3, ZOX_INTER_LINEAR);
}
void BM_Decimate_8uC3_TwoThirds_Cubic(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_8U, 3, 1280, 720, 2, 3, ZOX_INTER_CUBIC);
}
void BM_Decimate_32fC1_Half_Super(benchmark::State &s) {
  decimateBench(s, ZOX_DEPTH_32F, 1, 960, 540, 1, 2, ZOX_INTER_SUPER);
}
BENCHMARK(BM_Decimate_8uC3_Half_Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_8uC3_Half_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_8uC3_Half_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_8uC3_Half_Super)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_8uC3_TwoThirds_Super)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_8uC3_TwoThirds_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_8uC3_TwoThirds_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimate_32fC1_Half_Super)->Unit(benchmark::kMillisecond);

#if defined(ZOX_HAVE_OPENCV)
void openCvBench(benchmark::State &state, int type, int dw, int dh, int mode) {
  // The thread limit applies to the whole process, so setting it once before the loop is enough.
  cv::setNumThreads(1);
  cv::Mat src(1080, 1920, type), dst;
  cv::randu(src, 0, 255);
  for (auto _ : state) {
    // dst is empty at first, so the first call allocates it; later calls reuse the buffer because
    // size and type stay the same. With both scale factors 0, OpenCV derives them from the sizes,
    // for example 1920 / 960 = 2.
    cv::resize(src, dst, cv::Size(dw, dh), 0, 0, mode);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}
void BM_OpenCV_8uC3_Half_Nearest(benchmark::State &s) {
  openCvBench(s, CV_8UC3, 960, 540, cv::INTER_NEAREST);
}
void BM_OpenCV_8uC3_Half_Linear(benchmark::State &s) { openCvBench(s, CV_8UC3, 960, 540, cv::INTER_LINEAR); }
void BM_OpenCV_8uC3_Half_Cubic(benchmark::State &s) { openCvBench(s, CV_8UC3, 960, 540, cv::INTER_CUBIC); }
// INTER_AREA averages the source pixels that a destination pixel covers, which makes it the peer
// for super-sampling.
void BM_OpenCV_8uC3_Half_Area(benchmark::State &s) { openCvBench(s, CV_8UC3, 960, 540, cv::INTER_AREA); }
void BM_OpenCV_8uC3_TwoThirds_Area(benchmark::State &s) {
  openCvBench(s, CV_8UC3, 1280, 720, cv::INTER_AREA);
}
void BM_OpenCV_8uC3_TwoThirds_Linear(benchmark::State &s) {
  openCvBench(s, CV_8UC3, 1280, 720, cv::INTER_LINEAR);
}
void BM_OpenCV_8uC3_TwoThirds_Cubic(benchmark::State &s) {
  openCvBench(s, CV_8UC3, 1280, 720, cv::INTER_CUBIC);
}
void BM_OpenCV_32fC1_Half_Area(benchmark::State &s) { openCvBench(s, CV_32FC1, 960, 540, cv::INTER_AREA); }
BENCHMARK(BM_OpenCV_8uC3_Half_Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Half_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Half_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Half_Area)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_TwoThirds_Area)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_TwoThirds_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_TwoThirds_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_32fC1_Half_Area)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
