// Images whose rows start at odd addresses: any widthStep the header check accepts, samples of 16 and 32 bits
// included. The decimations read and write such samples through unaligned-safe accesses; a comparison with
// the same call on naturally aligned copies shows the values, and the sanitizer build shows any typed access
// at an address its type cannot sit on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace unaligned {

inline int32_t bytesOf(int32_t depth) { return depth == ZOX_DEPTH_1U ? 1 : (depth & 0xFF) / 8; }

// A copy of `plain`'s samples in an image whose widthStep is extra bytes longer and whose data starts
// `shift` bytes after an aligned address.
inline zoxtest::Image oddCopy(const zoxtest::Image &plain, int32_t extra, int32_t shift) {
  const ZoxImage *p = plain.get();
  zoxtest::Image odd(p->depth, p->nChannels, p->width, p->height, p->dataOrder, 4, 0, extra, 0);
  odd.fillRandom(99);
  odd->imageData = odd.data() + shift;  // the fixture keeps 64 bytes of slack after its data
  const int32_t b = bytesOf(p->depth);
  const int32_t planes = p->dataOrder == ZOX_PLANAR ? p->nChannels : 1;
  const int32_t rowBytes = p->depth == ZOX_DEPTH_1U
                               ? (p->width + 7) / 8
                               : p->width * b * (p->dataOrder == ZOX_PLANAR ? 1 : p->nChannels);
  for (int32_t pl = 0; pl < planes; ++pl)
    for (int32_t y = 0; y < p->height; ++y)
      std::memcpy(odd.data() + std::ptrdiff_t(pl * p->height + y) * odd->widthStep,
                  plain.data() + std::ptrdiff_t(pl * p->height + y) * p->widthStep, rowBytes);
  return odd;
}

// The samples of an image, row by row without padding.
inline std::vector<uint8_t> samples(const zoxtest::Image &im) {
  const ZoxImage *p = im.get();
  const int32_t b = bytesOf(p->depth);
  const int32_t planes = p->dataOrder == ZOX_PLANAR ? p->nChannels : 1;
  const int32_t rowBytes = p->depth == ZOX_DEPTH_1U
                               ? (p->width + 7) / 8
                               : p->width * b * (p->dataOrder == ZOX_PLANAR ? 1 : p->nChannels);
  std::vector<uint8_t> out;
  for (int32_t pl = 0; pl < planes; ++pl)
    for (int32_t y = 0; y < p->height; ++y) {
      const uint8_t *row = im.data() + std::ptrdiff_t(pl * p->height + y) * p->widthStep;
      out.insert(out.end(), row, row + rowBytes);
    }
  return out;
}

struct Layout {
  int32_t depth, channels, order;
};

// Runs call on plain images and on odd-step copies (source and destination each with its own odd step and
// start), and compares every sample. byteSteps: the operation takes row steps in bytes; otherwise (the
// decimation's element units) a row step that is not a multiple of the sample size counts in whole samples,
// rounded down, and the call must equal the one on the same bytes with that rounded step.
inline void compare(const Layout &l, int32_t sw, int32_t sh, int32_t dw, int32_t dh, bool byteSteps,
                    const std::function<int32_t(const ZoxImage *, ZoxImage *)> &call) {
  zoxtest::Image src(l.depth, l.channels, sw, sh, l.order), dst(l.depth, l.channels, dw, dh, l.order);
  if (l.depth == ZOX_DEPTH_32F)
    src.fillRandomFloat(5, -50.0f, 400.0f);
  else
    src.fillRandom(5);
  dst.fillRandom(6);
  const int32_t b = bytesOf(l.depth);
  for (const int32_t srcExtra : {1, 3, b, 2 * b + 1})
    for (const int32_t shift : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "source widthStep +" << srcExtra << ", data +" << shift);
      const int32_t dstExtra = srcExtra + 2;
      zoxtest::Image oddSrc = oddCopy(src, srcExtra, shift);
      zoxtest::Image oddDst = oddCopy(dst, dstExtra, 4 - shift);
      if (byteSteps || (srcExtra % b == 0 && dstExtra % b == 0)) {
        zoxtest::Image plainDst = oddCopy(dst, 0, 0);
        const int32_t r1 = call(src.get(), plainDst.get());
        const int32_t r2 = call(oddSrc.get(), oddDst.get());
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(samples(plainDst), samples(oddDst));
        EXPECT_NE(samples(plainDst), samples(dst)) << "the call wrote nothing";
      } else {
        zoxtest::Image refSrc = oddCopy(src, srcExtra, shift), refDst = oddCopy(dst, dstExtra, 4 - shift);
        refSrc->widthStep -= refSrc->widthStep % b;
        refDst->widthStep -= refDst->widthStep % b;
        const std::vector<uint8_t> before = oddDst.bytes();
        const int32_t r1 = call(refSrc.get(), refDst.get());
        const int32_t r2 = call(oddSrc.get(), oddDst.get());
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(refDst.bytes(), oddDst.bytes());
        EXPECT_NE(before, oddDst.bytes()) << "the call wrote nothing";
      }
      EXPECT_EQ(zoxGetErrorStatus(), 0);
    }
}

}  // namespace unaligned
