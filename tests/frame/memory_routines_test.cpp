// memcpy, memmove and memset as the library links them (its own routines in the Windows DLL): every length
// up to 300 and a few long ones, every alignment of both ends, overlap in both directions, against a byte
// loop, with guard bytes on both sides that must stay as they were.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Called through pointers the compiler cannot see through, so no call is expanded inline.
using Copy = void *(*)(void *, const void *, std::size_t);
using Fill = void *(*)(void *, int, std::size_t);
Copy volatile copyFn = std::memcpy;
Copy volatile moveFn = std::memmove;
Fill volatile fillFn = std::memset;

constexpr std::size_t kGuard = 48;

std::vector<std::size_t> lengths() {
  std::vector<std::size_t> n;
  for (std::size_t i = 0; i <= 300; ++i) n.push_back(i);
  for (std::size_t i : {511, 512, 513, 1023, 1920 * 3 + 7, 65536 + 31}) n.push_back(i);
  return n;
}

// The expected bytes are written one at a time through a volatile pointer: a plain loop would be compiled
// into a call of the very routine under test.
void put(std::vector<uint8_t> &v, std::size_t i, uint8_t b) { static_cast<volatile uint8_t *>(v.data())[i] = b; }

uint8_t pattern(std::size_t i, unsigned seed) { return static_cast<uint8_t>(i * 131u + seed * 7u + (i >> 8)); }

TEST(MemoryRoutines, CopyAndFillEveryLengthAndAlignment) {
  for (std::size_t n : lengths()) {
    const unsigned offsets = n <= 300 ? 16 : 4;
    for (unsigned so = 0; so < offsets; ++so) {
      for (unsigned dof = 0; dof < offsets; ++dof) {
        std::vector<uint8_t> src(n + 2 * kGuard), dst(n + 2 * kGuard), want(n + 2 * kGuard);
        for (std::size_t i = 0; i < src.size(); ++i) {
          src[i] = pattern(i, 1);
          dst[i] = want[i] = pattern(i, 2);
        }
        for (std::size_t i = 0; i < n; ++i) put(want, kGuard + dof + i, src[kGuard + so + i]);
        EXPECT_EQ(copyFn(&dst[kGuard + dof], &src[kGuard + so], n), &dst[kGuard + dof]);
        ASSERT_EQ(dst, want) << "memcpy n " << n << " src +" << so << " dst +" << dof;

        for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = want[i] = pattern(i, 3);
        const int value = static_cast<int>(0x1A5 + n + so);  // only the low byte is stored
        for (std::size_t i = 0; i < n; ++i) put(want, kGuard + dof + i, static_cast<uint8_t>(value));
        EXPECT_EQ(fillFn(&dst[kGuard + dof], value, n), &dst[kGuard + dof]);
        ASSERT_EQ(dst, want) << "memset n " << n << " dst +" << dof;
      }
    }
  }
}

TEST(MemoryRoutines, MoveOverlappingEitherWay) {
  for (std::size_t n : lengths()) {
    for (std::ptrdiff_t shift : {-65, -33, -32, -17, -16, -15, -8, -3, -1, 0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 64}) {
      if (n > 300 && (shift % 16 != 1)) continue;
      const std::size_t size = n + 2 * kGuard + 2 * 65;
      std::vector<uint8_t> buf(size), want(size);
      for (std::size_t i = 0; i < size; ++i) buf[i] = want[i] = pattern(i, 4);
      const std::size_t from = kGuard + 65, to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from) + shift);
      for (std::size_t i = 0; i < n; ++i) put(want, to + i, pattern(from + i, 4));
      EXPECT_EQ(moveFn(&buf[to], &buf[from], n), &buf[to]);
      ASSERT_EQ(buf, want) << "memmove n " << n << " shift " << shift;
    }
  }
}

}  // namespace
