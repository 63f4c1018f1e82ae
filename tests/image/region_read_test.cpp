// The region read: border modes at any distance, bands, fill patterns, plane order, tiled sources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::TileProvider;

// The buffer's w x h samples of one plane as a flat vector (8U).
std::vector<int> rows8(const uint8_t *buf, int32_t step, int32_t w, int32_t h, int32_t plane = 0) {
  std::vector<int> out;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) out.push_back(buf[(plane * h + j) * step + i]);
  return out;
}

Image small2x2() {
  Image img(ZOX_DEPTH_8U, 1, 2, 2);
  img.at<uint8_t>(0, 0) = 1;
  img.at<uint8_t>(1, 0) = 2;
  img.at<uint8_t>(0, 1) = 3;
  img.at<uint8_t>(1, 1) = 4;
  return img;
}

TEST(RegionRead, SmokeClampMirrorRepeat) {
  struct Case {
    int32_t mode;
    std::vector<int> expected;
  } cases[] = {
      {ZOX_BORDER_CLAMP, {1, 1, 1, 2, 1, 1, 1, 2, 3, 3, 3, 4}},
      {ZOX_BORDER_MIRROR, {2, 1, 1, 2, 2, 1, 1, 2, 4, 3, 3, 4}},
      {ZOX_BORDER_REPEAT, {3, 4, 3, 4, 1, 2, 1, 2, 3, 4, 3, 4}},
  };
  for (const Case &c : cases) {
    Image img = small2x2();
    img.setBorder(c.mode, ZOX_EDGE_ALL, 0);
    int32_t step = 0;
    zox::AlignedPtr<uint8_t> buf = zox::readRegion(img.get(), -2, -1, 4, 3, &step);
    ASSERT_TRUE(buf);
    EXPECT_EQ(rows8(buf.get(), step, 4, 3), c.expected) << "mode " << c.mode;
    TileProvider tiles(img, 8, 8);
    zox::AlignedPtr<uint8_t> tbuf = zox::readRegion(tiles.get(), -2, -1, 4, 3, &step);
    ASSERT_TRUE(tbuf);
    EXPECT_EQ(rows8(tbuf.get(), step, 4, 3), c.expected) << "tiled mode " << c.mode;
    EXPECT_EQ(tiles.protocolError(), "");
  }
}

}  // namespace
