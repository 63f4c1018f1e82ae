// zoxBlur: its reports, the fallback to zoxCopy, results against direct box sums over the border-filled
// source, masks, the tiled paths against the plain result, and what the caller keeps (rounding mode, status).
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blur_reference.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zoxtest::CallbackReturns;
using zoxtest::Image;
using zoxtest::Report;
using zoxtest::TileProvider;

// The library function and the reported name are both fixed to zoxBlur here, so a table row gives
// just the status, the context text and the reporting line. Reports that come from zoxCopy are not
// built this way; OneByOneBoxIsTheCopy records those from a real call.
Report blurReport(int32_t status, const char *context, int32_t line) {
  return Report{status, "zoxBlur", context, "zoxBlur", line};
}

// Small integer values keep every single-precision sum exact (32S, 32F); other depths take random bytes.
void fillFor(Image &img, uint32_t seed) {
  const ZoxImage *h = img.get();
  if (h->depth != ZOX_DEPTH_32S && h->depth != ZOX_DEPTH_32F) {
    img.fillRandom(seed);
    return;
  }
  // storeAt writes samples only, so the buffer is cleared first to give any padding between rows a
  // known value.
  img.fillBytes(0);
  // Values run from -1000 to 1000. The largest box in these tests is 50 x 40, so a sum stays
  // within 2000 * 1000 = 2,000,000, well below 2^24 = 16,777,216, up to which float holds every
  // integer.
  std::mt19937 gen(seed);
  // Planar images loop over channels in the outer loop and interleaved ones in the inner loop. One
  // of the two counts is 1, so p + c visits each channel once, zero-based as storeAt expects.
  const int32_t planes = h->dataOrder == ZOX_PLANAR ? h->nChannels : 1;
  const int32_t perPlane = h->dataOrder == ZOX_PLANAR ? 1 : h->nChannels;
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t y = 0; y < h->height; ++y)
      for (int32_t x = 0; x < h->width; ++x)
        for (int32_t c = 0; c < perPlane; ++c)
          blurref::storeAt(img, x, y, p + c, double(int32_t(gen() % 2001) - 1000));
}

// An image whose pixel bytes equal another's (the same geometry and row step).
Image sameAs(const Image &img) {
  const ZoxImage *h = img.get();
  // The temporary image has the same geometry but no extra row bytes. Subtracting its row step
  // from the original's leaves the extra bytes the original was built with, and the copy must have
  // them too so that both row steps agree.
  Image c(h->depth, h->nChannels, h->width, h->height, h->dataOrder, h->alignment, h->alphaChannel,
          h->widthStep - zoxtest::Image(h->depth, h->nChannels, h->width, h->height, h->dataOrder,
                                        h->alignment, h->alphaChannel)
                             ->widthStep);
  // A raw copy works only because the row steps were made equal above; with another step the rows
  // would shift and the read could run past the copy's buffer.
  std::memcpy(c.data(), img.data(), img.dataSize());
  for (int i = 0; i < 4; ++i) {
    c->borderMode[i] = h->borderMode[i];
    c->borderValue[i] = h->borderValue[i];
  }
  // The mask is not carried over. Callers that need it attach the original's maskImage to the copy
  // themselves.
  if (h->roi) c.setRoi(h->roi->coi, h->roi->xOffset, h->roi->yOffset, h->roi->width, h->roi->height);
  return c;
}

// The mask function to pass to blurInto when no image has a mask.
auto everywhere = [](int32_t, int32_t) { return true; };

// The call works on the overlap of the two processed rectangles, aligned at their top-left
// corners. A source 36 wide with a ROI at x 30 of width 20 offers 36 - 30 = 6 columns, so a
// destination 20 wide still gets only 6.
int32_t processedWidth(const ZoxImage *a, const ZoxImage *b) {
  return std::min(blurref::rectOf(a).w, blurref::rectOf(b).w);
}
int32_t processedHeight(const ZoxImage *a, const ZoxImage *b) {
  return std::min(blurref::rectOf(a).h, blurref::rectOf(b).h);
}

// ---- reports -------------------------------------------------------------------------------------------
struct ReportCase {
  const char *what;
  // Changes the three valid images, which are built anew for each case, so that the one check
  // under test fails.
  std::function<void(Image &src, Image &dst, Image &mask)> setup;
  int32_t nCols, nRows, anchorX, anchorY;
  std::vector<Report> expected;
  // Null pointers need flags because setup can only alter images that exist. The defaults let the
  // other rows leave both out.
  bool nullSrc = false, nullDst = false;
};

// Each row expects exactly one report, so a call that went on checking after its first failure
// would add reports and fail the comparison. The rows need arguments that pass the checks reported
// from earlier lines, or a different report would come first.
TEST(Blur, ReportsEachFailedCheckOnce) {
  const std::vector<ReportCase> cases = {
      {"null source",
       [](Image &, Image &, Image &) {},
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_NULL_HEADER, "Incorrect Image", 383)},
       true,
       false},
      {"null destination",
       [](Image &, Image &, Image &) {},
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_NULL_HEADER, "Incorrect Image", 384)},
       false,
       true},
      {"source without data or tiles",
       [](Image &s, Image &, Image &) { s->imageData = nullptr; },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_NO_DATA, "Incorrect Image", 383)}},
      {"destination ROI of width 0",
       [](Image &, Image &d, Image &) { d.setRoi(0, 0, 0, 0, 4); },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ROI_SIZE, "Incorrect Image", 384)}},
      {"source mask of depth 8U",
       [](Image &s, Image &, Image &m) {
         // The replacement comes before setMask, so that the source receives the header of the 8U
         // image and not that of the 1-bit image it replaces.
         m = Image(ZOX_DEPTH_8U, 1, 12, 10);
         s.setMask(m.get());
       },
       3,
       3,
       1,
       1,
       {blurReport(-117, "Incorrect Image", 383)}},
      {"depths differ",
       [](Image &s, Image &, Image &) { s->depth = ZOX_DEPTH_8S; },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ARG, "(srcImage->depth!=dstImage->depth)", 385)}},
      {"nRows < 0",
       [](Image &, Image &, Image &) {},
       3,
       -1,
       0,
       0,
       {blurReport(ZOX_STATUS_BAD_ARG, "(nRows<0||nCols<0)", 386)}},
      {"nCols < 0",
       [](Image &, Image &, Image &) {},
       -3,
       3,
       0,
       0,
       {blurReport(ZOX_STATUS_BAD_ARG, "(nRows<0||nCols<0)", 386)}},
      {"anchorX < 0",
       [](Image &, Image &, Image &) {},
       3,
       3,
       -1,
       0,
       {blurReport(ZOX_STATUS_BAD_ARG, "(anchorX<0||anchorY<0)", 387)}},
      {"anchorY < 0",
       [](Image &, Image &, Image &) {},
       3,
       3,
       0,
       -1,
       {blurReport(ZOX_STATUS_BAD_ARG, "(anchorX<0||anchorY<0)", 387)}},
      {"anchorX >= nCols",
       [](Image &, Image &, Image &) {},
       3,
       3,
       3,
       0,
       {blurReport(ZOX_STATUS_BAD_ARG, "(anchorX>=nCols||anchorY>=nRows)", 388)}},
      {"anchorY >= nRows",
       [](Image &, Image &, Image &) {},
       3,
       2,
       0,
       2,
       {blurReport(ZOX_STATUS_BAD_ARG, "(anchorX>=nCols||anchorY>=nRows)", 388)}},
      {"nCols 0 with anchor 0 fails the anchor check",
       [](Image &, Image &, Image &) {},
       0,
       3,
       0,
       0,
       {blurReport(ZOX_STATUS_BAD_ARG, "(anchorX>=nCols||anchorY>=nRows)", 388)}},
      {"destination's only channel is alpha",
       [](Image &, Image &d, Image &) { d->alphaChannel = 1; },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 400)}},
      {"source's only channel is alpha",
       [](Image &s, Image &, Image &) { s->alphaChannel = 1; },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 403)}},
      {"both: the destination first",
       [](Image &s, Image &d, Image &) {
         // Both images are at fault, yet only the destination's report is expected, which pins
         // down the order of the two checks and the stop after the first.
         s->alphaChannel = 1;
         d->alphaChannel = 1;
       },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 400)}},
      {"source coi 2 against a three-channel destination",
       [](Image &s, Image &d, Image &) {
         // Three channels are needed for a coi of 2. The source then offers one channel while the
         // destination, without a coi, takes three, so the counts disagree. The ROI is set last
         // because it belongs to the image being replaced.
         s = Image(ZOX_DEPTH_8U, 3, 12, 10);
         d = Image(ZOX_DEPTH_8U, 3, 12, 10);
         s.setRoi(2, 0, 0, 12, 10);
       },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_CHANNELS, "bad channel's number", 406)}},
      {"source mask whose channel is alpha",
       [](Image &s, Image &, Image &m) {
         // Marking the mask's only channel as alpha leaves it no channel to be read from.
         m->alphaChannel = 1;
         s.setMask(m.get());
       },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 409)}},
      {"destination mask whose channel is alpha",
       [](Image &, Image &d, Image &m) {
         m->alphaChannel = 1;
         d.setMask(m.get());
       },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ALPHA, "bad alpha channel's number", 412)}},
      {"data orders differ",
       [](Image &s, Image &d, Image &) {
         // One-channel images may differ in data order without a report, as
         // OneChannelImagesOfEitherOrder checks, so this case has to use three channels.
         s = Image(ZOX_DEPTH_8U, 3, 12, 10, ZOX_PLANAR);
         d = Image(ZOX_DEPTH_8U, 3, 12, 10, ZOX_INTERLEAVED);
       },
       3,
       3,
       1,
       1,
       {blurReport(ZOX_STATUS_BAD_ARG, "(srcImage->dataOrder!=dstImage->dataOrder)", 414)}},
      {"a window too large to describe",
       [](Image &, Image &, Image &) {},
       0x7FFFFFFF,
       3,
       0,
       1,
       {blurReport(ZOX_STATUS_NO_MEMORY, "Allocation failure", 530)}},
      {"a window of 2^31 rows",
       [](Image &, Image &, Image &) {},
       2,
       0x7FFFFFF8,
       0,
       0,
       {blurReport(ZOX_STATUS_NO_MEMORY, "Allocation failure", 530)}},
  };
  for (const ReportCase &c : cases) {
    Image src(ZOX_DEPTH_8U, 1, 12, 10), dst(ZOX_DEPTH_8U, 1, 12, 10), mask(ZOX_DEPTH_1U, 1, 12, 10);
    mask.fillBytes(0xFF);
    src.fillRandom(1);
    dst.fillRandom(2);
    c.setup(src, dst, mask);
    // setup may have replaced an image, so the contents are filled again. The source is skipped
    // when its data pointer was cleared, as there is nothing to write to.
    if (src->imageData) src.fillRandom(1);
    dst.fillRandom(2);
    // Taken after the last fill, since an earlier snapshot would differ from the destination even
    // if the call wrote nothing.
    const std::vector<uint8_t> before = dst.bytes();
    const zoxtest::Isolated r = zoxtest::runIsolated([&] {
      zoxBlur(c.nullSrc ? nullptr : src.get(), c.nullDst ? nullptr : dst.get(), c.nCols, c.nRows, c.anchorX,
              c.anchorY);
    });
    EXPECT_EQ(r.reports, c.expected) << c.what;
    // With a single report the status left behind must be that report's own. front() requires
    // every row to list at least one expected report.
    EXPECT_EQ(r.finalStatus, c.expected.front().status) << c.what;
    EXPECT_TRUE(dst.bytes() == before) << c.what << ": the destination changed";
  }
}

// A 1 x 1 box is a copy: the same reports, the same pixels as zoxCopy.
TEST(Blur, OneByOneBoxIsTheCopy) {
  struct Case {
    const char *what;
    std::function<void(Image &, Image &)> setup;
  } cases[] = {
      {"plain with ROIs",
       [](Image &s, Image &d) {
         // The source offers 7 x 5 pixels. The destination ROI of 9 x 9 starts at row 3 of 10 and
         // is cut to 9 x 7, so the rectangles differ in both size and position.
         s.setRoi(0, 2, 1, 7, 5);
         d.setRoi(0, 0, 3, 9, 9);
       }},
      {"coi to coi",
       [](Image &s, Image &d) {
         s.setRoi(2, 0, 0, 12, 10);
         d.setRoi(3, 1, 1, 5, 5);
       }},
      {"origins differ", [](Image &s, Image &) { s->origin = 1; }},
      {"orders differ (the copy's own report)", [](Image &s, Image &) { s->dataOrder = ZOX_PLANAR; }},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> results[2];
    std::vector<Report> reports[2];
    // Pass 0 runs zoxCopy and pass 1 runs zoxBlur. Both rebuild their images from the same seeds
    // and the same setup, so any difference in the results comes from the call.
    for (int viaBlur = 0; viaBlur < 2; ++viaBlur) {
      Image src(ZOX_DEPTH_8U, 3, 12, 10), dst(ZOX_DEPTH_8U, 3, 12, 10);
      src.fillRandom(5);
      dst.fillRandom(6);
      c.setup(src, dst);
      const zoxtest::Isolated r = zoxtest::runIsolated([&] {
        if (viaBlur)
          zoxBlur(src.get(), dst.get(), 1, 1, 0, 0);
        else
          zoxCopy(src.get(), dst.get());
      });
      results[viaBlur] = dst.bytes();
      reports[viaBlur] = r.reports;
    }
    // Whole reports are compared, so a failure met through the fallback must look exactly as if
    // the caller had used zoxCopy directly.
    EXPECT_EQ(reports[1], reports[0]) << c.what;
    EXPECT_TRUE(results[1] == results[0]) << c.what;
  }
}

// ---- results against direct sums ----------------------------------------------------------------------
const int32_t kAllDepths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                              ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};

void randomBorders(Image &img, std::mt19937 &gen) {
  const int32_t sides[] = {ZOX_EDGE_TOP, ZOX_EDGE_BOTTOM, ZOX_EDGE_LEFT, ZOX_EDGE_RIGHT};
  // The mode is one of 0 to 3 and the constant lies between -50 and 150. Negative constants
  // exercise the narrowing to the sample type: for 8U, sampleAt turns -50 into 206.
  for (int32_t side : sides) img.setBorder(int32_t(gen() % 4), side, int32_t(gen() % 201) - 50);
}

TEST(Blur, EqualsDirectBoxSumsOverTheBorderFilledSource) {
  // The fixed seed makes the cases repeatable. Every draw below comes from this one generator, so
  // adding or moving a draw changes all the cases after it.
  std::mt19937 gen(2024);
  for (int32_t depth : kAllDepths) {
    for (int run = 0; run < 18; ++run) {
      const bool oneBit = depth == ZOX_DEPTH_1U;
      const int32_t channels = oneBit ? 1 : int32_t(1 + gen() % 4);
      // Alpha, when present, is the last channel. With 4 channels, rectOf then counts 3 to process
      // unless a coi picks one.
      const int32_t alpha = (channels > 1 && gen() % 3 == 0) ? channels : 0;
      const int32_t order = int32_t(gen() % 2);
      const int32_t sw = int32_t(1 + gen() % 36), sh = int32_t(1 + gen() % 24);
      Image src(depth, channels, sw, sh, order, 4 << (gen() % 4), alpha, 0, 0);
      fillFor(src, uint32_t(run * 31 + depth));
      randomBorders(src, gen);
      int32_t coi = 0;
      if (gen() % 2) {
        coi = (channels > 1 && gen() % 2) ? int32_t(1 + gen() % channels) : 0;
        // The offsets stay inside the image, so at least one pixel is left, while the size may
        // pass the edge and is clipped. Boxes still read real pixels outside the ROI: sampleAt
        // applies borders only past the edges of the image itself.
        src.setRoi(coi, int32_t(gen() % sw), int32_t(gen() % sh), int32_t(1 + gen() % sw),
                   int32_t(1 + gen() % sh));
      }
      const int32_t dw = int32_t(1 + gen() % 36), dh = int32_t(1 + gen() % 24);
      Image dst(depth, channels, dw, dh, order, 4, alpha, oneBit ? 1 : 2 * (depth & 0x3F) / 8, 1);
      dst.fillRandom(uint32_t(run));
      // A source with a coi supplies one channel, so the destination must select one too or the
      // call could end in a channel count report. The two selected channels need not be the same.
      if (gen() % 2 || coi)
        dst.setRoi(coi ? int32_t(1 + gen() % channels) : 0, int32_t(gen() % dw), int32_t(gen() % dh),
                   int32_t(1 + gen() % dw), int32_t(1 + gen() % dh));
      // The big boxes go up to 50 x 40 against images of at most 36 x 24, so one box can cross
      // opposite borders, and mirrored or repeated coordinates can go round more than once.
      const bool big = gen() % 4 == 0;  // boxes larger than the image
      int32_t nCols = int32_t(1 + gen() % (big ? 50 : 7)), nRows = int32_t(1 + gen() % (big ? 40 : 7));
      // A 1 x 1 box is handled as a copy and has its own test, so it is widened to 2 x 1.
      if (nCols * nRows == 1) nCols = 2;
      // Drawing the anchor modulo the box size keeps it from 0 to size - 1, the range the argument
      // checks accept.
      const int32_t ax = int32_t(gen() % nCols), ay = int32_t(gen() % nRows);
      // The reference starts from the destination as it was before the call, so the final
      // comparison also catches writes outside the processed rectangle or to channels left out.
      Image expected = sameAs(dst);
      const int32_t w = processedWidth(src.get(), dst.get()), h = processedHeight(src.get(), dst.get());
      blurref::blurInto(src, expected, nCols, nRows, ax, ay, w, h, everywhere);
      const zoxtest::Isolated r =
          zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), nCols, nRows, ax, ay); });
      std::ostringstream what;
      what << "depth " << depth << " run " << run << ": src " << sw << "x" << sh << " dst " << dw << "x" << dh
           << " channels " << channels << " alpha " << alpha << " order " << order << " coi " << coi
           << " box " << nCols << "x" << nRows << " anchor " << ax << "," << ay;
      EXPECT_TRUE(r.reports.empty()) << what.str() << ": " << (r.reports.empty() ? Report{} : r.reports[0]);
      // An assertion rather than an expectation: the first wrong image ends the test, and its
      // message gives the shape that failed.
      ASSERT_TRUE(dst.bytes() == expected.bytes()) << what.str();
    }
  }
}

// A ROI that starts at or past its image's edge leaves nothing to do.
TEST(Blur, RoiPastTheEdgeWritesNothing) {
  // Offsets are legal but leave no pixels: on the 12 x 10 image, x 12 gives a width of min(4, 12 -
  // 12) = 0 and y 11 a height of min(4, 10 - 11) = -1. The call must treat both as nothing to do
  // and report nothing.
  struct Case {
    bool onSource;
    int32_t x, y;
  } cases[] = {{true, 12, 0}, {true, 0, 10}, {false, 12, 0}, {false, 3, 11}};
  for (const Case &c : cases) {
    Image src(ZOX_DEPTH_8U, 1, 12, 10), dst(ZOX_DEPTH_8U, 1, 12, 10);
    src.fillRandom(1);
    dst.fillRandom(2);
    (c.onSource ? src : dst).setRoi(0, c.x, c.y, 4, 4);
    const std::vector<uint8_t> before = dst.bytes();
    const zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), 3, 3, 1, 1); });
    EXPECT_TRUE(r.reports.empty());
    EXPECT_TRUE(dst.bytes() == before) << c.x << "," << c.y;
  }
}

// One-channel images may differ in data order: both layouts address the same samples.
TEST(Blur, OneChannelImagesOfEitherOrder) {
  Image src(ZOX_DEPTH_16U, 1, 20, 9, ZOX_PLANAR), dst(ZOX_DEPTH_16U, 1, 20, 9, ZOX_INTERLEAVED);
  src.fillRandom(3).setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0);
  dst.fillRandom(4);
  Image expected = sameAs(dst);
  // Anchor 1,2 places the 4 x 3 box over columns i - 1 to i + 2 and rows j - 2 to j, so the
  // mirrored border is used at the left, right and top but not at the bottom.
  blurref::blurInto(src, expected, 4, 3, 1, 2, 20, 9, everywhere);
  const zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), 4, 3, 1, 2); });
  EXPECT_TRUE(r.reports.empty());
  EXPECT_TRUE(dst.bytes() == expected.bytes());
}

// ---- masks ---------------------------------------------------------------------------------------------
// Masks with whole bytes 0x00 and 0xFF and mixed bytes, read from their own ROI's top-left; only pixels
// whose bits are 1 in every mask change.
TEST(Blur, OnlyPixelsUnderSetMaskBitsChange) {
  struct Case {
    int32_t depth, channels, order;
    bool srcMask, dstMask;
  } cases[] = {
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, true, false}, {ZOX_DEPTH_8U, 3, ZOX_PLANAR, false, true},
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, true, true},  {ZOX_DEPTH_16S, 1, ZOX_INTERLEAVED, true, true},
      {ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, true, false}, {ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, true, true},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, true, true},      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, false, true},
      {ZOX_DEPTH_32S, 2, ZOX_PLANAR, true, false},
  };
  uint32_t seed = 50;
  for (const Case &c : cases) {
    // The width 41 is five whole mask bytes and one bit more, so each row ends inside a byte.
    const int32_t W = 41, H = 9;
    Image src(c.depth, c.channels, W, H, c.order), dst(c.depth, c.channels, W + 3, H + 2, c.order);
    fillFor(src, seed++);
    src.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    // The ROI at 2,1 fits the larger destination exactly, to the right and at the bottom, and
    // leaves two columns and one row before it that must stay unchanged.
    dst.fillRandom(seed++).setRoi(0, 2, 1, W, H);
    // Masks larger than the rectangle, with ROIs, row patterns 0x00 / 0xFF / mixed.
    Image sm(ZOX_DEPTH_1U, 1, W + 20, H + 4), dm(ZOX_DEPTH_1U, 1, W + 9, H + 3);
    sm.fillRandom(seed++);
    dm.fillRandom(seed++);
    for (int32_t y = 0; y < H + 3; ++y)
      for (int32_t b = 0; b < 3; ++b) {
        sm.data()[y * sm->widthStep + b] = uint8_t(y % 3 == 0 ? 0x00 : (y % 3 == 1 ? 0xFF : sm.data()[b]));
        // Byte 1 holds pixels 8 to 15, where this mask's ROI starts, so it lets the first eight
        // pixels of each processed row through. Bytes 2 and 3 keep their random bits.
        dm.data()[y * dm->widthStep + 1 + b] = uint8_t(b == 0 ? 0xFF : dm.data()[y * dm->widthStep + 1 + b]);
      }
    // A mask's ROI origin lines up with the top-left of the processed rectangle, not with the
    // image's own coordinates. Pixel i, j therefore uses bit 8 + i, 1 + j here and bit 8 + i, j in
    // the destination's mask, as the function given to blurInto repeats.
    sm.setRoi(0, 8, 1, W + 12, H + 3);
    dm.setRoi(0, 8, 0, W, H + 3);
    if (c.srcMask) src.setMask(sm.get());
    if (c.dstMask) dst.setMask(dm.get());
    // When both images have masks the two must be combined. The snapshots show that this is not
    // done by writing into one of the caller's masks.
    const std::vector<uint8_t> smBefore = sm.bytes(), dmBefore = dm.bytes();
    Image expected = sameAs(dst);
    blurref::blurInto(src, expected, 5, 3, 2, 1, W, H, [&](int32_t i, int32_t j) {
      return (!c.srcMask || sm.bit(8 + i, 1 + j)) && (!c.dstMask || dm.bit(8 + i, j));
    });
    const zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxBlur(src.get(), dst.get(), 5, 3, 2, 1); });
    EXPECT_TRUE(r.reports.empty()) << c.depth;
    EXPECT_TRUE(dst.bytes() == expected.bytes())
        << "depth " << c.depth << " channels " << c.channels << " masks " << c.srcMask << c.dstMask;
    EXPECT_TRUE(sm.bytes() == smBefore && dm.bytes() == dmBefore) << "a mask changed";
  }
}

// ---- tiled paths ---------------------------------------------------------------------------------------
struct TileCase {
  // kTileCases fills these fields by position, so a field added or moved here must be added or
  // moved in every row of that table. tw and th are the tile size in pixels.
  int32_t depth, channels, alpha, order, width, height, tw, th;
  int32_t nCols, nRows, ax, ay;
  int32_t borderMode;
  bool roi, mask;
  // Labels a failing case. The alpha channel is not printed, so look it up in the table when it
  // matters.
  std::string str() const {
    std::ostringstream os;
    os << "depth " << depth << " channels " << channels << " order " << order << " " << width << "x" << height
       << " tiles " << tw << "x" << th << " box " << nCols << "x" << nRows << " anchor " << ax << "," << ay
       << " border " << borderMode << " roi " << roi << " mask " << mask;
    return os.str();
  }
};

// Many sizes are not multiples of the tile size: 50 x 37 with 16 x 8 tiles leaves a last column of
// 2 pixels and a last row of 5. In the far-reaching group, a box 21 wide with anchor 17 reads 17
// pixels to the left, past two whole 8-pixel tiles, and 3 to the right.
const TileCase kTileCases[] = {
    {ZOX_DEPTH_8U, 3, 0, ZOX_INTERLEAVED, 50, 37, 16, 8, 3, 3, 1, 1, ZOX_BORDER_CLAMP, false, false},
    {ZOX_DEPTH_8U, 3, 0, ZOX_INTERLEAVED, 50, 37, 16, 8, 5, 5, 2, 2, ZOX_BORDER_FILL, true, true},
    {ZOX_DEPTH_8U, 1, 0, ZOX_INTERLEAVED, 45, 30, 24, 16, 7, 2, 6, 0, ZOX_BORDER_MIRROR, true, false},
    {ZOX_DEPTH_8U, 4, 4, ZOX_PLANAR, 40, 30, 16, 16, 4, 6, 0, 5, ZOX_BORDER_REPEAT, false, true},
    {ZOX_DEPTH_16S, 2, 0, ZOX_PLANAR, 33, 27, 8, 8, 3, 4, 2, 1, ZOX_BORDER_CLAMP, true, false},
    {ZOX_DEPTH_32F, 3, 0, ZOX_INTERLEAVED, 48, 20, 16, 8, 3, 3, 1, 1, ZOX_BORDER_FILL, false, false},
    {ZOX_DEPTH_32F, 3, 0, ZOX_PLANAR, 48, 20, 24, 8, 5, 3, 4, 2, ZOX_BORDER_MIRROR, true, true},
    {ZOX_DEPTH_32S, 1, 0, ZOX_INTERLEAVED, 30, 30, 8, 16, 3, 5, 1, 4, ZOX_BORDER_CLAMP, false, true},
    {ZOX_DEPTH_1U, 1, 0, ZOX_INTERLEAVED, 70, 25, 16, 8, 3, 3, 1, 1, ZOX_BORDER_FILL, true, true},
    {ZOX_DEPTH_16U, 1, 0, ZOX_INTERLEAVED, 40, 40, 8, 8, 3, 3, 1, 1, ZOX_BORDER_CLAMP, false, false},
    // Boxes that reach more than one tile beyond the tile being computed.
    {ZOX_DEPTH_8U, 1, 0, ZOX_INTERLEAVED, 48, 40, 8, 8, 21, 19, 17, 15, ZOX_BORDER_CLAMP, false, false},
    {ZOX_DEPTH_8U, 3, 0, ZOX_INTERLEAVED, 40, 33, 8, 8, 30, 3, 28, 2, ZOX_BORDER_FILL, true, true},
    {ZOX_DEPTH_16U, 1, 0, ZOX_INTERLEAVED, 32, 32, 8, 8, 2, 25, 0, 24, ZOX_BORDER_CLAMP, false, false},
    {ZOX_DEPTH_32F, 3, 0, ZOX_INTERLEAVED, 40, 24, 16, 8, 40, 30, 20, 15, ZOX_BORDER_CLAMP, false, false},
    // Small boxes that wrap around or fold back over the image's far side.
    {ZOX_DEPTH_8U, 1, 0, ZOX_INTERLEAVED, 40, 24, 8, 8, 3, 3, 1, 1, ZOX_BORDER_REPEAT, false, false},
    {ZOX_DEPTH_8U, 1, 0, ZOX_INTERLEAVED, 24, 24, 8, 8, 31, 3, 2, 1, ZOX_BORDER_MIRROR, false, false},
    {ZOX_DEPTH_16S, 1, 0, ZOX_INTERLEAVED, 24, 24, 8, 8, 5, 33, 2, 1, ZOX_BORDER_REPEAT, true, false},
};

struct TiledFixture {
  // The masks are members so that they live as long as the images whose headers refer to them.
  Image src, dst, srcMask, dstMask;
  explicit TiledFixture(const TileCase &c, uint32_t seed)
      : src(c.depth, c.channels, c.width, c.height, c.order, 4, c.alpha),
        dst(c.depth, c.channels, c.width + 5, c.height + 3, c.order, 4, c.alpha,
            c.depth == ZOX_DEPTH_1U ? 3 : 2 * (c.depth & 0x3F) / 8 + 4),
        srcMask(ZOX_DEPTH_1U, 1, c.width, c.height),
        dstMask(ZOX_DEPTH_1U, 1, c.width + 5, c.height + 3) {
    fillFor(src, seed);
    dst.fillRandom(seed + 1);
    srcMask.fillRandom(seed + 2);
    dstMask.fillRandom(seed + 3);
    src.setBorder(c.borderMode, ZOX_EDGE_ALL, 77);
    if (c.roi) {
      // The ROI offsets do not fall on tile boundaries, so the work starts inside a tile, and at
      // different places in source and destination. The overlap is width - 6 by height - 6, for
      // example 44 x 31 for a 50 x 37 source.
      src.setRoi(0, 3, 5, c.width - 4, c.height - 6);
      dst.setRoi(0, 9, 2, c.width - 6, c.height - 3);
    }
    if (c.mask) {
      src.setMask(srcMask.get());
      dst.setMask(dstMask.get());
    }
  }
};

// Tiled sources, destinations and in-place work give the plain result; every tile is released; the
// callers' headers are left alone.
TEST(Blur, TiledPathsEqualThePlainResult) {
  uint32_t seed = 300;
  for (const TileCase &c : kTileCases) {
    // The fixture uses the seeds from seed to seed + 3, so steps of 10 keep the contents of two
    // cases from sharing one.
    TiledFixture f(c, seed += 10);
    // Plain result, checked against the direct sums.
    Image expected = sameAs(f.dst);
    {
      const int32_t w = processedWidth(f.src.get(), f.dst.get()),
                    h = processedHeight(f.src.get(), f.dst.get());
      blurref::blurInto(f.src, expected, c.nCols, c.nRows, c.ax, c.ay, w, h, [&](int32_t i, int32_t j) {
        return !c.mask || (f.srcMask.bit(i, j) && f.dstMask.bit(i, j));
      });
      Image plain = sameAs(f.dst);
      plain.setMask(f.dst->maskImage);
      zoxtest::Isolated r =
          zoxtest::runIsolated([&] { zoxBlur(f.src.get(), plain.get(), c.nCols, c.nRows, c.ax, c.ay); });
      EXPECT_TRUE(r.reports.empty()) << c.str();
      // This is asserted before any tiled call: once it holds, a later mismatch in the case points
      // to the tiled path rather than to the arithmetic or the reference.
      ASSERT_TRUE(plain.bytes() == expected.bytes()) << "plain: " << c.str();
    }
    // Path 2: tiled source.
    {
      TileProvider ts(f.src, c.tw, c.th);
      Image out = sameAs(f.dst);
      out.setMask(f.dst->maskImage);
      // The header is saved as bytes and compared after the call, so any field the blur changes
      // for its own use has to be put back before it returns.
      const std::vector<uint8_t> header = zoxtest::headerBytes(ts.get());
      zoxtest::Isolated r =
          zoxtest::runIsolated([&] { zoxBlur(ts.get(), out.get(), c.nCols, c.nRows, c.ax, c.ay); });
      EXPECT_TRUE(r.reports.empty()) << c.str();
      EXPECT_EQ(ts.protocolError(), "") << c.str();
      EXPECT_TRUE(zoxtest::headerBytes(ts.get()) == header) << c.str();
      ASSERT_TRUE(out.bytes() == expected.bytes()) << "tiled source: " << c.str();
    }
    // Path 3: tiled destination, from a plain and from a tiled source.
    for (bool tiledSource : {false, true}) {
      // Both providers are made anew for each pass, because the destination provider holds the
      // results of the pass before.
      TileProvider ts(f.src, c.tw, c.th);
      TileProvider td(f.dst, c.tw, c.th);
      zoxtest::Isolated r = zoxtest::runIsolated(
          [&] { zoxBlur(tiledSource ? ts.get() : f.src.get(), td.get(), c.nCols, c.nRows, c.ax, c.ay); });
      EXPECT_TRUE(r.reports.empty()) << c.str();
      EXPECT_EQ(td.protocolError(), "") << c.str();
      EXPECT_EQ(ts.protocolError(), "") << c.str();
      // out starts from the same bytes as expected did, so whatever toPlain leaves alone already
      // matches.
      Image out = sameAs(f.dst);
      td.toPlain(out);
      ASSERT_TRUE(out.bytes() == expected.bytes())
          << "tiled destination (source tiled " << tiledSource << "): " << c.str();
    }
    // Path 4 against the plain in-place result, itself checked against the direct sums over the original.
    {
      Image original = sameAs(f.src);
      original.setMask(f.src->maskImage);
      Image inPlaceExpected = sameAs(f.src);
      const int32_t w = blurref::rectOf(f.src.get()).w, h = blurref::rectOf(f.src.get()).h;
      // The sums read f.src while the results go to a separate copy. In one shared image, later
      // boxes would pick up pixels that were already blurred, which is just what the in-place call
      // must avoid. Only the source's mask counts, as one image plays both parts.
      blurref::blurInto(f.src, inPlaceExpected, c.nCols, c.nRows, c.ax, c.ay, w, h,
                        [&](int32_t i, int32_t j) { return !c.mask || f.srcMask.bit(i, j); });
      Image plain = sameAs(f.src);
      plain.setMask(f.src->maskImage);
      zoxtest::Isolated r =
          zoxtest::runIsolated([&] { zoxBlur(plain.get(), plain.get(), c.nCols, c.nRows, c.ax, c.ay); });
      EXPECT_TRUE(r.reports.empty()) << c.str();
      ASSERT_TRUE(plain.bytes() == inPlaceExpected.bytes()) << "plain in place: " << c.str();

      TileProvider t(original, c.tw, c.th);
      r = zoxtest::runIsolated([&] { zoxBlur(t.get(), t.get(), c.nCols, c.nRows, c.ax, c.ay); });
      EXPECT_TRUE(r.reports.empty()) << c.str();
      EXPECT_EQ(t.protocolError(), "") << c.str();
      Image out = sameAs(f.src);
      t.toPlain(out);
      ASSERT_TRUE(out.bytes() == inPlaceExpected.bytes()) << "tiled in place: " << c.str();
    }
  }
}

// The in-place path holds each result back R + 2 tiles (columns outer, rows inner) when the boxes reach no
// further than the neighbouring tiles, then writes the remaining ring slots back in slot order.
TEST(Blur, InPlaceWriteBackOrder) {
  // Constant, clamped and mirrored borders: a 3 x 3 box reads nothing beyond the neighbouring tiles.
  for (int32_t border : {ZOX_BORDER_FILL, ZOX_BORDER_CLAMP, ZOX_BORDER_MIRROR}) {
    Image img(ZOX_DEPTH_8U, 1, 32, 24);  // 4 x 3 tiles of 8 x 8: R = 3, a ring of 5 slots
    img.fillRandom(8).setBorder(border, ZOX_EDGE_ALL, 9);
    // Tile n is number 3 * column + row and its last neighbour is n + 4, so its original pixels
    // are needed until tile n + 4 is computed. Five slots allow for that: the result of tile 5
    // takes slot 0, and tile 0 can then be written.
    TileProvider t(img, 8, 8);
    zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxBlur(t.get(), t.get(), 3, 3, 1, 1); });
    ASSERT_TRUE(r.reports.empty());
    ASSERT_EQ(t.protocolError(), "");
    std::vector<std::pair<int32_t, int32_t>> writes;
    for (const zoxtest::TileEvent &e : t.events())
      if (e.mode == ZOX_TILE_WRITE) writes.push_back({e.tileX, e.tileY});
    // Tiles 0..6 leave the ring as tiles 5..11 take their slots; slots 0..4 then hold tiles 10, 11, 7, 8, 9.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {3, 1}, {3, 2}, {2, 1}, {2, 2}, {3, 0}};
    EXPECT_EQ(writes, expected) << "border " << border;
  }
  // Repeated borders wrap the right edge onto the left columns: every result waits until the end and is
  // then written back in visiting order.
  Image img(ZOX_DEPTH_8U, 1, 32, 24);
  // A box at the right edge wraps to column 0, so the originals of the first tile column are
  // needed until the last column is done, and a ring of five slots would overwrite them too early.
  img.fillRandom(8).setBorder(ZOX_BORDER_REPEAT, ZOX_EDGE_ALL, 0);
  TileProvider t(img, 8, 8);
  zoxtest::runIsolated([&] { zoxBlur(t.get(), t.get(), 3, 3, 1, 1); });
  std::vector<std::pair<int32_t, int32_t>> writes, expected;
  for (const zoxtest::TileEvent &e : t.events())
    if (e.mode == ZOX_TILE_WRITE) writes.push_back({e.tileX, e.tileY});
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 3; ++y) expected.push_back({x, y});
  EXPECT_EQ(writes, expected);
  // firstWrite starts past the last event so that the minimum works. A run without writes would
  // pass the comparison below, but the check of the write list above would already have failed.
  std::size_t lastRead = 0, firstWrite = t.events().size();
  for (std::size_t i = 0; i < t.events().size(); ++i) {
    if (t.events()[i].mode == ZOX_TILE_READ) lastRead = i;
    if (t.events()[i].mode == ZOX_TILE_WRITE) firstWrite = std::min(firstWrite, i);
  }
  EXPECT_LT(lastRead, firstWrite);
}

// A refused tile is not written and is reported; everything already held is given back.
TEST(Blur, RefusedTilesAreReported) {
  struct Case {
    const char *what;
    int path;  // 2: tiled source, 3: tiled destination, 4: in place
    // The request to refuse, counted from 0 for the one provider that refuses; releases are not
    // requests. The destination case refuses the second request, so one tile has already been
    // granted by then.
    int32_t refuse;
    Report expected;
  } cases[] = {
      {"source tile of a window", 2, 0, blurReport(ZOX_STATUS_NO_MEMORY, "Allocation failure", 530)},
      {"destination tile", 3, 1, blurReport(ZOX_STATUS_ERROR, "Error get tile to write", 736)},
      {"in place: tile load", 4, 0, blurReport(ZOX_STATUS_ERROR, "Error get tile to read", 858)},
  };
  for (const Case &c : cases) {
    Image src(ZOX_DEPTH_8U, 1, 32, 16), dst(ZOX_DEPTH_8U, 1, 32, 16);
    src.fillRandom(1);
    dst.fillRandom(2);
    TileProvider ts(src, 8, 8), td(dst, 8, 8);
    // Just one provider refuses. For the in-place path that is ts, which serves as both source and
    // destination.
    TileProvider &refusing = c.path == 3 ? td : ts;
    refusing.failRequest(c.refuse);
    zoxtest::Isolated r = zoxtest::runIsolated([&] {
      if (c.path == 2) zoxBlur(ts.get(), dst.get(), 3, 3, 1, 1);
      if (c.path == 3) zoxBlur(src.get(), td.get(), 3, 3, 1, 1);
      if (c.path == 4) zoxBlur(ts.get(), ts.get(), 3, 3, 1, 1);
    });
    // Exactly one report is expected although other tiles were still to come, so a refusal must
    // not lead to a report for each tile.
    EXPECT_EQ(r.reports, std::vector<Report>{c.expected}) << c.what;
    // Both providers are checked, since tiles may be held from either side when the other one
    // refuses.
    EXPECT_EQ(ts.protocolError(), "") << c.what;
    EXPECT_EQ(td.protocolError(), "") << c.what;
  }
}

// In-place write-back refused: reported, the other results are dropped, nothing is held.
TEST(Blur, RefusedWriteBackIsReported) {
  Image img(ZOX_DEPTH_8U, 1, 16, 16);
  img.fillRandom(4);
  TileProvider t(img, 8, 8);
  // Tiles: 4, ring of R + 2 = 4 slots, so every write-back happens after the last tile. Count requests: each
  // tile is loaded once and each window reads its tiles; find the first WRITE request by a dry run.
  int32_t firstWrite = -1;
  {
    TileProvider dry(img, 8, 8);
    zoxtest::runIsolated([&] { zoxBlur(dry.get(), dry.get(), 3, 3, 1, 1); });
    int32_t k = 0;
    for (const zoxtest::TileEvent &e : dry.events()) {
      // Releases are skipped because failRequest counts requests only. The events read, release,
      // read, release, write would give the write the number 2.
      if (e.mode == ZOX_TILE_RELEASE) continue;
      if (e.mode == ZOX_TILE_WRITE) {
        firstWrite = k;
        break;
      }
      ++k;
    }
  }
  // Still -1 if the dry run never wrote a tile; the test then stops, as there is no request to
  // refuse.
  ASSERT_GE(firstWrite, 0);
  t.failRequest(firstWrite);
  zoxtest::Isolated r = zoxtest::runIsolated([&] { zoxBlur(t.get(), t.get(), 3, 3, 1, 1); });
  // Four tiles are waiting to be written when the first write is refused, and still only one
  // report may appear.
  EXPECT_EQ(r.reports, std::vector<Report>{blurReport(ZOX_STATUS_ERROR, "Error get tile to write", 846)});
  EXPECT_EQ(t.protocolError(), "");
}

// ---- what the caller keeps -----------------------------------------------------------------------------
TEST(Blur, CallersRoundingModeIsUnchanged) {
  for (int32_t depth : kAllDepths) {
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
      const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : 3;
      Image src(depth, channels, 40, 6), dst(depth, channels, 40, 6);
      fillFor(src, 3);
      dst.fillBytes(0);
      // The value stays -1 if the body never runs, so the comparison below cannot pass by
      // accident.
      int after = -1;
      zoxtest::runIsolated([&] {
        // The rounding mode belongs to the thread, so it is set, read and restored in the same
        // body that makes the call.
        std::fesetround(mode);
        zoxBlur(src.get(), dst.get(), 3, 3, 1, 1);
        after = std::fegetround();
        // Restored before later code runs, because the reference rounds in the current mode too:
        // scaleOf narrows a double to float.
        std::fesetround(FE_TONEAREST);
      });
      EXPECT_EQ(after, mode) << "depth " << depth;
    }
  }
}

// A failure left on the thread by an earlier call does not keep the mask from being combined, and the
// stored status is left as it was.
TEST(Blur, EarlierFailureOnTheThreadDoesNotSpoilTheMask) {
  Image src(ZOX_DEPTH_8U, 1, 30, 8), dst(ZOX_DEPTH_8U, 1, 30, 8), mask(ZOX_DEPTH_1U, 1, 30, 8);
  src.fillRandom(1);
  dst.fillRandom(2);
  mask.fillRandom(3);
  src.setMask(mask.get());
  Image expected = sameAs(dst);
  blurref::blurInto(src, expected, 3, 3, 1, 1, 30, 8, [&](int32_t i, int32_t j) { return mask.bit(i, j); });
  const zoxtest::Isolated r = zoxtest::runIsolated([&] {
    // The old status is set inside the isolated body so that it is present on the thread when the
    // blur starts. If the blur took it for a failure of its own, the result would no longer match
    // the masked reference.
    zoxSetErrorStatus(ZOX_STATUS_BAD_ARG);
    zoxBlur(src.get(), dst.get(), 3, 3, 1, 1);
  });
  EXPECT_TRUE(r.reports.empty());
  // The call succeeds but must neither clear nor replace the status it found, so the caller can
  // still see the earlier failure.
  EXPECT_EQ(r.finalStatus, ZOX_STATUS_BAD_ARG);
  EXPECT_TRUE(dst.bytes() == expected.bytes());
}

}  // namespace
