// What the processor runs, probed once: the variant tables ask it before choosing a vector row.
#pragma once

namespace zox {

// The instruction sets a kernel variant may need. Scalar rows run everywhere.
enum class Isa { scalar, sse2, ssse3, sse41, avx2, avx512bw };

struct CpuFeatures {
  bool sse2 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool avx2 = false;      // with the system saving the 256-bit registers
  bool avx512bw = false;  // AVX-512 F and BW, with the system saving the 512-bit registers
};

// The calling processor's features, probed on first use (thread-safe) and then kept.
const CpuFeatures &cpuFeatures();

// True when code built for `isa` runs on this processor.
bool isaRuns(Isa isa);

// The name tests and benchmarks print for an instruction set ("scalar", "sse2", ...).
const char *isaName(Isa isa);

}  // namespace zox
