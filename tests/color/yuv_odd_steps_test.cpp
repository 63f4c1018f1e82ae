// zoxYUV2RGB on rows at any byte step and data at any byte address: validation accepts every widthStep > 0,
// so 16- and 32-bit samples may sit at odd addresses; the result must be what aligned rows give.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

using namespace zoxtest;

namespace {

// A header whose rows are `extra` bytes longer than made and whose data starts `offset` bytes past a
// 32-byte boundary.
struct OddImage {
  // Freed in the destructor. Its imageData points into storage, so storage must not be resized
  // once the constructor has run.
  ZoxImage *header = nullptr;
  std::vector<uint8_t> storage;
  OddImage(int32_t depth, int32_t channels, int32_t order, const char *model, const char *seq, int32_t w,
           int32_t h, int32_t extra, int32_t offset) {
    header =
        zoxCreateImageHeader(channels, 0, depth, model, seq, order, 0, 4, w, h, nullptr, nullptr, 0, nullptr);
    // The step is widened before dataSize is computed from it, so dataSize covers the longer rows
    // of all planes.
    header->widthStep += extra;
    header->dataSize = header->widthStep * h * planes();
    // The 64 spare bytes cover rounding up to a 32-byte boundary, at most 31 bytes, plus the
    // offset, at most 3 in the layouts below.
    storage.assign(size_t(header->dataSize) + 64, 0);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(storage.data());
    header->imageData = reinterpret_cast<void *>(((raw + 31) & ~uintptr_t(31)) + offset);
  }
  // A copy would free the header twice and leave imageData pointing into the other object's
  // vector.
  OddImage(const OddImage &) = delete;
  OddImage &operator=(const OddImage &) = delete;
  ~OddImage() { zoxDeallocateHeader(header); }
  int32_t planes() const { return header->dataOrder == ZOX_PLANAR ? header->nChannels : 1; }
  // Planes lie one after another, height rows each: with 5 rows, row 1 of plane 2 is 2 * 5 + 1 =
  // 11 steps from the start.
  uint8_t *row(int32_t plane, int32_t y) const {
    return static_cast<uint8_t *>(header->imageData) +
           (ptrdiff_t(plane) * header->height + y) * header->widthStep;
  }
  // Sample bytes only, without the padding in widthStep. The low byte of depth is the bits per
  // sample: 17 interleaved 16-bit pixels of 3 channels give 17 * 16 / 8 * 3 = 102.
  int32_t rowBytes() const {
    return header->width * (header->depth & 0xFF) / 8 *
           (header->dataOrder == ZOX_PLANAR ? 1 : header->nChannels);
  }
};

void fill(OddImage &img, uint32_t seed, bool floats) {
  std::mt19937 rng(seed);
  for (int32_t p = 0; p < img.planes(); ++p)
    for (int32_t y = 0; y < img.header->height; ++y) {
      uint8_t *r = img.row(p, y);
      for (int32_t i = 0; i < img.rowBytes(); ++i) r[i] = uint8_t(rng() >> 24);
      if (floats)
        for (int32_t i = 0; i + 4 <= img.rowBytes(); i += 4) {
          // Replaces the random bytes, which could form NaN or infinity, with multiples of 1/16
          // from -125 to 124.9375.
          const float f = float(int32_t(rng() % 4000) - 2000) / 16.0f;
          // r + i need not be aligned for a float, so the value is copied as bytes.
          std::memcpy(r + i, &f, 4);
        }
    }
}

// Goes row by row because the two steps may differ. The loop bounds come from `from` alone, so
// both images need the same size, depth, channels and order.
void copyRows(const OddImage &from, OddImage &to) {
  for (int32_t p = 0; p < from.planes(); ++p)
    for (int32_t y = 0; y < from.header->height; ++y)
      std::memcpy(to.row(p, y), from.row(p, y), from.rowBytes());
}

// Padding is left out, as it differs between layouts; float samples must match bit for bit.
bool sameRows(const OddImage &a, const OddImage &b) {
  for (int32_t p = 0; p < a.planes(); ++p)
    for (int32_t y = 0; y < a.header->height; ++y)
      if (std::memcmp(a.row(p, y), b.row(p, y), a.rowBytes()) != 0) return false;
  return true;
}

TEST(YuvToRgbOddSteps, EveryDepthAndOrderGivesTheAlignedResult) {
  struct Case {
    int32_t depth, srcChannels, srcOrder, dstOrder;
  };
  const Case cases[] = {
      {ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED},
      {ZOX_DEPTH_8U, 4, ZOX_INTERLEAVED, ZOX_INTERLEAVED},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_PLANAR},
      {ZOX_DEPTH_8U, 3, ZOX_PLANAR, ZOX_INTERLEAVED},
      {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED},
      {ZOX_DEPTH_16U, 3, ZOX_PLANAR, ZOX_PLANAR},
      {ZOX_DEPTH_32S, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED},
      {ZOX_DEPTH_32S, 4, ZOX_PLANAR, ZOX_PLANAR},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, ZOX_INTERLEAVED},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_PLANAR},
  };
  // (source extra, source offset, destination extra, destination offset) in bytes; 17 - 6 = 11 is the
  // source step of a 16U three-plane image 3 pixels wide, made odd.
  const int32_t layouts[][4] = {{11, 1, 0, 0}, {0, 0, 7, 3}, {5, 3, 13, 1}, {1, 2, 3, 2}};
  // Row k of a shifted image starts offset + k * extra bytes later than in the aligned one. For
  // the source in {11, 1, 0, 0} that is 1, 12, 23 and so on, so the alignment changes from row to
  // row.
  for (const Case &c : cases)
    for (const auto &lay : layouts)
      for (const char *seq : {"RGB", "BGR", "GBR"}) {
        if (c.dstOrder == ZOX_INTERLEAVED && seq[0] == 'G') continue;
        for (int32_t w : {3, 17, 40}) {
          const int32_t h = 5;
          OddImage s0(c.depth, c.srcChannels, c.srcOrder, "YUV", "YUV", w, h, 0, 0);
          OddImage d0(c.depth, 3, c.dstOrder, "RGB", seq, w, h, 0, 0);
          OddImage s1(c.depth, c.srcChannels, c.srcOrder, "YUV", "YUV", w, h, lay[0], lay[1]);
          OddImage d1(c.depth, 3, c.dstOrder, "RGB", seq, w, h, lay[2], lay[3]);
          fill(s0, uint32_t(w + c.depth), c.depth == ZOX_DEPTH_32F);
          // Both destinations start from the same bytes, so a sample written by one call and
          // skipped by the other is not hidden by differing old contents.
          fill(d0, uint32_t(w * 3 + 1), false);
          copyRows(s0, s1);
          copyRows(d0, d1);
          const Isolated a = runIsolated([&] { zoxYUV2RGB(s0.header, d0.header); });
          const Isolated b = runIsolated([&] { zoxYUV2RGB(s1.header, d1.header); });
          std::ostringstream what;
          what << "depth " << (c.depth & 0xFF) << " channels " << c.srcChannels << " orders " << c.srcOrder
               << "/" << c.dstOrder << " seq " << seq << " width " << w << " layout " << lay[0] << ","
               << lay[1] << "," << lay[2] << "," << lay[3];
          ASSERT_TRUE(a.reports.empty()) << what.str();
          ASSERT_TRUE(b.reports.empty()) << what.str();
          ASSERT_TRUE(sameRows(d0, d1)) << what.str();
        }
      }
}

}  // namespace
