// zoxDecimate with each of its allocations and tile requests refused in turn: no failure passes for success,
// an untiled destination of a failed call keeps its bytes, the tile protocol holds.
#define ZOX_TEST_DEFINE_MALLOC 1  // this file holds the test program's malloc
#include "resample/decimate_faults.hpp"

namespace {

template <int kMode>
int32_t decimate(const ZoxImage *s, ZoxImage *d) {
  return zoxDecimate(s, d, 2, 3, 1, 2, kMode);
}

TEST(DecimateFaults, EveryRefusedAllocationOrTileEndsWithANegativeStatus) {
  if (!allocfaults::available()) GTEST_SKIP() << "allocations cannot be refused in this build";
  const faults::Case cases[] = {
      {"8U C3 super untiled", ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, 45, 30, 30, 15, false, false, decimate<3>},
      {"16U C1 super untiled", ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, false, false, decimate<3>},
      {"32F C2 planes super untiled", ZOX_DEPTH_32F, 2, ZOX_PLANAR, 45, 30, 30, 15, false, false,
       decimate<3>},
      {"1U super tiled source", ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, true, false, decimate<3>},
      {"8U C1 super tiled source", ZOX_DEPTH_8U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, true, false,
       decimate<3>},
      {"8U C3 cubic tiled source", ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, 45, 30, 30, 15, true, false,
       decimate<2>},
      {"16U C1 linear both tiled", ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, 45, 30, 30, 15, true, true,
       decimate<1>},
      {"8U C4 super tiled destination", ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, 45, 30, 30, 15, false, true,
       decimate<3>},
  };
  for (const faults::Case &c : cases) faults::checkCase(c);
}

}  // namespace
