// Perspective warp at 1920x1080: 8U C3, 8U C1 and 32F C1, a mild perspective (corners moved 5-8 % inward),
// nearest / bilinear / cubic, quadrangle in the source (flag 1) and in the destination (flag 0); the row
// coordinate pass, the bilinear and cubic 8U rows (1, 3, 4 channels) and the one-channel 16U / 32F rows per
// variant; OpenCV's cv::warpPerspective on one thread as a speed peer (same matrix, its own rounding and
// borders).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_image.hpp"
#include "warp/perspective.hpp"
#include "warp/warp_coords.hpp"
#include "warp/warp_kernels.hpp"
#include "zox.h"

#if defined(ZOX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Every full-frame and row benchmark here uses this one size. The full-frame warps time a whole
// call, the row benchmarks time a single kernel taken from a variant table, and the OpenCV peers
// repeat the frame with the same quadrangle. Images, coordinates and kernel pointers are prepared
// before each timed loop, so only the call or the kernel itself is measured.
constexpr int32_t kW = 1920, kH = 1080;

// Corners moved 5-8 % inward: a mild, asymmetric perspective.
void mildQuad(double q[4][2]) {
  // Corners are pixel positions, so the far edge is kW - 1 = 1919 and kH - 1 = 1079, not the image
  // size. The first corner becomes (95.95, 64.74) and the third (1823.05, 1014.26). The order is
  // top left, top right, bottom right, bottom left, and consumers pair the corners by that
  // position.
  const double W = kW - 1, H = kH - 1;
  const double v[4][2] = {
      {0.05 * W, 0.06 * H}, {0.93 * W, 0.08 * H}, {0.95 * W, 0.94 * H}, {0.07 * W, 0.92 * H}};
  for (int i = 0; i < 4; ++i) q[i][0] = v[i][0], q[i][1] = v[i][1];
}

// Times the public entry point, including whatever setup it does per call. Items are counted as
// the whole 1920 x 1080 destination, 2,073,600 per iteration, for either flag, so a flag-0 rate
// also counts pixels outside the quadrangle.
void warpBench(benchmark::State &state, int32_t depth, int32_t channels, int32_t flag, int32_t mode) {
  BenchImage src(depth, channels, kW, kH), dst(depth, channels, kW, kH);
  double q[4][2];
  mildQuad(q);
  for (auto _ : state) {
    zoxWarpPerspectiveQ(src.header, dst.header, q, flag, mode);
    // Makes the compiler assume memory is observed here, so the pixel writes of an iteration count
    // as used.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

// The arguments after the name bind to depth, channels, flag and mode in that order. Src in a name
// goes with flag 1 and Dst with flag 0.
BENCHMARK_CAPTURE(warpBench, 8uC3_Src_NN, ZOX_DEPTH_8U, 3, 1, ZOX_INTER_NN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC3_Src_Linear, ZOX_DEPTH_8U, 3, 1, ZOX_INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC3_Src_Cubic, ZOX_DEPTH_8U, 3, 1, ZOX_INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC3_Dst_NN, ZOX_DEPTH_8U, 3, 0, ZOX_INTER_NN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC3_Dst_Linear, ZOX_DEPTH_8U, 3, 0, ZOX_INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC3_Dst_Cubic, ZOX_DEPTH_8U, 3, 0, ZOX_INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC1_Src_NN, ZOX_DEPTH_8U, 1, 1, ZOX_INTER_NN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC1_Src_Linear, ZOX_DEPTH_8U, 1, 1, ZOX_INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC1_Src_Cubic, ZOX_DEPTH_8U, 1, 1, ZOX_INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC1_Dst_NN, ZOX_DEPTH_8U, 1, 0, ZOX_INTER_NN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC1_Dst_Linear, ZOX_DEPTH_8U, 1, 0, ZOX_INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 8uC1_Dst_Cubic, ZOX_DEPTH_8U, 1, 0, ZOX_INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 32fC1_Src_NN, ZOX_DEPTH_32F, 1, 1, ZOX_INTER_NN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 32fC1_Src_Linear, ZOX_DEPTH_32F, 1, 1, ZOX_INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 32fC1_Src_Cubic, ZOX_DEPTH_32F, 1, 1, ZOX_INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 32fC1_Dst_NN, ZOX_DEPTH_32F, 1, 0, ZOX_INTER_NN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 32fC1_Dst_Linear, ZOX_DEPTH_32F, 1, 0, ZOX_INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warpBench, 32fC1_Dst_Cubic, ZOX_DEPTH_32F, 1, 0, ZOX_INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);

// The coordinate pass of one 1920-pixel row per variant.
void BM_WarpCoordRow(benchmark::State &state) {
  const zox::VariantTable<zox::CoordKernel> &k = zox::coordTable();
  const int32_t count = k.size();
  // The size test must come first, because short-circuiting keeps runs() from being asked about an
  // index past the table's end. A table with one entry skips Arg(1) this way.
  if (state.range(0) >= count || !k.runs(static_cast<int32_t>(state.range(0)))) {
    state.SkipWithError("variant not built");
    return;
  }
  const zox::CoordKernel &kernel = k[static_cast<int32_t>(state.range(0))];
  state.SetLabel(kernel.name);
  // Two floats per pixel, 3840 in all. The row benchmarks below read such a buffer as 1920 x
  // values followed by 1920 y values.
  std::vector<float> out(2 * kW);
  for (auto _ : state) {
    // Fixed coefficients in the order of the coordRowScalar calls below: the denominator, x
    // numerator and y numerator at column 0, then their steps per column. The denominator runs
    // from 1.02 to about 0.999 over the row, so the division stays well away from zero.
    kernel.fn(1.02f, 96.0f, 54.0f, -1.1e-5f, 0.93f, 0.011f, 0, kW, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kW);
}
BENCHMARK(BM_WarpCoordRow)->Arg(0)->Arg(1);

// One 1920-pixel 8U row per variant (source-quadrangle inside kind), on the points of the mild perspective's
// middle row: range(0) the variant, range(1) 0 bilinear, 1 cubic, 2 nearest, range(2) the channels (1, 3 or
// 4).
void BM_Warp8uRow(benchmark::State &state) {
  const zox::VariantTable<zox::Bilinear8uRowKernel> &bilinear = zox::bilinear8uRowTable();
  const zox::VariantTable<zox::Cubic8uRowKernel> &cubic = zox::cubic8uRowTable();
  const zox::VariantTable<zox::NearestRowKernel> &nearest = zox::nearestRowTable();
  const int32_t mode = static_cast<int32_t>(state.range(1));
  const int32_t v = static_cast<int32_t>(state.range(0)), channels = static_cast<int32_t>(state.range(2));
  // Each table can have its own number of variants, so the bound is picked by mode. Mode also
  // indexes modeName, so a registered range(1) has to stay within 0 to 2.
  const int32_t sizes[3] = {bilinear.size(), cubic.size(), nearest.size()};
  if (v >= sizes[mode] || !(mode == 0 ? bilinear.runs(v) : mode == 1 ? cubic.runs(v) : nearest.runs(v))) {
    state.SkipWithError("variant not built");
    return;
  }
  const char *modeName[3] = {"bilinear ", "cubic ", "nearest "};
  const char *name = mode == 0 ? bilinear[v].name : mode == 1 ? cubic[v].name : nearest[v].name;
  state.SetLabel(std::string(modeName[mode]) + name + " C" + std::to_string(channels));
  // Maps channels 1, 3 and 4 to table slots 0, 1 and 2. Any other count would also land in slot 2,
  // so a new channel count needs its own slot here.
  const int32_t index = channels == 1 ? 0 : channels == 3 ? 1 : 2;
  const zox::WarpRowFn row = mode == 0   ? bilinear[v].rows[0][index]
                             : mode == 1 ? cubic[v].rows[0][index]
                                         : nearest[v].rows[0][0][index];
  // A variant can exist without a kernel for each channel count; the null entry has to be caught
  // before the timed loop calls through the pointer.
  if (!row) {
    state.SkipWithError("no entry for this channel count in this row");
    return;
  }
  BenchImage src(ZOX_DEPTH_8U, channels, kW, kH);
  std::vector<uint8_t> out(static_cast<size_t>(channels) * kW);
  double q[4][2];
  mildQuad(q);
  zox::WarpRows rows{};
  // Fills the row-major 3x3 matrix that takes destination pixels to source points. It is written
  // into rows because the kernel receives the same struct.
  zox::perspectiveFromRect(0, 0, kW - 1, kH - 1, &q[0][0], 1, rows.c);
  const double *c = rows.c;
  // The division is done in integers and is exact here, giving row 540.
  const double y = kH / 2;
  std::vector<float> xy(2 * kW);
  // With y fixed, each of the three linear forms reduces to a start value and a step in x; the
  // denominator, for instance, is c[6] * x + (c[7] * y + c[8]). The sums are formed in double and
  // narrowed afterwards. The scalar routine is used whichever variant is under test, so all
  // variants sample identical points.
  zox::coordRowScalar(static_cast<float>(c[7] * y + c[8]), static_cast<float>(c[1] * y + c[2]),
                      static_cast<float>(c[4] * y + c[5]), static_cast<float>(c[6]), static_cast<float>(c[0]),
                      static_cast<float>(c[3]), 0, kW, xy.data());
  zox::WarpSource s{};
  s.base = src.data.data();
  // Taken from the header rather than computed as channels * kW, so any row padding is honoured.
  s.rowStep = src.header->widthStep;
  s.pixelStep = channels;
  s.channelStep = 1;
  // Inclusive last indices, hence the - 1. The mild quadrangle stays about 96 pixels clear of the
  // left and right edges, so the neighbours that bilinear and cubic sampling need are inside the
  // image.
  s.lastX = s.imageLastX = kW - 1;
  s.lastY = s.imageLastY = kH - 1;
  rows.channels = channels;
  rows.right = kW - 1;
  rows.bottom = kH - 1;
  for (auto _ : state) {
    // x starts at xy and y at xy + kW, matching the layout written above. The output is packed, so
    // a C3 pixel advances 3 bytes.
    row(s, rows, xy.data(), xy.data() + kW, kW, out.data(), channels, 1, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kW);
}
BENCHMARK(BM_Warp8uRow)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {1, 3, 4}});

// One 1920-pixel one-channel 16U or 32F row per variant on the points of the mild perspective's middle row:
// range(0) the variant, range(1) 0 bilinear, 1 cubic, range(2) 0 16U, 1 32F.
void BM_WarpFloatRow(benchmark::State &state) {
  const zox::VariantTable<zox::FloatRowKernel> &kernels = zox::floatRowTable();
  const int32_t count = kernels.size();
  if (state.range(0) >= count || !kernels.runs(static_cast<int32_t>(state.range(0)))) {
    state.SkipWithError("variant not built");
    return;
  }
  const int32_t mode = static_cast<int32_t>(state.range(1)), depth = static_cast<int32_t>(state.range(2));
  state.SetLabel(std::string(mode ? "cubic " : "bilinear ") + (depth ? "32F " : "16U ") +
                 kernels[static_cast<int32_t>(state.range(0))].name);
  // Indexed by interpolation, then by depth, with 0 for 16U and 1 for 32F, the same encoding as
  // range(1) and range(2).
  const zox::WarpRowFn row = kernels[static_cast<int32_t>(state.range(0))].rows[mode][depth][0];
  BenchImage src(depth ? ZOX_DEPTH_32F : ZOX_DEPTH_16U, 1, kW, kH);
  // Steps are in bytes, not samples. With one channel the pixel and channel steps are equal, and
  // the output row takes 3840 bytes for 16U or 7680 for 32F.
  const int32_t bytes = depth ? 4 : 2;
  std::vector<uint8_t> out(static_cast<size_t>(bytes) * kW);
  double q[4][2];
  mildQuad(q);
  zox::WarpRows rows{};
  zox::perspectiveFromRect(0, 0, kW - 1, kH - 1, &q[0][0], 1, rows.c);
  const double *c = rows.c;
  const double y = kH / 2;
  std::vector<float> xy(2 * kW);
  zox::coordRowScalar(static_cast<float>(c[7] * y + c[8]), static_cast<float>(c[1] * y + c[2]),
                      static_cast<float>(c[4] * y + c[5]), static_cast<float>(c[6]), static_cast<float>(c[0]),
                      static_cast<float>(c[3]), 0, kW, xy.data());
  zox::WarpSource s{};
  s.base = src.data.data();
  s.rowStep = src.header->widthStep;
  s.pixelStep = bytes;
  s.channelStep = bytes;
  s.lastX = s.imageLastX = kW - 1;
  s.lastY = s.imageLastY = kH - 1;
  rows.channels = 1;
  rows.right = kW - 1;
  rows.bottom = kH - 1;
  for (auto _ : state) {
    row(s, rows, xy.data(), xy.data() + kW, kW, out.data(), bytes, bytes, bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kW);
}
BENCHMARK(BM_WarpFloatRow)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

#if defined(ZOX_HAVE_OPENCV)
// OpenCV peer: the same destination-to-source matrix as the flag-1 warp.
void cvBench(benchmark::State &state, int type, int interpolation) {
  // This setting applies to OpenCV for the whole process, not just to this benchmark.
  cv::setNumThreads(1);
  cv::Mat src(kH, kW, type), dst(kH, kW, type);
  cv::randu(src, 0, 255);
  double q[4][2], c[9];
  mildQuad(q);
  zox::perspectiveFromRect(0, 0, kW - 1, kH - 1, &q[0][0], 1, c);
  // The matrix header wraps c without copying it, so c must stay alive and unchanged while m is in
  // use.
  const cv::Mat m(3, 3, CV_64F, c);
  for (auto _ : state) {
    // WARP_INVERSE_MAP says that m already maps destination to source; without it OpenCV would
    // invert the matrix first and warp the other way. BORDER_TRANSPARENT leaves destination pixels
    // untouched where the source point falls outside the image.
    cv::warpPerspective(src, dst, m, dst.size(), interpolation | cv::WARP_INVERSE_MAP,
                        cv::BORDER_TRANSPARENT);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
void BM_OpenCV_8uC3_NN(benchmark::State &s) { cvBench(s, CV_8UC3, cv::INTER_NEAREST); }
void BM_OpenCV_8uC3_Linear(benchmark::State &s) { cvBench(s, CV_8UC3, cv::INTER_LINEAR); }
void BM_OpenCV_8uC3_Cubic(benchmark::State &s) { cvBench(s, CV_8UC3, cv::INTER_CUBIC); }
void BM_OpenCV_8uC1_NN(benchmark::State &s) { cvBench(s, CV_8UC1, cv::INTER_NEAREST); }
void BM_OpenCV_8uC1_Linear(benchmark::State &s) { cvBench(s, CV_8UC1, cv::INTER_LINEAR); }
void BM_OpenCV_8uC1_Cubic(benchmark::State &s) { cvBench(s, CV_8UC1, cv::INTER_CUBIC); }
void BM_OpenCV_32fC1_NN(benchmark::State &s) { cvBench(s, CV_32FC1, cv::INTER_NEAREST); }
void BM_OpenCV_32fC1_Linear(benchmark::State &s) { cvBench(s, CV_32FC1, cv::INTER_LINEAR); }
void BM_OpenCV_32fC1_Cubic(benchmark::State &s) { cvBench(s, CV_32FC1, cv::INTER_CUBIC); }
BENCHMARK(BM_OpenCV_8uC3_NN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC3_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC1_NN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC1_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_8uC1_Cubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_32fC1_NN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_32fC1_Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_32fC1_Cubic)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

namespace {

// The band threshold and balance: an 8U C1 bilinear warp of a square image of side range(0) at range(1)
// threads, the quadrangle in the source (range(2) 1: every row full) or in the destination (0: a quadrangle
// whose rows are short at the top and long at the bottom); below the threshold the call keeps one thread.
void BM_WarpThreads(benchmark::State &state) {
  const int32_t side = static_cast<int32_t>(state.range(0)), threads = static_cast<int32_t>(state.range(1));
  const int32_t flag = static_cast<int32_t>(state.range(2));
  BenchImage src(ZOX_DEPTH_8U, 1, side, side), dst(ZOX_DEPTH_8U, 1, side, side);
  const double s = side - 1;
  const double mild[4][2] = {
      {0.05 * s, 0.06 * s}, {0.93 * s, 0.08 * s}, {0.95 * s, 0.94 * s}, {0.07 * s, 0.92 * s}};
  // The top edge is 0.1 * s wide and the bottom edge 0.96 * s. For side 1024 that is about 102
  // against 982 pixels, so bands with equal numbers of rows would carry very unequal work.
  const double wedge[4][2] = {
      {0.45 * s, 0.02 * s}, {0.55 * s, 0.02 * s}, {0.98 * s, 0.98 * s}, {0.02 * s, 0.98 * s}};
  const double(*q)[2] = flag ? mild : wedge;
  const int32_t previous = zoxSetNumThreads(threads);
  for (auto _ : state) {
    zoxWarpPerspectiveQ(src.header, dst.header, q, flag, ZOX_INTER_LINEAR);
    benchmark::ClobberMemory();
  }
  // The thread count is library-wide state, so it is put back for benchmarks that run afterwards.
  zoxSetNumThreads(previous);
  // Counts the full square for both shapes, although the wedge covers only about 51 % of it.
  // Compare rates between thread counts, not between flags.
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
// From 128 to 512 each side roughly doubles the pixel count (181 x 181 = 32,761, 256 x 256 =
// 65,536), which gives finer steps there than the plain doublings of the side above 512.
BENCHMARK(BM_WarpThreads)
    ->ArgsProduct({{64, 128, 181, 256, 362, 512, 1024, 2048}, {1, 2, 4}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the benchmarks registered during static initialisation, so this source
// builds as its own program.
BENCHMARK_MAIN();
