// Aligned blocks: alignment, the back pointer, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

}  // namespace
