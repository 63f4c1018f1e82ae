// libFuzzer target: the input is decoded into a short sequence of calls of the exported functions on images
// drawn from it -- any depth, channel count, order, alignment, row padding, ROI, COI, mask, border modes,
// tiling -- whose pixel buffers and tiles are allocated at their exact size (so AddressSanitizer sees the
// first byte past them) and whose headers describe their buffers truly. After every call: no tile may be
// held, tileData must name no tile, and the caller's headers and ROI records must be as they were.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zox.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "zox fuzz: %s\n", what);
  std::abort();
}

int32_t ZOX_STDCALL quietHandler(int32_t status, const char *function, const char *context,
                                 const char *source, int32_t) {
  // Reports must name their function and module; the context may be empty but not missing.
  if (!function || !context || !source) fail("a report with a null text");
  return status;
}
int32_t ZOX_STDCALL zeroHandler(int32_t, const char *, const char *, const char *, int32_t) { return 0; }

int32_t bitsOf(int32_t depth) { return depth & 0x7FFFFFFF; }

// A caller's image: header record, optional ROI and mask, pixel buffer of exactly dataSize bytes (after a
// poisoned lead-in that moves imageData off the allocation's alignment), or tiles of exactly their size.
struct FuzzImage {
  ZoxImage header{};
  ZoxROI roi{};
  ZoxTileInfo info{};
  std::unique_ptr<FuzzImage> mask;
  uint8_t *block = nullptr;
  size_t blockBytes = 0;
  std::vector<uint8_t *> tiles;
  std::vector<int32_t> held;
  size_t tileBytes = 0;
  int32_t cols = 0, rows = 0;
  int32_t refuseAt = -1, requests = 0;
  ZoxImage snapshot{};
  ZoxROI roiSnapshot{};

  ~FuzzImage() {
    if (block) {
      ASAN_UNPOISON_MEMORY_REGION(block, blockBytes);
      std::free(block);
    }
    for (uint8_t *t : tiles) std::free(t);
  }

  static void ZOX_STDCALL callback(const ZoxImage *image, int32_t tx, int32_t ty, int32_t mode) {
    FuzzImage &self = *static_cast<FuzzImage *>(image->tileInfo->tileId);
    const bool inside = tx >= 0 && tx < self.cols && ty >= 0 && ty < self.rows;
    if (!inside) fail("tile request outside the tile grid");
    const size_t index = size_t(ty) * size_t(self.cols) + size_t(tx);
    if (mode == ZOX_TILE_READ || mode == ZOX_TILE_WRITE) {
      self.info.tileData = nullptr;
      if (self.requests++ == self.refuseAt) return;
      if (self.held[index]) fail("a tile requested while held");
      self.held[index] = 1;
      self.info.tileData = self.tiles[index];
    } else if (mode == ZOX_TILE_RELEASE) {
      if (!self.held[index]) fail("a release of a tile not held");
      if (self.info.tileData != self.tiles[index]) fail("a release with tileData naming another tile");
      self.held[index] = 0;
    } else {
      fail("an unknown tile mode");
    }
  }

  void describe(const char *name) const {
    const ZoxImage &h = header;
    std::fprintf(stderr, "  %s: depth %d%s ch %d alpha %d order %d align %d %dx%d step %d size %d origin %d",
                 name, bitsOf(h.depth), h.depth < 0 ? "S" : "", h.nChannels, h.alphaChannel, h.dataOrder,
                 h.alignment, h.width, h.height, h.widthStep, h.dataSize, h.origin);
    if (h.roi)
      std::fprintf(stderr, " roi coi %d (%d,%d) %dx%d", h.roi->coi, h.roi->xOffset, h.roi->yOffset,
                   h.roi->width, h.roi->height);
    if (h.tileInfo)
      std::fprintf(stderr, " tiled %dx%d refuse %d", info.tileWidth, info.tileHeight, refuseAt);
    else
      std::fprintf(stderr, " imageData at +%d", int(static_cast<uint8_t *>(h.imageData) - block));
    std::fprintf(stderr, " borders %d/%d %d/%d %d/%d %d/%d model %.4s seq %.4s\n", h.borderMode[0],
                 h.borderValue[0], h.borderMode[1], h.borderValue[1], h.borderMode[2], h.borderValue[2],
                 h.borderMode[3], h.borderValue[3], h.colorModel, h.channelSeq);
    if (mask) mask->describe("   mask");
  }

  void takeSnapshot() {
    snapshot = header;
    if (header.roi) roiSnapshot = *header.roi;
    if (mask) mask->takeSnapshot();
  }
  void checkAfterCall() const {
    ZoxImage now = header;
    now.tileInfo = snapshot.tileInfo;
    if (std::memcmp(&now, &snapshot, sizeof(ZoxImage)) != 0) fail("a caller's header changed");
    if (header.roi && std::memcmp(header.roi, &roiSnapshot, sizeof(ZoxROI)) != 0)
      fail("a caller's ROI changed");
    for (int32_t h : held)
      if (h) fail("a tile left held");
    if (mask) mask->checkAfterCall();
  }
};

const int32_t kDepths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                           ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
const int32_t kAlignments[] = {4, 8, 16, 32};
const char *const kModels[] = {"GRAY", "RGB ", "RGBA", "YUV "};
const char *const kSeqs[] = {"G   ", "BGR ", "BGRA", "YUV "};

// Draws an image. Header words the library validates may take any value now and then; the geometry that
// says where the pixels lie (widthStep, dataSize, planes) always describes the buffer truly.
std::unique_ptr<FuzzImage> drawImage(FuzzedDataProvider &in, bool allowMask, int32_t maxSide) {
  auto im = std::make_unique<FuzzImage>();
  ZoxImage &h = im->header;
  const int32_t depth = in.PickValueInArray(kDepths);
  const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : in.ConsumeIntegralInRange<int32_t>(1, 4);
  const int32_t alpha = in.ConsumeBool() && channels > 1 ? channels : 0;
  const int32_t order = channels > 1 && in.ConsumeBool() ? ZOX_PLANAR : ZOX_INTERLEAVED;
  const int32_t alignment = in.PickValueInArray(kAlignments);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(1, maxSide);
  const int32_t height = in.ConsumeIntegralInRange<int32_t>(1, maxSide);
  const size_t model = in.ConsumeIntegralInRange<size_t>(0, 3);
  h.headerSize = sizeof(ZoxImage);
  h.nChannels = channels;
  h.alphaChannel = alpha;
  h.depth = depth;
  std::memcpy(h.colorModel, kModels[model], 4);
  std::memcpy(h.channelSeq, kSeqs[model], 4);
  h.dataOrder = order;
  h.alignment = alignment;
  h.width = width;
  h.height = height;
  const int32_t planes = order == ZOX_PLANAR ? channels : 1;
  const int64_t rowBits = int64_t(width) * bitsOf(depth) * (order == ZOX_PLANAR ? 1 : channels);
  const int64_t minStep = (rowBits + 8 * alignment - 1) / (8 * alignment) * alignment;
  const int32_t sample = depth == ZOX_DEPTH_1U ? 1 : bitsOf(depth) / 8;
  // Row padding in whole samples; rows may also be exactly as long as the pixels need.
  const int64_t tight = (rowBits + 7) / 8;
  const uint8_t stepChoice = in.ConsumeIntegral<uint8_t>();
  int64_t step = stepChoice < 64 ? tight : minStep + int64_t(stepChoice % 8) * sample;
  if (step % sample) step += sample - step % sample;
  h.widthStep = int32_t(step);
  h.dataSize = int32_t(step * height * planes);
  for (int side = 0; side < 4; ++side) {
    h.borderMode[side] = in.ConsumeIntegralInRange<int32_t>(0, 3);
    h.borderValue[side] = in.ConsumeIntegralInRange<int32_t>(-3, 300);
  }
  if (in.ConsumeBool()) {
    im->roi.coi = in.ConsumeIntegralInRange<int32_t>(0, channels + (in.ConsumeBool() ? 1 : 0));
    im->roi.xOffset = in.ConsumeIntegralInRange<int32_t>(-2, width);
    im->roi.yOffset = in.ConsumeIntegralInRange<int32_t>(-2, height);
    im->roi.width = in.ConsumeIntegralInRange<int32_t>(-1, width + 2);
    im->roi.height = in.ConsumeIntegralInRange<int32_t>(-1, height + 2);
    h.roi = &im->roi;
  }
  if (allowMask && in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    im->mask = drawImage(in, false, maxSide);
    // Mostly a proper 1-bit mask; now and then whatever was drawn (validation must refuse it).
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0 && im->mask->header.depth != ZOX_DEPTH_1U) im->mask.reset();
    if (im->mask) h.maskImage = &im->mask->header;
  }
  const bool tiled = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  if (tiled) {
    const int32_t tw = in.ConsumeIntegralInRange<int32_t>(1, 40),
                  th = in.ConsumeIntegralInRange<int32_t>(1, 40);
    const int64_t tileRowBits = int64_t(tw) * bitsOf(depth) * (order == ZOX_PLANAR ? 1 : channels);
    const int64_t tileStep = (tileRowBits + 8 * alignment - 1) / (8 * alignment) * alignment;
    im->cols = (width + tw - 1) / tw;
    im->rows = (height + th - 1) / th;
    im->tileBytes = size_t(tileStep * th * planes);
    im->tiles.resize(size_t(im->cols) * size_t(im->rows));
    im->held.assign(im->tiles.size(), 0);
    for (uint8_t *&t : im->tiles) {
      t = static_cast<uint8_t *>(std::malloc(im->tileBytes));
      std::memset(t, 0x5A, im->tileBytes);
    }
    im->info.callBack = FuzzImage::callback;
    im->info.tileId = im.get();
    im->info.tileWidth = tw;
    im->info.tileHeight = th;
    im->refuseAt = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int32_t>(0, 20) : -1;
    h.tileInfo = &im->info;
  } else {
    // imageData off the allocation's alignment by whole samples, the lead-in poisoned.
    const size_t lead = size_t(in.ConsumeIntegralInRange<int>(0, 3)) * size_t(sample);
    im->blockBytes = lead + size_t(h.dataSize);
    im->block = static_cast<uint8_t *>(std::malloc(im->blockBytes ? im->blockBytes : 1));
    for (size_t i = 0; i < im->blockBytes; ++i) im->block[i] = uint8_t(i * 37 + 11);
    if (depth == ZOX_DEPTH_32F) {
      // Mostly finite values (random bits give NaNs and infinities too, which the kernels must survive).
      const bool raw = in.ConsumeIntegralInRange<int>(0, 3) == 0;
      for (size_t i = lead; !raw && i + 4 <= im->blockBytes; i += 4) {
        const float v = float(int32_t(i % 611) - 100) * 0.5f;
        std::memcpy(im->block + i, &v, 4);
      }
    }
    ASAN_POISON_MEMORY_REGION(im->block, lead);
    h.imageData = im->block + lead;
  }
  // Now and then one validated word goes wild -- to a value validation must refuse, never to one that makes
  // the header describe other pixels than its buffer holds (a header that lies about its geometry is the
  // caller's fault, not the library's).
  switch (in.ConsumeIntegralInRange<int>(0, 31)) {
    case 0: {
      const int32_t bad[] = {0, -1, -4, INT32_MIN};
      h.nChannels = in.PickValueInArray(bad);
      break;
    }
    case 1: {
      const int32_t v = in.ConsumeIntegral<int32_t>();
      bool valid = false;
      for (int32_t d : kDepths) valid = valid || v == d;
      h.depth = valid ? 0 : v;
      break;
    }
    case 2: {
      const int32_t v = in.ConsumeIntegral<int32_t>();
      h.alignment = (v == 4 || v == 8 || v == 16 || v == 32) ? 3 : v;
      break;
    }
    case 3: {
      const int32_t v = in.ConsumeIntegral<int32_t>();
      h.dataOrder = (v == 0 || v == 1) ? 2 : v;
      break;
    }
    case 4:
      h.alphaChannel = in.ConsumeIntegral<int32_t>();
      break;
    case 5:
      h.origin = in.ConsumeIntegral<int32_t>();
      break;
    default:
      break;
  }
  return im;
}

double drawDouble(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return in.ConsumeFloatingPoint<double>();  // anything, denormals and infinities included
    case 1:
      return double(in.ConsumeIntegralInRange<int32_t>(-100, 100));
    default:
      return in.ConsumeFloatingPointInRange<double>(-80.0, 80.0);
  }
}

// ZOX_FUZZ_TRACE=1: each call is printed before it runs (to turn a finding into a reproducer).
const bool kTrace = std::getenv("ZOX_FUZZ_TRACE") != nullptr;

// While a call runs, every block from malloc is filled with this byte (-1: left alone). Each call is made
// twice, with 0x00 and 0xFF, and must give the same bytes: no result may depend on what fresh heap blocks
// happen to hold.
int gHeapFill = -1;

// The destination's bytes (padding and every tile included), the return value and the final status.
using Result = std::vector<uint8_t>;

Result call(FuzzedDataProvider &in) {
  const int op = in.ConsumeIntegralInRange<int>(0, 11);
  if (op >= 8) {  // the header, error and thread exports
    switch (op) {
      case 8: {
        ZoxROI roi{};
        const int32_t v[5] = {in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
                              in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
                              in.ConsumeIntegral<int32_t>()};
        zoxSetROI(in.ConsumeBool() ? &roi : nullptr, v[0], v[1], v[2], v[3], v[4]);
        ZoxImage *h = zoxCreateImageHeader(
            in.ConsumeIntegralInRange<int32_t>(-1, 5), in.ConsumeIntegralInRange<int32_t>(-1, 5),
            in.ConsumeBool() ? in.PickValueInArray(kDepths) : in.ConsumeIntegral<int32_t>(),
            in.PickValueInArray(kModels), in.PickValueInArray(kSeqs),
            in.ConsumeIntegralInRange<int32_t>(-1, 2), in.ConsumeIntegralInRange<int32_t>(-1, 2),
            in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
            in.ConsumeBool() ? &roi : nullptr, nullptr, 0, nullptr);
        zoxSetBorderMode(h, in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
                         in.ConsumeIntegral<int32_t>());
        zoxDeallocateHeader(h);
        return {};
      }
      case 9:
        if (!zoxStatusText(in.ConsumeIntegral<int32_t>())) fail("a null status text");
        return {};
      case 10:
        zoxSetErrorStatus(in.ConsumeIntegralInRange<int32_t>(-130, 1));
        zoxGetErrorStatus();
        return {};
      default:
        zoxSetNumThreads(in.ConsumeIntegralInRange<int32_t>(-1, 3));
        return {};
    }
  }
  const int32_t maxSide = in.ConsumeBool() ? 24 : 96;
  std::unique_ptr<FuzzImage> src = drawImage(in, true, maxSide);
  // In place now and then (some operations refuse it, others work in place).
  const bool inPlace = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  std::unique_ptr<FuzzImage> dstOwner = inPlace ? nullptr : drawImage(in, true, maxSide);
  FuzzImage *dst = inPlace ? src.get() : dstOwner.get();
  src->takeSnapshot();
  if (!inPlace) dst->takeSnapshot();
  const ZoxImage *s = &src->header;
  ZoxImage *d = &dst->header;
  const int32_t mode = in.ConsumeIntegralInRange<int32_t>(-1, 4);
  auto ratio = [&] {
    return in.ConsumeIntegralInRange<int32_t>(in.ConsumeIntegralInRange<int>(0, 15) ? 1 : -2, 9);
  };
  auto trace = [&](const char *what) {
    if (!kTrace) return;
    std::fprintf(stderr, "%s%s\n", what, inPlace ? " (in place)" : "");
    src->describe("src");
    if (!inPlace) dst->describe("dst");
  };
  int32_t ret = 0;
  switch (op) {
    case 0:
      trace("zoxCopy");
      zoxCopy(s, d);
      break;
    case 1: {
      const int32_t cols = in.ConsumeIntegralInRange<int32_t>(-1, 70),
                    rows = in.ConsumeIntegralInRange<int32_t>(-1, 70);
      const int32_t ax = in.ConsumeIntegralInRange<int32_t>(-2, cols + 1);
      const int32_t ay = in.ConsumeIntegralInRange<int32_t>(-2, rows + 1);
      trace("zoxBlur");
      if (kTrace) std::fprintf(stderr, "  box %d x %d anchor %d,%d\n", cols, rows, ax, ay);
      zoxBlur(s, d, cols, rows, ax, ay);
      break;
    }
    case 2: {
      const int32_t a = ratio(), b = ratio(), c = ratio(), e = ratio();
      trace("zoxDecimate");
      if (kTrace) std::fprintf(stderr, "  %d/%d %d/%d mode %d\n", a, b, c, e, mode);
      ret = zoxDecimate(s, d, a, b, c, e, mode);
      break;
    }
    case 3: {
      const int32_t a = ratio(), b = ratio(), c = ratio(), e = ratio();
      trace("zoxResize");
      if (kTrace) std::fprintf(stderr, "  %d/%d %d/%d mode %d\n", a, b, c, e, mode);
      ret = zoxResize(s, d, a, b, c, e, mode);
      break;
    }
    case 4: {
      const int32_t a = ratio(), b = ratio(), c = ratio(), e = ratio();
      const int32_t mx = in.ConsumeIntegralInRange<int32_t>(-1, 12),
                    my = in.ConsumeIntegralInRange<int32_t>(-1, 12);
      trace("zoxDecimateBlur");
      if (kTrace) std::fprintf(stderr, "  %d/%d %d/%d mode %d box %d x %d\n", a, b, c, e, mode, mx, my);
      ret = zoxDecimateBlur(s, d, a, b, c, e, mode, mx, my);
      break;
    }
    case 5: {
      double m[3][3];
      for (auto &row : m)
        for (double &v : row) v = drawDouble(in);
      if (in.ConsumeBool()) m[2][0] = m[2][1] = 0.0, m[2][2] = 1.0;  // affine now and then
      const int32_t flag = in.ConsumeIntegralInRange<int32_t>(0, 1);
      const int32_t inter = mode | (in.ConsumeBool() ? ZOX_WARP_ANTIALIAS : 0);
      trace("zoxWarpPerspective");
      if (kTrace)
        std::fprintf(stderr,
                     "  flag %d inter %d m {%.17g %.17g %.17g; %.17g %.17g %.17g; %.17g %.17g %.17g}\n", flag,
                     inter, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
      ret = zoxWarpPerspective(s, d, m, flag, inter);
      break;
    }
    case 6: {
      double q[4][2];
      for (auto &p : q)
        for (double &v : p) v = drawDouble(in);
      const int32_t flag = in.ConsumeIntegralInRange<int32_t>(-1, 2);
      const int32_t inter = mode | (in.ConsumeBool() ? ZOX_WARP_ANTIALIAS : 0);
      trace("zoxWarpPerspectiveQ");
      if (kTrace)
        std::fprintf(stderr,
                     "  flag %d inter %d q {(%.17g, %.17g) (%.17g, %.17g) (%.17g, %.17g) (%.17g, %.17g)}\n",
                     flag, inter, q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1]);
      ret = zoxWarpPerspectiveQ(s, d, q, flag, inter);
      break;
    }
    default:
      trace("zoxYUV2RGB");
      ret = zoxYUV2RGB(s, d);
      break;
  }
  src->checkAfterCall();
  if (!inPlace) dst->checkAfterCall();
  Result out;
  auto put = [&out](const void *p, size_t n) {
    out.insert(out.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
  };
  const int32_t status = zoxGetErrorStatus();
  put(&ret, sizeof ret);
  put(&status, sizeof status);
  if (dst->block) put(dst->header.imageData, size_t(dst->header.dataSize));
  for (const uint8_t *t : dst->tiles) put(t, dst->tileBytes);
  return out;
}

}  // namespace

extern "C" {
void *__real_malloc(size_t size);
void *__wrap_malloc(size_t size) {
  void *p = __real_malloc(size);
  if (p && gHeapFill >= 0) std::memset(p, gHeapFill, size);
  return p;
}
}

namespace {

Result runInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  // A failure left by an earlier input must not stop this one's calls; a callback returning 0 asks
  // some operations to go on after a nested failure.
  zoxSetErrorStatus(0);
  zoxRedirectError(in.ConsumeIntegralInRange<int>(0, 7) == 0 ? zeroHandler : quietHandler);
  zoxSetNumThreads(1);
  const int calls = in.ConsumeIntegralInRange<int>(1, 4);
  Result all;
  for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
    const Result r = call(in);
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  gHeapFill = 0x00;
  const Result first = runInput(data, size);
  gHeapFill = 0xFF;
  const Result second = runInput(data, size);
  gHeapFill = -1;
  if (first != second) fail("a result depends on what fresh heap blocks held");
  return 0;
}
