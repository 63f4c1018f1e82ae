// zoxYUV2RGB: refusals with their exact reports and the placement of every sample for each layout and depth.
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

// ---- refusals --------------------------------------------------------------------------------------------

const char *const kLayoutText =
    "(src->nChannels < 3 ) || (dst->nChannels != 3 ) || (src->depth != dst->depth) || (src->dataOrder != "
    "dst->dataOrder) || (src->origin != dst->origin)";

// Says which argument of the call becomes nullptr. The image itself is still built for a null
// case, so its bytes and header can be compared after the call.
enum Nulls { kNoNull, kNullSource, kNullDest };

// One refused call. `setup` receives a valid 8U interleaved 9 x 5 pair and puts the fault in;
// `report` is compared as a whole, with function, message, file and number, and its status must
// also be the status left on the thread.
struct RefusalCase {
  const char *what;
  Nulls nulls;
  std::function<void(Image &src, Image &dst)> setup;  // may replace either image
  Report report;
};

// The depth refusal comes from the generic converter, so the reports that carry this text name
// ownYUV2RGB, while the argument checks report as zoxYUV2RGB.
const char *const kDepthText = "Error input depth. 32F, 32S ,16U,8U are valid now";

// Each case starts from a fresh valid pair, so a fault cannot leak into the next case. Besides the
// report, the test requires a result of 0, an unchanged destination and an unchanged source
// header.
TEST(YuvToRgbReports, EachRefusalReportsOnceAndWritesNothing) {
  // Leaves the pair valid, so that in the null cases the missing pointer is the sole fault.
  const auto keep = [](Image &, Image &) {};
  // Three planes into interleaved pixels are accepted for 8U. The same pair in 16U has equal
  // depths, so it passes the depth comparison and has to be stopped by the layout check.
  const auto planes16u = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_16U, 3, 9, 5, ZOX_PLANAR, 3);
    d = makeDest(ZOX_DEPTH_16U, 9, 5, ZOX_INTERLEAVED, "RGB", 2);
  };
  // Both images must be planar here: a planar source with an interleaved 8U destination takes the
  // case that does not compare origins, and the call would succeed.
  const auto planarOrigins = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_8U, 3, 9, 5, ZOX_PLANAR, 3);
    d = makeDest(ZOX_DEPTH_8U, 9, 5, ZOX_PLANAR, "RGB", 2);
    d->origin = 1;
  };
  // Source and destination share the depth and the layout, so the argument checks let the pair
  // through and the refusal comes from the converter that finds no routine for the depth.
  const auto signed8 = [](Image &s, Image &d) {
    s = makeSource(ZOX_DEPTH_8S, 3, 9, 5, ZOX_INTERLEAVED, 3);
    d = makeDest(ZOX_DEPTH_8S, 9, 5, ZOX_INTERLEAVED, "RGB", 2);
  };
  // The planar counterpart of `signed8`: plane-order images reach the same refusal, with the same
  // report.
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
    // Both snapshots are taken after `setup`, which may replace an image or damage its header on
    // purpose; the planted fault is thus part of the state that must survive the call.
    const std::vector<uint8_t> before = dst.bytes();
    const std::vector<uint8_t> srcHeader = zoxtest::headerBytes(src.get());
    const Outcome run =
        convert(c.nulls == kNullSource ? nullptr : src.get(), c.nulls == kNullDest ? nullptr : dst.get());
    // Comparing whole vectors catches a missing report and a second one as well as a wrong one.
    EXPECT_EQ(run.isolated.reports, std::vector<Report>{c.report});
    EXPECT_EQ(run.isolated.finalStatus, c.report.status);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(dst.bytes(), before);
    EXPECT_EQ(zoxtest::headerBytes(src.get()), srcHeader);
  }
}

// "YUVA" and "YUVX" differ from "YUV" in the fourth character alone and are accepted. The refusal
// cases hold the counterpart: "YVU " already differs at the second character and is refused.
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
  // The same difference in origin is refused for interleaved pairs and for 8U planes into planes,
  // as the refusal table shows; planar to interleaved is the pair that lets it pass.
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
  // An expected report at its place in the checking sequence. The position in the table below
  // doubles as the number of the fault.
  struct Check {
    const char *what;
    Report report;
  };
  // The order carries meaning: entry n must belong to the fault planted under `has(n)` in the
  // loop. Inserting a check means renumbering the `has` calls that follow it.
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
  // With `first` 0 all seven faults are present and the source's alignment is reported. With 4 the
  // ROI, depth and layout faults remain and the ROI is reported. With 6 the two-channel source is
  // left alone.
  for (int32_t first = 0; first < kChecks; ++first) {
    SCOPED_TRACE(checks[first].what);
    // True for the faults numbered `first` and above. `has(6)` holds on each pass, since `first`
    // never exceeds 6, so the source has two channels throughout.
    const auto has = [&](int32_t check) { return check >= first; };
    // The layout fault: a two-channel source; the depth fault: a 16U destination.
    Image src = makeSource(ZOX_DEPTH_8U, has(6) ? 2 : 3, 6, 4, ZOX_INTERLEAVED, 1);
    // Unequal depths also break the layout condition, whose text includes them. The report for
    // check 5 therefore shows that the separate depth comparison comes before the layout check.
    Image dst = makeDest(has(5) ? ZOX_DEPTH_16U : ZOX_DEPTH_8U, 6, 4, ZOX_INTERLEAVED, "RGB", 2);
    // The ROI covers the whole 6 x 4 image: its presence is the fault, whatever its extent.
    if (has(4)) dst.setRoi(0, 0, 0, 6, 4);
    // The third character is the wrong one, within the three that are compared; the message still
    // quotes all four.
    if (has(3)) std::memcpy(src->channelSeq, "YUUA", 4);
    // Four bytes are copied without a terminator, and the trailing space is why the expected
    // message ends in "HSV " with a space.
    if (has(2)) std::memcpy(src->colorModel, "HSV ", 4);
    // Both alignment faults give the same status and text, so the two are told apart by the last
    // number of the report, 716 for the source and 717 for the destination.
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
  // The status has to be set inside the isolated run, directly before the conversion. `convert`
  // takes just the two images and leaves no place for it, so the outcome is filled in by hand.
  run.isolated = zoxtest::runIsolated([&] {
    zoxSetErrorStatus(ZOX_STATUS_NO_MEMORY);
    run.result = zoxYUV2RGB(src.get(), dst.get());
  });
  EXPECT_TRUE(run.isolated.reports.empty());
  // The result is 1 although the thread still holds a failure: here the return value speaks for
  // this conversion and the status for the earlier call.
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
    // The providers are built from images that already carry the ROI, which covers the full 20 x
    // 10 and is refused all the same.
    TileProvider srcTiles(src, 8, 8), dstTiles(dst, 8, 8);
    const Outcome run = convert(srcTiles.get(), dstTiles.get());
    EXPECT_EQ(run.isolated.reports, (std::vector<Report>{{ZOX_STATUS_BAD_ARG, "zoxYUV2RGB",
                                                          "src & dst roi must be NULL", "owncolor", 289}}));
    EXPECT_EQ(run.result, 0);
    // A conversion that went ahead would request six destination tiles, since 20 x 10 on 8 x 8
    // tiles makes 3 columns and 2 rows. Zero on both sides shows that the check comes before the
    // walk.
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
  // If the destination mask were honoured, its clear bits would keep all pixels at their old
  // values. 0x5A mixes set and clear bits, so a source mask in use would show as a partly
  // converted image.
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
  // Both pixels have a luma of 100, and each is neutral for one of the two centres. A routine
  // gives plain grey for the pixel at its own centre and a tint for the other.
  const uint8_t yuv[2][3] = {{100, 128, 128}, {100, 127, 127}};
  // The expected values are in the destination's channel order, so the same colour reads 98, 100,
  // 97 under "RGB" and 97, 100, 98 under "BGR".
  struct Expect {
    int32_t srcOrder, dstOrder;
    const char *seq;
    uint8_t rgb[2][3];  // destination channels 1..3 of the two pixels
  };
  // Chroma 127 lies one below the centre of the plane-to-pixel routine, which lowers red and blue:
  // 98 and 97. Chroma 128 lies one above the centre of the generic ones, which raises them to 101
  // and 102 and lowers green to 99.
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
    // The unary plus promotes the bytes to int, so that a failure prints numbers instead of
    // characters.
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(+dst.at<uint8_t>(x, 0, c), +e.rgb[x][c]) << "pixel " << x << " " << c;
  }
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// Defined where GNU inline assembly and an x86 target are both present; without it the precision
// test below is skipped.
#define ZOX_TEST_X87 1
// Reads the calling thread's x87 control word. fnstcw stores it without first checking for pending
// floating-point exceptions.
uint16_t x87Control() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
// Loads a full control word, so the caller must pass a complete value and not just the precision
// bits. The memory clobber keeps the compiler from moving memory accesses across the change.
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
  // Hexadecimal literals give the exact bits. In the first pixel Y is about 505.66 and the V term
  // nearly cancels it, leaving R near -6.3e-7. A double near 505 has steps of 2^-44, the same size
  // as the last bit of that float result, so one rounding to double can already show.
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
  // The precision field's values for single, double and extended; the remaining pattern, 0x100, is
  // reserved and is not tried.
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
      // The control word belongs to the thread, so it is changed, read back and restored within
      // the same callback that makes the call.
      run.isolated = zoxtest::runIsolated([&] {
        const uint16_t saved = x87Control();
        // Replaces the precision field and keeps the rounding and exception-mask bits. For example
        // 0x037F becomes 0x007F for single and 0x027F for double.
        during = static_cast<uint16_t>((saved & ~0x300) | setting.precision);
        setX87Control(during);
        run.result = zoxYUV2RGB(src.get(), dst.get());
        // Must be read before the saved word goes back, or the comparison with `during` would look
        // at the test's own restore instead of what the conversion left.
        after = x87Control();
        setX87Control(saved);
      });
      EXPECT_TRUE(run.isolated.reports.empty());
      EXPECT_EQ(run.result, 1);
      EXPECT_EQ(after, during) << "control word not restored";
      // Exact comparison without a tolerance, because a difference in the last bit is what a loss
      // of precision looks like here.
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
  // The table uses double because it holds the integers of these depths exactly, up to both ends
  // of 32S. `out` follows the destination sequence: {231, 0, 255} under "GBR" means green 231,
  // blue 0, red 255.
  struct ValueCase {
    int32_t depth, srcOrder, dstOrder;
    const char *seq;
    double yuv[3];
    double out[3];  // destination channels 1, 2, 3
  };
  // In the 32S row {-10, 0, 1} red works out near -8.86 and is expected as -8, where rounding down
  // would give -9. Blue stays at -10 with U at 0, since 32S chroma is not centred. In the "BRG"
  // float row V is 0, so red, the second value, equals Y.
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
    // The depth is known at run time only; the tag passed to the lambda supplies the matching
    // sample type for both the accesses and the casts.
    withSampleType(c.depth, [&](auto tag) {
      using T = decltype(tag);
      Image src = makeSource(c.depth, 3, 1, 1, c.srcOrder, 1);
      // A value in the table must fit the row's sample type, because converting an out-of-range
      // double to an integer type is undefined.
      for (int ch = 0; ch < 3; ++ch) src.at<T>(0, 0, ch) = static_cast<T>(c.yuv[ch]);
      Image dst = makeDest(c.depth, 1, 1, c.dstOrder, c.seq, 2);
      const Outcome run = convert(src.get(), dst.get());
      EXPECT_TRUE(run.isolated.reports.empty());
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(dst.at<T>(0, 0, ch), static_cast<T>(c.out[ch])) << ch;
    });
  }
}

// One untiled conversion. The two extras and `misalign` go to the image builders as their last
// arguments, and source and destination share the same `misalign`. In the table they are multiples
// of the sample size, for example 2 or 4 for 16U.
struct LayoutCase {
  int32_t depth, srcChannels, srcOrder, dstOrder;
  const char *dstSeq;
  int32_t srcW, srcH, dstW, dstH;
  int32_t srcExtra, dstExtra, misalign;
};

// Lets a case be streamed into the failure trace. The extras and `misalign` are not printed, so
// cases that differ in these alone would look the same there.
std::ostream &operator<<(std::ostream &os, const LayoutCase &c) {
  return os << "depth " << c.depth << " src " << c.srcChannels << "ch order " << c.srcOrder << " " << c.srcW
            << "x" << c.srcH << " -> order " << c.dstOrder << " \"" << c.dstSeq << "\" " << c.dstW << "x"
            << c.dstH;
}

// Untiled images: the common size is converted, with every routine's channel placement; the rest of the
// destination, its row padding and untouched planes keep their bytes.
TEST(YuvToRgbValues, PlainImagesConvertTheCommonSize) {
  // Sizes differ in both directions: 40 x 3 into 35 x 4 converts 35 x 3 and leaves the fourth row
  // alone. "RRB", "RGX" and "RxB" name a colour twice or leave one out in plane order.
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
    // Taken before the call as the reference for the bytes outside the common size, which must
    // keep these values.
    const std::vector<uint8_t> before = dst.bytes();
    const Outcome run = convert(src.get(), dst.get());
    EXPECT_TRUE(run.isolated.reports.empty());
    // Unequal sizes count as success: without tiles the conversion stops at the common size, and a
    // smaller source is not extended by its borders.
    EXPECT_EQ(run.result, 1);
    withSampleType(c.depth, [&](auto tag) { checkConversion<decltype(tag)>(src, dst, before); });
  }
}

}  // namespace
