// Tiles behind the library's tile callback: a tiled TIFF read on request, a destination kept in a scratch
// file and written out as a tiled TIFF; both hold only a bounded cache of tiles in memory.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "image_io.hpp"
#include "zox.h"

namespace zoxcli {

class Progress;

// A tiled image as the library sees it: a header with tile info whose tileId points back here.
class TileProvider {
 public:
  TileProvider(int32_t width, int32_t height, int32_t channels, bool alpha, int32_t depth, int32_t tileWidth,
               int32_t tileHeight, int64_t cacheBytes);
  virtual ~TileProvider();
  TileProvider(const TileProvider &) = delete;
  TileProvider &operator=(const TileProvider &) = delete;

  ZoxTileInfo *tileInfo() { return &info_; }
  int32_t tilesAcross() const { return across_; }
  int32_t tilesDown() const { return down_; }
  int64_t tileBytes() const { return tileBytes_; }
  // The first failure met while serving tiles (the library then reports its own failure too).
  const FileError *failure() const { return failure_.get(); }
  int64_t requests() const { return requests_; }
  int64_t maxHeld() const { return maxHeldTiles_; }
  void setProgress(Progress *p) { progress_ = p; }

  // Called from the library's tile callback.
  uint8_t *acquire(int32_t tx, int32_t ty, int32_t mode);
  void release(uint8_t *pixels);

 protected:
  virtual void load(int32_t tx, int32_t ty, uint8_t *out) = 0;            // fresh tile contents
  virtual void store(int32_t tx, int32_t ty, const uint8_t *pixels) = 0;  // a written tile leaves memory
  virtual void onFirstRelease(int32_t, int32_t) {}
  void flushAll();  // every written tile still in memory goes through store()
  // The tile's bytes if it is in memory, else null.
  const uint8_t *cached(int32_t tx, int32_t ty) const;
  Progress *progress_ = nullptr;

 private:
  struct Entry {
    std::unique_ptr<uint8_t[]> pixels;
    int32_t tx = 0, ty = 0;
    int holds = 0;
    bool dirty = false;
    std::list<int64_t>::iterator lruPos;
  };
  void evictUntilWithinBudget();

  ZoxTileInfo info_{};
  int32_t across_ = 0, down_ = 0;
  int64_t tileBytes_ = 0, cacheBytes_ = 0;
  std::unordered_map<int64_t, Entry> entries_;
  std::unordered_map<const uint8_t *, int64_t> byAddress_;
  std::list<int64_t> lru_;  // unheld tiles, least recently used first
  int64_t heldTiles_ = 0, maxHeldTiles_ = 0, requests_ = 0;
  std::vector<bool> released_;
  std::unique_ptr<FileError> failure_;
};

// Source tiles read from a tiled TIFF on request.
class TiffTileSource : public TileProvider {
 public:
  TiffTileSource(std::unique_ptr<TiffTileReader> reader, int64_t cacheBytes);
  const FileInfo &info() const { return reader_->info(); }

 protected:
  void load(int32_t tx, int32_t ty, uint8_t *out) override;
  void store(int32_t, int32_t, const uint8_t *) override {}

 private:
  std::unique_ptr<TiffTileReader> reader_;
};

// Destination tiles: start as zeros, leave memory into a scratch file in the output's folder (removed when
// done), and finally go in tile order into a tiled TIFF.
class ScratchTileSink : public TileProvider {
 public:
  ScratchTileSink(const std::string &folderOf, int32_t width, int32_t height, int32_t channels, bool alpha,
                  int32_t depth, int32_t tileWidth, int32_t tileHeight, int64_t cacheBytes);
  ~ScratchTileSink() override;
  int64_t tilesWritten() const { return firstReleases_; }
  void setOpaqueAlpha(bool on) { opaqueAlpha_ = on; }
  void writeTiff(const std::string &path, const std::string &compression);

 protected:
  void load(int32_t tx, int32_t ty, uint8_t *out) override;
  void store(int32_t tx, int32_t ty, const uint8_t *pixels) override;
  void onFirstRelease(int32_t tx, int32_t ty) override;

 private:
  std::string folderOf_;
  int fd_ = -1;
  std::vector<bool> onDisk_;
  int32_t width_, height_, channels_, depth_;
  bool alpha_, opaqueAlpha_ = false;
  int64_t firstReleases_ = 0;
};

void ZOX_STDCALL tileCallback(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode);

// Peak resident memory of this process so far, in bytes (0 where it cannot be read).
int64_t peakResidentBytes();

}  // namespace zoxcli
