// An image larger than a memory bound goes through the command tile by tile, within the bound, and its
// result matches the library on a crop.
#include <cstdio>
#include <cstring>

#include "cli_fixture.hpp"

namespace zoxclitest {
namespace {

// An image larger than the memory bound this test sets, processed tile by tile; a crop of the result
// equals the library on the crop of the input (with a margin wider than the box).
TEST_F(Cli, ImageLargerThanTheMemoryBoundStreamsAndMatchesTheUntiledResult) {
  const int32_t side = 6144;  // 6144 x 6144 RGB: 108 MB of pixels
  const int64_t imageBytes = int64_t(side) * side * 3;
  const int64_t bound = 64ll << 20;
  ASSERT_GT(imageBytes, bound);
  CommandRun r = zox(
      {"chart", "--kind", "noise", "--size", "6144x6144", "--tile", "256", "--compress", "none", "big.tif"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = zox({"blur", "--box", "5x5", "--border", "clamp", "--cache", "16", "big.tif", "blurred.tif"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::printf("peak resident memory of a blur of a %lld MB image: %.1f MB\n",
              static_cast<long long>(imageBytes >> 20), double(r.peakRss) / 1048576.0);
#if defined(__SANITIZE_ADDRESS__)
  std::printf("(not compared with the bound: AddressSanitizer keeps freed memory in quarantine)\n");
#else
  EXPECT_LT(r.peakRss, bound);
#endif
  // Crops: the result at (3000, 2900) 200x150 and the input around it with a 4-pixel margin.
  ASSERT_EQ(zox({"copy", "--roi", "3000,2900,200,150", "blurred.tif", "got.png"}).code, 0);
  ASSERT_EQ(zox({"copy", "--roi", "2996,2896,208,158", "big.tif", "around.png"}).code, 0);
  Raster around = read("around.png");
  Raster d = blank(208, 158, 3, 8);
  {
    Img a(around), b(d);
    zoxSetBorderMode(a.h, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    libraryCall([&] { zoxBlur(a.h, b.h, 5, 5, 2, 2); });
  }
  Raster expected = blank(200, 150, 3, 8);
  for (int32_t y = 0; y < 150; ++y) std::memcpy(expected.row(y), d.row(y + 4) + 4 * 3, 200 * 3);
  EXPECT_TRUE(sameBytes(expected, read("got.png")));
}

}  // namespace
}  // namespace zoxclitest
