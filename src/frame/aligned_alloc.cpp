// 32-byte-aligned blocks for the library's own headers, region buffers and scratch.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/frame.hpp"

namespace zox {
namespace {
// The raw block's address is kept in the pointer-sized word just before the handed-out address, so the
// block carries 32 + sizeof(void *) bytes of bookkeeping (36 on 32-bit targets).
constexpr std::ptrdiff_t kAlign = 32;
constexpr std::ptrdiff_t kExtra = kAlign + static_cast<std::ptrdiff_t>(sizeof(void *));
}  // namespace

void *alignedAlloc(std::ptrdiff_t size) {
  if (size <= 0 || size > PTRDIFF_MAX - kExtra) return nullptr;
  void *raw = std::malloc(static_cast<std::size_t>(size + kExtra));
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
  std::free(raw);
}

}  // namespace zox
