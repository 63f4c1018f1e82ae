// Caller rows the enlargement must take as they come: rows whose step puts 16- and 32-bit samples off their
// natural boundary, and destination rows that overlap because the step is shorter than a row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "resample/zoom.hpp"
#include "support/support.hpp"

namespace {

// A header over a buffer of exactly the bytes its rows reach, starting `offset` bytes into it, with any
// row step (validation accepts every positive step).
struct RawImage {
  ZoxImage *header = nullptr;
  std::vector<uint8_t> storage;
  ZoxROI roi{};
  RawImage(int32_t depth, int32_t channels, int32_t order, int32_t width, int32_t height, int32_t step,
           int32_t offset) {
    header = zoxCreateImageHeader(channels, 0, depth, channels == 3 ? "RGB" : "GRAY",
                                  channels == 3 ? "BGR" : "GRAY", order, 0, 4, width, height, nullptr,
                                  nullptr, 0, nullptr);
    const int32_t bytes = (depth & 0xFF) / 8;
    const int32_t planes = order == ZOX_PLANAR ? channels : 1;
    const int32_t rowBytes = width * bytes * (order == ZOX_PLANAR ? 1 : channels);
    header->widthStep = step;
    header->dataSize = step * height * planes;
    // The last row of the last plane ends the buffer.
    const size_t size = size_t(offset) + size_t(step) * (size_t(height) * planes - 1) + size_t(rowBytes);
    storage.assign(size, 0);
    header->imageData = storage.data() + offset;
  }
  ~RawImage() { zoxDeallocateHeader(header); }
  RawImage(const RawImage &) = delete;
  RawImage &operator=(const RawImage &) = delete;
  uint8_t *base() const { return static_cast<uint8_t *>(header->imageData); }
  size_t rowBytes() const {
    const int32_t bytes = (header->depth & 0xFF) / 8;
    return size_t(header->width) * bytes * (header->dataOrder == ZOX_PLANAR ? 1 : header->nChannels);
  }
  int32_t planes() const { return header->dataOrder == ZOX_PLANAR ? header->nChannels : 1; }
  // The image's samples row by row (padding left out).
  std::vector<uint8_t> samples() const {
    std::vector<uint8_t> out;
    for (int32_t r = 0; r < header->height * planes(); ++r) {
      const uint8_t *row = base() + std::ptrdiff_t(r) * header->widthStep;
      out.insert(out.end(), row, row + rowBytes());
    }
    return out;
  }
  void setSamples(const std::vector<uint8_t> &v) {
    size_t at = 0;
    for (int32_t r = 0; r < header->height * planes(); ++r) {
      std::memcpy(base() + std::ptrdiff_t(r) * header->widthStep, v.data() + at, rowBytes());
      at += rowBytes();
    }
  }
};

// Sample bytes of an image: 16U any bits, 32F finite values with halves and integers mixed in.
std::vector<uint8_t> randomSamples(int32_t depth, size_t bytes, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(bytes);
  if (depth == ZOX_DEPTH_32F) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      const float f = float(int32_t(gen() % 20001) - 10000) * (gen() % 2 ? 0.5f : 0.0371f);
      std::memcpy(&v[i], &f, 4);
    }
  } else {
    for (auto &b : v) b = uint8_t(gen());
  }
  return v;
}

struct LayoutCase {
  int32_t depth, channels, order, mode;
  int32_t xDst, xSrc, yDst, ySrc;
  int32_t srcExtra, srcOffset;  // bytes added to the aligned step; data start past the block
  int32_t dstExtra, dstOffset;
  bool dstMask;
};

// Every sample of a misaligned layout equals the same call on aligned rows, and padding bytes between the
// destination rows keep their fill. Under the sanitizer build this also checks that no 16- or 32-bit sample
// is accessed off its boundary (a destination with a 34-byte step for a 32F 8 x 4 image is the reported
// case).
TEST(ZoomLayout, RowsOffTheSampleBoundaryGiveTheAlignedResult) {
  const LayoutCase cases[] = {
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, ZOX_INTER_NN, 1, 1, 1, 1, 0, 0, 2, 0, false},  // the report
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, ZOX_INTER_NN, 2, 1, 2, 1, 2, 1, 0, 0, false},
      {ZOX_DEPTH_32F, 3, ZOX_INTERLEAVED, ZOX_INTER_LINEAR, 2, 1, 2, 1, 1, 3, 6, 2, false},
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, ZOX_INTER_CUBIC, 3, 2, 5, 2, 3, 0, 1, 1, false},
      {ZOX_DEPTH_32F, 3, ZOX_PLANAR, ZOX_INTER_CUBIC, 2, 1, 2, 1, 2, 2, 2, 2, false},
      {ZOX_DEPTH_32F, 1, ZOX_INTERLEAVED, ZOX_INTER_LINEAR, 2, 1, 2, 1, 0, 0, 3, 1, true},
      {ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, ZOX_INTER_NN, 3, 2, 3, 2, 1, 1, 1, 1, false},
      {ZOX_DEPTH_16U, 3, ZOX_INTERLEAVED, ZOX_INTER_LINEAR, 2, 1, 2, 1, 1, 0, 0, 1, false},
      {ZOX_DEPTH_16U, 4, ZOX_INTERLEAVED, ZOX_INTER_CUBIC, 2, 1, 2, 1, 0, 1, 1, 0, false},
      {ZOX_DEPTH_16U, 2, ZOX_PLANAR, ZOX_INTER_LINEAR, 1, 2, 1, 2, 1, 1, 3, 3, false},
      {ZOX_DEPTH_16U, 1, ZOX_INTERLEAVED, ZOX_INTER_CUBIC, 2, 1, 2, 1, 0, 0, 1, 1, true},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " channels " << c.channels << " order "
                                    << c.order << " mode " << c.mode << " " << c.xDst << "/" << c.xSrc);
    const int32_t sw = 8, sh = 4;
    const int32_t dw = sw * c.xDst / c.xSrc, dh = sh * c.yDst / c.ySrc;
    const int32_t bytes = (c.depth & 0xFF) / 8;
    const int32_t perRow = (c.order == ZOX_PLANAR ? 1 : c.channels) * bytes;
    RawImage src(c.depth, c.channels, c.order, sw, sh, sw * perRow + c.srcExtra, c.srcOffset);
    RawImage dst(c.depth, c.channels, c.order, dw, dh, dw * perRow + c.dstExtra, c.dstOffset);
    RawImage srcA(c.depth, c.channels, c.order, sw, sh, sw * perRow, 0);
    RawImage dstA(c.depth, c.channels, c.order, dw, dh, dw * perRow, 0);
    const std::vector<uint8_t> pixels = randomSamples(c.depth, src.samples().size(), 11);
    src.setSamples(pixels);
    srcA.setSamples(pixels);
    std::fill(dst.storage.begin(), dst.storage.end(), uint8_t(0xA5));
    std::fill(dstA.storage.begin(), dstA.storage.end(), uint8_t(0xA5));
    zoxtest::Image mask(ZOX_DEPTH_1U, 1, dw, dh);
    if (c.dstMask) {
      for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) mask.setBit(x, y, (x * 7 + y * 3) % 5 != 0);
      dst.header->maskImage = mask.get();
      dstA.header->maskImage = mask.get();
    }
    int32_t r = 0, rA = 0;
    const auto run = zoxtest::runIsolated(
        [&] { r = zoxResize(src.header, dst.header, c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
    const auto runA = zoxtest::runIsolated(
        [&] { rA = zoxResize(srcA.header, dstA.header, c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
    dst.header->maskImage = dstA.header->maskImage = nullptr;
    ASSERT_TRUE(run.reports.empty()) << run.reports.front();
    ASSERT_TRUE(runA.reports.empty()) << runA.reports.front();
    EXPECT_EQ(r, rA);
    EXPECT_EQ(dst.samples(), dstA.samples());
    // The bytes between rows (and before the data) are the caller's: still the fill.
    std::vector<bool> inRow(dst.storage.size(), false);
    for (int32_t row = 0; row < dh * dst.planes(); ++row)
      for (size_t b = 0; b < dst.rowBytes(); ++b)
        inRow[size_t(c.dstOffset) + size_t(row) * size_t(dst.header->widthStep) + b] = true;
    for (size_t b = 0; b < dst.storage.size(); ++b) {
      if (inRow[b]) continue;
      ASSERT_EQ(dst.storage[b], 0xA5) << "padding byte " << b << " written";
    }
  }
}

// Destination rows that overlap (row step shorter than a row) are written row after row: each destination
// row is written in full after the previous one, so the result is the rows of a plain call laid down in
// order. The repeated-row shortcut of nearest neighbour is the case reported (8U 16 x 4 into 16 x 8 with a
// destination step of 8).
TEST(ZoomLayout, OverlappingDestinationRowsAreWrittenRowAfterRow) {
  struct Case {
    int32_t channels, mode, xDst, xSrc, yDst, ySrc, step;
  } cases[] = {
      {1, ZOX_INTER_NN, 1, 1, 2, 1, 8},      // the report
      {1, ZOX_INTER_NN, 1, 1, 3, 1, 5},      // three copies of each row
      {3, ZOX_INTER_NN, 2, 1, 2, 1, 20},     //
      {1, ZOX_INTER_LINEAR, 1, 1, 2, 1, 8},  //
      {1, ZOX_INTER_CUBIC, 1, 1, 2, 1, 9},   //
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "channels " << c.channels << " mode " << c.mode << " step " << c.step);
    const int32_t sw = 16, sh = 4, dw = sw * c.xDst / c.xSrc, dh = sh * c.yDst / c.ySrc;
    RawImage src(ZOX_DEPTH_8U, c.channels, ZOX_INTERLEAVED, sw, sh, sw * c.channels, 0);
    src.setSamples(randomSamples(ZOX_DEPTH_8U, src.samples().size(), 5));
    // The plain call gives every row on its own.
    RawImage plain(ZOX_DEPTH_8U, c.channels, ZOX_INTERLEAVED, dw, dh, dw * c.channels, 0);
    RawImage overlapped(ZOX_DEPTH_8U, c.channels, ZOX_INTERLEAVED, dw, dh, c.step, 0);
    ASSERT_LT(c.step, int32_t(overlapped.rowBytes()));
    auto a = zoxtest::runIsolated(
        [&] { zoxResize(src.header, plain.header, c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
    auto b = zoxtest::runIsolated(
        [&] { zoxResize(src.header, overlapped.header, c.xDst, c.xSrc, c.yDst, c.ySrc, c.mode); });
    ASSERT_TRUE(a.reports.empty());
    ASSERT_TRUE(b.reports.empty());
    std::vector<uint8_t> want(overlapped.storage.size(), 0);
    for (int32_t y = 0; y < dh; ++y)
      std::memcpy(want.data() + size_t(y) * size_t(c.step), plain.base() + size_t(y) * plain.rowBytes(),
                  plain.rowBytes());
    EXPECT_EQ(overlapped.storage, want);
  }
}

// A tiled source whose copy cannot be made (a refused tile) ends the enlargement without a report of its
// own, but not silently: the thread status holds the failure, and zoxResize backtraces it.
TEST(ZoomLayout, FailedSourceCopyLeavesAFailingStatus) {
  zoxtest::Image src(ZOX_DEPTH_8U, 1, 20, 20), dst(ZOX_DEPTH_8U, 1, 40, 40);
  src.fillRandom(1), dst.fillRandom(2);
  const std::vector<uint8_t> before = dst.bytes();
  for (int32_t refused : {0, 3}) {
    zoxtest::TileProvider stiles(src, 8, 8);
    stiles.failRequest(refused);
    int32_t r = 1;
    auto run = zoxtest::runIsolated([&] { r = zox::zoxZoom(stiles.get(), dst.get(), 2, 1, 2, 1, 1); });
    EXPECT_TRUE(run.reports.empty()) << run.reports.front();
    EXPECT_EQ(run.finalStatus, ZOX_STATUS_ERROR);
    EXPECT_LT(r, 0);
    EXPECT_EQ(stiles.protocolError(), "");
    EXPECT_EQ(dst.bytes(), before) << "the only block's copy failed: nothing written";
    zoxtest::TileProvider again(src, 8, 8);
    again.failRequest(refused);
    run = zoxtest::runIsolated([&] { r = zoxResize(again.get(), dst.get(), 2, 1, 2, 1, 1); });
    const zoxtest::Report resize58{ZOX_STATUS_BACKTRACE, "zoxResize", "", "zoxresiz", 58};
    EXPECT_EQ(run.reports, (std::vector<zoxtest::Report>{resize58}));
    EXPECT_EQ(run.finalStatus, ZOX_STATUS_ERROR);
  }
}

}  // namespace
