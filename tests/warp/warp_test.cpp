// zoxWarpPerspectiveQ / zoxWarpPerspective: reports, worked cases, a straightforward reference over every
// depth, order, mode and direction, the caller's rounding mode and records, mask images.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "support/support.hpp"
#include "warp/perspective.hpp"
#include "warp/quad_spans.hpp"
#include "warp_fixtures.hpp"

using namespace zoxtest;
using namespace warptest;

namespace {

// ---- reports
// -------------------------------------------------------------------------------------------------

TEST(WarpReports, EveryCheckLine) {
  // The reported context is compared as text, so this must match the library's string character
  // for character. It is declared ahead of the cases so that the pointers from c_str() stay valid
  // until they have run.
  const std::string ctxInterp =
      "interpolate != ZOX_INTER_NN && interpolate != ZOX_INTER_LINEAR && interpolate != ZOX_INTER_CUBIC";
  // Convex and within the 20 by 16 images, so it triggers no report itself and each case fails
  // only for what it sets up.
  const QuadBox good = quadOf({1, 1, 18, 2, 17, 15, 2, 14});
  // The call is stored and made later. reports lists what is expected, in order; an empty list
  // stands for a call that succeeds.
  struct Case {
    const char *name;
    std::function<int32_t()> call;
    std::vector<Report> reports;
  };
  // Shorthand for a report raised by zoxWarpPerspectiveQ itself. The cases with other function
  // names spell out the whole record.
  auto Q = [](int32_t status, const char *ctx, int32_t line) {
    return Report{status, "zoxWarpPerspectiveQ", ctx, "zoxwarp", line};
  };
  // No case runs until the loop at the end of the test. A change made to an image after a case is
  // added therefore also affects that case if it uses the same image.
  std::vector<Case> cases;
  // The images are shared pointers because the lambdas capture copies of them and run long after
  // the block that created them has ended.
  auto img = [](int32_t depth, int32_t ch, int32_t order = ZOX_INTERLEAVED) {
    auto p = std::make_shared<Image>(depth, ch, 20, 16, order);
    p->fillBytes(3);
    return p;
  };
  {
    auto s = img(8, 1), d = img(8, 1);
    s->get()->imageData = nullptr;
    cases.push_back({"source without data",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(ZOX_STATUS_NO_DATA, "Incorrect Image", 1145)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    d->get()->imageData = nullptr;
    cases.push_back({"destination without data",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(ZOX_STATUS_NO_DATA, "Incorrect Image", 1146)}});
  }
  {
    auto s = img(8, 1), d = img(16, 1);
    cases.push_back({"depths",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->depth != dstImage->depth", 1147)}});
  }
  {
    // The three mismatch checks for depth, origin and order expect the same line number, so only
    // the context text tells them apart.
    auto s = img(8, 1), d = img(8, 1);
    d->get()->origin = 1;
    cases.push_back({"origins",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->origin != dstImage->origin", 1147)}});
  }
  {
    auto s = img(8, 3), d = img(8, 3, ZOX_PLANAR);
    cases.push_back({"orders",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->dataOrder != dstImage->dataOrder", 1147)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1, ZOX_PLANAR);
    cases.push_back({"orders of one-channel images are not compared",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {}});
  }
  {
    // Both images are signed, so the depth comparison passes and the sign check is the one that
    // reports.
    auto s = img(ZOX_DEPTH_8S, 1), d = img(ZOX_DEPTH_8S, 1);
    cases.push_back({"signed",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "srcImage->depth & ZOX_DEPTH_SIGN", 1148)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    cases.push_back({"warpFlag 2",
                     [=] { return warpQ(s->get(), d->get(), good, 2, 0); },
                     {Q(-5, "warpFlag != 0 && warpFlag != 1", 1149)}});
    cases.push_back({"in place",
                     [=] { return warpQ(s->get(), s->get(), good, 1, 0); },
                     {Q(-5, "This function is not in-place function", 1151)}});
    // The first three vertices, (0, 0), (5, 0) and (10, 0), lie on one line, which leaves a
    // triangle.
    cases.push_back({"degenerate",
                     [=] {
                       return warpQ(s->get(), d->get(), quadOf({0, 0, 5, 0, 10, 0, 0, 10}), 1, 0);
                     },
                     {Q(-5, "Quadrangle is degenerate to triangle or length or point", 1155)}});
    // A NaN coordinate is expected to give the same report as a degenerate quadrangle.
    cases.push_back({"not finite",
                     [=] {
                       return warpQ(s->get(), d->get(), quadOf({0, 0, NAN, 0, 10, 10, 0, 10}), 0, 0);
                     },
                     {Q(-5, "Quadrangle is degenerate to triangle or length or point", 1155)}});
    // The vertex (3, 3) lies inside the triangle of the other three, so the outline bends inwards
    // there.
    cases.push_back({"concave",
                     [=] {
                       return warpQ(s->get(), d->get(), quadOf({0, 0, 10, 0, 3, 3, 0, 10}), 1, 0);
                     },
                     {Q(-5, "Quadrangle is concave", 1157)}});
    cases.push_back({"super-sampling",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 3); },
                     {Q(-5, ctxInterp.c_str(), 1158)}});
    cases.push_back({"mode 19",
                     [=] { return warpQ(s->get(), d->get(), good, 0, 19); },
                     {Q(-5, ctxInterp.c_str(), 1158)}});
    cases.push_back({"null quadrangle",
                     [=] { return zoxWarpPerspectiveQ(s->get(), d->get(), nullptr, 1, 0); },
                     {Q(ZOX_STATUS_NULL_POINTER, "Null pointer to quadrangle", 1153)}});
    // Four arguments are wrong at once: the flag, the shared image, the concave quadrangle and the
    // mode. Only the first two are reported, because the call ends before it looks at the
    // quadrangle.
    cases.push_back({"reports go on, then stop",
                     [=] {
                       return warpQ(s->get(), s->get(), quadOf({0, 0, 10, 0, 3, 3, 0, 10}), 5, 3);
                     },
                     {Q(-5, "warpFlag != 0 && warpFlag != 1", 1149),
                      Q(-5, "This function is not in-place function", 1151)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    // The region is one column wide and ten rows high. With flag 1 the destination region is the
    // rectangle that is mapped, so it must have an extent both ways.
    d->setRoi(0, 3, 3, 1, 10);
    cases.push_back({"destination region of width 1",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, "dstImage Rectangle ROI is degenerate to length or point", 293)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    s->setRoi(0, 3, 3, 10, 1);
    cases.push_back({"source region of height 1",
                     [=] { return warpQ(s->get(), d->get(), good, 0, 0); },
                     {Q(-5, "srcImage Rectangle ROI is degenerate to length or point", 593)}});
    // With flag 1 the source region only limits where samples may come from, so a single row is
    // enough. The same image fails with flag 0, where the source region is the rectangle itself.
    cases.push_back({"source region of height 1 is fine the other way",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {}});
  }
  {
    auto s = img(8, 3), d = img(8, 3);
    // The channel of interest leaves one channel to process in the destination against three in
    // the source. Each direction has its own check and so its own line number.
    d->setRoi(1, 0, 0, 20, 16);
    const char *ctx = "Number of processed channels of srcImage != Number of processed channels of dstImage";
    cases.push_back({"channels, source quadrangle",
                     [=] { return warpQ(s->get(), d->get(), good, 1, 0); },
                     {Q(-5, ctx, 441)}});
    cases.push_back({"channels, destination quadrangle",
                     [=] { return warpQ(s->get(), d->get(), good, 0, 0); },
                     {Q(-5, ctx, 758)}});
  }
  {
    auto s = img(8, 1), d = img(8, 1);
    // The region starts at column 20 of an image 20 columns wide, so no pixel of it lies inside.
    s->setRoi(0, 20, 0, 5, 5);
    const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Two reports are expected: the failure in zoxGetPerspectiveQuad, then a backtrace entry with
    // status -1 from the calling function.
    cases.push_back({"matrix: bad source region",
                     [=] { return zoxWarpPerspective(s->get(), d->get(), id, 0, 0); },
                     {{-5, "zoxGetPerspectiveQuad", "Bad rect ROI", "zoxwarp", 1744},
                      {-1, "zoxWarpPerspective", "", "zoxwarp", 1132}}});
    // The zero middle row sends every point to y = 0, so the resulting quadrangle collapses to a
    // line.
    const double flat[3][3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    // A fresh source is needed because s keeps the bad region set above, which would be reported
    // first.
    auto s2 = img(8, 1);
    cases.push_back({"matrix: flat quadrangle",
                     [=] { return zoxWarpPerspective(s2->get(), d->get(), flat, 1, 0); },
                     {Q(-5, "Quadrangle is degenerate to triangle or length or point", 1155),
                      {-1, "zoxWarpPerspective", "", "zoxwarp", 1134}}});
    cases.push_back({"matrix: null",
                     [=] { return zoxWarpPerspective(s2->get(), d->get(), nullptr, 1, 0); },
                     {{ZOX_STATUS_NULL_POINTER, "zoxGetPerspectiveQuad",
                       "Null pointer to coefficients or quadrangle", "zoxwarp", 1742},
                      {-1, "zoxWarpPerspective", "", "zoxwarp", 1132}}});
  }
  for (const Case &c : cases) {
    // A value that no case expects, so a call that fails to deliver a result is noticed.
    int32_t result = 12345;
    const Isolated run = runIsolated([&] { result = c.call(); });
    EXPECT_EQ(run.reports, c.reports) << c.name;
    if (!c.reports.empty()) {
      // The recording callback returns the status: a stopping report's result is handed back; backtraces
      // leave the stored status alone.
      EXPECT_EQ(result, c.reports.back().status) << c.name;
      int32_t stored = 0;
      // Backtrace entries are skipped when working out the stored status. For the bad source
      // region the reports carry -5 and then -1: the call returns -1, while the stored status
      // stays -5.
      for (const Report &r : c.reports)
        if (r.status != ZOX_STATUS_BACKTRACE) stored = r.status;
      EXPECT_EQ(run.finalStatus, stored) << c.name;
    } else {
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_EQ(run.finalStatus, 0) << c.name;
    }
  }
}

// An error status that is already set makes the call return it at once, without a new report and
// without writing to the destination.
TEST(WarpReports, StatusLeftByAnEarlierFailureStopsTheCall) {
  Image s(ZOX_DEPTH_8U, 1, 20, 16), d(ZOX_DEPTH_8U, 1, 20, 16);
  s.fillBytes(9);
  d.fillBytes(1);
  int32_t result = 0;
  const Isolated run = runIsolated([&] {
    // The status is set inside the isolated call, next to the warp, so that it is still in place
    // when the warp starts.
    zoxSetErrorStatus(ZOX_STATUS_BAD_ARG);
    result = warpQ(s.get(), d.get(), quadOf({0, 0, 19, 0, 19, 15, 0, 15}), 1, 0);
  });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, ZOX_STATUS_BAD_ARG);
  EXPECT_EQ(d.at<uint8_t>(5, 5), 1);
}

// ---- worked cases
// ---------------------------------------------------------------------------------------------

TEST(WarpWorked, IdentityQuadrangleCopiesTheSource) {
  for (int32_t mode : {0, 1, 2}) {
    Image s(ZOX_DEPTH_8U, 1, 100, 80), d(ZOX_DEPTH_8U, 1, 100, 80);
    s.fillRandom(3);
    d.fillRandom(4);
    const Isolated run = runIsolated([&] {
      // The vertices are the centres of the corner pixels, 0 to 99 and 0 to 79, not the image
      // size. Each destination pixel then maps to a whole source position, where all three modes
      // must return the sample unchanged.
      warpQ(s.get(), d.get(), quadOf({0, 0, 99, 0, 99, 79, 0, 79}), 1, mode);
    });
    EXPECT_TRUE(run.reports.empty());
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(d.at<uint8_t>(x, y), s.at<uint8_t>(x, y)) << mode << " " << x << "," << y;
  }
}

// Only the source has a region. With the identity matrix and flag 0 that region lands at its own
// coordinates in the destination, and everything around it must keep its old content.
TEST(WarpWorked, IdentityMatrixDestinationDirectionCopiesTheRegion) {
  Image s(ZOX_DEPTH_16U, 3, 50, 40), d(ZOX_DEPTH_16U, 3, 50, 40);
  s.fillRandom(5);
  d.fillRandom(6);
  s.setRoi(0, 7, 5, 30, 20);
  const std::vector<uint8_t> before = d.bytes();
  const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Neither a success nor an expected status, so the check for 0 proves that the result was
  // assigned.
  int32_t result = -99;
  const Isolated run =
      runIsolated([&] { result = zoxWarpPerspective(s.get(), d.get(), id, 0, ZOX_INTER_LINEAR); });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x)
      for (int c = 0; c < 3; ++c) {
        // The region starts at (7, 5) and measures 30 by 20, so it covers columns 7 to 36 and rows
        // 5 to 24.
        const bool in = x >= 7 && x < 37 && y >= 5 && y < 25;
        // The old sample is found in the saved copy by its byte offset from the start of the pixel
        // data.
        const uint16_t old =
            *reinterpret_cast<const uint16_t *>(&before[d.sampleAddress(x, y, c) - d.data()]);
        ASSERT_EQ(d.at<uint16_t>(x, y, c), in ? s.at<uint16_t>(x, y, c) : old) << x << "," << y << "," << c;
      }
}

TEST(WarpWorked, DestinationSpansOfA32By32Image) {
  // lo and hi are the first and last pixel written, both included, and hold for columns and rows
  // alike.
  struct Case {
    QuadBox q;
    int32_t lo, hi;
  };
  // Between 10.5 and 20.5 the pixel centres inside are 11 to 20. With vertices on whole numbers
  // both borders count, giving 10 to 20. The third case walks the same square the other way round
  // and must fill the same pixels.
  const Case cases[] = {{quadOf({10.5, 10.5, 20.5, 10.5, 20.5, 20.5, 10.5, 20.5}), 11, 20},
                        {quadOf({10, 10, 20, 10, 20, 20, 10, 20}), 10, 20},
                        {quadOf({10, 20, 20, 20, 20, 10, 10, 10}), 10, 20}};
  for (const Case &c : cases) {
    Image s(ZOX_DEPTH_8U, 1, 32, 32), d(ZOX_DEPTH_8U, 1, 32, 32);
    s.fillBytes(200);
    d.fillBytes(0);
    const Isolated run = runIsolated([&] { warpQ(s.get(), d.get(), c.q, 0, ZOX_INTER_NN); });
    EXPECT_TRUE(run.reports.empty());
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool in = x >= c.lo && x <= c.hi && y >= c.lo && y <= c.hi;
        ASSERT_EQ(d.at<uint8_t>(x, y), in ? 200 : 0) << c.lo << ": " << x << "," << y;
      }
  }
}

TEST(WarpWorked, QuadrangleOutsideWritesNothing) {
  Image s(ZOX_DEPTH_8U, 1, 32, 32), d(ZOX_DEPTH_8U, 1, 32, 32);
  s.fillBytes(200);
  d.fillRandom(1);
  // The region ends at column and row 15 while the quadrangle starts at 17, so clipping leaves
  // nothing to draw although the quadrangle lies within the image itself.
  d.setRoi(0, 0, 0, 16, 16);
  const std::vector<uint8_t> before = d.bytes();
  int32_t result = -99;
  const Isolated run = runIsolated([&] {
    result = warpQ(s.get(), d.get(), quadOf({17, 17, 30, 17, 30, 30, 17, 30}), 0, 17);
  });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(d.bytes(), before);
  // Regions wholly outside their images end quietly too.
  d.setRoi(0, 40, 0, 5, 5);
  // This time the region begins at column 40 of a 32-wide image. Unlike the matrix function with a
  // bad source region, this call is expected to return 0 without a report.
  const Isolated run2 = runIsolated([&] {
    result = warpQ(s.get(), d.get(), quadOf({1, 1, 30, 1, 30, 30, 1, 30}), 1, 0);
  });
  EXPECT_TRUE(run2.reports.empty());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(d.bytes(), before);
}

TEST(WarpWorked, PixelsMappedOutsideKeepTheirValues) {
  Image s(ZOX_DEPTH_8U, 1, 40, 30), d(ZOX_DEPTH_8U, 1, 40, 30);
  s.fillBytes(77);
  d.fillBytes(5);
  // Destination columns 0..39 map to source x = -20 .. 59: only those at 0..39 are written.
  const Isolated run = runIsolated([&] {
    warpQ(s.get(), d.get(), quadOf({-20, 0, 59, 0, 59, 29, -20, 29}), 1, 0);
  });
  EXPECT_TRUE(run.reports.empty());
  int written = 0;
  for (int x = 0; x < 40; ++x) {
    // The 40 columns are spread over 79 source units, about 2.03 each. Column 9 maps to -1.77 and
    // is left alone, columns 10 to 29 map to 0.26 up to 38.74 and are written, and column 30 at
    // 40.77 is outside again.
    const double sx = -20 + x * (79.0 / 39.0);
    const bool in = sx >= 0 && sx <= 39;
    if (std::fabs(sx) < 1e-3 || std::fabs(sx - 39) < 1e-3) continue;  // too close to call in floats
    EXPECT_EQ(d.at<uint8_t>(x, 10), in ? 77 : 5) << x;
    written += in;
  }
  // Keeps the test from passing when almost nothing was compared as written.
  EXPECT_GT(written, 10);
}

TEST(WarpWorked, EffectiveModes) {
  // A cubic request on a 3-wide source runs bilinear; 1U always runs nearest.
  Image s(ZOX_DEPTH_8U, 1, 3, 50), d1(ZOX_DEPTH_8U, 1, 20, 20), d2(ZOX_DEPTH_8U, 1, 20, 20);
  s.fillRandom(8);
  d1.fillBytes(0);
  d2.fillBytes(0);
  // The quadrangle stays within the three source columns, so each destination pixel gets a value.
  const QuadBox q = quadOf({0.2, 1, 1.9, 3, 1.7, 40, 0.1, 45});
  runIsolated([&] {
    warpQ(s.get(), d1.get(), q, 1, ZOX_INTER_CUBIC);
    warpQ(s.get(), d2.get(), q, 1, ZOX_INTER_LINEAR);
  });
  EXPECT_EQ(d1.bytes(), d2.bytes());
  Image t(ZOX_DEPTH_8U, 1, 20, 20);
  t.fillBytes(0);
  // Comparing the two calls alone would also pass if both ran in the same wrong mode, so the
  // result is checked against the bilinear reference as well.
  referenceFromSource(s, t, q, ZOX_INTER_LINEAR);
  EXPECT_EQ(d1.bytes(), t.bytes());

  Image b(ZOX_DEPTH_1U, 1, 30, 20), e1(ZOX_DEPTH_1U, 1, 30, 20), e2(ZOX_DEPTH_1U, 1, 30, 20);
  b.fillRandom(9);
  e1.fillBytes(0);
  e2.fillBytes(0);
  const QuadBox q2 = quadOf({1, 2, 27, 1, 25, 18, 3, 17});
  runIsolated([&] {
    // Blending is requested too, and equality with the plain nearest call shows that it has no
    // effect on one-bit images.
    warpQ(b.get(), e1.get(), q2, 0, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS);
    warpQ(b.get(), e2.get(), q2, 0, ZOX_INTER_NN);
  });
  EXPECT_EQ(e1.bytes(), e2.bytes());
}

// ---- against the reference
// ------------------------------------------------------------------------------------

TEST(WarpReference, EveryDepthLayoutModeAndDirection) {
  // Counts the comparisons made, so that a loop that silently runs short is caught at the end.
  int compared = 0;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    for (const Layout &l : kLayouts) {
      for (int32_t flag : {1, 0}) {
        // The quadrangles are sized for the image they lie in: 37 by 29 for the source with flag
        // 1, 41 by 33 for the destination with flag 0.
        const std::vector<QuadBox> quads =
            flag ? quadrangles(37, 29, 21 + depth) : quadrangles(41, 33, 5 + depth);
        for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
          for (size_t qi = 0; qi < quads.size(); ++qi) {
            // The source gets three extra samples and an offset of one, the destination an offset
            // of two, so rows are also tried at uneven positions.
            Image s = makeImage(depth, l, 37, 29, uint32_t(qi * 7 + mode), 3, 1);
            Image d = makeImage(depth, l, 41, 33, uint32_t(qi * 11 + mode + 100), 0, 2);
            if (l.srcCoi) s.setRoi(l.srcCoi, 0, 0, 37, 29);
            if (l.dstCoi) d.setRoi(l.dstCoi, 0, 0, 41, 33);
            // Both regions reach past their images, the source at the bottom and the destination
            // on the right, so clipping is covered as well.
            if (qi % 3 == 1) {  // regions: the warp then works in region coordinates
              s.setRoi(l.srcCoi, 2, 3, 33, 40);
              d.setRoi(l.dstCoi, 3, 4, 40, 25);
            }
            // The same seed as for d makes the starting contents equal. Pixels that must stay
            // untouched are then checked by the same comparison as the written ones.
            Image e = makeImage(depth, l, 41, 33, uint32_t(qi * 11 + mode + 100), 0, 2);
            // The reference reads the region and channel of interest from the image itself, so e
            // needs the same ones as d.
            if (d->roi)
              e.setRoi(d->roi->coi, d->roi->xOffset, d->roi->yOffset, d->roi->width, d->roi->height);
            const Isolated run = runIsolated([&] { warpQ(s.get(), d.get(), quads[qi], flag, mode); });
            // The message is built only when the assertion fails, so reports[0] is not read from
            // an empty list.
            ASSERT_TRUE(run.reports.empty()) << describe(depth, l, flag, mode, qi) << " " << run.reports[0];
            if (flag)
              referenceFromSource(s, e, quads[qi], mode);
            else
              referenceToDest(s, e, quads[qi], mode);
            ASSERT_EQ(d.bytes(), e.bytes()) << describe(depth, l, flag, mode, qi);
            ++compared;
          }
        }
      }
    }
  }
  // Three depths, six layouts, two directions, three modes and ten quadrangles make 1080
  // comparisons. A new layout or quadrangle shape changes these factors.
  EXPECT_EQ(compared, 3 * 6 * 2 * 3 * 10);
}

TEST(WarpReference, OneBitImages) {
  const Layout l{"1U", 1, ZOX_INTERLEAVED, 0, 0, 0};
  for (int32_t flag : {1, 0}) {
    const std::vector<QuadBox> quads = quadrangles(45, 30, 77);
    for (size_t qi = 0; qi < quads.size(); ++qi) {
      Image s = makeImage(ZOX_DEPTH_1U, l, 45, 30, uint32_t(qi));
      Image d = makeImage(ZOX_DEPTH_1U, l, 45, 30, uint32_t(qi + 50));
      Image e = makeImage(ZOX_DEPTH_1U, l, 45, 30, uint32_t(qi + 50));
      // Every second quadrangle runs with regions starting at column 5, which is not a multiple of
      // 8, so the rows begin in the middle of a byte.
      if (qi % 2) {
        d.setRoi(0, 5, 3, 30, 20);
        e.setRoi(0, 5, 3, 30, 20);
      }
      // Bilinear is requested, but the reference is run with nearest neighbour, the mode in which
      // one-bit images are expected to work.
      runIsolated([&] { warpQ(s.get(), d.get(), quads[qi], flag, ZOX_INTER_LINEAR); });
      if (flag)
        referenceFromSource(s, e, quads[qi], ZOX_INTER_NN);
      else
        referenceToDest(s, e, quads[qi], ZOX_INTER_NN);
      ASSERT_EQ(d.bytes(), e.bytes()) << "flag " << flag << " quad " << qi;
    }
  }
}

// Results do not depend on the caller's rounding mode, which the call restores; caller records stay as
// they were.
TEST(WarpFrame, CallerRoundingModeAndRecordsAreLeftAlone) {
  const Layout l = kLayouts[1];
  struct Case {
    int32_t depth, mode;
  };
  const Case cases[] = {{ZOX_DEPTH_16U, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS},
                        {ZOX_DEPTH_8U, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS}};
  for (const Case &c : cases)
    for (int32_t flag : {1, 0})
      for (int caller : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        const QuadBox q = quadOf({2.3, 1.7, 35.1, 3.9, 33.4, 27.2, 1.1, 25.3});
        Image s = makeImage(c.depth, l, 37, 29, 1);
        s.setRoi(0, 1, 1, 35, 27);
        Image d1 = makeImage(c.depth, l, 37, 29, 2), d2 = makeImage(c.depth, l, 37, 29, 2);
        // The regions cover the whole image and so do not limit the drawing; they give the call a
        // region record that it must leave as it was.
        d2.setRoi(0, 0, 0, 37, 29);
        d1.setRoi(0, 0, 0, 37, 29);
        // Taken before any call, so a header changed for the duration of the work and not restored
        // would show.
        const std::vector<uint8_t> srcHeader = headerBytes(s.get()), dstHeader = headerBytes(d2.get());
        int modeAfter = 0;
        // The first run uses the default rounding mode and serves as the expected result for the
        // second.
        runIsolated([&] { warpQ(s.get(), d1.get(), q, flag, c.mode); });
        runIsolated([&] {
          // The mode is changed only around the call under test and read back before anything else
          // can touch it. Returning to FE_TONEAREST matters because the references rely on lrint
          // and nearbyint, whose results follow this mode.
          std::fesetround(caller);
          warpQ(s.get(), d2.get(), q, flag, c.mode);
          modeAfter = std::fegetround();
          std::fesetround(FE_TONEAREST);
        });
        const std::string what =
            describe(c.depth, l, flag, c.mode, 0) + " caller mode " + std::to_string(caller);
        EXPECT_EQ(modeAfter, caller) << what;
        EXPECT_EQ(firstDifference(d1, d2), "") << what;
        EXPECT_EQ(headerBytes(s.get()), srcHeader) << what;
        EXPECT_EQ(headerBytes(d2.get()), dstHeader) << what;
      }
}

// When a report stops the call, the caller receives whatever the error callback returned, not the
// status itself.
TEST(WarpReports, StoppingReportsHandBackTheCallbacksResult) {
  Image s(ZOX_DEPTH_8U, 1, 20, 16), d(ZOX_DEPTH_8U, 1, 20, 16);
  s.fillBytes(1);
  d.fillBytes(2);
  const QuadBox concave = quadOf({0, 0, 10, 0, 3, 3, 0, 10}), good = quadOf({1, 1, 18, 2, 17, 15, 2, 14});
  int32_t result = 0;
  // The callback answers 1 here, so the call returns 1 although the reported status is negative.
  runIsolated([&] { result = warpQ(s.get(), d.get(), concave, 1, 0); }, CallbackReturns::One);
  EXPECT_EQ(result, 1);
  // Go-on reports, then the status test: the status is returned, not the callback's result.
  runIsolated([&] { result = warpQ(s.get(), d.get(), good, 7, 0); }, CallbackReturns::One);
  EXPECT_EQ(result, ZOX_STATUS_BAD_ARG);
  const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  s.setRoi(0, 25, 0, 3, 3);
  // With a callback that answers 0, even this failed call returns 0, so a return value of 0 alone
  // does not prove success.
  runIsolated([&] { result = zoxWarpPerspective(s.get(), d.get(), id, 0, 0); }, CallbackReturns::Zero);
  EXPECT_EQ(result, 0);
  runIsolated([&] { result = zoxWarpPerspective(s.get(), d.get(), id, 0, 0); }, CallbackReturns::One);
  EXPECT_EQ(result, 1);
  // One check after all the calls: none of them may have written to the destination.
  EXPECT_EQ(d.at<uint8_t>(3, 3), 2);
}

// The effective mode follows the source image's full size, not its region: 1U or a width or height of 1
// runs nearest neighbour, cubic on fewer than 4 columns or rows runs bilinear, a narrow region does not
// change the mode.
TEST(WarpWorked, EffectiveModeFollowsTheSourceImageSize) {
  // roiW = 0 means that no region is set. effective is the mode the reference is run with in place
  // of the requested one.
  struct Case {
    int32_t w, h, roiW, roiH, flag, requested, effective;
  };
  // The sizes lie on both sides of each limit: 1 against 3 for bilinear, 3 against 4 for cubic.
  // The rows with a 3-wide region on a 40-wide image keep cubic, which tells image size and region
  // size apart.
  const Case cases[] = {
      {1, 30, 0, 0, 1, ZOX_INTER_LINEAR, ZOX_INTER_NN},
      {30, 1, 0, 0, 1, ZOX_INTER_CUBIC, ZOX_INTER_NN},
      {3, 30, 0, 0, 1, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR},
      {30, 3, 0, 0, 0, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR},
      {4, 4, 0, 0, 1, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
      {40, 30, 3, 20, 1, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
      {40, 30, 3, 2, 0, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
      {40, 30, 0, 0, 0, ZOX_INTER_LINEAR, ZOX_INTER_LINEAR},
  };
  const Layout l = kLayouts[0];
  for (const Case &c : cases) {
    Image s = makeImage(ZOX_DEPTH_8U, l, c.w, c.h, 3);
    if (c.roiW) s.setRoi(0, 1, 1, c.roiW, c.roiH);
    // The source quadrangle is placed relative to these bounds, so it follows the different image
    // sizes and regions.
    const zox::RectBounds sb = clippedBounds(s.get());
    // Flag 1: a quadrangle within the source region, slanted so that every mode gives its own values.
    // Flag 0: a quadrangle in the 24 x 20 destination.
    const QuadBox q = c.flag ? quadOf({sb.left + 0.1, sb.top + 0.2, sb.right - 0.05, sb.top + 0.1,
                                       sb.right - 0.2, sb.bottom - 0.15, sb.left + 0.15, sb.bottom - 0.1})
                             : quadOf({1.3, 2.1, 21.7, 0.8, 22.9, 18.2, 0.4, 17.7});
    for (int32_t antialias : {0, ZOX_WARP_ANTIALIAS}) {
      Image d = makeImage(ZOX_DEPTH_8U, l, 24, 20, 4), e = makeImage(ZOX_DEPTH_8U, l, 24, 20, 4);
      const Isolated run = runIsolated([&] { warpQ(s.get(), d.get(), q, c.flag, c.requested | antialias); });
      ASSERT_TRUE(run.reports.empty()) << c.w << "x" << c.h << " " << run.reports[0];
      if (c.flag) {
        referenceFromSource(s, e, q, c.effective);  // the flag bit is ignored in this direction
      } else {
        referenceToDest(s, e, q, c.effective);
        // The constant 1 is the orientation of the fixed destination quadrangle above. That
        // quadrangle also lies wholly within the 24 by 20 image, as referenceBlend requires.
        if (antialias) referenceBlend(e, q, 1);
      }
      EXPECT_EQ(firstDifference(d, e), "") << c.w << "x" << c.h << " roi " << c.roiW << "x" << c.roiH
                                           << " flag " << c.flag << " mode " << (c.requested | antialias);
    }
  }
}

// Mask images are not consulted: masked source and destination give the unmasked result.
TEST(WarpWorked, MaskImagesAreNotConsulted) {
  const Layout l = kLayouts[1];
  const QuadBox q = quadOf({2.5, 1.5, 30.2, 3.1, 28.7, 22.4, 1.2, 20.9});
  for (int32_t flag : {1, 0}) {
    Image s = makeImage(ZOX_DEPTH_8U, l, 32, 24, 1);
    Image d1 = makeImage(ZOX_DEPTH_8U, l, 32, 24, 2), d2 = makeImage(ZOX_DEPTH_8U, l, 32, 24, 2);
    Image sm(ZOX_DEPTH_1U, 1, 32, 24), dm(ZOX_DEPTH_1U, 1, 32, 24);
    // The source mask has every bit clear and the destination mask half of them, so using either
    // one would visibly change the result.
    sm.fillBytes(0);
    dm.fillBytes(0x0F);
    s.setMask(sm.get());
    d2.setMask(dm.get());
    const Isolated run = runIsolated([&] {
      warpQ(s.get(), d2.get(), q, flag, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
      // The source is shared by both calls, so its mask has to come off before the unmasked run.
      // d1 has had none from the start.
      s.setMask(nullptr);
      warpQ(s.get(), d1.get(), q, flag, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
    });
    EXPECT_TRUE(run.reports.empty());
    EXPECT_EQ(firstDifference(d1, d2), "") << flag;
    // Two calls that both drew nothing would also agree, so the result is compared with an
    // untouched destination too.
    Image untouched = makeImage(ZOX_DEPTH_8U, l, 32, 24, 2);
    EXPECT_NE(firstDifference(d1, untouched), "") << flag;
  }
}

}  // namespace
