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

#if defined(ZOX_TEST_ALLOC_FAULTS)
#include <malloc.h>
#endif

namespace {

// Private blocks are written before they are read: the same call on heaps that hand out blocks filled with
// different bytes (glibc's perturbation) gives the same destination, for the decimation and decimate with
// blur, plain and tiled.
TEST(DecimateFaults, ResultsDoNotDependOnHeapContents) {
#if !defined(ZOX_TEST_ALLOC_FAULTS)
  GTEST_SKIP() << "the heap fill cannot be chosen in this build";
#else
  struct Call {
    const char *name;
    int32_t depth, channels, order;
    bool tiledSrc, tiledDst;
    int32_t (*run)(const ZoxImage *, ZoxImage *);
  } calls[] = {
      {"super 8U C3", ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, false, false,
       [](const ZoxImage *s, ZoxImage *d) { return zoxDecimate(s, d, 2, 3, 3, 5, 3); }},
      {"super 32F planes tiled", ZOX_DEPTH_32F, 2, ZOX_PLANAR, true, false,
       [](const ZoxImage *s, ZoxImage *d) { return zoxDecimate(s, d, 2, 3, 3, 5, 3); }},
      {"cubic 16U tiled", ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, true, true,
       [](const ZoxImage *s, ZoxImage *d) { return zoxDecimate(s, d, 2, 3, 3, 5, 2); }},
      {"blur linear 8U C4", ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, false, false,
       [](const ZoxImage *s, ZoxImage *d) { return zoxDecimateBlur(s, d, 2, 3, 3, 5, 1, 3, 3); }},
      {"blur cubic 32F tiled", ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, true, false,
       [](const ZoxImage *s, ZoxImage *d) { return zoxDecimateBlur(s, d, 2, 3, 3, 5, 2, 0, 0); }},
      {"blur 1U tiled destination", ZOX_DEPTH_1U, 1, ZOX_INTERLEAVED, false, true,
       [](const ZoxImage *s, ZoxImage *d) { return zoxDecimateBlur(s, d, 2, 3, 3, 5, 0, 3, 3); }},
  };
  for (const Call &call : calls) {
    SCOPED_TRACE(call.name);
    std::vector<uint8_t> results[2];
    for (int fill = 0; fill < 2; ++fill) {
      faults::Case c{call.name, call.depth, call.channels, call.order,    61,      47,
                     40,        28,         call.tiledSrc, call.tiledDst, call.run};
      mallopt(M_PERTURB, fill ? 0xA5 : 0x3C);
      int64_t allocations = 0;
      const faults::Outcome o = faults::runCase(c, -1, -1, &allocations);
      mallopt(M_PERTURB, 0);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.protocol, "");
      results[fill] = o.dst;
    }
    EXPECT_EQ(results[0], results[1]);
  }
#endif
}

}  // namespace
