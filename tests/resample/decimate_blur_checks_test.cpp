// zoxDecimateBlur argument checks: every report site with its exact texts and line, the report-and-go-on
// sequences, the early returns, and that a refused call writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::Image;
using zoxtest::Report;

// The expected record carries function name, context text, file and line as well as the status, so
// a case fails when a message or its line changes even though the returned code stays the same.
Report site(int32_t status, const char *context, int32_t line) {
  return Report{status, "zoxDecimateBlur", context, "zoxdext", line};
}

// The defaults are a valid 1 : 2 reduction without a box, which takes the 16 x 12 source fixture
// to the 8 x 6 destination. A setup therefore changes just what its case is about.
struct Args {
  int32_t xDst = 1, xSrc = 2, yDst = 1, ySrc = 2, interpolate = ZOX_INTER_LINEAR, xMask = 0, yMask = 0;
};

// The first four members are given in braces and the rest by assignment. Depths, channels and
// alpha cannot be changed in setup, because the fixtures are constructed from them before setup
// runs.
struct CheckCase {
  const char *name;
  std::function<void(Image &src, Image &dst, Args &a)> setup;
  std::vector<Report> reports;
  int32_t result;  // with a callback that returns the status
  // A nonzero value is stored as the error status just before the call; 0 leaves the status alone.
  int32_t presetStatus = 0;
  int32_t srcDepth = ZOX_DEPTH_8U, dstDepth = ZOX_DEPTH_8U;
  int32_t srcChannels = 1, dstChannels = 1;
  int32_t srcAlpha = 0, dstAlpha = 0;
  // Passes the source header for both arguments. The separate destination fixture still exists and
  // is still compared.
  bool sameHeader = false;
};

// The report's context is the text of the failed condition itself, so this string must match it
// character for character.
const char *kInterp =
    "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC";

// Each case starts from a call that would be accepted and breaks one thing, or several where the
// point is which reports let the call go on. Two expected reports prove that the first did not end
// the call.
std::vector<CheckCase> checkCases() {
  auto none = [](Image &, Image &, Args &) {};
  std::vector<CheckCase> v;
  v.push_back({"super-sampling is refused, then the status check ends the call",
               [](Image &, Image &, Args &a) { a.interpolate = ZOX_INTER_SUPER; },
               {site(-5, kInterp, 1591)},
               -5});
  v.push_back({"interpolate -1",
               [](Image &, Image &, Args &a) { a.interpolate = -1; },
               {site(-5, kInterp, 1591)},
               -5});
  // An alignment of 3 is what makes the header invalid here. The validation report ends the call,
  // so none of the later checks adds a report.
  v.push_back({"source fails validation",
               [](Image &s, Image &, Args &) { s->alignment = 3; },
               {site(-21, "Incorrect Image", 1593)},
               -21});
  v.push_back({"destination fails validation",
               [](Image &, Image &d, Args &) { d->alignment = 3; },
               {site(-21, "Incorrect Image", 1594)},
               -21});
  // The result is -21 and not -5: the mode report lets the call continue, and the validation
  // report that follows is the one that ends it.
  v.push_back({"bad interpolate goes on to the validation report",
               [](Image &s, Image &, Args &a) {
                 s->alignment = 3;
                 a.interpolate = 7;
               },
               {site(-5, kInterp, 1591), site(-21, "Incorrect Image", 1593)},
               -21});
  {
    CheckCase c{"depths differ", none, {site(-5, "(srcImage->depth!=dstImage->depth)", 1595)}, -5};
    // The destination fixture has to be built with the other depth, so this is set on the case and
    // not by its setup.
    c.dstDepth = ZOX_DEPTH_16U;
    v.push_back(c);
  }
  v.push_back({"data orders differ",
               [](Image &, Image &d, Args &) { d->dataOrder = ZOX_PLANAR; },
               {site(-5, "(srcImage->dataOrder!=dstImage->dataOrder)", 1596)},
               -5});
  {
    CheckCase c{"alpha channels differ",
                none,
                {site(-5, "(srcImage->alphaChannel!=dstImage->alphaChannel)", 1597)},
                -5};
    // Two channels on both sides keep the channel counts equal, which leaves the alpha channel (2
    // against 0) as the sole difference.
    c.srcChannels = c.dstChannels = 2;
    c.srcAlpha = 2;
    v.push_back(c);
  }
  {
    CheckCase c{"signed depth reports and goes on to the status check",
                none,
                {site(-5, "(srcImage->depth & ZOX_DEPTH_SIGN)", 1598)},
                -5};
    // Both sides are signed alike. With just one signed, the comparison of depths would report
    // first and end the call.
    c.srcDepth = c.dstDepth = ZOX_DEPTH_8S;
    v.push_back(c);
  }
  {
    CheckCase c{"bad interpolate and signed depth are both reported",
                [](Image &, Image &, Args &a) { a.interpolate = 3; },
                {site(-5, kInterp, 1591), site(-5, "(srcImage->depth & ZOX_DEPTH_SIGN)", 1598)},
                -5};
    c.srcDepth = c.dstDepth = ZOX_DEPTH_16S;
    v.push_back(c);
  }
  {
    // This is the proof that the signed-depth report does not end the call: yDst 5 exceeds ySrc 2,
    // and the ratio check still gets to report it.
    CheckCase c{
        "signed depth goes on to a check that ends the call",
        [](Image &, Image &, Args &a) { a.yDst = 5; },
        {site(-5, "(srcImage->depth & ZOX_DEPTH_SIGN)", 1598), site(-5, "(xDst>xSrc||yDst>ySrc)", 1599)},
        -5};
    c.srcDepth = c.dstDepth = ZOX_DEPTH_8S;
    v.push_back(c);
  }
  {
    CheckCase c{"bad interpolate goes on to differing depths",
                [](Image &, Image &, Args &a) { a.interpolate = 4; },
                {site(-5, kInterp, 1591), site(-5, "(srcImage->depth!=dstImage->depth)", 1595)},
                -5};
    c.dstDepth = ZOX_DEPTH_32F;
    v.push_back(c);
  }
  v.push_back({"enlarging across",
               [](Image &, Image &, Args &a) { a.xDst = 3; },
               {site(-5, "(xDst>xSrc||yDst>ySrc)", 1599)},
               -5});
  v.push_back({"enlarging down",
               [](Image &, Image &, Args &a) { a.yDst = 3; },
               {site(-5, "(xDst>xSrc||yDst>ySrc)", 1599)},
               -5});
  // Zero and negative numerators pass the enlarging check, since 0 > 2 is false, and are caught by
  // the check after it.
  v.push_back({"xDst 0",
               [](Image &, Image &, Args &a) { a.xDst = 0; },
               {site(-5, "((xDst <= 0)||(yDst<=0))", 1600)},
               -5});
  v.push_back({"yDst negative",
               [](Image &, Image &, Args &a) { a.yDst = -2; },
               {site(-5, "((xDst <= 0)||(yDst<=0))", 1600)},
               -5});
  v.push_back({"negative box width",
               [](Image &, Image &, Args &a) { a.xMask = -1; },
               {site(-5, "(xMaskSize<0||yMaskSize<0)", 1602)},
               -5});
  v.push_back({"negative box height",
               [](Image &, Image &, Args &a) { a.yMask = -3; },
               {site(-5, "(xMaskSize<0||yMaskSize<0)", 1602)},
               -5});
  {
    // No report is expected: the call finds the status already negative and returns it unchanged,
    // so a caller must clear an old failure before calling.
    CheckCase c{"a failure left on the thread ends the call at the status check", none, {}, -7};
    c.presetStatus = -7;
    v.push_back(c);
  }
  {
    CheckCase c{"same header", none, {site(-5, "This function isn`t in-plase function", 1606)}, -5};
    c.sameHeader = true;
    v.push_back(c);
  }
  {
    // The single channel is the alpha channel, which leaves nothing to process. The call returns
    // 1, its success value, without touching the destination.
    CheckCase c{"single alpha channel: nothing to do", none, {}, 1};
    c.srcAlpha = c.dstAlpha = 1;
    v.push_back(c);
  }
  {
    // The arguments of setRoi are channel, x, y, width and height. Both rectangles cover their
    // whole image, so the offset checks stay quiet and the channel mismatch is the only report.
    CheckCase c{"source channel of interest into all destination channels",
                [](Image &s, Image &d, Args &) {
                  s.setRoi(2, 0, 0, 16, 12);
                  d.setRoi(0, 0, 0, 8, 6);
                },
                {site(-5, "srcImage->roi->coi > 0 && dstImage->roi->coi == 0", 1616)},
                -5};
    c.srcChannels = c.dstChannels = 3;
    v.push_back(c);
  }
  {
    CheckCase c{"destination channel of interest from all source channels",
                [](Image &s, Image &d, Args &) {
                  s.setRoi(0, 0, 0, 16, 12);
                  d.setRoi(2, 0, 0, 8, 6);
                },
                {site(-5, "dstImage->roi->coi > 0 && srcImage->roi->coi == 0", 1624)},
                -5};
    c.srcChannels = c.dstChannels = 3;
    v.push_back(c);
  }
  {
    // The source offset of 12 equals the height of 12, the first row outside. The second report
    // shows that the channel mismatch did not end the call.
    CheckCase c{"a channel pair report goes on to the ROI offset checks",
                [](Image &s, Image &d, Args &) {
                  s.setRoi(1, 0, 12, 16, 12);
                  d.setRoi(0, 0, 0, 8, 6);
                },
                {site(-5, "srcImage->roi->coi > 0 && dstImage->roi->coi == 0", 1616),
                 site(-5, "srcImage->roi->yOffset >= srcImage->height", 1636)},
                -5};
    c.srcChannels = c.dstChannels = 2;
    v.push_back(c);
  }
  v.push_back({"source ROI past the right edge",
               [](Image &s, Image &, Args &) { s.setRoi(0, 16, 0, 4, 4); },
               {site(-5, "srcImage->roi->xOffset >= srcImage->width", 1633)},
               -5});
  // Every offset equals its image's size, the smallest value that is outside. All four reports
  // appear, so each of the first three lets the next check run.
  v.push_back({"all four ROI offsets outside",
               [](Image &s, Image &d, Args &) {
                 s.setRoi(0, 16, 12, 4, 4);
                 d.setRoi(0, 8, 6, 4, 4);
               },
               {site(-5, "srcImage->roi->xOffset >= srcImage->width", 1633),
                site(-5, "srcImage->roi->yOffset >= srcImage->height", 1636),
                site(-5, "dstImage->roi->xOffset >= dstImage->width", 1641),
                site(-5, "dstImage->roi->yOffset >= dstImage->height", 1644)},
               -5});
  v.push_back({"destination ROI below the image",
               [](Image &, Image &d, Args &) { d.setRoi(0, 0, 6, 4, 4); },
               {site(-5, "dstImage->roi->yOffset >= dstImage->height", 1644)},
               -5});
  {
    CheckCase c{"four source channels into three destination channels",
                none,
                {site(-15, "processed channels exceed dstImage->nChannels", 1651)},
                -15};
    c.srcChannels = 4;
    c.dstChannels = 3;
    v.push_back(c);
  }
  {
    // The destination ROI names channel 0, meaning all channels, so three would be processed while
    // the source has one. That exceeds the source's count and not the destination's.
    CheckCase c{"all three destination channels from a one-channel source",
                [](Image &, Image &d, Args &) { d.setRoi(0, 0, 0, 8, 6); },
                {site(-15, "processed channels exceed srcImage->nChannels", 1650)},
                -15};
    c.dstChannels = 3;
    v.push_back(c);
  }
  {
    // At 1 : 16 the 16 source columns give 16 * 1 / 16 = 1 output column. The call returns 1 with
    // no report, and the destination bytes must stay as they were.
    CheckCase c{"a one-pixel-wide destination is nothing to do",
                [](Image &, Image &, Args &a) { a.xSrc = 16; },
                {},
                1};
    v.push_back(c);
  }
  return v;
}

TEST(DecimateBlurChecks, EveryReportSiteInOrder) {
  for (const CheckCase &c : checkCases()) {
    SCOPED_TRACE(c.name);
    Image src(c.srcDepth, c.srcChannels, 16, 12, ZOX_INTERLEAVED, 4, c.srcAlpha);
    Image dst(c.dstDepth, c.dstChannels, 8, 6, ZOX_INTERLEAVED, 4, c.dstAlpha);
    // Random contents with different seeds make a stray write, or a copy of source bytes, show up
    // in the comparisons below.
    src.fillRandom(1);
    dst.fillRandom(2);
    Args a;
    c.setup(src, dst, a);
    // Taken after setup and right before the call, so any difference found later comes from the
    // call.
    const std::vector<uint8_t> before = dst.bytes(), srcBefore = src.bytes();
    ZoxImage *dstHeader = c.sameHeader ? src.get() : dst.get();
    int32_t result = 0;
    zoxtest::Isolated iso = zoxtest::runIsolated([&] {
      // Set inside the isolated block, directly before the call, so that the call is what meets
      // the stored status.
      if (c.presetStatus) zoxSetErrorStatus(c.presetStatus);
      result = zoxDecimateBlur(src.get(), dstHeader, a.xDst, a.xSrc, a.yDst, a.ySrc, a.interpolate, a.xMask,
                               a.yMask);
    });
    EXPECT_EQ(iso.reports, c.reports);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dst.bytes(), before) << "a refused call wrote the destination";
    // In the same-header case the source is also the call's destination, so this comparison is the
    // one that catches a write there.
    EXPECT_EQ(src.bytes(), srcBefore);
  }
}

TEST(DecimateBlurChecks, EndingReportsReturnWhatTheCallbackReturned) {
  // Validation failure: the callback's value is the result; bad mode with a callback returning 0 still ends
  // at the status check with the stored status.
  Image src(ZOX_DEPTH_8U, 1, 16, 12), dst(ZOX_DEPTH_8U, 1, 8, 6);
  dst->alignment = 5;
  int32_t result = 0;
  zoxtest::Isolated iso =
      zoxtest::runIsolated([&] { result = zoxDecimateBlur(src.get(), dst.get(), 1, 2, 1, 2, 0, 0, 0); },
                           zoxtest::CallbackReturns::One);
  // The callback's value replaces the status as the result, while the stored status remains -21.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(iso.finalStatus, -21);
  // The header must be valid again, otherwise validation would end the second call before the
  // status check is reached.
  dst->alignment = 4;
  iso = zoxtest::runIsolated([&] { result = zoxDecimateBlur(src.get(), dst.get(), 1, 2, 1, 2, 3, 0, 0); },
                             zoxtest::CallbackReturns::Zero);
  EXPECT_EQ(result, -5);
  EXPECT_EQ(iso.finalStatus, -5);
}

TEST(DecimateBlurChecks, CallerRecordsStayAsTheyWere) {
  Image src(ZOX_DEPTH_8U, 3, 20, 14), dst(ZOX_DEPTH_8U, 3, 10, 7);
  src.fillRandom(3);
  // The ROI of 16 x 12 at 1 : 2 gives exactly the 8 x 6 of the destination ROI. Nonzero offsets on
  // both sides would reveal a header that was adjusted during the call and not put back.
  src.setRoi(0, 2, 1, 16, 12);
  dst.setRoi(0, 1, 0, 8, 6);
  const auto sh = zoxtest::headerBytes(src.get()), dh = zoxtest::headerBytes(dst.get());
  int32_t result = 0;
  zoxtest::Isolated iso =
      zoxtest::runIsolated([&] { result = zoxDecimateBlur(src.get(), dst.get(), 1, 2, 1, 2, 2, 3, 3); });
  EXPECT_TRUE(iso.reports.empty());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(iso.finalStatus, 0);
  EXPECT_EQ(zoxtest::headerBytes(src.get()), sh);
  EXPECT_EQ(zoxtest::headerBytes(dst.get()), dh);
}

}  // namespace

namespace {

int32_t gSourceTileCalls = 0;
// Counts requests and hands back no tile data. The test expects a count of zero, so a call that
// reached for a tile before getting its buffers would be noticed.
void ZOX_STDCALL countingTiles(const ZoxImage *image, int32_t, int32_t, int32_t) {
  ++gSourceTileCalls;
  image->tileInfo->tileData = nullptr;
}

TEST(DecimateBlurChecks, WorkBuffersTheAddressSpaceCannotHoldEndTheCall) {
  // A source 2^31 - 1 pixels wide at 1 : 2^30 - 1 walks about 2^31 columns: the column sums alone exceed a
  // 32-bit address space. (On 64-bit targets the same call would really try to allocate them.) The untiled
  // path reports the failure; the tiled paths end the call without a report but with the status stored.
  // Nothing is read or written.
  if (sizeof(void *) != 4) GTEST_SKIP() << "needs a 32-bit address space";
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled source" : "untiled source");
    ZoxTileInfo info{countingTiles, nullptr, nullptr, 64, 16};
    Image plain(ZOX_DEPTH_8U, 1, 64, 16);
    // A copy of the header, so the width can be overstated without altering the fixture. The
    // pixels behind it are still 64 wide, which is why nothing may be read.
    ZoxImage src = *plain.get();
    src.roi = nullptr;
    src.width = INT32_MAX;
    if (tiled) {
      src.imageData = nullptr;
      src.tileInfo = &info;
    }
    Image dst(ZOX_DEPTH_8U, 1, 2, 16);
    dst.fillRandom(4);
    const std::vector<uint8_t> before = dst.bytes();
    gSourceTileCalls = 0;
    int32_t result = 0;
    zoxtest::Isolated iso = zoxtest::runIsolated(
        [&] { result = zoxDecimateBlur(&src, dst.get(), 1, 1073741823, 1, 1, 0, 0, 1); });
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    if (tiled)
      EXPECT_TRUE(iso.reports.empty()) << iso.reports.front();
    else
      EXPECT_EQ(iso.reports, std::vector<Report>{site(-4, "Not enough memory for work buffers", 1660)});
    EXPECT_EQ(result, -4);
    EXPECT_EQ(iso.finalStatus, -4);  // stored even where nothing is reported
    // The buffers are obtained before the first tile is requested, so a failed allocation leaves
    // no tile to give back.
    EXPECT_EQ(gSourceTileCalls, 0);
    EXPECT_EQ(dst.bytes(), before);
  }
}

}  // namespace
