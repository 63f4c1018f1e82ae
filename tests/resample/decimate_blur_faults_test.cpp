// zoxDecimateBlur with each of its allocations and tile requests refused in turn: no failure passes for
// success, an untiled destination of a failed call keeps its bytes, the tile protocol holds.
#define ZOX_TEST_DEFINE_MALLOC 1  // this file holds the test program's malloc
#include "resample/decimate_faults.hpp"

namespace {

int32_t blur(const ZoxImage *s, ZoxImage *d, int32_t mode) {
  return zoxDecimateBlur(s, d, 2, 3, 1, 2, mode, 3, 3);
}

TEST(DecimateBlurFaults, EveryRefusedAllocationOrTileEndsWithANegativeStatus) {
  if (!allocfaults::available()) GTEST_SKIP() << "allocations cannot be refused in this build";
  const faults::Case cases[] = {
      {"8U C3 linear untiled", ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, 45, 30, 30, 15, false, false,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 1); }},
      {"16U C1 cubic untiled", ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, false, false,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 2); }},
      {"32F C2 planes nearest untiled", ZOX_DEPTH_32F, 2, ZOX_PLANAR, 45, 30, 30, 15, false, false,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 0); }},
      {"1U untiled", ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, false, false,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 0); }},
      {"8U C1 linear tiled source", ZOX_DEPTH_8U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, true, false,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 1); }},
      {"8U C4 cubic tiled destination", ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, 45, 30, 30, 15, false, true,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 2); }},
      {"16U C2 nearest both tiled", ZOX_DEPTH_16U, 2, ZOX_PLANAR, 45, 30, 30, 15, true, true,
       [](const ZoxImage *s, ZoxImage *d) { return blur(s, d, 0); }},
  };
  for (const faults::Case &c : cases) faults::checkCase(c);
}

}  // namespace
