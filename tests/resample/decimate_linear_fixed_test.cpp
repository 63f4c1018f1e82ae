// The integer path of the linear decimation: the arithmetic it relies on (integers equal the truncated double
// formulas for fractions in 1/64), its vector rows against the scalar row, and whole kernel calls against the
// double kernels over layouts, widths, scale factors, start positions and bands.
#include "resample/decimate_linear_fixed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "resample/decimate.hpp"

namespace {

// The double formulas as the kernels evaluate them (linear, one axis and two).
double lin(double f, double left, double right) { return f * right + (1.0 - f) * left; }
int32_t truncated(double v) { return static_cast<int32_t>(v); }
int32_t blend(int32_t left, int32_t right, int32_t f) { return (64 - f) * left + f * right; }

TEST(DecimateLinearFixed, OneAxisIntegersEqualTheDoubleFormulaForEveryByteAndWeight) {
  for (int32_t f = 0; f < 64; ++f)
    for (int32_t a = 0; a < 256; ++a)
      for (int32_t b = 0; b < 256; ++b) {
        const int32_t want = truncated(lin(f / 64.0, a, b));
        if (blend(a, b, f) >> 6 != want) FAIL() << "f " << f << " a " << a << " b " << b;
      }
}

TEST(DecimateLinearFixed, TwoAxisIntegersEqualTheDoubleFormula) {
  std::mt19937 rng(77);
  struct Depth {
    int32_t max;
    int quads;
  };
  for (const Depth d : {Depth{255, 600}, Depth{65535, 600}}) {
    // Random samples plus the extreme corners (0 and max in every combination).
    std::vector<int32_t> q;
    for (int m = 0; m < 16; ++m)
      for (int k = 0; k < 4; ++k) q.push_back((m >> k) & 1 ? d.max : 0);
    for (int i = 0; i < 4 * d.quads; ++i) q.push_back(static_cast<int32_t>(rng() % (d.max + 1)));
    for (int32_t g = 0; g < 64; ++g)
      for (int32_t f = 0; f < 64; ++f)
        for (std::size_t i = 0; i + 4 <= q.size(); i += 4) {
          const int32_t a = q[i], b = q[i + 1], c = q[i + 2], e = q[i + 3];
          const double h0 = lin(f / 64.0, a, b), h1 = lin(f / 64.0, c, e);
          const int32_t want = truncated(lin(g / 64.0, h0, h1));
          const int32_t got = blend(blend(a, b, f), blend(c, e, f), g) >> 12;
          if (got != want) FAIL() << "max " << d.max << " f " << f << " g " << g << " " << a << " " << b;
        }
  }
}

// ---- the vector rows
// --------------------------------------------------------------------------------------- A chunk's columns
// as a kernel builds them: positions x0 + j*sx (by additions), nc channels side by side.
struct Chunk {
  zox::FixedScratch scratch;
  std::ptrdiff_t rowElements = 0;
};
bool buildChunk(Chunk *c, int32_t cols, int32_t nc, double x0, double sx, int32_t srcPixels) {
  if (!c->scratch.reserve(std::ptrdiff_t{cols} * nc, 2)) return false;
  zox::FixedColumns &fc = c->scratch.cols;
  fc.count = std::ptrdiff_t{cols} * nc;
  double x = x0;
  for (int32_t j = 0; j < cols; ++j, x += sx) {
    const int32_t E = static_cast<int32_t>(x);
    const int32_t f = static_cast<int32_t>((x - E) * 64.0);
    const int32_t e0 = std::min(E, srcPixels - 1), e1 = std::min(E + 1, srcPixels - 1);
    for (int32_t ch = 0; ch < nc; ++ch) {
      const std::ptrdiff_t e = std::ptrdiff_t{j} * nc + ch;
      fc.off0[e] = e0 * nc + ch;
      fc.off1[e] = e1 * nc + ch;
      fc.weight[e] = static_cast<int16_t>(f);
    }
  }
  c->rowElements = std::ptrdiff_t{srcPixels} * nc;
  zox::planFixedWindows(&fc, nc, c->rowElements);
  return true;
}

TEST(DecimateLinearFixed, VectorRowsEqualScalar) {
  const auto &table = zox::decimateLinearFixedTable();
  ASSERT_STREQ(table[0].name, "scalar");
  if (table.size() == 1) GTEST_SKIP() << "this build has no vector row";
  std::mt19937 rng(5);
  for (int32_t r = 1; r < table.size(); ++r) {
    if (!table.runs(r)) {
      std::printf("row %s does not run on this processor: not compared\n", table[r].name);
      continue;
    }
    const zox::DecimateLinearFixedRow &row = table[r];
    SCOPED_TRACE(row.name);
    // Horizontal: every channel count to 9, scale factors whose windows fit or do not, clamped ends.
    for (int32_t nc = 1; nc <= 9; ++nc)
      for (const double sx : {1.5, 1.25, 1.015625, 2.5, 3.75, 6.5})
        for (const int32_t cols : {1, 2, 3, 5, 8, 13, 40, 97}) {
          for (const bool clampedEnd : {false, true}) {
            const int32_t srcPixels =
                clampedEnd ? std::max(1, int32_t(cols * sx / 2)) : int32_t(cols * sx) + 2;
            Chunk c;
            ASSERT_TRUE(buildChunk(&c, cols, nc, 0.25 * (cols % 4), sx, srcPixels));
            const zox::FixedColumns &fc = c.scratch.cols;
            // The source row in an exact-size buffer: a read past it shows under AddressSanitizer.
            std::vector<uint8_t> src(static_cast<std::size_t>(c.rowElements));
            for (uint8_t &b : src) b = static_cast<uint8_t>(rng() % 4 == 0 ? 255 * (rng() % 2) : rng());
            const std::ptrdiff_t n = fc.count;
            for (const std::ptrdiff_t e0 : {std::ptrdiff_t{0}, std::ptrdiff_t{3}, n / 2})
              for (const std::ptrdiff_t e1 : {n, n - 1, n - 7}) {
                if (e1 < e0) continue;
                SCOPED_TRACE(::testing::Message()
                             << "nc " << nc << " sx " << sx << " cols " << cols << " clamped " << clampedEnd
                             << " range " << e0 << ".." << e1);
                std::vector<int16_t> a(static_cast<std::size_t>(n + zox::kFixedGroup), 0x1111),
                    b(static_cast<std::size_t>(n + zox::kFixedGroup), 0x2222);
                zox::kDecimateLinearFixedScalar.horizontal(src.data(), fc, e0, e1, a.data());
                row.horizontal(src.data(), fc, e0, e1, b.data());
                for (std::ptrdiff_t e = 0; e < e0; ++e) ASSERT_EQ(b[e], 0x2222) << e;  // nothing before e0
                ASSERT_EQ(std::memcmp(a.data() + e0, b.data() + e0, sizeof(int16_t) * (e1 - e0)), 0);
              }
          }
        }
    // Vertical: every weight, lengths 0..70, misaligned outputs, extreme cached values.
    for (int32_t g = 0; g < 64; ++g)
      for (std::ptrdiff_t m = 0; m <= 70; ++m) {
        const std::ptrdiff_t off = m % 3;
        std::vector<int16_t> h0(static_cast<std::size_t>(m + 1)), h1(static_cast<std::size_t>(m + 1));
        for (std::ptrdiff_t e = 0; e <= m; ++e) {
          const int pick = static_cast<int>(rng() % 4);
          h0[e] = static_cast<int16_t>(pick == 0 ? 16320 : (pick == 1 ? 0 : rng() % 16321));
          h1[e] = static_cast<int16_t>(pick == 2 ? 16320 : rng() % 16321);
        }
        std::vector<uint8_t> a(static_cast<std::size_t>(m + off + 1), 0xA5), b(a.size(), 0x3C);
        zox::kDecimateLinearFixedScalar.vertical(h0.data() + 1, h1.data() + 1, m, g, a.data() + off);
        row.vertical(h0.data() + 1, h1.data() + 1, m, g, b.data() + off);
        SCOPED_TRACE(::testing::Message() << "g " << g << " m " << m);
        ASSERT_EQ(std::memcmp(a.data() + off, b.data() + off, static_cast<std::size_t>(m)), 0);
        for (std::ptrdiff_t i = 0; i < off; ++i) ASSERT_EQ(b[i], 0x3C);
        ASSERT_EQ(b[static_cast<std::size_t>(m + off)], 0x3C);  // nothing after the m outputs
      }
  }
}

// ---- whole kernel calls
// ------------------------------------------------------------------------------------
struct Layout {
  const char *name;
  int32_t channels;
  bool planar;
  int32_t processed;  // channels the kernel processes (one for a channel of interest)
};

// Runs a linear kernel of the depth (row, column or two-axis variant) and its double twin on the same view;
// destinations pre-filled differently, written area compared by memcmp, the rest of each must keep its fill.
template <class T>
void compareCall(int32_t variant, const Layout &lay, int32_t dstW, int32_t dstH, float sx, float sy, float x0,
                 float y0, int32_t padPixels, int32_t misalign, std::ptrdiff_t bandBegin,
                 std::ptrdiff_t bandEnd, std::mt19937 &rng) {
  const int32_t depthId = sizeof(T) == 1 ? ZOX_DEPTH_8U : ZOX_DEPTH_16U;
  const int32_t nch = lay.channels;
  const int32_t srcW = int32_t(std::ceil(x0 + dstW * sx)) + 1, srcH = int32_t(std::ceil(y0 + dstH * sy)) + 1;
  // Element geometry of source and destination (rows padded by padPixels pixels).
  const std::ptrdiff_t sPix = lay.planar ? 1 : nch, sRow = std::ptrdiff_t{srcW + padPixels} * sPix;
  const std::ptrdiff_t sChan = lay.planar ? sRow * srcH : 1;
  const std::ptrdiff_t dPix = lay.planar ? 1 : nch, dRow = std::ptrdiff_t{dstW + padPixels} * dPix;
  const std::ptrdiff_t dChan = lay.planar ? dRow * dstH : 1;
  const std::ptrdiff_t srcElems = lay.planar ? sChan * nch : sRow * srcH;
  const std::ptrdiff_t dstElems = lay.planar ? dChan * nch : dRow * dstH;
  std::vector<uint8_t> src(static_cast<std::size_t>(srcElems * sizeof(T) + misalign));
  for (std::size_t i = 0; i < src.size(); i += sizeof(T)) {
    const uint32_t r = rng();
    const T value = static_cast<T>(r % 5 == 0 ? (r & 8 ? ~T(0) : 0) : r >> 7);
    if (i + sizeof(T) <= src.size()) std::memcpy(&src[i], &value, sizeof(T));
  }
  std::vector<uint8_t> a(static_cast<std::size_t>(dstElems * sizeof(T) + misalign)), b(a.size());
  for (uint8_t &x : a) x = static_cast<uint8_t>(rng());
  for (uint8_t &x : b) x = static_cast<uint8_t>(rng());
  const std::vector<uint8_t> a0 = a, b0 = b;
  const auto view = [&](std::vector<uint8_t> &dst) {
    zox::DecimateView v{};
    v.src = src.data() + misalign;
    v.dst = dst.data() + misalign;
    v.dstChanStep = dChan, v.channelSpan = dChan * lay.processed, v.dstPixStep = dPix;
    v.dstWidthSpan = std::ptrdiff_t{dstW} * dPix, v.dstRowStep = dRow, v.dstHeightSpan = dRow * dstH;
    v.srcChanStep = sChan, v.srcPixStep = sPix, v.srcWidthSpan = std::ptrdiff_t{srcW} * sPix;
    v.srcRowStep = sRow, v.srcHeightSpan = sRow * srcH;
    v.sx = sx, v.sy = sy;
    v.bandBegin = bandBegin, v.bandEnd = bandEnd;
    return v;
  };
  float ax = x0, ay = y0, bx = x0, by = y0;
  ASSERT_EQ(zox::decimateKernel(depthId, variant)(view(a), &ax, &ay), 1);
  ASSERT_EQ(zox::kDecimateLinearGeneral[variant - zox::kDecimateLinearRow][sizeof(T) == 1 ? 0 : 1](view(b),
                                                                                                   &bx, &by),
            1);
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(ay, by);
  const std::ptrdiff_t rows0 = bandEnd > 0 ? bandBegin : 0, rows1 = bandEnd > 0 ? bandEnd : dstH;
  for (std::ptrdiff_t e = 0; e < dstElems; ++e) {
    const std::ptrdiff_t c = lay.planar ? e / dChan : (e % dRow) % nch;
    const std::ptrdiff_t i = (lay.planar ? e % dChan : e) / dRow,
                         j = ((lay.planar ? e % dChan : e) % dRow) / dPix;
    const std::size_t at = static_cast<std::size_t>(misalign + e * std::ptrdiff_t{sizeof(T)});
    if (c < lay.processed && j < dstW && i >= rows0 && i < rows1) {
      ASSERT_EQ(std::memcmp(&a[at], &b[at], sizeof(T)), 0)
          << "row " << i << " column " << j << " channel " << c;
    } else {
      ASSERT_EQ(std::memcmp(&a[at], &a0[at], sizeof(T)), 0)
          << "written outside: row " << i << " column " << j;
      ASSERT_EQ(std::memcmp(&b[at], &b0[at], sizeof(T)), 0);
    }
  }
}

const Layout kLayouts[] = {{"C1", 1, false, 1}, {"C3", 3, false, 3},          {"C4", 4, false, 4},
                           {"C2", 2, false, 2}, {"C3 planar", 3, true, 3},    {"C4 one channel", 4, false, 1},
                           {"C5", 5, false, 5}, {"C3 planar one", 3, true, 1}};

const int32_t kVariants[] = {zox::kDecimateLinearRow, zox::kDecimateLinearColumn, zox::kDecimateLinear2D};

template <class T>
void compareKernels() {
  std::mt19937 rng(sizeof(T) * 101);
  // Dyadic scale factors take the integer path; 4/3 and a fraction finer than 1/64 keep the double one. The
  // one-axis kernels sample the other axis at trunc(position), whatever its step.
  const float scales[][2] = {{1.5f, 1.5f},     {1.25f, 1.75f},     {2.5f, 1.5f},  {1.015625f, 3.25f},
                             {1.5f, 4.0f / 3}, {1.0078125f, 1.5f}, {5.5f, 7.25f}, {2.0f, 1.5f},
                             {1.5f, 3.0f},     {4.0f / 3, 2.0f}};
  for (const int32_t variant : kVariants)
    for (const Layout &lay : kLayouts)
      for (const auto &s : scales)
        for (const int32_t dstW : {1, 2, 7, 33, 130})
          for (const float start : {0.0f, 0.25f}) {
            const int32_t dstH = dstW == 130 ? 5 : 4;
            SCOPED_TRACE(::testing::Message() << "variant " << variant << " " << lay.name << " sx " << s[0]
                                              << " sy " << s[1] << " W " << dstW << " start " << start);
            compareCall<T>(variant, lay, dstW, dstH, s[0], s[1], start, start, dstW % 3, dstW % 2, 0, 0, rng);
            if (::testing::Test::HasFatalFailure()) return;
          }
  // Bands: each starts from the replayed walk; the first band holds the first-row rule.
  for (const int32_t variant : kVariants)
    for (const Layout &lay : {kLayouts[1], kLayouts[4]})
      for (const auto &band : {std::pair<int, int>{0, 3}, {3, 7}, {5, 9}}) {
        SCOPED_TRACE(::testing::Message() << "variant " << variant << " " << lay.name << " band "
                                          << band.first << ".." << band.second);
        compareCall<T>(variant, lay, 45, 9, 1.5f, 1.5f, 0.0f, 0.0f, 1, 0, band.first, band.second, rng);
        if (::testing::Test::HasFatalFailure()) return;
      }
}

TEST(DecimateLinearFixed, KernelEqualsTheDoubleKernel8u) { compareKernels<uint8_t>(); }
TEST(DecimateLinearFixed, KernelEqualsTheDoubleKernel16u) { compareKernels<uint16_t>(); }

// Chunks: a row wider than one chunk of elements is split; the pieces meet exactly.
TEST(DecimateLinearFixed, RowsWiderThanAChunk) {
  std::mt19937 rng(9);
  const int32_t W = int32_t(zox::kFixedChunk / 3) + 5;
  for (const int32_t variant : kVariants)
    compareCall<uint8_t>(variant, kLayouts[1], W, 2, 1.5f, 1.5f, 0.0f, 0.0f, 0, 0, 0, 0, rng);
}

}  // namespace
