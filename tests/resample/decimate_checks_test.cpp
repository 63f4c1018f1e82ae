// zoxDecimate's argument checks: every report site, the report-and-go-on sequences and the return values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::CallbackReturns;
using zoxtest::Image;
using zoxtest::Report;

// Builds the expected report, fixing the function and file names that the rows share. The line
// number is the one expected for the check inside zoxDecimate, so when a check there moves, the
// numbers in these tables must move too.
Report check(int32_t status, const char *context, int32_t line) {
  return {status, "Decimate", context, "zoxdecim", line};
}

// A pair that passes every check with the default Args: 12 x 10 scaled by 2/3 and 1/2 gives 8 x 5,
// which fits the 8 x 8 destination. A row therefore has to plant only its own fault. The fills use
// different seeds so that written pixels show up as a change.
struct Images {
  Image src{ZOX_DEPTH_8U, 3, 12, 10};
  Image dst{ZOX_DEPTH_8U, 3, 8, 8};
  Images() {
    src.fillRandom(1);
    dst.fillRandom(2);
  }
};

// The defaults form a valid call that reduces both axes. With sameImage set, the destination
// header is passed as the source too.
struct Args {
  int32_t xDst = 2, xSrc = 3, yDst = 1, ySrc = 2, mode = ZOX_INTER_LINEAR;
  bool sameImage = false;
};

// One call and the reports it must make, in order. An empty setup leaves the default images alone,
// and an empty report list means the call must pass.
struct Case {
  const char *name;
  std::function<void(Images &)> setup;
  Args args;
  std::vector<Report> reports;
};

struct Outcome {
  zoxtest::Isolated run;
  int32_t result = 0;
  bool dstUnchanged = false;
};

// Runs one case on freshly built images, so nothing a row changes or writes reaches the next row.
Outcome runCase(const Case &c, CallbackReturns returns = CallbackReturns::Status) {
  Images im;
  if (c.setup) c.setup(im);
  // Taken after setup, because setup may replace the destination or alter it; only what the call
  // itself writes may count as a change. A destination without data gets an empty snapshot.
  const std::vector<uint8_t> before = im.dst.data() ? im.dst.bytes() : std::vector<uint8_t>();
  Outcome out;
  // The lambda stores the call's return value in out.result while it runs; out.run is assigned
  // once runIsolated has returned.
  out.run = zoxtest::runIsolated(
      [&] {
        const ZoxImage *src = c.args.sameImage ? im.dst.get() : im.src.get();
        out.result =
            zoxDecimate(src, im.dst.get(), c.args.xDst, c.args.xSrc, c.args.yDst, c.args.ySrc, c.args.mode);
      },
      returns);
  // The null test comes first so that bytes() is not called on a destination without data, which
  // counts as unchanged.
  out.dstUnchanged = !im.dst.data() || im.dst.bytes() == before;
  return out;
}

// Edits a copy of the valid defaults, so a row names only the arguments that differ.
Args with(std::function<void(Args &)> f) {
  Args a;
  f(a);
  return a;
}

const char *kModeText = "interpolate != ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC or ZOX_INTER_SUPER";

// One row per report site after validation (rows 3 to 17), plus the sequences several faults make.
TEST(DecimateChecks, EveryCheckReportsAndGoesOn) {
  // A bad value can trip a later comparison as well: xSrc = -3 is not positive, and the default
  // xDst of 2 is also greater than it, so that row expects two reports. The same happens with ySrc
  // = 0 against yDst = 1.
  const Case cases[] = {
      {"same image",
       nullptr,
       with([](Args &a) { a.sameImage = true; }),
       {check(ZOX_STATUS_BAD_ARG, "srcImage == dstImage", 86)}},
      {"depths differ",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_16U, 3, 8, 8); },
       Args(),
       {check(ZOX_STATUS_BAD_DEPTH, "srcImage->depth != dstImage->depth", 87)}},
      {"depth 8S",
       [](Images &im) { im.src = Image(ZOX_DEPTH_8S, 3, 12, 10), im.dst = Image(ZOX_DEPTH_8S, 3, 8, 8); },
       Args(),
       {check(ZOX_STATUS_BAD_DEPTH, "depth != 1U, 8U, 16U or 32F", 88)}},
      {"depth 32S against 8U: both depth rows",
       [](Images &im) { im.src = Image(ZOX_DEPTH_32S, 3, 12, 10); },
       Args(),
       {check(ZOX_STATUS_BAD_DEPTH, "srcImage->depth != dstImage->depth", 87),
        check(ZOX_STATUS_BAD_DEPTH, "depth != 1U, 8U, 16U or 32F", 88)}},
      {"origins differ",
       [](Images &im) { im.dst->origin = 1; },
       Args(),
       {check(ZOX_STATUS_BAD_ORIGIN, "srcImage->origin != dstImage->origin", 94)}},
      {"orders differ",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_8U, 3, 8, 8, ZOX_PLANAR); },
       Args(),
       {check(ZOX_STATUS_BAD_ORDER, "srcImage->dataOrder != dstImage->dataOrder", 95)}},
      {"source coi, destination three channels",
       [](Images &im) { im.src.setRoi(2, 0, 0, 12, 10); },
       Args(),
       {check(ZOX_STATUS_BAD_COI, "srcImage->roi->coi > 0 && dstImage->roi->coi == 0", 103)}},
      {"destination coi, source three channels",
       [](Images &im) { im.dst.setRoi(1, 0, 0, 8, 8); },
       Args(),
       {check(ZOX_STATUS_BAD_COI, "dstImage->roi->coi > 0 && srcImage->roi->coi == 0", 106)}},
      {"channel counts differ",
       [](Images &im) { im.dst = Image(ZOX_DEPTH_8U, 1, 8, 8); },
       Args(),
       {check(ZOX_STATUS_BAD_CHANNELS, "srcImage->nChannels != dstImage->nChannels", 109)}},
      {"interpolate 4",
       nullptr,
       with([](Args &a) { a.mode = 4; }),
       {check(ZOX_STATUS_BAD_ARG, kModeText, 112)}},
      {"interpolate -1",
       nullptr,
       with([](Args &a) { a.mode = -1; }),
       {check(ZOX_STATUS_BAD_ARG, kModeText, 112)}},
      {"xDst 0", nullptr, with([](Args &a) { a.xDst = 0; }), {check(ZOX_STATUS_BAD_ARG, "xDst <= 0", 118)}},
      {"xSrc -3: also xDst > xSrc",
       nullptr,
       with([](Args &a) { a.xSrc = -3; }),
       {check(ZOX_STATUS_BAD_ARG, "xSrc <= 0", 119), check(ZOX_STATUS_BAD_ARG, "xDst > xSrc", 122)}},
      {"yDst 0", nullptr, with([](Args &a) { a.yDst = 0; }), {check(ZOX_STATUS_BAD_ARG, "yDst <= 0", 120)}},
      {"ySrc 0: also yDst > ySrc",
       nullptr,
       with([](Args &a) { a.ySrc = 0; }),
       {check(ZOX_STATUS_BAD_ARG, "ySrc <= 0", 121), check(ZOX_STATUS_BAD_ARG, "yDst > ySrc", 123)}},
      {"xDst > xSrc (enlarging)",
       nullptr,
       with([](Args &a) { a.xDst = 4; }),
       {check(ZOX_STATUS_BAD_ARG, "xDst > xSrc", 122)}},
      {"yDst > ySrc (enlarging)",
       nullptr,
       with([](Args &a) { a.yDst = 3; }),
       {check(ZOX_STATUS_BAD_ARG, "yDst > ySrc", 123)}},
      {"many faults, in table order",
       [](Images &im) {
         im.dst = Image(ZOX_DEPTH_16U, 1, 8, 8, ZOX_PLANAR);
         // Has to follow the assignment above, which replaces the whole image and would discard an
         // origin set earlier.
         im.dst->origin = 1;
       },
       with([](Args &a) {
         a.mode = 9;
         // Gives one report only: -1 fails the sign check but is not greater than the default xSrc
         // of 3. By contrast yDst = 5 is positive and exceeds ySrc = 2, so it fails just the
         // enlarging check.
         a.xDst = -1;
         a.yDst = 5;
       }),
       {check(ZOX_STATUS_BAD_DEPTH, "srcImage->depth != dstImage->depth", 87),
        check(ZOX_STATUS_BAD_ORIGIN, "srcImage->origin != dstImage->origin", 94),
        check(ZOX_STATUS_BAD_ORDER, "srcImage->dataOrder != dstImage->dataOrder", 95),
        check(ZOX_STATUS_BAD_CHANNELS, "srcImage->nChannels != dstImage->nChannels", 109),
        check(ZOX_STATUS_BAD_ARG, kModeText, 112), check(ZOX_STATUS_BAD_ARG, "xDst <= 0", 118),
        check(ZOX_STATUS_BAD_ARG, "yDst > ySrc", 123)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = runCase(c);
    // Compares the whole sequence, so a missing, extra or reordered report fails. Rows in this
    // table need at least one report, since back() is used below.
    EXPECT_EQ(out.run.reports, c.reports);
    // After the checks the thread's (negative) status is returned and nothing is written.
    EXPECT_EQ(out.result, c.reports.back().status);
    // A later report replaces the status of an earlier one: the last row starts with a depth error
    // but ends with ZOX_STATUS_BAD_ARG.
    EXPECT_EQ(out.run.finalStatus, c.reports.back().status);
    EXPECT_TRUE(out.dstUnchanged);
  }
}

// Passing combinations of the channel rows (8 to 10 are exclusive, alpha channels are not colour channels).
TEST(DecimateChecks, ChannelRulesThatPass) {
  const Case cases[] = {
      {"both with a coi",
       [](Images &im) { im.src.setRoi(3, 0, 0, 12, 10), im.dst.setRoi(1, 0, 0, 8, 8); },
       Args(),
       {}},
      {"source coi, destination one colour channel and alpha",
       [](Images &im) { im.src.setRoi(2, 0, 0, 12, 10), im.dst = Image(ZOX_DEPTH_8U, 2, 8, 8, 0, 4, 2); },
       Args(),
       {}},
      {"destination coi, source one channel",
       [](Images &im) { im.src = Image(ZOX_DEPTH_8U, 1, 12, 10), im.dst.setRoi(2, 0, 0, 8, 8); },
       Args(),
       {}},
      {"RGBA against RGB", [](Images &im) { im.src = Image(ZOX_DEPTH_8U, 4, 12, 10, 0, 4, 4); }, Args(), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = runCase(c);
    // The streamed front() is evaluated only when the expectation fails, that is, when there is a
    // report to show.
    EXPECT_TRUE(out.run.reports.empty()) << out.run.reports.front();
    EXPECT_EQ(out.result, 1);
    // Shows that pixels were really written, which a return value of 1 alone would not.
    EXPECT_FALSE(out.dstUnchanged);
  }
}

// A header that fails validation is reported with validation's status and the report's result returned.
TEST(DecimateChecks, ValidationFailureReturnsTheReportsResult) {
  // The source flag selects the header to validate on its own and also the expected report line,
  // 84 for the source or 85 for the destination.
  struct Row {
    const char *name;
    bool source;
    std::function<void(Images &)> spoil;
  };
  const Row rows[] = {
      {"source without data", true, [](Images &im) { im.src->imageData = nullptr; }},
      {"source with a zero row step", true, [](Images &im) { im.src->widthStep = 0; }},
      {"destination without data", false, [](Images &im) { im.dst->imageData = nullptr; }},
      {"destination with a bad ROI", false, [](Images &im) { im.dst.setRoi(0, -1, 0, 4, 4); }},
  };
  for (const Row &row : rows) {
    for (CallbackReturns returns : {CallbackReturns::Status, CallbackReturns::One, CallbackReturns::Zero}) {
      SCOPED_TRACE(row.name);
      // Built anew for each callback answer, since spoil damages the header in place.
      Images im;
      row.spoil(im);
      const ZoxImage *bad = row.source ? im.src.get() : im.dst.get();
      // The expected status comes from running validation alone on the same spoiled header, so the
      // test does not repeat validation's own choice of codes.
      const int32_t expected = zoxtest::runIsolated([&] { zox::validateImage(bad); }).finalStatus;
      ASSERT_LT(expected, 0);
      // 7 is none of the expected results (1, 0 or a negative status), so a result that was never
      // assigned cannot pass.
      int32_t result = 7;
      const zoxtest::Isolated run = zoxtest::runIsolated(
          [&] { result = zoxDecimate(im.src.get(), im.dst.get(), 2, 3, 1, 2, ZOX_INTER_LINEAR); }, returns);
      // Exactly one report: a failed validation ends the call, unlike the later checks, which go
      // on. It is an ASSERT because reports[0] is read next.
      ASSERT_EQ(run.reports.size(), 1u);
      EXPECT_EQ(run.reports[0], check(expected, "Incorrect Image", row.source ? 84 : 85));
      // Here the callback's answer decides the return value: its status, 1 or 0. After the later
      // checks it has no such effect, as CallbackResultDoesNotResumeAfterChecks shows.
      const int32_t reportResult =
          returns == CallbackReturns::Status ? expected : (returns == CallbackReturns::One ? 1 : 0);
      EXPECT_EQ(result, reportResult);
    }
  }
}

// Null headers go through validation like any other header.
TEST(DecimateChecks, NullHeadersAreReportedAsIncorrectImages) {
  Images im;
  const int32_t expected = zoxtest::runIsolated([] { zox::validateImage(nullptr); }).finalStatus;
  ASSERT_LT(expected, 0);
  int32_t result = 0;
  auto run =
      zoxtest::runIsolated([&] { result = zoxDecimate(nullptr, im.dst.get(), 1, 2, 1, 2, ZOX_INTER_NN); });
  EXPECT_EQ(run.reports, std::vector<Report>{check(expected, "Incorrect Image", 84)});
  EXPECT_EQ(result, expected);
  // The source is valid this time, so its validation passes silently and the single report comes
  // from the destination's line, 85.
  run = zoxtest::runIsolated([&] { result = zoxDecimate(im.src.get(), nullptr, 1, 2, 1, 2, ZOX_INTER_NN); });
  EXPECT_EQ(run.reports, std::vector<Report>{check(expected, "Incorrect Image", 85)});
  EXPECT_EQ(result, expected);
}

// The status is not cleared on entry: a failure left on the thread stops a valid call after the checks.
TEST(DecimateChecks, LeftoverStatusStopsAValidCall) {
  Images im;
  const std::vector<uint8_t> before = im.dst.bytes();
  int32_t result = 0;
  const zoxtest::Isolated run = zoxtest::runIsolated([&] {
    // Set inside the isolated run, directly before the call, so that it is the thread's status on
    // entry. The images and arguments are valid, which leaves this status as the only thing that
    // can stop the call.
    zoxSetErrorStatus(ZOX_STATUS_BAD_SIZE);
    result = zoxDecimate(im.src.get(), im.dst.get(), 2, 3, 1, 2, ZOX_INTER_SUPER);
  });
  // Neither setting the status nor stopping because of it makes a report; the caller learns of it
  // from the return value alone.
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, ZOX_STATUS_BAD_SIZE);
  EXPECT_EQ(im.dst.bytes(), before);
}

// A callback that answers 0 to a report does not change the outcome: the status stays negative.
TEST(DecimateChecks, CallbackResultDoesNotResumeAfterChecks) {
  const Case c{"interpolate 4",
               nullptr,
               with([](Args &a) { a.mode = 4; }),
               {check(ZOX_STATUS_BAD_ARG, kModeText, 112)}};
  // The same fault as in the table above, which runs with CallbackReturns::Status; only the
  // callback's answer differs, so equal results show that the answer is ignored.
  const Outcome out = runCase(c, CallbackReturns::Zero);
  EXPECT_EQ(out.run.reports, c.reports);
  EXPECT_EQ(out.result, ZOX_STATUS_BAD_ARG);
  EXPECT_TRUE(out.dstUnchanged);
}

}  // namespace
