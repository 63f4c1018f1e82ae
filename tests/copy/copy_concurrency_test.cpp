// Concurrent copies from one source with one shared mask into different destinations: no call writes the
// shared headers, ROIs or masks (checked here; data races are caught when this runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "copy_model.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::headerBytes;
using zoxtest::Image;

struct Shared {
  int32_t depth, channels;
  bool maskOnSource;  // else every destination names the shared mask
};

TEST(CopyConcurrency, OneSourceOneMaskManyDestinations) {
  for (const Shared &c : {Shared{ZOX_DEPTH_1U, 1, true}, Shared{ZOX_DEPTH_1U, 1, false},
                          Shared{ZOX_DEPTH_8U, 3, true}, Shared{ZOX_DEPTH_16U, 1, false}}) {
    constexpr int32_t kThreads = 4, kRounds = 12;
    Image src(c.depth, c.channels, 90, 40), mask(ZOX_DEPTH_1U, 1, 96, 44);
    src.fillRandom(1).setRoi(0, 3, 2, 80, 35);
    mask.fillRandom(2).setRoi(0, 5, 1, 84, 38);
    if (c.maskOnSource) src.setMask(mask.get());
    std::vector<Image> dsts, wants;
    for (int32_t t = 0; t < kThreads; ++t) {
      dsts.emplace_back(c.depth, c.channels, 88, 42);
      dsts.back().fillRandom(10 + t).setRoi(0, 1 + t, 3, 82, 37);
      if (!c.maskOnSource) dsts.back().setMask(mask.get());
    }
    std::vector<std::vector<uint8_t>> want;
    for (const Image &d : dsts) want.push_back(copytest::modelCopy(src.get(), d.get()));
    const std::vector<uint8_t> srcHead = headerBytes(src.get()), maskHead = headerBytes(mask.get());
    const std::vector<uint8_t> srcBytes = src.bytes(), maskBytes = mask.bytes();
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each round copies the same pixels again: the result must not change.
        for (int32_t r = 0; r < kRounds; ++r) zoxCopy(src.get(), dsts[std::size_t(t)].get());
      });
    for (auto &th : threads) th.join();
    for (int32_t t = 0; t < kThreads; ++t) EXPECT_EQ(dsts[std::size_t(t)].bytes(), want[std::size_t(t)]) << t;
    EXPECT_EQ(headerBytes(src.get()), srcHead);
    EXPECT_EQ(headerBytes(mask.get()), maskHead);
    EXPECT_EQ(src.bytes(), srcBytes);
    EXPECT_EQ(mask.bytes(), maskBytes);
  }
}

}  // namespace
