// The enlargement's worked cases: mapping, weights at the edges, small-image fallbacks, masks, channels.
#include <gtest/gtest.h>

#include <vector>

#include "resample/zoom.hpp"
#include "resample/zoom_reference.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::runIsolated;

// Runs zoxResize on a fresh thread with a recording callback; fails the test on any report.
void resizeQuietly(const ZoxImage *src, ZoxImage *dst, int32_t xDst, int32_t xSrc, int32_t yDst, int32_t ySrc,
                   int32_t mode) {
  // The start value differs from 0, so a call that never assigns the result cannot pass for a
  // success.
  int32_t result = -100;
  const zoxtest::Isolated run =
      runIsolated([&] { result = zoxResize(src, dst, xDst, xSrc, yDst, ySrc, mode); });
  // The streamed message is evaluated only when the expectation fails, that is when there is at
  // least one report, so front() is never called on an empty list.
  EXPECT_TRUE(run.reports.empty()) << run.reports.front();
  EXPECT_EQ(result, 0);
}

std::vector<uint8_t> row8(const Image &im, int32_t y, int32_t c = 0) {
  std::vector<uint8_t> out;
  for (int32_t x = 0; x < im->width; ++x) out.push_back(im.at<uint8_t>(x, y, c));
  return out;
}

// The 2 / 1 ratio turns two columns into four, so the whole destination row is written and each
// source pixel appears exactly twice.
TEST(ZoomEdge, NearestIntegerRatioReplicates) {
  Image src(ZOX_DEPTH_8U, 1, 2, 1), dst(ZOX_DEPTH_8U, 1, 4, 1);
  src.at<uint8_t>(0, 0) = 10, src.at<uint8_t>(1, 0) = 20;
  resizeQuietly(src.get(), dst.get(), 2, 1, 1, 1, ZOX_INTER_NN);
  EXPECT_EQ(row8(dst, 0), (std::vector<uint8_t>{10, 10, 20, 20}));
}

TEST(ZoomEdge, NearestThreeHalvesIsCornerAlignedFromTheHalfPixel) {
  Image src(ZOX_DEPTH_8U, 1, 2, 1), dst(ZOX_DEPTH_8U, 1, 5, 1);
  dst.fillBytes(7);
  src.at<uint8_t>(0, 0) = 10, src.at<uint8_t>(1, 0) = 20;
  // Two columns times 3 / 2 make three. The corner-aligned step (2 - 1) / (3 - 1) = 0.5 puts them
  // at 0, 0.5 and 1, and the half goes to the right-hand pixel: 10, 20, 20. Plain block
  // replication would give 10, 10, 20.
  resizeQuietly(src.get(), dst.get(), 3, 2, 1, 1, ZOX_INTER_NN);
  // Three columns are written (the scaled width); the rest of the row keeps its contents.
  EXPECT_EQ(row8(dst, 0), (std::vector<uint8_t>{10, 20, 20, 7, 7}));
}

TEST(ZoomEdge, BilinearTwoByTwoToFourColumns) {
  Image src(ZOX_DEPTH_8U, 1, 2, 2), dst(ZOX_DEPTH_8U, 1, 4, 2);
  for (int32_t y = 0; y < 2; ++y) src.at<uint8_t>(0, y) = 0, src.at<uint8_t>(1, y) = 100;
  resizeQuietly(src.get(), dst.get(), 2, 1, 1, 1, ZOX_INTER_LINEAR);
  // The step is (2 - 1) / (4 - 1) = 1/3, so the exact values are 0, 33.3, 66.7 and 100. The third
  // one shows that the fraction is cut off and not rounded: 66, not 67.
  EXPECT_EQ(row8(dst, 0), (std::vector<uint8_t>{0, 33, 66, 100}));
  EXPECT_EQ(row8(dst, 1), (std::vector<uint8_t>{0, 33, 66, 100}));
}

TEST(ZoomEdge, Bilinear16uDropsTheLowestBit) {
  // A flat source takes the weights out of the question: whatever the position, the blend is of
  // equal samples, so the result shows only the loss of precision. 65535 is 2 * 32767 + 1, and
  // without its lowest bit it is 65534.
  Image src(ZOX_DEPTH_16U, 1, 5, 5), dst(ZOX_DEPTH_16U, 1, 10, 10);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) src.at<uint16_t>(x, y) = 65535;
  resizeQuietly(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(dst.at<uint16_t>(x, y), 65534) << x << "," << y;
}

// Finds an enlargement whose position lands within 0.00001 below an integer, where the column weight
// becomes -1 (that takes a large factor: the positions are multiples of (w - 1) / (xDst * w - 1)).
bool findMinusOneWeight(int32_t *xDst, int32_t *width, int32_t *column, int32_t *tap) {
  for (int32_t w = 3; w <= 6; ++w)
    for (int32_t d : {10000, 20000, 40000}) {
      // The enlarged row has d * w columns, and its first and last ones sit on the first and last
      // source columns, so w - 1 source steps are spread over d * w - 1 destination steps.
      const double map = (w - 1) / (double(d) * w - 1);
      double p = 0;
      // The position is summed step by step and not computed as j * map. The window searched for
      // is so narrow that the accumulated rounding error can decide whether a column falls into
      // it.
      for (int32_t j = 0; j < 200000; ++j, p += map) {
        const int32_t f = zoomref::idx(p);
        // Just below an integer, idx(p) already gives that integer, so p - f is slightly negative.
        // For example, -0.000005 * 16384 is about -0.08, which becomes the weight -1. The test f <
        // w - 1 keeps the right-hand neighbour f + 1 inside the source, since the caller fills
        // that column; it also rejects positions at or past the last column, which j reaches when
        // d * w is below 200000.
        if (f < w - 1 && zoomref::idx((p - f) * 16384.0) == -1) {
          *xDst = d, *width = w, *column = j, *tap = f;
          return true;
        }
      }
    }
  // The outputs are left unset here, so a caller must check the result before it uses them.
  return false;
}

TEST(ZoomEdge, MinusOneWeightNeitherWrapsNorShiftsUnsigned) {
  int32_t xDst, w, j, e;
  // A failed search has to end the test, because the four variables have no values then and the
  // images below are sized from them.
  ASSERT_TRUE(findMinusOneWeight(&xDst, &w, &j, &e));
  {
    // 8U: 0 at the tap, 255 right of it: the -1 weight makes the sum negative; the result is 0, not 255.
    Image src(ZOX_DEPTH_8U, 1, w, 4), dst(ZOX_DEPTH_8U, 1, j + 1, 4);
    src.fillBytes(0);
    // With weights 16385 and -1 the sum at column j is 0 * 16385 - 255, a negative number. Stored
    // in a byte without clamping, a small negative value such as -1 would read 255.
    for (int32_t y = 0; y < 4; ++y) src.at<uint8_t>(e + 1, y) = 255;
    dst.fillBytes(77);
    // The destination is only j + 1 columns wide, far less than the enlarged width may be, so the
    // column under test is the last one written. The vertical factor 1 / 1 keeps the rows as they
    // are.
    resizeQuietly(src.get(), dst.get(), xDst, 1, 1, 1, ZOX_INTER_LINEAR);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(dst.at<uint8_t>(j, y), 0) << "row " << y;
  }
  {
    // 16U: 65535 at the tap, 0 right of it: the sum passes 65535; the result saturates instead of wrapping.
    Image src(ZOX_DEPTH_16U, 1, w, 4), dst(ZOX_DEPTH_16U, 1, j + 1, 4);
    // The tap's weight is 16385 out of 16384 and its neighbour adds nothing, so the blend is about
    // 65539, more than 16 bits hold.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < w; ++x) src.at<uint16_t>(x, y) = x == e ? 65535 : 0;
    resizeQuietly(src.get(), dst.get(), xDst, 1, 1, 1, ZOX_INTER_LINEAR);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(dst.at<uint16_t>(j, y), 65535) << "row " << y;
  }
}

// Small sources fall back: fewer than 4 columns or rows turn cubic into bilinear, fewer than 2 into nearest.
TEST(ZoomEdge, SmallImagesFallBack) {
  // Each row pairs the mode asked for with the one that must really run. One short side is enough
  // to trigger the fallback, and cubic on a single row goes straight to nearest. The 4 x 4 row is
  // the smallest size that keeps cubic.
  struct Case {
    int32_t w, h, asked, actual;
  } cases[] = {
      {3, 9, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR}, {9, 3, ZOX_INTER_CUBIC, ZOX_INTER_LINEAR},
      {1, 9, ZOX_INTER_LINEAR, ZOX_INTER_NN},    {9, 1, ZOX_INTER_CUBIC, ZOX_INTER_NN},
      {4, 4, ZOX_INTER_CUBIC, ZOX_INTER_CUBIC},
  };
  for (const Case &c : cases) {
    Image src(ZOX_DEPTH_8U, 1, c.w, c.h), a(ZOX_DEPTH_8U, 1, 3 * c.w, 3 * c.h),
        b(ZOX_DEPTH_8U, 1, 3 * c.w, 3 * c.h);
    src.fillRandom(uint32_t(c.w * 31 + c.h));
    // The factor 5 / 2 does not fill a destination three times the size (4 columns become 10 of
    // 12), so both start with the same bytes for the comparison to hold outside the written part.
    a.fillBytes(1), b.fillBytes(1);
    resizeQuietly(src.get(), a.get(), 5, 2, 5, 2, c.asked);
    resizeQuietly(src.get(), b.get(), 5, 2, 5, 2, c.actual);
    EXPECT_EQ(a.bytes(), b.bytes()) << c.w << "x" << c.h << " mode " << c.asked;
  }
  // And a 4 x 4 source really is cubic: it differs from bilinear somewhere.
  Image src(ZOX_DEPTH_8U, 1, 4, 4), a(ZOX_DEPTH_8U, 1, 12, 12), b(ZOX_DEPTH_8U, 1, 12, 12);
  src.fillRandom(3);
  resizeQuietly(src.get(), a.get(), 3, 1, 3, 1, ZOX_INTER_CUBIC);
  resizeQuietly(src.get(), b.get(), 3, 1, 3, 1, ZOX_INTER_LINEAR);
  EXPECT_NE(a.bytes(), b.bytes());
}

TEST(ZoomEdge, OneBitImagesUseNearestWhateverTheMode) {
  Image src(ZOX_DEPTH_1U, 1, 13, 11), nn(ZOX_DEPTH_1U, 1, 40, 30);
  src.fillRandom(5);
  nn.fillRandom(6);
  const std::vector<uint8_t> before = nn.bytes();
  // 13 columns times 3 make 39 of the 40, so the last column, which shares its byte with written
  // pixels, must survive, as must the bottom rows.
  resizeQuietly(src.get(), nn.get(), 3, 1, 5, 2, ZOX_INTER_NN);
  for (int32_t mode : {ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
    Image other(ZOX_DEPTH_1U, 1, 40, 30);
    other.fillRandom(6);
    // Equal starting bytes are a precondition of the comparison below: the seed has to reproduce
    // the same contents, or the bits outside the written rectangle would differ for no fault of
    // the mode.
    ASSERT_EQ(other.bytes(), before);
    resizeQuietly(src.get(), other.get(), 3, 1, 5, 2, mode);
    EXPECT_EQ(other.bytes(), nn.bytes()) << "mode " << mode;
  }
  // The pixels follow the reference and bits past the written rectangle keep their values.
  Image expected(ZOX_DEPTH_1U, 1, 40, 30);
  expected.fillRandom(6);
  zoomref::reference(src.get(), expected.get(), 3, 1, 5, 2, ZOX_INTER_NN);
  EXPECT_EQ(nn.bytes(), expected.bytes());
}

TEST(ZoomEdge, AlphaOnlyImagesAreLeftAlone) {
  for (bool dstAlpha : {true, false}) {
    // The last constructor argument is the one-based alpha channel, 0 for none. With one channel
    // marked as alpha there is no colour channel left to resize. The loop marks the destination
    // alone, then the source alone; either is enough to make the call succeed without writing.
    Image src(ZOX_DEPTH_8U, 1, 8, 8, ZOX_INTERLEAVED, 4, dstAlpha ? 0 : 1);
    Image dst(ZOX_DEPTH_8U, 1, 16, 16, ZOX_INTERLEAVED, 4, dstAlpha ? 1 : 0);
    src.fillRandom(1), dst.fillRandom(2);
    const std::vector<uint8_t> before = dst.bytes();
    resizeQuietly(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
    EXPECT_EQ(dst.bytes(), before);
  }
}

TEST(ZoomEdge, AlphaChannelIsNotWritten) {
  Image src(ZOX_DEPTH_8U, 4, 6, 5, ZOX_INTERLEAVED, 4, 4),
      dst(ZOX_DEPTH_8U, 4, 12, 10, ZOX_INTERLEAVED, 4, 4);
  src.fillRandom(8), dst.fillRandom(9);
  Image expected(ZOX_DEPTH_8U, 4, 12, 10, ZOX_INTERLEAVED, 4, 4);
  expected.fillRandom(9);
  resizeQuietly(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_CUBIC);
  zoomref::reference(src.get(), expected.get(), 2, 1, 2, 1, ZOX_INTER_CUBIC);
  EXPECT_EQ(dst.bytes(), expected.bytes());
  // A third image from the destination's seed holds the alpha values from before the call, so this
  // check does not depend on the reference. Alpha is channel 4 counted from one, hence index 3
  // below.
  Image untouched(ZOX_DEPTH_8U, 4, 12, 10, ZOX_INTERLEAVED, 4, 4);
  untouched.fillRandom(9);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(dst.at<uint8_t>(x, y, 3), untouched.at<uint8_t>(x, y, 3));
}

TEST(ZoomEdge, DestinationMaskKeepsClearedPixels) {
  Image src(ZOX_DEPTH_8U, 3, 7, 6), dst(ZOX_DEPTH_8U, 3, 14, 12), mask(ZOX_DEPTH_1U, 1, 20, 15);
  src.fillRandom(1), dst.fillRandom(2), mask.fillRandom(3);
  // The mask's ROI origin (3, 2) lies over destination pixel (0, 0), so mask bit (3 + x, 2 + y)
  // governs pixel (x, y). The ROI is 16 wide and the destination 14, so its last two columns are
  // not used.
  mask.setRoi(0, 3, 2, 16, 12);
  dst.setMask(mask.get());
  // The same start and the same resize without a mask supply the value expected wherever a mask
  // bit is set.
  Image plain(ZOX_DEPTH_8U, 3, 14, 12);
  plain.fillRandom(2);
  const std::vector<uint8_t> before = dst.bytes();
  resizeQuietly(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
  resizeQuietly(src.get(), plain.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
  int32_t kept = 0, written = 0;
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 14; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const bool set = mask.bit(3 + x, 2 + y);
        // One mask bit decides all three channels of a pixel. The old value comes from the saved
        // bytes, since the image itself has been overwritten; the index is that of interleaved
        // 8-bit data with three bytes per pixel.
        const uint8_t want =
            set ? plain.at<uint8_t>(x, y, c) : before[size_t(y * dst->widthStep + 3 * x + c)];
        ASSERT_EQ(dst.at<uint8_t>(x, y, c), want) << x << "," << y;
        (set ? written : kept) += 1;
      }
  // Both counts must be positive, or a mask that was all set or all clear would leave one of the
  // two rules untested.
  EXPECT_GT(kept, 0);
  EXPECT_GT(written, 0);
}

TEST(ZoomEdge, SourceMaskIsResizedByNearestAndAndedWithTheDestinationMask) {
  for (int32_t srcMaskOrder : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
    Image src(ZOX_DEPTH_16U, 2, 9, 7, ZOX_PLANAR), dst(ZOX_DEPTH_16U, 2, 30, 20, ZOX_PLANAR);
    Image sm(ZOX_DEPTH_1U, 1, 12, 9, srcMaskOrder), dm(ZOX_DEPTH_1U, 1, 33, 21);
    src.fillRandom(1), dst.fillRandom(2), sm.fillRandom(3), dm.fillRandom(4);
    // The mask ROIs have the sizes of the images they belong to: 9 x 7 for the source and 30 x 20
    // for the destination. Their offsets differ, so mixing up the two origins would show.
    sm.setRoi(0, 2, 1, 9, 7);
    dm.setRoi(0, 1, 1, 30, 20);
    src.setMask(sm.get()), dst.setMask(dm.get());
    Image expected(ZOX_DEPTH_16U, 2, 30, 20, ZOX_PLANAR);
    expected.fillRandom(2);
    // The expected image needs the same destination mask, while the reference gets the source mask
    // through the source header.
    expected.setMask(dm.get());
    resizeQuietly(src.get(), dst.get(), 3, 1, 5, 2, ZOX_INTER_CUBIC);
    zoomref::reference(src.get(), expected.get(), 3, 1, 5, 2, ZOX_INTER_CUBIC);
    EXPECT_EQ(dst.bytes(), expected.bytes()) << "source mask order " << srcMaskOrder;
    // Both masks are the caller's and stay as they were.
    Image sm2(ZOX_DEPTH_1U, 1, 12, 9, srcMaskOrder), dm2(ZOX_DEPTH_1U, 1, 33, 21);
    sm2.fillRandom(3), dm2.fillRandom(4);
    EXPECT_EQ(sm.bytes(), sm2.bytes());
    EXPECT_EQ(dm.bytes(), dm2.bytes());
  }
}

TEST(ZoomEdge, ChannelOfInterestOnBothSides) {
  Image src(ZOX_DEPTH_32F, 3, 6, 6), dst(ZOX_DEPTH_32F, 2, 11, 11);
  src.fillRandomFloat(1, -50.f, 50.f), dst.fillRandomFloat(2, -1.f, 1.f);
  // The first ROI argument selects a channel counted from one: the source's third channel goes
  // into the destination's second. The 5 x 5 region doubles to 10 x 10, so in an 11 x 11 image row
  // 0 and column 10 stay unwritten.
  src.setRoi(3, 1, 1, 5, 5);
  dst.setRoi(2, 0, 1, 11, 10);
  Image expected(ZOX_DEPTH_32F, 2, 11, 11);
  expected.fillRandomFloat(2, -1.f, 1.f);
  expected.setRoi(2, 0, 1, 11, 10);
  resizeQuietly(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
  zoomref::reference(src.get(), expected.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
  EXPECT_EQ(dst.bytes(), expected.bytes());
  // Index 0 is the destination channel that was not selected, so it must still hold its starting
  // values.
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(dst.at<float>(x, y, 0), expected.at<float>(x, y, 0));
}

// A source ROI that runs past the image: taps stay on the image's last column and row.
TEST(ZoomEdge, SourceRoiPastTheImageSamplesTheLastColumnAndRow) {
  for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
    Image src(ZOX_DEPTH_8U, 1, 10, 8), dst(ZOX_DEPTH_8U, 1, 40, 40);
    src.fillRandom(4), dst.fillRandom(5);
    // From origin (4, 3) the ROI claims columns up to 23 and rows up to 22, but the image ends at
    // column 9 and row 7. A tap that followed the ROI would read beyond the pixels.
    src.setRoi(0, 4, 3, 20, 20);  // 6 x 5 inside the image
    Image expected(ZOX_DEPTH_8U, 1, 40, 40);
    expected.fillRandom(5);
    resizeQuietly(src.get(), dst.get(), 3, 1, 3, 1, mode);
    zoomref::reference(src.get(), expected.get(), 3, 1, 3, 1, mode);
    EXPECT_EQ(dst.bytes(), expected.bytes()) << "mode " << mode;
  }
}

TEST(ZoomEdge, CallerHeadersAreUntouched) {
  Image src(ZOX_DEPTH_8U, 3, 9, 9), dst(ZOX_DEPTH_8U, 3, 20, 20), sm(ZOX_DEPTH_1U, 1, 9, 9);
  src.fillRandom(1), sm.fillRandom(2);
  src.setRoi(0, 1, 1, 7, 7).setMask(sm.get());
  dst.setRoi(0, 2, 2, 15, 15);
  // The snapshots are taken once the ROIs and the mask are in place, so that any difference
  // afterwards comes from the resize. A ROI, a source mask and cubic mode together give the call
  // the most reason to work on adjusted headers.
  const auto hs = zoxtest::headerBytes(src.get()), hd = zoxtest::headerBytes(dst.get());
  const auto hm = zoxtest::headerBytes(sm.get());
  resizeQuietly(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_CUBIC);
  EXPECT_EQ(zoxtest::headerBytes(src.get()), hs);
  EXPECT_EQ(zoxtest::headerBytes(dst.get()), hd);
  EXPECT_EQ(zoxtest::headerBytes(sm.get()), hm);
}

}  // namespace
