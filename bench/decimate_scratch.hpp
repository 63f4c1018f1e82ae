// Peak scratch of a call for the decimation benchmarks: the program's malloc and free count the blocks the
// library's aligned allocator takes and gives back (glibc outside sanitizers; elsewhere the counter reads
// -1).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#define ZOX_BENCH_SCRATCH 1
#include <malloc.h>
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void __libc_free(void *p);
namespace zox {
void *alignedAlloc(std::ptrdiff_t size);
void alignedFree(void *block);
}  // namespace zox
#endif

namespace scratch {

inline std::atomic<int64_t> gLive{0}, gPeak{0};
inline int64_t gBaseline = 0;  // blocks live when the measurement started (the benchmark's own headers)

// Starts a measurement: the peak of the library's live blocks from now on.
inline void reset() {
  gBaseline = gLive.load();
  gPeak = gBaseline;
}
inline int64_t peakBytes() {
#if defined(ZOX_BENCH_SCRATCH)
  return gPeak - gBaseline;
#else
  return -1;
#endif
}

#if defined(ZOX_BENCH_SCRATCH)
inline bool calledFrom(void *from, void *function) {
  const auto f = reinterpret_cast<std::uintptr_t>(from), b = reinterpret_cast<std::uintptr_t>(function);
  return f > b && f < b + 256;
}

// The library's live blocks (free may be reached by a tail call, so blocks are told by address).
constexpr int kSlots = 4096;
inline std::atomic<void *> gBlocks[kSlots];
inline std::atomic<int64_t> gSizes[kSlots];
inline int slotOf(void *p) { return int((reinterpret_cast<std::uintptr_t>(p) >> 5) % kSlots); }
inline void *const kGone = reinterpret_cast<void *>(1);  // a freed slot: lookups go on past it
inline void track(void *p, int64_t size) {
  for (int i = slotOf(p), n = 0; n < kSlots; ++n, i = (i + 1) % kSlots) {
    void *empty = nullptr, *gone = kGone;
    if (gBlocks[i].compare_exchange_strong(empty, p) || gBlocks[i].compare_exchange_strong(gone, p)) {
      gSizes[i] = size;
      const int64_t live = gLive += size;
      int64_t peak = gPeak.load();
      while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
      }
      return;
    }
  }
}
inline void untrack(void *p) {
  for (int i = slotOf(p), n = 0; n < kSlots; ++n, i = (i + 1) % kSlots) {
    void *at = gBlocks[i].load();
    if (at == nullptr) return;  // never tracked
    if (at == p) {
      gLive -= gSizes[i].load();
      gBlocks[i] = kGone;
      return;
    }
  }
}
#endif

}  // namespace scratch

#if defined(ZOX_BENCH_SCRATCH)
extern "C" void *malloc(std::size_t size) noexcept {
  void *p = __libc_malloc(size);
  if (p && scratch::calledFrom(__builtin_return_address(0), reinterpret_cast<void *>(&zox::alignedAlloc)))
    scratch::track(p, int64_t(size));
  return p;
}
extern "C" void free(void *p) noexcept {
  if (p) scratch::untrack(p);
  __libc_free(p);
}
#endif
