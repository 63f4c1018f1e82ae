// zoxYUV2RGB in bands of rows: every thread count gives the bytes, reports and results of one thread.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

using namespace zoxtest;

namespace {

// Copies three letters and the terminating zero, so both strings must be at least three characters
// long.
void setNames(ZoxImage *image, const char *model, const char *seq) {
  std::memcpy(image->colorModel, model, 4);
  std::memcpy(image->channelSeq, seq, 4);
}

// What one run leaves behind, kept so that runs with different thread counts can be compared piece
// by piece.
struct Outcome {
  Isolated isolated;
  int32_t result = 0;
  std::vector<uint8_t> bytes;
};

// Runs the call from a known state: dst gets its starting bytes back first, so no run sees the
// output of the one before. start must be a snapshot of this same dst, since its size sets how
// much is copied.
Outcome runWith(int32_t threads, int32_t rounding, const std::function<int32_t()> &call, const Image &dst,
                const std::vector<uint8_t> &start) {
  std::memcpy(dst.data(), start.data(), start.size());
  Outcome o;
  o.isolated = runIsolated([&] {
    // Thread count and rounding mode are set inside the isolated callable, right before the call
    // they apply to.
    zoxSetNumThreads(threads);
    const int saved = std::fegetround();
    std::fesetround(rounding);
    o.result = call();
    // The caller's rounding mode comes back before the callable ends, so later arithmetic in the
    // test is not affected.
    std::fesetround(saved);
  });
  o.bytes = dst.bytes();
  return o;
}

struct Layout {
  int32_t depth, srcChannels, srcOrder, dstOrder;
  const char *seq;
};

TEST(YuvThreads, EveryThreadCountGivesTheBytesOfOneThread) {
  const Layout layouts[] = {
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB"},
      {ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR"},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED, "BGR"},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_PLANAR, "GBR"},
      {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB"},
      {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR, "BRG"},
      {ZOX_DEPTH_32S, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "BGR"},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED, "RGB"},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR, "RGB"},
  };
  // Below the band threshold, two bands, many bands; source and destination of different sizes.
  const int32_t sizes[][4] = {{61, 37, 61, 37}, {1100, 610, 1090, 600}, {1301, 900, 1301, 899}};
  const int32_t roundings[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::mt19937 rng(16);
  int compared = 0;
  for (const Layout &l : layouts)
    for (const auto &sz : sizes) {
      // Bytes per sample. The random arguments below are multiples of it, so they are whole
      // samples: 0, 2 or 4 bytes and 0 or 2 bytes for 16-bit data.
      const int32_t bytes = (l.depth & 0xFF) / 8;
      Image src(l.depth, l.srcChannels, sz[0], sz[1], l.srcOrder, 4, 0, bytes * int32_t(rng() % 3),
                bytes * int32_t(rng() % 2));
      Image dst(l.depth, 3, sz[2], sz[3], l.dstOrder, 4, 0, bytes * int32_t(rng() % 3),
                bytes * int32_t(rng() % 2));
      // Float sources get bounded values, because random bytes could also form NaN or infinity.
      if (l.depth == ZOX_DEPTH_32F)
        src.fillRandomFloat(rng(), -300.0f, 300.0f);
      else
        src.fillRandom(rng());
      dst.fillRandom(rng());
      setNames(src.get(), "YUV", "YUV");
      setNames(dst.get(), "RGB", l.seq);
      // Taken once per image pair; each run below starts from this copy, whatever its rounding
      // mode or thread count.
      const std::vector<uint8_t> start = dst.bytes();
      for (int32_t rounding : roundings) {
        // The directed rounding modes are tried with 32S and 32F only; the 8U and 16U layouts run
        // once, with FE_TONEAREST.
        if (rounding != FE_TONEAREST && l.depth != ZOX_DEPTH_32F && l.depth != ZOX_DEPTH_32S) continue;
        auto call = [&] { return zoxYUV2RGB(src.get(), dst.get()); };
        const Outcome one = runWith(1, rounding, call, dst, start);
        ASSERT_TRUE(one.isolated.reports.empty()) << one.isolated.reports[0];
        // Without this, a call that wrote nothing would pass all the comparisons below.
        ASSERT_NE(one.bytes, start);
        // Each count is compared with the one-thread run of the same rounding mode, not with a run
        // under another mode.
        for (int32_t n : {2, 3, 7, 16}) {
          const Outcome many = runWith(n, rounding, call, dst, start);
          std::ostringstream what;
          what << "depth " << (l.depth & 0xFF) << " orders " << l.srcOrder << "/" << l.dstOrder << " "
               << sz[2] << "x" << sz[3] << " rounding " << rounding << " threads " << n;
          ASSERT_EQ(many.isolated.reports, one.isolated.reports) << what.str();
          ASSERT_EQ(many.result, one.result) << what.str();
          ASSERT_TRUE(many.bytes == one.bytes) << what.str();
          ++compared;
        }
      }
    }
  // Six 8U and 16U layouts with one rounding mode and three 32-bit layouts with four make 18
  // combinations; times 3 sizes and 4 thread counts that is 216. Changing the tables or the skip
  // above means changing this sum.
  EXPECT_EQ(compared, (6 * 1 + 3 * 4) * 3 * 4);
}

// In place (one buffer, one layout): every row reads its own samples before it writes them, whatever band it
// falls in.
TEST(YuvThreads, InPlaceGivesTheBytesOfOneThread) {
  for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F}) {
    Image img(depth, 3, 1024, 768);
    if (depth == ZOX_DEPTH_32F)
      img.fillRandomFloat(5, -100.0f, 100.0f);
    else
      img.fillRandom(5);
    setNames(img.get(), "YUV", "YUV");
    // A second header over the pixels of img, describing only its top left 640x480 part in another
    // channel order.
    ZoxImage *alias = zoxCreateImageHeader(3, 0, depth, "RGB", "BGR", ZOX_INTERLEAVED, 0, 4, 640, 480,
                                           nullptr, nullptr, 0, nullptr);
    alias->imageData = img->imageData;
    // The alias needs the step of the wider image so that row y starts at the same address in both
    // headers. For 8U, 640 pixels fill 1920 bytes of a row whose 1024 pixels take 3072.
    alias->widthStep = img->widthStep;
    alias->dataSize = img->dataSize;
    const std::vector<uint8_t> start = img.bytes();
    auto call = [&] { return zoxYUV2RGB(img.get(), alias); };
    // img is source and destination at once, so restoring start in runWith also brings back the
    // YUV samples; otherwise each run would convert the output of the previous one.
    const Outcome one = runWith(1, FE_TONEAREST, call, img, start);
    ASSERT_NE(one.bytes, start);
    for (int32_t n : {2, 3, 7, 16}) {
      const Outcome many = runWith(n, FE_TONEAREST, call, img, start);
      EXPECT_EQ(many.isolated.reports, one.isolated.reports);
      EXPECT_TRUE(many.bytes == one.bytes) << "depth " << (depth & 0xFF) << " threads " << n;
    }
    zoxDeallocateHeader(alias);
  }
}

// Refused depths and refused layouts report the same sequence at every count.
TEST(YuvThreads, FailingCallsReportAsWithOneThread) {
  for (int32_t depth : {ZOX_DEPTH_8S, ZOX_DEPTH_16S}) {
    Image src(depth, 3, 512, 400), dst(depth, 3, 512, 400);
    src.fillRandom(7);
    dst.fillRandom(8);
    setNames(src.get(), "YUV", "YUV");
    setNames(dst.get(), "RGB", "RGB");
    const std::vector<uint8_t> start = dst.bytes();
    auto call = [&] { return zoxYUV2RGB(src.get(), dst.get()); };
    const Outcome one = runWith(1, FE_TONEAREST, call, dst, start);
    ASSERT_EQ(one.isolated.reports.size(), 1u);
    // Pins the refusal to one exact reporting point, so the expected value has to follow if that
    // report gets another line.
    EXPECT_EQ(one.isolated.reports[0].line, 464);
    for (int32_t n : {2, 3, 7, 16}) {
      const Outcome many = runWith(n, FE_TONEAREST, call, dst, start);
      EXPECT_EQ(many.isolated.reports, one.isolated.reports);
      EXPECT_EQ(many.isolated.finalStatus, one.isolated.finalStatus);
      EXPECT_EQ(many.result, one.result);
      // Compared with the starting bytes: a refused call must leave the destination untouched at
      // each of these counts.
      EXPECT_TRUE(many.bytes == start);
    }
  }
}

// A destination over the source's own pixels two rows on, with a dataSize that says nothing of the overlap:
// the single pass reads rows it wrote earlier, so the bands must not split it.
TEST(YuvThreads, OverlappingBuffersKeepOnePass) {
  Image img(ZOX_DEPTH_8U, 3, 1024, 900);
  img.fillRandom(10);
  setNames(img.get(), "YUV", "YUV");
  ZoxImage *alias = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "RGB", ZOX_INTERLEAVED, 0, 4, 1024, 880,
                                         nullptr, nullptr, 0, nullptr);
  // Destination row y is source row y + 2, so writing row 0 replaces the samples later read for
  // row 2. A band starting at row 440 would read source row 440 before the output of row 438 had
  // landed there, and the bytes would change. The 880 rows end at row 882 of 900, inside the
  // buffer.
  alias->imageData = img.data() + 2 * img->widthStep;
  alias->widthStep = img->widthStep;
  alias->dataSize = 1;
  const std::vector<uint8_t> start = img.bytes();
  auto call = [&] {
    const int32_t real = img->dataSize;
    img->dataSize = 1;  // the caller's size field is no guide to the overlap
    const int32_t r = zoxYUV2RGB(img.get(), alias);
    // The real size is back before runWith takes the bytes of img; the alias keeps its dataSize of
    // 1 throughout.
    img->dataSize = real;
    return r;
  };
  const Outcome one = runWith(1, FE_TONEAREST, call, img, start);
  ASSERT_TRUE(one.isolated.reports.empty());
  for (int32_t n : {2, 7, 16}) {
    const Outcome many = runWith(n, FE_TONEAREST, call, img, start);
    EXPECT_TRUE(many.bytes == one.bytes) << "threads " << n;
  }
  zoxDeallocateHeader(alias);
}

}  // namespace
