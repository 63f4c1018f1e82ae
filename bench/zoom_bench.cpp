// zoxResize through the enlargement: 960x540 -> 1920x1080 8U C3 nearest, bilinear and cubic, 32F C1
// bilinear; 1920x1080 -> 960x540 bilinear shrink; the bilinear and cubic 8U row passes per variant;
// OpenCV's cv::resize on one thread as a speed peer (its rounding and corner alignment differ).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_image.hpp"
#include "resample/zoom_kernels.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

// Peak scratch of a call: this program's malloc and free count the bytes the library holds while one call
// runs (the library's blocks all come from malloc), and the largest total is the call's peak scratch.
extern "C" void *__libc_malloc(size_t);
extern "C" void __libc_free(void *);
namespace {
std::atomic<bool> tracking{false};
std::atomic<int64_t> liveBytes{0}, peakBytes{0};
}  // namespace
extern "C" void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  if (p && tracking.load(std::memory_order_relaxed)) {
    const int64_t live = liveBytes += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}
extern "C" void free(void *p) {
  if (p && tracking.load(std::memory_order_relaxed)) liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  __libc_free(p);
}

namespace {

template <class Call>
int64_t peakScratch(Call call) {
  liveBytes = 0;
  peakBytes = 0;
  tracking = true;
  call();
  tracking = false;
  return peakBytes.load();
}

void resizeBench(benchmark::State &state, int32_t depth, int32_t channels, int32_t sw, int32_t sh, int32_t dw,
                 int32_t dh, int32_t xDst, int32_t xSrc, int32_t mode) {
  BenchImage src(depth, channels, sw, sh), dst(depth, channels, dw, dh);
  state.counters["peak_scratch_bytes"] = static_cast<double>(
      peakScratch([&] { zoxResize(src.header, dst.header, xDst, xSrc, xDst, xSrc, mode); }));
  for (auto _ : state) {
    zoxResize(src.header, dst.header, xDst, xSrc, xDst, xSrc, mode);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

void BM_Zoom_8uC3_Nearest(benchmark::State &s) {
  resizeBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1920, 1080, 2, 1, ZOX_INTER_NN);
}
void BM_Zoom_8uC3_Linear(benchmark::State &s) {
  resizeBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1920, 1080, 2, 1, ZOX_INTER_LINEAR);
}
void BM_Zoom_8uC3_Cubic(benchmark::State &s) {
  resizeBench(s, ZOX_DEPTH_8U, 3, 960, 540, 1920, 1080, 2, 1, ZOX_INTER_CUBIC);
}
void BM_Zoom_32fC1_Linear(benchmark::State &s) {
  resizeBench(s, ZOX_DEPTH_32F, 1, 960, 540, 1920, 1080, 2, 1, ZOX_INTER_LINEAR);
}
void BM_Resize_8uC3_LinearShrink(benchmark::State &s) {
  resizeBench(s, ZOX_DEPTH_8U, 3, 1920, 1080, 960, 540, 1, 2, ZOX_INTER_LINEAR);
}
// Cubic to half size goes through the enlargement's kernels (corner-aligned), not the decimation.
void BM_Resize_8uC3_CubicHalf(benchmark::State &s) {
  resizeBench(s, ZOX_DEPTH_8U, 3, 1920, 1080, 960, 540, 1, 2, ZOX_INTER_CUBIC);
}
BENCHMARK(BM_Zoom_8uC3_Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom_8uC3_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom_8uC3_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom_32fC1_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize_8uC3_LinearShrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize_8uC3_CubicHalf)->Unit(benchmark::kMillisecond);

// The 2x enlargement to 1920 x 1080 8U C3 with range(1) threads (zoxSetNumThreads), range(0) the mode: the
// cost of cutting the rows into bands (each band recomputes the horizontal rows its first rows need), and
// the speed-up once the band runner uses more than one core.
void BM_Zoom_8uC3_Threads(benchmark::State &state) {
  const int32_t previous = zoxSetNumThreads(static_cast<int32_t>(state.range(1)));
  resizeBench(state, ZOX_DEPTH_8U, 3, 960, 540, 1920, 1080, 2, 1, static_cast<int32_t>(state.range(0)));
  zoxSetNumThreads(previous);
}
BENCHMARK(BM_Zoom_8uC3_Threads)->ArgsProduct({{0, 1, 2}, {1, 2, 4, 16}})->Unit(benchmark::kMillisecond);

// The bilinear 8U passes of one 1920 x 3 row, per kernel variant: range(0) variant, range(1) 0 = horizontal,
// 1 = vertical, 2 = horizontal over whole pixels, 3 = the same over shuffle windows, 4 = the windows of a
// halving (a 3840 x 3 source row), 5 = both passes fused over two such rows.
void BM_ZoomLinear8uRowPass(benchmark::State &state) {
  const auto &table = zox::zoomLinear8uTable();
  if (!table.runs(static_cast<int32_t>(state.range(0)))) {
    state.SkipWithError("variant not run on this processor");
    return;
  }
  const zox::ZoomLinear8uRow &k = table[static_cast<int32_t>(state.range(0))];
  const int64_t pass = state.range(1);
  if ((pass >= 3 && !k.horizontalWindows) || (pass == 5 && !k.rowFused)) {
    state.SkipWithError("variant has no window pass");
    return;
  }
  state.SetLabel(std::string(k.name) + (pass == 1   ? " vertical"
                                        : pass == 2 ? " horizontal pixels"
                                        : pass == 3 ? " horizontal windows"
                                        : pass == 4 ? " horizontal windows, halving"
                                        : pass == 5 ? " fused rows, halving"
                                                    : " horizontal"));
  const int32_t n = 1920 * 3;
  std::vector<uint8_t> row(3840 * 3 + 8), row1(3840 * 3 + 8);
  std::vector<int32_t> ofs(n);
  std::vector<int16_t> w(2 * n), h0(n), h1(n), pixW(2 * 1920);
  std::vector<int32_t> pixOfs(1920);
  std::vector<uint8_t> out(n);
  std::mt19937 rng(1);
  for (auto &b : row) b = static_cast<uint8_t>(rng());
  for (auto &b : row1) b = static_cast<uint8_t>(rng());
  for (int32_t j = 0; j < 1920; ++j)
    for (int32_t c = 0; c < 3; ++c) {
      ofs[j * 3 + c] = (j / 2) * 3 + c;
      const int32_t wj = (j % 2) * 5461;
      w[2 * (j * 3 + c)] = static_cast<int16_t>(16384 - wj);
      w[2 * (j * 3 + c) + 1] = static_cast<int16_t>(wj);
      pixOfs[j] = (j / 2) * 3;
      pixW[2 * j] = static_cast<int16_t>(16384 - wj);
      pixW[2 * j + 1] = static_cast<int16_t>(wj);
    }
  for (int32_t i = 0; i < n; ++i)
    h0[i] = static_cast<int16_t>(rng() % 16322), h1[i] = static_cast<int16_t>(rng() % 16322);
  if (pass >= 4)
    for (int32_t j = 0; j < 1920; ++j) {
      pixOfs[j] = 2 * j * 3;
      pixW[2 * j] = pixW[2 * j + 1] = 8192;
    }
  const int32_t groups = zox::zoomLinearWindowGroups(1920, 3);
  std::vector<int32_t> base(4 * size_t(groups));
  std::vector<int8_t> pick(64 * size_t(groups));
  std::vector<int16_t> pairs(32 * size_t(groups));
  zox::ZoomLinearWindows win;
  win.base = base.data(), win.pick = pick.data(), win.weights = pairs.data();
  if (pass >= 3 && !zox::zoomLinearWindowsBuild(pixOfs.data(), pixW.data(), 1920, 3, 3, win)) {
    state.SkipWithError("the taps do not fit the windows");
    return;
  }
  for (auto _ : state) {
    if (pass == 5)
      k.rowFused(row.data(), row1.data(), win, pixOfs.data(), pixW.data(), 1920, 3, 3, 5461, out.data());
    else if (pass >= 3)
      k.horizontalWindows(row.data(), win, pixOfs.data(), pixW.data(), 1920, 3, 3, h0.data());
    else if (pass == 1)
      k.vertical(h0.data(), h1.data(), n, 5461, out.data());
    else if (pass == 2)
      k.horizontalPixels(row.data(), pixOfs.data(), pixW.data(), 1920, 3, 3, h0.data());
    else
      k.horizontal(row.data(), ofs.data(), w.data(), n, 3, h0.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZoomLinear8uRowPass)
    ->ArgsProduct({benchmark::CreateDenseRange(0, zox::zoomLinear8uTable().size() - 1, 1),
                   {0, 1, 2, 3, 4, 5}});

// The cubic 8U passes of one 1920 x 3 row per variant: range(0) 0 = horizontal over whole pixels (a 960 x 3
// source row, 2x), 1 = vertical to 8U; range(1) the variant.
void BM_ZoomCubic8uRowPass(benchmark::State &state) {
  const auto &h = zox::zoomCubicHTable();
  const auto &v = zox::zoomCubicVTable();
  const int64_t pass = state.range(0);
  const int32_t variant = static_cast<int32_t>(state.range(1));
  if (variant >= (pass == 0 ? h.size() : v.size()) || !(pass == 0 ? h.runs(variant) : v.runs(variant))) {
    state.SkipWithError("variant not run on this processor");
    return;
  }
  state.SetLabel(std::string(pass == 0 ? h[variant].name : v[variant].name) +
                 (pass == 0 ? " horizontal pixels" : " vertical"));
  const int32_t n = 1920 * 3;
  std::vector<uint8_t> row(962 * 3 + 16);
  std::vector<int32_t> pixOfs(1920);
  std::vector<zox::CubicCoefficients> coef(1920);
  std::vector<float> r0(n), r1(n), r2(n), r3(n);
  std::vector<uint8_t> out(n);
  std::mt19937 rng(2);
  for (auto &b : row) b = static_cast<uint8_t>(rng());
  for (int32_t j = 0; j < 1920; ++j) {
    pixOfs[j] = (1 + j * 959 / 1919) * 3;
    coef[j] = zox::cubicCoefficients(static_cast<float>(j * 959 % 1919) / 1919.0f);
  }
  for (int32_t i = 0; i < n; ++i) {
    r0[i] = static_cast<float>(rng() % 25600) * 0.01f;
    r1[i] = static_cast<float>(rng() % 25600) * 0.01f;
    r2[i] = static_cast<float>(rng() % 25600) * 0.01f;
    r3[i] = static_cast<float>(rng() % 25600) * 0.01f;
  }
  const zox::CubicCoefficients c = zox::cubicCoefficients(0.3f);
  for (auto _ : state) {
    if (pass == 0)
      h[variant].pixels8u(row.data(), pixOfs.data(), coef.data(), 1920, 3, 3, r0.data());
    else
      v[variant].v8u(r0.data(), r1.data(), r2.data(), r3.data(), n, c, out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZoomCubic8uRowPass)->ArgsProduct({{0, 1}, {0, 1, 2}});

#if defined(ZOX_HAVE_OPENCV)
void cvBench(benchmark::State &state, int type, int sw, int sh, int dw, int dh, int mode) {
  cv::setNumThreads(1);
  cv::Mat src(sh, sw, type), dst(dh, dw, type);
  cv::randu(src, 0, 255);
  for (auto _ : state) {
    cv::resize(src, dst, cv::Size(dw, dh), 0, 0, mode);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}
void BM_OpenCV_8uC3_Nearest(benchmark::State &s) {
  cvBench(s, CV_8UC3, 960, 540, 1920, 1080, cv::INTER_NEAREST);
}
void BM_OpenCV_8uC3_Linear(benchmark::State &s) {
  cvBench(s, CV_8UC3, 960, 540, 1920, 1080, cv::INTER_LINEAR);
}
void BM_OpenCV_8uC3_Cubic(benchmark::State &s) { cvBench(s, CV_8UC3, 960, 540, 1920, 1080, cv::INTER_CUBIC); }
void BM_OpenCV_32fC1_Linear(benchmark::State &s) {
  cvBench(s, CV_32FC1, 960, 540, 1920, 1080, cv::INTER_LINEAR);
}
void BM_OpenCV_8uC3_LinearShrink(benchmark::State &s) {
  cvBench(s, CV_8UC3, 1920, 1080, 960, 540, cv::INTER_LINEAR);
}
BENCHMARK(BM_OpenCV_8uC3_Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_32fC1_Linear)->Unit(benchmark::kMillisecond);
void BM_OpenCV_8uC3_CubicHalf(benchmark::State &s) {
  cvBench(s, CV_8UC3, 1920, 1080, 960, 540, cv::INTER_CUBIC);
}
BENCHMARK(BM_OpenCV_8uC3_LinearShrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_CubicHalf)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Stays outside the unnamed namespace because it defines main.
BENCHMARK_MAIN();
