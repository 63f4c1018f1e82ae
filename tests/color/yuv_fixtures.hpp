// Shared fixtures of the zoxYUV2RGB tests: image builders, the isolated call, sample comparison and the
// generic conversion written out per depth.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace yuvtest {

using zoxtest::Image;
using zoxtest::Report;
using zoxtest::TileProvider;

// ---- helpers ---------------------------------------------------------------------------------------------

inline void setNames(ZoxImage *image, const char *model, const char *seq) {
  // Copies exactly four bytes: a three-letter literal brings its terminating zero, "YUV " its
  // blank. A shorter string would be read past its end.
  std::memcpy(image->colorModel, model, 4);
  std::memcpy(image->channelSeq, seq, 4);
}

inline Image makeSource(int32_t depth, int32_t channels, int32_t w, int32_t h, int32_t order, uint32_t seed,
                        int32_t extraStep = 0, int32_t misalign = 0) {
  Image img(depth, channels, w, h, order, 4, 0, extraStep, misalign);
  // Float samples stay within -300 to 300, which includes negatives and values beyond the 8-bit
  // range.
  if (depth == ZOX_DEPTH_32F) {
    img.fillRandomFloat(seed, -300.f, 300.f);
  } else {
    img.fillRandom(seed);
  }
  setNames(img.get(), "YUV", "YUV");
  return img;
}

// The random fill gives every byte a known earlier value, so a sample the conversion must leave
// alone can be told from one it wrote. The letters of seq decide where the colours go.
inline Image makeDest(int32_t depth, int32_t w, int32_t h, int32_t order, const char *seq, uint32_t seed,
                      int32_t extraStep = 0, int32_t misalign = 0) {
  Image img(depth, 3, w, h, order, 4, 0, extraStep, misalign);
  img.fillRandom(seed);
  setNames(img.get(), "RGB", seq);
  return img;
}

struct Outcome {
  // Stays -99 if the call does not get as far as returning, which keeps that apart from a real
  // result.
  int32_t result = -99;
  zoxtest::Isolated isolated;
};

inline Outcome convert(const ZoxImage *src, ZoxImage *dst) {
  Outcome run;
  run.isolated = zoxtest::runIsolated([&] { run.result = zoxYUV2RGB(src, dst); });
  return run;
}

// Clears the top bit before dividing, so a 32-bit depth gives 4 bytes whether or not its sign flag
// is set.
inline int32_t bytesOf(int32_t depth) { return (depth & 0x7FFFFFFF) / 8; }

// Compares bits, not values: equal NaN patterns match, while 0 and -0 differ. The sample size is
// taken from a, so both images must have the same depth.
inline bool sameSample(const Image &a, int32_t ax, int32_t ay, const Image &b, int32_t bx, int32_t by,
                       int32_t c) {
  return std::memcmp(a.sampleAddress(ax, ay, c), b.sampleAddress(bx, by, c), size_t(bytesOf(a->depth))) == 0;
}

// Any other letter gives -1, which checkConversion treats as a plane that must stay untouched.
inline int colourIndex(char letter) { return letter == 'R' ? 0 : letter == 'G' ? 1 : letter == 'B' ? 2 : -1; }

// Calls f with a zero of the sample type that belongs to depth; f takes the type from its
// argument, and the value carries nothing. An unknown depth fails the test without calling f.
template <class F>
inline void withSampleType(int32_t depth, F f) {
  switch (depth) {
    case ZOX_DEPTH_8U:
      f(uint8_t{});
      break;
    case ZOX_DEPTH_16U:
      f(uint16_t{});
      break;
    case ZOX_DEPTH_32S:
      f(int32_t{});
      break;
    case ZOX_DEPTH_32F:
      f(float{});
      break;
    default:
      FAIL() << "no sample type for depth " << depth;
  }
}

// R, G, B of one pixel through the generic row routine of T (the routines are checked on values elsewhere).
template <class T>
inline std::array<T, 3> genericRgb(const std::array<T, 3> &yuv) {
  // One pixel, so the strides of 1 are never stepped. Order 'R' puts the results in R, G, B
  // whatever the image's channel order is.
  std::array<T, 3> rgb{};
  if constexpr (std::is_same_v<T, uint8_t>) {
    zox::yuvRowToRgb8u(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    zox::yuvRowToRgb16u(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  } else if constexpr (std::is_same_v<T, int32_t>) {
    zox::yuvRowToRgb32s(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  } else {
    zox::yuvRowToRgb32f(&yuv[0], &yuv[1], &yuv[2], &rgb[0], &rgb[1], &rgb[2], 1, 1, 1, 'R');
  }
  return rgb;
}

// Checks every destination sample: inside the common size the converted value, placed by the routine's
// channel rules; everywhere else the bytes the destination held before.
template <class T>
inline void checkConversion(const Image &src, const Image &dst, const std::vector<uint8_t> &before) {
  // The caller must take before from dst.bytes() ahead of the conversion, since offsets into dst's
  // buffer are used to index it.
  const ZoxImage *s = src.get();
  const ZoxImage *d = dst.get();
  const int32_t cw = std::min(s->width, d->width), ch = std::min(s->height, d->height);
  // This one combination has its own arithmetic, with neutral chroma at 128 instead of 127: YUV
  // (100, 127, 127) gives 98, 100, 97 here but 100, 100, 100 through the generic row.
  const bool vector =
      s->depth == ZOX_DEPTH_8U && s->dataOrder == ZOX_PLANAR && d->dataOrder == ZOX_INTERLEAVED;
  for (int32_t y = 0; y < d->height; ++y) {
    for (int32_t x = 0; x < d->width; ++x) {
      std::array<int, 3> colourOf{-1, -1, -1};  // per destination channel: 0 R, 1 G, 2 B, -1 untouched
      std::array<T, 3> value{};
      if (x < cw && y < ch) {
        const std::array<T, 3> yuv{src.at<T>(x, y, 0), src.at<T>(x, y, 1), src.at<T>(x, y, 2)};
        if constexpr (std::is_same_v<T, uint8_t>) {
          if (vector) {
            const int32_t bgr = d->channelSeq[0] == 'B';
            zox::yuvPlanesRow8uScalar(&yuv[0], &yuv[1], &yuv[2], value.data(), 1, bgr);
            colourOf = {0, 1, 2};  // value is already in destination order
          }
        }
        if (!vector) {
          const std::array<T, 3> rgb = genericRgb<T>(yuv);
          for (int c = 0; c < 3; ++c) {
            // An interleaved destination looks only at its first letter, and anything but 'R'
            // means B, G, R. A planar one is placed letter by letter, so "GRB" puts green in plane
            // 0 and red in plane 1.
            colourOf[c] = d->dataOrder == ZOX_INTERLEAVED ? (d->channelSeq[0] == 'R' ? c : 2 - c)
                                                          : colourIndex(d->channelSeq[c]);
            if (colourOf[c] >= 0) value[c] = rgb[colourOf[c]];
          }
        }
      }
      for (int c = 0; c < 3; ++c) {
        const uint8_t *got = dst.sampleAddress(x, y, c);
        const uint8_t *want = colourOf[c] >= 0 ? reinterpret_cast<const uint8_t *>(&value[c])
                                               : before.data() + (got - dst.data());
        ASSERT_EQ(0, std::memcmp(got, want, sizeof(T))) << "pixel (" << x << ", " << y << ") channel " << c;
      }
    }
  }
  // Padding bytes and everything else outside the pixels: compare the whole buffer sample-blind.
  std::vector<uint8_t> after = dst.bytes();
  // Overwrites every sample with its old bytes, so a difference that remains can only lie in the
  // padding or outside the rows.
  for (int32_t y = 0; y < d->height; ++y)
    for (int32_t x = 0; x < d->width; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::ptrdiff_t at = dst.sampleAddress(x, y, c) - dst.data();
        std::memcpy(after.data() + at, before.data() + at, sizeof(T));
      }
  EXPECT_EQ(after, before) << "bytes outside the pixels changed";
}

}  // namespace yuvtest
