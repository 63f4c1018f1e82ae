// zoxYUV2RGB on tiled images: the plain result, border extension, the walk, refused tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "color/yuv_kernels.hpp"
#include "support/support.hpp"
#include "yuv_fixtures.hpp"
#include "zox.h"

using namespace yuvtest;

namespace {

using zoxtest::Image;
using zoxtest::Report;
using zoxtest::TileProvider;

// ---- tiles -----------------------------------------------------------------------------------------------

struct TiledCase {
  int32_t depth, srcChannels, srcOrder, dstOrder;
  const char *dstSeq;
  int32_t srcTileW, srcTileH;  // 0: untiled
  int32_t dstTileW, dstTileH;  // 0: untiled
};

std::ostream &operator<<(std::ostream &os, const TiledCase &c) {
  return os << "depth " << c.depth << " src " << c.srcChannels << "ch order " << c.srcOrder << " tiles "
            << c.srcTileW << "x" << c.srcTileH << " -> order " << c.dstOrder << " \"" << c.dstSeq
            << "\" tiles " << c.dstTileW << "x" << c.dstTileH;
}

const TiledCase kTiledCases[] = {
    {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", 0, 0, 8, 8},
    {ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 16, 8, 0, 0},
    {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_PLANAR, "GRB", 8, 16, 16, 8},
    {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "RGB", 0, 0, 16, 8},
    {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "BGR", 8, 8, 24, 16},
    {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 8, 8, 8, 8},
    {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR, "BGR", 0, 0, 8, 16},
    {ZOX_DEPTH_32S, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", 0, 0, 16, 8},
    {ZOX_DEPTH_32S, 3, ZOX_PLANAR, ZOX_PLANAR, "RBG", 16, 16, 8, 8},
    {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 8, 8, 0, 0},
    {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR, "RGB", 0, 0, 8, 8},
    // Plane-order destinations lacking a colour or naming one twice, per tile.
    {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR, "RxB", 0, 0, 8, 8},
    {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR, "GGB", 8, 8, 16, 8},
    {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_PLANAR, "BR ", 16, 16, 8, 16},
    // Tiles larger than the image, tall and wide tiles.
    {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 64, 64, 64, 64},
    {ZOX_DEPTH_16U, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", 32, 8, 8, 32},
    {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "RGB", 8, 40, 40, 8},
};

// Runs a conversion with the source and destination tiled as the case says; returns the destination's
// pixels copied into a plain image (prefilled like dstPlain) and checks the tile protocol of both.
Image convertTiled(const TiledCase &c, const Image &srcPlain, const Image &dstPlain, Outcome *run,
                   const std::function<void(TileProvider *src, TileProvider *dst)> &arrange = nullptr) {
  std::unique_ptr<TileProvider> srcTiles, dstTiles;
  if (c.srcTileW) srcTiles = std::make_unique<TileProvider>(srcPlain, c.srcTileW, c.srcTileH);
  if (c.dstTileW) dstTiles = std::make_unique<TileProvider>(dstPlain, c.dstTileW, c.dstTileH);
  Image out = makeDest(c.depth, dstPlain->width, dstPlain->height, c.dstOrder, c.dstSeq, 0);
  std::memcpy(out.data(), dstPlain.data(), dstPlain.dataSize());
  if (arrange) arrange(srcTiles.get(), dstTiles.get());
  *run = convert(srcTiles ? srcTiles->get() : srcPlain.get(), dstTiles ? dstTiles->get() : out.get());
  if (srcTiles) {
    EXPECT_EQ(srcTiles->protocolError(), "") << "source tiles";
  }
  if (dstTiles) {
    EXPECT_EQ(dstTiles->protocolError(), "") << "destination tiles";
    dstTiles->toPlain(out);
  }
  return out;
}

TEST(YuvToRgbTiles, TiledImagesGiveThePlainResult) {
  for (const TiledCase &c : kTiledCases) {
    SCOPED_TRACE(::testing::Message() << c);
    const Image src = makeSource(c.depth, c.srcChannels, 29, 21, c.srcOrder, 21);
    const Image dst = makeDest(c.depth, 29, 21, c.dstOrder, c.dstSeq, 22);
    const Image plain = makeDest(c.depth, 29, 21, c.dstOrder, c.dstSeq, 22);
    ASSERT_TRUE(convert(src.get(), plain.get()).isolated.reports.empty());
    Outcome run;
    const Image tiled = convertTiled(c, src, dst, &run);
    EXPECT_TRUE(run.isolated.reports.empty());
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(tiled.bytes(), plain.bytes());
  }
}

// A source smaller than the destination is extended by its border modes when either image is tiled (an
// untiled conversion would stop at the common size): the result equals a plain conversion from a source
// extended beforehand.
TEST(YuvToRgbTiles, SmallerSourceIsExtendedByItsBorderModes) {
  const TiledCase cases[] = {
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "RGB", 0, 0, 16, 8},
      {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 8, 8, 8, 16},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR, "BGR", 8, 8, 0, 0},
  };
  constexpr int32_t kSrcW = 11, kSrcH = 7, kDstW = 26, kDstH = 19;
  for (const TiledCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c);
    Image src = makeSource(c.depth, c.srcChannels, kSrcW, kSrcH, c.srcOrder, 31);
    src.setBorder(ZOX_BORDER_REPEAT, ZOX_EDGE_TOP | ZOX_EDGE_BOTTOM, 0);
    src.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_LEFT | ZOX_EDGE_RIGHT, 0);
    // Rows keep the repeat of the top and bottom sides; inside rows, columns clamp.
    const Image extended = makeSource(c.depth, c.srcChannels, kDstW, kDstH, c.srcOrder, 32);
    for (int32_t y = 0; y < kDstH; ++y)
      for (int32_t x = 0; x < kDstW; ++x)
        for (int32_t ch = 0; ch < c.srcChannels; ++ch) {
          const int32_t sy = y % kSrcH;
          const int32_t sx = y < kSrcH ? std::min(x, kSrcW - 1) : x % kSrcW;
          std::memcpy(extended.sampleAddress(x, y, ch), src.sampleAddress(sx, sy, ch),
                      size_t(bytesOf(c.depth)));
        }
    const Image dst = makeDest(c.depth, kDstW, kDstH, c.dstOrder, c.dstSeq, 33);
    const Image plain = makeDest(c.depth, kDstW, kDstH, c.dstOrder, c.dstSeq, 33);
    ASSERT_TRUE(convert(extended.get(), plain.get()).isolated.reports.empty());
    Outcome run;
    const Image tiled = convertTiled(c, src, dst, &run);
    EXPECT_TRUE(run.isolated.reports.empty());
    EXPECT_EQ(tiled.bytes(), plain.bytes());
  }
}

// Border words written straight into the header: the mode's low two bits choose it (4 is FILL), the fill
// takes the constant's low half for 16-bit samples and the constant converted to float for 32F.
TEST(YuvToRgbTiles, OutsidePixelsComeFromTheBorderWordsAsTheyStand) {
  constexpr int32_t kSrcW = 5, kSrcH = 4, kDstW = 20, kDstH = 10;
  for (int32_t depth : {ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    SCOPED_TRACE(::testing::Message() << "depth " << depth);
    Image src = makeSource(depth, 3, kSrcW, kSrcH, ZOX_INTERLEAVED, 71);
    for (int side = 0; side < 4; ++side) {
      src->borderMode[side] = 4;
      src->borderValue[side] = depth == ZOX_DEPTH_16U ? 0x12345 : 3;
    }
    const Image dst = makeDest(depth, kDstW, kDstH, ZOX_INTERLEAVED, "RGB", 72);
    TileProvider tiles(dst, 16, 8);
    const Outcome run = convert(src.get(), tiles.get());
    EXPECT_TRUE(run.isolated.reports.empty());
    EXPECT_EQ(tiles.protocolError(), "");
    Image out = makeDest(depth, kDstW, kDstH, ZOX_INTERLEAVED, "RGB", 0);
    tiles.toPlain(out);
    withSampleType(depth, [&](auto tag) {
      using T = decltype(tag);
      const T fill = std::is_same_v<T, float> ? T(3) : T(0x2345);
      for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) {
          const bool inside = x < kSrcW && y < kSrcH;
          const std::array<T, 3> yuv =
              inside ? std::array<T, 3>{src.at<T>(x, y, 0), src.at<T>(x, y, 1), src.at<T>(x, y, 2)}
                     : std::array<T, 3>{fill, fill, fill};
          const std::array<T, 3> rgb = genericRgb<T>(yuv);
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(0, std::memcmp(&out.at<T>(x, y, c), &rgb[c], sizeof(T)))
                << "pixel (" << x << ", " << y << ")";
        }
    });
  }
}

// Where a piece reaches past a smaller source, the right side's border word decides columns of rows inside
// the source and the bottom side's decides rows below it, corner columns included; mode words are taken by
// their low two bits and 8U fills by the constant's low byte. The expected result is a plain conversion of
// the source extended by hand.
TEST(YuvToRgbTiles, RightAndBottomBorderWordsExtendTheSource) {
  constexpr int32_t kSrcW = 5, kSrcH = 3, kDstW = 23, kDstH = 17;
  struct Sides {
    const char *what;
    int32_t rightMode, rightValue, bottomMode, bottomValue;
  };
  const Sides sides[] = {
      {"mirror right, repeat below", 6, 0, -1, 0},
      {"fill right, clamp below", 8, 0x1FE, 5, 0},
      {"clamp right, fill below", 1, 0, 4, -255},
      {"repeat right, mirror below", 3, 0, 2, 0},
  };
  // The source coordinate for c outside 0..n - 1 (here always c >= n), or -1 for the side's constant.
  const auto map = [](int32_t c, int32_t n, int32_t mode) {
    switch (mode & 3) {
      case ZOX_BORDER_CLAMP:
        return std::min(c, n - 1);
      case ZOX_BORDER_MIRROR: {
        const int32_t m = c % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
      }
      case ZOX_BORDER_REPEAT:
        return c % n;
      default:
        return -1;  // the side's constant
    }
  };
  for (const Sides &b : sides) {
    for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
      SCOPED_TRACE(::testing::Message() << b.what << ", order " << order);
      Image src = makeSource(ZOX_DEPTH_8U, 3, kSrcW, kSrcH, order, 81);
      // Pieces start inside the image, so the top and left sides are never reached; a fill would show.
      src->borderMode[0] = src->borderMode[2] = ZOX_BORDER_FILL;
      src->borderValue[0] = src->borderValue[2] = 17;
      src->borderMode[3] = b.rightMode;
      src->borderValue[3] = b.rightValue;
      src->borderMode[1] = b.bottomMode;
      src->borderValue[1] = b.bottomValue;
      const Image extended = makeSource(ZOX_DEPTH_8U, 3, kDstW, kDstH, order, 82);
      for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) {
          const bool below = y >= kSrcH;
          const int32_t mode = below ? b.bottomMode : b.rightMode;
          const uint8_t fill = uint8_t((below ? b.bottomValue : b.rightValue) & 0xFF);
          const int32_t sy = below ? map(y, kSrcH, mode) : y;
          const int32_t sx = x < kSrcW ? x : map(x, kSrcW, mode);
          for (int32_t ch = 0; ch < 3; ++ch)
            extended.at<uint8_t>(x, y, ch) = sx < 0 || sy < 0 ? fill : src.at<uint8_t>(sx, sy, ch);
        }
      const char *seq = order == ZOX_PLANAR ? "GBR" : "RGB";
      const Image plain = makeDest(ZOX_DEPTH_8U, kDstW, kDstH, order, seq, 83);
      ASSERT_TRUE(convert(extended.get(), plain.get()).isolated.reports.empty());
      const Image dst = makeDest(ZOX_DEPTH_8U, kDstW, kDstH, order, seq, 83);
      TileProvider tiles(dst, 16, 8);
      const Outcome run = convert(src.get(), tiles.get());
      EXPECT_TRUE(run.isolated.reports.empty());
      EXPECT_EQ(run.result, 1);
      EXPECT_EQ(tiles.protocolError(), "");
      Image out = makeDest(ZOX_DEPTH_8U, kDstW, kDstH, order, seq, 0);
      std::memcpy(out.data(), dst.data(), dst.dataSize());  // row padding as the plain destination has it
      tiles.toPlain(out);
      EXPECT_EQ(out.bytes(), plain.bytes());
    }
  }
}

// The destination's tiles are written one at a time in row-major order from tile (0, 0), each released
// before the next is requested; an untiled destination with a tiled source is one piece, whose source tiles
// are each read once.
TEST(YuvToRgbTiles, DestinationTilesAreWalkedInRowMajorOrder) {
  const Image src = makeSource(ZOX_DEPTH_32S, 3, 29, 21, ZOX_INTERLEAVED, 91);
  const Image dst = makeDest(ZOX_DEPTH_32S, 29, 21, ZOX_INTERLEAVED, "RGB", 92);
  {
    TileProvider tiles(dst, 16, 8);
    ASSERT_EQ(convert(src.get(), tiles.get()).result, 1);
    std::vector<std::array<int32_t, 3>> got, want;
    for (const zoxtest::TileEvent &e : tiles.events()) got.push_back({e.tileX, e.tileY, e.mode});
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t col = 0; col < 2; ++col) {
        want.push_back({col, row, ZOX_TILE_WRITE});
        want.push_back({col, row, ZOX_TILE_RELEASE});
      }
    EXPECT_EQ(got, want);
  }
  {
    TileProvider tiles(src, 8, 16);
    Image out = makeDest(ZOX_DEPTH_32S, 29, 21, ZOX_INTERLEAVED, "RGB", 92);
    ASSERT_EQ(convert(tiles.get(), out.get()).result, 1);
    EXPECT_EQ(tiles.protocolError(), "");
    std::vector<int32_t> reads(8, 0);
    for (const zoxtest::TileEvent &e : tiles.events())
      if (e.mode == ZOX_TILE_READ) ++reads[size_t(e.tileY * 4 + e.tileX)];
    EXPECT_EQ(reads, std::vector<int32_t>(8, 1));
  }
}

// Refusing each request in turn: a destination tile that cannot be had ends its tile row and leaves its
// failure as the thread's status (no report); a source
// tile that cannot be had fails that piece's read, which is reported once, and the walk goes on with the
// next piece. Either way nothing is held afterwards and every other piece is converted.
TEST(YuvToRgbTiles, RefusedTileAtEveryRequestPosition) {
  const TiledCase cases[] = {
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "BGR", 16, 8, 8, 16},
      {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR, "RGB", 8, 8, 16, 8},
  };
  constexpr int32_t kW = 29, kH = 21;
  for (const TiledCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c);
    const Image src = makeSource(c.depth, c.srcChannels, kW, kH, c.srcOrder, 41);
    const Image dst = makeDest(c.depth, kW, kH, c.dstOrder, c.dstSeq, 42);
    const Image plain = makeDest(c.depth, kW, kH, c.dstOrder, c.dstSeq, 42);
    ASSERT_TRUE(convert(src.get(), plain.get()).isolated.reports.empty());
    int32_t srcRequests = 0, dstRequests = 0;
    {
      TileProvider s(src, c.srcTileW, c.srcTileH), d(dst, c.dstTileW, c.dstTileH);
      ASSERT_EQ(convert(s.get(), d.get()).result, 1);
      srcRequests = s.requests();
      dstRequests = d.requests();
    }
    const int32_t tilesX = (kW + c.dstTileW - 1) / c.dstTileW;
    ASSERT_EQ(dstRequests, tilesX * ((kH + c.dstTileH - 1) / c.dstTileH));
    ASSERT_GT(srcRequests, dstRequests);

    // Which destination pieces must hold the plain result (true) or keep their old pixels (false).
    auto checkPieces = [&](const Image &out, const std::vector<bool> &converted) {
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const bool conv = converted[size_t(y / c.dstTileH * tilesX + x / c.dstTileW)];
          for (int ch = 0; ch < 3; ++ch)
            ASSERT_TRUE(sameSample(out, x, y, conv ? plain : dst, x, y, ch))
                << "pixel (" << x << ", " << y << ") should be " << (conv ? "converted" : "untouched");
        }
    };

    for (int32_t k = 0; k < dstRequests; ++k) {
      SCOPED_TRACE(::testing::Message() << "destination request " << k << " refused");
      Outcome run;
      const Image out =
          convertTiled(c, src, dst, &run, [&](TileProvider *, TileProvider *d) { d->failRequest(k); });
      // No report, but the failure is the thread's status: the call cannot be taken for a success.
      EXPECT_TRUE(run.isolated.reports.empty());
      EXPECT_EQ(run.isolated.finalStatus, ZOX_STATUS_ERROR);
      EXPECT_EQ(run.result, 0);
      std::vector<bool> converted(size_t(dstRequests), true);
      for (int32_t t = k; t < (k / tilesX + 1) * tilesX; ++t) converted[size_t(t)] = false;
      checkPieces(out, converted);
    }
    for (int32_t k = 0; k < srcRequests; ++k) {
      SCOPED_TRACE(::testing::Message() << "source request " << k << " refused");
      TileProvider s(src, c.srcTileW, c.srcTileH), d(dst, c.dstTileW, c.dstTileH);
      s.failRequest(k);
      const Outcome run = convert(s.get(), d.get());
      EXPECT_EQ(s.protocolError(), "");
      EXPECT_EQ(d.protocolError(), "");
      EXPECT_EQ(
          run.isolated.reports,
          (std::vector<Report>{{ZOX_STATUS_ERROR, "zoxYUV2RGB", "Error get tile to read", "zoxcolor", 740}}));
      EXPECT_EQ(run.isolated.finalStatus, ZOX_STATUS_ERROR);
      EXPECT_EQ(run.result, 0);
      // The piece being read when the source refused: pieces are read in the walk's row-major order, each
      // requesting every source tile its rectangle touches.
      int32_t piece = -1;
      for (int32_t t = 0, made = 0; t < dstRequests && piece < 0; ++t) {
        const int32_t x = t % tilesX * c.dstTileW, y = t / tilesX * c.dstTileH;
        const int32_t w = std::min(c.dstTileW, kW - x), h = std::min(c.dstTileH, kH - y);
        made +=
            ((x + w - 1) / c.srcTileW - x / c.srcTileW + 1) * ((y + h - 1) / c.srcTileH - y / c.srcTileH + 1);
        if (k < made) piece = t;
      }
      ASSERT_GE(piece, 0);
      Image out = makeDest(c.depth, kW, kH, c.dstOrder, c.dstSeq, 0);
      std::memcpy(out.data(), dst.data(), dst.dataSize());
      d.toPlain(out);
      ASSERT_EQ(d.requests(), dstRequests) << "the walk must reach every destination tile";
      std::vector<bool> converted(size_t(dstRequests), true);
      converted[size_t(piece)] = false;
      checkPieces(out, converted);
    }
  }
}

// An untiled destination is one piece: a source tile refused at any request position fails its read, which
// is reported once; the destination keeps every byte and no source tile stays held.
TEST(YuvToRgbTiles, RefusedSourceTileLeavesAnUntiledDestinationAlone) {
  const Image src = makeSource(ZOX_DEPTH_8U, 3, 29, 21, ZOX_PLANAR, 43);
  int32_t requests = 0;
  {
    TileProvider s(src, 8, 16);
    Image dst = makeDest(ZOX_DEPTH_8U, 29, 21, ZOX_INTERLEAVED, "RGB", 44);
    ASSERT_EQ(convert(s.get(), dst.get()).result, 1);
    requests = s.requests();
  }
  ASSERT_EQ(requests, 8);
  for (int32_t k = 0; k < requests; ++k) {
    SCOPED_TRACE(::testing::Message() << "source request " << k << " refused");
    TileProvider s(src, 8, 16);
    s.failRequest(k);
    Image dst = makeDest(ZOX_DEPTH_8U, 29, 21, ZOX_INTERLEAVED, "RGB", 44);
    const std::vector<uint8_t> before = dst.bytes();
    const Outcome run = convert(s.get(), dst.get());
    EXPECT_EQ(
        run.isolated.reports,
        (std::vector<Report>{{ZOX_STATUS_ERROR, "zoxYUV2RGB", "Error get tile to read", "zoxcolor", 740}}));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(s.protocolError(), "");
    EXPECT_EQ(dst.bytes(), before);
  }
}

// Depths without a routine pass the checks; each piece of a tiled conversion is then refused by the generic
// converter on its own (a 20 x 12 destination on 8 x 8 tiles has six), and nothing is written.
TEST(YuvToRgbTiles, RefusedDepthIsReportedForEveryPiece) {
  for (int32_t depth : {ZOX_DEPTH_16S, ZOX_DEPTH_8S}) {
    SCOPED_TRACE(::testing::Message() << "depth " << depth);
    Image src = makeSource(depth, 3, 20, 12, ZOX_INTERLEAVED, 51);
    Image dst = makeDest(depth, 20, 12, ZOX_INTERLEAVED, "RGB", 52);
    TileProvider tiles(dst, 8, 8);
    const Outcome run = convert(src.get(), tiles.get());
    const Report refusal{ZOX_STATUS_BAD_ARG, "ownYUV2RGB",
                         "Error input depth. 32F, 32S ,16U,8U are valid now", "ownyuv", 464};
    EXPECT_EQ(run.isolated.reports, std::vector<Report>(6, refusal));
    EXPECT_EQ(run.isolated.finalStatus, ZOX_STATUS_BAD_ARG);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(tiles.protocolError(), "");
    EXPECT_EQ(tiles.requests(), 6);
    Image out = makeDest(depth, 20, 12, ZOX_INTERLEAVED, "RGB", 0);
    std::memcpy(out.data(), dst.data(), dst.dataSize());
    tiles.toPlain(out);
    EXPECT_EQ(out.bytes(), dst.bytes());
  }
}

// A tile width that validation accepts but whose row step does not fit 32 bits cannot be addressed: the call
// is refused before any tile is requested.
TEST(YuvToRgbTiles, TileRowStepBeyondRangeIsRefused) {
  struct Counter {
    static void ZOX_STDCALL callback(const ZoxImage *image, int32_t, int32_t, int32_t) {
      ++*static_cast<int *>(image->tileInfo->tileId);
    }
  };
  int calls = 0;
  Image src = makeSource(ZOX_DEPTH_32F, 3, 16, 8, ZOX_INTERLEAVED, 61);
  Image plain = makeDest(ZOX_DEPTH_32F, 16, 8, ZOX_INTERLEAVED, "RGB", 62);
  ZoxTileInfo info{&Counter::callback, &calls, nullptr, 1 << 28, 8};
  ZoxImage header = *plain.get();
  header.imageData = nullptr;
  header.tileInfo = &info;
  const Outcome run = convert(src.get(), &header);
  EXPECT_EQ(run.isolated.reports, (std::vector<Report>{{ZOX_STATUS_BAD_TILE_SIZE, "zoxYUV2RGB",
                                                        "Error tile size of dstImage", "zoxcolor", 726}}));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
