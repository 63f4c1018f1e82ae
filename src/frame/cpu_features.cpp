// The one processor probe of the library.
#include "frame/cpu_features.hpp"

namespace zox {

namespace {
// Asks the compiler's CPU-support builtins once, keeps the answers in a function-local static, and
// uses them to tell whether code for an instruction set can run here. Where the preprocessor
// condition below does not hold, the flags stay at their false defaults and only scalar counts as
// runnable.
CpuFeatures probe() {
  CpuFeatures f;
#if defined(ZOX_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  // The compiler's checks include the operating system's saving of the wide registers (XGETBV).
  f.sse2 = __builtin_cpu_supports("sse2") != 0;
  f.ssse3 = __builtin_cpu_supports("ssse3") != 0;
  f.sse41 = __builtin_cpu_supports("sse4.1") != 0;
  f.avx2 = __builtin_cpu_supports("avx2") != 0;
  // Both checks are needed: a processor can have the F set without BW.
  f.avx512bw = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#endif
  return f;
}
}  // namespace

const CpuFeatures &cpuFeatures() {
  static const CpuFeatures features = probe();
  return features;
}

bool isaRuns(Isa isa) {
  const CpuFeatures &f = cpuFeatures();
  switch (isa) {
    case Isa::scalar: return true;
    case Isa::sse2: return f.sse2;
    case Isa::ssse3: return f.ssse3;
    case Isa::sse41: return f.sse41;
    case Isa::avx2: return f.avx2;
    case Isa::avx512bw: return f.avx512bw;
  }
  // A value outside the enumerators counts as not runnable.
  return false;
}

const char *isaName(Isa isa) {
  switch (isa) {
    case Isa::scalar: return "scalar";
    case Isa::sse2: return "sse2";
    case Isa::ssse3: return "ssse3";
    case Isa::sse41: return "sse41";
    case Isa::avx2: return "avx2";
    case Isa::avx512bw: return "avx512bw";
  }
  return "?";
}

}  // namespace zox
