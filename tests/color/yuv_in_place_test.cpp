// zoxYUV2RGB in place on a tiled image: every tile converted as a plain conversion of a copy would, and the
// tile callback never asked for a tile it already holds.
#include <gtest/gtest.h>

#include <cstring>

#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::TileProvider;

TEST(YuvInPlace, TiledImageConvertedInPlaceEqualsAPlainConversion) {
  struct Case {
    int32_t depth, order, width, height, tile;
  };
  const Case cases[] = {
      {ZOX_DEPTH_8U, ZOX_INTERLEAVED, 8, 8, 8}, {ZOX_DEPTH_8U, ZOX_INTERLEAVED, 37, 21, 16},
      {ZOX_DEPTH_8U, ZOX_PLANAR, 30, 17, 8},    {ZOX_DEPTH_16U, ZOX_INTERLEAVED, 19, 26, 8},
      {ZOX_DEPTH_32F, ZOX_PLANAR, 24, 24, 16},  {ZOX_DEPTH_32S, ZOX_INTERLEAVED, 9, 33, 8},
  };
  for (const Case &c : cases) {
    Image source(c.depth, 3, c.width, c.height, c.order);
    if (c.depth == ZOX_DEPTH_32F)
      source.fillRandomFloat(7, 0.f, 255.f);
    else
      source.fillRandom(7);
    std::memcpy(source->colorModel, "YUV ", 4);
    std::memcpy(source->channelSeq, "YUV ", 4);
    Image expected(c.depth, 3, c.width, c.height, c.order);
    std::memcpy(expected->colorModel, "YUV ", 4);
    std::memcpy(expected->channelSeq, "YUV ", 4);  // the same names as the in-place image
    // Starts as the source: a plane-order image named "YUV" has no R, G or B plane, so nothing is written.
    std::memcpy(expected.data(), source.data(), source.dataSize());
    auto plain = zoxtest::runIsolated([&] { zoxYUV2RGB(source.get(), expected.get()); });
    ASSERT_TRUE(plain.reports.empty());

    TileProvider tiles(source, c.tile, c.tile);
    auto run = zoxtest::runIsolated([&] { EXPECT_EQ(zoxYUV2RGB(tiles.get(), tiles.get()), 1); });
    EXPECT_TRUE(run.reports.empty()) << c.width << "x" << c.height;
    EXPECT_EQ(tiles.protocolError(), "") << c.width << "x" << c.height;
    Image result(c.depth, 3, c.width, c.height, c.order);
    tiles.toPlain(result);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        for (int32_t ch = 0; ch < 3; ++ch)
          ASSERT_EQ(std::memcmp(result.sampleAddress(x, y, ch), expected.sampleAddress(x, y, ch),
                                size_t(c.depth & 0x7F) / 8),
                    0)
              << "depth " << c.depth << " order " << c.order << " at " << x << "," << y << " channel " << ch;
  }
}

}  // namespace
