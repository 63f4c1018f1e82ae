// Allocation refusal for the decimation tests: while armed, the k-th block the library's aligned allocator
// asks the heap for is refused. One source file of a test program defines ZOX_TEST_DEFINE_MALLOC before
// including this header: it then holds the program's malloc.
//
// The library's own blocks come from malloc through zox::alignedAlloc, so replacing malloc in the test
// program reaches every work buffer a call makes; only requests made from that function are counted (the
// test's own fixtures, the tile provider's records among them, allocate freely). Where that is not possible
// (sanitizer builds intercept malloc themselves; Windows programs do not take malloc from the program) the
// fault tests are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZOX_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOX_TEST_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(ZOX_TEST_SANITIZED) && !defined(_WIN32)
#define ZOX_TEST_ALLOC_FAULTS 1
extern "C" void *__libc_malloc(std::size_t size);
namespace zox {
void *alignedAlloc(std::ptrdiff_t size);
}
#endif

namespace allocfaults {

// Counting state: allocations made since arm(), and the one to refuse (-1: none).
inline int64_t gCount = 0;
inline int64_t gRefuse = -1;
inline bool gArmed = false;

inline bool available() {
#if defined(ZOX_TEST_ALLOC_FAULTS)
  return true;
#else
  return false;
#endif
}

// Counts allocations from now on and refuses the one numbered `refuse` (from 0), none for -1, every one for
// kRefuseAll.
constexpr int64_t kRefuseAll = -2;
inline void arm(int64_t refuse) {
  gCount = 0;
  gRefuse = refuse;
  gArmed = true;
}
// Stops counting; returns how many allocations were made while armed.
inline int64_t disarm() {
  gArmed = false;
  return gCount;
}

}  // namespace allocfaults

#if defined(ZOX_TEST_ALLOC_FAULTS) && defined(ZOX_TEST_DEFINE_MALLOC)
extern "C" void *malloc(std::size_t size) noexcept {
  if (allocfaults::gArmed) {
    // Called from the aligned allocator: its body is a few dozen instructions and the only caller of malloc
    // in its file.
    const auto from = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const auto begin = reinterpret_cast<std::uintptr_t>(&zox::alignedAlloc);
    if (from > begin && from < begin + 256) {
      const int64_t k = allocfaults::gCount++;
      if (k == allocfaults::gRefuse || allocfaults::gRefuse == allocfaults::kRefuseAll) return nullptr;
    }
  }
  return __libc_malloc(size);
}
#endif
