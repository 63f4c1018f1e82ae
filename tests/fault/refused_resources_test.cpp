// Every allocation and every tile request a valid call makes is refused, one at a time: the call must not
// crash, leak or keep a tile, must leave the thread's status negative (or, where it could do without the
// refused resource, succeed in full) and must leave its destination as it was or as the successful call
// writes it (with plain images as a whole; through tiles, value by value, as earlier pieces may be done).
//
// The library's heap use is intercepted at link time (GNU ld --wrap on malloc, calloc, realloc and free,
// applied to the library archives linked into this program; nothing in the library knows); tile requests
// are refused by the test tile provider. Leaks show twice: blocks handed out during the call and not freed
// are counted here, and LeakSanitizer checks the whole run under the asan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

// ---- the heap, wrapped ------------------------------------------------------------------------------------
extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
void __real_free(void *);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t n, size_t size);
void *__wrap_realloc(void *p, size_t size);
void __wrap_free(void *p);
}

namespace {

// While armed, allocations are counted (from 0) and the one numbered failAt is refused. Blocks handed out
// while armed are tracked until freed, so a leak shows without the leak checker too.
std::atomic<bool> gArmed{false};
std::atomic<int32_t> gCount{0};
std::atomic<int32_t> gFailAt{-1};
std::mutex gLiveMutex;
constexpr int kLiveSlots = 4096;
void *gLive[kLiveSlots];
int gLiveCount = 0;
bool gLiveOverflow = false;

// Decides for one allocation: false when it is to be refused.
bool admit() {
  if (!gArmed.load()) return true;
  return gCount.fetch_add(1) != gFailAt.load();
}

void track(void *p) {
  if (!p || !gArmed.load()) return;
  std::lock_guard<std::mutex> lock(gLiveMutex);
  for (void *&slot : gLive)
    if (!slot) {
      slot = p;
      ++gLiveCount;
      return;
    }
  gLiveOverflow = true;
}

void untrack(void *p) {
  if (!p) return;
  std::lock_guard<std::mutex> lock(gLiveMutex);
  if (gLiveCount == 0) return;
  for (void *&slot : gLive)
    if (slot == p) {
      slot = nullptr;
      --gLiveCount;
      return;
    }
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) {
  if (!admit()) return nullptr;
  void *p = __real_malloc(size);
  track(p);
  return p;
}
// calloc makes only a thread's error context (on its first call, for the library's worker threads too); a
// context that cannot be made ends the process by design, so calloc is neither refused nor tracked.
void *__wrap_calloc(size_t n, size_t size) { return __real_calloc(n, size); }
void *__wrap_realloc(void *old, size_t size) {
  if (!admit()) return nullptr;
  void *p = __real_realloc(old, size);
  if (p) {
    untrack(old);
    track(p);
  }
  return p;
}
void __wrap_free(void *p) {
  untrack(p);
  __real_free(p);
}
}

namespace {

using zoxtest::Image;
using zoxtest::TileProvider;

// ---- one call and its images ------------------------------------------------------------------------------
// A fixture builds the same images (same seeds) every time, so a refused run can be compared with the
// successful one byte for byte.
struct Fixture {
  std::vector<std::unique_ptr<Image>> plains;
  std::vector<std::unique_ptr<TileProvider>> providers;
  const ZoxImage *src = nullptr;
  ZoxImage *dst = nullptr;
  Image *dstPlain = nullptr;         // the destination's pixels (for a tiled one, the image it was made from)
  TileProvider *dstTiles = nullptr;  // set when the destination is tiled
  std::function<int32_t()> call;     // the operation; returns its return value (0 for void operations)

  Image &image(int32_t depth, int32_t channels, int32_t w, int32_t h, uint32_t seed,
               int32_t order = ZOX_INTERLEAVED) {
    plains.push_back(std::make_unique<Image>(depth, channels, w, h, order, 4, 0, 0, 1));
    Image &im = *plains.back();
    if (depth == ZOX_DEPTH_32F)
      im.fillRandomFloat(seed, -50.f, 300.f);
    else
      im.fillRandom(seed);
    return im;
  }
  TileProvider &tiles(const Image &plain, int32_t tw, int32_t th) {
    providers.push_back(std::make_unique<TileProvider>(plain, tw, th));
    return *providers.back();
  }
  // Source and destination, each plain or tiled.
  void use(Image &s, Image &d, bool tiledSrc, bool tiledDst, int32_t tw = 16, int32_t th = 8) {
    src = tiledSrc ? tiles(s, tw, th).get() : s.get();
    dstPlain = &d;
    if (tiledDst) {
      dstTiles = &tiles(d, th, tw);
      dst = dstTiles->get();
    } else {
      dst = d.get();
    }
  }
  std::vector<uint8_t> dstBytes() {
    if (dstTiles) dstTiles->toPlain(*dstPlain);
    return dstPlain->bytes();
  }
  std::string protocolErrors() const {
    std::string all;
    for (const auto &p : providers) all += p->protocolError();
    return all;
  }
};

struct Row {
  const char *name;
  friend void PrintTo(const Row &r, std::ostream *os) {
    *os << r.name << (r.tiledSrc ? " (tiled source)" : r.tiledDst ? " (tiled destination)" : "");
    if (r.threads != 1) *os << " on " << r.threads << " threads";
  }
  std::function<void(Fixture &, bool tiledSrc, bool tiledDst)> build;
  bool tiledSrc, tiledDst;
  int32_t threads = 1;  // zoxSetNumThreads for the call
};

struct Outcome {
  int32_t returned = 0, status = 0;
  size_t reports = 0;
  std::vector<uint8_t> dst;
  int32_t allocations = 0, liveAfter = 0;
  std::string protocol;
  std::vector<int32_t> tileRequests;  // per provider
  bool bitDestination = false;
};

enum class Refuse { Nothing, Allocation, Tile };

Outcome run(const Row &row, Refuse what, int32_t k, size_t provider) {
  Fixture f;
  row.build(f, row.tiledSrc, row.tiledDst);
  if (what == Refuse::Tile) f.providers[provider]->failRequest(k);
  Outcome o;
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    gLiveCount = 0;
    gLiveOverflow = false;
    std::memset(gLive, 0, sizeof(gLive));
  }
  const zoxtest::Isolated r = zoxtest::runIsolated([&] {
    zoxSetNumThreads(row.threads);
    gCount = 0;
    gFailAt = what == Refuse::Allocation ? k : -1;
    gArmed = true;
    o.returned = f.call();
    gArmed = false;
  });
  o.status = r.finalStatus;
  o.reports = r.reports.size();
  o.allocations = gCount.load();
  {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    o.liveAfter = gLiveOverflow ? -1 : gLiveCount;
  }
  o.protocol = f.protocolErrors();
  for (const auto &p : f.providers) o.tileRequests.push_back(p->requests());
  o.dst = f.dstBytes();
  o.bitDestination = f.dstPlain->get()->depth == ZOX_DEPTH_1U;
  return o;
}

// Bytes of got that are neither as before nor as the successful call wrote them; for 1-bit images, whose
// pieces may end within a byte, bits.
size_t madeUpValues(const std::vector<uint8_t> &got, const std::vector<uint8_t> &before,
                    const std::vector<uint8_t> &after, bool bits) {
  size_t n = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (bits)
      n += size_t(__builtin_popcount(unsigned((got[i] ^ before[i]) & (got[i] ^ after[i]))));
    else
      n += got[i] != before[i] && got[i] != after[i];
  }
  return n;
}

class RefusedResources : public ::testing::TestWithParam<Row> {};

TEST_P(RefusedResources, FailCleanly) {
  const Row &row = GetParam();
  // The pristine destination and the successful call.
  std::vector<uint8_t> before;
  {
    Fixture f;
    row.build(f, row.tiledSrc, row.tiledDst);
    before = f.dstBytes();
  }
  const Outcome ok = run(row, Refuse::Nothing, -1, 0);
  ASSERT_EQ(ok.status, 0) << row.name << ": the unrefused call must succeed";
  ASSERT_EQ(ok.reports, 0u) << row.name;
  ASSERT_EQ(ok.protocol, "") << row.name;
  ASSERT_EQ(ok.liveAfter, 0) << row.name << ": blocks left allocated by the successful call";
  ASSERT_NE(ok.dst, before) << row.name << ": the successful call must change its destination";
  if (row.tiledSrc || row.tiledDst) {
    ASSERT_GT(ok.tileRequests.size(), 0u);
  }

  int32_t refusals = 0;
  auto check = [&](const Outcome &o, const std::string &what) {
    ++refusals;
    EXPECT_EQ(o.liveAfter, 0) << what << ": blocks left allocated (-1: too many to track)";
    EXPECT_EQ(o.protocol, "") << what;
    const bool success = o.status == 0 && o.reports == 0 && o.dst == ok.dst && o.returned == ok.returned;
    // Either it did without the resource and wrote everything, or it failed and says so.
    if (!success) {
      EXPECT_LT(o.status, 0) << what << ": failed without a negative status (returned " << o.returned << ")";
      EXPECT_EQ(madeUpValues(o.dst, before, ok.dst, o.bitDestination), 0u)
          << what << ": destination bytes that are neither as before nor as the successful call wrote them";
      // With plain images the call can have everything it needs before it writes: all or nothing. (Work
      // through tiles goes piece by piece; a refused tile may end it with earlier pieces written.)
      if (!row.tiledSrc && !row.tiledDst) {
        EXPECT_TRUE(o.dst == before || o.dst == ok.dst) << what << ": destination half written";
      }
    }
  };
  for (int32_t k = 0; k < ok.allocations; ++k)
    check(run(row, Refuse::Allocation, k, 0), std::string(row.name) + ": allocation " + std::to_string(k) +
                                                  " of " + std::to_string(ok.allocations) + " refused");
  for (size_t p = 0; p < ok.tileRequests.size(); ++p)
    for (int32_t k = 0; k < ok.tileRequests[p]; ++k)
      check(run(row, Refuse::Tile, k, p), std::string(row.name) + ": tile request " + std::to_string(k) +
                                              " of " + std::to_string(ok.tileRequests[p]) + " of image " +
                                              std::to_string(p) + " refused");
  RecordProperty("refusals", refusals);
}

// ---- the calls -----------------------------------------------------------------------------------------
using Build = std::function<void(Fixture &, bool, bool)>;

Build copy8u() {
  return [](Fixture &f, bool ts, bool td) {
    Image &s = f.image(ZOX_DEPTH_8U, 3, 40, 30, 1), &d = f.image(ZOX_DEPTH_8U, 3, 40, 30, 2);
    s.setRoi(0, 3, 2, 33, 25);
    f.use(s, d, ts, td);
    f.call = [&f] { return zoxCopy(f.src, f.dst), 0; };
  };
}
Build copyMasked8u() {
  return [](Fixture &f, bool ts, bool td) {
    Image &s = f.image(ZOX_DEPTH_8U, 1, 40, 30, 3), &d = f.image(ZOX_DEPTH_8U, 1, 40, 30, 4);
    Image &m = f.image(ZOX_DEPTH_1U, 1, 40, 30, 5);
    d.setMask(m.get());
    f.use(s, d, ts, td);
    f.call = [&f] { return zoxCopy(f.src, f.dst), 0; };
  };
}
Build copy1u(bool masked) {
  return [masked](Fixture &f, bool ts, bool td) {
    Image &s = f.image(ZOX_DEPTH_1U, 1, 69, 30, 6), &d = f.image(ZOX_DEPTH_1U, 1, 69, 30, 7);
    if (masked) {
      Image &m = f.image(ZOX_DEPTH_1U, 1, 69, 30, 8);
      d.setMask(m.get());
    }
    s.setRoi(0, 3, 1, 60, 27);
    f.use(s, d, ts, td);
    f.call = [&f] { return zoxCopy(f.src, f.dst), 0; };
  };
}
Build blur(int32_t depth, int32_t cols, int32_t rows) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(depth, 3, 40, 30, 9), &d = f.image(depth, 3, 40, 30, 10);
    s.setBorder(ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0);
    f.use(s, d, ts, td);
    f.call = [&f, cols, rows] { return zoxBlur(f.src, f.dst, cols, rows, cols / 2, rows / 2), 0; };
  };
}
Build blurMasked(int32_t cols, int32_t rows) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(ZOX_DEPTH_8U, 1, 40, 30, 22), &d = f.image(ZOX_DEPTH_8U, 1, 40, 30, 23);
    Image &m = f.image(ZOX_DEPTH_1U, 1, 40, 30, 24);
    d.setMask(m.get());
    s.setBorder(ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    f.use(s, d, ts, td);
    f.call = [&f, cols, rows] { return zoxBlur(f.src, f.dst, cols, rows, cols / 2, rows / 2), 0; };
  };
}
Build decimate(int32_t depth, int32_t mode) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(depth, 3, 45, 33, 11), &d = f.image(depth, 3, 20, 14, 12);
    f.use(s, d, ts, td);
    f.call = [&f, mode] { return zoxDecimate(f.src, f.dst, 4, 9, 3, 7, mode); };
  };
}
Build resize(int32_t depth, int32_t mode, bool masked) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(depth, 1, 17, 13, 13), &d = f.image(depth, 1, 40, 30, 14);
    if (masked) {
      Image &m = f.image(ZOX_DEPTH_1U, 1, 17, 13, 15);
      s.setMask(m.get());
    }
    f.use(s, d, ts, td);
    f.call = [&f, mode] { return zoxResize(f.src, f.dst, 7, 3, 7, 3, mode); };
  };
}
Build decimateBlur(int32_t channels, int32_t mode) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(ZOX_DEPTH_8U, channels, 48, 36, 16), &d = f.image(ZOX_DEPTH_8U, channels, 16, 12, 17);
    f.use(s, d, ts, td);
    f.call = [&f, mode] { return zoxDecimateBlur(f.src, f.dst, 1, 3, 1, 3, mode, 3, 3); };
  };
}
const double kMatrix[3][3] = {{0.9, 0.12, 1.5}, {-0.08, 1.1, 0.7}, {0.0004, 0.0007, 1.0}};
const double kQuad[4][2] = {{1.5, 0.5}, {30.25, 2.0}, {28.0, 25.5}, {0.75, 23.0}};
Build warp(int32_t depth, bool quad, int32_t flag, int32_t mode) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(depth, 3, 33, 27, 18), &d = f.image(depth, 3, 37, 29, 19);
    f.use(s, d, ts, td);
    f.call = [&f, quad, flag, mode] {
      return quad ? zoxWarpPerspectiveQ(f.src, f.dst, kQuad, flag, mode)
                  : zoxWarpPerspective(f.src, f.dst, kMatrix, flag, mode);  // flag: quadrangle in the source
    };
  };
}
Build yuv(int32_t order) {
  return [=](Fixture &f, bool ts, bool td) {
    Image &s = f.image(ZOX_DEPTH_8U, 3, 35, 20, 20, order), &d = f.image(ZOX_DEPTH_8U, 3, 35, 20, 21, order);
    std::memcpy(s->colorModel, "YUV ", 4);
    std::memcpy(s->channelSeq, "YUV ", 4);
    f.use(s, d, ts, td);
    f.call = [&f] { return zoxYUV2RGB(f.src, f.dst); };
  };
}

struct Op {
  const char *name;
  Build build;
};

std::vector<Row> rows() {
  const std::vector<Op> ops = {
      {"Copy8U", copy8u()},
      {"CopyMasked8U", copyMasked8u()},
      {"Copy1U", copy1u(false)},
      {"CopyMasked1U", copy1u(true)},
      {"Blur8U", blur(ZOX_DEPTH_8U, 5, 3)},
      {"Blur32F", blur(ZOX_DEPTH_32F, 4, 4)},
      {"Blur16S", blur(ZOX_DEPTH_16S, 3, 7)},
      {"BlurMasked8U", blurMasked(5, 5)},
      {"BlurOneByOne", blurMasked(1, 1)},
      {"DecimateNearest", decimate(ZOX_DEPTH_8U, ZOX_INTER_NN)},
      {"DecimateLinear", decimate(ZOX_DEPTH_8U, ZOX_INTER_LINEAR)},
      {"DecimateCubic", decimate(ZOX_DEPTH_16U, ZOX_INTER_CUBIC)},
      {"DecimateSuper", decimate(ZOX_DEPTH_32F, ZOX_INTER_SUPER)},
      {"ResizeNearest", resize(ZOX_DEPTH_8U, ZOX_INTER_NN, false)},
      {"ResizeLinear", resize(ZOX_DEPTH_8U, ZOX_INTER_LINEAR, false)},
      {"ResizeCubic32F", resize(ZOX_DEPTH_32F, ZOX_INTER_CUBIC, false)},
      {"ResizeMaskedLinear", resize(ZOX_DEPTH_8U, ZOX_INTER_LINEAR, true)},
      {"DecimateBlurNearest", decimateBlur(1, ZOX_INTER_NN)},
      {"DecimateBlurLinear", decimateBlur(3, ZOX_INTER_LINEAR)},
      {"DecimateBlurCubic", decimateBlur(4, ZOX_INTER_CUBIC)},
      {"WarpLinear", warp(ZOX_DEPTH_8U, false, 0, ZOX_INTER_LINEAR)},
      {"WarpCubicBlended", warp(ZOX_DEPTH_8U, false, 0, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS)},
      {"WarpInverseLinear", warp(ZOX_DEPTH_8U, false, 1, ZOX_INTER_LINEAR)},
      {"WarpQNearest32F", warp(ZOX_DEPTH_32F, true, 0, ZOX_INTER_NN)},
      {"WarpQLinearBlended16U", warp(ZOX_DEPTH_16U, true, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS)},
      {"WarpQInverseCubicBlended", warp(ZOX_DEPTH_8U, true, 1, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS)},
      {"YUV2RGB", yuv(ZOX_INTERLEAVED)},
      {"YUV2RGBPlanar", yuv(ZOX_PLANAR)},
  };
  std::vector<Row> all;
  for (const Op &op : ops)
    for (int t = 0; t < 3; ++t) all.push_back({op.name, op.build, t == 1, t == 2});
  // Plain images on three threads: the bands' own failures must end the call the same way.
  for (const Op &op : ops) {
    Row r{op.name, op.build, false, false};
    r.threads = 3;
    all.push_back(r);
  }
  return all;
}

std::string rowName(const ::testing::TestParamInfo<Row> &info) {
  const Row &r = info.param;
  return std::string(r.name) +
         (r.tiledSrc   ? "_TiledSource"
          : r.tiledDst ? "_TiledDestination"
                       : "_Plain") +
         (r.threads != 1 ? "_Threads" + std::to_string(r.threads) : "");
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, RefusedResources, ::testing::ValuesIn(rows()), rowName);

// The interception reaches the library: its allocations are counted, and tile requests too.
TEST(RefusedResourcesHarness, SeesTheLibrarysAllocationsAndTileRequests) {
  for (const Row &r : rows()) {
    if (std::strcmp(r.name, "DecimateBlurCubic") != 0) continue;
    const Outcome o = run(r, Refuse::Nothing, -1, 0);
    EXPECT_GT(o.allocations, 0) << r.name;
    if (r.tiledSrc || r.tiledDst) {
      EXPECT_GT(o.tileRequests.at(0), 0) << r.name;
    }
  }
}

}  // namespace
