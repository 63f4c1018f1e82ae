// Shared test fixtures: isolated report runner, image builders, a checking tile provider.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "zox.h"

namespace zoxtest {

// ---- reports ---------------------------------------------------------------------------------------------
struct Report {
  int32_t status;
  std::string function;
  std::string context;
  std::string source;
  int32_t line;
  bool operator==(const Report &o) const {
    return status == o.status && function == o.function && context == o.context && source == o.source &&
           line == o.line;
  }
};
std::ostream &operator<<(std::ostream &os, const Report &r);

// What the recording callback returns to the reporting routine.
enum class CallbackReturns { Status, Zero, One };

struct Isolated {
  std::vector<Report> reports;  // in the order they were made
  int32_t finalStatus = 0;      // the thread's status when fn returned
};
// Runs fn on a fresh thread (fresh error context) whose callback records every report.
Isolated runIsolated(const std::function<void()> &fn, CallbackReturns returns = CallbackReturns::Status);

// ---- images ----------------------------------------------------------------------------------------------
// A header made by zoxCreateImageHeader with pixel data owned by the fixture. The data may start at an odd
// offset from an aligned block (misalign) and rows may be padded (extraStep bytes, a multiple of the sample
// size), so kernels cannot rely on the alignment field.
class Image {
 public:
  Image() = default;
  Image(int32_t depth, int32_t channels, int32_t width, int32_t height, int32_t order = ZOX_INTERLEAVED,
        int32_t alignment = 4, int32_t alpha = 0, int32_t extraStep = 0, int32_t misalign = 0);
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;
  Image(Image &&o) noexcept;
  Image &operator=(Image &&o) noexcept;
  ~Image();

  ZoxImage *get() const { return header_; }
  ZoxImage *operator->() const { return header_; }
  uint8_t *data() const { return static_cast<uint8_t *>(header_->imageData); }
  size_t dataSize() const { return static_cast<size_t>(header_->dataSize); }

  // Attaches (or replaces) a ROI record owned by the fixture.
  Image &setRoi(int32_t coi, int32_t x, int32_t y, int32_t w, int32_t h);
  Image &clearRoi();
  Image &setMask(ZoxImage *mask);
  Image &setBorder(int32_t mode, int32_t sides, int32_t constant);

  // Fills every byte of the pixel buffer (padding included) from a seeded generator.
  Image &fillRandom(uint32_t seed);
  // For 32F: random finite floats in [lo, hi).
  Image &fillRandomFloat(uint32_t seed, float lo, float hi);
  Image &fillBytes(uint8_t value);

  // Sample access (channel counted from 0); works for both orders and every byte depth.
  template <class T>
  T &at(int32_t x, int32_t y, int32_t c = 0) const {
    return *reinterpret_cast<T *>(sampleAddress(x, y, c));
  }
  uint8_t *sampleAddress(int32_t x, int32_t y, int32_t c) const;
  // 1U access.
  bool bit(int32_t x, int32_t y) const;
  void setBit(int32_t x, int32_t y, bool v);

  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + dataSize()); }

 private:
  ZoxImage *header_ = nullptr;
  ZoxROI *roi_ = nullptr;
  std::vector<uint8_t> storage_;
};

// Header bytes and (if any) ROI record bytes, to check that a call left the caller's records alone.
std::vector<uint8_t> headerBytes(const ZoxImage *image);

// ---- tiles -----------------------------------------------------------------------------------------------
struct TileEvent {
  int32_t tileX, tileY, mode;
  void *tileData;  // tileData seen by the callback (the released address for RELEASE)
};

// Backs a tiled header by separate tile buffers laid out with the library's tile row step. The provider's
// header copies geometry, ROI, mask and borders of the plain image it was made from. Every callback is
// recorded and checked: a RELEASE must name a held tile by its address, every request must be released,
// nothing may be held when the operation returns.
class TileProvider {
 public:
  TileProvider(const Image &plain, int32_t tileWidth, int32_t tileHeight);
  TileProvider(const TileProvider &) = delete;
  TileProvider &operator=(const TileProvider &) = delete;
  ~TileProvider();

  ZoxImage *get() const { return header_; }
  // Refuses the k-th request (counted from 0 over READ and WRITE requests): leaves tileData null.
  void failRequest(int32_t k) { failAt_ = k; }
  const std::vector<TileEvent> &events() const { return events_; }
  int32_t requests() const { return requests_; }
  // Empty when the protocol held so far and nothing is held now; else a description of the fault.
  std::string protocolError() const;
  // Writes the tiles' pixels back into a plain image of the same geometry (pixels only).
  void toPlain(Image &plain) const;

 private:
  static void ZOX_STDCALL callback(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode);
  void onCall(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode);
  uint8_t *tileAddress(int32_t tileX, int32_t tileY) const;

  ZoxImage *header_ = nullptr;
  ZoxTileInfo info_{};
  ZoxROI roi_{};
  int32_t tileRowStep_ = 0, tilePlaneStride_ = 0, cols_ = 0, rows_ = 0;
  std::vector<std::vector<uint8_t>> tiles_;
  std::vector<int32_t> held_;  // per tile: times held
  std::vector<TileEvent> events_;
  std::vector<std::string> faults_;
  int32_t requests_ = 0, failAt_ = -1;
};

}  // namespace zoxtest
