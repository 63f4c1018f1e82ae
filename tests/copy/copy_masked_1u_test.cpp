// The masked 1U copy writes the destination rectangle under the mask and nothing else: row padding and
// every bit outside keep their random fill, whatever the heap held before; a call that fails while reading
// the source leaves the destination as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "copy_model.hpp"
#include "support/support.hpp"

namespace {

using copytest::modelCopy;
using zoxtest::Image;
using zoxtest::runIsolated;
using zoxtest::TileProvider;

// Leaves freed heap blocks of many sizes full of random bytes, so that an allocation without a fill that
// follows would see them; with glibc every fresh block is also filled with a byte that changes per call.
void dirtyTheHeap(uint32_t seed) {
#if defined(__GLIBC__)
  mallopt(M_PERTURB, static_cast<int>(seed % 255 + 1));
#endif
  std::mt19937 rng(seed);
  std::vector<void *> blocks;
  for (std::size_t size = 16; size <= 16384; size = size * 5 / 4 + 8) {
    for (int k = 0; k < 2; ++k) {
      auto *p = static_cast<uint8_t *>(std::malloc(size));
      for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(rng());
      blocks.push_back(p);
    }
  }
  for (void *p : blocks) std::free(p);
}

struct Case {
  const char *name;
  int32_t srcW, srcH, dstW, dstH, dstAlign;
  int32_t maskW, maskH;
  bool srcMask, dstMask, shared;
};

const Case kCases[] = {
    {"43x55 with a source mask into 17x36 of alignment 32", 43, 55, 17, 36, 32, 43, 55, true, false, false},
    {"69x65 into 59x17, both with one 64x23 mask", 69, 65, 59, 17, 4, 64, 23, true, true, true},
    {"destination mask only, alignment 8", 30, 9, 21, 11, 8, 25, 10, false, true, false},
    {"two different masks, alignment 16", 40, 12, 37, 13, 16, 39, 12, true, true, false},
    {"wide rows, alignment 4", 301, 5, 290, 6, 4, 296, 6, false, true, false},
};

TEST(CopyMasked1uBits, WritesOnlyTheRectangleUnderTheMaskWhateverTheHeapHeld) {
  uint32_t seed = 900;
  for (const Case &c : kCases) {
    for (int32_t roi = 0; roi < 2; ++roi) {
      Image s(ZOX_DEPTH_1U, 1, c.srcW, c.srcH),
          d(ZOX_DEPTH_1U, 1, c.dstW, c.dstH, ZOX_INTERLEAVED, c.dstAlign);
      // Masks of the destination's alignment: the private images of the copy then share its row layout.
      Image m1(ZOX_DEPTH_1U, 1, c.maskW, c.maskH, ZOX_INTERLEAVED, c.dstAlign),
          m2(ZOX_DEPTH_1U, 1, c.maskW, c.maskH, ZOX_INTERLEAVED, c.dstAlign);
      s.fillRandom(seed++);
      d.fillRandom(seed++);
      m1.fillRandom(seed++);
      m2.fillRandom(seed++);
      if (roi) {
        s.setRoi(0, 3, 1, c.srcW - 3, c.srcH - 1);
        d.setRoi(0, 5, 2, c.dstW - 5, c.dstH - 2);
        m1.setRoi(0, 1, 0, c.maskW - 1, c.maskH);
      }
      if (c.srcMask) s.setMask(m1.get());
      if (c.dstMask) d.setMask(c.shared ? m1.get() : m2.get());
      const std::vector<uint8_t> start = d.bytes(), want = modelCopy(s.get(), d.get());
      std::vector<uint8_t> first;
      for (int32_t call = 0; call < 3; ++call) {
        std::memcpy(d.data(), start.data(), start.size());
        dirtyTheHeap(seed++);
        const auto run = runIsolated([&] { zoxCopy(s.get(), d.get()); });
#if defined(__GLIBC__)
        mallopt(M_PERTURB, 0);
#endif
        ASSERT_TRUE(run.reports.empty()) << c.name;
        ASSERT_EQ(run.finalStatus, 0) << c.name;
        const std::vector<uint8_t> got = d.bytes();
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(got[i], want[i]) << c.name << " roi " << roi << " call " << call << ": byte " << i
                                     << " (row " << i / std::size_t(d->widthStep) << ")";
        if (call == 0) first = got;
        EXPECT_EQ(got, first) << c.name << ": repeated calls differ";
      }
    }
  }
}

// A source tile refused at any request: the call reports and every destination byte is unchanged.
TEST(CopyMasked1uBits, ARefusedSourceTileLeavesTheDestinationUnchanged) {
  Image s(ZOX_DEPTH_1U, 1, 40, 30), d(ZOX_DEPTH_1U, 1, 40, 30), m(ZOX_DEPTH_1U, 1, 40, 30);
  s.fillRandom(11);
  m.fillBytes(0xFF);
  d.setMask(m.get());
  TileProvider probe(s, 16, 8);
  {
    Image d0(ZOX_DEPTH_1U, 1, 40, 30);
    d0.setMask(m.get());
    runIsolated([&] { zoxCopy(probe.get(), d0.get()); });
  }
  const int32_t requests = probe.requests();
  ASSERT_GT(requests, 1);
  for (int32_t k = 0; k < requests; ++k) {
    d.fillBytes(0xFF);  // every bit 1: a cleared bit shows at once
    TileProvider ts(s, 16, 8);
    ts.failRequest(k);
    const std::vector<uint8_t> before = d.bytes();
    const auto run = runIsolated([&] { zoxCopy(ts.get(), d.get()); });
    ASSERT_FALSE(run.reports.empty()) << "request " << k;
    EXPECT_LT(run.finalStatus, 0) << "request " << k;
    EXPECT_EQ(d.bytes(), before) << "request " << k;
    EXPECT_EQ(ts.protocolError(), "") << "request " << k;
  }
}

// Tiled destination: the same bytes as the plain copy, padding of every tile included.
TEST(CopyMasked1uBits, TiledDestinationEqualsThePlainCopy) {
  Image s(ZOX_DEPTH_1U, 1, 45, 21), d(ZOX_DEPTH_1U, 1, 43, 20), m(ZOX_DEPTH_1U, 1, 44, 20);
  s.fillRandom(21);
  d.fillRandom(22);
  m.fillRandom(23);
  d.setRoi(0, 2, 1, 41, 19);
  d.setMask(m.get());
  Image plain(ZOX_DEPTH_1U, 1, 43, 20);
  std::memcpy(plain.data(), d.data(), d.dataSize());
  plain.setRoi(0, 2, 1, 41, 19);
  plain.setMask(m.get());
  TileProvider td(d, 16, 8);
  const auto run = runIsolated([&] { zoxCopy(s.get(), td.get()); });
  ASSERT_TRUE(run.reports.empty());
  runIsolated([&] { zoxCopy(s.get(), plain.get()); });
  td.toPlain(d);
  EXPECT_EQ(d.bytes(), plain.bytes());
  EXPECT_EQ(td.protocolError(), "");
}

}  // namespace
