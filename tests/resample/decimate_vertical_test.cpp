// The vertical step of the two-axis linear and cubic decimation kernels: each SSE2 variant stores exactly the
// bytes of its scalar twin over many lengths, offsets, fractions and extreme cached values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "resample/decimate.hpp"

namespace {

struct Kind {
  int32_t kind;
  int taps;
  std::size_t size;
  double max;
  bool cubic;
};
const Kind kKinds[] = {{zox::kVerticalLinear8U, 2, 1, 255.0, false},
                       {zox::kVerticalLinear16U, 2, 2, 65535.0, false},
                       {zox::kVerticalCubic8U, 4, 1, 255.0, true},
                       {zox::kVerticalCubic16U, 4, 2, 65535.0, true}};

// Cached horizontal values as the kernels produce them: linear ones are means of samples (0 .. max); cubic
// ones may overshoot either way, and the extreme cases add huge values, infinities, NaN and signed zeros.
double cachedValue(std::mt19937 &rng, const Kind &k, bool extreme) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double u = unit(rng);
  if (!k.cubic) {
    const int pick = static_cast<int>(rng() % 6);
    if (pick == 0) return 0.0;
    if (pick == 1) return k.max;
    if (pick == 2) return std::nextafter(k.max, 0.0);
    return std::floor(u * (k.max + 1.0)) + (pick == 3 ? unit(rng) * 0.999 : 0.0);
  }
  if (extreme) {
    const double specials[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -0.0,
                               0.0,
                               1e300,
                               -1e300,
                               k.max,
                               std::nextafter(k.max, 0.0),
                               std::nextafter(k.max, 2 * k.max),
                               std::numeric_limits<double>::denorm_min()};
    if (rng() % 3 == 0) return specials[rng() % (sizeof(specials) / sizeof(specials[0]))];
  }
  return (u * 1.6 - 0.3) * k.max;
}

void compareRow(const zox::DecimateVerticalRow &row);

// Every vector row of the table against the scalar row.
TEST(DecimateVertical, VectorRowsEqualScalar) {
  const auto &table = zox::decimateVerticalTable();
  ASSERT_STREQ(table[0].name, "scalar");
  if (table.size() == 1) GTEST_SKIP() << "this build has no vector row";
  for (int32_t row = 1; row < table.size(); ++row) {
    if (!table.runs(row)) {
      std::printf("row %s does not run on this processor: not compared\n", table[row].name);
      continue;
    }
    SCOPED_TRACE(table[row].name);
    compareRow(table[row]);
  }
}

void compareRow(const zox::DecimateVerticalRow &row) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Kind &k : kKinds) {
    const zox::DecimateVerticalPass scalar = zox::kDecimateVerticalScalar.pass[k.kind];
    const zox::DecimateVerticalPass sse2 = row.pass[k.kind];
    ASSERT_NE(scalar, nullptr);
    ASSERT_NE(sse2, nullptr);
    for (int extreme = 0; extreme < 2; ++extreme) {
      if (extreme && !k.cubic) continue;
      for (std::ptrdiff_t m = 0; m <= 37; ++m) {
        for (std::ptrdiff_t off = 0; off < 3; ++off) {
          for (int rep = 0; rep < 8; ++rep) {
            SCOPED_TRACE(::testing::Message() << "kind " << k.kind << " m " << m << " offset " << off
                                              << " rep " << rep << " extreme " << extreme);
            // Each tap row in its own exact-size buffer, starting off elements in.
            std::vector<std::vector<double>> rows(static_cast<std::size_t>(k.taps));
            const double *h[4] = {};
            for (int r = 0; r < k.taps; ++r) {
              rows[r].resize(static_cast<std::size_t>(m + off));
              for (auto &x : rows[r]) x = cachedValue(rng, k, extreme != 0);
              h[r] = rows[r].data() + off;
            }
            const double fractions[] = {0.0,
                                        0.5,
                                        1.0,
                                        1.5,
                                        std::nextafter(1.0, 0.0),
                                        std::nextafter(2.0, 0.0),
                                        unit(rng),
                                        1.0 + unit(rng)};
            double g = fractions[rep];
            if (!k.cubic) g = std::fmod(g, 1.0);
            const std::size_t bytes = static_cast<std::size_t>(m + off) * k.size;
            std::vector<uint8_t> a(bytes, 0xA5), b(bytes, 0x3C);
            scalar(h, m, g, a.data() + off * static_cast<std::ptrdiff_t>(k.size));
            sse2(h, m, g, b.data() + off * static_cast<std::ptrdiff_t>(k.size));
            const std::size_t head = static_cast<std::size_t>(off) * k.size;
            if (bytes > head) {
              ASSERT_EQ(std::memcmp(a.data() + head, b.data() + head, bytes - head), 0);
            }
            for (std::size_t i = 0; i < head; ++i) {  // nothing before the output is written
              ASSERT_EQ(a[i], 0xA5);
              ASSERT_EQ(b[i], 0x3C);
            }
          }
        }
      }
    }
  }
}

// The scalar twins compute the formulas as written: a few values worked out by hand.
TEST(DecimateVertical, ScalarTwinsFollowTheFormulas) {
  const double h0[] = {10.0, 200.0, 0.0}, h1[] = {20.0, 100.0, 255.0};
  const double *lin[] = {h0, h1};
  uint8_t out[3] = {};
  zox::kDecimateVerticalScalar.pass[zox::kVerticalLinear8U](lin, 3, 0.25, out);
  EXPECT_EQ(out[0], 12);   // 0.25*20 + 0.75*10 = 12.5
  EXPECT_EQ(out[1], 175);  // 0.25*100 + 0.75*200
  EXPECT_EQ(out[2], 63);   // 63.75
  // Cubic at t = 0 gives c*6*p0 = (float)(1/6)*6*p0; flat rows stay flat, overshoot is clamped.
  const double pm[] = {50.0, 0.0, 255.0}, p0[] = {50.0, 0.0, 255.0}, p1[] = {50.0, 255.0, 0.0},
               p2[] = {50.0, 255.0, 0.0};
  const double *cub[] = {pm, p0, p1, p2};
  uint8_t c[3] = {};
  zox::kDecimateVerticalScalar.pass[zox::kVerticalCubic8U](cub, 3, 0.0, c);
  const double k = static_cast<float>(1.0 / 6.0);
  EXPECT_EQ(c[0], static_cast<uint8_t>(static_cast<int32_t>(k * (6.0 * 50.0))));
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], (k * (6.0 * 255.0) >= 255.0) ? 255 : static_cast<int32_t>(k * (6.0 * 255.0)));
}

}  // namespace
