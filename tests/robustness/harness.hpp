// Randomized robustness harness: images with guarded buffers, snapshots of everything the caller owns, and
// one checked call of an exported operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "zox.h"

namespace robust {

using Rng = std::mt19937;

// What an image should look like; drawn at random, then turned into a header that describes its buffer truly.
struct ImageShape {
  int32_t depth = ZOX_DEPTH_8U;
  int32_t channels = 1;
  int32_t alpha = 0;
  int32_t order = ZOX_INTERLEAVED;
  int32_t alignment = 4;
  int32_t width = 1, height = 1;
  int32_t extraSamples = 0;  // row padding, in samples
  int32_t misalign = 0;      // offset of imageData from the buffer start, in samples
  char model[4] = {'G', 'R', 'A', 'Y'};
  char seq[4] = {'G', ' ', ' ', ' '};
};

// A caller-owned image: its own header record, ROI record and pixel buffer with guard bytes on both sides, or
// (tiled) a TileProvider whose header is the caller's header.
class TestImage {
 public:
  TestImage(const ImageShape &shape, Rng &rng, bool tiled, int32_t tileW, int32_t tileH, int32_t failRequest);
  TestImage(const TestImage &) = delete;
  TestImage &operator=(const TestImage &) = delete;

  ZoxImage *get() const { return header_; }
  bool tiled() const { return tiles_ != nullptr; }
  // A ROI record owned by this image (for a tiled image the provider's copy of it).
  ZoxROI *attachRoi(int32_t coi, int32_t x, int32_t y, int32_t w, int32_t h);
  void attachMask(std::shared_ptr<TestImage> mask);

  std::string describe() const;
  // Pixel bytes including the guards (for a tiled image: the tiles written back into a plain image).
  std::vector<uint8_t> pixelSnapshot() const;
  // Empty when every guard byte holds its pattern; else where it was overwritten.
  std::string guardFault() const;
  std::string protocolError() const { return tiles_ ? tiles_->protocolError() : std::string(); }
  // Header, ROI, tile descriptor (less tileData) and the mask's header, ROI and pixels.
  std::vector<uint8_t> descriptorSnapshot() const;

 private:
  static constexpr size_t kGuard = 64;
  ImageShape shape_;
  ZoxImage own_{};
  ZoxROI roi_{};
  ZoxImage *header_ = nullptr;
  std::vector<uint8_t> buffer_;  // guard, misalign, data, guard
  size_t dataOffset_ = 0, dataBytes_ = 0;
  std::unique_ptr<zoxtest::Image> plain_;
  std::unique_ptr<zoxtest::TileProvider> tiles_;
  std::shared_ptr<TestImage> mask_;
  int32_t tileW_ = 0, tileH_ = 0, failRequest_ = -1;
};

// Result of one checked call; empty faults means every property held.
struct CallResult {
  std::vector<std::string> faults;
  size_t reports = 0;
  std::string firstReport;  // status, function and context of the first report
};

// Runs op through zoxtest::runIsolated under a random rounding mode and checks: reports well formed, rounding
// mode unchanged, guards intact around every destination buffer, the source's pixels and every descriptor
// byte-identical, the tile protocol held.
// The error callback returns the status (or, for the variants, 0 or 1); staleStatus, when negative, is left
// on the thread before the call as an earlier failed call would leave it.
CallResult checkedCall(const std::function<void()> &op, const std::vector<const TestImage *> &sources,
                       const std::vector<const TestImage *> &destinations, int roundingIndex,
                       zoxtest::CallbackReturns returns = zoxtest::CallbackReturns::Status,
                       int32_t staleStatus = 0);

// Draws a case for one operation from its seed and runs it; returns a description and the faults.
struct CaseOutcome {
  std::string description;
  CallResult result;
};
enum class Op { Copy, Blur, Decimate, Resize, DecimateBlur, WarpPerspective, WarpPerspectiveQ, YUV2RGB };
const char *opName(Op op);
CaseOutcome runRandomCase(Op op, uint32_t seed);

}  // namespace robust
