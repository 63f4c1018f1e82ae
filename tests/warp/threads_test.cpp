// Warps in bands of rows: every thread count gives the bytes, reports and return values of one thread.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

using namespace zoxtest;

namespace {

// Sample layout of a test image. A coi of 0 selects no single channel; otherwise makeImage sets it
// through the region of interest. One-bit images ignore all of these fields but the name.
struct Shape {
  const char *name;
  int32_t channels, order, alpha, coi;
};
const Shape kShapes[] = {
    {"C1", 1, ZOX_INTERLEAVED, 0, 0},       {"C3", 3, ZOX_INTERLEAVED, 0, 0},
    {"C4 alpha", 4, ZOX_INTERLEAVED, 4, 0}, {"C3 planar", 3, ZOX_PLANAR, 0, 0},
    {"C3 coi 2", 3, ZOX_INTERLEAVED, 0, 2},
};

struct Size {
  int32_t w, h;
};
// Below the band threshold, just above it (two bands), and well above it.
const Size kSizes[] = {{37, 23}, {420, 160}, {700, 300}};

// extra and misalign count samples and are turned into bytes here, so a 16-bit image with extra 2
// and misalign 1 gets 4 and 2 bytes. Steps and addresses that are not whole samples are not
// covered by this helper.
Image makeImage(int32_t depth, const Shape &s, int32_t w, int32_t h, uint32_t seed, int32_t extra,
                int32_t misalign) {
  // The low byte of depth is the sample size in bits. Dividing a one-bit sample by 8 would give 0
  // and cancel the padding and the offset, so it counts as one byte.
  const int32_t bytes = depth == ZOX_DEPTH_1U ? 1 : (depth & 0xFF) / 8;
  const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : s.channels;
  Image img(depth, channels, w, h, depth == ZOX_DEPTH_1U ? ZOX_INTERLEAVED : s.order, 4,
            depth == ZOX_DEPTH_1U ? 0 : s.alpha, extra * bytes, misalign * bytes);
  if (depth == ZOX_DEPTH_32F)
    img.fillRandomFloat(seed, -50.0f, 300.0f);
  else
    img.fillRandom(seed);
  // The region spans the whole image, so only the choice of channel differs from the plain
  // three-channel case.
  if (s.coi && depth != ZOX_DEPTH_1U) img.setRoi(s.coi, 0, 0, w, h);
  return img;
}

// A convex quadrangle in a w x h frame: near the identity, strong perspective, partly outside.
void randomQuad(std::mt19937 &rng, double w, double h, int kind, double q[4][2]) {
  // Braced initialisers are evaluated left to right, so the draws below fall to the vertices in a
  // fixed order.
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double W = w - 1, H = h - 1;
  if (kind == 0) {
    // Corners in the order top left, top right, bottom right, bottom left, each moved inwards by
    // at most 0.6 pixel.
    const double v[8] = {0.4 * u(rng),     0.3 * u(rng),     W - 0.4 * u(rng), 0.5 * u(rng),
                         W - 0.3 * u(rng), H - 0.2 * u(rng), 0.6 * u(rng),     H - 0.4 * u(rng)};
    // q is a pointer here, so the size must come from v, whose eight doubles fill the four x, y
    // pairs.
    std::memcpy(q, v, sizeof v);
  } else if (kind == 1) {
    // The top edge spans about 0.35 W and the bottom edge about 0.97 W, which makes the
    // perspective strong.
    const double v[8] = {0.3 * W + u(rng), 0.1 * H, 0.65 * W, 0.12 * H + u(rng),
                         W - u(rng),       H,       0.03 * W, H - u(rng)};
    std::memcpy(q, v, sizeof v);
  } else {
    // Each vertex lies outside the frame on one side, by 0.1 to 0.25 of its width or height, so
    // all four sides are crossed.
    const double v[8] = {-0.2 * W,         0.15 * H + u(rng), 0.9 * W, -0.1 * H,
                         1.2 * W + u(rng), 0.8 * H,           0.1 * W, 1.25 * H};
    std::memcpy(q, v, sizeof v);
  }
}

const int32_t kRoundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

struct Outcome {
  Isolated isolated;
  int32_t result = 0;
  std::vector<uint8_t> bytes;
};

// Runs call once with the given thread count and rounding mode and collects all that the tests
// compare. start must be a copy of dst's own bytes, since its size sets how much is restored.
Outcome runWith(int32_t threads, int32_t rounding, const std::function<int32_t(Image &)> &call, Image &dst,
                const std::vector<uint8_t> &start) {
  // Pixels outside the quadrangle keep their old values, and without this reset results of the
  // previous run would hide rows that a band failed to write.
  std::memcpy(dst.data(), start.data(), start.size());
  Outcome o;
  o.isolated = runIsolated([&] {
    zoxSetNumThreads(threads);
    // The rounding mode belongs to the calling thread. Bands on other threads match the
    // single-thread bytes only if they round the same way, and the mode is put back before
    // anything else runs here.
    const int saved = std::fegetround();
    std::fesetround(rounding);
    o.result = call(dst);
    std::fesetround(saved);
  });
  o.bytes = dst.bytes();
  return o;
}

TEST(WarpThreads, EveryThreadCountGivesTheBytesOfOneThread) {
  std::mt19937 rng(2027);
  int compared = 0;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F, ZOX_DEPTH_1U})
    for (const Shape &shape : kShapes) {
      if (depth == ZOX_DEPTH_1U && shape.channels != 1) continue;
      for (const Size &size : kSizes)
        for (int32_t flag : {0, 1}) {
          // The antialias bit is added only for flag 0. The short circuit also skips its draw for
          // flag 1, so changing this condition shifts every later random case.
          const int32_t mode = int32_t(rng() % 3) | (flag == 0 && rng() % 2 ? ZOX_WARP_ANTIALIAS : 0);
          const int32_t extra = int32_t(rng() % 3), misalign = int32_t(rng() % 2);
          // Integer arithmetic from left to right: 37 x 23 gives a 32 x 22 source, and 420 x 160
          // gives 320 x 125.
          Image src = makeImage(depth, shape, size.w * 3 / 4 + 5, size.h * 3 / 4 + 5, rng(), extra, misalign);
          Image dst = makeImage(depth, shape, size.w, size.h, rng(), int32_t(rng() % 3), int32_t(rng() % 2));
          double q[4][2];
          // The quadrangle lies in the destination for flag 0 and in the source for flag 1, so its
          // frame follows the flag.
          const double fw = flag ? src->width : size.w, fh = flag ? src->height : size.h;
          randomQuad(rng, fw, fh, int(rng() % 3), q);
          const int32_t rounding = depth == ZOX_DEPTH_32F ? kRoundings[rng() % 4] : FE_TONEAREST;
          const std::vector<uint8_t> start = dst.bytes();
          auto call = [&](Image &d) { return zoxWarpPerspectiveQ(src.get(), d.get(), q, flag, mode); };
          const Outcome one = runWith(1, rounding, call, dst, start);
          ASSERT_TRUE(one.isolated.reports.empty()) << one.isolated.reports[0];
          for (int32_t n : {2, 3, 7, 16}) {
            const Outcome many = runWith(n, rounding, call, dst, start);
            std::ostringstream what;
            what << "depth " << (depth & 0xFF) << " " << shape.name << " " << size.w << "x" << size.h
                 << " flag " << flag << " mode " << mode << " threads " << n;
            ASSERT_EQ(many.isolated.reports, one.isolated.reports) << what.str();
            ASSERT_EQ(many.result, one.result) << what.str();
            // A plain truth check keeps the failure text to the case description instead of
            // printing bytes.
            ASSERT_TRUE(many.bytes == one.bytes) << what.str();
            ++compared;
          }
        }
    }
  // Three depths take all five shapes and one-bit takes only C1: 16 x 3 sizes x 2 flags x 4 thread
  // counts = 384. A new shape, size or count must be reflected here.
  EXPECT_EQ(compared, (3 * 5 + 1) * 3 * 2 * 4);
}

// The matrix form and region-of-interest frames, both directions.
TEST(WarpThreads, MatrixAndRegionsGiveTheBytesOfOneThread) {
  // Over these images the divisor 0.00002 x - 0.00004 y + 1 stays between about 0.985 and 1.013,
  // so it never nears zero.
  const double matrix[3][3] = {{0.93, 0.04, 7.5}, {-0.03, 0.97, 3.25}, {0.00002, -0.00004, 1.0}};
  int compared = 0;
  for (int32_t flag : {0, 1})
    for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
      Image src(ZOX_DEPTH_8U, 3, 640, 360), dst(ZOX_DEPTH_8U, 3, 600, 340, ZOX_INTERLEAVED, 4, 0, 5, 1);
      src.fillRandom(1);
      dst.fillRandom(2);
      // Both regions end inside their images (13 + 600 < 640, 11 + 320 < 340), so the byte
      // comparison also covers pixels around the destination region.
      src.setRoi(0, 13, 7, 600, 330);
      dst.setRoi(0, 9, 11, 580, 320);
      const std::vector<uint8_t> start = dst.bytes();
      auto call = [&](Image &d) { return zoxWarpPerspective(src.get(), d.get(), matrix, flag, mode); };
      const Outcome one = runWith(1, FE_TONEAREST, call, dst, start);
      ASSERT_TRUE(one.isolated.reports.empty());
      // A warp that drew nothing would make every later comparison pass without testing anything.
      ASSERT_NE(one.bytes, start);
      for (int32_t n : {2, 3, 7, 16}) {
        const Outcome many = runWith(n, FE_TONEAREST, call, dst, start);
        ASSERT_EQ(many.isolated.reports, one.isolated.reports);
        ASSERT_TRUE(many.bytes == one.bytes) << "flag " << flag << " mode " << mode << " threads " << n;
        ++compared;
      }
    }
  EXPECT_EQ(compared, 2 * 3 * 4);
}

// Failing calls report the same sequence, return the same and leave the same bytes whatever the count.
TEST(WarpThreads, FailingCallsReportAsWithOneThread) {
  // The first three vertices lie on one line, so the turn at the second is zero.
  const double degenerate[4][2] = {{0, 0}, {5, 0}, {10, 0}, {0, 10}};
  const double fine[4][2] = {{3, 2}, {500, 10}, {480, 300}, {10, 290}};
  Image src(ZOX_DEPTH_8U, 1, 512, 320), dst(ZOX_DEPTH_8U, 1, 512, 320), other(ZOX_DEPTH_16U, 1, 512, 320);
  src.fillRandom(3);
  dst.fillRandom(4);
  const std::vector<uint8_t> start = dst.bytes();
  // In order: a degenerate quadrangle, an interpolation mode of 3, a flag of 2, and a 16-bit
  // destination for an 8-bit source.
  const std::function<int32_t(Image &)> calls[] = {
      [&](Image &d) { return zoxWarpPerspectiveQ(src.get(), d.get(), degenerate, 0, ZOX_INTER_LINEAR); },
      [&](Image &d) { return zoxWarpPerspectiveQ(src.get(), d.get(), fine, 0, 3); },
      [&](Image &d) { return zoxWarpPerspectiveQ(src.get(), d.get(), fine, 2, ZOX_INTER_LINEAR); },
      [&](Image &) { return zoxWarpPerspectiveQ(src.get(), other.get(), fine, 1, ZOX_INTER_LINEAR); },
  };
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    const Outcome one = runWith(1, FE_TONEAREST, calls[i], dst, start);
    ASSERT_FALSE(one.isolated.reports.empty()) << "call " << i;
    for (int32_t n : {2, 3, 7, 16}) {
      const Outcome many = runWith(n, FE_TONEAREST, calls[i], dst, start);
      EXPECT_EQ(many.isolated.reports, one.isolated.reports) << "call " << i << " threads " << n;
      EXPECT_EQ(many.isolated.finalStatus, one.isolated.finalStatus) << "call " << i;
      EXPECT_EQ(many.result, one.result) << "call " << i;
      EXPECT_TRUE(many.bytes == one.bytes) << "call " << i;
    }
  }
}

// A destination header over the source's own pixels (another region of one buffer), with a dataSize that
// says nothing of the overlap: the single walk reads pixels it wrote earlier, so the bands must not split it.
TEST(WarpThreads, DestinationOverTheSourcePixelsKeepsOneWalk) {
  const double q[4][2] = {{5.5, 3.25}, {590.0, 12.0}, {570.5, 380.0}, {9.0, 395.5}};
  for (int32_t flag : {0, 1}) {
    Image img(ZOX_DEPTH_8U, 1, 600, 400);
    img.fillRandom(9);
    // The 380 rows of this header and the 20 skipped above them make up the 400 rows of img.
    // Destination row 0 is source row 20, so a walk down the rows overwrites pixels that later
    // rows read.
    ZoxImage *alias = zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, 600,
                                           380, nullptr, nullptr, 0, nullptr);
    // The pixels still belong to img; the header only borrows them and is released on its own at
    // the end of the loop.
    alias->imageData = img.data() + 20 * img->widthStep;  // rows 20.. of the source
    alias->widthStep = img->widthStep;
    alias->dataSize = 1;
    const std::vector<uint8_t> start = img.bytes();
    auto call = [&](Image &) {
      const int32_t real = img->dataSize;
      img->dataSize = 1;  // the caller's size field is no guide to the overlap
      const int32_t r = zoxWarpPerspectiveQ(img.get(), alias, q, flag, ZOX_INTER_LINEAR);
      // The real size is back in place before runWith copies the bytes of img.
      img->dataSize = real;
      return r;
    };
    // img is passed as the destination so that runWith restores the shared buffer, source pixels
    // included; otherwise each run would warp the output of the one before.
    const Outcome one = runWith(1, FE_TONEAREST, call, img, start);
    ASSERT_TRUE(one.isolated.reports.empty());
    ASSERT_NE(one.bytes, start);
    for (int32_t n : {2, 7, 16}) {
      const Outcome many = runWith(n, FE_TONEAREST, call, img, start);
      EXPECT_TRUE(many.bytes == one.bytes) << "flag " << flag << " threads " << n;
    }
    zoxDeallocateHeader(alias);
  }
}

}  // namespace
