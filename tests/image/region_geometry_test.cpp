// Region geometry: clipping, the processed channels, first-sample addresses at full width, tile grids and
// tile row steps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;

// A header with no pixels behind it: addresses are only computed, never used.
ZoxImage fakeHeader(int32_t depth, int32_t channels, int32_t order, int32_t width, int32_t height,
                    int32_t widthStep) {
  // Zeroing the header leaves roi, maskImage and tileInfo null; tests attach what they need.
  ZoxImage h{};
  h.headerSize = sizeof(ZoxImage);
  h.depth = depth;
  h.nChannels = channels;
  h.dataOrder = order;
  h.alignment = 4;
  h.width = width;
  h.height = height;
  // The step is stored as given and not checked against width, depth or channels, so a test can
  // pick round numbers that make offsets easy to follow.
  h.widthStep = widthStep;
  h.imageData = reinterpret_cast<void *>(uintptr_t(0x1000));
  return h;
}

// Stands in as a non-null callback, so that a tiled header can pass validation.
void ZOX_STDCALL noTiles(const ZoxImage *, int32_t, int32_t, int32_t) {}

// The subtraction is done on integers because the addresses belong to no real array, where
// subtracting pointers is undefined. An address before the start comes out negative.
std::ptrdiff_t offsetOf(const void *p, const ZoxImage &h) {
  return std::ptrdiff_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(h.imageData));
}

TEST(RoiSize, ClipsToTheImageAndRefusesEmptyRegions) {
  // clip decides whether the image's edges count, but a size of 0 or less is refused either way.
  // With clipping, an offset of -3 and a width of 6 leave 3 columns, and an offset of -6 leaves
  // none. The last row needs sums wider than 32 bits: 9 + INT32_MAX must still be cut to the
  // single column left of 10.
  const struct {
    const char *name;
    bool hasRoi;
    ZoxROI roi;
    bool clip;
    bool ok;
    int32_t w, h;
  } cases[] = {
      {"no ROI", false, {}, true, true, 10, 8},
      {"no ROI, unclipped", false, {}, false, true, 10, 8},
      {"inside", true, {0, 2, 3, 4, 5}, true, true, 4, 5},
      {"past the right and bottom edges, clipped", true, {0, 7, 6, 5, 5}, true, true, 3, 2},
      {"past the edges, unclipped", true, {0, 7, 6, 5, 5}, false, true, 5, 5},
      {"xOffset equal to the width", true, {0, 10, 0, 1, 1}, true, false, 0, 0},
      {"yOffset equal to the height", true, {0, 0, 8, 1, 1}, true, false, 0, 0},
      {"xOffset equal to the width, unclipped", true, {0, 10, 0, 1, 1}, false, true, 1, 1},
      {"zero width", true, {0, 0, 0, 0, 3}, false, false, 0, 0},
      {"negative height", true, {0, 0, 0, 3, -1}, true, false, 0, 0},
      {"negative offset shrinks the size", true, {0, -3, -2, 6, 20}, true, true, 3, 8},
      {"negative offset, wholly outside", true, {0, -6, 0, 6, 2}, true, false, 0, 0},
      {"offset plus size beyond 32 bits", true, {0, 9, 7, INT32_MAX, INT32_MAX}, true, true, 1, 1},
  };
  for (const auto &c : cases) {
    ZoxImage img = fakeHeader(ZOX_DEPTH_8U, 1, 0, 10, 8, 12);
    ZoxROI roi = c.roi;
    if (c.hasRoi) img.roi = &roi;
    zox::RegionSize s{-1, -1};
    EXPECT_EQ(zox::roiSize(&img, c.clip, &s), c.ok) << c.name;
    // The size is compared only on success; after a refusal its content is not relied on.
    if (c.ok) {
      EXPECT_EQ(s.width, c.w) << c.name;
      EXPECT_EQ(s.height, c.h) << c.name;
    }
  }
}

TEST(CommonRoiSize, SmallestOverTwoOrThreeAndFailsWithAny) {
  ZoxImage a = fakeHeader(ZOX_DEPTH_8U, 1, 0, 10, 8, 12);
  ZoxImage b = fakeHeader(ZOX_DEPTH_8U, 1, 0, 7, 9, 12);
  ZoxImage c = fakeHeader(ZOX_DEPTH_8U, 1, 0, 20, 20, 20);
  // Clipped to the 20 x 20 image, this region is 5 x 4; unclipped it counts as 10 x 10.
  ZoxROI roiC{0, 15, 16, 10, 10};
  c.roi = &roiC;
  zox::RegionSize s{};
  ASSERT_TRUE(zox::commonRoiSize(&a, &b, nullptr, true, &s));
  EXPECT_EQ(s.width, 7);
  EXPECT_EQ(s.height, 8);
  // Width and height are minimised separately, and here both come from c.
  ASSERT_TRUE(zox::commonRoiSize(&a, &b, &c, true, &s));
  EXPECT_EQ(s.width, 5);
  EXPECT_EQ(s.height, 4);
  // Without clipping c no longer limits anything, so the answer returns to 7 from b and 8 from a.
  ASSERT_TRUE(zox::commonRoiSize(&a, &b, &c, false, &s));
  EXPECT_EQ(s.width, 7);
  EXPECT_EQ(s.height, 8);
  // An offset equal to the width leaves c empty, and one empty operand fails the call in whichever
  // position it stands.
  roiC.xOffset = 20;
  EXPECT_FALSE(zox::commonRoiSize(&a, &b, &c, true, &s));
  EXPECT_FALSE(zox::commonRoiSize(&c, &a, nullptr, true, &s));
  EXPECT_FALSE(zox::commonRoiSize(&a, &c, nullptr, true, &s));
}

TEST(ProcessedChannels, ChannelOfInterestOrAllButATrailingAlpha) {
  // A channel of interest wins over everything, so coi 4 selects even the alpha channel and gives
  // 1. Otherwise a trailing alpha is left out: 4 channels give 3, and an image that is alpha only
  // gives 0.
  const struct {
    int32_t channels, alpha;
    bool hasRoi;
    int32_t coi, expected;
  } cases[] = {
      {3, 0, false, 0, 3}, {4, 4, false, 0, 3}, {4, 4, true, 0, 3},  {4, 4, true, 4, 1},
      {4, 0, true, 2, 1},  {1, 1, true, 0, 0},  {1, 0, false, 0, 1},
  };
  for (const auto &c : cases) {
    ZoxImage img = fakeHeader(ZOX_DEPTH_8U, c.channels, 0, 4, 4, 16);
    img.alphaChannel = c.alpha;
    ZoxROI roi{c.coi, 0, 0, 4, 4};
    if (c.hasRoi) img.roi = &roi;
    EXPECT_EQ(zox::processedChannels(&img), c.expected) << c.channels << " channels, alpha " << c.alpha;
  }
}

TEST(RoiDataPointer, FirstProcessedSampleInEachOrder) {
  // For 16U with coi 2 at (5, 2), two rows give 200 bytes, and (5 * 3 + 1) * 2 adds 32, making
  // 232. In plane order coi 3 skips two planes of 100 * 9 bytes before the same kind of row and
  // column offset is added.
  const struct {
    const char *name;
    int32_t depth, channels, order;
    ZoxROI roi;
    std::ptrdiff_t offset;
    int32_t channelsOut, bitOffset;
  } cases[] = {
      // pixel order: y * step + (x * nChannels + channel - 1) * bytes
      {"8U pixel, all channels", ZOX_DEPTH_8U, 3, 0, {0, 5, 2, 1, 1}, 2 * 100 + 15, 3, 0},
      {"16U pixel, coi 2", ZOX_DEPTH_16U, 3, 0, {2, 5, 2, 1, 1}, 2 * 100 + (15 + 1) * 2, 1, 0},
      {"32F pixel, coi 4", ZOX_DEPTH_32F, 4, 0, {4, 1, 3, 1, 1}, 3 * 100 + (4 + 3) * 4, 1, 0},
      // plane order: y * step + x * bytes + (channel - 1) * step * height
      {"8U planes, coi 3", ZOX_DEPTH_8U, 3, 1, {3, 5, 2, 1, 1}, 2 * 100 + 5 + 2 * 100 * 9, 1, 0},
      {"32S planes, all", ZOX_DEPTH_32S, 2, 1, {0, 5, 2, 1, 1}, 2 * 100 + 20, 2, 0},
      // 1U: the row's first byte and the column as the bit offset
      {"1U", ZOX_DEPTH_1U, 1, 0, {0, 13, 4, 1, 1}, 4 * 100, 1, 13},
      // negative offsets set straight into the record count as 0
      {"negative offsets", ZOX_DEPTH_16S, 2, 0, {0, -4, -1, 1, 1}, 0, 2, 0},
  };
  for (const auto &c : cases) {
    ZoxImage img = fakeHeader(c.depth, c.channels, c.order, 20, 9, 100);
    ZoxROI roi = c.roi;
    // The region is 1 x 1 in every case because only its corner and channel affect the address.
    img.roi = &roi;
    zox::RoiData d{};
    ASSERT_TRUE(zox::roiDataPointer(&img, &d)) << c.name;
    EXPECT_EQ(offsetOf(d.data, img), c.offset) << c.name;
    EXPECT_EQ(d.rowStep, 100) << c.name;
    EXPECT_EQ(d.channels, c.channelsOut) << c.name;
    // planeSize is step times height, 100 * 9, even in pixel order where no plane is skipped.
    EXPECT_EQ(d.planeSize, 900) << c.name;
    // For 1U the whole column, 13, is returned as the bit offset and the address stays at the row
    // start. maskBitPointer differs: it moves to the byte and returns only the remainder.
    EXPECT_EQ(d.bitOffset, c.bitOffset) << c.name;
  }
}

TEST(RoiDataPointer, RefusesAnAlphaOnlyImageWithoutRoi) {
  ZoxImage img = fakeHeader(ZOX_DEPTH_8U, 1, 0, 4, 4, 4);
  // The only channel is alpha, so without a ROI there is no channel to process and the call fails.
  img.alphaChannel = 1;
  zox::RoiData d{};
  EXPECT_FALSE(zox::roiDataPointer(&img, &d));
  // With a ROI the image is taken, processing no channel when coi is 0.
  ZoxROI roi{0, 1, 1, 2, 2};
  img.roi = &roi;
  ASSERT_TRUE(zox::roiDataPointer(&img, &d));
  EXPECT_EQ(d.channels, 0);
  // Naming the alpha channel makes it the one processed, at row 1 * 4 plus column 1.
  roi.coi = 1;
  ASSERT_TRUE(zox::roiDataPointer(&img, &d));
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(offsetOf(d.data, img), 4 + 1);
}

TEST(RegionGeometry, OffsetsAreComputedAtFullPointerWidth) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "offsets past 2^31 need a 64-bit address space";
  // 60000 rows of 50000 bytes: row 59999 starts 2999950000 bytes in, past 32 signed bits.
  ZoxImage img = fakeHeader(ZOX_DEPTH_32F, 3, 1, 4000, 60000, 50000);
  // coi counts from 1, so 3 means plane index 2, which is what pixelAddress is given below for the
  // same sample.
  ZoxROI roi{3, 3999, 59999, 1, 1};
  img.roi = &roi;
  zox::RoiData d{};
  ASSERT_TRUE(zox::roiDataPointer(&img, &d));
  // Expected offsets in 64 bits, so the test also compiles cleanly where it is skipped.
  const int64_t plane = int64_t(50000) * 60000;
  EXPECT_EQ(int64_t(d.planeSize), plane);
  EXPECT_EQ(int64_t(offsetOf(d.data, img)), int64_t(59999) * 50000 + 3999 * 4 + 2 * plane);
  EXPECT_EQ(int64_t(offsetOf(zox::pixelAddress(&img, 3999, 59999, 2), img)),
            int64_t(59999) * 50000 + 3999 * 4 + 2 * plane);
  // 400000 one-bit columns fill the 50000-byte row exactly, and column 399999 falls in its last
  // byte, 49999.
  ZoxImage mask = fakeHeader(ZOX_DEPTH_1U, 1, 0, 400000, 60000, 50000);
  ZoxROI mroi{0, 399999, 59999, 1, 1};
  mask.roi = &mroi;
  zox::MaskBits m{};
  ASSERT_TRUE(zox::maskBitPointer(&mask, &m));
  EXPECT_EQ(int64_t(offsetOf(m.data, mask)), int64_t(59999) * 50000 + 399999 / 8);
}

TEST(MaskBitPointer, ByteAndBitOfTheFirstPixelForOneBitImagesOnly) {
  ZoxImage mask = fakeHeader(ZOX_DEPTH_1U, 1, 0, 64, 8, 8);
  ZoxROI roi{0, 21, 3, 4, 4};
  mask.roi = &roi;
  zox::MaskBits m{};
  ASSERT_TRUE(zox::maskBitPointer(&mask, &m));
  // Column 21 is byte 2, bit 5, and row 3 starts at byte 24, so the offset is 26.
  EXPECT_EQ(offsetOf(m.data, mask), 3 * 8 + 2);
  EXPECT_EQ(m.rowStep, 8);
  EXPECT_EQ(m.bitOffset, 5);
  // Negative offsets count as 0, which gives the image's first bit and keeps the bit offset from
  // going negative.
  roi.xOffset = -9;
  roi.yOffset = -1;
  ASSERT_TRUE(zox::maskBitPointer(&mask, &m));
  EXPECT_EQ(offsetOf(m.data, mask), 0);
  EXPECT_EQ(m.bitOffset, 0);
  mask.roi = nullptr;
  ASSERT_TRUE(zox::maskBitPointer(&mask, &m));
  EXPECT_EQ(offsetOf(m.data, mask), 0);
  ZoxImage notMask = fakeHeader(ZOX_DEPTH_8U, 1, 0, 64, 8, 64);
  EXPECT_FALSE(zox::maskBitPointer(&notMask, &m));
}

TEST(PixelAddress, OneSampleInEitherOrder) {
  Image pix(ZOX_DEPTH_16S, 3, 7, 5, ZOX_INTERLEAVED, 8, 0, 6);
  Image pla(ZOX_DEPTH_16S, 3, 7, 5, ZOX_PLANAR, 8, 0, 6);
  // sampleAddress from the test support serves as a second computation of the address. Every one
  // of the 7 * 5 * 3 samples is compared, so a mix-up of plane and pixel order cannot hide behind
  // a lucky coordinate.
  for (const Image *img : {&pix, &pla})
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          ASSERT_EQ(zox::pixelAddress(img->get(), x, y, c), img->sampleAddress(x, y, c))
              << "order " << (*img)->dataOrder << " (" << x << ", " << y << ", " << c << ")";
}

TEST(TileGrid, FirstTileOffsetAndTilesTouched) {
  // A start of 70 on 64-pixel tiles is column 1 with 6 left over, and 6 + 100 = 106 pixels touch 2
  // tiles. Counting has to include that remainder: 17 pixels from a tile's edge already need a
  // second 16-pixel tile. In the last row 3 + INT32_MAX exceeds 32 bits before it is divided by 8.
  const struct {
    const char *name;
    int32_t tw, th;  // 0: untiled
    bool hasRoi;
    int32_t roiX, roiY, w, h;
    zox::TileGrid g;
  } cases[] = {
      {"x 70 width 100 on 64-pixel tiles", 64, 64, true, 70, 0, 100, 10, {6, 0, 64, 64, 1, 0, 2, 1}},
      {"exactly one tile", 16, 8, true, 16, 8, 16, 8, {0, 0, 16, 8, 1, 1, 1, 1}},
      {"one pixel past a tile", 16, 8, true, 16, 8, 17, 9, {0, 0, 16, 8, 1, 1, 2, 2}},
      {"no ROI", 8, 24, false, 0, 0, 30, 50, {0, 0, 8, 24, 0, 0, 4, 3}},
      {"untiled counts as 128 x 128", 0, 0, true, 130, 300, 200, 1, {2, 44, 128, 128, 1, 2, 2, 1}},
      {"negative offsets count as 0", 32, 32, true, -5, -40, 33, 32, {0, 0, 32, 32, 0, 0, 2, 1}},
      {"start plus size past 32 bits",
       8,
       8,
       true,
       INT32_MAX - 4,
       0,
       INT32_MAX,
       8,
       {3, 0, 8, 8, (INT32_MAX - 4) / 8, 0, 268435457, 1}},
  };
  for (const auto &c : cases) {
    ZoxImage img = fakeHeader(ZOX_DEPTH_8U, 1, 0, 1000, 1000, 1000);
    ZoxTileInfo info{};
    info.tileWidth = c.tw;
    info.tileHeight = c.th;
    // Tiles and pixel data exclude each other, so the data pointer is dropped when a descriptor is
    // attached.
    if (c.tw) {
      img.tileInfo = &info;
      img.imageData = nullptr;
    }
    ZoxROI roi{0, c.roiX, c.roiY, c.w, c.h};
    if (c.hasRoi) img.roi = &roi;
    // The size is passed in by the caller and is not clipped here; the ROI supplies only the
    // starting offset.
    const zox::TileGrid g = zox::tileGrid(&img, c.w, c.h);
    EXPECT_EQ(g.offsetX, c.g.offsetX) << c.name;
    EXPECT_EQ(g.offsetY, c.g.offsetY) << c.name;
    EXPECT_EQ(g.tileWidth, c.g.tileWidth) << c.name;
    EXPECT_EQ(g.tileHeight, c.g.tileHeight) << c.name;
    EXPECT_EQ(g.firstCol, c.g.firstCol) << c.name;
    EXPECT_EQ(g.firstRow, c.g.firstRow) << c.name;
    EXPECT_EQ(g.nCols, c.g.nCols) << c.name;
    EXPECT_EQ(g.nRows, c.g.nRows) << c.name;
  }
}

TEST(TileRowStep, RowOfOneTileOrZeroWhenItCannotBeDescribed) {
  // The step is built like widthStep but from the tile width: 24 pixels of 3 bytes give 72, and 8
  // of them give 24, rounded up to 32. At the limit, INT32_MAX - 7 is 2^31 - 8 and passes at
  // alignment 4, while alignment 32 would round it up to 2^31. The wide 32F row needs 2^27 * 16
  // bytes, also 2^31. All these failures give 0.
  const struct {
    const char *name;
    int32_t depth, channels, order, alignment, tileWidth;
    int32_t expected;
  } cases[] = {
      {"8U x3 pixel, align 4", ZOX_DEPTH_8U, 3, 0, 4, 24, 72},
      {"8U x3 pixel, align 32", ZOX_DEPTH_8U, 3, 0, 32, 8, 32},
      {"8U x3 planes, align 16", ZOX_DEPTH_8U, 3, 1, 16, 40, 48},
      {"16S x2 pixel, align 8", ZOX_DEPTH_16S, 2, 0, 8, 16, 64},
      {"32F x4 planes, align 4", ZOX_DEPTH_32F, 4, 1, 4, 8, 32},
      {"1U, align 4", ZOX_DEPTH_1U, 1, 0, 4, 40, 8},
      {"1U, align 32", ZOX_DEPTH_1U, 1, 0, 32, 8, 32},
      {"largest describable", ZOX_DEPTH_8U, 1, 0, 4, INT32_MAX - 7, INT32_MAX - 7},
      {"32F x4 wide: bits leave 32 bits", ZOX_DEPTH_32F, 4, 0, 4, 1 << 27, 0},
      {"8U x1 widest tile: step rounds past 32 bits", ZOX_DEPTH_8U, 1, 0, 32, INT32_MAX - 7, 0},
      {"many channels", ZOX_DEPTH_32S, INT32_MAX, 0, 4, 8, 0},
      {"unknown depth", 24, 1, 0, 4, 8, 0},
      {"signed 1U", ZOX_DEPTH_SIGN | 1, 1, 0, 4, 8, 0},
      {"bad alignment", ZOX_DEPTH_8U, 1, 0, 12, 8, 0},
      {"bad order", ZOX_DEPTH_8U, 1, 2, 4, 8, 0},
      {"tile width not a multiple of 8", ZOX_DEPTH_8U, 1, 0, 4, 12, 0},
      {"tile width 0", ZOX_DEPTH_8U, 1, 0, 4, 0, 0},
  };
  for (const auto &c : cases) {
    // widthStep is 0 on purpose of the tiled layout: the tile step must not be read from it.
    ZoxImage img = fakeHeader(c.depth, c.channels, c.order, 100, 100, 0);
    img.alignment = c.alignment;
    img.imageData = nullptr;
    // The callback and the height of 8 are valid, so the outcome depends only on the values in the
    // row.
    ZoxTileInfo info{noTiles, nullptr, nullptr, c.tileWidth, 8};
    img.tileInfo = &info;
    EXPECT_EQ(zox::tileRowStep(&img), c.expected) << c.name;
  }
  // An image with its own pixels has no tile step, although its widthStep is 100.
  ZoxImage untiled = fakeHeader(ZOX_DEPTH_8U, 1, 0, 100, 100, 100);
  EXPECT_EQ(zox::tileRowStep(&untiled), 0);
  EXPECT_EQ(zox::tileRowStep(nullptr), 0);
}

// A tiled header that validation refuses has no tile row step, whichever check it fails; asking for it
// stores nothing as the thread's status.
TEST(TileRowStep, ZeroForATiledHeaderThatFailsValidation) {
  const struct {
    const char *name;
    // Each function receives header, tiles and ROI by reference, since without captures it could
    // not reach the loop's objects.
    void (*breakIt)(ZoxImage &, ZoxTileInfo &, ZoxROI &);
  } cases[] = {
      {"no callback", [](ZoxImage &, ZoxTileInfo &t, ZoxROI &) { t.callBack = nullptr; }},
      {"tile height 12", [](ZoxImage &, ZoxTileInfo &t, ZoxROI &) { t.tileHeight = 12; }},
      {"pixel data as well", [](ZoxImage &h, ZoxTileInfo &, ZoxROI &) { h.imageData = &h; }},
      {"width 0", [](ZoxImage &h, ZoxTileInfo &, ZoxROI &) { h.width = 0; }},
      {"alpha channel 2 of 3", [](ZoxImage &h, ZoxTileInfo &, ZoxROI &) { h.alphaChannel = 2; }},
      {"origin 2", [](ZoxImage &h, ZoxTileInfo &, ZoxROI &) { h.origin = 2; }},
      {"coi 4",
       [](ZoxImage &h, ZoxTileInfo &, ZoxROI &r) {
         r.coi = 4;
         h.roi = &r;
       }},
      {"negative ROI offset",
       [](ZoxImage &h, ZoxTileInfo &, ZoxROI &r) {
         r.xOffset = -1;
         h.roi = &r;
       }},
  };
  for (const auto &c : cases) {
    ZoxImage img = fakeHeader(ZOX_DEPTH_8U, 3, 0, 100, 100, 0);
    img.imageData = nullptr;
    ZoxTileInfo info{noTiles, nullptr, nullptr, 24, 8};
    img.tileInfo = &info;
    // Sound but unattached, so it affects only the cases that break it and set h.roi.
    ZoxROI roi{0, 0, 0, 10, 10};
    // The same header must give 24 * 3 = 72 before it is broken, which shows that the 0 afterwards
    // comes from the one change.
    ASSERT_EQ(zox::tileRowStep(&img), 72) << "sound header before " << c.name;
    c.breakIt(img, info, roi);
    const zoxtest::Isolated run =
        zoxtest::runIsolated([&] { EXPECT_EQ(zox::tileRowStep(&img), 0) << c.name; });
    // validateImage stores its code as the thread's status, so tileRowStep must not let that show
    // when it answers 0.
    EXPECT_EQ(run.finalStatus, 0) << c.name;
    EXPECT_TRUE(run.reports.empty()) << c.name;
  }
}

}  // namespace
