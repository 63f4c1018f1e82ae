// Every report of zoxZoom and zoxResize: a table of calls and the exact reports they make, in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "resample/zoom.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::Report;

// The closing report of every failing row in the table below except the two super-sampling ones.
// It is a constant because its five fields do not depend on what went wrong in the worker: the
// context is empty and the status is the backtrace status, not the fault's own.
const Report kResize58{ZOX_STATUS_BACKTRACE, "zoxResize", "", "zoxresiz", 58};
// Builds the report expected from the worker. "zoxZoom" fills two of the five fields, so only
// status, context and site number vary between rows. The context is compared as part of the report
// and has to repeat the reported text character for character.
Report zoom(int32_t status, const char *context, int32_t line) {
  return {status, "zoxZoom", context, "zoxZoom", line};
}

// The default pair suits the 2:1 ratio on both axes that most rows use: 8 x 8 becomes 16 x 16 with
// the same depth and channel count. Unchanged, it is resized without a report, so a row's reports
// come from what its setup or arguments alter.
struct Images {
  Image src{ZOX_DEPTH_8U, 3, 8, 8};
  Image dst{ZOX_DEPTH_8U, 3, 16, 16};
};

// Setup runs before the destination is copied for comparison and outside the isolated run; call is
// what gets recorded. The list must hold all reports in order, and an empty list means the call
// has to stay silent.
struct Case {
  const char *name;
  std::function<void(Images &)> setup;
  std::function<void(Images &)> call;
  std::vector<Report> reports;
};

// Each ratio is passed destination term first, so 2, 1 doubles the size and 3, 2 enlarges by half.
void resize(Images &im, int32_t xDst, int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t mode) {
  zoxResize(im.src.get(), im.dst.get(), xDst, xSrc, yDst, ySrc, mode);
}

TEST(ZoomReports, EveryReportSite) {
  // A failed check reports the text of its own condition. The two long ones are kept here because
  // several rows expect them.
  const char *kModeText =
      "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC";
  const char *kDepthText =
      "srcImage->depth != ZOX_DEPTH_1U && srcImage->depth != ZOX_DEPTH_8U && srcImage->depth != "
      "ZOX_DEPTH_16U && "
      "srcImage->depth != ZOX_DEPTH_32F";
  auto none = [](Images &) {};
  // Sites 811 to 818 are checks that all run even after one has failed, so a row with several
  // faults lists its reports in rising site order. Depth 32S against 8U, for example, gives 814
  // and then 815. Sites 855, 483 and 486 are expected only in rows whose arguments pass those
  // checks. The super-sampling rows end at site 55 in zoxResize itself: there the worker reports
  // nothing, even for an xDst of 0.
  const Case cases[] = {
      {"source invalid",
       [](Images &im) { im.src->imageData = nullptr; },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_NO_DATA, "Incorrect Image", 811), kResize58}},
      {"destination invalid",
       [](Images &im) { im.dst->widthStep = 0; },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_STEP, "Incorrect Image", 812), kResize58}},
      {"null source",
       none,
       [](Images &im) { zoxResize(nullptr, im.dst.get(), 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_NULL_HEADER, "Incorrect Image", 811), kResize58}},
      {"mode 7",
       none,
       [](Images &im) { resize(im, 2, 1, 2, 1, 7); },
       {zoom(ZOX_STATUS_BAD_ARG, kModeText, 813), kResize58}},
      {"mode -1",
       none,
       [](Images &im) { resize(im, 2, 1, 2, 1, -1); },
       {zoom(ZOX_STATUS_BAD_ARG, kModeText, 813), kResize58}},
      {"depths differ",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_16U, 3, 16, 16); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "srcImage->depth != dstImage->depth", 814), kResize58}},
      {"depth 8S",
       [](Images &im) { im.src = Image(ZOX_DEPTH_8S, 3, 8, 8), im.dst = Image(ZOX_DEPTH_8S, 3, 16, 16); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, kDepthText, 815), kResize58}},
      {"depth 32S and differing",
       [](Images &im) { im.src = Image(ZOX_DEPTH_32S, 1, 8, 8), im.dst = Image(ZOX_DEPTH_8U, 1, 16, 16); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "srcImage->depth != dstImage->depth", 814),
        zoom(ZOX_STATUS_BAD_ARG, kDepthText, 815), kResize58}},
      {"orders differ",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_8U, 3, 16, 16, ZOX_PLANAR); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "srcImage->dataOrder != dstImage->dataOrder", 816), kResize58}},
      {"1U orders differ: no report",
       [](Images &im) {
         // Both images are replaced because a 1U source with the default 8U destination would
         // already give the report on differing depths. What remains is the difference in order,
         // which is reported for 8U in the row above but not here.
         im.src = Image(ZOX_DEPTH_1U, 1, 8, 8, ZOX_PLANAR), im.dst = Image(ZOX_DEPTH_1U, 1, 16, 16);
       },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {}},
      {"xDst 0",
       none,
       [](Images &im) { resize(im, 0, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "xDst <= 0 || xSrc <= 0", 817), kResize58}},
      {"xSrc -3",
       none,
       [](Images &im) { resize(im, 2, -3, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "xDst <= 0 || xSrc <= 0", 817), kResize58}},
      {"yDst -1",
       none,
       [](Images &im) { resize(im, 2, 1, -1, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "yDst <= 0 || ySrc <= 0", 818), kResize58}},
      {"ySrc 0",
       none,
       [](Images &im) { resize(im, 2, 1, 2, 0, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "yDst <= 0 || ySrc <= 0", 818), kResize58}},
      {"checks go on after a report",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_8U, 3, 16, 16, ZOX_PLANAR); },
       [](Images &im) { resize(im, 0, 1, 2, 0, 9); },
       {zoom(ZOX_STATUS_BAD_ARG, kModeText, 813),
        zoom(ZOX_STATUS_BAD_ARG, "srcImage->dataOrder != dstImage->dataOrder", 816),
        zoom(ZOX_STATUS_BAD_ARG, "xDst <= 0 || xSrc <= 0", 817),
        zoom(ZOX_STATUS_BAD_ARG, "yDst <= 0 || ySrc <= 0", 818), kResize58}},
      {"same header",
       none,
       [](Images &im) { zoxResize(im.src.get(), im.src.get(), 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_BAD_ARG, "This function isn`t in-plase function", 855), kResize58}},
      {"channel counts differ",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_8U, 1, 16, 16); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", 483), kResize58}},
      {"alpha leaves fewer channels",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_8U, 3, 16, 16, 0, 4, 3); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", 483), kResize58}},
      {"channel of interest above 1",
       [](Images &im) { im.src.setRoi(2, 0, 0, 8, 8); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", 486), kResize58}},
      {"channel of interest 1",
       [](Images &im) { im.dst.setRoi(1, 0, 0, 16, 16); },
       [](Images &im) { resize(im, 2, 1, 2, 1, 1); },
       {zoom(ZOX_STATUS_ERROR, "srcImage COI != dstImage COI", 483), kResize58}},
      {"a status left by an earlier failure",
       none,
       [](Images &im) {
         // The status is set inside the recorded call so that it is present when the resize
         // starts. The arguments are valid and the worker reports nothing, yet the leftover status
         // is enough for zoxResize to add its closing report, and nothing may be written.
         zoxSetErrorStatus(ZOX_STATUS_BAD_SIZE);
         resize(im, 2, 1, 2, 1, 1);
       },
       {kResize58}},
      {"super-sampling that enlarges",
       none,
       [](Images &im) { resize(im, 3, 2, 1, 1, ZOX_INTER_SUPER); },
       {{ZOX_STATUS_BAD_ARG, "zoxResize", "(xDst > xSrc || yDst > ySrc)", "zoxresiz", 55}}},
      {"super-sampling that enlarges rows, other faults unseen",
       none,
       [](Images &im) { resize(im, 0, 2, 2, 1, ZOX_INTER_SUPER); },
       {{ZOX_STATUS_BAD_ARG, "zoxResize", "(xDst > xSrc || yDst > ySrc)", "zoxresiz", 55}}},
  };
  for (const Case &c : cases) {
    // Each row gets fresh images, so a header spoiled by one setup cannot affect the next.
    Images im;
    im.src.fillRandom(1), im.dst.fillRandom(2);
    c.setup(im);
    // Copied after setup, because several setups replace the destination with another image.
    const std::vector<uint8_t> before = im.dst.bytes();
    const zoxtest::Isolated run = zoxtest::runIsolated([&] { c.call(im); });
    // Whole lists are compared, so a missing, additional or reordered report fails the row.
    EXPECT_EQ(run.reports, c.reports) << c.name;
    // The one row without reports is a resize that succeeds and may change its destination, so it
    // is left out of this comparison.
    if (!c.reports.empty()) {
      EXPECT_EQ(im.dst.bytes(), before) << c.name << ": wrote after a failure";
    }
  }
}

// Return values: zoxResize returns what the ending report returned, or the status.
TEST(ZoomReports, ResultsFollowTheReportsAndTheStatus) {
  Images im;
  int32_t result = 0;
  // Mode 7 makes two reports, the worker's and the backtrace. The value returned is the one the
  // callback gave for the second.
  auto run = zoxtest::runIsolated([&] { result = zoxResize(im.src.get(), im.dst.get(), 2, 1, 2, 1, 7); });
  EXPECT_EQ(result, ZOX_STATUS_BACKTRACE);
  EXPECT_EQ(run.finalStatus, ZOX_STATUS_BAD_ARG);  // the backtrace leaves the worker's status
  // The same failure with a callback that returns 1 shows that the result comes from the callback
  // and not from the status.
  run = zoxtest::runIsolated([&] { result = zoxResize(im.src.get(), im.dst.get(), 2, 1, 2, 1, 7); },
                             zoxtest::CallbackReturns::One);
  EXPECT_EQ(result, 1);
  // Here zoxResize makes its only report itself. With a callback that returns 0 the result is 0
  // although the call failed, so a caller has to look at the status to tell this from success.
  run = zoxtest::runIsolated(
      [&] { result = zoxResize(im.src.get(), im.dst.get(), 3, 2, 2, 1, ZOX_INTER_SUPER); },
      zoxtest::CallbackReturns::Zero);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run.finalStatus, ZOX_STATUS_BAD_ARG);
  // The run before left a bad-argument status. This one ends with no report and 0, which also
  // shows that an isolated run does not inherit that status.
  run = zoxtest::runIsolated([&] { result = zoxResize(im.src.get(), im.dst.get(), 2, 1, 2, 1, 1); });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, 0);
  // zoxZoom itself returns the report's result, or the status the checks left.
  run = zoxtest::runIsolated([&] { result = zox::zoxZoom(im.src.get(), im.src.get(), 2, 1, 2, 1, 1); },
                             zoxtest::CallbackReturns::One);
  EXPECT_EQ(result, 1);
  // An xDst of 0 fails one of the checks that go on, so the callback's 1 is dropped and the status
  // is returned. The same-header report before it ends the call and passes the 1 on.
  run = zoxtest::runIsolated([&] { result = zox::zoxZoom(im.src.get(), im.dst.get(), 0, 1, 2, 1, 1); },
                             zoxtest::CallbackReturns::One);
  EXPECT_EQ(result, ZOX_STATUS_BAD_ARG);
}

}  // namespace

namespace {

// Regions whose offsets lie at or past their image's edge leave nothing to do: no report, nothing written.
TEST(ZoomReports, RegionsPastTheImageEndTheCallSilently) {
  // Offsets are tried both exactly on the edge and beyond it: 8 on the 8-wide source and 16 on the
  // 16-wide destination, then 9 and 20 for the rows.
  struct Case {
    const char *name;
    bool onSource;
    int32_t x, y;
  } cases[] = {{"source column", true, 8, 0},
               {"source row", true, 0, 9},
               {"destination column", false, 16, 0},
               {"destination row", false, 3, 20}};
  for (const Case &c : cases) {
    Images im;
    im.src.fillRandom(1), im.dst.fillRandom(2);
    (c.onSource ? im.src : im.dst).setRoi(0, c.x, c.y, 4, 4);
    const std::vector<uint8_t> before = im.dst.bytes();
    // A start value that differs from the expected 0, so the check below proves that the call
    // really returned 0.
    int32_t result = -100;
    const auto run =
        zoxtest::runIsolated([&] { result = zoxResize(im.src.get(), im.dst.get(), 2, 1, 2, 1, 1); });
    EXPECT_TRUE(run.reports.empty()) << c.name;
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(im.dst.bytes(), before) << c.name;
  }
}

// Tables that no 32-bit address space holds (a 1U destination row of 2^31 - 8 pixels needs 8 GB of column
// offsets): the call ends with the no-memory report and writes nothing.
TEST(ZoomReports, TablesThatCannotBeHadAreReported) {
  if (sizeof(void *) != 4) GTEST_SKIP() << "needs a 32-bit address space";
  // Four columns at 0x40000000 to 1 would give 2^32 pixels, more than the destination's 2^31 - 8,
  // so the destination's width sets the table size. Two rows at 1 to 2 give its single row.
  Image src(ZOX_DEPTH_1U, 1, 4, 2);
  src.fillRandom(1);
  // Only a header is created, because even at one bit per pixel a real row would take 2^28 - 1
  // bytes.
  ZoxImage *dst = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G", ZOX_INTERLEAVED, 0, 4, 0x7FFFFFF8, 1,
                                       nullptr, nullptr, 0, nullptr);
  ASSERT_NE(dst, nullptr);
  std::vector<uint8_t> row(64, 0x5A);  // the only bytes the call could reach before it fails
  // The header only borrows the vector's storage. The pointer is cleared again before the header
  // is released, so that the vector stays the sole owner.
  dst->imageData = row.data();
  for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR}) {
    int32_t result = 0;
    const auto run =
        zoxtest::runIsolated([&] { result = zoxResize(src.get(), dst, 0x40000000, 1, 1, 2, mode); });
    EXPECT_EQ(run.reports, (std::vector<Report>{zoom(ZOX_STATUS_NO_MEMORY, "Out of memory", 500), kResize58}))
        << "mode " << mode;
    EXPECT_EQ(result, ZOX_STATUS_BACKTRACE);
    EXPECT_EQ(row, std::vector<uint8_t>(64, 0x5A));
  }
  dst->imageData = nullptr;
  zoxDeallocateHeader(dst);
}

}  // namespace
