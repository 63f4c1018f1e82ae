// Mask combination: the codes, the made mask's header and its bits counted from each mask's ROI offset.
#include <gtest/gtest.h>

#include <cstring>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;

// Checks combineMasks against an AND worked out bit by bit from its operands. Random 1U images get
// ROIs of different places and sizes, and each test compares the return code, the effective mask
// and the owner. A lone mask is handed through with the owner empty, several masks give a new
// image held by the owner, and an empty common region gives neither. In the owned case eff points
// into owner, so owner must outlive its use.
Image mask(int32_t w, int32_t h, uint32_t seed, int32_t origin = 0) {
  Image m(ZOX_DEPTH_1U, 1, w, h);
  m->origin = origin;
  m.fillRandom(seed);
  return m;
}

TEST(MaskCombine, NoneOrOneMaskIsReturnedAsItIs) {
  Image m = mask(10, 4, 1);
  zox::ImageOwner owner;
  // eff starts non-null so that the null expected below must have been written by the call.
  const ZoxImage *eff = m.get();
  EXPECT_EQ(zox::combineMasks(nullptr, nullptr, nullptr, &owner, &eff), zox::kMaskAsIs);
  EXPECT_EQ(eff, nullptr);
  for (int slot = 0; slot < 3; ++slot) {
    const ZoxImage *in[3] = {nullptr, nullptr, nullptr};
    in[slot] = m.get();
    EXPECT_EQ(zox::combineMasks(in[0], in[1], in[2], &owner, &eff), zox::kMaskAsIs);
    EXPECT_EQ(eff, m.get());
    EXPECT_FALSE(owner);
  }
}

TEST(MaskCombine, TwoOrThreeMasksMakeTheirAndOverTheSmallestRegion) {
  for (int32_t n : {2, 3}) {
    Image m1 = mask(40, 9, 11, 1), m2 = mask(35, 12, 12), m3 = mask(50, 10, 13);
    m1.setRoi(0, 3, 1, 30, 8);   // 30 x 8
    // The image is 35 x 12, so the region from (6, 2) keeps 29 columns and 10 rows.
    m2.setRoi(0, 6, 2, 40, 20);  // clipped: 29 x 10
    m3.setRoi(1, 1, 0, 33, 7);   // 33 x 7
    // Copies of the operand bytes, compared at the end to show that combining leaves its inputs
    // unchanged.
    const std::vector<uint8_t> b1 = m1.bytes(), b2 = m2.bytes(), b3 = m3.bytes();
    zox::ImageOwner owner;
    const ZoxImage *eff = nullptr;
    // A null operand is skipped wherever it stands.
    const int32_t code = n == 2 ? zox::combineMasks(m1.get(), nullptr, m2.get(), &owner, &eff)
                                : zox::combineMasks(m1.get(), m2.get(), m3.get(), &owner, &eff);
    ASSERT_EQ(code, zox::kMaskOwned);
    ASSERT_TRUE(owner);
    ASSERT_EQ(eff, owner.get());
    EXPECT_EQ(eff->depth, ZOX_DEPTH_1U);
    EXPECT_EQ(eff->nChannels, 1);
    EXPECT_EQ(eff->alphaChannel, 0);
    EXPECT_EQ(eff->dataOrder, ZOX_PLANAR);
    EXPECT_EQ(eff->origin, 1);  // the first mask's
    EXPECT_EQ(eff->alignment, 8);
    EXPECT_EQ(std::memcmp(eff->colorModel, "GRAY", 4), 0);
    EXPECT_EQ(eff->roi, nullptr);
    EXPECT_EQ(eff->maskImage, nullptr);
    EXPECT_EQ(eff->width, 29);
    EXPECT_EQ(eff->height, n == 2 ? 8 : 7);
    Image view(ZOX_DEPTH_1U, 1, 1, 1);
    for (int32_t y = 0; y < eff->height; ++y)
      for (int32_t x = 0; x < eff->width; ++x) {
        // Result bit (x, y) takes each operand from its own ROI corner, not from a shared image
        // position.
        bool want = m1.bit(3 + x, 1 + y) && m2.bit(6 + x, 2 + y);
        if (n == 3) want = want && m3.bit(1 + x, y);
        const uint8_t *row = static_cast<const uint8_t *>(eff->imageData) + y * eff->widthStep;
        // Bits run from the highest down: x = 10 is bit 5 of byte 1.
        EXPECT_EQ(bool((row[x / 8] >> (7 - x % 8)) & 1), want) << x << "," << y;
      }
    EXPECT_EQ(m1.bytes(), b1);
    EXPECT_EQ(m2.bytes(), b2);
    EXPECT_EQ(m3.bytes(), b3);
  }
}

TEST(MaskCombine, EmptyCommonSizeIsCodeThree) {
  Image m1 = mask(16, 4, 1), m2 = mask(16, 4, 2);
  m2.setRoi(0, 16, 0, 4, 4);  // starts at the image's width: nothing after clipping
  zox::ImageOwner owner;
  const ZoxImage *eff = nullptr;
  EXPECT_EQ(zox::combineMasks(m1.get(), m2.get(), nullptr, &owner, &eff), zox::kMaskEmpty);
  EXPECT_FALSE(owner);
  EXPECT_EQ(eff, nullptr);
}

}  // namespace
