// The shared fixtures themselves: the isolated runner, the image builder and the checking tile provider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::CallbackReturns;
using zoxtest::Image;
using zoxtest::Report;
using zoxtest::runIsolated;
using zoxtest::TileProvider;

// ---- runIsolated -----------------------------------------------------------------------------------------
TEST(SupportRunIsolated, RecordsReportsInOrderWithTheThreadsFinalStatus) {
  const zoxtest::Isolated run = runIsolated([] {
    zox::reportError(ZOX_STATUS_BAD_ARG, "first", "(a!=b)", "mod1", 12);
    zox::reportError(ZOX_STATUS_BACKTRACE, "second", "", "mod2", 34);
  });
  const std::vector<Report> expected = {{ZOX_STATUS_BAD_ARG, "first", "(a!=b)", "mod1", 12},
                                        {ZOX_STATUS_BACKTRACE, "second", "", "mod2", 34}};
  EXPECT_EQ(run.reports, expected);
  // The second report is a backtrace entry, which is recorded but does not replace the status of
  // the error it follows.
  EXPECT_EQ(run.finalStatus, ZOX_STATUS_BAD_ARG);
}

TEST(SupportRunIsolated, TheCallbackReturnsWhatItIsToldTo) {
  const struct {
    CallbackReturns returns;
    int32_t expected;
  } cases[] = {
      {CallbackReturns::Status, ZOX_STATUS_NO_MEMORY}, {CallbackReturns::Zero, 0}, {CallbackReturns::One, 1}};
  for (const auto &c : cases) {
    // Starts at a value that matches no expected result, so a call that never assigned it would
    // fail the comparison.
    int32_t got = 99;
    runIsolated([&] { got = zox::reportError(ZOX_STATUS_NO_MEMORY, "f", "c", "s", 1); }, c.returns);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SupportRunIsolated, EachRunStartsWithAFreshErrorContext) {
  runIsolated([] { zox::setErrorStatus(ZOX_STATUS_BAD_SIZE); });
  // Starts non-zero so that the 0 expected below has to come from the lambda.
  int32_t before = 1;
  const zoxtest::Isolated run = runIsolated([&] { before = zoxGetErrorStatus(); });
  EXPECT_EQ(before, 0);
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(run.finalStatus, 0);
  EXPECT_EQ(zoxGetErrorStatus(), 0) << "the test thread's own status is untouched";
}

// ---- Image -----------------------------------------------------------------------------------------------
TEST(SupportImage, PaddedMisalignedLayoutAndSampleAddresses) {
  Image img(ZOX_DEPTH_16S, 3, 5, 4, ZOX_PLANAR, 8, 0, 6, 4);
  ASSERT_TRUE(img.get());
  // Five 16-bit samples take 10 bytes, rounded up to 16 by the alignment of 8; the 6 extra padding
  // bytes are added after the rounding, so the step is no longer a multiple of 8.
  EXPECT_EQ(img->widthStep, 16 + 6);
  EXPECT_EQ(img->dataSize, 22 * 4 * 3);
  EXPECT_EQ(img.dataSize(), size_t(22 * 4 * 3));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(img.data()) % 32, 4u);
  // Channel 1 starts after one whole plane of 22 * 4 = 88 bytes; row 3 adds 66 and column 2 adds
  // 4, so the sample lies at offset 158.
  EXPECT_EQ(img.sampleAddress(2, 3, 1), img.data() + 22 * 4 + 3 * 22 + 2 * 2);
  // Wider samples keep their own alignment: the offset rounds up to a multiple of the sample size.
  const struct {
    int32_t depth, misalign, offset;
  } offsets[] = {{ZOX_DEPTH_8U, 5, 5},  {ZOX_DEPTH_16U, 1, 2},   {ZOX_DEPTH_16S, 6, 6},
                 {ZOX_DEPTH_32S, 1, 4}, {ZOX_DEPTH_32F, 30, 28}, {ZOX_DEPTH_1U, 3, 3}};
  // The base address is compared modulo 32. For 16-bit samples a request of 1 becomes 2, and for
  // 32-bit ones 1 becomes 4. A request of 30 with 32-bit samples would round up to 32, which is
  // aligned again, so the expected offset is 28, the last multiple of 4 below the boundary.
  for (const auto &o : offsets) {
    Image m(o.depth, 1, 9, 2, ZOX_INTERLEAVED, 4, 0, 0, o.misalign);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data()) % 32, uintptr_t(o.offset)) << "depth " << o.depth;
  }
  Image pix(ZOX_DEPTH_32F, 3, 5, 4, ZOX_INTERLEAVED, 4, 0, 4);
  // Five pixels of three 4-byte floats fill 60 bytes, and the 4 bytes of extra padding follow
  // them.
  EXPECT_EQ(pix->widthStep, 60 + 4);
  EXPECT_EQ(pix.sampleAddress(2, 3, 1), pix.data() + 3 * 64 + (2 * 3 + 1) * 4);
  pix.at<float>(4, 3, 2) = 1.5f;
  float f;
  // Pixel 4, channel 2 is sample 4 * 3 + 2 = 14 of its row. Copying the bytes out checks the
  // position independently of at().
  std::memcpy(&f, pix.data() + 3 * 64 + 14 * 4, 4);
  EXPECT_EQ(f, 1.5f);
}

TEST(SupportImage, BitsAreMostSignificantFirst) {
  Image img(ZOX_DEPTH_1U, 1, 20, 2);
  img.setBit(0, 1, true);
  img.setBit(9, 1, true);
  // Row 1 starts one widthStep in. Pixel 0 is the top bit of its first byte, 0x80; pixel 9 is the
  // second bit of the next byte, 0x80 >> 1 = 0x40.
  EXPECT_EQ(img.data()[img->widthStep], 0x80);
  EXPECT_EQ(img.data()[img->widthStep + 1], 0x40);
  EXPECT_TRUE(img.bit(9, 1));
  EXPECT_FALSE(img.bit(8, 1));
  img.setBit(9, 1, false);
  EXPECT_EQ(img.data()[img->widthStep + 1], 0);
}

TEST(SupportImage, RandomFillsAreReproducibleAndCoverThePadding) {
  Image a(ZOX_DEPTH_8U, 1, 3, 50, ZOX_INTERLEAVED, 32);
  Image b(ZOX_DEPTH_8U, 1, 3, 50, ZOX_INTERLEAVED, 32);
  a.fillRandom(7);
  b.fillRandom(7);
  EXPECT_EQ(a.bytes(), b.bytes());
  b.fillRandom(8);
  EXPECT_NE(a.bytes(), b.bytes());
  int paddingNonZero = 0;
  // A row has 3 pixel bytes in a 32-byte step, so byte 20 always lies in the padding.
  for (int y = 0; y < 50; ++y) paddingNonZero += a.data()[y * 32 + 20] != 0;
  // A random byte is zero about once in 256, so nearly all 50 rows should count; the limit of 30
  // leaves wide room while still failing if padding were left zeroed.
  EXPECT_GT(paddingNonZero, 30);
  Image f(ZOX_DEPTH_32F, 2, 7, 9);
  f.fillRandomFloat(3, -2.0f, 5.0f);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 2; ++c) {
        // The range is half open: the lower bound may occur, the upper one may not.
        const float v = f.at<float>(x, y, c);
        EXPECT_TRUE(std::isfinite(v) && v >= -2.0f && v < 5.0f) << v;
      }
}

TEST(SupportImage, RoiRecordsAndHeaderBytes) {
  Image img(ZOX_DEPTH_8U, 3, 8, 8);
  // Without an ROI the snapshot is the header alone; once setRoi has run, the ROI record's bytes
  // are added to it.
  EXPECT_EQ(zoxtest::headerBytes(img.get()).size(), sizeof(ZoxImage));
  img.setRoi(2, 1, 2, 3, 4);
  ASSERT_NE(img->roi, nullptr);
  EXPECT_EQ(img->roi->coi, 2);
  EXPECT_EQ(img->roi->height, 4);
  const std::vector<uint8_t> before = zoxtest::headerBytes(img.get());
  EXPECT_EQ(before.size(), sizeof(ZoxImage) + sizeof(ZoxROI));
  img->roi->xOffset = 5;
  // The header's roi pointer is the same as before, so only the appended record can reveal this
  // change.
  EXPECT_NE(zoxtest::headerBytes(img.get()), before) << "a change in the ROI record shows";
  img.clearRoi();
  EXPECT_EQ(img->roi, nullptr);
  Image moved(std::move(img));
  // Moving hands the header over and leaves the source with none, so img must not be used through
  // get() afterwards.
  EXPECT_EQ(img.get(), nullptr);
  EXPECT_EQ(zox::validateImage(moved.get()), 0);
}

// ---- TileProvider ----------------------------------------------------------------------------------------
TEST(SupportTileProvider, TilesRoundTripForEveryDepthAndOrder) {
  const int32_t depths[] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16S, ZOX_DEPTH_32F};
  for (const int32_t depth : depths) {
    for (const int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
      const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : 3;
      // 37 by 21 is no multiple of the 16 by 8 tile, so the last column is 5 pixels wide and the
      // last row 5 high. Extra padding and a misaligned start make the plain layout differ from
      // the tile layout, so a copy that mixed up the two steps would show.
      Image plain(depth, channels, 37, 21, order, 8, 0, 8, 1);
      plain.fillRandom(uint32_t(depth + order));
      TileProvider tiles(plain, 16, 8);
      ZoxImage *t = tiles.get();
      EXPECT_EQ(t->tileInfo->tileId, &tiles);
      EXPECT_EQ(t->imageData, nullptr);
      // A header with null imageData is still valid as long as it has tileInfo.
      EXPECT_EQ(zox::validateImage(t), 0);
      // A tile's pixels sit at the library's tile row step.
      const int32_t step = zox::tileRowStep(t);
      zox::TileLease lease(t, 2, 1, ZOX_TILE_READ);
      ASSERT_TRUE(lease);
      if (depth == ZOX_DEPTH_1U) {
        // Tile (2, 1) begins at pixel (32, 8), so image pixel (34, 11) is pixel (2, 3) within it.
        // Bits run from the top down, which puts column 2 at bit 7 - 2 = 5.
        EXPECT_EQ((lease.data()[3 * step] >> 5) & 1, plain.bit(34, 11) ? 1 : 0);
      } else {
        // The low byte of depth is the number of bits per sample; masking drops the sign flag that
        // ZOX_DEPTH_16S carries.
        const int32_t bytes = (depth & 0xFF) / 8;
        // Both forms address channel 2 of tile pixel (2, 3). Planar data skips two planes of 8
        // rows each, then 3 rows and 2 samples; interleaved data skips 3 rows and 2 * 3 + 2 = 8
        // samples.
        const std::ptrdiff_t sampleOffset = order == ZOX_PLANAR
                                                ? std::ptrdiff_t(2) * step * 8 + 3 * step + 2 * bytes
                                                : 3 * step + (2 * 3 + 2) * bytes;
        EXPECT_EQ(std::memcmp(lease.data() + sampleOffset, plain.sampleAddress(34, 11, 2), size_t(bytes)), 0);
      }
      // Given back by hand because the lease would otherwise live to the end of the loop body, and
      // protocolError() below would name the tile as still held.
      lease.release();
      Image back(depth, channels, 37, 21, order, 8, 0, 8, 1);
      // Filled with different noise first, so that a pixel toPlain failed to write would be
      // unlikely to match.
      back.fillRandom(99);
      tiles.toPlain(back);
      for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x)
          for (int32_t c = 0; c < channels; ++c) {
            if (depth == ZOX_DEPTH_1U) {
              ASSERT_EQ(back.bit(x, y), plain.bit(x, y)) << x << "," << y;
            } else {
              ASSERT_EQ(std::memcmp(back.sampleAddress(x, y, c), plain.sampleAddress(x, y, c),
                                    size_t((depth & 0xFF) / 8)),
                        0)
                  << "depth " << depth << " order " << order << " (" << x << ", " << y << ", " << c << ")";
            }
          }
      EXPECT_EQ(tiles.protocolError(), "");
    }
  }
}

TEST(SupportTileProvider, CopiesTheHeaderWordsOfThePlainImage) {
  Image mask(ZOX_DEPTH_1U, 1, 10, 10);
  Image plain(ZOX_DEPTH_8U, 4, 10, 10, ZOX_INTERLEAVED, 16, 4);
  plain.setRoi(3, 1, 2, 3, 4).setMask(mask.get()).setBorder(ZOX_BORDER_REPEAT, ZOX_EDGE_BOTTOM, 77);
  TileProvider tiles(plain, 8, 8);
  const ZoxImage *t = tiles.get();
  ASSERT_NE(t->roi, nullptr);
  // The tiled header gets an ROI record of its own with equal contents, while the mask below is
  // shared by pointer.
  EXPECT_NE(t->roi, plain->roi);
  EXPECT_EQ(std::memcmp(t->roi, plain->roi, sizeof(ZoxROI)), 0);
  EXPECT_EQ(t->maskImage, mask.get());
  EXPECT_EQ(t->alphaChannel, 4);
  EXPECT_EQ(t->alignment, 16);
  // Border modes and values are indexed by side; the bottom edge is entry 1.
  EXPECT_EQ(t->borderMode[1], ZOX_BORDER_REPEAT);
  EXPECT_EQ(t->borderValue[1], 77);
  EXPECT_EQ(t->tileInfo->tileWidth, 8);
}

// Calls the provider's callback as a (faulty) library would.
void call(TileProvider &t, int32_t x, int32_t y, int32_t mode, void *tileData = nullptr,
          bool setData = false) {
  // With setData false the callback sees whatever address the previous call left in tileData,
  // which several scripts below rely on.
  if (setData) t.get()->tileInfo->tileData = tileData;
  t.get()->tileInfo->callBack(t.get(), x, y, mode);
}

TEST(SupportTileProvider, DetectsEachProtocolFault) {
  Image plain(ZOX_DEPTH_8U, 1, 20, 20);
  const struct {
    const char *name;
    void (*script)(TileProvider &);
    const char *fault;
  } cases[] = {
      {"release of a tile never requested", [](TileProvider &t) { call(t, 0, 0, ZOX_TILE_RELEASE); },
       "RELEASE of tile (0, 0): not held; "},
      {"release with another tile's address",
       [](TileProvider &t) {
         call(t, 0, 0, ZOX_TILE_READ);
         void *first = t.get()->tileInfo->tileData;
         call(t, 1, 0, ZOX_TILE_READ);
         call(t, 0, 0, ZOX_TILE_RELEASE);  // tileData still names tile (1, 0)
         // This passes the address of tile (0, 0), so it is the second mismatch. The expected text
         // has no "still held" entry, which shows that a release with the wrong address still ends
         // the hold.
         call(t, 1, 0, ZOX_TILE_RELEASE, first, true);
       },
       "RELEASE of tile (0, 0): tileData does not hold that tile's address; RELEASE of tile (1, 0): tileData "
       "does not hold that tile's address; "},
      {"request outside the grid", [](TileProvider &t) { call(t, 3, 0, ZOX_TILE_WRITE); },
       "WRITE of tile (3, 0): outside the tile grid (or tiles not backed); "},
      {"unknown mode", [](TileProvider &t) { call(t, 0, 0, 3); },
       "unknown mode of tile (0, 0): unknown mode 3; "},
      {"tile requested twice",
       [](TileProvider &t) {
         // The second request is the only fault: both releases are accepted, so a tile requested
         // twice can be released twice.
         call(t, 2, 2, ZOX_TILE_READ);
         call(t, 2, 2, ZOX_TILE_READ);
         call(t, 2, 2, ZOX_TILE_RELEASE);
         call(t, 2, 2, ZOX_TILE_RELEASE);
       },
       "READ of tile (2, 2): requested while already held; "},
      {"write into a tile held for reading",
       [](TileProvider &t) {
         call(t, 1, 1, ZOX_TILE_READ);
         // Flipping a bit, unlike storing a constant, is sure to change the byte whatever the
         // image held.
         static_cast<uint8_t *>(t.get()->tileInfo->tileData)[3] ^= 1;
         call(t, 1, 1, ZOX_TILE_RELEASE);
         // The same change to a tile held for writing must go unreported, so this half guards
         // against a false alarm.
         call(t, 0, 1, ZOX_TILE_WRITE);
         static_cast<uint8_t *>(t.get()->tileInfo->tileData)[3] ^= 1;
         call(t, 0, 1, ZOX_TILE_RELEASE);
       },
       "RELEASE of tile (1, 1): a tile held for READ was written; "},
      {"tile left held", [](TileProvider &t) { call(t, 1, 2, ZOX_TILE_READ); }, "tile (1, 2) still held; "},
  };
  for (const auto &c : cases) {
    // Each script gets a new provider, because faults and holds add up over a provider's life.
    TileProvider tiles(plain, 8, 8);
    c.script(tiles);
    EXPECT_EQ(tiles.protocolError(), c.fault) << c.name;
  }
}

TEST(SupportTileProvider, RefusesExactlyTheChosenRequest) {
  Image plain(ZOX_DEPTH_8U, 1, 20, 20);
  TileProvider tiles(plain, 8, 8);
  tiles.failRequest(2);
  std::vector<bool> given;
  for (int k = 0; k < 4; ++k) {
    // A non-null dummy address is put in before each request, so a null afterwards proves that the
    // provider itself stored the refusal.
    call(tiles, k % 3, 0, k % 2 ? ZOX_TILE_WRITE : ZOX_TILE_READ, reinterpret_cast<void *>(uintptr_t(8)),
         true);
    given.push_back(tiles.get()->tileInfo->tileData != nullptr);
    // Only granted tiles are released; releasing the refused one would be a protocol fault.
    if (given.back()) call(tiles, k % 3, 0, ZOX_TILE_RELEASE);
  }
  EXPECT_EQ(given, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(tiles.requests(), 4);
  // Four requests plus three releases, since request 2, the third, was refused.
  EXPECT_EQ(tiles.events().size(), 7u);
  EXPECT_EQ(tiles.protocolError(), "");
}

}  // namespace
