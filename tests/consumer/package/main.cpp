// A C++ program outside the zox tree, built against an installed zox through zox.hpp.
#include <cstdio>
#include <cstring>
#include <zox.hpp>

// Each failed check returns its own exit code, 2 to 5; a zox::Error thrown outside the try block
// is uncaught and ends the program.
int main() {
  if (std::strcmp(zox::version(), ZOX_VERSION) != 0) return 2;
  zox::Image src(64, 48, zox::Format(zox::Depth::u8, 3));
  // A row holds 3 * 64 = 192 samples, so x ^ y stays below 256 and the cast loses nothing.
  for (int32_t y = 0; y < src.height(); ++y)
    for (int32_t x = 0; x < 3 * src.width(); ++x) src.row<uint8_t>(y)[x] = uint8_t(x ^ y);
  src.setBorder(zox::Border::clamp);
  zox::Image blurred = zox::blur(src, {5, 5});
  zox::Image small = zox::resize(blurred, {32, 24}, zox::Interpolation::super);
  if (small.width() != 32 || small.height() != 24) return 3;
  try {
    // Same size and channel count as src, so only the depth differs.
    zox::Image wide(64, 48, zox::Format(zox::Depth::u16, 3));
    zox::copy(src, wide);
    return 4;
  } catch (const zox::Error &e) {
    if (e.status() != ZOX_STATUS_BAD_ARG || e.function() != "zoxCopy") return 5;
    std::printf("expected failure: %s\n", e.what());
  }
  std::printf("zox %s through zox.hpp: ok\n", zox::version());
  return 0;
}
