// Box kernels on their own: edge values, per-depth results against direct box sums, the vector paths against
// their scalar twins and the generic kernels, qualification, the caller's rounding mode.
#include "filter/box_kernels.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blur_reference.hpp"
#include "filter/blur_view.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;

// A window for a w x h piece: (w + nCols) x (h + nRows) pixels, ROI (coi, anchorX, anchorY, w, h).
Image makeWindow(int32_t depth, int32_t channels, int32_t order, int32_t alpha, int32_t w, int32_t h,
                 int32_t nCols, int32_t nRows, int32_t ax, int32_t ay, uint32_t seed, int32_t coi = 0) {
  // The window is one column and one row larger than the boxes reach: the last box starts at
  // column w - 1 and ends at w + nCols - 2.
  Image win(depth, channels, w + nCols, h + nRows, order, 4, alpha);
  // Floats get bounded values because arbitrary bit patterns would include NaN and infinity. The
  // tolerance in Vector32fEqualsScalarTwinAndIsCloseToGeneric is computed from this range of 100,
  // so the two must change together.
  if (depth == ZOX_DEPTH_32F)
    win.fillRandomFloat(seed, -100.0f, 100.0f);
  else
    win.fillRandom(seed);
  // Placing the ROI at the anchor makes the box of output pixel (0, 0) begin at window pixel (0,
  // 0). The kernel must therefore be called with the same ax and ay.
  win.setRoi(coi, ax, ay, w, h);
  return win;
}

// A kernel called the way the driver calls it: on the view of a window, destination and mask header.
struct Kernel {
  zox::BlurKernel k;
  int32_t operator()(const ZoxImage *window, ZoxImage *dst, const ZoxImage *mask, int32_t w, int32_t h,
                     int32_t nRows, int32_t nCols, int32_t ax, int32_t ay, float s) const {
    return k(zox::blurView(window, dst, mask, w, h, nRows, nCols, ax, ay, s));
  }
};

// The generic kernel of a depth by name; ownBlur8u and ownBlur16u are the scalar row's kernels.
Kernel generic(const char *name) {
  struct Named {
    const char *name;
    Kernel kernel;
  };
  static const Named kGeneric[] = {{"ownBlur1u", zox::ownBlur1u},
                                   {"ownBlur8s", zox::ownBlur8s},
                                   {"ownBlur16s", zox::ownBlur16s},
                                   {"ownBlur32s", zox::ownBlur32s},
                                   {"ownBlur32f", zox::ownBlur32f}};
  if (std::strcmp(name, "ownBlur8u") == 0) return {zox::blurVariants()[0].blur8u};
  if (std::strcmp(name, "ownBlur16u") == 0) return {zox::blurVariants()[0].blur16u};
  for (const Named &n : kGeneric)
    if (std::strcmp(n.name, name) == 0) return {n.kernel};
  ADD_FAILURE() << "no generic kernel " << name;
  return {nullptr};
}

// A kernel of the variant table: "generic" names a depth's generic kernel, any other variant a row
// ("scalar", "sse2", ...) and the name its entry (ownBlur8u, ownBlur8uC3, ownBlur32fC3).
Kernel kernel(const char *name, const char *variant) {
  if (std::strcmp(variant, "generic") == 0) return generic(name);
  const auto &table = zox::blurVariants();
  for (int32_t i = 0; i < table.size(); ++i) {
    if (std::strcmp(table[i].name, variant) != 0) continue;
    if (std::strcmp(name, "ownBlur8u") == 0) return {table[i].blur8u};
    if (std::strcmp(name, "ownBlur16u") == 0) return {table[i].blur16u};
    if (std::strcmp(name, "ownBlur8uC3") == 0) return {table[i].blur8uC3};
    if (std::strcmp(name, "ownBlur32fC3") == 0) return {table[i].blur32fC3};
  }
  ADD_FAILURE() << "no kernel " << name << " " << variant;
  return {nullptr};
}

// The rows of the variant table that this processor runs, scalar first.
std::vector<const char *> vectorVariants() {
  std::vector<const char *> v;
  const auto &table = zox::blurVariants();
  for (int32_t i = 0; i < table.size(); ++i)
    if (table.runs(i)) v.push_back(table[i].name);
  return v;
}

// ---- edge values ---------------------------------------------------------------------------------------
TEST(BoxKernels, ConstantWhiteUnder3x3And5x5) {
  // For 5x5 the sum is 25 * 255 = 6375, and 6375 times the float 1/25 is about 254.999994, which
  // truncates to 254. Rounded to nearest in single precision the product would become 255, so this
  // case also pins the precision of the multiplication. The float 1/9 lies slightly above 1/9, so
  // 3x3 keeps 255.
  struct Case {
    int32_t box;
    uint8_t expected;
  } cases[] = {{3, 255}, {5, 254}};  // the single-precision 1/25 lies below 1/25
  for (const Case &c : cases) {
    // 20 x 3 meets the limits listed in VectorPathsQualify (16 wide, 2 rows), so ownBlur8uC3
    // accepts the piece, and it leaves 4 pixels after the first 16.
    const int32_t w = 20, h = 3;
    for (int32_t channels : {1, 3}) {
      Image win(ZOX_DEPTH_8U, channels, w + c.box, h + c.box);
      win.fillBytes(255).setRoi(0, c.box / 2, c.box / 2, w, h);
      std::vector<std::pair<const char *, const char *>> runs{{"ownBlur8u", "generic"}};
      if (channels == 3)
        for (const char *v : vectorVariants()) runs.push_back({"ownBlur8uC3", v});
      for (auto run : runs) {
        Image dst(ZOX_DEPTH_8U, channels, w, h);
        // 7 differs from both expected values, so a pixel the kernel leaves unwritten fails the
        // comparison.
        dst.fillBytes(7);
        ASSERT_EQ(kernel(run.first, run.second)(win.get(), dst.get(), nullptr, w, h, c.box, c.box, c.box / 2,
                                                c.box / 2, blurref::scaleOf(c.box, c.box)),
                  1);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            for (int32_t ch = 0; ch < channels; ++ch)
              ASSERT_EQ(dst.at<uint8_t>(x, y, ch), c.expected)
                  << run.first << " " << run.second << " box " << c.box;
      }
    }
  }
}

// Means of -0.5 and -1.5 truncate toward zero: 0 and -1.
TEST(BoxKernels, SignedMeansTruncateTowardZero) {
  // The negative pairs separate truncation from floor: -0.5 would floor to -1 and -1.5 to -2. The
  // positive pairs separate it from rounding to nearest, which would turn 1.5 into 2 and 3.5 into
  // 4.
  struct Case {
    int32_t depth;
    const char *name;
    int32_t a, b, expected;
  } cases[] = {
      {ZOX_DEPTH_8S, "ownBlur8s", 0, -1, 0},   {ZOX_DEPTH_8S, "ownBlur8s", -1, -2, -1},
      {ZOX_DEPTH_16S, "ownBlur16s", 0, -1, 0}, {ZOX_DEPTH_16S, "ownBlur16s", -1, -2, -1},
      {ZOX_DEPTH_32S, "ownBlur32s", 0, -1, 0}, {ZOX_DEPTH_32S, "ownBlur32s", -1, -2, -1},
      {ZOX_DEPTH_8S, "ownBlur8s", 1, 2, 1},    {ZOX_DEPTH_32S, "ownBlur32s", 3, 4, 3},
  };
  for (const Case &c : cases) {
    // A 2 x 1 box over (a, b) for one output pixel; the window is 3 x 2.
    Image win(c.depth, 1, 3, 2);
    win.fillBytes(0).setRoi(0, 0, 0, 1, 1);
    // The pixel type must match the image depth, so the store is chosen at run time; exactly one
    // of the three branches applies to a case.
    auto put = [&](int32_t x, int32_t v) {
      if (c.depth == ZOX_DEPTH_8S) win.at<int8_t>(x, 0) = int8_t(v);
      if (c.depth == ZOX_DEPTH_16S) win.at<int16_t>(x, 0) = int16_t(v);
      if (c.depth == ZOX_DEPTH_32S) win.at<int32_t>(x, 0) = v;
    };
    put(0, c.a);
    put(1, c.b);
    Image dst(c.depth, 1, 1, 1);
    // The fill is nonzero at every depth. Several cases expect 0, which a zeroed destination would
    // show even if nothing were written.
    dst.fillBytes(0x55);
    // After w and h the kernel takes the box height before its width: 1, 2 here means one row and
    // two columns. Swapping them would average a with the zero below it.
    ASSERT_EQ(kernel(c.name, "generic")(win.get(), dst.get(), nullptr, 1, 1, 1, 2, 0, 0, 0.5f), 1);
    int32_t got = 0;
    if (c.depth == ZOX_DEPTH_8S) got = dst.at<int8_t>(0, 0);
    if (c.depth == ZOX_DEPTH_16S) got = dst.at<int16_t>(0, 0);
    if (c.depth == ZOX_DEPTH_32S) got = dst.at<int32_t>(0, 0);
    EXPECT_EQ(got, c.expected) << c.name << " (" << c.a << " + " << c.b << ") / 2";
  }
}

// 1U: a bit is set when count * s >= 0.5; 25 of 50 stays clear because 25 * s lies just below 0.5.
TEST(BoxKernels, OneBitMajority) {
  struct Case {
    int32_t nCols, nRows, set;
    bool expected;
  } cases[] = {{2, 2, 2, true},   {2, 2, 1, false}, {10, 5, 25, false},
               {10, 5, 26, true}, {3, 3, 5, true},  {3, 3, 4, false}};
  for (const Case &c : cases) {
    Image win(ZOX_DEPTH_1U, 1, c.nCols + 1, c.nRows + 1);
    win.fillBytes(0).setRoi(0, 0, 0, 1, 1);
    for (int32_t k = 0; k < c.set; ++k) win.setBit(k % c.nCols, k / c.nCols, true);
    for (bool before : {false, true}) {
      Image dst(ZOX_DEPTH_1U, 1, 8, 1);
      dst.fillBytes(before ? 0xFF : 0x00);
      ASSERT_EQ(generic("ownBlur1u")(win.get(), dst.get(), nullptr, 1, 1, c.nRows, c.nCols, 0, 0,
                                     blurref::scaleOf(c.nCols, c.nRows)),
                1);
      EXPECT_EQ(dst.bit(0, 0), c.expected) << c.set << " of " << c.nCols * c.nRows;
      EXPECT_EQ(dst.data()[0] & 0x7F, before ? 0x7F : 0x00) << "neighbouring bits changed";
    }
  }
}

// Boxes whose sums do not fit 32 bits keep exact sums.
TEST(BoxKernels, LargeBoxesKeepExactSums) {
  // With 90000 pixels in the box, 65535 sums to 5,898,150,000, above 2^32. The signed cases sum to
  // -2,949,120,000 and 2,949,030,000, both outside the signed 32-bit range.
  struct Case {
    int32_t depth;
    const char *name;
    int32_t value;
  } cases[] = {{ZOX_DEPTH_16U, "ownBlur16u", 65535},
               {ZOX_DEPTH_16S, "ownBlur16s", -32768},
               {ZOX_DEPTH_16S, "ownBlur16s", 32767}};
  // Two output pixels, so that the sum is checked at a second box position as well as the first.
  const int32_t box = 300, w = 2, h = 1;
  for (const Case &c : cases) {
    Image win(c.depth, 1, w + box, h + box);
    for (int32_t y = 0; y < h + box; ++y)
      for (int32_t x = 0; x < w + box; ++x) blurref::storeAt(win, x, y, 0, c.value);
    win.setRoi(0, 0, 0, w, h);
    Image dst(c.depth, 1, w, h);
    dst.fillBytes(0);
    const float s = blurref::scaleOf(box, box);
    ASSERT_EQ(kernel(c.name, "generic")(win.get(), dst.get(), nullptr, w, h, box, box, 0, 0, s), 1);
    // The value becomes double before it is multiplied, so the product with box * box is exact and
    // cannot overflow int. The scale is the same float the kernel gets, widened, so its rounding
    // error is part of the expected value.
    const double expected = std::trunc(double(c.value) * box * box * double(s));
    EXPECT_EQ(blurref::sampleAt(dst, 0, 0, 0), expected) << c.name << " " << c.value;
    EXPECT_EQ(blurref::sampleAt(dst, 1, 0, 0), expected) << c.name << " " << c.value;
  }
}

// ---- generic kernels against direct sums ---------------------------------------------------------------
struct DepthCase {
  int32_t depth;
  const char *name;
};
const DepthCase kDepths[] = {{ZOX_DEPTH_1U, "ownBlur1u"},   {ZOX_DEPTH_8U, "ownBlur8u"},
                             {ZOX_DEPTH_8S, "ownBlur8s"},   {ZOX_DEPTH_16U, "ownBlur16u"},
                             {ZOX_DEPTH_16S, "ownBlur16s"}, {ZOX_DEPTH_32S, "ownBlur32s"},
                             {ZOX_DEPTH_32F, "ownBlur32f"}};

// Small integer values keep every float sum exact, so 32S and 32F results are exact as well.
void fillSmall(Image &img, uint32_t seed) {
  // Values run from -1000 to 1000. The largest box in GenericKernelsEqualDirectSums is 9x7, so a
  // sum stays within 63000, far below 2^24, up to which a float holds every integer.
  std::mt19937 gen(seed);
  const ZoxImage *h = img.get();
  // One of the two counts is 1 in either layout, so p + c below is the channel index both for
  // planes and for interleaved pixels.
  const int32_t planes = h->dataOrder == ZOX_PLANAR ? h->nChannels : 1;
  const int32_t perPlane = h->dataOrder == ZOX_PLANAR ? 1 : h->nChannels;
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t y = 0; y < h->height; ++y)
      for (int32_t x = 0; x < h->width; ++x)
        for (int32_t c = 0; c < perPlane; ++c)
          blurref::storeAt(img, x, y, p + c, double(int32_t(gen() % 2001) - 1000));
}

TEST(BoxKernels, GenericKernelsEqualDirectSums) {
  // The mt19937 sequence is fixed by the standard and is reduced with plain %, so a run number in
  // a failure message names the same case on every platform. Some draws are skipped for 1U or for
  // one channel, so adding or moving a draw changes all later cases.
  std::mt19937 gen(11);
  for (const DepthCase &dc : kDepths) {
    for (int run = 0; run < 24; ++run) {
      const bool oneBit = dc.depth == ZOX_DEPTH_1U;
      const int32_t channels = oneBit ? 1 : int32_t(1 + gen() % 4);
      // Alpha is either absent (0) or the last channel, counted from 1.
      const int32_t alpha = (!oneBit && channels > 1 && gen() % 3 == 0) ? channels : 0;
      const int32_t order = oneBit ? ZOX_INTERLEAVED : int32_t(gen() % 2);
      const int32_t w = int32_t(1 + gen() % 23), h = int32_t(1 + gen() % 9);
      const int32_t nCols = int32_t(1 + gen() % 9), nRows = int32_t(1 + gen() % 7);
      const int32_t ax = int32_t(gen() % nCols), ay = int32_t(gen() % nRows);
      const int32_t coi = (!oneBit && gen() % 3 == 0) ? int32_t(1 + gen() % channels) : 0;
      Image win(dc.depth, channels, w + nCols, h + nRows, order, 4, alpha);
      // The narrower depths can take any bytes: 63 pixels of 65535 sum to about 4.1 million, which
      // is exact in every type concerned.
      if (dc.depth == ZOX_DEPTH_32S || dc.depth == ZOX_DEPTH_32F)
        fillSmall(win, uint32_t(run));
      else
        win.fillRandom(uint32_t(run));
      win.setRoi(coi, ax, ay, w, h);
      // Destination: larger, ROI offset, padded rows, misaligned data; the same channel layout.
      const int32_t dx = int32_t(gen() % 5), dy = int32_t(gen() % 4);
      Image dst(dc.depth, channels, w + dx + 3, h + dy + 2, order, 8, alpha, oneBit ? 3 : 4 * 3, 1);
      // Random bytes around the ROI make a write outside it visible in the final comparison.
      dst.fillRandom(uint32_t(100 + run)).setRoi(coi, dx, dy, w, h);
      const bool withMask = gen() % 2 == 0;
      Image mask(ZOX_DEPTH_1U, 1, w, h);
      mask.fillRandom(uint32_t(200 + run));
      // The first eight pixels of a row are all on in odd rows and all off in even rows, so
      // uniform mask bytes occur beside random ones. For w up to 8 this decides the whole row.
      for (int32_t y = 0; y < h; ++y) mask.data()[y * mask->widthStep] = y % 2 ? 0xFF : 0x00;
      Image expected(dc.depth, channels, w + dx + 3, h + dy + 2, order, 8, alpha, oneBit ? 3 : 4 * 3, 1);
      // The reference starts from the same bytes in the same layout. The memcmp below can then
      // cover the whole buffer, including row padding, pixels outside the ROI and pixels the mask
      // turns off.
      std::memcpy(expected.data(), dst.data(), dst.dataSize());
      expected.setRoi(coi, dx, dy, w, h);
      // The reference takes the box as nCols, nRows, while the kernel call below takes nRows,
      // nCols.
      blurref::blurInto(win, expected, nCols, nRows, ax, ay, w, h,
                        [&](int32_t i, int32_t j) { return !withMask || mask.bit(i, j); });
      ASSERT_EQ(kernel(dc.name, "generic")(win.get(), dst.get(), withMask ? mask.get() : nullptr, w, h, nRows,
                                           nCols, ax, ay, blurref::scaleOf(nCols, nRows)),
                1);
      ASSERT_EQ(0, std::memcmp(dst.data(), expected.data(), dst.dataSize()))
          << dc.name << " run " << run << ": " << w << "x" << h << " box " << nCols << "x" << nRows
          << " anchor " << ax << "," << ay << " channels " << channels << " alpha " << alpha << " order "
          << order << " coi " << coi << " mask " << withMask;
    }
  }
}

// ---- vector paths --------------------------------------------------------------------------------------
struct VecCase {
  // One piece for the C3 kernels. runOn multiplies misalign by 4 for 32F, so it counts pixel
  // components and not bytes.
  int32_t w, h, nCols, nRows, order, channels, alpha;
  bool mask;
  int32_t misalign;
  std::string str() const {
    std::ostringstream os;
    os << w << "x" << h << " box " << nCols << "x" << nRows << " order " << order << " channels " << channels
       << " alpha " << alpha << " mask " << mask << " misalign " << misalign;
    return os.str();
  }
};

// Every width from 16 to 80 appears twice, so each remainder after steps of 16 or fewer pixels is
// met. Width 16 and height 2 are the smallest sizes these kernels accept.
std::vector<VecCase> vectorCases(uint32_t seed, int32_t maxBox) {
  std::mt19937 gen(seed);
  std::vector<VecCase> cases;
  for (int32_t w = 16; w <= 80; ++w) {
    for (int rep = 0; rep < 2; ++rep) {
      VecCase c{};
      c.w = w;
      c.h = int32_t(2 + gen() % 4);
      c.nCols = int32_t(1 + gen() % maxBox);
      c.nRows = int32_t(1 + gen() % maxBox);
      // Replaces a 1x1 box by one of two columns and one row.
      if (c.nCols * c.nRows < 2) c.nCols = 2;
      c.order = int32_t(gen() % 2);
      c.channels = gen() % 3 == 0 ? 4 : 3;
      // Four channels always come with alpha here, because the 8U path refuses four plain channels
      // (see VectorPathsQualify).
      c.alpha = c.channels == 4 ? 4 : 0;
      c.mask = gen() % 2 == 0;
      c.misalign = int32_t(gen() % 4);
      cases.push_back(c);
    }
  }
  // Fixed cases the random draws might miss: the 16x16 box on the smallest piece, the same box on
  // the widest piece in planar order, and a box one column wide. An all-white 16x16 box sums to
  // 256 * 255 = 65280, which still fits 16 bits.
  cases.push_back({16, 2, 16, 16, ZOX_INTERLEAVED, 3, 0, false, 0});
  cases.push_back({80, 3, 16, 16, ZOX_PLANAR, 3, 0, true, 1});
  cases.push_back({33, 4, 1, 2, ZOX_INTERLEAVED, 4, 4, true, 3});
  return cases;
}

// Runs a kernel on a fresh destination filled from seed; returns its bytes.
std::vector<uint8_t> runOn(Kernel k, const Image &win, const VecCase &c, int32_t depth, uint32_t seed,
                           const Image *mask, int32_t expectReturn) {
  const int32_t ax = c.nCols / 2, ay = c.nRows / 3;
  Image dst(depth, c.channels, c.w + 5, c.h + 2, c.order, 4, c.alpha, 3 * (depth == ZOX_DEPTH_8U ? 1 : 4),
            c.misalign * (depth == ZOX_DEPTH_8U ? 1 : 4));
  dst.fillRandom(seed).setRoi(0, 3, 1, c.w, c.h);
  EXPECT_EQ(k(win.get(), dst.get(), mask ? mask->get() : nullptr, c.w, c.h, c.nRows, c.nCols, ax, ay,
              blurref::scaleOf(c.nCols, c.nRows)),
            expectReturn)
      << c.str();
  return dst.bytes();
}

Image mixedMask(int32_t w, int32_t h, uint32_t seed) {
  Image mask(ZOX_DEPTH_1U, 1, w, h);
  mask.fillRandom(seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *row = mask.data() + y * mask->widthStep;
    // Pixels 0-7 are on, 8-15 off and 16-23 on, which puts full and empty mask bytes side by side
    // within 16 pixels; the rest stays random. The width checks keep the writes inside bytes the
    // row uses: row[1] exists from w = 9, row[2] from w = 17.
    row[0] = 0xFF;
    if (w > 8) row[1] = 0x00;
    if (w > 16) row[2] = 0xFF;
  }
  return mask;
}

TEST(BoxKernels, Vector8uEqualsGenericAndScalarTwin) {
  const std::vector<const char *> variants = vectorVariants();
  for (const VecCase &c : vectorCases(5, 16)) {
    const Image win = makeWindow(ZOX_DEPTH_8U, c.channels, c.order, c.alpha, c.w, c.h, c.nCols, c.nRows,
                                 c.nCols / 2, c.nRows / 3, uint32_t(c.w * 7 + c.nCols));
    const Image mask = mixedMask(c.w, c.h, uint32_t(c.w));
    const Image *m = c.mask ? &mask : nullptr;
    const std::vector<uint8_t> before = runOn(kernel("ownBlur8u", "generic"), win, c, ZOX_DEPTH_8U, 9, m, 1);
    for (const char *v : variants) {
      const std::vector<uint8_t> got = runOn(kernel("ownBlur8uC3", v), win, c, ZOX_DEPTH_8U, 9, m, 1);
      ASSERT_TRUE(got == before) << v << " " << c.str();
    }
  }
}

// Every vector row's 8U and 16U kernels (every channel count and order; 8U with 16-bit lanes, 16-bit column
// and 32-bit window sums, or 32-bit lanes; 16U with the single- or the double-precision product; window
// sums direct for boxes up to 8 wide and from running prefixes beyond) give the scalar row's bytes exactly;
// boxes past the lanes' range and scales other than the box scale go to the generic kernel.
void rowsAgainstScalar(const char *variant, int32_t depth);
TEST(BoxKernels, RowKernelsEqualGenericExactly) {
  const auto &table = zox::blurVariants();
  int32_t ran = 0;
  for (int32_t row = 1; row < table.size(); ++row) {
    if (!table.runs(row)) continue;  // a row this processor lacks
    for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U}) rowsAgainstScalar(table[row].name, depth);
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no vector row of the 8U and 16U kernels runs here";
}

void rowsAgainstScalar(const char *variant, int32_t depth) {
  struct Case {
    int32_t channels, alpha, order, coi, nCols, nRows;
    float scale;  // 0: the box scale
  };
  std::vector<Case> cases = {
      {1, 0, ZOX_INTERLEAVED, 0, 3, 3, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 31, 31, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 8, 2, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 9, 2, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 1, 40, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 257, 1, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 258, 1, 0},
      {2, 0, ZOX_INTERLEAVED, 0, 5, 5, 0},
      {2, 0, ZOX_INTERLEAVED, 0, 17, 3, 0},
      {3, 0, ZOX_INTERLEAVED, 0, 3, 3, 0},
      {3, 0, ZOX_INTERLEAVED, 0, 31, 31, 0},
      {3, 0, ZOX_INTERLEAVED, 2, 12, 4, 0},
      {3, 0, ZOX_INTERLEAVED, 3, 4, 4, 0},
      {4, 4, ZOX_INTERLEAVED, 0, 11, 30, 0},
      {4, 4, ZOX_INTERLEAVED, 0, 2, 2, 0},
      {4, 0, ZOX_INTERLEAVED, 0, 20, 20, 0},
      {5, 0, ZOX_INTERLEAVED, 0, 9, 3, 0},
      {5, 5, ZOX_INTERLEAVED, 0, 3, 7, 0},
      {6, 0, ZOX_INTERLEAVED, 4, 10, 10, 0},
      {3, 0, ZOX_PLANAR, 0, 3, 3, 0},
      {3, 0, ZOX_PLANAR, 0, 25, 13, 0},
      {4, 4, ZOX_PLANAR, 0, 9, 9, 0},
      {2, 0, ZOX_PLANAR, 2, 40, 2, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 257, 256, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 4, 1, 1.0f},
      {3, 0, ZOX_INTERLEAVED, 0, 2, 2, 0.3f},
      {1, 0, ZOX_INTERLEAVED, 0, 3, 3, 0.05f},
      {3, 0, ZOX_INTERLEAVED, 0, 3, 3, -0.1f},
      // 8U column sums of 257 rows (the most 16 bits hold) and of more (32-bit lanes), boxes up to 8 wide
      // with 32-bit window sums.
      {1, 0, ZOX_INTERLEAVED, 0, 2, 257, 0},
      {3, 0, ZOX_INTERLEAVED, 0, 9, 257, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 1, 258, 0},
      {3, 0, ZOX_INTERLEAVED, 0, 2, 300, 0},
      {2, 0, ZOX_PLANAR, 0, 12, 270, 0},
      {4, 4, ZOX_INTERLEAVED, 0, 8, 40, 0},
      // 16U: the last box of single-precision products (256 pixels), the first of double ones, the last
      // box of 32-bit sums (32768 pixels) and the first past it (the generic kernel).
      {1, 0, ZOX_INTERLEAVED, 0, 16, 16, 0},
      {3, 0, ZOX_INTERLEAVED, 0, 257, 1, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 128, 256, 0},
      {1, 0, ZOX_INTERLEAVED, 0, 1, 32769, 0},
      {2, 0, ZOX_PLANAR, 0, 7, 37, 0},
  };
  const int32_t es = depth == ZOX_DEPTH_16U ? 2 : 1;
  std::mt19937 gen(77);
  uint32_t seed = 1;
  for (const Case &c : cases) {
    if (depth == ZOX_DEPTH_8U && int64_t(c.nCols) * c.nRows > 70000) continue;  // slow, like 16 x 16 bits
    for (int rep = 0; rep < 6; ++rep) {
      const int32_t w = rep == 0 ? 1 : int32_t(1 + gen() % 45), h = int32_t(1 + gen() % 5);
      const int32_t ax = int32_t(gen() % c.nCols), ay = int32_t(gen() % c.nRows);
      const bool withMask = rep % 2 == 1;
      const bool white = rep == 5;  // all 255 or 65535: the largest sums
      Image win =
          makeWindow(depth, c.channels, c.order, c.alpha, w, h, c.nCols, c.nRows, ax, ay, seed++, c.coi);
      if (white) win.fillBytes(255);
      if (rep == 4) win.fillBytes(0);
      const Image mask = mixedMask(w, h, seed++);
      const float s = c.scale != 0 ? c.scale : blurref::scaleOf(c.nCols, c.nRows);
      const int32_t dx = int32_t(gen() % 4), dy = int32_t(gen() % 3);
      const int32_t dcoi = c.coi ? int32_t(1 + gen() % c.channels) : 0;
      const uint32_t fill = seed++;
      std::vector<uint8_t> results[2];
      const char *variants[2] = {"generic", variant};
      const char *name = depth == ZOX_DEPTH_16U ? "ownBlur16u" : "ownBlur8u";
      for (int v = 0; v < 2; ++v) {
        // Padded rows and a base off the sample size (16U: odd addresses as well).
        Image dst(depth, c.channels, w + dx + 2, h + dy + 1, c.order, 4, c.alpha, 5 * es, int32_t(fill % 4));
        dst.fillRandom(fill).setRoi(dcoi, dx, dy, w, h);
        EXPECT_EQ(kernel(name, variants[v])(win.get(), dst.get(), withMask ? mask.get() : nullptr, w, h,
                                            c.nRows, c.nCols, ax, ay, s),
                  1);
        results[v] = dst.bytes();
      }
      ASSERT_TRUE(results[0] == results[1])
          << variant << " depth " << depth << " channels " << c.channels << " alpha " << c.alpha << " order "
          << c.order << " coi " << c.coi << "->" << dcoi << " box " << c.nCols << "x" << c.nRows << " scale "
          << s << " " << w << "x" << h << " mask " << withMask << " white " << white;
    }
  }
}

// The 32F vector path keeps its window in single precision: its result equals the scalar twin exactly and
// the generic kernel (double-precision window) within a few units in the last place of the box mean.
TEST(BoxKernels, Vector32fEqualsScalarTwinAndIsCloseToGeneric) {
  // Boxes go up to 20x20 here, beyond the 8U limit, because the 32F path also accepts areas above
  // 256 pixels.
  for (const VecCase &c : vectorCases(6, 20)) {
    const Image win = makeWindow(ZOX_DEPTH_32F, c.channels, c.order, c.alpha, c.w, c.h, c.nCols, c.nRows,
                                 c.nCols / 2, c.nRows / 3, uint32_t(c.w * 5 + c.nRows));
    const Image mask = mixedMask(c.w, c.h, uint32_t(c.w + 1));
    const Image *m = c.mask ? &mask : nullptr;
    const std::vector<uint8_t> twin = runOn(kernel("ownBlur32fC3", "scalar"), win, c, ZOX_DEPTH_32F, 3, m, 1);
    // The list begins with scalar itself, so the first pass checks that the twin repeats its own
    // result.
    for (const char *v : vectorVariants()) {
      const std::vector<uint8_t> got = runOn(kernel("ownBlur32fC3", v), win, c, ZOX_DEPTH_32F, 3, m, 1);
      ASSERT_TRUE(got == twin) << v << " " << c.str();
    }
    const std::vector<uint8_t> generic =
        runOn(kernel("ownBlur32f", "generic"), win, c, ZOX_DEPTH_32F, 3, m, 1);
    ASSERT_EQ(generic.size(), twin.size());
    // Values of magnitude < 100: every single-precision operation on a sum of up to n values errs by at most
    // one unit in the last place of 100 n, that is 2.4e-5 of the mean's scale, and a mean passes through
    // about nCols + 2w window and nRows + 2h column operations.
    const double tolerance = 2.4e-5 * 2 * ((c.nCols + 2 * c.w) + (c.nRows + 2 * c.h));
    for (std::size_t i = 0; i + 4 <= twin.size(); i += 4) {
      float a, b;
      std::memcpy(&a, &twin[i], 4);
      std::memcpy(&b, &generic[i], 4);
      // The loop also passes over padding and pixels outside the ROI, which hold random bytes that
      // may read as NaN. NaN fails ASSERT_NEAR even against itself, so identical bits are accepted
      // first.
      if (std::memcmp(&a, &b, 4) == 0) continue;
      ASSERT_NEAR(a, b, tolerance) << "byte " << i << " " << c.str();
    }
  }
}

// 1 means the piece was processed, 0 that it was refused. Refused rows sit just past an accepted
// one: 15 wide against 16, one row against two, 17x16 and 1x257 against a 16x16 box.
TEST(BoxKernels, VectorPathsQualify) {
  struct Case {
    const char *what;
    int32_t depth, channels, alpha, w, h, nCols, nRows, windowCoi, dstCoi, expected;
  } cases[] = {
      {"8U 16 wide", ZOX_DEPTH_8U, 3, 0, 16, 2, 3, 3, 0, 0, 1},
      {"8U 15 wide", ZOX_DEPTH_8U, 3, 0, 15, 2, 3, 3, 0, 0, 0},
      {"8U one row", ZOX_DEPTH_8U, 3, 0, 16, 1, 3, 3, 0, 0, 0},
      {"8U 16x16 box", ZOX_DEPTH_8U, 3, 0, 16, 2, 16, 16, 0, 0, 1},
      {"8U 17x16 box", ZOX_DEPTH_8U, 3, 0, 16, 2, 17, 16, 0, 0, 0},
      {"8U 1x257 box", ZOX_DEPTH_8U, 3, 0, 16, 2, 1, 257, 0, 0, 0},
      {"8U RGBA", ZOX_DEPTH_8U, 4, 4, 16, 2, 3, 3, 0, 0, 1},
      {"8U four channels", ZOX_DEPTH_8U, 4, 0, 16, 2, 3, 3, 0, 0, 0},
      {"8U one channel", ZOX_DEPTH_8U, 1, 0, 16, 2, 3, 3, 0, 0, 0},
      {"8U two channels", ZOX_DEPTH_8U, 2, 0, 16, 2, 3, 3, 0, 0, 0},
      {"8U window coi", ZOX_DEPTH_8U, 3, 0, 16, 2, 3, 3, 2, 0, 0},
      {"8U destination coi", ZOX_DEPTH_8U, 3, 0, 16, 2, 3, 3, 0, 1, 0},
      {"32F 16 wide", ZOX_DEPTH_32F, 3, 0, 16, 2, 3, 3, 0, 0, 1},
      {"32F 15 wide", ZOX_DEPTH_32F, 3, 0, 15, 2, 3, 3, 0, 0, 0},
      {"32F 17x16 box", ZOX_DEPTH_32F, 3, 0, 16, 2, 17, 16, 0, 0, 1},
  };
  for (const Case &c : cases) {
    const char *name = c.depth == ZOX_DEPTH_8U ? "ownBlur8uC3" : "ownBlur32fC3";
    // The scalar twin must accept and refuse the same pieces as the vector variant, so both are
    // held to one expected value.
    for (const char *v : vectorVariants()) {
      Image win = makeWindow(c.depth, c.channels, ZOX_INTERLEAVED, c.alpha, c.w, c.h, c.nCols, c.nRows, 0, 0,
                             1, c.windowCoi);
      Image dst(c.depth, c.channels, c.w, c.h, ZOX_INTERLEAVED, 4, c.alpha);
      dst.fillBytes(0x33).setRoi(c.dstCoi, 0, 0, c.w, c.h);
      const std::vector<uint8_t> before = dst.bytes();
      EXPECT_EQ(kernel(name, v)(win.get(), dst.get(), nullptr, c.w, c.h, c.nRows, c.nCols, 0, 0,
                                blurref::scaleOf(c.nCols, c.nRows)),
                c.expected)
          << c.what << " " << v;
      // A refusal must leave the whole destination as it was, including the pixels inside the ROI.
      if (c.expected == 0) {
        EXPECT_TRUE(dst.bytes() == before) << c.what << ": a refused piece was written";
      }
    }
  }
}

// Every kernel restores the caller's rounding mode; the results do not depend on it.
TEST(BoxKernels, CallersRoundingModeIsKeptAndIgnored) {
  const int32_t w = 24, h = 3, nCols = 5, nRows = 3;
  struct Entry {
    const char *name, *variant;
    int32_t depth;
    Kernel kernel;
  };
  std::vector<Entry> entries;
  for (const char *n : {"ownBlur1u", "ownBlur8s", "ownBlur16u", "ownBlur16s", "ownBlur32s", "ownBlur32f"}) {
    const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8S,  ZOX_DEPTH_16U,
                              ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
    entries.push_back({n, "generic", depths[entries.size()], generic(n)});
  }
  for (const char *v : vectorVariants()) {
    entries.push_back({"ownBlur8u", v, ZOX_DEPTH_8U, kernel("ownBlur8u", v)});
    entries.push_back({"ownBlur16u", v, ZOX_DEPTH_16U, kernel("ownBlur16u", v)});
    entries.push_back({"ownBlur8uC3", v, ZOX_DEPTH_8U, kernel("ownBlur8uC3", v)});
    entries.push_back({"ownBlur32fC3", v, ZOX_DEPTH_32F, kernel("ownBlur32fC3", v)});
  }
  for (const Entry *e = entries.data(); e != entries.data() + entries.size(); ++e) {
    const int32_t channels = e->depth == ZOX_DEPTH_1U ? 1 : 3;
    const Image win = makeWindow(e->depth, channels, ZOX_INTERLEAVED, 0, w, h, nCols, nRows, 2, 1, 4);
    std::vector<uint8_t> results[2];
    const int modes[2] = {FE_UPWARD, FE_DOWNWARD};
    for (int m = 0; m < 2; ++m) {
      Image dst(e->depth, channels, w, h);
      dst.fillBytes(0);
      std::fesetround(modes[m]);
      const int32_t r =
          e->kernel(win.get(), dst.get(), nullptr, w, h, nRows, nCols, 2, 1, blurref::scaleOf(nCols, nRows));
      const int after = std::fegetround();
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(r, 1) << e->name << " " << e->variant;
      EXPECT_EQ(after, modes[m]) << e->name << " " << e->variant << " changed the caller's rounding mode";
      results[m] = dst.bytes();
    }
    EXPECT_TRUE(results[0] == results[1]) << e->name << " " << e->variant << " depends on the caller's mode";
  }
}

}  // namespace
