// Calls that run in bands while other calls are under way: from inside an error handler, from inside a
// tile callback, and from several caller threads at once. None may deadlock, and each gives the bytes of
// the same call on one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;

// The bytes of a 9x9 clamped blur of `seed`'s image, with `threads` threads.
std::vector<uint8_t> blurred(uint32_t seed, int32_t threads, int32_t width = 640, int32_t height = 480) {
  Image src(ZOX_DEPTH_8U, 3, width, height), dst(ZOX_DEPTH_8U, 3, width, height);
  src.fillRandom(seed).setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
  dst.fillBytes(0);
  const int32_t previous = zoxSetNumThreads(threads);
  zoxBlur(src.get(), dst.get(), 9, 9, 4, 4);
  zoxSetNumThreads(previous);
  return dst.bytes();
}

std::vector<uint8_t> nestedResult;
int32_t ZOX_STDCALL blurringHandler(int32_t status, const char *, const char *, const char *, int32_t) {
  const int32_t saved = zoxGetErrorStatus();
  nestedResult = blurred(11, 4);
  zoxSetErrorStatus(saved);
  return status;
}

TEST(Reentry, AnErrorHandlerRunsACallInBandsOfItsOwn) {
  const std::vector<uint8_t> expected = blurred(11, 1);
  std::thread([&] {
    zoxRedirectError(blurringHandler);
    zoxSetNumThreads(4);
    Image a(ZOX_DEPTH_8U, 1, 64, 64), b(ZOX_DEPTH_8U, 1, 64, 64);
    zoxBlur(a.get(), b.get(), 0, 3, 0, 1);  // a box of no columns: reported
    EXPECT_LT(zoxGetErrorStatus(), 0);
  }).join();
  ASSERT_EQ(nestedResult.size(), expected.size());
  EXPECT_EQ(0, std::memcmp(nestedResult.data(), expected.data(), expected.size()));
}

ZoxTileCallback providerCallback = nullptr;
std::vector<uint8_t> inTileCallback;
void ZOX_STDCALL blurringTileCallback(const ZoxImage *image, int32_t x, int32_t y, int32_t mode) {
  if (inTileCallback.empty()) inTileCallback = blurred(23, 4);
  providerCallback(image, x, y, mode);
}

TEST(Reentry, ATileCallbackRunsACallInBandsOfItsOwn) {
  const std::vector<uint8_t> nestedExpected = blurred(23, 1);
  Image plain(ZOX_DEPTH_8U, 1, 300, 200), viaTiles(ZOX_DEPTH_8U, 1, 300, 200), direct(ZOX_DEPTH_8U, 1, 300, 200);
  plain.fillRandom(5).setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0);
  viaTiles.fillBytes(1);
  direct.fillBytes(1);
  zoxtest::TileProvider tiles(plain, 64, 32);
  providerCallback = tiles.get()->tileInfo->callBack;
  tiles.get()->tileInfo->callBack = blurringTileCallback;
  zoxSetNumThreads(4);
  zoxBlur(tiles.get(), viaTiles.get(), 5, 5, 2, 2);
  zoxBlur(plain.get(), direct.get(), 5, 5, 2, 2);
  zoxSetNumThreads(1);
  tiles.get()->tileInfo->callBack = providerCallback;
  EXPECT_EQ(zoxGetErrorStatus(), 0);
  EXPECT_EQ(tiles.protocolError(), "");
  EXPECT_EQ(viaTiles.bytes(), direct.bytes());
  ASSERT_EQ(inTileCallback.size(), nestedExpected.size());
  EXPECT_EQ(0, std::memcmp(inTileCallback.data(), nestedExpected.data(), nestedExpected.size()));
}

TEST(Reentry, SeveralCallerThreadsShareThePool) {
  std::vector<std::vector<uint8_t>> expected, got(6);
  for (uint32_t t = 0; t < 6; ++t) expected.push_back(blurred(100 + t, 1, 400, 240));
  std::vector<std::thread> callers;
  for (uint32_t t = 0; t < 6; ++t)
    callers.emplace_back([&, t] {
      for (int rep = 0; rep < 2; ++rep) got[t] = blurred(100 + t, 3 + static_cast<int32_t>(t % 3), 400, 240);
    });
  for (std::thread &c : callers) c.join();
  for (size_t t = 0; t < 6; ++t) EXPECT_EQ(got[t], expected[t]) << "caller " << t;
}

}  // namespace
