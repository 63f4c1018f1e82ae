// The region read: border modes at any distance, the three bands, fill patterns, plane order, 1U, tiled
// sources with their request order, and failures that leave nothing held.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "support/region_reference.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::TileEvent;
using zoxtest::TileProvider;

// The meaningful bytes of a region buffer (rows of every plane, row padding left out except for 1U, whose
// padding bits the read leaves clear).
std::vector<uint8_t> regionBytes(const uint8_t *buf, const ZoxImage *img, int32_t w, int32_t h,
                                 int32_t step) {
  // Dropping the top bit leaves the bits per sample, so signed and unsigned samples of one size
  // give the same byte count.
  const int32_t bits = img->depth & 0x7FFFFFFF;
  const bool planar = img->dataOrder == ZOX_PLANAR;
  const int32_t planes = planar ? img->nChannels : 1;
  // A 1U row is taken whole, step bytes, so that stray padding bits show up as a difference.
  // Otherwise only samples count: w = 5 with three interleaved 16-bit channels gives 5 * 3 * 2 =
  // 30 bytes, and 10 bytes per row in plane order.
  const int64_t rowBytes = bits == 1 ? step : int64_t(w) * (planar ? 1 : img->nChannels) * (bits / 8);
  // Row padding that is not copied stays zero here. The result is compared as a whole vector, so
  // the model must hold zeros there too.
  std::vector<uint8_t> out(size_t(planes) * h * step, 0);
  // Planes follow one another h rows apart, so one running row index covers them all.
  for (int32_t r = 0; r < planes * h; ++r)
    std::memcpy(out.data() + size_t(r) * step, buf + size_t(r) * step, size_t(rowBytes));
  return out;
}

// Builds the text attached to failures, so that a random case can be rebuilt from the log. The
// four sides are printed in index order as mode/value.
std::string describe(const ZoxImage *img, int32_t x, int32_t y, int32_t w, int32_t h) {
  std::ostringstream os;
  os << "depth 0x" << std::hex << img->depth << std::dec << " ch " << img->nChannels << " order "
     << img->dataOrder << " align " << img->alignment << " image " << img->width << "x" << img->height
     << " read " << w << "x" << h << " at (" << x << ", " << y << ") modes";
  for (int s = 0; s < 4; ++s) os << " " << img->borderMode[s] << "/" << img->borderValue[s];
  return os.str();
}

// Every release must return the most recently requested tile still held (reverse order of the requests).
// The request numbered `refused` (counted from 0) was refused and holds nothing.
std::string lifoError(const std::vector<TileEvent> &events, int32_t refused = -1) {
  // The pointers refer to the caller's events, which must stay alive and unchanged during the
  // call.
  std::vector<const TileEvent *> held;
  int32_t request = 0;
  for (size_t n = 0; n < events.size(); ++n) {
    const TileEvent &e = events[n];
    if (e.mode == ZOX_TILE_READ) {
      // The counter advances on every READ, refused or not. With the default of -1 no request
      // matches and each one counts as held.
      if (request++ != refused) held.push_back(&e);
    } else if (e.mode == ZOX_TILE_RELEASE) {
      // The empty test must come first, because back() on an empty vector is undefined.
      if (held.empty() || held.back()->tileX != e.tileX || held.back()->tileY != e.tileY)
        return "event " + std::to_string(n) + " releases out of order";
      held.pop_back();
    }
  }
  // Only the order is judged here: tiles may still be held when the events run out, and that gives
  // no error.
  return "";
}

// Writes each event as a letter, the tile column and the tile row: "R20 " is a request for column
// 2, row 0. Nothing separates the two numbers, so the text is unambiguous only for one-digit
// indices. The trailing blank is part of the expected strings.
std::string eventText(const std::vector<TileEvent> &events) {
  std::ostringstream os;
  for (const TileEvent &e : events)
    os << (e.mode == ZOX_TILE_READ      ? "R"
           : e.mode == ZOX_TILE_RELEASE ? "F"
                                        : "?")
       << e.tileX << e.tileY << " ";
  return os.str();
}

// Reads from the plain image and from a tiled copy of it and checks both against the model.
void checkRead(const Image &plain, int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw, int32_t th) {
  // The ASSERT macros return from this helper only, not from the test that called it, so a caller
  // that loops has to look at HasFailure() itself if it wants to stop.
  const std::string what = describe(plain.get(), x, y, w, h);
  int32_t expectedStep = 0;
  const std::vector<uint8_t> expected = zoxtest::referenceRegion(plain, x, y, w, h, &expectedStep);
  // Starts at a value no row step can have, so a read that never writes the step is noticed.
  int32_t step = -1;
  zox::AlignedPtr<uint8_t> buf = zox::readRegion(plain.get(), x, y, w, h, &step);
  ASSERT_TRUE(buf) << what;
  // The step has to match before the bytes are compared, because regionBytes uses it as the stride
  // into the buffer.
  ASSERT_EQ(step, expectedStep) << what;
  // The buffer start must lie on a 32-byte boundary whatever alignment the image header asks for;
  // that field takes smaller values in these tests.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.get()) % 32, 0u) << what;
  EXPECT_EQ(regionBytes(buf.get(), plain.get(), w, h, step), expected) << what;

  TileProvider tiles(plain, tw, th);
  int32_t tstep = -1;
  zox::AlignedPtr<uint8_t> tbuf = zox::readRegion(tiles.get(), x, y, w, h, &tstep);
  ASSERT_TRUE(tbuf) << what << " tiles " << tw << "x" << th;
  ASSERT_EQ(tstep, expectedStep) << what;
  // The plain header serves for the tiled buffer as well, since only depth, channel count and data
  // order are needed to find the meaningful bytes.
  EXPECT_EQ(regionBytes(tbuf.get(), plain.get(), w, h, tstep), expected)
      << what << " tiles " << tw << "x" << th;
  EXPECT_EQ(tiles.protocolError(), "") << what;
  EXPECT_EQ(lifoError(tiles.events()), "") << what;
}

// Expects at least w * h values, row by row from the top; each is narrowed to a byte.
Image grid8(int32_t w, int32_t h, const std::vector<int> &pixels) {
  Image img(ZOX_DEPTH_8U, 1, w, h);
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) img.at<uint8_t>(i, j) = uint8_t(pixels[size_t(j) * w + i]);
  return img;
}

// Picks w one-byte samples from each row and skips the padding. Plane p begins p * h rows into the
// buffer, so h must be the height that was read, not the image height.
std::vector<int> plane8(const uint8_t *buf, int32_t step, int32_t w, int32_t h, int32_t plane = 0) {
  std::vector<int> out;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) out.push_back(buf[(size_t(plane) * h + j) * step + i]);
  return out;
}

// Both the plain image and a tiled copy (8 x 8 tiles) must give the rows.
void expectRows(const Image &img, int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<int> &rows) {
  // Unlike checkRead, this compares with rows written out by hand, so it does not depend on the
  // reference model.
  int32_t step = 0;
  zox::AlignedPtr<uint8_t> buf = zox::readRegion(img.get(), x, y, w, h, &step);
  ASSERT_TRUE(buf);
  EXPECT_EQ(plane8(buf.get(), step, w, h), rows) << describe(img.get(), x, y, w, h);
  TileProvider tiles(img, 8, 8);
  zox::AlignedPtr<uint8_t> tbuf = zox::readRegion(tiles.get(), x, y, w, h, &step);
  ASSERT_TRUE(tbuf);
  EXPECT_EQ(plane8(tbuf.get(), step, w, h), rows) << "tiled " << describe(img.get(), x, y, w, h);
  EXPECT_EQ(tiles.protocolError(), "");
}

// ---- worked examples --------------------------------------------------------------------------------------
TEST(RegionRead, EachModeOnAllSidesAroundATwoByTwoImage) {
  // The read covers columns -2..1 and rows -1..1. Mirroring repeats the edge sample (column -1
  // gives 0, -2 gives 1), while repeating wraps (column -1 gives 1, -2 gives 0).
  const struct {
    int32_t mode;
    std::vector<int> rows;
  } cases[] = {
      {ZOX_BORDER_CLAMP, {1, 1, 1, 2, 1, 1, 1, 2, 3, 3, 3, 4}},
      {ZOX_BORDER_MIRROR, {2, 1, 1, 2, 2, 1, 1, 2, 4, 3, 3, 4}},
      {ZOX_BORDER_REPEAT, {3, 4, 3, 4, 1, 2, 1, 2, 3, 4, 3, 4}},
      {ZOX_BORDER_FILL, {7, 7, 7, 7, 7, 7, 1, 2, 7, 7, 3, 4}},
  };
  for (const auto &c : cases) {
    Image img = grid8(2, 2, {1, 2, 3, 4});
    // The constant 7 is set for every mode, yet it may show up only in the fill case.
    img.setBorder(c.mode, ZOX_EDGE_ALL, 7);
    expectRows(img, -2, -1, 4, 3, c.rows);
  }
}

TEST(RegionRead, TopConstantGovernsTheWholeTopBandCornersIncluded) {
  Image img = grid8(2, 2, {1, 2, 3, 4});
  // The second call replaces the top side alone; the other three stay clamped. Row -1 is therefore
  // 9 throughout, even in columns -2 and -1, where the left side would clamp.
  img.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0).setBorder(ZOX_BORDER_FILL, ZOX_EDGE_TOP, 9);
  expectRows(img, -2, -1, 4, 3, {9, 9, 9, 9, 1, 1, 1, 2, 3, 3, 3, 4});
}

TEST(RegionRead, MixedSidesSevenBySix) {
  Image img = grid8(3, 2, {1, 2, 3, 4, 5, 6});
  img.setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_TOP, 0)
      .setBorder(ZOX_BORDER_REPEAT, ZOX_EDGE_BOTTOM, 0)
      .setBorder(ZOX_BORDER_FILL, ZOX_EDGE_LEFT, 33)
      .setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_RIGHT, 0);
  // Columns -2..4 and rows -2..3. In the top two rows mirroring applies to columns as well, so row
  // -2 reads image row 1 from column 1: 5, 4, 4, 5, 6, 6, 5. The left and right modes count only
  // in the two middle rows, and the bottom rows wrap in both directions.
  expectRows(img, -2, -2, 7, 6, {5,  4,  4, 5, 6, 6, 5,  //
                                 2,  1,  1, 2, 3, 3, 2,  //
                                 33, 33, 1, 2, 3, 3, 3,  //
                                 33, 33, 4, 5, 6, 6, 6,  //
                                 2,  3,  1, 2, 3, 1, 2,  //
                                 5,  6,  4, 5, 6, 4, 5});
}

TEST(RegionRead, PlaneOrderGivesOnePlanePerChannelHRowsApart) {
  Image img(ZOX_DEPTH_8U, 2, 2, 2, ZOX_PLANAR);
  // Plane 0 holds 10..13 and plane 1 holds 20..23, so a sample taken from the wrong plane is
  // visible at once.
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) img.at<uint8_t>(i, j, c) = uint8_t(10 * (c + 1) + 2 * j + i);
  img.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0).setBorder(ZOX_BORDER_FILL, ZOX_EDGE_RIGHT, 99);
  int32_t step = 0;
  zox::AlignedPtr<uint8_t> buf = zox::readRegion(img.get(), -1, 0, 4, 3, &step);
  ASSERT_TRUE(buf);
  // A row holds the four samples of a single plane; interleaved channels would need eight bytes.
  EXPECT_EQ(step, 4);
  // Row 2 lies below the image, so the bottom clamp decides its last column and gives 13, not the
  // right side's 99.
  EXPECT_EQ(plane8(buf.get(), step, 4, 3, 0),
            (std::vector<int>{10, 10, 11, 99, 12, 12, 13, 99, 12, 12, 13, 13}));
  EXPECT_EQ(plane8(buf.get(), step, 4, 3, 1),
            (std::vector<int>{20, 20, 21, 99, 22, 22, 23, 99, 22, 22, 23, 23}));
}

TEST(RegionRead, FillPatternsPerDepth) {
  // Constants written straight into the header words are used as they stand: the low byte or half, the
  // whole word, or the word converted to float (round to nearest); only the mode's low two bits count.
  const struct {
    int32_t depth, constant;
    uint32_t expected;  // the sample's bits
  } cases[] = {
      {ZOX_DEPTH_8U, 0x1234, 0x34},
      {ZOX_DEPTH_8S, -1, 0xFF},
      {ZOX_DEPTH_16U, 0x12345, 0x2345},
      {ZOX_DEPTH_16S, -2, 0xFFFE},
      {ZOX_DEPTH_32S, -123456789, 0xF8A432EBu},
      {ZOX_DEPTH_32F, 3, 0x40400000u},
      {ZOX_DEPTH_32F, -7, 0xC0E00000u},
      {ZOX_DEPTH_32F, 16777217, 0x4B800000u},  // 2^24 + 1 -> 2^24
      {ZOX_DEPTH_32F, INT32_MAX, 0x4F000000u},
  };
  for (const auto &c : cases) {
    // The read below lies wholly above the image, so none of the random samples may appear in the
    // result.
    Image img(c.depth, 3, 2, 2);
    img.fillRandom(5);
    for (int s = 0; s < 4; ++s) {
      img->borderMode[s] = ZOX_BORDER_FILL | 0x40;
      img->borderValue[s] = c.constant;
    }
    int32_t step = 0;
    zox::AlignedPtr<uint8_t> buf = zox::readRegion(img.get(), 5, -3, 2, 1, &step);
    ASSERT_TRUE(buf);
    // The low byte of the depth is the bit count; the sign flag sits above it.
    const int32_t bytes = (c.depth & 0xFF) / 8;
    // Two pixels of three interleaved channels make six samples, and each must carry the constant.
    for (int s = 0; s < 6; ++s) {
      // Only the sample's own bytes are overwritten, so on a little-endian machine v is its bit
      // pattern without sign extension: -1 as 8S reads 0xFF.
      uint32_t v = 0;
      std::memcpy(&v, buf.get() + s * bytes, size_t(bytes));
      EXPECT_EQ(v, c.expected) << "depth 0x" << std::hex << c.depth << " sample " << s;
    }
  }
}

TEST(RegionRead, OneBitFillsByTheConstantsLowBitAndCopiesBits) {
  Image img(ZOX_DEPTH_1U, 1, 11, 3);
  // The pattern repeats every five columns, not every eight, so a run copied at the wrong bit
  // offset does not match by chance of byte alignment.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 11; ++i) img.setBit(i, j, (i * 7 + j * 3) % 5 < 2);
  // The constant 2 is not zero but has a clear low bit, so it must fill with zeros.
  for (const int32_t constant : {1, 2, 3}) {
    img.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    // Index 2 is the left side, which governs columns -5..-1 of the read.
    img->borderMode[2] = ZOX_BORDER_FILL;
    img->borderValue[2] = constant;
    int32_t step = 0;
    zox::AlignedPtr<uint8_t> buf = zox::readRegion(img.get(), -5, 0, 13, 3, &step);
    ASSERT_TRUE(buf);
    // 13 bits need two bytes, and the row is then padded to four.
    EXPECT_EQ(step, 4);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 13; ++i) {
        // The leftmost pixel is the highest bit of its byte: pixel 10 is in byte 1 at shift 5.
        const bool got = (buf[j * step + i / 8] >> (7 - i % 8)) & 1;
        // After five filled bits come image columns 0..7, so the image bits land five places off
        // their position in the source.
        const bool want = i < 5 ? (constant & 1) != 0 : img.bit(i - 5, j);
        EXPECT_EQ(got, want) << "constant " << constant << " bit " << i << " row " << j;
      }
      for (int i = 13; i < 8 * step; ++i)
        EXPECT_FALSE((buf[j * step + i / 8] >> (7 - i % 8)) & 1) << "padding";
    }
  }
}

TEST(RegionRead, OneBitRunsAtEveryBitOffset) {
  Image img(ZOX_DEPTH_1U, 1, 83, 3, ZOX_INTERLEAVED, 4, 0, 0, 1);
  img.fillRandom(17);
  img.setBorder(ZOX_BORDER_REPEAT, ZOX_EDGE_ALL, 0);
  // The starts reach every bit offset on both sides of column 0, and the widths fall below, on and
  // above byte boundaries. At w = 100 the read is wider than the 83 columns, so a run must also
  // wrap from bit 83 back to bit 0.
  for (int32_t x = -9; x < 9; ++x)
    for (int32_t w : {1, 7, 8, 9, 16, 31, 64, 83, 100}) checkRead(img, x, 0, w, 2, 16, 8);
}

// ---- every depth, order, mode and distance against the model ---------------------------------------------
TEST(RegionRead, MatchesTheModelPlainAndTiled) {
  const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                            ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
  const int32_t aligns[] = {4, 8, 16, 32};
  std::mt19937 gen(20261222);
  // Both ends are included, so pick(0, 3) gives 0 to 3; hi must not be less than lo.
  auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(gen() % uint32_t(hi - lo + 1)); };
  for (int n = 0; n < 400; ++n) {
    const int32_t depth = depths[n % 7];
    // 1U is tested with one channel only; the other depths get one to four.
    const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : pick(1, 4);
    const int32_t order = pick(0, 1);
    const int32_t width = pick(1, 19), height = pick(1, 13);
    Image img(depth, channels, width, height, order, aligns[pick(0, 3)], 0, pick(0, 2) * 4, pick(0, 3));
    img.fillRandom(uint32_t(n));
    for (int s = 0; s < 4; ++s) {
      img->borderMode[s] = pick(0, 3) | (pick(0, 1) << 4);  // high bits of the mode word do not count
      img->borderValue[s] = int32_t(gen());
    }
    // Mostly near the image, sometimes many periods away.
    const int32_t reach = n % 10 == 0 ? 400 : 30;
    // The start may fall on either side of the image. With a reach of 400 and at most 19 columns,
    // mirror and repeat have to fold over many periods.
    const int32_t x = pick(-reach, reach), y = pick(-reach, reach);
    const int32_t w = pick(1, 45), h = pick(1, 33);
    const int32_t tw = 8 * pick(1, 2), th = 8 * pick(1, 2);
    checkRead(img, x, y, w, h, tw, th);
    if (HasFailure()) return;
  }
}

TEST(RegionRead, CoordinatesNearTheLimitsOf32Bits) {
  Image img(ZOX_DEPTH_8U, 1, 5, 3);
  img.fillRandom(3);
  const struct {
    // The first case ends at column INT32_MAX - 3 + 8, past the 32-bit range, so the read cannot
    // form its last coordinate in int32_t.
    int32_t x, y, w, h;
  } cases[] = {{INT32_MAX - 3, 0, 9, 2},
               {INT32_MIN, INT32_MIN, 7, 4},
               {-5, INT32_MAX - 1, 12, 3},
               {INT32_MIN + 1, 1, 20, 2}};
  for (int32_t mode = 0; mode < 4; ++mode) {
    img.setBorder(mode, ZOX_EDGE_ALL, 77);
    for (const auto &c : cases) checkRead(img, c.x, c.y, c.w, c.h, 8, 8);
  }
}

// ---- the tile protocol -----------------------------------------------------------------------------------
TEST(RegionRead, RegionInsideOneTileRequestsItOnceAndReleasesItOnce) {
  // With 16 x 8 tiles, columns 17..26 and rows 9..14 all lie in tile (1, 1). Neither the six rows
  // nor the three channels may cause a second request.
  Image img(ZOX_DEPTH_16U, 3, 40, 30);
  img.fillRandom(1);
  TileProvider tiles(img, 16, 8);
  int32_t step = 0;
  zox::AlignedPtr<uint8_t> buf = zox::readRegion(tiles.get(), 17, 9, 10, 6, &step);
  ASSERT_TRUE(buf);
  EXPECT_EQ(eventText(tiles.events()), "R11 F11 ");
  EXPECT_EQ(tiles.protocolError(), "");
}

TEST(RegionRead, TileRowsInCopyOrderReleasedInReverse) {
  Image img(ZOX_DEPTH_8U, 1, 24, 16);
  img.fillRandom(2);
  const struct {
    const char *name;
    int32_t sides, mode, x, y, w, h;
    const char *events;
  } cases[] = {
      {"inside, three columns by two rows", ZOX_EDGE_ALL, ZOX_BORDER_CLAMP, 4, 3, 18, 8,
       "R00 R10 R20 F20 F10 F00 R01 R11 R21 F21 F11 F01 "},
      // Rows above the image mirror onto rows 15..0: the copy runs upwards, so tile row 1 comes first.
      {"mirrored rows", ZOX_EDGE_TOP, ZOX_BORDER_MIRROR, 0, -16, 8, 16, "R01 F01 R00 F00 "},
      // Columns left of the image mirror onto columns 23..8: tile columns in descending order.
      {"mirrored columns", ZOX_EDGE_LEFT, ZOX_BORDER_MIRROR, -16, 0, 16, 8, "R10 R00 F00 F10 "},
      // A clamped column reads column 0 of each tile row only.
      {"clamped columns", ZOX_EDGE_LEFT, ZOX_BORDER_CLAMP, -3, 6, 3, 4, "R00 F00 R01 F01 "},
  };
  for (const auto &c : cases) {
    // Fill needs no tile, so once all sides are filled and the tested side is set, the events come
    // from that side alone. In the first case the second call covers all sides, but the region
    // lies inside the image.
    img.setBorder(ZOX_BORDER_FILL, ZOX_EDGE_ALL, 0).setBorder(c.mode, c.sides, 0);
    TileProvider tiles(img, 8, 8);
    int32_t step = 0;
    zox::AlignedPtr<uint8_t> buf = zox::readRegion(tiles.get(), c.x, c.y, c.w, c.h, &step);
    ASSERT_TRUE(buf) << c.name;
    EXPECT_EQ(eventText(tiles.events()), c.events) << c.name;
    EXPECT_EQ(tiles.protocolError(), "") << c.name;
  }
}

TEST(RegionRead, FillOnlyRegionsRequestNoTile) {
  Image img(ZOX_DEPTH_8U, 1, 16, 16);
  img.setBorder(ZOX_BORDER_FILL, ZOX_EDGE_ALL, 5);
  TileProvider tiles(img, 8, 8);
  int32_t step = 0;
  // This region runs from row -10 to row 19, so its middle rows are level with the image. They
  // still need no tile, because all its columns lie left of column 0.
  EXPECT_TRUE(zox::readRegion(tiles.get(), -10, -10, 8, 30, &step));
  EXPECT_TRUE(zox::readRegion(tiles.get(), 3, 16, 8, 3, &step));
  EXPECT_EQ(tiles.requests(), 0);
}

TEST(RegionRead, ARefusedTileAtAnyRequestFailsTheReadAndLeavesNothingHeld) {
  Image img(ZOX_DEPTH_8U, 2, 20, 18, ZOX_PLANAR);
  img.fillRandom(9);
  img.setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_TOP, 0)
      .setBorder(ZOX_BORDER_REPEAT, ZOX_EDGE_BOTTOM, 0)
      .setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_LEFT, 0)
      .setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_RIGHT, 0);
  // Columns -9..35 and rows -12..37 reach past the 20 x 18 image on all four sides, so refusals
  // strike in every band.
  const int32_t x = -9, y = -12, w = 45, h = 50;
  int32_t total = 0;
  {
    TileProvider tiles(img, 8, 8);
    int32_t step = 0;
    ASSERT_TRUE(zox::readRegion(tiles.get(), x, y, w, h, &step));
    total = tiles.requests();
    // Guards the loop below, which would prove little if the read needed only a few requests.
    ASSERT_GT(total, 20);
  }
  for (int32_t k = 0; k < total; ++k) {
    TileProvider tiles(img, 8, 8);
    tiles.failRequest(k);
    int32_t step = 0;
    zox::AlignedPtr<uint8_t> buf = zox::readRegion(tiles.get(), x, y, w, h, &step);
    EXPECT_FALSE(buf) << "refused request " << k;
    // The count includes the refused request itself: with k = 0 exactly one is made.
    EXPECT_EQ(tiles.requests(), k + 1) << "no request after the refused one";
    EXPECT_EQ(tiles.protocolError(), "") << "refused request " << k;
    // The tiles obtained before the refusal in its tile row are released, newest first.
    EXPECT_EQ(lifoError(tiles.events(), k), "") << "refused request " << k;
    // One plane's row has 45 one-byte samples, padded to 48.
    EXPECT_EQ(step, 48) << "the row step is handed back even when the read fails";
  }
}

// Serves one 8 x 8 8U tile, whose sample (c, r) is 8 r + c, for every tile position.
uint8_t gSharedTile[64];
int32_t gSharedRequests = 0;
// Ignores the tile position and hands out the same buffer each time, so several tiles can be held
// at once without disturbing one another. Releases are not counted.
void ZOX_STDCALL sharedTile(const ZoxImage *image, int32_t, int32_t, int32_t mode) {
  if (mode != ZOX_TILE_RELEASE) {
    ++gSharedRequests;
    image->tileInfo->tileData = gSharedTile;
  }
}

TEST(RegionRead, ASmallReadOfAVeryWideTiledImage) {
  for (int i = 0; i < 64; ++i) gSharedTile[i] = uint8_t(i);
  gSharedRequests = 0;
  ZoxTileInfo info{sharedTile, nullptr, nullptr, 8, 8};
  ZoxImage img{};
  img.headerSize = sizeof(ZoxImage);
  img.nChannels = 1;
  img.depth = ZOX_DEPTH_8U;
  img.alignment = 4;
  img.width = INT32_MAX - 7;  // 268435455 tile columns
  img.height = 16;
  img.tileInfo = &info;
  img.borderMode[3] = ZOX_BORDER_CLAMP;
  // 43 columns remain before the right edge: three in the first tile and forty in five more, hence
  // six tile columns. The other 17 samples are clamped.
  const int32_t x = INT32_MAX - 50;  // 2147483597: column 5 of its tile
  int32_t step = 0;
  zox::AlignedPtr<uint8_t> buf = zox::readRegion(&img, x, 6, 60, 4, &step);
  ASSERT_TRUE(buf);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 60; ++i) {
      // The sum is taken in 64 bits because x + 59 exceeds INT32_MAX.
      const int64_t X = std::min<int64_t>(int64_t(x) + i, img.width - 1);
      ASSERT_EQ(buf[j * step + i], ((6 + j) % 8) * 8 + X % 8) << i << ", " << j;
    }
  // The clamped band makes its own request in each tile row, although the last inside tile is the
  // same one.
  EXPECT_EQ(gSharedRequests, 2 * 6 + 2) << "six tile columns inside, one clamped, two tile rows";
}

// ---- refusals --------------------------------------------------------------------------------------------
TEST(RegionRead, RefusesWhatItCannotLayOut) {
  const struct {
    const char *name;
    void (*edit)(ZoxImage *);
    int32_t w, h;
  } cases[] = {
      {"data order 2", [](ZoxImage *h) { h->dataOrder = 2; }, 4, 4},
      {"24-bit depth", [](ZoxImage *h) { h->depth = 24; }, 4, 4},
      {"alignment 2", [](ZoxImage *h) { h->alignment = 2; }, 4, 4},
      {"alignment 64", [](ZoxImage *h) { h->alignment = 64; }, 4, 4},
      {"zero width", [](ZoxImage *) {}, 0, 4},
      {"zero height", [](ZoxImage *) {}, 4, 0},
      {"negative height", [](ZoxImage *) {}, 4, -3},
      {"row beyond 32 bits", [](ZoxImage *) {}, INT32_MAX, 1},
  };
  for (const auto &c : cases) {
    // Each case starts from a header that is valid apart from its one edit or size, so the refusal
    // can be traced to that cause. For the last case a row would take INT32_MAX * 3 * 4 bytes.
    Image img(ZOX_DEPTH_32F, 3, 4, 4);
    c.edit(img.get());
    int32_t step = 12345;
    EXPECT_FALSE(zox::readRegion(img.get(), 0, 0, c.w, c.h, &step)) << c.name;
  }
}

TEST(RegionRead, TooLargeABufferIsRefusedAfterTheRowStepIsHandedBack) {
  Image img(ZOX_DEPTH_8U, 1, 4, 4, ZOX_PLANAR);
  // The count is changed in the header only, after the samples were allocated for one channel, so
  // the read has to refuse before it touches any plane. The size would be about 2^20 * 2^31 * 2^20
  // = 2^71 bytes.
  img->nChannels = 1 << 20;  // planes x rows x row step leaves every pointer width
  int32_t step = 0;
  EXPECT_FALSE(zox::readRegion(img.get(), 0, 0, 1 << 20, INT32_MAX, &step));
  EXPECT_EQ(step, 1 << 20);
}

}  // namespace
