// Decimate-with-blur 8U routines: every vector variant against the scalar twin (exact bytes) over sizes,
// offsets and pixel steps, and whole calls run with each variant.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resample/decimate_blur.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace {

using zox::dblur::Kernels8u;

// Row 0 is the scalar reference and the rows from 1 up are the vector variants; the helpers below
// rely on that order.
const zox::VariantTable<Kernels8u> &table() { return zox::dblur::kernels8uTable(); }

// The vector rows of the table that run on this processor (rows it lacks are named by skippedRows()).
std::vector<const Kernels8u *> vectorVariants() {
  // Starting at 1 leaves the scalar row out, as comparing it with itself would prove nothing. The
  // pointers refer to rows of the table and are not copies.
  std::vector<const Kernels8u *> v;
  for (int32_t i = 1; i < table().size(); ++i)
    if (table().runs(i)) v.push_back(&table()[i]);
  return v;
}
std::string skippedRows() {
  std::string names;
  for (int32_t i = 1; i < table().size(); ++i)
    if (!table().runs(i)) names += std::string(" ") + table()[i].name;
  return names;
}
// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper it would leave the helper and the test would carry on.
#define SKIP_WITHOUT_VECTOR_ROWS() \
  if (vectorVariants().empty()) GTEST_SKIP() << "no vector row runs here (not run:" << skippedRows() << ")"

// The reference side of the comparisons. A test built on it shows that variants agree, not that
// the scalar results are right; separate tests below check some of its results directly.
const Kernels8u &scalar() { return table()[0]; }

TEST(DecimateBlurKernels, TableListsScalarFirstAndDispatchesToTheWidestRowThatRuns) {
  ASSERT_GE(table().size(), 1);
  EXPECT_STREQ(table()[0].name, "scalar");
  EXPECT_EQ(table()[0].isa, zox::Isa::scalar);
  const Kernels8u *widest = &table()[0];
  for (int32_t i = 1; i < table().size(); ++i) {
    // Strictly rising instruction sets rule out duplicates and make the last row that runs the
    // widest one, which is what the loop keeps in `widest`.
    EXPECT_GT(int(table()[i].isa), int(table()[i - 1].isa)) << table()[i].name;
    EXPECT_STREQ(table()[i].name, zox::isaName(table()[i].isa));
    if (table().runs(i)) widest = &table()[i];
    // Lookup by name gives null for a row this processor cannot run, so a caller cannot obtain
    // routines that would fault.
    EXPECT_EQ(zox::dblur::kernels8u(table()[i].name), table().runs(i) ? &table()[i] : nullptr);
  }
  EXPECT_EQ(&zox::dblur::defaultKernels8u(), widest);
  EXPECT_EQ(zox::dblur::kernels8u("avx512"), nullptr);
}

// Rows are exact-size heap blocks, so a read past the last sample shows under AddressSanitizer.
std::vector<uint8_t> randomBytes(std::mt19937 &rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t &b : v) b = uint8_t(rng());
  return v;
}

// Running column sums are updated in place from up to two source rows. Sizes 0 to 41 take in the
// empty row, whole blocks of common vector widths and the leftovers after them, and the offsets
// shift the row's alignment.
TEST(DecimateBlurKernels, ColumnUpdateMatchesScalar) {
  SKIP_WITHOUT_VECTOR_ROWS();
  std::mt19937 rng(1);
  for (const Kernels8u *k : vectorVariants())
    for (int32_t pixStep : {1, 2, 3, 4, 5})
      for (int32_t n = 0; n <= 41; ++n)
        for (int32_t offset = 0; offset < 4; ++offset)
          for (int32_t rows = 1; rows <= 3; ++rows) {  // enter only, leave only, both
            SCOPED_TRACE(testing::Message() << k->name << " pixStep " << pixStep << " n " << n << " offset "
                                            << offset << " rows " << rows);
            // Ends exactly at the last sample used: offset 2, n 3 and pixStep 4 give 2 + 2 * 4 + 1
            // = 11 bytes. For n 0 just the offset remains.
            const size_t bytes = n ? size_t(offset + (n - 1) * pixStep + 1) : size_t(offset);
            std::vector<uint8_t> enter = randomBytes(rng, bytes), leave = randomBytes(rng, bytes);
            // One entry more than is processed. It starts out equal in both copies and is part of
            // the comparison, so a variant that changes the entry after the last is caught.
            std::vector<int32_t> a(size_t(n) + 1), b;
            // Sums from -50000 to 49999: the update works on whatever is already there, negative
            // values included.
            for (int32_t &v : a) v = int32_t(rng() % 100000) - 50000;
            b = a;
            // Bit 0 of `rows` supplies the entering row and bit 1 the leaving one; a null pointer
            // stands for a row that is absent.
            const uint8_t *e = rows & 1 ? enter.data() + offset : nullptr;
            const uint8_t *l = rows & 2 ? leave.data() + offset : nullptr;
            scalar().columnUpdate(a.data(), e, l, n, pixStep);
            k->columnUpdate(b.data(), e, l, n, pixStep);
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(int32_t)));
          }
}

// Output rows with other channels' bytes in between: both variants must leave those alone.
void expectSameRow(const std::vector<uint8_t> &before, const std::vector<uint8_t> &a,
                   const std::vector<uint8_t> &b, int32_t pixStep) {
  // A failed ASSERT here leaves this helper only; the calling test goes on with its next
  // comparison.
  ASSERT_TRUE(a == b);
  // With pixStep 3 the routine owns bytes 0, 3, 6 and so on, and bytes 1, 2, 4, 5 must be
  // unchanged. Checking b is enough, as a was just found equal to it. With pixStep 1 there are no
  // bytes in between.
  for (size_t i = 0; i < b.size(); ++i)
    if (i % size_t(pixStep) != 0) {
      ASSERT_EQ(b[i], before[i]) << "byte " << i << " of another channel changed";
    }
}

TEST(DecimateBlurKernels, RowOutputsMatchScalar) {
  SKIP_WITHOUT_VECTOR_ROWS();
  std::mt19937 rng(2);
  // The lower end is just below zero, so linear weights that are slightly negative are compared
  // too.
  std::uniform_real_distribution<float> unit(-0.00001f, 1.0f), weight(-0.25f, 1.25f);
  for (const Kernels8u *k : vectorVariants())
    for (int32_t area : {1, 4, 9, 25, 49, 1000})
      for (int32_t pixStep : {1, 3, 4})
        for (int32_t n = 0; n <= 35; ++n) {
          SCOPED_TRACE(testing::Message()
                       << k->name << " area " << area << " pixStep " << pixStep << " n " << n);
          // The reciprocal is formed in double and then rounded to float. Both variants receive
          // this same value, so a difference can come only from their own arithmetic.
          const float s = float(1.0 / area);
          const size_t bytes = n ? size_t((n - 1) * pixStep + 1) : 0;
          const std::vector<uint8_t> before = randomBytes(rng, bytes);
          std::vector<int32_t> box(size_t(n) + 1);
          // Box sums from 0 to 255 * area, the range that 8-bit samples can produce: up to 2295
          // for a 3 x 3 box.
          for (int32_t &v : box) v = int32_t(rng() % uint32_t(255 * area + 1));
          // Horizontal values beyond the range too, so the saturation is exercised.
          std::uniform_real_distribution<float> h(-60.0f * area, 320.0f * area);
          std::vector<float> rows[4];
          for (auto &r : rows) {
            r.resize(size_t(n) + 1);
            // Every other value a whole box sum, so results land on integers where truncation is sharpest.
            for (size_t q = 0; q < r.size(); ++q)
              r[q] = q % 2 ? h(rng) : float(int32_t(rng() % uint32_t(255 * area + 1)));
          }
          // The cubic routine takes all four rows through this array; the linear one is given the
          // first two.
          const float *hr[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
          // When n is a multiple of 3 the fraction is a multiple of 1/8, which a float holds
          // exactly: n = 9 gives 1 / 8 = 0.125. The cubic weights are independent draws that need
          // not add up to 1, so results overshoot on both sides.
          const float fy = n % 3 == 0 ? float(n % 8) / 8.0f : unit(rng),
                      wr[4] = {weight(rng) - 0.5f, weight(rng), weight(rng), weight(rng) - 0.6f};
          // Some rows with the weights of f = 0 (0, 1, 0, 0): whole results again.
          const float w0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
          const float *w = n % 2 ? wr : w0;

          // Both outputs begin as the same random bytes, so a byte that one routine skips and the
          // other writes shows as a difference.
          std::vector<uint8_t> a = before, b = before;
          scalar().rowNearest(a.data(), pixStep, box.data(), n, s);
          k->rowNearest(b.data(), pixStep, box.data(), n, s);
          expectSameRow(before, a, b, pixStep);

          // Started afresh, because the previous output has overwritten the row and could hide a
          // sample this routine fails to write.
          a = before, b = before;
          scalar().rowLinear(a.data(), pixStep, hr[0], hr[1], n, fy, s);
          k->rowLinear(b.data(), pixStep, hr[0], hr[1], n, fy, s);
          expectSameRow(before, a, b, pixStep);

          a = before, b = before;
          scalar().rowCubic(a.data(), pixStep, hr, n, w, s);
          k->rowCubic(b.data(), pixStep, hr, n, w, s);
          expectSameRow(before, a, b, pixStep);
        }
}

// Runs the complete call with a chosen set of routines, so that the way the routines are combined
// is compared as well. The seeds are fixed, and the trace message lists most of the drawn
// parameters for a failing case.
TEST(DecimateBlurKernels, WholeCallsMatchScalar) {
  SKIP_WITHOUT_VECTOR_ROWS();
  std::mt19937 rng(3);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  for (const Kernels8u *k : vectorVariants())
    for (int32_t n = 0; n < 150; ++n) {
      const int32_t channels = pick(1, 4), order = pick(0, 1), sw = pick(1, 90), sh = pick(1, 40);
      // Each numerator is drawn no larger than its denominator, since an enlarging ratio is
      // refused with a report and the test requires that there are none.
      const int32_t xSrc = pick(1, 4), xDst = pick(1, xSrc), ySrc = pick(1, 4), yDst = pick(1, ySrc);
      const int32_t mode = pick(0, 2), xMask = pick(0, 9), yMask = pick(0, 9), coi = pick(0, channels);
      SCOPED_TRACE(testing::Message()
                   << k->name << " case " << n << ": ch " << channels << " order " << order << " src " << sw
                   << "x" << sh << " " << xDst << "/" << xSrc << " " << yDst << "/" << ySrc << " mode "
                   << mode << " mask " << xMask << "x" << yMask << " coi " << coi);
      zoxtest::Image src(ZOX_DEPTH_8U, channels, sw, sh, order, 4, 0, pick(0, 1) * 4, pick(0, 3));
      src.fillRandom(uint32_t(n));
      // A source up to 90 wide at 1 : 1 offers more columns than the 70 here, so outputs cut off
      // by the destination occur along with smaller ones.
      zoxtest::Image da(ZOX_DEPTH_8U, channels, 70, 40, order), db(ZOX_DEPTH_8U, channels, 70, 40, order);
      da.fillRandom(uint32_t(1000 + n));
      // Copying gives both destinations identical bytes to begin with. The final comparison covers
      // the entire block, so a write outside the output area is found too.
      std::memcpy(db.data(), da.data(), da.dataSize());
      if (coi) {
        // Offsets of at most 3 with 66 x 36 reach 69 x 39 and so stay within the 70 x 40 image.
        da.setRoi(coi, pick(0, 3), pick(0, 3), 66, 36);
        // The offsets are read back from the first image. Drawing again would give the second a
        // different ROI and make the results incomparable.
        db.setRoi(coi, da->roi->xOffset, da->roi->yOffset, 66, 36);
      }
      int32_t ra = 0, rb = 0;
      zoxtest::Isolated ia = zoxtest::runIsolated([&] {
        // Unlike the public function, this entry takes the set of routines as its last argument,
        // which lets one process run the same call with different variants.
        ra = zox::dblur::decimateBlur(src.get(), da.get(), xDst, xSrc, yDst, ySrc, mode, xMask, yMask,
                                      scalar());
      });
      zoxtest::Isolated ib = zoxtest::runIsolated([&] {
        rb = zox::dblur::decimateBlur(src.get(), db.get(), xDst, xSrc, yDst, ySrc, mode, xMask, yMask, *k);
      });
      ASSERT_TRUE(ia.reports.empty());
      ASSERT_TRUE(ib.reports.empty());
      EXPECT_EQ(ra, rb);
      ASSERT_EQ(0, std::memcmp(da.data(), db.data(), da.dataSize()));
    }
}

}  // namespace

namespace {

// The 64-bit sums that large boxes take must give the bytes of the 32-bit sums wherever those do not
// overflow.
TEST(DecimateBlurKernels, WideSumsMatchNarrowSums) {
  // The piece is filled in by hand and run twice through the scalar routines, the sum width being
  // the one thing that differs between the two runs.
  std::mt19937 rng(4);
  for (int32_t depth : {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U})
    for (int32_t mode = 0; mode < 3; ++mode)
      for (int32_t lanes : {1, 3}) {
        // For 1-bit images just the nearest mode with a single lane is run.
        if (depth == ZOX_DEPTH_1U && (mode != 0 || lanes != 1)) continue;
        SCOPED_TRACE(testing::Message() << "depth " << depth << " mode " << mode << " lanes " << lanes);
        // The division works because the 8U and 16U constants equal their bits per sample: 16 / 8
        // = 2 bytes. The 1-bit depth would give 0, hence the separate case.
        const int32_t w = 57, h = 31, bytes = depth == ZOX_DEPTH_1U ? 1 : depth / 8;
        // A 1-bit row of 57 pixels needs 57 / 8 rounded up, which is 8 bytes. The other depths get
        // 4 bytes of padding, so the row step differs from the pixel bytes: 57 * 3 * 2 + 4 = 346
        // for three 16-bit lanes.
        const int32_t rowStep = depth == ZOX_DEPTH_1U ? 8 : w * lanes * bytes + 4;
        std::vector<uint8_t> src = randomBytes(rng, size_t(rowStep) * h);
        zox::dblur::Piece p{};
        p.src.data = src.data();
        p.src.rowStep = rowStep;
        // The two steps use different units: channelStep is in bytes and pixStep in samples. Three
        // 16-bit lanes have 2 and 3.
        p.src.channelStep = bytes;
        p.src.pixStep = lanes;
        p.src.width = w;
        p.src.height = h;
        p.src.originX = -3;
        p.src.originY = -2;
        p.channels = lanes;
        p.lanes = lanes;
        p.xMask = 5;
        p.yMask = 3;
        p.cols = 20;
        p.rows = 12;
        std::vector<int32_t> ci(size_t(p.cols)), ri(size_t(p.rows));
        std::vector<float> cf(ci.size()), rf(ri.size());
        // Indices advance by 2 with a single step of 3, from 14 at i = 7 to 17 at i = 8, so a
        // routine that assumes even spacing would fail. The fractions run through 0, 0.2, 0.4, 0.6
        // and 0.8.
        for (int32_t i = 0; i < p.cols; ++i)
          ci[size_t(i)] = 2 * i + (i > 7), cf[size_t(i)] = float(i % 5) / 5.0f;
        // The same pattern for the rows: 8 at j = 4 is followed by 11 at j = 5, and the fractions
        // cycle through 0, 1/3 and 2/3.
        for (int32_t j = 0; j < p.rows; ++j)
          ri[size_t(j)] = 2 * j + (j > 4), rf[size_t(j)] = float(j % 3) / 3.0f;
        // The piece holds bare pointers, so these four vectors must stay alive and must not be
        // resized until both runs are done.
        p.colIndex = ci.data();
        p.colFrac = cf.data();
        p.rowIndex = ri.data();
        p.rowFrac = rf.data();
        // Room for four neighbouring box sums from the last index: 39 + 3 + 5 = 47 column
        // positions.
        p.spanW = ci.back() + 3 + p.xMask;
        // One over the box area of 5 * 3 = 15; it has to be changed together with xMask and yMask.
        p.scale = float(1.0 / 15.0);
        // With bitX 3, the 20 one-bit columns end at bit 23, which fits the 4 bytes given to a
        // row.
        const int32_t dstStep = depth == ZOX_DEPTH_1U ? 4 : p.cols * lanes * bytes;
        // The copy is made after the random fill, so both outputs start equal and bits outside the
        // written columns take part in the comparison.
        std::vector<uint8_t> narrow = randomBytes(rng, size_t(dstStep) * p.rows), wide = narrow;
        std::vector<uint8_t> scratch(size_t(zox::dblur::scratchBytes(p.spanW, p.cols, lanes)) + 32);
        // Moves up to the next multiple of 32: an address that leaves 5 is raised by 27, and one
        // already aligned by 0 thanks to the outer remainder. The 32 extra bytes allocated above
        // cover the shift.
        void *aligned = scratch.data() + (32 - reinterpret_cast<uintptr_t>(scratch.data()) % 32) % 32;
        p.dst.rowStep = dstStep;
        p.dst.channelStep = bytes;
        p.dst.pixStep = lanes;
        p.dst.bitX = 3;
        p.dst.data = narrow.data();
        // The third argument selects the sum width, false for 32 bits. The largest sum here is
        // 65535 * 15 = 983025, far from overflowing, so both widths must agree.
        zox::dblur::runPiece(depth, mode, false, p, aligned, scalar());
        p.dst.data = wide.data();
        zox::dblur::runPiece(depth, mode, true, p, aligned, scalar());
        EXPECT_TRUE(narrow == wide);
      }
}

}  // namespace

namespace {

// Box sums at sampled columns, straight from lane-interleaved column sums or from formed box sums: every
// vector variant against the scalar twin, bit for bit, in every rounding mode. Inputs are exact-size blocks
// holding the documented three entries of slack, so AddressSanitizer catches any read or write beyond.
TEST(DecimateBlurKernels, SampledBoxSumsMatchScalar) {
  SKIP_WITHOUT_VECTOR_ROWS();
  std::mt19937 rng(5);
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  for (const Kernels8u *k : vectorVariants())
    for (int32_t lanes = 1; lanes <= 5; ++lanes)
      for (int32_t window : {1, 2, 3, 5})
        for (int32_t cols = 0; cols <= 37; ++cols)
          for (int32_t extreme = 0; extreme < 3; ++extreme) {
            SCOPED_TRACE(testing::Message() << k->name << " lanes " << lanes << " window " << window
                                            << " cols " << cols << " extreme " << extreme);
            // Walked positions: sampled indices rise by 0..3, the last one as far right as the row allows.
            std::vector<int32_t> ci(size_t(cols) + 1);
            // The first index is 0, 1 or 2, so sampling does not have to begin at the first column
            // sum.
            int32_t x = int32_t(rng() % 3);
            for (int32_t i = 0; i < cols; ++i) ci[size_t(i)] = x, x += int32_t(rng() % 4);
            // Indices 1 and 4 with window 2 need 4 + 3 + 2 = 9 positions: up to four box sums
            // starting at the last index, each spanning the window.
            const int32_t positions = (cols ? ci[size_t(cols - 1)] : 0) + 3 + window;
            std::vector<int32_t> col(size_t(positions) * size_t(lanes) + 3);
            // Column sums up to the largest whose box sums still fit 32 bits; beyond 2^24 the conversion to
            // single precision rounds, so the rounding mode shows.
            const uint32_t top = uint32_t(INT32_MAX / window);
            // Case 1 makes every sum the largest allowed, case 2 keeps them within 0 to 1020,
            // which is four rows of 255, and case 0 draws from the whole range.
            for (int32_t &v : col)
              v = extreme == 1 ? int32_t(top)
                               : (extreme == 2 ? int32_t(rng() % 1021) : int32_t(rng() % (top + 1u)));
            std::vector<float> fx(ci.size()), wx(4 * ci.size());
            // Covers the ends of the fraction range explicitly: 0 and the largest float below 1.
            // The rest are multiples of 1/4096, which a float holds exactly.
            for (size_t i = 0; i < ci.size(); ++i)
              fx[i] = i % 4 == 0 ? 0.0f : (i % 4 == 1 ? 0.99999994f : float(rng() % 4096) / 4096.0f);
            std::uniform_real_distribution<float> weight(-0.6f, 1.2f);
            // Four weights for each sampled column, stored one column after the other, hence the 4
            // * ci.size() entries.
            for (float &w : wx) w = weight(rng);
            const size_t n = size_t(cols) * size_t(lanes);
            for (int mode : modes) {
              ASSERT_EQ(0, std::fesetround(mode));
              // Different fills, so an entry that neither variant writes still differs. The three
              // extra entries are slack and lie outside the comparison, which stops at n.
              std::vector<int32_t> na(n + 3, -7), nb(n + 3, 9);
              scalar().sampleNearest(na.data(), col.data(), ci.data(), cols, lanes, window);
              k->sampleNearest(nb.data(), col.data(), ci.data(), cols, lanes, window);
              std::vector<float> la(n + 3, -7.0f), lb(n + 3, 9.0f), ca(n + 3, -7.0f), cb(n + 3, 9.0f);
              scalar().sampleLinear(la.data(), col.data(), ci.data(), fx.data(), cols, lanes, window);
              k->sampleLinear(lb.data(), col.data(), ci.data(), fx.data(), cols, lanes, window);
              scalar().sampleCubic(ca.data(), col.data(), ci.data(), wx.data(), cols, lanes, window);
              k->sampleCubic(cb.data(), col.data(), ci.data(), wx.data(), cols, lanes, window);
              // Put back before the assertions: a failing ASSERT returns from the test at once and
              // would leave the altered rounding mode to the tests after it.
              std::fesetround(FE_TONEAREST);
              ASSERT_EQ(0, std::memcmp(na.data(), nb.data(), n * sizeof(int32_t)))
                  << "nearest, mode " << mode;
              // Comparing bytes is stricter than comparing floats: it tells -0.0 from 0.0 and
              // allows no tolerance.
              ASSERT_EQ(0, std::memcmp(la.data(), lb.data(), n * sizeof(float))) << "linear, mode " << mode;
              ASSERT_EQ(0, std::memcmp(ca.data(), cb.data(), n * sizeof(float))) << "cubic, mode " << mode;
            }
          }
}

// The scalar twins against box sums formed the plain way, so the twin itself cannot drift.
TEST(DecimateBlurKernels, SampledBoxSumsScalarTwinIsTheBoxSum) {
  const int32_t lanes = 3, window = 2, cols = 4;
  const int32_t ci[cols] = {0, 2, 3, 6};
  std::vector<int32_t> col(size_t(10 * lanes));
  // Squares make every entry different, so a sum taken from a wrong column or lane gives a wrong
  // number.
  for (size_t q = 0; q < col.size(); ++q) col[q] = int32_t(q * q);
  std::vector<int32_t> out(size_t(cols * lanes));
  scalar().sampleNearest(out.data(), col.data(), ci, cols, lanes, window);
  for (int32_t i = 0; i < cols; ++i)
    for (int32_t c = 0; c < lanes; ++c) {
      // Column sums are stored position by position with the lanes side by side. For i = 1 and c =
      // 2 the entries are 2 * 3 + 2 = 8 and 3 * 3 + 2 = 11, so the sum is 64 + 121 = 185.
      const int32_t a = ci[i] * lanes + c, b = (ci[i] + 1) * lanes + c;
      EXPECT_EQ(out[size_t(i * lanes + c)], a * a + b * b) << i << " " << c;
    }
  const float fx[cols] = {0.0f, 0.5f, 0.25f, 1.0f};
  std::vector<float> h(size_t(cols * lanes));
  // Window 1 makes each box sum a single column sum, which leaves the interpolation as the thing
  // tested.
  scalar().sampleLinear(h.data(), col.data(), ci, fx, cols, lanes, 1);
  for (int32_t i = 0; i < cols; ++i) {
    const float b0 = float(col[size_t(ci[i] * lanes)]), b1 = float(col[size_t((ci[i] + 1) * lanes)]);
    // Checked for lane 0. At i = 1 the neighbours are 36 and 81, and the fraction 0.5 gives 36 +
    // 0.5 * 45 = 58.5. These values are exact in a float, so equality is the right comparison.
    EXPECT_EQ(h[size_t(i * lanes)], b0 + fx[i] * (b1 - b0));
  }
}

}  // namespace

namespace {

// Interleaved pixels summed side by side whose destination pixel holds more samples than are processed (a
// 3-channel source into a 4-channel destination; 4 channels with alpha): the results go out channel by
// channel, the same bytes with every variant, and the unprocessed destination channel keeps its fill.
TEST(DecimateBlurKernels, PartlyWrittenPixelsMatchScalar) {
  SKIP_WITHOUT_VECTOR_ROWS();
  std::mt19937 rng(6);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  for (const Kernels8u *k : vectorVariants())
    for (int32_t n = 0; n < 60; ++n) {
      const bool alpha = n % 2 == 1;
      // At least 10 source pixels each way, at no less than 1 : 4, leave two or more output
      // columns and rows. A one-pixel output would count as nothing to do and fail the `changed`
      // check below.
      const int32_t srcChannels = alpha ? 4 : 3, sw = pick(10, 90), sh = pick(10, 40);
      const int32_t xSrc = pick(1, 4), xDst = pick(1, xSrc), ySrc = pick(1, 4), yDst = pick(1, ySrc);
      const int32_t mode = pick(0, 2), xMask = pick(0, 6), yMask = pick(0, 6);
      SCOPED_TRACE(testing::Message() << k->name << " case " << n << " alpha " << alpha << " src " << sw
                                      << "x" << sh << " " << xDst << "/" << xSrc << " " << yDst << "/" << ySrc
                                      << " mode " << mode << " mask " << xMask << "x" << yMask);
      zoxtest::Image src(ZOX_DEPTH_8U, srcChannels, sw, sh, ZOX_INTERLEAVED, 4, alpha ? 4 : 0, 0, pick(0, 3));
      src.fillRandom(uint32_t(n));
      zoxtest::Image da(ZOX_DEPTH_8U, 4, 70, 40, ZOX_INTERLEAVED, 4, alpha ? 4 : 0),
          db(ZOX_DEPTH_8U, 4, 70, 40, ZOX_INTERLEAVED, 4, alpha ? 4 : 0);
      da.fillRandom(uint32_t(1000 + n));
      std::memcpy(db.data(), da.data(), da.dataSize());
      // The original bytes are kept because both destinations are overwritten, and channel 3 has
      // to be compared with its earlier contents.
      std::vector<uint8_t> before(static_cast<const uint8_t *>(da.data()),
                                  static_cast<const uint8_t *>(da.data()) + da.dataSize());
      int32_t ra = 0, rb = 0;
      zoxtest::Isolated ia = zoxtest::runIsolated([&] {
        ra = zox::dblur::decimateBlur(src.get(), da.get(), xDst, xSrc, yDst, ySrc, mode, xMask, yMask,
                                      scalar());
      });
      zoxtest::Isolated ib = zoxtest::runIsolated([&] {
        rb = zox::dblur::decimateBlur(src.get(), db.get(), xDst, xSrc, yDst, ySrc, mode, xMask, yMask, *k);
      });
      ASSERT_TRUE(ia.reports.empty());
      ASSERT_TRUE(ib.reports.empty());
      EXPECT_EQ(ra, rb);
      ASSERT_EQ(0, std::memcmp(da.data(), db.data(), da.dataSize()));
      const uint8_t *out = static_cast<const uint8_t *>(db.data());
      bool changed = false;
      // Goes over the whole destination and not just the output area, so channel 3 must be intact
      // everywhere.
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 70; ++x) {
          const size_t at = size_t(y) * size_t(db->widthStep) + size_t(x) * 4;
          ASSERT_EQ(out[at + 3], before[at + 3]) << "channel 3 of pixel " << x << "," << y;
          changed = changed || std::memcmp(out + at, &before[at], 3) != 0;
        }
      // Without this, a call that wrote nothing at all would satisfy every comparison above.
      EXPECT_TRUE(changed);
    }
}

}  // namespace

namespace {

// Fresh column sums of one or two rows (or none, all outside the source): every vector variant against the
// scalar twin over sizes, offsets and pixel steps, rows in exact-size blocks, extreme samples included.
TEST(DecimateBlurKernels, ColumnSetMatchesScalar) {
  SKIP_WITHOUT_VECTOR_ROWS();
  std::mt19937 rng(7);
  for (const Kernels8u *k : vectorVariants())
    for (int32_t pixStep : {1, 2, 3, 4, 5})
      for (int32_t n = 0; n <= 41; ++n)
        for (int32_t offset = 0; offset < 4; ++offset)
          for (int32_t rows = 0; rows <= 3; ++rows)  // none, a only, b only, both
            for (int32_t extreme = 0; extreme < 2; ++extreme) {
              SCOPED_TRACE(testing::Message() << k->name << " pixStep " << pixStep << " n " << n << " offset "
                                              << offset << " rows " << rows << " extreme " << extreme);
              const size_t bytes = n ? size_t(offset + (n - 1) * pixStep + 1) : size_t(offset);
              std::vector<uint8_t> a = randomBytes(rng, bytes), b = randomBytes(rng, bytes);
              // Two full rows of 255 give 510, the largest sum possible here, which no longer fits
              // the 8 bits of a sample.
              if (extreme) std::fill(a.begin(), a.end(), 255), std::fill(b.begin(), b.end(), 255);
              std::vector<int32_t> x(size_t(n) + 1), y;
              // Leftover values that must be replaced: sums added to them instead of set would
              // fail the direct check below.
              for (int32_t &v : x) v = int32_t(rng() % 100000) - 50000;
              y = x;
              const uint8_t *pa = rows & 1 ? a.data() + offset : nullptr;
              const uint8_t *pb = rows & 2 ? b.data() + offset : nullptr;
              scalar().columnSet(x.data(), pa, pb, n, pixStep);
              k->columnSet(y.data(), pa, pb, n, pixStep);
              ASSERT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(int32_t)));
              // The expected value follows from the two rows alone, with a missing row counting as
              // 0, so this checks the scalar result as well as the variant's.
              for (int32_t q = 0; q < n; ++q)
                ASSERT_EQ(y[size_t(q)], (pa ? pa[q * pixStep] : 0) + (pb ? pb[q * pixStep] : 0)) << q;
              ASSERT_EQ(y[size_t(n)], x[size_t(n)]);
            }
}

}  // namespace

namespace {

// Nearest output of whole pixels straight from column sums: every vector variant against the scalar twin in
// every rounding mode, into exact-size destination rows (a byte written past the row shows under
// AddressSanitizer); and the twin against the two-step form (sampled box sums, then the row output).
TEST(DecimateBlurKernels, NearestPixelsMatchScalar) {
  std::mt19937 rng(8);
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  std::vector<const Kernels8u *> all = vectorVariants();
  // The scalar row joins the list so that the comparison with the two-step form runs even where no
  // vector row does. That is also why this test has no skip.
  all.push_back(&scalar());
  for (const Kernels8u *k : all)
    for (int32_t lanes = 1; lanes <= 5; ++lanes)
      for (int32_t window : {1, 2, 3, 5})
        for (int32_t area : {1, 4, 9, 25, 1000, 65025})
          for (int32_t cols = 0; cols <= 21; ++cols) {
            SCOPED_TRACE(testing::Message() << k->name << " lanes " << lanes << " window " << window
                                            << " area " << area << " cols " << cols);
            std::vector<int32_t> ci(size_t(cols) + 1);
            int32_t x = int32_t(rng() % 3);
            for (int32_t i = 0; i < cols; ++i) ci[size_t(i)] = x, x += int32_t(rng() % 4);
            // Nearest sampling takes one box sum per column, so the row ends with the last window
            // and needs no room for neighbours.
            const int32_t positions = (cols ? ci[size_t(cols - 1)] : 0) + window;
            std::vector<int32_t> col(size_t(positions) * size_t(lanes) + 3);
            // Box sums up to 255 boxes' worth, whole multiples of the area (exact results) every third entry.
            const uint32_t top = uint32_t(255 * int64_t(area) / window);
            // With area 9 and window 3, a draw of 200 gives 9 * 200 / 3 = 600. The largest entry
            // is 255 * 9 / 3 = 765, and three of those make 2295, which scales to 255.
            for (size_t q = 0; q < col.size(); ++q)
              col[q] = q % 3 == 0 ? int32_t(uint32_t(area) * (rng() % 256) / uint32_t(window))
                                  : (q % 7 == 0 ? int32_t(top) : int32_t(rng() % (top + 1)));
            const float s = float(1.0 / area);
            const size_t n = size_t(cols) * size_t(lanes);
            for (int mode : modes) {
              ASSERT_EQ(0, std::fesetround(mode));
              // Separate random fills, so a byte that a variant forgets to write is very likely to
              // differ.
              std::vector<uint8_t> a = randomBytes(rng, n), b = randomBytes(rng, n);
              scalar().nearestPixels(a.data(), col.data(), ci.data(), cols, lanes, window, s);
              k->nearestPixels(b.data(), col.data(), ci.data(), cols, lanes, window, s);
              std::vector<int32_t> box(n + 3);
              std::vector<uint8_t> twoStep = randomBytes(rng, n);
              scalar().sampleNearest(box.data(), col.data(), ci.data(), cols, lanes, window);
              // All lanes are treated as one run of cols * lanes samples with step 1, which
              // matches the interleaved layout that nearestPixels writes.
              scalar().rowNearest(twoStep.data(), 1, box.data(), int32_t(n), s);
              std::fesetround(FE_TONEAREST);
              ASSERT_TRUE(a == b) << "mode " << mode;
              ASSERT_TRUE(a == twoStep) << "mode " << mode;
            }
          }
}

}  // namespace
