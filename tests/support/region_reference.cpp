// A sample-by-sample model of the region read with border modes, for tests that need an independent answer.
#include "support/region_reference.hpp"

#include <cstring>

namespace zoxtest {

// Works out, one pixel at a time and by plain arithmetic, the bytes a region read should produce.
// referenceRegion walks planes, rows and columns and asks referenceBorderSample about each
// position, which answers with a fill side or a source pixel and folds outside coordinates through
// referenceBorderCoord. No state is kept between calls.
int64_t referenceBorderCoord(int64_t c, int64_t n, int32_t mode) {
  switch (mode & 3) {
    case ZOX_BORDER_CLAMP:
      return c < 0 ? 0 : n - 1;
    case ZOX_BORDER_REPEAT:
      return ((c % n) + n) % n;
    default: {  // mirror, edge sample repeated, period 2n
      // The 2n is added because % keeps the sign of a negative c. With n = 4, c = -1 gives m = 7
      // and returns 0, while c = 5 returns 2.
      const int64_t m = ((c % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
  }
}

int32_t referenceBorderSample(const ZoxImage *img, int64_t X, int64_t Y, int64_t *sx, int64_t *sy) {
  const int64_t W = img->width, H = img->height;
  int32_t colLow = 2, colHigh = 3;
  if (Y < 0 || Y >= H) {
    const int32_t side = Y < 0 ? 0 : 1;
    // A fill row wins even where X lies inside the image. *sx and *sy are not set then, so the
    // result must be tested first.
    if ((img->borderMode[side] & 3) == ZOX_BORDER_FILL) return side;
    *sy = referenceBorderCoord(Y, H, img->borderMode[side]);
    colLow = colHigh = side;
  } else {
    *sy = Y;
  }
  if (X >= 0 && X < W) {
    *sx = X;
    return -1;
  }
  const int32_t side = X < 0 ? colLow : colHigh;
  if ((img->borderMode[side] & 3) == ZOX_BORDER_FILL) return side;
  *sx = referenceBorderCoord(X, W, img->borderMode[side]);
  return -1;
}

std::vector<uint8_t> referenceRegion(const Image &plain, int32_t x, int32_t y, int32_t w, int32_t h,
                                     int32_t *rowStep) {
  const ZoxImage *img = plain.get();
  const int32_t bits = img->depth & 0x7FFFFFFF, bytes = bits / 8;
  const bool planar = img->dataOrder == ZOX_PLANAR;
  const int32_t planes = planar ? img->nChannels : 1;
  const int32_t perPlane = planar ? 1 : img->nChannels;
  // A 1-bit row has no channel factor: w = 10 takes 2 bytes, and alignment 4 makes *rowStep 4.
  const int64_t rowBytes = bits == 1 ? (w + 7) / 8 : int64_t(w) * perPlane * bytes;
  *rowStep = int32_t((rowBytes + img->alignment - 1) / img->alignment * img->alignment);
  std::vector<uint8_t> out(size_t(planes) * h * *rowStep, 0);
  for (int32_t p = 0; p < planes; ++p) {
    for (int32_t j = 0; j < h; ++j) {
      uint8_t *row = out.data() + (size_t(p) * h + j) * *rowStep;
      for (int32_t i = 0; i < w; ++i) {
        int64_t sx = 0, sy = 0;
        const int32_t side = referenceBorderSample(img, int64_t(x) + i, int64_t(y) + j, &sx, &sy);
        const int32_t constant = side >= 0 ? img->borderValue[side] : 0;
        if (bits == 1) {
          const bool v = side >= 0 ? (constant & 1) != 0 : plain.bit(int32_t(sx), int32_t(sy));
          // Columns run from the high bit down. Zero bits need no write, as out starts zeroed.
          if (v) row[i / 8] |= uint8_t(0x80 >> (i % 8));
          continue;
        }
        for (int32_t c = 0; c < perPlane; ++c) {
          uint8_t *d = row + (size_t(i) * perPlane + c) * bytes;
          if (side < 0) {
            std::memcpy(d, plain.sampleAddress(int32_t(sx), int32_t(sy), planar ? p : c), bytes);
          } else if (img->depth == ZOX_DEPTH_32F) {
            // The constant is converted by value, so 3 is stored as 3.0f, not as its integer bits.
            const float f = float(constant);
            std::memcpy(d, &f, 4);
          } else {
            const uint32_t v = uint32_t(constant);
            std::memcpy(d, &v, bytes);  // little-endian: the low byte, half or word
          }
        }
      }
    }
  }
  return out;
}

}  // namespace zoxtest
