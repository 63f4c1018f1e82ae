// 32-byte-aligned blocks for the library's own headers, region buffers and scratch.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "frame/frame.hpp"

namespace zox {
namespace {
// The raw block's address is kept in the pointer-sized word just before the handed-out address, so the
// block carries 32 + sizeof(void *) bytes of bookkeeping (36 on 32-bit targets).
constexpr std::ptrdiff_t kAlign = 32;
constexpr std::ptrdiff_t kExtra = kAlign + static_cast<std::ptrdiff_t>(sizeof(void *));

#ifdef _WIN32
// Windows heaps hand blocks above about half a megabyte straight to the virtual memory manager and give
// them back on free, so every call that makes a large window or scratch block maps fresh pages and faults
// each one in on first touch. Measured under Wine 8 on the 15-core EPYC: malloc + memset + free of 2 MiB took
// 2.4 ms against 0.37 ms for the memset alone (glibc: 0.67 ms against 0.08 ms). A few recently freed large
// blocks are therefore kept and handed to the next request they fit. A kept block is at most twice the
// request, each at most kKeepMax bytes, and whenever a large request finds no fit the kept blocks are given
// back before the heap is asked, so the cache never makes an allocation fail that would have succeeded.
// Blocks keep whatever bytes they held, exactly as a fresh malloc block may.
constexpr std::size_t kKeepMin = std::size_t(256) << 10;
constexpr std::size_t kKeepMax = std::size_t(32) << 20;
constexpr int kKept = 4;

class LargeBlockCache {
 public:
  ~LargeBlockCache() { flush(); }  // the library is unloaded: the blocks go back to the heap

  // A kept raw block of at least `bytes`, or null.
  void *take(std::size_t bytes) {
    if (bytes < kKeepMin || bytes > kKeepMax) return nullptr;
    for (std::atomic<void *> &slot : slots_) {
      if (!slot.load(std::memory_order_relaxed)) continue;
      void *raw = slot.exchange(nullptr, std::memory_order_acquire);
      if (!raw) continue;
      const std::size_t have = _msize(raw);
      if (have >= bytes && have / 2 <= bytes) return raw;
      put(raw);  // another size's block: back it goes
    }
    return nullptr;
  }

  // Keeps a freed raw block, or frees it when it is not worth keeping.
  void keep(void *raw) {
    const std::size_t have = _msize(raw);
    if (have < kKeepMin || have > kKeepMax) {
      std::free(raw);
      return;
    }
    put(raw);
  }

  // Gives every kept block back; true when there was one.
  bool flush() {
    bool any = false;
    for (std::atomic<void *> &slot : slots_) {
      if (void *raw = slot.exchange(nullptr, std::memory_order_acquire)) {
        std::free(raw);
        any = true;
      }
    }
    return any;
  }

 private:
  void put(void *raw) {
    for (std::atomic<void *> &slot : slots_) {
      void *empty = nullptr;
      if (slot.compare_exchange_strong(empty, raw, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    // Every slot taken: the oldest-placed block in the first slot makes way.
    if (void *old = slots_[0].exchange(raw, std::memory_order_acq_rel)) std::free(old);
  }

  std::atomic<void *> slots_[kKept] = {};
};

LargeBlockCache largeBlocks;

void *rawAlloc(std::size_t bytes) {
  if (void *raw = largeBlocks.take(bytes)) return raw;
  if (bytes >= kKeepMin) largeBlocks.flush();  // no fit: the address space goes back first
  return std::malloc(bytes);
}
void rawFree(void *raw) { largeBlocks.keep(raw); }
#else
// glibc keeps freed large blocks in its heap once it has seen them freed (its mmap threshold moves up).
void *rawAlloc(std::size_t bytes) { return std::malloc(bytes); }
void rawFree(void *raw) { std::free(raw); }
#endif
}  // namespace

void *alignedAlloc(std::ptrdiff_t size) {
  if (size <= 0 || size > PTRDIFF_MAX - kExtra) return nullptr;
  void *raw = rawAlloc(static_cast<std::size_t>(size + kExtra));
  if (!raw) return nullptr;
  const std::uintptr_t p = (reinterpret_cast<std::uintptr_t>(raw) + kExtra - 1) & ~std::uintptr_t(kAlign - 1);
  void *block = reinterpret_cast<void *>(p);
  std::memcpy(static_cast<char *>(block) - sizeof(void *), &raw, sizeof(void *));
  return block;
}

void *alignedAllocWords(std::ptrdiff_t count) {
  if (count <= 0 || count > PTRDIFF_MAX / 4) return nullptr;
  return alignedAlloc(count * 4);
}

void alignedFree(void *block) {
  if (!block) return;
  void *raw;
  std::memcpy(&raw, static_cast<char *>(block) - sizeof(void *), sizeof(void *));
  rawFree(raw);
}

}  // namespace zox
