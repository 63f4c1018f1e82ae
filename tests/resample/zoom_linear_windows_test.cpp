// The bilinear 8U pass over byte-shuffle windows: its plan (every window inside the bytes the row reads,
// taps that do not fit refused) and every variant's pass against the scalar pass over whole pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resample/zoom_kernels.hpp"
#include "resample/zoom_reference.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;

// A plan with its own arrays.
struct Plan {
  std::vector<int32_t> base;
  std::vector<int8_t> pick;
  std::vector<int16_t> weights;
  zox::ZoomLinearWindows w;
  bool built = false;
  Plan(const std::vector<int32_t> &ofs, const std::vector<int16_t> &pairs, int32_t pixels, int32_t nc,
       int32_t next) {
    const size_t groups = size_t(zox::zoomLinearWindowGroups(pixels, nc));
    base.assign(4 * groups + 1, -7);
    pick.assign(64 * groups + 1, 0);
    weights.assign(32 * groups + 1, 0);
    w.base = base.data(), w.pick = pick.data(), w.weights = weights.data();
    built = zox::zoomLinearWindowsBuild(ofs.data(), pairs.data(), pixels, nc, next, w);
  }
};

// Tap tables of a row: pixel j's first tap and weight pair.
struct Taps {
  std::vector<int32_t> ofs;
  std::vector<int16_t> pairs;
  int32_t end = 0;  // one past the last byte read
};

int16_t pairWeight(std::mt19937 &gen) {
  const int32_t r = int32_t(gen() % 8);
  return int16_t(r == 0 ? -1 : r == 1 ? 16384 : r == 2 ? 0 : r == 3 ? 8192 : int32_t(gen() % 16384));
}

// Positions start + j * step (in source pixels), floored to the tap, taps clamped to the last source pixel
// but one and the last pixels repeated with the full weight, as the edge rule makes them.
Taps regular(double start, double step, int32_t pixels, int32_t srcPixels, int32_t nc, int32_t next,
             std::mt19937 &gen) {
  Taps t;
  t.ofs.resize(size_t(pixels) + 1);
  t.pairs.resize(2 * (size_t(pixels) + 1));
  for (int32_t j = 0; j < pixels; ++j) {
    const double pos = start + j * step;
    int32_t f = int32_t(pos);
    int32_t w = pairWeight(gen);
    if (f >= srcPixels - 1) f = srcPixels - 2, w = 16384;
    t.ofs[size_t(j)] = std::max(f, 0) * next;
    t.pairs[size_t(2 * j)] = int16_t(16384 - w);
    t.pairs[size_t(2 * j + 1)] = int16_t(w);
    t.end = std::max(t.end, t.ofs[size_t(j)] + nc + next);
  }
  return t;
}

// Every window of a built plan starts inside the row and ends at or before its last read byte, and the
// element positions it names lie inside the window.
void checkWindows(const Plan &p, int32_t end, const std::string &what) {
  for (int32_t g = 0; g < p.w.groups; ++g) {
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t b = p.w.base[size_t(4 * g + q)];
      ASSERT_GE(b, 0) << what << " group " << g;
      ASSERT_LE(b + 16, end) << what << " group " << g;
    }
    if (p.w.shared) {
      ASSERT_EQ(p.w.base[size_t(4 * g)], p.w.base[size_t(4 * g + 2)]) << what;
      ASSERT_EQ(p.w.base[size_t(4 * g + 1)], p.w.base[size_t(4 * g + 3)]) << what;
    }
    for (int32_t i = 0; i < 64; ++i) {
      const int8_t s = p.w.pick[size_t(64 * g + i)];
      ASSERT_TRUE(i % 2 == 1 ? s < 0 : (s >= 0 && s < 16)) << what << " group " << g << " byte " << i;
    }
  }
}

// Runs every variant that has the window pass on the taps: the scalar pixel pass's values, nothing written
// past the row. The source holds exactly the bytes up to the last one read, from an odd address.
void checkVariants(const Taps &t, int32_t pixels, int32_t nc, int32_t next, std::mt19937 &gen,
                   const std::string &what, int32_t *ran) {
  const Plan plan(t.ofs, t.pairs, pixels, nc, next);
  if (!plan.built) return;
  checkWindows(plan, t.end, what);
  std::vector<uint8_t> storage(size_t(t.end) + 1);
  uint8_t *row = storage.data() + 1;
  for (int32_t i = 0; i < t.end; ++i) {
    const uint32_t r = gen() % 8;
    row[i] = uint8_t(r == 0 ? 0 : r == 1 ? 255 : gen());
  }
  const size_t n = size_t(pixels * nc);
  std::vector<int16_t> want(n + 17, 0x2222);
  zox::zoomLinear8uHPixelsScalar(row, t.ofs.data(), t.pairs.data(), pixels, nc, next, want.data());
  const auto &table = zox::zoomLinear8uTable();
  for (int32_t v = 0; v < table.size(); ++v) {
    if (!table.runs(v) || !table[v].horizontalWindows) continue;
    std::vector<int16_t> got(n + 17, 0x3333);
    table[v].horizontalWindows(row, plan.w, t.ofs.data(), t.pairs.data(), pixels, nc, next, got.data());
    ASSERT_EQ(std::memcmp(got.data(), want.data(), n * sizeof(int16_t)), 0) << table[v].name << " " << what;
    for (size_t k = n; k < got.size(); ++k)
      ASSERT_EQ(got[k], 0x3333) << table[v].name << " wrote past the row, " << what;
    ++*ran;
  }
}

// Every variant's fused row against the scalar horizontal pass on both rows and the scalar vertical pass,
// for row weights on both sides of one half, the -1 weight and the full weight.
void checkFused(const Taps &t, int32_t pixels, int32_t nc, int32_t next, std::mt19937 &gen,
                const std::string &what, int32_t *ran) {
  const Plan plan(t.ofs, t.pairs, pixels, nc, next);
  if (!plan.built) return;
  std::vector<uint8_t> storage(2 * size_t(t.end) + 1);
  uint8_t *r0 = storage.data() + 1, *r1 = r0 + t.end;
  for (int32_t i = 0; i < 2 * t.end; ++i) {
    const uint32_t r = gen() % 8;
    r0[i] = uint8_t(r == 0 ? 0 : r == 1 ? 255 : gen());
  }
  const size_t n = size_t(pixels * nc);
  std::vector<int16_t> h0(n + 1), h1(n + 1);
  zox::zoomLinear8uHPixelsScalar(r0, t.ofs.data(), t.pairs.data(), pixels, nc, next, h0.data());
  zox::zoomLinear8uHPixelsScalar(r1, t.ofs.data(), t.pairs.data(), pixels, nc, next, h1.data());
  const auto &table = zox::zoomLinear8uTable();
  for (int32_t a : {-1, 0, 1, 4096, 8191, 8192, 8193, 12288, 16383, 16384}) {
    std::vector<uint8_t> want(n + 17, 0x5A);
    zox::zoomLinear8uVScalar(h0.data(), h1.data(), int32_t(n), a, want.data());
    for (int32_t v = 0; v < table.size(); ++v) {
      if (!table.runs(v) || !table[v].rowFused) continue;
      std::vector<uint8_t> got(n + 17, 0xA5);
      table[v].rowFused(r0, r1, plan.w, t.ofs.data(), t.pairs.data(), pixels, nc, next, a, got.data());
      ASSERT_EQ(std::memcmp(got.data(), want.data(), n), 0) << table[v].name << " a=" << a << " " << what;
      for (size_t k = n; k < got.size(); ++k)
        ASSERT_EQ(got[k], 0xA5) << table[v].name << " wrote past the row, " << what;
      ++*ran;
    }
  }
}

bool anyWindowVariant() {
  const auto &table = zox::zoomLinear8uTable();
  for (int32_t v = 0; v < table.size(); ++v)
    if (table.runs(v) && table[v].horizontalWindows) return true;
  return false;
}

// Enlargements (one window per eight elements), reductions up to the widest step whose taps still fit (one
// per four), every tail length, three and four channels, every tap distance, the edge rule's repeated last
// pixels with the full weight, -1 weights, 0 and 255 samples.
TEST(ZoomLinearWindows, EveryVariantMatchesThePixelPass) {
  if (!anyWindowVariant()) GTEST_SKIP() << "no variant with the window pass runs here";
  std::mt19937 gen(31);
  int32_t ran = 0, fusedRan = 0;
  for (int32_t nc : {3, 4}) {
    for (int32_t next = 1; next <= 4; ++next) {
      for (double step : {0.25, 0.5, 1.0 / 3.0, 0.999, 1.0, 1.5, 2.0, 2.5, 3.0}) {
        for (int32_t pixels = 1; pixels <= 40; ++pixels) {
          const double start = (gen() % 4) * 0.25;
          const int32_t srcPixels = std::max(2, int32_t(start + pixels * step) + int32_t(gen() % 3));
          const Taps t = regular(start, step, pixels, srcPixels, nc, next, gen);
          const std::string what = "nc=" + std::to_string(nc) + " next=" + std::to_string(next) +
                                   " step=" + std::to_string(step) + " pixels=" + std::to_string(pixels);
          checkVariants(t, pixels, nc, next, gen, what, &ran);
          if (HasFatalFailure()) return;
          checkFused(t, pixels, nc, next, gen, what, &fusedRan);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(ran, 1500) << "too few rows took the window pass";
  EXPECT_GT(fusedRan, 15000) << "too few rows took the fused pass";
}

// Scattered taps: a plan is made only where every group fits; where it is, the values are the pixel pass's.
TEST(ZoomLinearWindows, ScatteredTapsMatchWhereAPlanIsMade) {
  if (!anyWindowVariant()) GTEST_SKIP() << "no variant with the window pass runs here";
  std::mt19937 gen(37);
  int32_t ran = 0, refused = 0;
  for (int32_t trial = 0; trial < 3000; ++trial) {
    const int32_t nc = 3 + int32_t(gen() % 2), next = 1 + int32_t(gen() % 4);
    const int32_t pixels = 1 + int32_t(gen() % 30);
    Taps t;
    t.ofs.resize(size_t(pixels) + 1);
    t.pairs.resize(2 * (size_t(pixels) + 1));
    int32_t at = int32_t(gen() % 4);
    for (int32_t j = 0; j < pixels; ++j) {
      t.ofs[size_t(j)] = gen() % 16 == 0 ? int32_t(gen() % (size_t(at) + 1)) : at;  // now and then backwards
      at += int32_t(gen() % 7);
      const int16_t w = pairWeight(gen);
      t.pairs[size_t(2 * j)] = int16_t(16384 - w), t.pairs[size_t(2 * j + 1)] = w;
      t.end = std::max(t.end, t.ofs[size_t(j)] + nc + next);
    }
    const Plan probe(t.ofs, t.pairs, pixels, nc, next);
    if (!probe.built) ++refused;
    checkVariants(t, pixels, nc, next, gen, "trial " + std::to_string(trial), &ran);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(ran, 300);
  EXPECT_GT(refused, 300);
}

// What the plan refuses: rows of no whole group, rows that read fewer than 16 bytes, taps that lie too far
// apart for a window; and which plans share one window per eight elements.
TEST(ZoomLinearWindows, PlanRefusesWhatDoesNotFit) {
  std::mt19937 gen(41);
  struct Case {
    const char *name;
    int32_t nc, next, pixels;
    double step;
    bool built, shared;
  };
  const Case cases[] = {
      {"five pixels of three: no whole group", 3, 3, 5, 0.5, false, false},
      {"six pixels of three: one group, but 15 bytes read", 3, 3, 6, 0.5, false, false},
      {"twelve pixels of three: two groups", 3, 3, 12, 0.5, true, true},
      {"enlargement, four channels", 4, 4, 40, 0.5, true, true},
      {"halving, three channels", 3, 3, 40, 2.0, true, false},
      {"halving, four channels", 4, 4, 40, 2.0, true, true},
      {"one in four, four channels", 4, 4, 40, 4.0, true, false},
      {"one in four, three channels", 3, 3, 40, 4.0, true, false},
      {"one in five, three channels: taps too far apart", 3, 3, 40, 5.0, false, false},
  };
  for (const Case &c : cases) {
    const Taps t = regular(0.0, c.step, c.pixels, int32_t(c.pixels * c.step) + 2, c.nc, c.next, gen);
    const Plan p(t.ofs, t.pairs, c.pixels, c.nc, c.next);
    EXPECT_EQ(p.built, c.built) << c.name;
    if (p.built) {
      EXPECT_EQ(p.w.shared, c.shared) << c.name;
      EXPECT_EQ(p.w.groups, c.pixels * c.nc / 16) << c.name;
      EXPECT_EQ(p.w.tailPixel, p.w.groups * 16 / c.nc) << c.name;
      checkWindows(p, t.end, c.name);
    }
  }
  // Sixteen elements on the same pixel, a row of only 7 bytes: no window fits inside it.
  const std::vector<int32_t> ofs(17, 0);
  const std::vector<int16_t> pairs(34, 8192);
  EXPECT_FALSE(Plan(ofs, pairs, 16, 4, 3).built);
}

// Whole calls that shrink by two or more down (the fused rows) and take the window pass across: the
// per-pixel reference's bytes, with source ROIs, padded and misaligned rows and destination masks; large
// calls give the same bytes on several threads as on one.
struct ShrinkCall {
  int32_t channels, alpha, sw, sh, dw, dh, xDst, xSrc, yDst, ySrc, extra, misalign;
  bool roi, mask;
  uint32_t seed;
};

// The call's destination bytes with `threads` threads (threads 0: the reference instead of the library).
std::vector<uint8_t> shrink(const ShrinkCall &c, int32_t threads, std::string *report) {
  Image src(ZOX_DEPTH_8U, c.channels, c.sw, c.sh, ZOX_INTERLEAVED, 4, c.alpha, c.extra, c.misalign);
  Image dst(ZOX_DEPTH_8U, c.channels, c.dw, c.dh, ZOX_INTERLEAVED, 4, c.alpha, c.extra, c.misalign);
  src.fillRandom(c.seed), dst.fillRandom(c.seed + 1);
  if (c.roi) src.setRoi(0, c.sw / 7, c.sh / 5, c.sw - c.sw / 4, c.sh - c.sh / 3);
  Image mask(ZOX_DEPTH_1U, 1, c.dw, c.dh);
  mask.fillRandom(c.seed + 2);
  if (c.mask) dst.setMask(mask.get());
  if (threads == 0) {
    zoomref::reference(src.get(), dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, ZOX_INTER_LINEAR);
  } else {
    const zoxtest::Isolated run = zoxtest::runIsolated([&] {
      zoxSetNumThreads(threads);
      zoxResize(src.get(), dst.get(), c.xDst, c.xSrc, c.yDst, c.ySrc, ZOX_INTER_LINEAR);
    });
    if (!run.reports.empty()) *report = run.reports.front().context;
  }
  return dst.bytes();
}

TEST(ZoomLinearWindows, ShrinkingCallsMatchTheReferenceOnAnyThreadCount) {
  std::mt19937 gen(43);
  auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(gen() % uint32_t(hi - lo + 1)); };
  struct Ratio {
    int32_t xDst, xSrc, yDst, ySrc;
  };
  const Ratio ratios[] = {{1, 2, 1, 2}, {1, 3, 1, 2}, {2, 3, 2, 5}, {1, 1, 1, 3}, {3, 1, 1, 4}, {1, 2, 1, 7}};
  for (int32_t trial = 0; trial < 150; ++trial) {
    const Ratio r = ratios[trial % 6];
    const bool large = trial % 10 == 9;
    ShrinkCall c;
    c.channels = 3 + trial % 2;
    c.alpha = c.channels == 4 && trial % 4 == 1 ? 4 : 0;
    c.sw = large ? pick(700, 1100) : pick(12, 160), c.sh = large ? pick(600, 900) : pick(4, 70);
    c.dw = std::max(1, c.sw * r.xDst / r.xSrc + pick(-3, 3)),
    c.dh = std::max(1, c.sh * r.yDst / r.ySrc + pick(-2, 2));
    c.xDst = r.xDst, c.xSrc = r.xSrc, c.yDst = r.yDst, c.ySrc = r.ySrc;
    c.extra = pick(0, 2) * 4, c.misalign = pick(0, 3);
    c.roi = trial % 3 == 1, c.mask = trial % 5 == 2;
    c.seed = gen();
    const std::string what = "trial " + std::to_string(trial) + " ch " + std::to_string(c.channels) + " " +
                             std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " +
                             std::to_string(c.dw) + "x" + std::to_string(c.dh);
    std::string report;
    const std::vector<uint8_t> one = shrink(c, 1, &report);
    ASSERT_EQ(report, "") << what;
    if (large) {
      ASSERT_EQ(shrink(c, 4, &report), one) << what << " on four threads";
      ASSERT_EQ(report, "") << what;
    } else {
      ASSERT_EQ(one, shrink(c, 0, &report)) << what << " against the reference";
    }
  }
}

// A halving whose destination shares the source's buffer, each destination row starting in the middle of a
// source row it reads: every destination row is the one made from the buffer as it stands before that row is
// written (the source rows are read whole first; no two destination rows read the same source row here).
TEST(ZoomLinearWindows, HalvingIntoItsOwnSourceReadsEachRowBeforeWritingIt) {
  for (int32_t channels : {3, 4}) {
    const int32_t W = 160, H = 61;  // destination rows 30: taps 2.07 rows apart
    Image live(ZOX_DEPTH_8U, channels, W, H), model(ZOX_DEPTH_8U, channels, W, H);
    live.fillRandom(5), model.fillRandom(5);
    auto headers = [&](Image &img, ZoxImage *src, ZoxImage *dst) {
      *src = *img.get(), *dst = *img.get();
      dst->width = W / 2, dst->height = H / 2;
      dst->imageData = img.data() + (W / 2) * channels + 5 * channels;  // ahead of what its row reads
    };
    ZoxImage src, dst;
    headers(live, &src, &dst);
    const zoxtest::Isolated run =
        zoxtest::runIsolated([&] { zoxResize(&src, &dst, 1, 2, 1, 2, ZOX_INTER_LINEAR); });
    ASSERT_TRUE(run.reports.empty()) << run.reports.front();
    // The model: row by row, the reference on a snapshot of the buffer, then that row written.
    ZoxImage msrc, mdst;
    headers(model, &msrc, &mdst);
    for (int32_t i = 0; i < H / 2; ++i) {
      std::vector<uint8_t> snapshot(model.data(), model.data() + model.dataSize());
      ZoxImage s = msrc;
      s.imageData = snapshot.data();
      Image out(ZOX_DEPTH_8U, channels, W / 2, H / 2);
      zoomref::reference(&s, out.get(), 1, 2, 1, 2, ZOX_INTER_LINEAR);
      std::memcpy(static_cast<uint8_t *>(mdst.imageData) + std::ptrdiff_t(i) * mdst.widthStep,
                  out.data() + std::ptrdiff_t(i) * out->widthStep, size_t(W / 2) * channels);
    }
    ASSERT_EQ(live.bytes(), model.bytes()) << "channels " << channels;
  }
}

}  // namespace
