// YUV row routines: per-depth values, channel order and strides; every 8U plane-to-pixel variant against the
// scalar twin.
#include "color/yuv_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "color/color.hpp"
#include "zox.h"

namespace {

using zox::YuvPlanesKernel;

// One input triple and its exact result in R, G, B order.
template <class T>
struct Case {
  std::array<T, 3> yuv;
  std::array<T, 3> rgb;
};

template <class T, class Row>
std::array<T, 3> convertOne(Row row, const std::array<T, 3> &yuv, char order) {
  // Converts a single pixel into adjacent samples. The pointers always name slots 0, 1 and 2 as
  // red, green and blue; an order other than 'R' makes the row swap the outer two itself.
  std::array<T, 3> out{};
  row(&yuv[0], &yuv[1], &yuv[2], &out[0], &out[1], &out[2], 1, 3, 3, order);
  return out;
}

template <class T, class Row>
void checkCases(Row row, const std::vector<Case<T>> &cases) {
  for (const Case<T> &c : cases) {
    // The unary plus promotes 8-bit samples to int, which would otherwise print as characters.
    SCOPED_TRACE(::testing::Message() << "yuv " << +c.yuv[0] << " " << +c.yuv[1] << " " << +c.yuv[2]);
    EXPECT_EQ(convertOne<T>(row, c.yuv, 'R'), c.rgb);
  }
}

// Traced for (100, 128, 128): both chroma offsets are 1, so R adds (37222 - 31) >> 15 = 1, G adds
// -1 and B adds (66883 - 53) >> 15 = 2. The rounding toward minus infinity shows in (255, 255,
// 127), where G adds -50.68, taken as -51, and gives 204.
TEST(YuvRows, EightBitCentresChromaAt127AndShiftsTowardMinusInfinity) {
  checkCases<uint8_t>(zox::yuvRowToRgb8u, {
                                              {{100, 128, 128}, {101, 99, 102}},  // G: -31923 >> 15 = -1
                                              {{100, 127, 127}, {100, 100, 100}},
                                              {{255, 255, 127}, {254, 204, 255}},  // B clamped
                                              {{0, 0, 0}, {0, 123, 0}},            // R, B clamped at 0
                                              {{255, 0, 255}, {255, 231, 0}},
                                          });
}

// Neutral chroma is 32767 at this depth. For (32768, 65535, 32767) the U offset is 32768, so R
// loses exactly 31, G loses 12974, and B reaches 99651 and is clamped to 65535.
TEST(YuvRows, SixteenBitProductsDoNotOverflow) {
  // 66883 * 32768 and -32767 * 66830 pass the 32-bit range; a 32-bit sum would wrap the B results.
  checkCases<uint16_t>(zox::yuvRowToRgb16u, {
                                                {{32768, 65535, 32767}, {32737, 19794, 65535}},
                                                {{0, 0, 0}, {0, 31922, 0}},
                                                {{65535, 65535, 65535}, {65535, 33612, 65535}},
                                                {{65535, 0, 65535}, {65535, 59559, 0}},
                                                {{1000, 65535, 0}, {0, 6974, 65535}},
                                                {{30000, 40000, 20000}, {15490, 34519, 44783}},
                                                {{100, 32767, 32767}, {100, 100, 100}},
                                            });
}

// floor(a / 2^15) by division, independent of how the rows shift.
int64_t floorDiv32768(int64_t a) { return a >= 0 ? a / 32768 : -((-a + 32767) / 32768); }

// The expected value for both integer depths; only the neutral chroma and the upper clamp differ,
// 127 and 255 or 32767 and 65535. Each product sum is floored before Y is added, and 64-bit
// arithmetic keeps it from wrapping. For example, -31923 floors to -(64690 / 32768) = -1.
std::array<int64_t, 3> integerReference(int64_t y, int64_t u, int64_t v, int64_t centre, int64_t max) {
  const int64_t uu = u - centre, vv = v - centre;
  const int64_t rgb[3] = {y + floorDiv32768(37222 * vv - 31 * uu),
                          y + floorDiv32768(-12974 * uu - 18949 * vv),
                          y + floorDiv32768(66883 * uu - 53 * vv)};
  std::array<int64_t, 3> out{};
  for (int c = 0; c < 3; ++c) out[c] = std::min<int64_t>(std::max<int64_t>(rgb[c], 0), max);
  return out;
}

// The 8U row on every (Y, U, V) against the formulas evaluated by plain 64-bit division.
TEST(YuvRows, EightBitRowMatchesTheFormulasOnEveryInput) {
  std::vector<uint8_t> y(256), u(256), v(256), out(3 * 256), want(3 * 256);
  // U runs through all its values along the row while Y and V stay fixed, so 65536 calls of 256
  // pixels cover every triple.
  for (int i = 0; i < 256; ++i) u[i] = static_cast<uint8_t>(i);
  for (int yy = 0; yy < 256; ++yy) {
    for (int vv = 0; vv < 256; ++vv) {
      std::fill(y.begin(), y.end(), static_cast<uint8_t>(yy));
      std::fill(v.begin(), v.end(), static_cast<uint8_t>(vv));
      // The sources are separate rows with stride 1, the output is interleaved with stride 3.
      zox::yuvRowToRgb8u(y.data(), u.data(), v.data(), &out[0], &out[1], &out[2], 256, 1, 3, 'R');
      for (int uu = 0; uu < 256; ++uu) {
        const std::array<int64_t, 3> rgb = integerReference(yy, uu, vv, 127, 255);
        for (int c = 0; c < 3; ++c) want[3 * uu + c] = static_cast<uint8_t>(rgb[c]);
      }
      if (out != want) {
        // The index of the first difference yields the failing input: index 500 is U = 166,
        // channel 2.
        const size_t at = size_t(std::mismatch(out.begin(), out.end(), want.begin()).first - out.begin());
        FAIL() << "yuv " << yy << " " << at / 3 << " " << vv << " channel " << at % 3 << ": " << +out[at]
               << " instead of " << +want[at];
      }
    }
  }
}

// The 16U row over a grid of values around the ends and the centre of the range, every combination.
TEST(YuvRows, SixteenBitRowMatchesTheFormulasOnAGridOfExtremes) {
  // Fifteen values, combined to 3375 triples. They crowd around 32767, where the chroma offset
  // changes sign, and around both ends, where the clamps act.
  const std::vector<uint16_t> grid{0,     1,     2,     100,   16384, 32766, 32767, 32768,
                                   32769, 40000, 49151, 65000, 65533, 65534, 65535};
  std::vector<uint16_t> u(grid), out(3 * grid.size());
  for (uint16_t yy : grid)
    for (uint16_t vv : grid) {
      // Y and V are constant along the row and U walks through the grid, so one call checks
      // fifteen triples.
      const std::vector<uint16_t> y(grid.size(), yy), v(grid.size(), vv);
      zox::yuvRowToRgb16u(y.data(), u.data(), v.data(), &out[0], &out[1], &out[2], int32_t(grid.size()), 1, 3,
                          'R');
      for (size_t i = 0; i < grid.size(); ++i) {
        const std::array<int64_t, 3> want = integerReference(yy, u[i], vv, 32767, 65535);
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out[3 * i + c], want[c]) << "yuv " << yy << " " << u[i] << " " << vv << " channel " << c;
      }
    }
}

TEST(YuvRows, ThirtyTwoBitIntegersClampThenTruncateTowardZero) {
  checkCases<int32_t>(zox::yuvRowToRgb32s,
                      {
                          {{2147483647, 0, 1000}, {2147483647, 2147483068, 2147483647}},
                          {{-10, 0, 1}, {-8, -10, -10}},  // -8.86 and -10.58 truncate toward zero
                          {{-2147483647 - 1, -1000, -1000}, {-2147483647 - 1, -2147482673, -2147483647 - 1}},
                          {{7, 3, -2}, {4, 6, 13}},
                      });
}

// The results are compared exactly, so a change of intermediate precision or of the order of the
// additions can fail this test. Chroma is centred on zero, and a sum beyond the float range
// becomes infinity, as red does for Y and V of 3e38.
TEST(YuvRows, FloatComputesInExtendedPrecision) {
  const float inf = std::numeric_limits<float>::infinity();
  // The first two inputs cancel almost exactly: evaluated in double they give R = -0x1.5399b6p-21 and
  // G = 0x1.0e4fbp-4 instead.
  checkCases<float>(zox::yuvRowToRgb32f,
                    {
                        {{0.5f, 0.f, 0.f}, {0.5f, 0.5f, 0.5f}},
                        {{0x1.f9a7fp+8f, -0x1.dc028cp+8f, -0x1.bd26a8p+8f},
                         {-0x1.5399b4p-21f, 0x1.dbc58ap+9f, -0x1.d1edbap+8f}},
                        {{-0x1.28856ep+9f, -0x1.0c9dp+7f, -0x1.d2d66ap+9f},
                         {-0x1.9d67dcp+10f, 0x1.0e4faep-4f, -0x1.b19684p+9f}},
                        {{3e38f, 0.f, 3e38f}, {inf, 0x1.7cb65ap+126f, 3e38f}},  // no clamping
                    });
}

// The test is for a capital 'R' alone: lower-case 'r' and the unrelated 'G' both give B, G, R.
TEST(YuvRows, OrderCharacterPlacesRedFirstOnlyForR) {
  const std::array<uint16_t, 3> yuv{30000, 40000, 20000};
  const std::array<uint16_t, 3> rgb{15490, 34519, 44783}, bgr{44783, 34519, 15490};
  EXPECT_EQ(convertOne<uint16_t>(zox::yuvRowToRgb16u, yuv, 'R'), rgb);
  EXPECT_EQ(convertOne<uint16_t>(zox::yuvRowToRgb16u, yuv, 'B'), bgr);
  EXPECT_EQ(convertOne<uint16_t>(zox::yuvRowToRgb16u, yuv, 'G'), bgr);
  EXPECT_EQ(convertOne<uint16_t>(zox::yuvRowToRgb16u, yuv, 'r'), bgr);
}

TEST(YuvRows, StridesStepSourceAndDestinationSeparately) {
  // Four-sample source pixels (the fourth is ignored), three-sample destination pixels, in place as well.
  const std::vector<uint8_t> src{100, 128, 128, 7, 100, 127, 127, 9, 255, 255, 127, 11};
  // Three pixels fill nine bytes; the tenth is a guard that must keep 0xEE.
  std::vector<uint8_t> dst(10, 0xEE);
  zox::yuvRowToRgb8u(&src[0], &src[1], &src[2], &dst[0], &dst[1], &dst[2], 3, 4, 3, 'B');
  EXPECT_EQ(dst, (std::vector<uint8_t>{102, 99, 101, 100, 100, 100, 255, 204, 254, 0xEE}));

  // In place, a pixel's three source samples must all be read before the first result is stored,
  // or the later channels would be computed from already converted values.
  std::vector<uint8_t> inPlace{100, 128, 128, 100, 127, 127};
  zox::yuvRowToRgb8u(&inPlace[0], &inPlace[1], &inPlace[2], &inPlace[0], &inPlace[1], &inPlace[2], 2, 3, 3,
                     'R');
  EXPECT_EQ(inPlace, (std::vector<uint8_t>{101, 99, 102, 100, 100, 100}));
}

// ---- 8U plane-to-pixel rows ------------------------------------------------------------------------------

// Each row of a variant table is one test instance named for its row; rows the processor lacks are skipped
// at run time. Comparisons with the scalar twin take the vector rows only (a build without them has none).
std::vector<int32_t> allRows(int32_t n) {
  // Includes row 0, the scalar one, for tests whose expected values are written out.
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < n; ++i) rows.push_back(i);
  return rows;
}
// Starts at 1, because comparing the scalar row with itself would prove nothing. A table holding
// only the scalar row gives an empty list.
std::vector<int32_t> vectorRows(int32_t n) {
  std::vector<int32_t> rows;
  for (int32_t i = 1; i < n; ++i) rows.push_back(i);
  return rows;
}

// The parameter is an index into the variant table, not a width or a mode. The alias below gives
// the same fixture a second suite name, so that it can be instantiated over a different list of
// rows.
class YuvPlanesVariant : public ::testing::TestWithParam<int32_t> {
 protected:
  // A skip raised in SetUp keeps the test body from running, so instructions the processor lacks
  // are never executed.
  void SetUp() override {
    if (!zox::yuvPlanesTable().runs(GetParam()))
      GTEST_SKIP() << zox::yuvPlanesTable()[GetParam()].name << " does not run on this processor";
  }
};
using YuvPlanesEveryRow = YuvPlanesVariant;
// The row's name becomes the suffix of the test name, so table names must be unique and limited to
// characters googletest accepts there.
std::string planesName(const ::testing::TestParamInfo<int32_t> &info) {
  return zox::yuvPlanesTable()[info.param].name;
}

// The other tests rely on this layout: they take row 0 as the reference and start comparing at row
// 1. It also fixes that best() goes by position, so a preferred variant has to stand later in the
// table.
TEST(YuvPlanesRows, TableStartsWithTheScalarTwinAndRunsTheLastRunnableRow) {
  const zox::VariantTable<YuvPlanesKernel> &t = zox::yuvPlanesTable();
  ASSERT_GE(t.size(), 1);
  EXPECT_STREQ(t[0].name, "scalar");
  EXPECT_EQ(t[0].isa, zox::Isa::scalar);
  EXPECT_EQ(t[0].row, &zox::yuvPlanesRow8uScalar);
  // Row 0 is the fallback when no later row runs.
  int32_t last = 0;
  for (int32_t i = 0; i < t.size(); ++i)
    if (t.runs(i)) last = i;
  EXPECT_EQ(&t.best(), &t[last]);
}

// Nine pixels, so the vector variants convert eight in a step and one in the tail.
TEST_P(YuvPlanesEveryRow, CentreChromaAt128) {
  // Pixel 0 has neutral chroma and stays gray at 100. The last pixel repeats pixel 1, (100, 127,
  // 127), so the same input is checked once in the eight-pixel step and once in the tail.
  const std::vector<uint8_t> y{100, 100, 255, 0, 0, 255, 128, 100, 100};
  const std::vector<uint8_t> u{128, 127, 255, 0, 255, 0, 128, 128, 127};
  const std::vector<uint8_t> v{128, 127, 127, 0, 255, 255, 0, 128, 127};
  // R, G, B per pixel, worked out from the fixed-point formula.
  const std::vector<uint8_t> rgb{100, 100, 100, 98, 100, 97,  253, 205, 255, 0,   124, 0,   144, 0,
                                 255, 255, 231, 0,  0,   202, 128, 100, 100, 100, 98,  100, 97};
  std::vector<uint8_t> bgr(rgb.size());
  for (size_t i = 0; i < rgb.size(); i += 3) {
    bgr[i] = rgb[i + 2];
    bgr[i + 1] = rgb[i + 1];
    bgr[i + 2] = rgb[i];
  }
  {
    const YuvPlanesKernel &k = zox::yuvPlanesTable()[GetParam()];
    SCOPED_TRACE(k.name);
    // Three extra bytes, one pixel's worth, catch a write past the ninth pixel.
    std::vector<uint8_t> out(rgb.size() + 3, 0xEE);
    k.row(y.data(), u.data(), v.data(), out.data(), 9, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 27), rgb);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 27, out.end()), std::vector<uint8_t>(3, 0xEE));
    // Reuses the buffer that holds the R, G, B result; every pixel with unequal red and blue must
    // now change.
    k.row(y.data(), u.data(), v.data(), out.data(), 9, 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 27), bgr);
  }
}

// Every variant gives the scalar twin's bytes for widths 1..67 at every misalignment of the four rows, and
// writes nothing past the row.
TEST_P(YuvPlanesVariant, VariantsMatchScalarOverWidthsAndOffsets) {
  // A fixed seed makes every run use the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  // 67 is eight steps of eight pixels plus three, which gives long rows and every tail length. The
  // guard leaves room beyond the widest row for a stray vector store to be seen.
  constexpr int kMaxWidth = 67, kGuard = 32;
  // Each plane has 8 spare bytes, so a start shifted by up to 3 still leaves 67 samples inside it.
  std::vector<uint8_t> planes(3 * (kMaxWidth + 8));
  for (uint8_t &b : planes) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> fill(3 * kMaxWidth + 8 + kGuard);
  for (uint8_t &b : fill) b = static_cast<uint8_t>(rng());

  {
    const YuvPlanesKernel &k = zox::yuvPlanesTable()[GetParam()];
    for (int width = 1; width <= kMaxWidth; ++width) {
      for (int offset = 0; offset < 4; ++offset) {
        for (int bgr = 0; bgr < 2; ++bgr) {
          const uint8_t *y = planes.data() + offset;
          // Each plane gets a different shift: at offset 0 the Y, U and V rows start 0, 1 and 3
          // bytes in, at offset 3 they start 3, 0 and 2 bytes in. A variant cannot rely on shared
          // alignment.
          const uint8_t *u = planes.data() + (kMaxWidth + 8) + (offset + 1) % 4;
          const uint8_t *v = planes.data() + 2 * (kMaxWidth + 8) + (offset + 3) % 4;
          // Both buffers start as the same random bytes, so the full comparison also covers what
          // lies before the row and after it.
          std::vector<uint8_t> want = fill, got = fill;
          zox::yuvPlanesRow8uScalar(y, u, v, want.data() + offset, width, bgr);
          k.row(y, u, v, got.data() + offset, width, bgr);
          ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size()))
              << k.name << " width " << width << " offset " << offset << " bgr " << bgr;
          // Checked against the original fill as well, since an overrun shared with the scalar
          // twin would pass the comparison above.
          ASSERT_EQ(0, std::memcmp(got.data() + offset + 3 * width, fill.data() + offset + 3 * width,
                                   fill.size() - offset - 3 * width))
              << k.name << " wrote past width " << width;
        }
      }
    }
  }
}

// Every U and V for the Y values at and next to the ends of the range, where the final clamp bites.
TEST_P(YuvPlanesVariant, VariantsMatchScalarOverAllChroma) {
  std::vector<uint8_t> u(65536), v(65536);
  for (int i = 0; i < 65536; ++i) {
    // The low byte of the index is U and the high byte V, so index 0x1234 is U = 0x34 and V =
    // 0x12, and one row holds every pair.
    u[i] = static_cast<uint8_t>(i & 255);
    v[i] = static_cast<uint8_t>(i >> 8);
  }
  {
    const YuvPlanesKernel &k = zox::yuvPlanesTable()[GetParam()];
    for (int yValue : {0, 1, 2, 127, 128, 253, 254, 255}) {
      const std::vector<uint8_t> y(65536, static_cast<uint8_t>(yValue));
      for (int bgr = 0; bgr < 2; ++bgr) {
        std::vector<uint8_t> want(3 * 65536), got(3 * 65536);
        zox::yuvPlanesRow8uScalar(y.data(), u.data(), v.data(), want.data(), 65536, bgr);
        k.row(y.data(), u.data(), v.data(), got.data(), 65536, bgr);
        ASSERT_EQ(want, got) << k.name << " Y " << yValue << " bgr " << bgr;
      }
    }
  }
}

// The scalar twin of the plane-to-pixel row on every (Y, U, V), against the fixed-point formula written out
// with 16-bit saturating additions and floors by division; the variants are held to the twin elsewhere.
TEST(YuvPlanesRows, ScalarTwinMatchesTheFixedPointFormulaOnEveryInput) {
  // Models a 16-bit saturating add: the sum is formed in 32 bits and then held to -32768 to 32767.
  const auto sat16 = [](int32_t x) { return std::min(std::max(x, -32768), 32767); };
  const auto floorDiv = [](int32_t a, int32_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
  for (int bgr = 0; bgr < 2; ++bgr) {
    // The coefficients are indexed by output channel, so B, G, R order is a second set of
    // coefficients and not a swap afterwards.
    const zox::YuvPlanesCoefficients &k = bgr ? zox::kYuvPlanesBgr : zox::kYuvPlanesRgb;
    std::vector<uint8_t> y(256), u(256), v(256), out(3 * 256), want(3 * 256);
    for (int i = 0; i < 256; ++i) u[i] = static_cast<uint8_t>(i);
    for (int yy = 0; yy < 256; ++yy) {
      for (int vv = 0; vv < 256; ++vv) {
        std::fill(y.begin(), y.end(), static_cast<uint8_t>(yy));
        std::fill(v.begin(), v.end(), static_cast<uint8_t>(vv));
        zox::yuvPlanesRow8uScalar(y.data(), u.data(), v.data(), out.data(), 256, bgr);
        for (int uu = 0; uu < 256; ++uu) {
          // Chroma is centred on 128 and scaled by 16, giving -2048 to 2032, which fits in 16
          // bits.
          const int32_t u16 = 16 * (uu - 128), v16 = 16 * (vv - 128);
          // The U term is added to doubled luma and saturated before the V term is added; that
          // order matters once a sum saturates. Each chroma product is floored separately, so
          // merging the two would change results.
          for (int c = 0; c < 3; ++c) {
            const int32_t sum =
                sat16(sat16(2 * yy + floorDiv(u16 * k.cu[c], 65536)) + floorDiv(v16 * k.cv[c], 65536));
            // The sum carries twice the sample value, so it is halved with a floor and then
            // clamped. With neutral chroma, Y = 100 gives a sum of 200 and comes back as 100.
            want[3 * uu + c] = static_cast<uint8_t>(std::min(std::max(floorDiv(sum, 2), 0), 255));
          }
        }
        if (out != want) {
          const size_t at = size_t(std::mismatch(out.begin(), out.end(), want.begin()).first - out.begin());
          FAIL() << "yuv " << yy << " " << at / 3 << " " << vv << " channel " << at % 3 << " bgr " << bgr
                 << ": " << +out[at] << " instead of " << +want[at];
        }
      }
    }
  }
}

// Every variant of both 8U row kinds on all 2^24 inputs at once: one row of 65536 pixels per Y value.
TEST(YuvRows, VectorVariantsMatchTheirScalarTwinsOnEveryInput) {
  // The same triples are laid out twice, as three planes and as interleaved pixels, because the
  // two kinds of row take different inputs. Each kind is held to its own scalar twin: their chroma
  // centres differ, so their results are not interchangeable.
  std::vector<uint8_t> y(65536), u(65536), v(65536), pixels(3 * 65536);
  for (int i = 0; i < 65536; ++i) {
    u[i] = static_cast<uint8_t>(i & 255);
    v[i] = static_cast<uint8_t>(i >> 8);
  }
  const zox::VariantTable<zox::YuvPlanesKernel> &planes = zox::yuvPlanesTable();
  const zox::VariantTable<zox::YuvPixelsKernel> &rows = zox::yuvPixelsTable();
  const int32_t planesCount = planes.size(), pixelsCount = rows.size();
  std::vector<uint8_t> want(3 * 65536), got(3 * 65536);
  for (int yy = 0; yy < 256; ++yy) {
    std::fill(y.begin(), y.end(), static_cast<uint8_t>(yy));
    // Only Y changes between rounds, but the interleaved copy has to be rebuilt for it.
    for (int i = 0; i < 65536; ++i) {
      pixels[3 * i] = y[i];
      pixels[3 * i + 1] = u[i];
      pixels[3 * i + 2] = v[i];
    }
    for (int bgr = 0; bgr < 2; ++bgr) {
      zox::yuvPlanesRow8uScalar(y.data(), u.data(), v.data(), want.data(), 65536, bgr);
      // Starts past the scalar row, which produced the expected bytes.
      for (int32_t k = 1; k < planesCount; ++k) {
        if (!planes.runs(k)) continue;  // each row's own tests report the skip
        planes[k].row(y.data(), u.data(), v.data(), got.data(), 65536, bgr);
        ASSERT_EQ(want, got) << planes[k].name << " planes, Y " << yy << " bgr " << bgr;
      }
      const char order = bgr ? 'B' : 'R';
      // Overwrites want: from here on it holds the pixel routine's result, so the plane
      // comparisons have to be finished first.
      zox::yuvPixelsRow8uScalar(pixels.data(), want.data(), 65536, order);
      for (int32_t k = 1; k < pixelsCount; ++k) {
        if (!rows.runs(k)) continue;
        rows[k].row(pixels.data(), got.data(), 65536, order);
        ASSERT_EQ(want, got) << rows[k].name << " pixels, Y " << yy << " order " << order;
      }
    }
  }
}

// The whole plane-to-pixel routine with each variant: odd row steps on both sides, planes a plane size apart
// that is not a multiple of anything, several widths around the eight-pixel step; bytes between rows and
// past the last row keep their fill.
TEST_P(YuvPlanesVariant, RectangleWithOddStepsMatchesScalar) {
  std::mt19937 rng(11);
  // Zeroed, with only the channel sequence filled in afterwards; it tells the routine which pixel
  // order to write.
  ZoxImage header{};
  for (const char *seq : {"RGB", "BGR"}) {
    std::memcpy(header.channelSeq, seq, 4);
    {
      const YuvPlanesKernel &k = zox::yuvPlanesTable()[GetParam()];
      for (int32_t width : {1, 7, 8, 9, 23, 33}) {
        // For width 8 the source step is 11 and the destination step 29. Planes are 6 rows or 66
        // bytes apart though only 5 rows are converted, so taking the row count for the plane
        // distance would read the wrong samples.
        const int32_t rows = 5, srcStep = width + 3, dstStep = 3 * width + 5, planeRows = rows + 1;
        std::vector<uint8_t> src(size_t(3 * srcStep * planeRows));
        for (uint8_t &b : src) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> fill(size_t(dstStep * rows + 16));
        for (uint8_t &b : fill) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = fill, got = fill;
        // Source and destination both start one byte into their buffers, so even the first row is
        // misaligned.
        zox::yuvPlanesToRgbPixels8u(&header, src.data() + 1, want.data() + 1, srcStep, rows, width, dstStep,
                                    planeRows, zox::yuvPlanesRow8uScalar);
        zox::yuvPlanesToRgbPixels8u(&header, src.data() + 1, got.data() + 1, srcStep, rows, width, dstStep,
                                    planeRows, k.row);
        ASSERT_EQ(want, got) << k.name << " " << seq << " width " << width;
        // The scalar result itself: row j's pixels come from row j of each plane.
        const uint8_t *y = src.data() + 1 + 2 * srcStep, *u = y + srcStep * planeRows,
                      *v = u + srcStep * planeRows;
        uint8_t pixel[3];
        zox::yuvPlanesRow8uScalar(y + width - 1, u + width - 1, v + width - 1, pixel, 1, seq[0] == 'B');
        ASSERT_EQ(0, std::memcmp(want.data() + 1 + 2 * dstStep + 3 * (width - 1), pixel, 3));
        // The five bytes between the end of one row's pixels and the next row must keep their
        // fill; for the last row they lie past the image.
        for (int32_t j = 0; j < rows; ++j)
          ASSERT_EQ(0, std::memcmp(want.data() + 1 + j * dstStep + 3 * width,
                                   fill.data() + 1 + j * dstStep + 3 * width, size_t(dstStep - 3 * width)))
              << "row " << j << " padding";
      }
    }
  }
}

// ---- 8U pixel-to-pixel rows ------------------------------------------------------------------------------

class YuvPixelsVariant : public ::testing::TestWithParam<int32_t> {
 protected:
  // Same guard as for the plane rows, taken from the pixel table, whose indices are independent of
  // the other one.
  void SetUp() override {
    if (!zox::yuvPixelsTable().runs(GetParam()))
      GTEST_SKIP() << zox::yuvPixelsTable()[GetParam()].name << " does not run on this processor";
  }
};
std::string pixelsName(const ::testing::TestParamInfo<int32_t> &info) {
  return zox::yuvPixelsTable()[info.param].name;
}

// Holds the pixel table to the same layout as the plane table: the scalar row first, and the last
// row the processor can run chosen as best.
TEST(YuvPixelsRows, TableStartsWithTheScalarTwinAndRunsTheLastRunnableRow) {
  const zox::VariantTable<zox::YuvPixelsKernel> &t = zox::yuvPixelsTable();
  ASSERT_GE(t.size(), 1);
  EXPECT_STREQ(t[0].name, "scalar");
  EXPECT_EQ(t[0].isa, zox::Isa::scalar);
  EXPECT_EQ(t[0].row, &zox::yuvPixelsRow8uScalar);
  int32_t last = 0;
  for (int32_t i = 0; i < t.size(); ++i)
    if (t.runs(i)) last = i;
  EXPECT_EQ(&t.best(), &t[last]);
}

// The scalar twin is the generic 8U row with strides 3 and 3.
TEST(YuvPixelsRows, ScalarTwinIsTheGenericRow) {
  // The inputs of the generic 8-bit test, with neutral chroma at 127: (100, 127, 127) stays gray.
  const std::vector<uint8_t> src{100, 128, 128, 100, 127, 127, 255, 255, 127};
  std::vector<uint8_t> out(10, 0xEE);
  zox::yuvPixelsRow8uScalar(src.data(), out.data(), 3, 'R');
  EXPECT_EQ(out, (std::vector<uint8_t>{101, 99, 102, 100, 100, 100, 254, 204, 255, 0xEE}));
  // 'G' is no valid first colour and falls to B, G, R, so the outer samples of each pixel trade
  // places.
  zox::yuvPixelsRow8uScalar(src.data(), out.data(), 3, 'G');
  EXPECT_EQ(out, (std::vector<uint8_t>{102, 99, 101, 100, 100, 100, 255, 204, 254, 0xEE}));
}

TEST_P(YuvPixelsVariant, VariantsMatchScalarOverWidthsAndOffsets) {
  std::mt19937 rng(17);
  constexpr int kMaxWidth = 67, kGuard = 64;
  std::vector<uint8_t> src(3 * kMaxWidth + 8);
  for (uint8_t &b : src) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> fill(3 * kMaxWidth + 8 + kGuard);
  for (uint8_t &b : fill) b = static_cast<uint8_t>(rng());
  {
    const zox::YuvPixelsKernel &k = zox::yuvPixelsTable()[GetParam()];
    for (int width = 1; width <= kMaxWidth; ++width) {
      for (int offset = 0; offset < 4; ++offset) {
        // 'x' checks that the vector rows, like the scalar one, treat every letter but 'R' alike
        // instead of testing for 'B'.
        for (char order : {'R', 'B', 'x'}) {
          std::vector<uint8_t> want = fill, got = fill;
          // The source shift is one ahead of the destination's, wrapping from 3 to 0, so the two
          // are never equally misaligned.
          zox::yuvPixelsRow8uScalar(src.data() + (offset + 1) % 4, want.data() + offset, width, order);
          k.row(src.data() + (offset + 1) % 4, got.data() + offset, width, order);
          ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size()))
              << k.name << " width " << width << " offset " << offset << " order " << order;
          ASSERT_EQ(0, std::memcmp(got.data() + offset + 3 * width, fill.data() + offset + 3 * width,
                                   fill.size() - offset - 3 * width))
              << k.name << " wrote past width " << width;
        }
      }
    }
  }
}

TEST_P(YuvPixelsVariant, VariantsMatchScalarOverAllChromaAndInPlace) {
  {
    const zox::YuvPixelsKernel &k = zox::yuvPixelsTable()[GetParam()];
    // The ends of the range, where the clamps act, and the values around its middle.
    for (int yValue : {0, 1, 2, 126, 127, 128, 129, 253, 254, 255}) {
      std::vector<uint8_t> src(3 * 65536);
      for (int i = 0; i < 65536; ++i) {
        src[3 * i] = static_cast<uint8_t>(yValue);
        src[3 * i + 1] = static_cast<uint8_t>(i & 255);
        src[3 * i + 2] = static_cast<uint8_t>(i >> 8);
      }
      for (char order : {'R', 'B'}) {
        std::vector<uint8_t> want(src.size()), got(src.size());
        zox::yuvPixelsRow8uScalar(src.data(), want.data(), 65536, order);
        k.row(src.data(), got.data(), 65536, order);
        ASSERT_EQ(want, got) << k.name << " Y " << yValue << " order " << order;
        // Source and destination pixels are both three bytes, so the row may run over itself. A
        // vector step must load all the input it needs before its store reaches those bytes.
        std::vector<uint8_t> inPlace = src;
        k.row(inPlace.data(), inPlace.data(), 65536, order);
        ASSERT_EQ(want, inPlace) << k.name << " in place, Y " << yValue << " order " << order;
      }
    }
  }
}

// The scalar row is included, since this suite compares with literal values.
INSTANTIATE_TEST_SUITE_P(Rows, YuvPlanesEveryRow, ::testing::ValuesIn(allRows(zox::yuvPlanesTable().size())),
                         planesName);
INSTANTIATE_TEST_SUITE_P(Rows, YuvPlanesVariant,
                         ::testing::ValuesIn(vectorRows(zox::yuvPlanesTable().size())), planesName);
INSTANTIATE_TEST_SUITE_P(Rows, YuvPixelsVariant,
                         ::testing::ValuesIn(vectorRows(zox::yuvPixelsTable().size())), pixelsName);
// A build whose tables hold only the scalar row instantiates these suites with an empty list,
// which googletest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(YuvPlanesVariant);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(YuvPixelsVariant);

}  // namespace
