// Aligned blocks: alignment, the back pointer, refusals, reuse of large blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>
#include <malloc.h>  // _msize (Windows), malloc_usable_size (glibc)

#include "frame/frame.hpp"

namespace {

// Exercises a 32-byte aligned allocator: sizes that must come back as null, the layout of a
// granted block, and the owning pointer. The pointer just below a block holds the raw address, so
// the space in front of a block has a fixed range.
TEST(AlignedAlloc, RefusesEmptyNegativeAndWrappingSizes) {
  for (std::ptrdiff_t size :
       {std::ptrdiff_t(0), std::ptrdiff_t(-1), std::ptrdiff_t(INT32_MIN), PTRDIFF_MAX, PTRDIFF_MAX - 35}) {
    EXPECT_EQ(zox::alignedAlloc(size), nullptr) << size;
  }
  EXPECT_EQ(zox::alignedAllocWords(0), nullptr);
  EXPECT_EQ(zox::alignedAllocWords(-3), nullptr);
  // Four bytes per word make this count about twice PTRDIFF_MAX bytes, so the multiplication must
  // not wrap into a small request.
  EXPECT_EQ(zox::alignedAllocWords(PTRDIFF_MAX / 2), nullptr);
  zox::alignedFree(nullptr);
}

TEST(AlignedAlloc, BlocksAreAlignedAndKeepTheRawAddressJustBefore) {
  for (std::ptrdiff_t size = 1; size <= 200; size += 7) {
    void *p = zox::alignedAlloc(size);
    ASSERT_NE(p, nullptr);
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(addr % 32, 0u);
    void *raw;
    std::memcpy(&raw, static_cast<char *>(p) - sizeof(void *), sizeof(void *));
    const std::uintptr_t distance = addr - reinterpret_cast<std::uintptr_t>(raw);
    EXPECT_GE(distance, sizeof(void *));
    // Rounding up to 32 skips at most 31 bytes beyond the pointer slot: with 8-byte pointers the
    // distance lies between 8 and 39.
    EXPECT_LE(distance, 31 + sizeof(void *));
    std::memset(p, 0xAB, size_t(size));  // the whole requested size is usable (ASan checks it)
    zox::alignedFree(p);
  }
}

TEST(AlignedAlloc, WordBlocksHoldFourBytesPerWord) {
  for (std::ptrdiff_t count : {1, 2, 3, 17, 1000}) {
    auto *p = static_cast<uint8_t *>(zox::alignedAllocWords(count));
    ASSERT_NE(p, nullptr) << count;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    std::memset(p, 0x5C, size_t(count) * 4);  // ASan checks that every word is inside the block
    zox::alignedFree(p);
  }
}

TEST(AlignedAlloc, OwnerFreesAndMoves) {
  auto a = zox::AlignedPtr<int32_t>::allocate(10);
  ASSERT_TRUE(a);
  a[9] = 5;
  zox::AlignedPtr<int32_t> b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b[9], 5);
  EXPECT_FALSE(zox::AlignedPtr<double>::allocate(0));
  // A nonzero count that fits still fails once multiplied by the eight bytes of a double.
  EXPECT_FALSE(zox::AlignedPtr<double>::allocate(PTRDIFF_MAX / 4));
}

// Bytes the heap really gave the raw block behind an aligned block.
std::size_t rawUsable(void *block) {
  void *raw;
  std::memcpy(&raw, static_cast<char *>(block) - sizeof(void *), sizeof(void *));
#ifdef _WIN32
  return _msize(raw);
#else
  return malloc_usable_size(raw);
#endif
}

// Checks one live block: aligned, its raw block holds the whole requested size past the aligned address.
void expectWhole(void *p, std::ptrdiff_t size) {
  ASSERT_NE(p, nullptr) << size;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u) << size;
  void *raw;
  std::memcpy(&raw, static_cast<char *>(p) - sizeof(void *), sizeof(void *));
  const std::size_t offset = static_cast<std::size_t>(static_cast<char *>(p) - static_cast<char *>(raw));
  EXPECT_GE(rawUsable(p), offset + static_cast<std::size_t>(size)) << size;
}

// Large blocks freed and asked for again, in sizes that may and may not reuse a freed block (around the
// reuse window of twice the request, below and above the sizes that are kept): every block is whole, and
// two live blocks never share a byte.
TEST(AlignedAlloc, LargeBlocksFreedAndAskedForAgainAreWholeAndNeverShared) {
  const std::ptrdiff_t K = 1024;
  const std::ptrdiff_t sizes[] = {300 * K, 300 * K, 200 * K, 700 * K, 299 * K, 1024 * K, 1024 * K + 1,
                                  520 * K, 2048 * K, 33 * 1024 * K, 33 * 1024 * K, 4096 * K, 256 * K - 36};
  struct Live {
    uint8_t *p;
    std::ptrdiff_t size;
    uint8_t mark;
  };
  std::vector<Live> live;
  uint8_t mark = 0;
  for (int round = 0; round < 3; ++round) {
    for (std::ptrdiff_t size : sizes) {
      auto *p = static_cast<uint8_t *>(zox::alignedAlloc(size));
      expectWhole(p, size);
      if (!p) continue;
      for (const Live &l : live) EXPECT_TRUE(p + size <= l.p || l.p + l.size <= p) << size << " overlaps " << l.size;
      std::memset(p, ++mark, size_t(size));
      live.push_back({p, size, mark});
      // Free every other block at once and keep the rest alive over the next requests.
      if (live.size() % 2 == 0) {
        const Live l = live[live.size() - 2];
        for (std::ptrdiff_t i = 0; i < l.size; i += 4093) ASSERT_EQ(l.p[i], l.mark) << l.size;
        ASSERT_EQ(l.p[l.size - 1], l.mark) << l.size;
        zox::alignedFree(l.p);
        live.erase(live.end() - 2);
      }
    }
    for (const Live &l : live) zox::alignedFree(l.p);
    live.clear();
  }
}

// Threads that make and free large blocks at once never get the same block: each fills its block with its
// own byte, lets the others run, and finds its byte everywhere.
TEST(AlignedAlloc, ThreadsNeverShareALargeBlock) {
  std::vector<std::thread> threads;
  std::vector<int> faults(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &faults] {
      std::mt19937 rng(static_cast<uint32_t>(t) + 1);
      for (int i = 0; i < 60; ++i) {
        const std::ptrdiff_t size = 200 * 1024 + static_cast<std::ptrdiff_t>(rng() % (3u << 20));
        auto *p = static_cast<uint8_t *>(zox::alignedAlloc(size));
        if (!p || reinterpret_cast<std::uintptr_t>(p) % 32 != 0) {
          ++faults[t];
          continue;
        }
        const auto mark = static_cast<uint8_t>(t * 40 + i % 40);
        std::memset(p, mark, size_t(size));
        std::this_thread::yield();
        for (std::ptrdiff_t k = 0; k < size; k += 997) faults[t] += p[k] != mark;
        faults[t] += p[size - 1] != mark;
        zox::alignedFree(p);
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
