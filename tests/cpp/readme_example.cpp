// The README's C++ example, built and run as a test (kept identical to the README by readme_example_sync).
#include <cstdio>
#include <zox.hpp>

int main() {
  zox::Image src(640, 480, zox::Format(zox::Depth::u8, 3));  // owns its header and zeroed pixels
  src.setBorder(zox::Border::clamp);
  try {
    zox::Image dst = zox::blur(src, {5, 5});                  // a new 640x480 image, box centred
    zox::Image half = zox::resize(dst, {320, 240}, zox::Interpolation::super);
    src.row<uint8_t>(0)[0] = half.row<uint8_t>(0)[0];         // row access
  } catch (const zox::Error &e) {                             // status, function, context, source, line
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
