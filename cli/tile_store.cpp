// Tile providers: a bounded cache of tiles between the library's tile callback and the files.
#include "tile_store.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "progress.hpp"

namespace zoxcli {

// Serves image tiles on demand through tileCallback, keeping recently released ones in memory up
// to a byte budget. A request goes to acquire, which finds the tile in the cache or fills a new
// buffer through load; the matching release makes it evictable, and eviction sends written tiles
// to store. The source reads a TIFF, while the sink uses an unlinked scratch file that writeTiff
// later merges with the cached tiles. Buffer addresses identify tiles on release, so a buffer must
// stay in place while held.
TileProvider::TileProvider(int32_t width, int32_t height, int32_t channels, bool alpha, int32_t depth,
                           int32_t tileWidth, int32_t tileHeight, int64_t cacheBytes)
    : cacheBytes_(cacheBytes) {
  (void)alpha;
  info_.callBack = tileCallback;
  info_.tileId = this;
  info_.tileWidth = tileWidth;
  info_.tileHeight = tileHeight;
  across_ = (width + tileWidth - 1) / tileWidth;
  down_ = (height + tileHeight - 1) / tileHeight;
  // With 4-byte row alignment and widths that are multiples of 8, a tile row is exactly its samples.
  tileBytes_ = int64_t(tileWidth) * tileHeight * channels * sampleBytes(depth);
  released_.assign(size_t(int64_t(across_) * down_), false);
}

TileProvider::~TileProvider() = default;

uint8_t *TileProvider::acquire(int32_t tx, int32_t ty, int32_t mode) {
  (void)mode;
  ++requests_;
  if (tx < 0 || ty < 0 || tx >= across_ || ty >= down_) return nullptr;
  // Row-major tile number, also used to index released_: with 4 tiles across, tile (1, 2) gets 2 *
  // 4 + 1 = 9.
  const int64_t key = int64_t(ty) * across_ + tx;
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    Entry e;
    e.tx = tx;
    e.ty = ty;
    e.pixels.reset(new (std::nothrow) uint8_t[size_t(tileBytes_)]);
    if (!e.pixels) return nullptr;
    try {
      load(tx, ty, e.pixels.get());
    } catch (const FileError &f) {
      // The exception stops here because it must not unwind through the library's frames. The
      // first failure is kept for failure(), and null tells the library that the tile was refused.
      if (!failure_) failure_.reset(new FileError(f));
      return nullptr;
    }
    // The end iterator marks an entry that is not in the LRU list, so the check below does not try
    // to erase a new tile from it.
    e.lruPos = lru_.end();
    it = entries_.emplace(key, std::move(e)).first;
    byAddress_[it->second.pixels.get()] = key;
  }
  Entry &e = it->second;
  if (e.holds == 0 && e.lruPos != lru_.end()) {
    lru_.erase(e.lruPos);
    e.lruPos = lru_.end();
  }
  // Holds nest: a second acquire of a held tile raises its own count but not heldTiles_, which
  // counts distinct tiles.
  if (e.holds++ == 0) ++heldTiles_;
  if (heldTiles_ > maxHeldTiles_) maxHeldTiles_ = heldTiles_;
  // Every get may write: the protocol does not promise that a read tile stays unwritten.
  e.dirty = e.dirty || mode == ZOX_TILE_WRITE;
  return e.pixels.get();
}

void TileProvider::release(uint8_t *pixels) {
  auto a = byAddress_.find(pixels);
  // A refused tile leaves a null address, which is never in the map, so releasing it changes
  // nothing.
  if (a == byAddress_.end()) return;
  Entry &e = entries_[a->second];
  if (e.holds <= 0) return;
  if (--e.holds == 0) {
    --heldTiles_;
    // A tile joins the list when its last hold ends, so eviction cannot free pixels the library
    // still uses.
    e.lruPos = lru_.insert(lru_.end(), a->second);
  }
  const size_t k = size_t(a->second);
  if (!released_[k]) {
    released_[k] = true;
    onFirstRelease(e.tx, e.ty);
  }
  // This must stay last: with a small budget it can erase the entry that e refers to.
  evictUntilWithinBudget();
}

void TileProvider::evictUntilWithinBudget() {
  // Held tiles are outside this budget. With 196608-byte tiles and a budget of 1000000, five
  // unheld tiles fit (983040) and a sixth evicts the oldest.
  while (!lru_.empty() && int64_t(lru_.size()) * tileBytes_ > cacheBytes_) {
    const int64_t key = lru_.front();
    lru_.pop_front();
    auto it = entries_.find(key);
    Entry &e = it->second;
    if (e.dirty) {
      try {
        store(e.tx, e.ty, e.pixels.get());
      } catch (const FileError &f) {
        if (!failure_) failure_.reset(new FileError(f));
      }
    }
    // The address goes first, while the entry still owns the buffer; a stale one could match a
    // later allocation.
    byAddress_.erase(e.pixels.get());
    entries_.erase(it);
  }
}

void TileProvider::flushAll() {
  for (auto &kv : entries_) {
    Entry &e = kv.second;
    if (e.dirty) {
      store(e.tx, e.ty, e.pixels.get());
      e.dirty = false;
    }
  }
}

// Leaves holds and LRU order alone, so the pointer is good only until the tile is evicted.
const uint8_t *TileProvider::cached(int32_t tx, int32_t ty) const {
  auto it = entries_.find(int64_t(ty) * across_ + tx);
  return it == entries_.end() ? nullptr : it->second.pixels.get();
}

void ZOX_STDCALL tileCallback(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode) {
  ZoxTileInfo *info = image->tileInfo;
  auto *provider = static_cast<TileProvider *>(info->tileId);
  // On release tileData is an input naming the tile; otherwise it is the output, null on refusal.
  if (mode == ZOX_TILE_RELEASE)
    provider->release(static_cast<uint8_t *>(info->tileData));
  else
    info->tileData = provider->acquire(tileX, tileY, mode);
}

// ---- source ----------------------------------------------------------------------------------------------
TiffTileSource::TiffTileSource(std::unique_ptr<TiffTileReader> reader, int64_t cacheBytes)
    : TileProvider(reader->info().width, reader->info().height, reader->info().channels, reader->info().alpha,
                   reader->info().depth, reader->info().tileWidth, reader->info().tileHeight, cacheBytes),
      reader_(std::move(reader)) {}

void TiffTileSource::load(int32_t tx, int32_t ty, uint8_t *out) {
  reader_->readTile(tx, ty, out);
  if (progress_) progress_->step();
}

// ---- destination -----------------------------------------------------------------------------------------
ScratchTileSink::ScratchTileSink(const std::string &folderOf, int32_t width, int32_t height, int32_t channels,
                                 bool alpha, int32_t depth, int32_t tileWidth, int32_t tileHeight,
                                 int64_t cacheBytes)
    : TileProvider(width, height, channels, alpha, depth, tileWidth, tileHeight, cacheBytes),
      folderOf_(folderOf),
      width_(width),
      height_(height),
      channels_(channels),
      depth_(depth),
      alpha_(alpha) {
  const size_t slash = folderOf.rfind('/');
  // "out/a.tif" gives "out", "/a.tif" keeps the root "/", and a bare "a.tif" gives ".".
  const std::string dir = slash == std::string::npos ? "." : folderOf.substr(0, slash == 0 ? 1 : slash);
  std::string pattern = dir + "/.zox-tiles-XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  fd_ = mkstemp(buf.data());
  if (fd_ < 0)
    throw FileError(kExitOutput, folderOf,
                    std::string("cannot make a scratch file beside it: ") + std::strerror(errno));
  ::unlink(buf.data());  // gone from the folder; the space returns when the descriptor closes
  onDisk_.assign(size_t(int64_t(tilesAcross()) * tilesDown()), false);
}

ScratchTileSink::~ScratchTileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void ScratchTileSink::load(int32_t tx, int32_t ty, uint8_t *out) {
  const size_t k = size_t(int64_t(ty) * tilesAcross() + tx);
  // A tile that was never stored has no bytes in the file, so its starting contents are made here.
  if (!onDisk_[k]) {
    std::memset(out, 0, size_t(tileBytes()));
    if (opaqueAlpha_)
      fillOpaqueAlpha(out, int64_t(tileInfo()->tileWidth) * tileInfo()->tileHeight, channels_, depth_);
    return;
  }
  // Each tile has a fixed slot: tile 9 at 196608 bytes per tile starts at byte 1769472.
  const off_t at = off_t(k) * off_t(tileBytes());
  int64_t got = 0;
  while (got < tileBytes()) {
    // pread may return fewer bytes than asked, so the loop continues from what has arrived.
    const ssize_t n = ::pread(fd_, out + got, size_t(tileBytes() - got), at + got);
    if (n <= 0)
      throw FileError(kExitOutput, folderOf_,
                      std::string("scratch file read failed: ") + std::strerror(errno));
    got += n;
  }
}

void ScratchTileSink::store(int32_t tx, int32_t ty, const uint8_t *pixels) {
  const size_t k = size_t(int64_t(ty) * tilesAcross() + tx);
  const off_t at = off_t(k) * off_t(tileBytes());
  int64_t put = 0;
  while (put < tileBytes()) {
    const ssize_t n = ::pwrite(fd_, pixels + put, size_t(tileBytes() - put), at + put);
    if (n <= 0)
      throw FileError(kExitOutput, folderOf_,
                      std::string("scratch file write failed (disk full?): ") + std::strerror(errno));
    put += n;
  }
  // Set after the last byte is written, so load does not take a partly written first store for a
  // tile.
  onDisk_[k] = true;
}

void ScratchTileSink::onFirstRelease(int32_t, int32_t) {
  ++firstReleases_;
  if (progress_) progress_->step();
}

void ScratchTileSink::writeTiff(const std::string &path, const std::string &compression) {
  TiffTileWriter writer(path, width_, height_, channels_, alpha_, depth_, tileInfo()->tileWidth,
                        tileInfo()->tileHeight, compression);
  std::vector<uint8_t> buf(static_cast<size_t>(tileBytes()));
  for (int32_t ty = 0; ty < tilesDown(); ++ty)
    for (int32_t tx = 0; tx < tilesAcross(); ++tx) {
      // Memory comes first because a cached tile may be newer than its slot in the scratch file.
      // Tiles that were never requested come from load with their starting contents.
      const uint8_t *p = cached(tx, ty);
      if (!p) {
        load(tx, ty, buf.data());
        p = buf.data();
      }
      writer.writeTile(tx, ty, p);
    }
  writer.close();
}

int64_t peakResidentBytes() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  // Linux reports ru_maxrss in units of 1024 bytes.
  return int64_t(u.ru_maxrss) * 1024;
}

}  // namespace zoxcli
