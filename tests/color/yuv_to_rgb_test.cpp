// zoxYUV2RGB: refusals with their exact reports, placement of every sample for each layout and depth, tiled
// destinations and sources against plain conversions, and the tile protocol on every refusal.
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
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::Report;
using zoxtest::TileProvider;

// ---- helpers ---------------------------------------------------------------------------------------------

void setNames(ZoxImage *image, const char *model, const char *seq) {
  std::memcpy(image->colorModel, model, 4);
  std::memcpy(image->channelSeq, seq, 4);
}

Image makeSource(int32_t depth, int32_t channels, int32_t w, int32_t h, int32_t order, uint32_t seed,
                 int32_t extraStep = 0, int32_t misalign = 0) {
  Image img(depth, channels, w, h, order, 4, 0, extraStep, misalign);
  if (depth == ZOX_DEPTH_32F) {
    img.fillRandomFloat(seed, -300.f, 300.f);
  } else {
    img.fillRandom(seed);
  }
  setNames(img.get(), "YUV", "YUV");
  return img;
}

Image makeDest(int32_t depth, int32_t w, int32_t h, int32_t order, const char *seq, uint32_t seed,
               int32_t extraStep = 0, int32_t misalign = 0) {
  Image img(depth, 3, w, h, order, 4, 0, extraStep, misalign);
  img.fillRandom(seed);
  setNames(img.get(), "RGB", seq);
  return img;
}

struct Outcome {
  int32_t result = -99;
  zoxtest::Isolated isolated;
};

Outcome convert(const ZoxImage *src, ZoxImage *dst) {
  Outcome run;
  run.isolated = zoxtest::runIsolated([&] { run.result = zoxYUV2RGB(src, dst); });
  return run;
}

int32_t bytesOf(int32_t depth) { return (depth & 0x7FFFFFFF) / 8; }

bool sameSample(const Image &a, int32_t ax, int32_t ay, const Image &b, int32_t bx, int32_t by, int32_t c) {
  return std::memcmp(a.sampleAddress(ax, ay, c), b.sampleAddress(bx, by, c), size_t(bytesOf(a->depth))) == 0;
}

int colourIndex(char letter) { return letter == 'R' ? 0 : letter == 'G' ? 1 : letter == 'B' ? 2 : -1; }

template <class F>
void withSampleType(int32_t depth, F f) {
  switch (depth) {
    case ZOX_DEPTH_8U:
      f(uint8_t{});
      break;
    case ZOX_DEPTH_16U:
      f(uint16_t{});
      break;
    case ZOX_DEPTH_32S:
      f(int32_t{});
      break;
    case ZOX_DEPTH_32F:
      f(float{});
      break;
    default:
      FAIL() << "no sample type for depth " << depth;
  }
}

// R, G, B of one pixel through the generic row routine of T (the routines are checked on values elsewhere).
template <class T>
std::array<T, 3> genericRgb(const std::array<T, 3> &yuv) {
  std::array<T, 3> rgb{};
  if constexpr (std::is_same_v<T, uint8_t>) {
    zox::yuvRowToRgb8u(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    zox::yuvRowToRgb16u(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  } else if constexpr (std::is_same_v<T, int32_t>) {
    zox::yuvRowToRgb32s(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  } else {
    zox::yuvRowToRgb32f(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  }
  return rgb;
}

// Checks every destination sample: inside the common size the converted value, placed by the routine's
// channel rules; everywhere else the bytes the destination held before.
template <class T>
void checkConversion(const Image &src, const Image &dst, const std::vector<uint8_t> &before) {
  const ZoxImage *s = src.get();
  const ZoxImage *d = dst.get();
  const int32_t cw = std::min(s->width, d->width), ch = std::min(s->height, d->height);
  const bool vector =
      s->depth == ZOX_DEPTH_8U && s->dataOrder == ZOX_PLANAR && d->dataOrder == ZOX_INTERLEAVED;
  for (int32_t y = 0; y < d->height; ++y) {
    for (int32_t x = 0; x < d->width; ++x) {
      std::array<int, 3> colourOf{-1, -1, -1};  // per destination channel: 0 R, 1 G, 2 B, -1 untouched
      std::array<T, 3> value{};
      if (x < cw && y < ch) {
        const std::array<T, 3> yuv{src.at<T>(x, y, 0), src.at<T>(x, y, 1), src.at<T>(x, y, 2)};
        if constexpr (std::is_same_v<T, uint8_t>) {
          if (vector) {
            const int32_t bgr = d->channelSeq[0] == 'B';
            zox::yuvPlanesRow8uScalar(&yuv[0], &yuv[1], &yuv[2], value.data(), 1, bgr);
            colourOf = {0, 1, 2};  // value is already in destination order
          }
        }
        if (!vector) {
          const std::array<T, 3> rgb = genericRgb<T>(yuv);
          for (int c = 0; c < 3; ++c) {
            colourOf[c] = d->dataOrder == ZOX_INTERLEAVED ? (d->channelSeq[0] == 'R' ? c : 2 - c)
                                                          : colourIndex(d->channelSeq[c]);
            if (colourOf[c] >= 0) value[c] = rgb[colourOf[c]];
          }
        }
      }
      for (int c = 0; c < 3; ++c) {
        const uint8_t *got = dst.sampleAddress(x, y, c);
        const uint8_t *want = colourOf[c] >= 0 ? reinterpret_cast<const uint8_t *>(&value[c])
                                               : before.data() + (got - dst.data());
        ASSERT_EQ(0, std::memcmp(got, want, sizeof(T))) << "pixel (" << x << ", " << y << ") channel " << c;
      }
    }
  }
  // Padding bytes and everything else outside the pixels: compare the whole buffer sample-blind.
  std::vector<uint8_t> after = dst.bytes();
  for (int32_t y = 0; y < d->height; ++y)
    for (int32_t x = 0; x < d->width; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::ptrdiff_t at = dst.sampleAddress(x, y, c) - dst.data();
        std::memcpy(after.data() + at, before.data() + at, sizeof(T));
      }
  EXPECT_EQ(after, before) << "bytes outside the pixels changed";
}

// ---- refusals --------------------------------------------------------------------------------------------

const char *const kLayoutText =
    "(src->nChannels < 3 ) || (dst->nChannels != 3 ) || (src->depth != dst->depth) || (src->dataOrder != "
    "dst->dataOrder) || (src->origin != dst->origin)";

enum Nulls { kNoNull, kNullSource, kNullDest };

struct RefusalCase {
  const char *what;
  Nulls nulls;
  std::function<void(Image &src, Image &dst)> setup;  // may replace either image
  Report report;
};

const char *const kDepthText = "Error input depth. 32F, 32S ,16U,8U are valid now";

TEST(YuvToRgbReports, EachRefusalReportsOnceAndWritesNothing) {
  const auto keep = [](Image &, Image &) {};
  const auto planes16u = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_16U, 3, 9, 5, ZOX_PLANAR, 3);
    d = makeDest(ZOX_DEPTH_16U, 9, 5, ZOX_INTERLEAVED, "RGB", 2);
  };
  const auto planarOrigins = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_8U, 3, 9, 5, ZOX_PLANAR, 3);
    d = makeDest(ZOX_DEPTH_8U, 9, 5, ZOX_PLANAR, "RGB", 2);
    d->origin = 1;
  };
  const auto signed8 = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_8S, 3, 9, 5, ZOX_INTERLEAVED, 3);
    d = makeDest(ZOX_DEPTH_8S, 9, 5, ZOX_INTERLEAVED, "RGB", 2);
  };
  const auto signed16Planes = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_16S, 3, 9, 5, ZOX_PLANAR, 3);
    d = makeDest(ZOX_DEPTH_16S, 9, 5, ZOX_PLANAR, "RGB", 2);
  };
  // clang-format off
  const std::vector<RefusalCase> cases = {
      {"null source", kNullSource, keep,
       {ZOX_STATUS_NULL_HEADER, "zoxYUV2RGB", "Incorrect Image", "zoxcolor", 716}},
      {"null destination", kNullDest, keep,
       {ZOX_STATUS_NULL_HEADER, "zoxYUV2RGB", "Incorrect Image", "zoxcolor", 717}},
      {"invalid source", kNoNull, [](Image &s, Image &) { s->alignment = 5; },
       {ZOX_STATUS_BAD_ALIGN, "zoxYUV2RGB", "Incorrect Image", "zoxcolor", 716}},
      {"invalid destination", kNoNull, [](Image &, Image &d) { d->nChannels = 0; },
       {ZOX_STATUS_BAD_CHANNELS, "zoxYUV2RGB", "Incorrect Image", "zoxcolor", 717}},
      {"grey source", kNoNull, [](Image &s, Image &) { std::memcpy(s->colorModel, "GRAY", 4); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src-> colorModel must be YUV instead of GRAY", "owncolor", 279}},
      {"short colour model", kNoNull, [](Image &s, Image &) { std::memcpy(s->colorModel, "YU\0V", 4); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src-> colorModel must be YUV instead of YU", "owncolor", 279}},
      {"channel sequence", kNoNull, [](Image &s, Image &) { std::memcpy(s->channelSeq, "YVU ", 4); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src-> channelSeq must be YUV instead of YVU ", "owncolor", 285}},
      {"source ROI covering the image", kNoNull, [](Image &s, Image &) { s.setRoi(0, 0, 0, 9, 5); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src & dst roi must be NULL", "owncolor", 289}},
      {"destination ROI", kNoNull, [](Image &, Image &d) { d.setRoi(1, 0, 0, 2, 2); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src & dst roi must be NULL", "owncolor", 289}},
      {"depths differ", kNoNull,
       [](Image &, Image &d) { d = makeDest(ZOX_DEPTH_16U, 9, 5, ZOX_INTERLEAVED, "RGB", 2); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src1->depth != src2->depth", "owncolor", 293}},
      {"four-channel destination", kNoNull,
       [](Image &, Image &d) { d = Image(ZOX_DEPTH_8U, 4, 9, 5); setNames(d.get(), "RGB", "RGBA"); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"two-channel source", kNoNull,
       [](Image &s, Image &) { s = makeSource(ZOX_DEPTH_8U, 2, 9, 5, ZOX_INTERLEAVED, 3); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"origins differ", kNoNull, [](Image &, Image &d) { d->origin = 1; },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"8U plane origins differ", kNoNull, planarOrigins,
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"16U planes into pixels", kNoNull, planes16u,
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"8U four planes into pixels", kNoNull,
       [](Image &s, Image &) { s = makeSource(ZOX_DEPTH_8U, 4, 9, 5, ZOX_PLANAR, 3); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"8U pixels into planes", kNoNull,
       [](Image &, Image &d) { d = makeDest(ZOX_DEPTH_8U, 9, 5, ZOX_PLANAR, "RGB", 2); },
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
      {"8S images", kNoNull, signed8, {ZOX_STATUS_BAD_ARG, "ownYUV2RGB", kDepthText, "ownyuv", 464}},
      {"16S planes", kNoNull, signed16Planes, {ZOX_STATUS_BAD_ARG, "ownYUV2RGB", kDepthText, "ownyuv", 464}},
  };
  // clang-format on
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.what);
    Image src = makeSource(ZOX_DEPTH_8U, 3, 9, 5, ZOX_INTERLEAVED, 1);
    Image dst = makeDest(ZOX_DEPTH_8U, 9, 5, ZOX_INTERLEAVED, "RGB", 2);
    c.setup(src, dst);
    const std::vector<uint8_t> before = dst.bytes();
    const std::vector<uint8_t> srcHeader = zoxtest::headerBytes(src.get());
    const Outcome run =
        convert(c.nulls == kNullSource ? nullptr : src.get(), c.nulls == kNullDest ? nullptr : dst.get());
    EXPECT_EQ(run.isolated.reports, std::vector<Report>{c.report});
    EXPECT_EQ(run.isolated.finalStatus, c.report.status);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(dst.bytes(), before);
    EXPECT_EQ(zoxtest::headerBytes(src.get()), srcHeader);
  }
}

TEST(YuvToRgbReports, NamesAreComparedOnTheirFirstThreeCharacters) {
  Image src = makeSource(ZOX_DEPTH_8U, 4, 6, 3, ZOX_INTERLEAVED, 1);
  setNames(src.get(), "YUVA", "YUVX");
  Image dst = makeDest(ZOX_DEPTH_8U, 6, 3, ZOX_INTERLEAVED, "rgb", 2);
  setNames(dst.get(), "GRAY", "rgb");  // the destination's colour model is not examined
  const std::vector<uint8_t> before = dst.bytes();
  const Outcome run = convert(src.get(), dst.get());
  EXPECT_TRUE(run.isolated.reports.empty());
  EXPECT_EQ(run.result, 1);
  checkConversion<uint8_t>(src, dst, before);
}

// The plane-to-pixel case does not compare origins.
TEST(YuvToRgbReports, PlanesIntoPixelsIgnoreOrigins) {
  Image src = makeSource(ZOX_DEPTH_8U, 3, 10, 3, ZOX_PLANAR, 1);
  Image dst = makeDest(ZOX_DEPTH_8U, 10, 3, ZOX_INTERLEAVED, "BGR", 2);
  dst->origin = 1;
  const std::vector<uint8_t> before = dst.bytes();
  const Outcome run = convert(src.get(), dst.get());
  EXPECT_TRUE(run.isolated.reports.empty());
  EXPECT_EQ(run.result, 1);
  checkConversion<uint8_t>(src, dst, before);
}

// Every fault from the n-th check on is present at once: the n-th check's report is the only one made.
TEST(YuvToRgbReports, ChecksRunInTheirOrderAndTheFirstFailureEndsTheCall) {
  struct Check {
    const char *what;
    Report report;
  };
  const Check checks[] = {
      {"source invalid", {ZOX_STATUS_BAD_ALIGN, "zoxYUV2RGB", "Incorrect Image", "zoxcolor", 716}},
      {"destination invalid", {ZOX_STATUS_BAD_ALIGN, "zoxYUV2RGB", "Incorrect Image", "zoxcolor", 717}},
      {"colour model",
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src-> colorModel must be YUV instead of HSV ", "owncolor", 279}},
      {"channel sequence",
       {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src-> channelSeq must be YUV instead of YUUA", "owncolor", 285}},
      {"ROI", {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src & dst roi must be NULL", "owncolor", 289}},
      {"depths", {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", "src1->depth != src2->depth", "owncolor", 293}},
      {"layout", {ZOX_STATUS_BAD_ARG, "zoxYUV2RGB", kLayoutText, "owncolor", 302}},
  };
  constexpr int32_t kChecks = int32_t(sizeof checks / sizeof checks[0]);
  for (int32_t first = 0; first < kChecks; ++first) {
    SCOPED_TRACE(checks[first].what);
    const auto has = [&](int32_t check) { return check >= first; };
    // The layout fault: a two-channel source; the depth fault: a 16U destination.
    Image src = makeSource(ZOX_DEPTH_8U, has(6) ? 2 : 3, 6, 4, ZOX_INTERLEAVED, 1);
    Image dst = makeDest(has(5) ? ZOX_DEPTH_16U : ZOX_DEPTH_8U, 6, 4, ZOX_INTERLEAVED, "RGB", 2);
    if (has(4)) dst.setRoi(0, 0, 0, 6, 4);
    if (has(3)) std::memcpy(src->channelSeq, "YUUA", 4);
    if (has(2)) std::memcpy(src->colorModel, "HSV ", 4);
    if (has(1)) dst->alignment = 12;
    if (has(0)) src->alignment = 3;
    const std::vector<uint8_t> before = dst.bytes();
    const Outcome run = convert(src.get(), dst.get());
    EXPECT_EQ(run.isolated.reports, std::vector<Report>{checks[first].report});
    EXPECT_EQ(run.isolated.finalStatus, checks[first].report.status);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(dst.bytes(), before);
  }
}

// The conversion has no status test of its own: a failure left on the thread by an earlier call neither stops
// it nor is cleared by it.
TEST(YuvToRgbReports, FailureLeftOnTheThreadDoesNotStopTheConversion) {
  const Image src = makeSource(ZOX_DEPTH_8U, 3, 19, 3, ZOX_INTERLEAVED, 5);
  const Image dst = makeDest(ZOX_DEPTH_8U, 19, 3, ZOX_INTERLEAVED, "BGR", 6);
  const std::vector<uint8_t> before = dst.bytes();
  Outcome run;
  run.isolated = zoxtest::runIsolated([&] {
    zoxSetErrorStatus(ZOX_STATUS_NO_MEMORY);
    run.result = zoxYUV2RGB(src.get(), dst.get());
  });
  EXPECT_TRUE(run.isolated.reports.empty());
  EXPECT_EQ(run.isolated.finalStatus, ZOX_STATUS_NO_MEMORY);
  EXPECT_EQ(run.result, 1);
  checkConversion<uint8_t>(src, dst, before);
}

// A ROI on a tiled image is refused like any other, before a single tile is requested.
TEST(YuvToRgbReports, TiledImagesWithARoiAreRefusedBeforeAnyTileIsRequested) {
  for (bool onSource : {true, false}) {
    SCOPED_TRACE(onSource ? "source ROI" : "destination ROI");
    Image src = makeSource(ZOX_DEPTH_16U, 3, 20, 10, ZOX_PLANAR, 7);
    Image dst = makeDest(ZOX_DEPTH_16U, 20, 10, ZOX_PLANAR, "RGB", 8);
    (onSource ? src : dst).setRoi(0, 0, 0, 20, 10);
    TileProvider srcTiles(src, 8, 8), dstTiles(dst, 8, 8);
    const Outcome run = convert(srcTiles.get(), dstTiles.get());
    EXPECT_EQ(run.isolated.reports, (std::vector<Report>{{ZOX_STATUS_BAD_ARG, "zoxYUV2RGB",
                                                          "src & dst roi must be NULL", "owncolor", 289}}));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(srcTiles.requests(), 0);
    EXPECT_EQ(dstTiles.requests(), 0);
  }
}

// The conversion does not honour mask images: a destination mask with every bit clear, and a source mask,
// leave every pixel of the common size converted; the masks keep their bits.
TEST(YuvToRgbReports, MaskImagesAreIgnored) {
  Image src = makeSource(ZOX_DEPTH_8U, 3, 13, 4, ZOX_PLANAR, 9);
  Image dst = makeDest(ZOX_DEPTH_8U, 13, 4, ZOX_INTERLEAVED, "RGB", 10);
  Image dstMask(ZOX_DEPTH_1U, 1, 13, 4);
  Image srcMask(ZOX_DEPTH_1U, 1, 13, 4);
  dstMask.fillBytes(0);
  srcMask.fillBytes(0x5A);
  dst.setMask(dstMask.get());
  src.setMask(srcMask.get());
  const std::vector<uint8_t> before = dst.bytes(), dstMaskBits = dstMask.bytes(),
                             srcMaskBits = srcMask.bytes();
  const Outcome run = convert(src.get(), dst.get());
  EXPECT_TRUE(run.isolated.reports.empty());
  EXPECT_EQ(run.result, 1);
  checkConversion<uint8_t>(src, dst, before);
  EXPECT_EQ(dstMask.bytes(), dstMaskBits);
  EXPECT_EQ(srcMask.bytes(), srcMaskBits);
}

// ---- values and placement --------------------------------------------------------------------------------

// The two routines centre chroma differently: 128 for the plane-to-pixel routine, 127 for the generic ones.
TEST(YuvToRgbValues, EachRoutineCentresChromaItsOwnWay) {
  const uint8_t yuv[2][3] = {{100, 128, 128}, {100, 127, 127}};
  struct Expect {
    int32_t srcOrder, dstOrder;
    const char *seq;
    uint8_t rgb[2][3];  // destination channels 1..3 of the two pixels
  };
  const Expect cases[] = {
      {ZOX_PLANAR, ZOX_INTERLEAVED, "RGB", {{100, 100, 100}, {98, 100, 97}}},
      {ZOX_PLANAR, ZOX_INTERLEAVED, "BGR", {{100, 100, 100}, {97, 100, 98}}},
      {ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", {{101, 99, 102}, {100, 100, 100}}},
      {ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", {{102, 99, 101}, {100, 100, 100}}},
      {ZOX_PLANAR, ZOX_PLANAR, "RGB", {{101, 99, 102}, {100, 100, 100}}},
  };
  for (const Expect &e : cases) {
    SCOPED_TRACE(::testing::Message() << "orders " << e.srcOrder << " -> " << e.dstOrder << " " << e.seq);
    Image src = makeSource(ZOX_DEPTH_8U, 3, 2, 1, e.srcOrder, 1);
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) src.at<uint8_t>(x, 0, c) = yuv[x][c];
    Image dst = makeDest(ZOX_DEPTH_8U, 2, 1, e.dstOrder, e.seq, 2);
    const Outcome run = convert(src.get(), dst.get());
    EXPECT_TRUE(run.isolated.reports.empty());
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(+dst.at<uint8_t>(x, 0, c), +e.rgb[x][c]) << "pixel " << x << " " << c;
  }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define ZOX_TEST_X87 1
uint16_t x87Control() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void setX87Control(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }
#endif

// Windows starts threads with the x87 unit at double precision, and callers may set any precision: the 32F
// conversion keeps its extended precision whatever the calling thread's precision field holds, and hands the
// control word back as it found it. The first two pixels cancel almost exactly (their R and G show any
// rounding to double or single precision); the third is the plain case.
TEST(YuvToRgbValues, FloatKeepsExtendedPrecisionUnderTheCallersX87Precision) {
#if !defined(ZOX_TEST_X87)
  GTEST_SKIP() << "no x87 unit on this target";
#else
  const float yuv[3][3] = {{0x1.f9a7fp+8f, -0x1.dc028cp+8f, -0x1.bd26a8p+8f},
                           {-0x1.28856ep+9f, -0x1.0c9dp+7f, -0x1.d2d66ap+9f},
                           {0.5f, 0.f, 0.f}};
  const float rgb[3][3] = {{-0x1.5399b4p-21f, 0x1.dbc58ap+9f, -0x1.d1edbap+8f},
                           {-0x1.9d67dcp+10f, 0x1.0e4faep-4f, -0x1.b19684p+9f},
                           {0.5f, 0.5f, 0.5f}};
  struct Setting {
    const char *what;
    uint16_t precision;  // bits 8 and 9 of the control word
  };
  const Setting settings[] = {{"single", 0x000}, {"double", 0x200}, {"extended", 0x300}};
  for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
    for (const Setting &setting : settings) {
      SCOPED_TRACE(::testing::Message() << setting.what << " precision, order " << order);
      Image src = makeSource(ZOX_DEPTH_32F, 3, 3, 1, order, 1);
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) src.at<float>(x, 0, c) = yuv[x][c];
      Image dst = makeDest(ZOX_DEPTH_32F, 3, 1, order, "RGB", 2);
      uint16_t during = 0, after = 0;
      Outcome run;
      run.isolated = zoxtest::runIsolated([&] {
        const uint16_t saved = x87Control();
        during = static_cast<uint16_t>((saved & ~0x300) | setting.precision);
        setX87Control(during);
        run.result = zoxYUV2RGB(src.get(), dst.get());
        after = x87Control();
        setX87Control(saved);
      });
      EXPECT_TRUE(run.isolated.reports.empty());
      EXPECT_EQ(run.result, 1);
      EXPECT_EQ(after, during) << "control word not restored";
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(dst.at<float>(x, 0, c), rgb[x][c]) << "pixel " << x << " channel " << c;
    }
  }
#endif
}

// One pixel through the exported call, per depth and routine, against values worked out by hand from the
// formulas: the clamps at both ends, the 16U products past 32 bits, truncation toward zero for 32S.
TEST(YuvToRgbValues, OnePixelPerDepthThroughEveryRoutine) {
  struct ValueCase {
    int32_t depth, srcOrder, dstOrder;
    const char *seq;
    double yuv[3];
    double out[3];  // destination channels 1, 2, 3
  };
  const ValueCase cases[] = {
      {ZOX_DEPTH_8U, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", {255, 255, 127}, {254, 204, 255}},
      {ZOX_DEPTH_8U, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", {0, 0, 0}, {0, 123, 0}},
      {ZOX_DEPTH_8U, ZOX_PLANAR, ZOX_PLANAR, "GBR", {255, 0, 255}, {231, 0, 255}},
      {ZOX_DEPTH_8U, ZOX_PLANAR, ZOX_INTERLEAVED, "RGB", {255, 255, 127}, {253, 205, 255}},
      {ZOX_DEPTH_8U, ZOX_PLANAR, ZOX_INTERLEAVED, "BGR", {0, 255, 255}, {255, 0, 144}},
      {ZOX_DEPTH_16U, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", {32768, 65535, 32767}, {32737, 19794, 65535}},
      {ZOX_DEPTH_16U, ZOX_PLANAR, ZOX_PLANAR, "BGR", {65535, 0, 65535}, {0, 59559, 65535}},
      {ZOX_DEPTH_16U, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", {1000, 65535, 0}, {0, 6974, 65535}},
      {ZOX_DEPTH_32S,
       ZOX_INTERLEAVED,
       ZOX_INTERLEAVED,
       "RGB",
       {2147483647, 0, 1000},
       {2147483647, 2147483068, 2147483647}},
      {ZOX_DEPTH_32S, ZOX_PLANAR, ZOX_PLANAR, "RGB", {-10, 0, 1}, {-8, -10, -10}},
      {ZOX_DEPTH_32S,
       ZOX_INTERLEAVED,
       ZOX_INTERLEAVED,
       "BGR",
       {-2147483648.0, -1000, -1000},
       {-2147483648.0, -2147482673, -2147483648.0}},
      {ZOX_DEPTH_32F, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", {0.5, 0, 0}, {0.5, 0.5, 0.5}},
      {ZOX_DEPTH_32F, ZOX_PLANAR, ZOX_PLANAR, "BRG", {1, 2, 0}, {5.082203036, 1, 0.2081618466}},
  };
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "depth " << c.depth << " orders " << c.srcOrder << " -> " << c.dstOrder << " \"" << c.seq
                 << "\" yuv " << c.yuv[0] << " " << c.yuv[1] << " " << c.yuv[2]);
    withSampleType(c.depth, [&](auto tag) {
      using T = decltype(tag);
      Image src = makeSource(c.depth, 3, 1, 1, c.srcOrder, 1);
      for (int ch = 0; ch < 3; ++ch) src.at<T>(0, 0, ch) = static_cast<T>(c.yuv[ch]);
      Image dst = makeDest(c.depth, 1, 1, c.dstOrder, c.seq, 2);
      const Outcome run = convert(src.get(), dst.get());
      EXPECT_TRUE(run.isolated.reports.empty());
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(dst.at<T>(0, 0, ch), static_cast<T>(c.out[ch])) << ch;
    });
  }
}

struct LayoutCase {
  int32_t depth, srcChannels, srcOrder, dstOrder;
  const char *dstSeq;
  int32_t srcW, srcH, dstW, dstH;
  int32_t srcExtra, dstExtra, misalign;
};

std::ostream &operator<<(std::ostream &os, const LayoutCase &c) {
  return os << "depth " << c.depth << " src " << c.srcChannels << "ch order " << c.srcOrder << " " << c.srcW
            << "x" << c.srcH << " -> order " << c.dstOrder << " \"" << c.dstSeq << "\" " << c.dstW << "x"
            << c.dstH;
}

// Untiled images: the common size is converted, with every routine's channel placement; the rest of the
// destination, its row padding and untouched planes keep their bytes.
TEST(YuvToRgbValues, PlainImagesConvertTheCommonSize) {
  const LayoutCase cases[] = {
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", 37, 6, 37, 6, 3, 1, 1},
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "GRB", 40, 3, 35, 4, 0, 0, 2},
      {ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 17, 9, 11, 7, 0, 2, 3},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_PLANAR, "BGR", 9, 5, 12, 8, 1, 0, 0},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "RGB", 37, 5, 37, 5, 5, 3, 3},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "BGR", 21, 6, 19, 8, 0, 1, 1},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "GBR", 9, 4, 9, 4, 0, 0, 0},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_PLANAR, "RRB", 10, 4, 10, 4, 0, 2, 0},
      {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "GBR", 8, 5, 10, 4, 2, 4, 2},
      {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR, "GRB", 11, 6, 11, 6, 0, 2, 0},
      {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR, "RGX", 7, 3, 7, 3, 0, 0, 0},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR, "RxB", 300, 2, 301, 2, 0, 0, 0},
      {ZOX_DEPTH_32S, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB", 6, 5, 6, 5, 4, 0, 0},
      {ZOX_DEPTH_32S, 4, ZOX_PLANAR, ZOX_PLANAR, "RGB", 7, 4, 5, 6, 0, 8, 0},
      {ZOX_DEPTH_32F, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR", 5, 5, 6, 4, 0, 4, 0},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR, "BRG", 6, 3, 6, 3, 4, 0, 0},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c);
    const Image src =
        makeSource(c.depth, c.srcChannels, c.srcW, c.srcH, c.srcOrder, 11, c.srcExtra, c.misalign);
    const Image dst = makeDest(c.depth, c.dstW, c.dstH, c.dstOrder, c.dstSeq, 12, c.dstExtra, c.misalign);
    const std::vector<uint8_t> before = dst.bytes();
    const Outcome run = convert(src.get(), dst.get());
    EXPECT_TRUE(run.isolated.reports.empty());
    EXPECT_EQ(run.result, 1);
    withSampleType(c.depth, [&](auto tag) { checkConversion<decltype(tag)>(src, dst, before); });
  }
}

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
