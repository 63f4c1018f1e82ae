// Threaded calls against one thread: random cases built afresh for every thread count, compared byte for
// byte, and the reports of failing calls compared in order.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace threads {

constexpr int32_t kThreadCounts[] = {2, 3, 7, 16};
constexpr int kRoundingModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

// Images of one random case: layout, ROI and row padding drawn from the seed.
struct Case {
  int32_t depth, channels, order;
  int32_t sw, sh, dw, dh;
  int32_t srcExtra, dstExtra, srcMisalign, dstMisalign;  // row padding (whole samples) and data offset
  bool srcRoi, dstRoi;
  int32_t sroi[4], droi[4], coi;
  int32_t xDst, xSrc, yDst, ySrc, mode, xMask, yMask;
  int rounding;
};

inline std::ostream &operator<<(std::ostream &os, const Case &c) {
  return os << "depth " << c.depth << " ch " << c.channels << " order " << c.order << " src " << c.sw << "x"
            << c.sh << " dst " << c.dw << "x" << c.dh << " pad " << c.srcExtra << "/" << c.dstExtra
            << " shift " << c.srcMisalign << "/" << c.dstMisalign << " roi " << c.srcRoi << c.dstRoi
            << " coi " << c.coi << " ratio " << c.xDst << "/" << c.xSrc << " " << c.yDst << "/" << c.ySrc
            << " mode " << c.mode << " mask " << c.xMask << "x" << c.yMask << " rounding " << c.rounding;
}

inline int32_t sampleSize(int32_t depth) { return depth == ZOX_DEPTH_1U ? 1 : (depth & 0xFF) / 8; }

// Source and destination of a case, filled from fixed seeds (so every run starts from the same bytes).
struct Images {
  zoxtest::Image src, dst;
  explicit Images(const Case &c)
      : src(c.depth, c.channels, c.sw, c.sh, c.order, 4, 0, c.srcExtra * sampleSize(c.depth), c.srcMisalign),
        dst(c.depth, c.channels, c.dw, c.dh, c.order, 4, 0, c.dstExtra * sampleSize(c.depth), c.dstMisalign) {
    if (c.depth == ZOX_DEPTH_32F)
      src.fillRandomFloat(21, -500.0f, 500.0f);
    else
      src.fillRandom(21);
    dst.fillRandom(22);
    if (c.srcRoi) src.setRoi(c.coi, c.sroi[0], c.sroi[1], c.sroi[2], c.sroi[3]);
    if (c.dstRoi) dst.setRoi(c.coi, c.droi[0], c.droi[1], c.droi[2], c.droi[3]);
  }
};

inline Case randomCase(std::mt19937 &rng, int32_t maxSide) {
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  Case c{};
  const int32_t depths[] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F};
  c.depth = depths[pick(0, 3)];
  c.channels = c.depth == ZOX_DEPTH_1U ? 1 : pick(1, 4);
  c.order = c.depth == ZOX_DEPTH_1U ? ZOX_INTERLEAVED : pick(0, 1);
  c.sw = pick(4, maxSide);
  c.sh = pick(4, maxSide);
  c.xSrc = pick(1, 5);
  c.xDst = pick(1, c.xSrc);
  c.ySrc = pick(1, 5);
  c.yDst = pick(1, c.ySrc);
  c.dw = std::max(1, c.sw * c.xDst / c.xSrc + pick(-2, 3));
  c.dh = std::max(1, c.sh * c.yDst / c.ySrc + pick(-2, 3));
  c.srcExtra = pick(0, 3);
  c.dstExtra = pick(0, 3);
  c.srcMisalign = pick(0, 7);
  c.dstMisalign = pick(0, 7);
  c.coi = c.channels > 1 && pick(0, 3) == 0 ? pick(1, c.channels) : 0;
  c.srcRoi = c.coi || pick(0, 2) == 0;
  c.dstRoi = c.coi || pick(0, 2) == 0;
  c.sroi[0] = pick(0, c.sw / 4), c.sroi[1] = pick(0, c.sh / 4);
  c.sroi[2] = pick(std::max(1, c.sw / 2), c.sw - c.sroi[0]),
  c.sroi[3] = pick(std::max(1, c.sh / 2), c.sh - c.sroi[1]);
  c.droi[0] = pick(0, c.dw / 4), c.droi[1] = pick(0, c.dh / 4);
  c.droi[2] = pick(1, c.dw - c.droi[0]), c.droi[3] = pick(1, c.dh - c.droi[1]);
  c.xMask = pick(0, 6);
  c.yMask = pick(0, 6);
  c.rounding = kRoundingModes[pick(0, c.depth == ZOX_DEPTH_32F ? 3 : 0)];
  return c;
}

}  // namespace threads
