// Every row of the enlargement's kernel tables against its scalar twin: exact bytes over sizes, offsets,
// weights and extreme values; rows the processor lacks are skipped at run time.
#include "resample/zoom_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Each table holds the scalar twin first, rows named for their instruction set, and the library runs the
// last row this processor runs.
template <class Row>
void checkTable(const zox::VariantTable<Row> &t) {
  ASSERT_GE(t.size(), 1);
  EXPECT_STREQ(t[0].name, "scalar");
  EXPECT_EQ(t[0].isa, zox::Isa::scalar);
  int32_t last = 0;
  for (int32_t i = 0; i < t.size(); ++i) {
    EXPECT_STREQ(t[i].name, zox::isaName(t[i].isa));
    if (i > 0) {
      EXPECT_GT(static_cast<int>(t[i].isa), static_cast<int>(t[i - 1].isa)) << "rows out of order";
    }
    if (t.runs(i)) last = i;
  }
  EXPECT_EQ(&t.best(), &t[last]);
}

TEST(ZoomKernels, TablesStartWithTheScalarTwinAndRunTheWidestVariant) {
  checkTable(zox::zoomLinear8uTable());
  checkTable(zox::zoomLinear32fTable());
  checkTable(zox::zoomCubicHTable());
  checkTable(zox::zoomCubicVTable());
}

// Rows of a table as test parameters: every row built into this binary, skipped at run time where the
// processor lacks its instruction set. Tests that compare a row with the scalar twin skip the twin itself.
template <class Row>
class RowTest : public testing::TestWithParam<int32_t> {
 protected:
  static const zox::VariantTable<Row> &table();
  void SetUp() override {
    if (!table().runs(GetParam())) GTEST_SKIP() << table()[GetParam()].name << " does not run here";
  }
  const Row &row() const { return table()[GetParam()]; }
  void skipTheTwin() {
    if (GetParam() == 0) GTEST_SKIP() << "the scalar twin itself";
  }
};
template <>
const zox::VariantTable<zox::ZoomLinear8uRow> &RowTest<zox::ZoomLinear8uRow>::table() {
  return zox::zoomLinear8uTable();
}
template <>
const zox::VariantTable<zox::ZoomLinear32fRow> &RowTest<zox::ZoomLinear32fRow>::table() {
  return zox::zoomLinear32fTable();
}
template <>
const zox::VariantTable<zox::ZoomCubicHRow> &RowTest<zox::ZoomCubicHRow>::table() {
  return zox::zoomCubicHTable();
}
template <>
const zox::VariantTable<zox::ZoomCubicVRow> &RowTest<zox::ZoomCubicVRow>::table() {
  return zox::zoomCubicVTable();
}
using ZoomLinear8uRows = RowTest<zox::ZoomLinear8uRow>;
using ZoomLinear32fRows = RowTest<zox::ZoomLinear32fRow>;
using ZoomCubicHRows = RowTest<zox::ZoomCubicHRow>;
using ZoomCubicVRows = RowTest<zox::ZoomCubicVRow>;
std::string rowName(const char *name, int32_t i) { return std::to_string(i) + "_" + name; }
INSTANTIATE_TEST_SUITE_P(Variants, ZoomLinear8uRows, testing::Range(0, zox::zoomLinear8uTable().size()),
                         [](const testing::TestParamInfo<int32_t> &i) {
                           return rowName(zox::zoomLinear8uTable()[i.param].name, i.param);
                         });
INSTANTIATE_TEST_SUITE_P(Variants, ZoomLinear32fRows, testing::Range(0, zox::zoomLinear32fTable().size()),
                         [](const testing::TestParamInfo<int32_t> &i) {
                           return rowName(zox::zoomLinear32fTable()[i.param].name, i.param);
                         });
INSTANTIATE_TEST_SUITE_P(Variants, ZoomCubicHRows, testing::Range(0, zox::zoomCubicHTable().size()),
                         [](const testing::TestParamInfo<int32_t> &i) {
                           return rowName(zox::zoomCubicHTable()[i.param].name, i.param);
                         });
INSTANTIATE_TEST_SUITE_P(Variants, ZoomCubicVRows, testing::Range(0, zox::zoomCubicVTable().size()),
                         [](const testing::TestParamInfo<int32_t> &i) {
                           return rowName(zox::zoomCubicVTable()[i.param].name, i.param);
                         });

TEST_P(ZoomLinear8uRows, HorizontalMatchesScalar) {
  skipTheTwin();
  const zox::ZoomLinear8uRow &v = row();
  std::mt19937 gen(7);
  std::vector<uint8_t> row(400);
  for (auto &b : row) b = uint8_t(gen());
  row[5] = 0, row[6] = 255;  // a -1 weight on these gives a negative sum
  {
    for (int32_t n = 0; n <= 41; ++n) {
      for (int32_t next : {0, 1, 3, 4}) {
        for (int32_t shift = 0; shift < 3; ++shift) {
          std::vector<int32_t> ofs(size_t(n) + 3);
          std::vector<int16_t> w(2 * (size_t(n) + 3));
          for (int32_t k = 0; k < n; ++k) {
            ofs[size_t(k + shift)] = int32_t(gen() % 390);
            const int32_t r = int32_t(gen() % 8);
            const int32_t wk = r == 0 ? -1 : r == 1 ? 16384 : r == 2 ? 0 : int32_t(gen() % 16384);
            w[size_t(2 * (k + shift))] = int16_t(16384 - wk);
            w[size_t(2 * (k + shift) + 1)] = int16_t(wk);
          }
          if (n > 0) ofs[size_t(shift)] = 5, w[size_t(2 * shift)] = 16385, w[size_t(2 * shift + 1)] = -1;
          std::vector<int16_t> a(size_t(n) + 4, 0x5A5A), b(size_t(n) + 4, -0x1234);
          zox::zoomLinear8uHScalar(row.data(), ofs.data() + shift, w.data() + 2 * shift, n, next,
                                   a.data() + 1);
          v.horizontal(row.data(), ofs.data() + shift, w.data() + 2 * shift, n, next, b.data() + 1);
          for (int32_t k = 0; k < n; ++k)
            ASSERT_EQ(a[size_t(k + 1)], b[size_t(k + 1)])
                << v.name << " n=" << n << " next=" << next << " k=" << k;
          EXPECT_EQ(b[0], -0x1234);
          EXPECT_EQ(b[size_t(n) + 1], -0x1234) << "wrote past the row, n=" << n;
        }
      }
    }
  }
}

// The pass over whole pixels gives the element pass's values on the expanded tables, in every variant, for
// three and four channels, every tap distance, ascending and scattered offsets and -1 weights. The source
// holds exactly the bytes up to the last one read (so a read past it shows under AddressSanitizer), and
// nothing is written past the row.
TEST_P(ZoomLinear8uRows, PixelPassMatchesTheElementPass) {
  const zox::ZoomLinear8uRow &v = row();
  std::mt19937 gen(17);
  {
    for (int32_t nc : {3, 4}) {
      for (int32_t next = 1; next <= 4; ++next) {
        for (int32_t pixels = 0; pixels <= 21; ++pixels) {
          for (bool ascending : {true, false}) {
            std::vector<int32_t> ofs(size_t(pixels) + 1);
            std::vector<int16_t> w(2 * (size_t(pixels) + 1));
            int32_t at = int32_t(gen() % 3), maxOfs = 0;
            for (int32_t j = 0; j < pixels; ++j) {
              ofs[size_t(j)] = ascending ? at : int32_t(gen() % 60);
              at += int32_t(gen() % 9);
              maxOfs = std::max(maxOfs, ofs[size_t(j)]);
              const int32_t r = int32_t(gen() % 6);
              const int32_t wj = r == 0 ? -1 : r == 1 ? 16383 : r == 2 ? 0 : int32_t(gen() % 16384);
              w[size_t(2 * j)] = int16_t(16384 - wj);
              w[size_t(2 * j + 1)] = int16_t(wj);
            }
            std::vector<uint8_t> row(size_t(maxOfs + nc + next));
            for (auto &b : row) b = uint8_t(gen());
            // The element pass on the expanded tables.
            std::vector<int32_t> eOfs(size_t(pixels * nc) + 1);
            std::vector<int16_t> eW(2 * (size_t(pixels * nc) + 1));
            for (int32_t j = 0; j < pixels; ++j)
              for (int32_t c = 0; c < nc; ++c) {
                eOfs[size_t(j * nc + c)] = ofs[size_t(j)] + c;
                eW[size_t(2 * (j * nc + c))] = w[size_t(2 * j)];
                eW[size_t(2 * (j * nc + c) + 1)] = w[size_t(2 * j + 1)];
              }
            std::vector<int16_t> want(size_t(pixels * nc) + 2, 0x2222), got(size_t(pixels * nc) + 2, 0x3333);
            zox::zoomLinear8uHScalar(row.data(), eOfs.data(), eW.data(), pixels * nc, next, want.data());
            v.horizontalPixels(row.data(), ofs.data(), w.data(), pixels, nc, next, got.data());
            for (int32_t k = 0; k < pixels * nc; ++k)
              ASSERT_EQ(got[size_t(k)], want[size_t(k)])
                  << v.name << " nc=" << nc << " next=" << next << " pixels=" << pixels << " k=" << k;
            EXPECT_EQ(got[size_t(pixels * nc)], 0x3333) << "wrote past the row";
          }
        }
      }
    }
  }
}

TEST_P(ZoomLinear8uRows, VerticalMatchesScalar) {
  skipTheTwin();
  const zox::ZoomLinear8uRow &v = row();
  std::mt19937 gen(11);
  {
    for (int32_t n = 0; n <= 70; ++n) {
      for (int32_t a : {-1, 0, 1, 5461, 8191, 8192, 8193, 12000, 16383, 16384}) {
        for (int32_t shift = 0; shift < 3; ++shift) {
          std::vector<int16_t> h0(size_t(n) + 3), h1(size_t(n) + 3);
          for (int32_t k = 0; k < n; ++k) {
            const int32_t r = int32_t(gen() % 6);
            h0[size_t(k + shift)] = int16_t(r == 0   ? -1
                                            : r == 1 ? 16321
                                            : r == 2 ? 0
                                                     : int32_t(gen() % 16322));
            h1[size_t(k + shift)] = int16_t(r == 3 ? -1 : r == 4 ? 16321 : int32_t(gen() % 16322));
          }
          std::vector<uint8_t> x(size_t(n) + 4, 0x11), y(size_t(n) + 4, 0xEE);
          zox::zoomLinear8uVScalar(h0.data() + shift, h1.data() + shift, n, a, x.data() + shift);
          v.vertical(h0.data() + shift, h1.data() + shift, n, a, y.data() + shift);
          for (int32_t k = 0; k < n; ++k)
            ASSERT_EQ(x[size_t(k + shift)], y[size_t(k + shift)])
                << v.name << " n=" << n << " a=" << a << " k=" << k;
          EXPECT_EQ(y[size_t(n + shift)], 0xEE) << "wrote past the row, n=" << n;
        }
      }
    }
  }
}

// Every row weight from -1 to 16384 (the vector passes choose their arithmetic by the weight), over rows of
// whole vectors and a tail, with the extreme horizontal values -1 and 16321 next to each other.
TEST_P(ZoomLinear8uRows, VerticalMatchesScalarForEveryWeight) {
  skipTheTwin();
  const zox::ZoomLinear8uRow &v = row();
  std::mt19937 gen(13);
  const int32_t n = 77;
  std::vector<int16_t> h0(n), h1(n);
  for (int32_t a = -1; a <= 16384; ++a) {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t r = int32_t(gen() % 4);
      h0[size_t(k)] = int16_t(r == 0 ? -1 : r == 1 ? 16321 : int32_t(gen() % 16322));
      h1[size_t(k)] = int16_t(r == 0 ? 16321 : r == 1 ? -1 : int32_t(gen() % 16322));
    }
    std::vector<uint8_t> x(n, 0x11), y(n, 0xEE);
    zox::zoomLinear8uVScalar(h0.data(), h1.data(), n, a, x.data());
    v.vertical(h0.data(), h1.data(), n, a, y.data());
    ASSERT_EQ(std::memcmp(x.data(), y.data(), n), 0) << v.name << " a=" << a;
  }
}

// The scalar twins saturate where a -1 weight pushes a sum out of range, and floor negative sums.
TEST(ZoomKernels, ScalarTwinsFloorAndSaturate) {
  const uint8_t row8[2] = {0, 255};
  const int32_t ofs[1] = {0};
  const int16_t w8[2] = {16385, -1};
  int16_t h = 0;
  zox::zoomLinear8uHScalar(row8, ofs, w8, 1, 1, &h);
  EXPECT_EQ(h, -1);  // floor(-255 / 256)
  const int16_t h0[1] = {-1}, h1[1] = {16321};
  uint8_t out8 = 99;
  zox::zoomLinear8uVScalar(h0, h1, 1, 0, &out8);
  EXPECT_EQ(out8, 0);
  zox::zoomLinear8uVScalar(h1, h0, 1, -1, &out8);
  EXPECT_EQ(out8, 255);
  const uint16_t row16[2] = {65535, 0};
  const int32_t w16[2] = {16385, -1};
  int32_t h16 = 0;
  zox::zoomLinear16uH(row16, ofs, w16, 1, 1, &h16);
  EXPECT_EQ(h16, 32768);
  uint16_t out16 = 1;
  zox::zoomLinear16uV(&h16, &h16, 1, 0, &out16);
  EXPECT_EQ(out16, 65535);
}

}  // namespace

namespace {

// Rows of floats in [lo, hi), with some values a hair below integers, where the rounding turns.
std::vector<float> floatRow(std::mt19937 &gen, size_t n, float lo, float hi) {
  std::vector<float> v(n);
  for (float &f : v) {
    const double u = double(gen() >> 8) / 16777216.0;
    f = float(lo + (hi - lo) * u);
    if (gen() % 4 == 0) f = float(std::floor(f)) + 0.49999f;
    if (gen() % 8 == 0) f = float(std::floor(f)) - 0.00001f;
  }
  return v;
}

// The cubic 8U pass over whole pixels gives zoomCubicH's values on the expanded tables in every variant,
// for three and four channels, every tap distance, ascending and scattered offsets and coefficients of the
// edge rules (t = -1, 2) and between. The source holds exactly the bytes from the first to the last one
// read; nothing is written past the row.
TEST_P(ZoomCubicHRows, PixelPass8uMatchesTheElementPass) {
  const zox::ZoomCubicHRow &v = row();
  std::mt19937 gen(19);
  {
    for (int32_t nc : {3, 4}) {
      for (int32_t step = 1; step <= 4; ++step) {
        for (int32_t pixels = 0; pixels <= 13; ++pixels) {
          for (bool ascending : {true, false}) {
            std::vector<int32_t> ofs(size_t(pixels) + 1);
            std::vector<zox::CubicCoefficients> coef(size_t(pixels) + 1);
            int32_t at = step + int32_t(gen() % 3), maxOfs = step;
            for (int32_t j = 0; j < pixels; ++j) {
              ofs[size_t(j)] = ascending ? at : step + int32_t(gen() % 40);
              at += int32_t(gen() % 7);
              maxOfs = std::max(maxOfs, ofs[size_t(j)]);
              const float ts[] = {-1.0f, 2.0f, 0.0f, float(gen() % 2000) / 1000.0f - 1.0f};
              coef[size_t(j)] = zox::cubicCoefficients(ts[gen() % 4]);
            }
            std::vector<uint8_t> row(size_t(maxOfs + nc + 2 * step));
            for (auto &b : row) b = uint8_t(gen());
            std::vector<int32_t> eOfs(size_t(pixels * nc) + 1);
            std::vector<zox::CubicCoefficients> eCoef(size_t(pixels * nc) + 1);
            for (int32_t j = 0; j < pixels; ++j)
              for (int32_t c = 0; c < nc; ++c) {
                eOfs[size_t(j * nc + c)] = ofs[size_t(j)] + c;
                eCoef[size_t(j * nc + c)] = coef[size_t(j)];
              }
            std::vector<float> want(size_t(pixels * nc) + 2, 1.5f), got(size_t(pixels * nc) + 2, -7.25f);
            zox::zoomCubicH(row.data(), eOfs.data(), eCoef.data(), pixels * nc, step, want.data());
            v.pixels8u(row.data(), ofs.data(), coef.data(), pixels, nc, step, got.data());
            ASSERT_EQ(0, std::memcmp(got.data(), want.data(), size_t(pixels * nc) * sizeof(float)))
                << v.name << " nc=" << nc << " step=" << step << " pixels=" << pixels;
            EXPECT_EQ(got[size_t(pixels * nc)], -7.25f) << "wrote past the row";
          }
        }
      }
    }
  }
}

TEST_P(ZoomCubicVRows, VerticalMatchesScalar) {
  skipTheTwin();
  const zox::ZoomCubicVRow &v = row();
  const zox::ZoomCubicVRow &v0 = zox::zoomCubicVTable()[0];
  std::mt19937 gen(13);
  {
    for (int32_t n = 0; n <= 37; ++n) {
      for (float t : {0.0f, 2.0f, -0.75f, 0.3333333f, 1.5f, float(gen() % 3000) / 1000.0f - 1.0f}) {
        const zox::CubicCoefficients c = zox::cubicCoefficients(t);
        struct Range {
          float lo, hi;
        } ranges[] = {{-60.f, 320.f}, {-900.f, 66500.f}, {-1e6f, 1e6f}};
        for (const Range &r : ranges) {
          const auto r0 = floatRow(gen, size_t(n) + 1, r.lo, r.hi),
                     r1 = floatRow(gen, size_t(n) + 1, r.lo, r.hi);
          const auto r2 = floatRow(gen, size_t(n) + 1, r.lo, r.hi),
                     r3 = floatRow(gen, size_t(n) + 1, r.lo, r.hi);
          std::vector<uint8_t> a8(size_t(n) + 1, 3), b8(size_t(n) + 1, 3);
          std::vector<uint16_t> a16(size_t(n) + 1, 3), b16(size_t(n) + 1, 3);
          std::vector<float> a32(size_t(n) + 1, 3.f), b32(size_t(n) + 1, 3.f);
          v0.v8u(r0.data(), r1.data(), r2.data(), r3.data(), n, c, a8.data());
          v.v8u(r0.data(), r1.data(), r2.data(), r3.data(), n, c, b8.data());
          v0.v16u(r0.data(), r1.data(), r2.data(), r3.data(), n, c, a16.data());
          v.v16u(r0.data(), r1.data(), r2.data(), r3.data(), n, c, b16.data());
          v0.v32f(r0.data(), r1.data(), r2.data(), r3.data(), n, c, a32.data());
          v.v32f(r0.data(), r1.data(), r2.data(), r3.data(), n, c, b32.data());
          ASSERT_EQ(a8, b8) << v.name << " n=" << n << " t=" << t;
          ASSERT_EQ(a16, b16) << v.name << " n=" << n << " t=" << t;
          ASSERT_EQ(0, std::memcmp(a32.data(), b32.data(), a32.size() * 4)) << v.name << " n=" << n;
        }
      }
    }
  }
}

// The 8U pass over several rows on the same four source rows gives each row the one-row scalar pass's bytes
// in every variant: 1 .. 6 rows (more than one group), every length up to 41 with exact-size rows (an
// over-read or over-write shows under AddressSanitizer), values far outside 0 .. 255, near halves and the
// tie case of CubicVerticalTiesGoToEvenInEveryVariant, and the coefficients of the edge rules.
TEST_P(ZoomCubicVRows, Vertical8uRowsMatchTheOneRowScalarPass) {
  const zox::ZoomCubicVRow &v = row();
  std::mt19937 gen(29);
  const float ts[] = {-1.0f, 0.0f, 2.0f, 1.5f, 0.3333333f, -0.75f, 0.999f, 0.5f};
  {
    for (int32_t rows = 1; rows <= 6; ++rows) {
      for (int32_t n = 0; n <= 41; ++n) {
        for (int32_t range = 0; range < 3; ++range) {
          const float lo = range == 0 ? -60.f : range == 1 ? -900.f : -1e6f;
          const float hi = range == 0 ? 320.f : range == 1 ? 66500.f : 1e6f;
          auto r0 = floatRow(gen, size_t(n), lo, hi), r1 = floatRow(gen, size_t(n), lo, hi);
          auto r2 = floatRow(gen, size_t(n), lo, hi), r3 = floatRow(gen, size_t(n), lo, hi);
          if (range == 0 && n > 3) {  // an exact tie at t = 0 (see the tie test)
            r0[1] = -0.00001f;
            r1[1] = 200.0f;
          }
          std::vector<zox::CubicCoefficients> c(static_cast<size_t>(rows));
          for (auto &x : c) x = zox::cubicCoefficients(ts[gen() % 8]);
          if (range == 0) c[0] = zox::cubicCoefficients(0.0f);
          std::vector<std::vector<uint8_t>> want(static_cast<size_t>(rows)), got(static_cast<size_t>(rows));
          std::vector<uint8_t *> outs(static_cast<size_t>(rows));
          for (int32_t m = 0; m < rows; ++m) {
            want[size_t(m)].assign(size_t(n), 7);
            got[size_t(m)].assign(size_t(n), 9);
            zox::zoomCubicV(r0.data(), r1.data(), r2.data(), r3.data(), n, c[size_t(m)],
                            want[size_t(m)].data());
            outs[size_t(m)] = got[size_t(m)].data();
          }
          v.v8uRows(r0.data(), r1.data(), r2.data(), r3.data(), n, c.data(), rows, outs.data());
          for (int32_t m = 0; m < rows; ++m)
            ASSERT_EQ(got[size_t(m)], want[size_t(m)])
                << v.name << " rows=" << rows << " row " << m << " n=" << n << " range " << range;
        }
      }
    }
  }
}

// The 32F horizontal pass of every variant gives the scalar twin's bits: lengths 0 .. 41, every tap
// distance, ascending and scattered offsets into an exact-size row (an over-read shows under
// AddressSanitizer), weights -1 .. 1 and beyond, and samples that are infinite, NaN, subnormal, signed zeros
// and huge; nothing is written past the row.
TEST_P(ZoomLinear32fRows, HorizontalMatchesScalar) {
  skipTheTwin();
  const zox::ZoomLinear32fRow &v = row();
  const float special[] = {std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min(),
                           -0.0f,
                           0.0f,
                           3.0e38f,
                           -3.0e38f,
                           1.0e-38f,
                           255.0f};
  std::mt19937 gen(31);
  {
    for (int32_t n = 0; n <= 41; ++n) {
      for (int32_t next : {0, 1, 3, 4}) {
        for (bool ascending : {true, false}) {
          std::vector<int32_t> ofs(static_cast<size_t>(n));
          std::vector<float> w(static_cast<size_t>(n));
          int32_t at = 0, maxOfs = 0;
          for (int32_t k = 0; k < n; ++k) {
            ofs[size_t(k)] = ascending ? at : int32_t(gen() % 50);
            at += int32_t(gen() % 3);
            maxOfs = std::max(maxOfs, ofs[size_t(k)]);
            const int32_t r = int32_t(gen() % 6);
            w[size_t(k)] = r == 0   ? 1.0f
                           : r == 1 ? 0.0f
                           : r == 2 ? -1.0f
                           : r == 3 ? 1.5f
                                    : float(gen() % 100000) / 100000.0f;
          }
          std::vector<float> row(static_cast<size_t>(n > 0 ? maxOfs + next + 1 : 0));
          for (float &f : row)
            f = gen() % 5 == 0 ? special[gen() % 10] : float(int32_t(gen() % 200001) - 100000) * 0.0137f;
          std::vector<float> want(size_t(n) + 1, 1.25f), got(size_t(n) + 1, -3.5f);
          zox::zoomLinear32fH(row.data(), ofs.data(), w.data(), n, next, want.data());
          v.horizontal(row.data(), ofs.data(), w.data(), n, next, got.data());
          ASSERT_EQ(0, std::memcmp(got.data(), want.data(), size_t(n) * sizeof(float)))
              << v.name << " n=" << n << " next=" << next << " ascending=" << ascending;
          EXPECT_EQ(got[size_t(n)], -3.5f) << "wrote past the row";
        }
      }
    }
  }
}

// Bit-for-bit equal, except where both products of (1 - a) * h0 + a * h1 are NaN: IEEE 754 lets the sum be
// either operand, and which one the twin returns is its compiler's choice of operand order (GCC at -O2 and
// -O3 choose differently), so there any NaN is the twin's result.
bool sameResult(float h0, float h1, float a, float want, float got) {
  const volatile float p0 = (1.0f - a) * h0, p1 = a * h1;
  if (std::isnan(p0) && std::isnan(p1)) return std::isnan(got);
  return std::memcmp(&want, &got, sizeof(float)) == 0;
}

// The 32F vertical pass of every variant gives the scalar twin's bits: lengths 0 .. 41 (every tail of an
// eight-element step) at offsets 0 .. 2 into exact-size rows, row weights 0, 1, between and outside, and
// values that are infinite, NaN, subnormal, signed zeros and huge, under every rounding mode.
TEST_P(ZoomLinear32fRows, VerticalMatchesScalar) {
  skipTheTwin();
  const zox::ZoomLinear32fRow &v = row();
  const float special[] = {std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min(),
                           -0.0f,
                           0.0f,
                           3.0e38f,
                           -3.0e38f,
                           1.0e-38f,
                           255.0f};
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::mt19937 gen(37);
  for (int mode : modes)
    for (int32_t n = 0; n <= 41; ++n)
      for (int32_t shift = 0; shift < 3; ++shift)
        for (float a : {0.0f, 1.0f, 0.3333333f, 0.5f, 0.999f, -0.25f, 1.5f}) {
          std::vector<float> h0(size_t(n + shift)), h1(size_t(n + shift));
          for (size_t k = 0; k < h0.size(); ++k) {
            h0[k] = gen() % 5 == 0 ? special[gen() % 10] : float(int32_t(gen() % 200001) - 100000) * 0.0137f;
            h1[k] = gen() % 5 == 0 ? special[gen() % 10] : float(int32_t(gen() % 200001) - 100000) * 0.0137f;
          }
          std::vector<float> want(size_t(n + shift) + 1, 1.25f), got(size_t(n + shift) + 1, -3.5f);
          std::vector<float> large(size_t(n + shift) + 9, -3.5f);
          // The pass for large destinations starts its vector stores at a 32-byte boundary: every start.
          float *largeOut = large.data() + shift + gen() % 8;
          const int saved = std::fegetround();
          std::fesetround(mode);
          zox::zoomLinear32fV(h0.data() + shift, h1.data() + shift, n, a, want.data() + shift);
          v.vertical(h0.data() + shift, h1.data() + shift, n, a, got.data() + shift);
          v.verticalLarge(h0.data() + shift, h1.data() + shift, n, a, largeOut);
          std::fesetround(saved);
          for (int32_t k = 0; k < n; ++k) {
            const float w = want[size_t(k + shift)];
            ASSERT_TRUE(
                sameResult(h0[size_t(k + shift)], h1[size_t(k + shift)], a, w, got[size_t(k + shift)]))
                << v.name << " n=" << n << " k=" << k << " a=" << a << " mode=" << mode;
            ASSERT_TRUE(sameResult(h0[size_t(k + shift)], h1[size_t(k + shift)], a, w, largeOut[k]))
                << v.name << " large, n=" << n << " k=" << k << " a=" << a << " mode=" << mode;
          }
          EXPECT_EQ(got[size_t(n + shift)], -3.5f) << "wrote past the row";
          EXPECT_EQ(largeOut[n], -3.5f) << "wrote past the row";
        }
}

// Cubic results round to nearest after the 0.00001 shift, ties to even, and saturate.
TEST(ZoomKernels, CubicRoundingOfIntegerResults) {
  struct Case {
    double v;
    int32_t want8, want16;
  } cases[] = {
      {10.0, 10, 10},      {10.49998, 10, 10},    {10.49999, 10, 10}, {10.50001, 10, 10},
      {10.999995, 11, 11}, {10.99998, 10, 10},    {-3.0, 0, 0},       {255.7, 255, 255},
      {256.6, 255, 256},   {70000.0, 255, 65535}, {0.49999, 0, 0},    {1.49999, 1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zox::roundShifted(c.v, 0, 255), c.want8) << c.v;
    EXPECT_EQ(zox::roundShifted(c.v, 0, 65535), c.want16) << c.v;
  }
  // Values whose shifted form lands exactly on a half: ties go to the even integer.
  int32_t ties = 0;
  for (int32_t n = 0; n < 200; ++n) {
    const double r = n + 0.5;
    const double v = (r + 0.5) - 0.00001;
    if ((v + 0.00001) - 0.5 != r) continue;
    EXPECT_EQ(zox::roundShifted(v, 0, 65535), (n % 2 == 0) ? n : n + 1) << "tie at " << r;
    ++ties;
  }
  EXPECT_GT(ties, 10);
}

}  // namespace

namespace {

// With t = 0 the value is f0 + (f1 - f0). For f0 = float(-0.00001) and f1 = m + 1 (m from 5000 up) the
// difference rounds to m + 1, the value is m + 1 - 0.0000099999997..., and the shifted form
// (value + 0.00001) - 0.5 is exactly m + 0.5: a tie, which must go to the even neighbour in every variant
// and in every position of a row (the vector loops take several outputs per step, the tails fewer).
TEST_P(ZoomCubicVRows, TiesGoToEven) {
  const float f0 = -0.00001f;
  const zox::ZoomCubicVRow &v = row();
  const zox::CubicCoefficients c = zox::cubicCoefficients(0.0f);
  {
    for (int32_t first = 5000; first < 5007; ++first) {
      const int32_t n = 19;
      std::vector<float> r0(n, f0), r1(n);
      for (int32_t k = 0; k < n; ++k) {
        const int32_t m = first + k;
        r1[size_t(k)] = float(m + 1);
        const double value = double(f0) + double(float(double(r1[size_t(k)]) - double(f0)));
        ASSERT_EQ((value + 0.00001) - 0.5, m + 0.5) << "not a tie at " << m;
      }
      std::vector<uint8_t> out8(n);
      std::vector<uint16_t> out16(n);
      v.v8u(r0.data(), r1.data(), r1.data(), r1.data(), n, c, out8.data());
      v.v16u(r0.data(), r1.data(), r1.data(), r1.data(), n, c, out16.data());
      for (int32_t k = 0; k < n; ++k) {
        const int32_t m = first + k, even = (m % 2 == 0) ? m : m + 1;
        ASSERT_EQ(out16[size_t(k)], even) << v.name << " tie " << m << " at " << k;
        ASSERT_EQ(out8[size_t(k)], 255) << v.name << " at " << k;
      }
    }
  }
}

}  // namespace
