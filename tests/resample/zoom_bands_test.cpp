// zoxResize with several threads gives the bytes, reports and results of one thread: a randomised battery
// over depths, orders, modes, ratios, ROIs, channels of interest, masks and padded or misaligned rows,
// 32F under every rounding mode, sizes on both sides of the band threshold, and failing calls.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/support.hpp"

namespace {

using zoxtest::Image;

struct Call {
  int32_t depth, channels, order, alpha, mode;
  int32_t sw, sh, dw, dh;
  int32_t xDst, xSrc, yDst, ySrc;
  int32_t srcExtra, dstExtra, srcMisalign, dstMisalign;
  bool srcRoi, dstRoi, coi, srcMask, dstMask;
  int rounding;
  uint32_t seed;
};

std::ostream &operator<<(std::ostream &os, const Call &c) {
  return os << "depth " << c.depth << " ch " << c.channels << " order " << c.order << " alpha " << c.alpha
            << " mode " << c.mode << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " ratio "
            << c.xDst << "/" << c.xSrc << ", " << c.yDst << "/" << c.ySrc << " extra " << c.srcExtra << "/"
            << c.dstExtra << " misalign " << c.srcMisalign << "/" << c.dstMisalign << " roi " << c.srcRoi
            << c.dstRoi << " coi " << c.coi << " masks " << c.srcMask << c.dstMask << " rounding "
            << c.rounding << " seed " << c.seed;
}

// A 1U mask of the image's size with a seeded pattern.
std::unique_ptr<Image> makeMask(int32_t w, int32_t h, uint32_t seed) {
  auto m = std::make_unique<Image>(ZOX_DEPTH_1U, 1, w, h);
  m->fillRandom(seed);
  return m;
}

struct Outcome {
  std::vector<uint8_t> bytes;
  zoxtest::Isolated run;
  int32_t result = 0;
};

// The call with `threads` threads on a fresh destination (same fill every time).
Outcome runWith(const Call &c, int32_t threads) {
  Image src(c.depth, c.channels, c.sw, c.sh, c.order, 4, c.alpha, c.srcExtra, c.srcMisalign);
  Image dst(c.depth, c.channels, c.dw, c.dh, c.order, 4, c.alpha, c.dstExtra, c.dstMisalign);
  if (c.depth == ZOX_DEPTH_32F) {
    src.fillRandomFloat(c.seed, -300.0f, 300.0f);
    // Some exact integers and halves, where the rounding of the arithmetic shows.
    std::mt19937 gen(c.seed);
    for (size_t i = 0; i + 4 <= src.dataSize(); i += 4 * (1 + gen() % 7)) {
      const float f = float(int32_t(gen() % 512) - 256) * 0.5f;
      std::memcpy(src.data() + i, &f, 4);
    }
  } else {
    src.fillRandom(c.seed);
  }
  dst.fillRandom(c.seed + 1);
  const int32_t coi = c.coi ? 1 + int32_t(c.seed % uint32_t(c.channels)) : 0;
  if (c.srcRoi) src.setRoi(coi, c.sw / 5, c.sh / 7, c.sw - c.sw / 3, c.sh - c.sh / 4);
  if (c.dstRoi) dst.setRoi(coi, c.dw / 6, c.dh / 5, c.dw - c.dw / 4, c.dh - c.dh / 3);
  if (c.coi && !c.srcRoi) src.setRoi(coi, 0, 0, c.sw, c.sh);
  if (c.coi && !c.dstRoi) dst.setRoi(coi, 0, 0, c.dw, c.dh);
  std::unique_ptr<Image> sm, dm;
  if (c.srcMask) src.setMask((sm = makeMask(c.sw, c.sh, c.seed + 2))->get());
  if (c.dstMask) dst.setMask((dm = makeMask(c.dw, c.dh, c.seed + 3))->get());
  Outcome o;
  o.run = zoxtest::runIsolated([&] {
    zoxSetNumThreads(threads);
    const int saved = std::fegetround();
    std::fesetround(c.rounding);
    o.result = zoxResize(src.get(), dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode);
    std::fesetround(saved);
  });
  o.bytes = dst.bytes();
  return o;
}

void expectSameAsOneThread(const Call &c) {
  const Outcome one = runWith(c, 1);
  for (int32_t threads : {2, 3, 7, 16}) {
    const Outcome many = runWith(c, threads);
    ASSERT_EQ(many.run.reports, one.run.reports) << c << " threads " << threads;
    ASSERT_EQ(many.result, one.result) << c << " threads " << threads;
    ASSERT_EQ(many.run.finalStatus, one.run.finalStatus) << c << " threads " << threads;
    ASSERT_EQ(0, std::memcmp(many.bytes.data(), one.bytes.data(), one.bytes.size()))
        << c << " threads " << threads;
  }
}

Call randomCall(std::mt19937 &gen, uint32_t seed) {
  const int32_t depths[] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F};
  const int roundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  Call c{};
  c.seed = seed;
  c.depth = depths[gen() % 4];
  c.channels = c.depth == ZOX_DEPTH_1U ? 1 : 1 + int32_t(gen() % 4);
  c.order = (c.depth != ZOX_DEPTH_1U && gen() % 3 == 0) ? ZOX_PLANAR : ZOX_INTERLEAVED;
  c.alpha = (c.channels > 1 && gen() % 4 == 0) ? c.channels : 0;
  c.mode = int32_t(gen() % 3);
  c.xDst = 1 + int32_t(gen() % 5), c.xSrc = 1 + int32_t(gen() % 4);
  c.yDst = 1 + int32_t(gen() % 6), c.ySrc = 1 + int32_t(gen() % 4);
  // Mostly destinations from a few hundred to some ten thousand rows x columns, a few tiny ones.
  const bool tiny = gen() % 8 == 0;
  c.sw = tiny ? 1 + int32_t(gen() % 6) : 4 + int32_t(gen() % 120);
  c.sh = tiny ? 1 + int32_t(gen() % 6) : 4 + int32_t(gen() % 160);
  c.dw = std::max(1, c.sw * c.xDst / c.xSrc + int32_t(gen() % 5) - 2);
  c.dh = std::max(1, c.sh * c.yDst / c.ySrc + int32_t(gen() % 5) - 2);
  const int32_t sample = c.depth == ZOX_DEPTH_1U ? 1 : (c.depth & 0xFF) / 8;
  // Padded rows, sometimes by a step that leaves wider samples off their boundary.
  c.srcExtra = int32_t(gen() % 3) * sample + (gen() % 5 == 0 ? 1 : 0);
  c.dstExtra = int32_t(gen() % 3) * sample + (gen() % 5 == 0 ? 1 : 0);
  c.srcMisalign = int32_t(gen() % 3) * sample;
  c.dstMisalign = int32_t(gen() % 3) * sample;
  c.srcRoi = gen() % 3 == 0;
  c.dstRoi = gen() % 3 == 0;
  c.coi = c.channels > 1 && gen() % 5 == 0;
  c.srcMask = gen() % 6 == 0;
  c.dstMask = gen() % 5 == 0;
  c.rounding = c.depth == ZOX_DEPTH_32F ? roundings[gen() % 4] : FE_TONEAREST;
  return c;
}

TEST(ZoomBands, RandomCallsGiveTheOneThreadBytes) {
  std::mt19937 gen(2027);
  for (uint32_t i = 0; i < 160; ++i) {
    const Call c = randomCall(gen, 100 + i);
    expectSameAsOneThread(c);
    if (HasFatalFailure()) return;
  }
}

// Large enough for several bands in every mode; 32F under every rounding mode.
TEST(ZoomBands, LargeImagesInEveryModeDepthAndRounding) {
  const int roundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  uint32_t seed = 7;
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
    for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC})
      for (int32_t channels : {1, 3})
        for (int r = 0; r < (depth == ZOX_DEPTH_32F ? 4 : 1); ++r) {
          Call c{};
          c.depth = depth, c.channels = channels, c.order = ZOX_INTERLEAVED, c.mode = mode;
          c.sw = 128, c.sh = 130, c.dw = 256, c.dh = 520;
          c.xDst = 2, c.xSrc = 1, c.yDst = 4, c.ySrc = 1;
          c.rounding = roundings[r];
          c.seed = seed++;
          expectSameAsOneThread(c);
          // And shrinking: every destination row reads fresh source rows.
          c.sw = 512, c.sh = 800, c.dw = 256, c.dh = 320, c.xDst = 1, c.xSrc = 2, c.yDst = 2, c.ySrc = 5;
          expectSameAsOneThread(c);
          if (HasFatalFailure()) return;
        }
}

// Heights around the point where a second band starts (a band must hold a mode-dependent number of
// output elements: 131072 nearest, 65536 bilinear, 16384 cubic), so both sides of the threshold are met.
TEST(ZoomBands, SizesAroundTheBandThreshold) {
  struct Mode {
    int32_t mode;
    int64_t elements;
  } modes[] = {{ZOX_INTER_NN, 131072}, {ZOX_INTER_LINEAR, 65536}, {ZOX_INTER_CUBIC, 16384}};
  uint32_t seed = 50;
  for (const Mode &m : modes)
    for (int32_t width : {256, 1000}) {
      const int32_t minRows = int32_t((m.elements + width - 1) / width);
      for (int32_t dh : {2 * minRows - 1, 2 * minRows, 2 * minRows + 1, 3 * minRows}) {
        Call c{};
        c.depth = ZOX_DEPTH_8U, c.channels = 1, c.order = ZOX_INTERLEAVED, c.mode = m.mode;
        c.xDst = 1, c.xSrc = 1, c.yDst = 3, c.ySrc = 1;
        c.sw = c.dw = width;
        c.sh = (dh + 2) / 3, c.dh = dh;
        c.rounding = FE_TONEAREST;
        c.seed = seed++;
        expectSameAsOneThread(c);
        if (HasFatalFailure()) return;
      }
    }
}

// Failing calls report the same sequence, return the same value and leave the same status and bytes.
TEST(ZoomBands, FailingCallsReportAsOneThreadDoes) {
  Call base{};
  base.depth = ZOX_DEPTH_8U, base.channels = 3, base.order = ZOX_INTERLEAVED, base.mode = ZOX_INTER_CUBIC;
  base.sw = 300, base.sh = 200, base.dw = 600, base.dh = 400;
  base.xDst = 2, base.xSrc = 1, base.yDst = 2, base.ySrc = 1;
  base.rounding = FE_TONEAREST;
  base.seed = 3;
  Call badMode = base;
  badMode.mode = 7;
  Call badRatio = base;
  badRatio.xDst = 0, badRatio.ySrc = -1;
  for (const Call &c : {badMode, badRatio}) expectSameAsOneThread(c);
  // A channel mismatch: 3 channels into 1.
  for (int32_t threads : {1, 4, 16}) {
    Image src(ZOX_DEPTH_8U, 3, 300, 200), dst(ZOX_DEPTH_8U, 1, 600, 400);
    src.fillRandom(1), dst.fillRandom(2);
    const std::vector<uint8_t> before = dst.bytes();
    int32_t r = 0;
    const auto run = zoxtest::runIsolated([&] {
      zoxSetNumThreads(threads);
      r = zoxResize(src.get(), dst.get(), 2, 1, 2, 1, ZOX_INTER_LINEAR);
    });
    const std::vector<zoxtest::Report> want = {
        {ZOX_STATUS_ERROR, "zoxZoom", "srcImage COI != dstImage COI", "zoxZoom", 483},
        {ZOX_STATUS_BACKTRACE, "zoxResize", "", "zoxresiz", 58}};
    EXPECT_EQ(run.reports, want) << threads;
    EXPECT_EQ(r, ZOX_STATUS_BACKTRACE);
    EXPECT_EQ(dst.bytes(), before) << threads;
  }
  // The same header on both sides.
  for (int32_t threads : {1, 5}) {
    Image img(ZOX_DEPTH_8U, 1, 400, 400);
    img.fillRandom(3);
    const std::vector<uint8_t> before = img.bytes();
    const auto run = zoxtest::runIsolated([&] {
      zoxSetNumThreads(threads);
      zoxResize(img.get(), img.get(), 1, 1, 1, 1, ZOX_INTER_NN);
    });
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_EQ(run.reports[0].line, 855);
    EXPECT_EQ(img.bytes(), before);
  }
}

// A source and destination that share one buffer (two headers over the same pixels, the destination one row
// below the source) run as one band: the one-thread walk keeps each source row's horizontal values from
// before the row above overwrote it, which a band starting further down would not.
TEST(ZoomBands, SharedBufferOfSourceAndDestination) {
  for (int32_t threads : {2, 7}) {
    std::vector<std::vector<uint8_t>> results;
    for (int32_t n : {1, threads}) {
      Image img(ZOX_DEPTH_8U, 1, 512, 901);
      img.fillRandom(9);
      ZoxImage src = *img.get(), dst = *img.get();
      src.height = dst.height = 900;
      dst.imageData = img.data() + img->widthStep;
      const auto run = zoxtest::runIsolated([&] {
        zoxSetNumThreads(n);
        zoxResize(&src, &dst, 1, 1, 1, 1, ZOX_INTER_LINEAR);
      });
      ASSERT_TRUE(run.reports.empty()) << run.reports.front();
      results.push_back(img.bytes());
    }
    EXPECT_EQ(results[0], results[1]) << threads;
  }
}

}  // namespace
