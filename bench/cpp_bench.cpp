// The C++ layer's cost per call: the same small operations through zox.h and through zox.hpp (the wrapper
// installs and restores its recording handler and clears the status around every call), and a failing call
// in each form (the C handler records and returns; the C++ call throws and is caught).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "zox.hpp"

namespace {

int32_t ZOX_STDCALL quiet(int32_t status, const char *, const char *, const char *, int32_t) {
  return status;
}

void BM_CopyC(benchmark::State &state) {
  const int32_t n = int32_t(state.range(0));
  zox::Image src(n, n, zox::Depth::u8, 3), dst(n, n, zox::Depth::u8, 3);
  for (auto _ : state) {
    zoxCopy(src.header(), dst.header());
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_CopyCpp(benchmark::State &state) {
  const int32_t n = int32_t(state.range(0));
  zox::Image src(n, n, zox::Depth::u8, 3), dst(n, n, zox::Depth::u8, 3);
  for (auto _ : state) {
    zox::copy(src, dst);
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_BlurC(benchmark::State &state) {
  const int32_t n = int32_t(state.range(0));
  zox::Image src(n, n, zox::Depth::u8, 3), dst(n, n, zox::Depth::u8, 3);
  for (auto _ : state) {
    zoxBlur(src.header(), dst.header(), 3, 3, 1, 1);
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_BlurCpp(benchmark::State &state) {
  const int32_t n = int32_t(state.range(0));
  zox::Image src(n, n, zox::Depth::u8, 3), dst(n, n, zox::Depth::u8, 3);
  for (auto _ : state) {
    zox::blur(src, dst, {3, 3});
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_FailureC(benchmark::State &state) {
  zox::Image a(8, 8), wide(8, 8, zox::Depth::u16);
  ZoxErrorCallback previous = zoxRedirectError(quiet);
  for (auto _ : state) {
    zoxSetErrorStatus(0);
    zoxCopy(a.header(), wide.header());
    benchmark::DoNotOptimize(zoxGetErrorStatus());
  }
  zoxRedirectError(previous);
  zoxSetErrorStatus(0);
}
void BM_FailureCpp(benchmark::State &state) {
  zox::Image a(8, 8), wide(8, 8, zox::Depth::u16);
  for (auto _ : state) {
    try {
      zox::copy(a, wide);
    } catch (const zox::Error &e) {
      benchmark::DoNotOptimize(e.status());
    }
  }
  zoxSetErrorStatus(0);
}

BENCHMARK(BM_CopyC)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_CopyCpp)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_BlurC)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_BlurCpp)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_FailureC);
BENCHMARK(BM_FailureCpp);

}  // namespace

BENCHMARK_MAIN();
