// Super-sampling kernel rows: every vector row of the table stores exactly the scalar row's bytes and
// positions, for even and odd destination row counts (the vector horizontal pass takes rows in pairs), every
// channel count, packed, gathered and plane-order sources, padded and misaligned rows, extreme values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "resample/decimate.hpp"

namespace {

struct Layout {
  const char *name;
  bool planar;
  int32_t extraChannels;  // interleaved pixels holding channels that are not processed (a gathered source)
};

template <class T>
T randomSample(std::mt19937 &rng, bool extreme) {
  if constexpr (std::is_same_v<T, float>) {
    if (extreme && rng() % 4 == 0) {
      const float specials[] = {std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min(),
                                -0.0f,
                                1e30f,
                                -1e-30f};
      return specials[rng() % 6];
    }
    return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
  } else {
    if (extreme) return rng() % 2 ? std::numeric_limits<T>::max() : T(rng() % 3);
    return T(rng());
  }
}

template <class T>
void compareRows(int32_t slot) {
  const auto &table = zox::decimateSuperTable();
  if (table.size() == 1) GTEST_SKIP() << "this build has no vector row";
  std::mt19937 rng(77 + slot);
  const Layout layouts[] = {{"packed", false, 0}, {"gathered", false, 1}, {"planes", true, 0}};
  const struct {
    float sx, sy;
  } scales[] = {{2.0f, 2.0f}, {1.5f, 1.5f}, {3.0f, 1.25f}, {float(4.0 / 3.0), 2.5f},
                {1.0f, 3.0f}, {7.0f, 1.0f}};
  const std::ptrdiff_t size = sizeof(T);
  int compared = 0;
  for (int32_t row = 1; row < table.size(); ++row) {
    if (!table.runs(row)) {
      std::printf("row %s does not run on this processor: not compared\n", table[row].name);
      continue;
    }
    const zox::DecimateKernel vec = table[row].kernel[slot], ref = table[0].kernel[slot];
    for (const Layout &lay : layouts)
      for (int32_t nc = 1; nc <= 5; ++nc)
        for (const auto &sc : scales)
          for (int32_t H = 1; H <= 9; ++H)
            for (const int32_t W : {1, 2, 3, 5, 8, 13})
              for (const bool extreme : {false, true}) {
                const float px0 = rng() % 3 == 0 ? 0.37f : 0.0f, py0 = rng() % 3 == 0 ? 1.61f : 0.0f;
                // Source with every cell inside, plus padding and an odd element offset.
                const std::ptrdiff_t srcW = std::ptrdiff_t(std::ceil((W + 2) * sc.sx)) + 2;
                const std::ptrdiff_t srcH = std::ptrdiff_t(std::ceil((H + 2) * sc.sy)) + 2;
                const std::ptrdiff_t pix = lay.planar ? 1 : nc + lay.extraChannels;
                const std::ptrdiff_t rowStep = srcW * pix + 3;  // elements
                const std::ptrdiff_t plane = lay.planar ? rowStep * srcH : 0;
                const std::ptrdiff_t srcElems = (lay.planar ? plane * nc : rowStep * srcH) + 1;
                std::vector<uint8_t> src(size_t(srcElems * size + 1));
                for (std::ptrdiff_t e = 0; e < srcElems; ++e) {
                  const T v = randomSample<T>(rng, extreme);
                  std::memcpy(src.data() + 1 + e * size, &v, sizeof v);
                }
                const std::ptrdiff_t dpix = lay.planar ? 1 : nc + lay.extraChannels;
                const std::ptrdiff_t drow = W * dpix + 1;
                const std::ptrdiff_t dplane = lay.planar ? drow * H : 0;
                const std::ptrdiff_t dstElems = lay.planar ? dplane * nc : drow * H;
                std::vector<uint8_t> a(size_t(dstElems * size + 3), 0xA5), b = a;
                zox::DecimateView v{};
                v.src = src.data() + 1 + size;  // one element in: an odd address for 16U and 32F
                v.srcChanStep = lay.planar ? plane : 1;
                v.srcPixStep = pix;
                v.srcRowStep = rowStep;
                v.srcWidthSpan = (srcW - 1) * pix;
                v.srcHeightSpan = (srcH - 1) * rowStep;
                v.dstChanStep = lay.planar ? dplane : 1;
                v.channelSpan = v.dstChanStep * nc;
                v.dstPixStep = dpix;
                v.dstWidthSpan = W * dpix;
                v.dstRowStep = drow;
                v.dstHeightSpan = H * drow;
                v.sx = sc.sx;
                v.sy = sc.sy;
                float ax = px0, ay = py0, bx = px0, by = py0;
                v.dst = a.data() + 3;
                ASSERT_EQ(ref(v, &ax, &ay), 1);
                v.dst = b.data() + 3;
                ASSERT_EQ(vec(v, &bx, &by), 1);
                ASSERT_TRUE(a == b) << table[row].name << " " << lay.name << " nc " << nc << " scale "
                                    << sc.sx << "x" << sc.sy << " W " << W << " H " << H << " extreme "
                                    << extreme;
                ASSERT_EQ(ax, bx);
                ASSERT_EQ(ay, by);
                ++compared;
              }
  }
  if (compared == 0) GTEST_SKIP() << "no vector row runs on this processor";
}

TEST(DecimateSuperRows, Vector8uEqualsScalar) { compareRows<uint8_t>(0); }
TEST(DecimateSuperRows, Vector16uEqualsScalar) { compareRows<uint16_t>(1); }
TEST(DecimateSuperRows, Vector32fEqualsScalar) { compareRows<float>(2); }

TEST(DecimateSuperRows, TableListsScalarFirstAndDispatchesToTheWidestRowThatRuns) {
  const auto &table = zox::decimateSuperTable();
  ASSERT_STREQ(table[0].name, "scalar");
  int32_t widest = 0;
  for (int32_t i = 1; i < table.size(); ++i) {
    EXPECT_GT(int(table[i].isa), int(table[i - 1].isa));
    if (table.runs(i)) widest = i;
  }
  EXPECT_EQ(zox::decimateKernel(ZOX_DEPTH_8U, zox::kDecimateSuper), table[widest].kernel[0]);
  EXPECT_EQ(zox::decimateKernel(ZOX_DEPTH_16U, zox::kDecimateSuper), table[widest].kernel[1]);
  EXPECT_EQ(zox::decimateKernel(ZOX_DEPTH_32F, zox::kDecimateSuper), table[widest].kernel[2]);
}

}  // namespace
