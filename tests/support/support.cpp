// Shared test fixtures: the isolated report runner, image builders and the checking tile provider.
#include "support/support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace zoxtest {

// ---- reports ---------------------------------------------------------------------------------------------
std::ostream &operator<<(std::ostream &os, const Report &r) {
  return os << "{" << r.status << ", \"" << r.function << "\", \"" << r.context << "\", \"" << r.source
            << "\", " << r.line << "}";
}

namespace {

// recordReport gets no user pointer, so the list it appends to is found through thread-local
// state. It is null except while runIsolated's worker is running, and a report made then is
// answered but not stored.
thread_local std::vector<Report> *tlsReports = nullptr;
thread_local CallbackReturns tlsReturns = CallbackReturns::Status;

// Building a std::string from a null pointer is undefined, so null text is recorded as empty.
std::string text(const char *s) { return s ? std::string(s) : std::string(); }

int32_t ZOX_STDCALL recordReport(int32_t status, const char *functionName, const char *contextText,
                                 const char *sourceName, int32_t line) {
  if (tlsReports)
    tlsReports->push_back({status, text(functionName), text(contextText), text(sourceName), line});
  switch (tlsReturns) {
    case CallbackReturns::Zero:
      return 0;
    case CallbackReturns::One:
      return 1;
    default:
      return status;
  }
}

}  // namespace

// The worker writes into the local result by reference, which holds because join comes before the
// return. fn must not let an exception escape, since leaving a std::thread's function that way
// calls std::terminate.
Isolated runIsolated(const std::function<void()> &fn, CallbackReturns returns) {
  Isolated result;
  std::thread worker([&] {
    tlsReports = &result.reports;
    tlsReturns = returns;
    zoxRedirectError(recordReport);
    fn();
    // The status belongs to the worker thread, so it has to be read here and not after join.
    result.finalStatus = zoxGetErrorStatus();
    tlsReports = nullptr;
  });
  worker.join();
  return result;
}

// ---- images ----------------------------------------------------------------------------------------------
namespace {

// Both outputs are exactly four characters padded with spaces and carry no terminator, so they
// must not be handled as C strings. Four or more channels share one pair of names.
void defaultNames(int32_t channels, char model[4], char seq[4]) {
  const char *m = "GRAY", *s = "G   ";
  if (channels == 2) s = "GA  ";
  if (channels == 3) m = "RGB ", s = "BGR ";
  if (channels >= 4) m = "RGB ", s = "BGRA";
  std::memcpy(model, m, 4);
  std::memcpy(seq, s, 4);
}

int32_t planesOf(const ZoxImage *h) { return h->dataOrder == ZOX_PLANAR ? h->nChannels : 1; }
// The mask drops the top bit of the depth and leaves the bits per sample. A 1-bit depth gives 0,
// so callers need their own path for it.
int32_t bytesOf(int32_t depth) { return (depth & 0x7FFFFFFF) / 8; }

}  // namespace

// If the library refuses the arguments, header_ stays null and no pixels are allocated. Tests must
// check get() before they use data() or the other accessors, which dereference it.
Image::Image(int32_t depth, int32_t channels, int32_t width, int32_t height, int32_t order, int32_t alignment,
             int32_t alpha, int32_t extraStep, int32_t misalign) {
  char model[4], seq[4];
  defaultNames(channels, model, seq);
  header_ = zoxCreateImageHeader(channels, alpha, depth, model, seq, order, 0, alignment, width, height,
                                 nullptr, nullptr, 0, nullptr);
  if (!header_) return;
  // The step is widened after the header was made, so dataSize has to be computed again, over all
  // planes, before the storage is sized from it.
  header_->widthStep += extraStep;
  header_->dataSize = header_->widthStep * header_->height * planesOf(header_);
  // The offset from the 32-byte boundary is kept a multiple of the sample size (rounded up, and back by one
  // sample should that reach the next boundary): samples at addresses their type cannot sit on would make
  // every typed access, at() included, undefined behaviour. 8-bit and 1U data take any offset.
  const int32_t sample = bytesOf(depth) > 1 ? bytesOf(depth) : 1;
  // For 4-byte samples, misalign 1 becomes offset 4. Misalign 30 rounds up to 32, which would be
  // aligned again, so the next line takes it back to 28.
  int32_t offset = (misalign + sample - 1) / sample * sample;
  if (misalign % 32 != 0 && offset % 32 == 0) offset -= sample;
  // Rounding the start up to 32 bytes uses at most 31 of the 64 spare bytes, and the offset is
  // added separately, so dataSize bytes still fit behind imageData.
  storage_.assign(std::size_t(header_->dataSize) + 64 + std::size_t(offset), 0);
  const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(storage_.data());
  const std::uintptr_t aligned = (raw + 31) & ~std::uintptr_t(31);
  header_->imageData = reinterpret_cast<void *>(aligned + std::uintptr_t(offset));
}

// Moving a vector hands over its buffer without relocating it, so the imageData pointer inside the
// header stays valid. The source is left with null header and ROI pointers and so gives up
// ownership.
Image::Image(Image &&o) noexcept
    : header_(std::exchange(o.header_, nullptr)),
      roi_(std::exchange(o.roi_, nullptr)),
      storage_(std::move(o.storage_)) {}

Image &Image::operator=(Image &&o) noexcept {
  if (this != &o) {
    zoxDeallocateHeader(header_);
    delete roi_;
    header_ = std::exchange(o.header_, nullptr);
    roi_ = std::exchange(o.roi_, nullptr);
    storage_ = std::move(o.storage_);
  }
  return *this;
}

Image::~Image() {
  zoxDeallocateHeader(header_);
  delete roi_;
}

Image &Image::setRoi(int32_t coi, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The record is allocated once and reused by later calls, so its address stays the same until
  // clearRoi or destruction.
  if (!roi_) roi_ = new ZoxROI{};
  zoxSetROI(roi_, coi, x, y, w, h);
  header_->roi = roi_;
  return *this;
}

Image &Image::clearRoi() {
  // The header is detached before the record is deleted, so it does not keep a pointer to freed
  // memory.
  header_->roi = nullptr;
  delete roi_;
  roi_ = nullptr;
  return *this;
}

Image &Image::setMask(ZoxImage *mask) {
  // Only the pointer is stored, so the mask must outlive every use of this header, including tiled
  // headers copied from it.
  header_->maskImage = mask;
  return *this;
}

Image &Image::setBorder(int32_t mode, int32_t sides, int32_t constant) {
  zoxSetBorderMode(header_, mode, sides, constant);
  return *this;
}

// The output sequence of std::mt19937 is fixed by the standard, so a seed gives the same bytes on
// every platform. The top 8 bits of each draw are used.
Image &Image::fillRandom(uint32_t seed) {
  std::mt19937 gen(seed);
  uint8_t *d = data();
  for (std::size_t i = 0; i < dataSize(); ++i) d[i] = uint8_t(gen() >> 24);
  return *this;
}

Image &Image::fillRandomFloat(uint32_t seed, float lo, float hi) {
  std::mt19937 gen(seed);
  uint8_t *d = data();
  // The buffer is walked as packed 4-byte floats, so row padding gets values too. A tail shorter
  // than four bytes keeps its old content.
  for (std::size_t i = 0; i + 4 <= dataSize(); i += 4) {
    // 24 random bits scaled into [0, 1) exactly, then into [lo, hi); a value rounded up to hi is taken back.
    const double u = double(gen() >> 8) / 16777216.0;
    float f = static_cast<float>(double(lo) + (double(hi) - double(lo)) * u);
    if (f >= hi) f = lo;
    std::memcpy(d + i, &f, 4);
  }
  return *this;
}

Image &Image::fillBytes(uint8_t value) {
  std::memset(data(), value, dataSize());
  return *this;
}

// With 8-bit samples and step 32, x = 2, y = 1, c = 1 lies at 32 + 2 * 3 + 1 = 39 in an
// interleaved 3-channel image, and at 32 + 320 + 2 = 354 in a planar one of height 10. Not for
// 1-bit images, where the sample size comes out as 0. Coordinates are not checked.
uint8_t *Image::sampleAddress(int32_t x, int32_t y, int32_t c) const {
  const ZoxImage *h = header_;
  const std::ptrdiff_t step = h->widthStep, bytes = bytesOf(h->depth);
  std::ptrdiff_t off = std::ptrdiff_t(y) * step;
  if (h->dataOrder == ZOX_PLANAR)
    off += std::ptrdiff_t(c) * step * h->height + std::ptrdiff_t(x) * bytes;
  else
    off += (std::ptrdiff_t(x) * h->nChannels + c) * bytes;
  return data() + off;
}

// The leftmost pixel is the high bit of its byte: x = 10 reads byte 1 shifted right by 5.
bool Image::bit(int32_t x, int32_t y) const {
  return (data()[std::ptrdiff_t(y) * header_->widthStep + x / 8] >> (7 - x % 8)) & 1;
}

void Image::setBit(int32_t x, int32_t y, bool v) {
  uint8_t &b = data()[std::ptrdiff_t(y) * header_->widthStep + x / 8];
  const uint8_t m = uint8_t(0x80u >> (x % 8));
  b = v ? uint8_t(b | m) : uint8_t(b & ~m);
}

// The copy is shallow: pointers inside the header are compared as addresses, not by what they
// point to. A null image gives an empty result, and attaching or removing a ROI changes the
// length.
std::vector<uint8_t> headerBytes(const ZoxImage *image) {
  std::vector<uint8_t> out;
  if (!image) return out;
  out.resize(sizeof(ZoxImage) + (image->roi ? sizeof(ZoxROI) : 0));
  std::memcpy(out.data(), image, sizeof(ZoxImage));
  if (image->roi) std::memcpy(out.data() + sizeof(ZoxImage), image->roi, sizeof(ZoxROI));
  return out;
}

// ---- tiles -----------------------------------------------------------------------------------------------
namespace {

// Bytes that stand for tile pixels outside the image and tile row padding, so that stray reads show.
constexpr uint8_t kTilePadding = 0xA5;
// Tilings larger than this in all are not backed (tests of refused geometry need the header, not the pixels).
constexpr int64_t kMaxTileBytes = int64_t(1) << 28;

const char *modeName(int32_t mode) {
  switch (mode) {
    case ZOX_TILE_READ:
      return "READ";
    case ZOX_TILE_WRITE:
      return "WRITE";
    case ZOX_TILE_RELEASE:
      return "RELEASE";
    default:
      return "unknown mode";
  }
}

// The pixels of each tile as a READ handed them out, to show a write into a source tile at its release.
// Kept beside the provider (by its address), as the provider's own record has no room for them.
struct ReadSnapshots {
  std::map<std::size_t, std::vector<uint8_t>> byTile;
};
std::mutex gSnapshotMutex;
std::map<const TileProvider *, ReadSnapshots> gSnapshots;

// The lock covers only the lookup. The reference stays valid afterwards because std::map does not
// move its elements when others are added or erased. The record itself is not locked, so one
// provider must not serve two threads at once.
ReadSnapshots &snapshotsOf(const TileProvider *p) {
  std::lock_guard<std::mutex> lock(gSnapshotMutex);
  return gSnapshots[p];
}

}  // namespace

// Builds the tiled header first and the tile buffers second. An early return leaves the header
// usable but the grid at 0 x 0, so any later request is refused and recorded as a fault.
TileProvider::TileProvider(const Image &plain, int32_t tileWidth, int32_t tileHeight) {
  const ZoxImage *p = plain.get();
  info_.callBack = &TileProvider::callback;
  // callback finds the object again through this pointer, so the provider must stay at one
  // address, which is why copying is deleted.
  info_.tileId = this;
  info_.tileData = nullptr;
  info_.tileWidth = tileWidth;
  info_.tileHeight = tileHeight;
  // The ROI record is copied, so later changes to the plain image's ROI do not reach the tiled
  // header. The mask is still shared by pointer.
  if (p->roi) roi_ = *p->roi;
  // A copy of the plain header (geometry, ROI, mask, borders) whose pixels come through the callback. Made
  // by copying rather than by zoxCreateImageHeader, so tests may also tile headers that creation refuses.
  header_ = new ZoxImage(*p);
  header_->roi = p->roi ? &roi_ : nullptr;
  header_->imageData = nullptr;
  header_->allocatedData = nullptr;
  header_->tileInfo = &info_;
  if (tileWidth <= 0 || tileHeight <= 0 || p->width <= 0 || p->height <= 0 || p->nChannels <= 0) return;

  // The tile row step, worked out here on its own: the row's bits rounded up to 8 x alignment bits.
  const int64_t sampleBits = p->depth & 0x7FFFFFFF;
  const int64_t rowBits = int64_t(tileWidth) * sampleBits * (p->dataOrder == ZOX_PLANAR ? 1 : p->nChannels);
  const int64_t alignBits = 8 * int64_t(p->alignment);
  if (alignBits <= 0) return;
  // A tile 5 pixels wide with three 8-bit channels has 120 bits per row; with alignment 4 that
  // rounds up to 4 units of 32 bits, a step of 16 bytes.
  const int64_t step = (rowBits + alignBits - 1) / alignBits * p->alignment;
  const int64_t tileBytes = step * tileHeight * planesOf(p);
  if (step <= 0 || tileBytes > kMaxTileBytes) return;
  // Rounded up, so a partly filled last column counts: width 10 with tile width 4 gives 3 columns,
  // the last holding 2 pixels.
  const int64_t cols = (int64_t(p->width) + tileWidth - 1) / tileWidth;
  const int64_t rows = (int64_t(p->height) + tileHeight - 1) / tileHeight;
  if (cols * rows * tileBytes > kMaxTileBytes) return;
  tileRowStep_ = int32_t(step);
  tilePlaneStride_ = int32_t(step * tileHeight);
  cols_ = int32_t(cols);
  rows_ = int32_t(rows);
  // Each tile has its own allocation, with no neighbour following it in memory. The copy below
  // overwrites only pixels inside the image, so the rest of an edge tile keeps the padding value.
  tiles_.assign(std::size_t(cols_) * rows_, std::vector<uint8_t>(std::size_t(tileBytes), kTilePadding));
  held_.assign(tiles_.size(), 0);

  const int32_t planes = planesOf(p);
  const std::ptrdiff_t planeSize = std::ptrdiff_t(p->widthStep) * p->height;
  const uint8_t *src = static_cast<const uint8_t *>(p->imageData);
  for (int32_t ty = 0; ty < rows_; ++ty) {
    for (int32_t tx = 0; tx < cols_; ++tx) {
      uint8_t *tile = tileAddress(tx, ty);
      const int32_t x0 = tx * tileWidth, y0 = ty * tileHeight;
      const int32_t w = std::min(tileWidth, p->width - x0), h = std::min(tileHeight, p->height - y0);
      for (int32_t pl = 0; pl < planes; ++pl) {
        for (int32_t r = 0; r < h; ++r) {
          const uint8_t *s = src + pl * planeSize + std::ptrdiff_t(y0 + r) * p->widthStep;
          uint8_t *d = tile + std::ptrdiff_t(pl) * tilePlaneStride_ + std::ptrdiff_t(r) * tileRowStep_;
          if (sampleBits == 1) {
            for (int32_t c = 0; c < w; ++c) {
              // A tile may begin in the middle of a source byte, so bits are moved singly. With
              // tile width 5, image column 5 is read with shift 2 and becomes the high bit of the
              // second tile's first byte.
              const int bitV = (s[(x0 + c) / 8] >> (7 - (x0 + c) % 8)) & 1;
              const uint8_t m = uint8_t(0x80u >> (c % 8));
              d[c / 8] = bitV ? uint8_t(d[c / 8] | m) : uint8_t(d[c / 8] & ~m);
            }
          } else {
            // rowBits / tileWidth is the size of one pixel in bits, or of one sample when planar;
            // 24 bits give 3 bytes.
            const int64_t pixelBytes = rowBits / tileWidth / 8;
            std::memcpy(d, s + x0 * pixelBytes, std::size_t(w * pixelBytes));
          }
        }
      }
    }
  }
}

TileProvider::~TileProvider() {
  // The header came from new and not from the library, so plain delete matches it. Its ROI and
  // tile descriptor are members and need no release.
  delete header_;
  std::lock_guard<std::mutex> lock(gSnapshotMutex);
  // Without this, a later provider created at the same address would inherit old snapshots.
  gSnapshots.erase(this);
}

uint8_t *TileProvider::tileAddress(int32_t tileX, int32_t tileY) const {
  // Indices must already be inside the grid. The buffers are not resized after construction, so a
  // tile keeps one address, which the RELEASE check depends on.
  return const_cast<uint8_t *>(tiles_[std::size_t(tileY) * cols_ + tileX].data());
}

void ZOX_STDCALL TileProvider::callback(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode) {
  static_cast<TileProvider *>(image->tileInfo->tileId)->onCall(image, tileX, tileY, mode);
}

void TileProvider::onCall(const ZoxImage *image, int32_t tileX, int32_t tileY, int32_t mode) {
  // Logged before the switch can change tileData, so a RELEASE event shows the address being
  // handed back.
  events_.push_back({tileX, tileY, mode, info_.tileData});
  std::ostringstream where;
  where << modeName(mode) << " of tile (" << tileX << ", " << tileY << ")";
  if (image->tileInfo != &info_)
    faults_.push_back(where.str() + ": the header names another tile descriptor");
  const bool inGrid = tileX >= 0 && tileX < cols_ && tileY >= 0 && tileY < rows_;
  const std::size_t index = inGrid ? std::size_t(tileY) * cols_ + tileX : 0;
  switch (mode) {
    case ZOX_TILE_READ:
    case ZOX_TILE_WRITE: {
      // Requests outside the grid are counted too and therefore shift the index that failRequest
      // refers to.
      const int32_t k = requests_++;
      // Cleared first, so that a refused request does not leave the previous tile's address in
      // place.
      info_.tileData = nullptr;
      if (!inGrid) {
        faults_.push_back(where.str() + ": outside the tile grid (or tiles not backed)");
        return;
      }
      if (k == failAt_) return;  // refused: tileData stays null
      // A second request is recorded as a fault but still granted; held_ counts it so that two
      // releases balance it.
      if (held_[index] > 0) faults_.push_back(where.str() + ": requested while already held");
      ++held_[index];
      // The whole buffer is copied, padding included, so a stray write outside the pixels is
      // noticed at release as well.
      if (mode == ZOX_TILE_READ) snapshotsOf(this).byTile[index] = tiles_[index];
      info_.tileData = tileAddress(tileX, tileY);
      return;
    }
    case ZOX_TILE_RELEASE:
      if (!inGrid) {
        faults_.push_back(where.str() + ": outside the tile grid");
        return;
      }
      if (held_[index] <= 0) {
        faults_.push_back(where.str() + ": not held");
        return;
      }
      // tileData holds just the latest tile handed out. After requesting A and then B, the caller
      // must put A's address back before releasing A.
      if (info_.tileData != tileAddress(tileX, tileY))
        faults_.push_back(where.str() + ": tileData does not hold that tile's address");
      --held_[index];
      {
        ReadSnapshots &snaps = snapshotsOf(this);
        auto it = snaps.byTile.find(index);
        // A tile requested only for WRITE has no snapshot, so changing it is no fault. With
        // several holds the snapshot stays until the last one ends.
        if (it != snaps.byTile.end()) {
          if (it->second != tiles_[index])
            faults_.push_back(where.str() + ": a tile held for READ was written");
          if (held_[index] == 0) snaps.byTile.erase(it);
        }
      }
      return;
    default:
      faults_.push_back(where.str() + ": unknown mode " + std::to_string(mode));
  }
}

// Changes nothing, so it can be called between operations. Recorded faults stay for the provider's
// lifetime, while "still held" entries reflect the present counts.
std::string TileProvider::protocolError() const {
  std::ostringstream os;
  for (const std::string &f : faults_) os << f << "; ";
  for (int32_t ty = 0; ty < rows_; ++ty)
    for (int32_t tx = 0; tx < cols_; ++tx)
      if (held_[std::size_t(ty) * cols_ + tx] > 0) os << "tile (" << tx << ", " << ty << ") still held; ";
  return os.str();
}

// Reverses the constructor's copy. Edge tiles are clipped to the image, so row padding in plain
// keeps its content. If no tiles were backed, plain is left as it was.
void TileProvider::toPlain(Image &plain) const {
  ZoxImage *p = plain.get();
  if (tiles_.empty()) return;
  const int32_t tw = info_.tileWidth, th = info_.tileHeight;
  const int32_t planes = planesOf(p);
  const int64_t sampleBits = p->depth & 0x7FFFFFFF;
  const int64_t pixelBits = sampleBits * (p->dataOrder == ZOX_PLANAR ? 1 : p->nChannels);
  const std::ptrdiff_t planeSize = std::ptrdiff_t(p->widthStep) * p->height;
  uint8_t *dst = static_cast<uint8_t *>(p->imageData);
  for (int32_t ty = 0; ty < rows_; ++ty) {
    for (int32_t tx = 0; tx < cols_; ++tx) {
      const uint8_t *tile = tileAddress(tx, ty);
      const int32_t x0 = tx * tw, y0 = ty * th;
      const int32_t w = std::min(tw, p->width - x0), h = std::min(th, p->height - y0);
      for (int32_t pl = 0; pl < planes; ++pl) {
        for (int32_t r = 0; r < h; ++r) {
          const uint8_t *s = tile + std::ptrdiff_t(pl) * tilePlaneStride_ + std::ptrdiff_t(r) * tileRowStep_;
          uint8_t *d = dst + pl * planeSize + std::ptrdiff_t(y0 + r) * p->widthStep;
          if (sampleBits == 1) {
            for (int32_t c = 0; c < w; ++c) {
              const int bitV = (s[c / 8] >> (7 - c % 8)) & 1;
              const uint8_t m = uint8_t(0x80u >> ((x0 + c) % 8));
              uint8_t &b = d[(x0 + c) / 8];
              // Neighbouring tiles can share this byte, so only the one bit is replaced.
              b = bitV ? uint8_t(b | m) : uint8_t(b & ~m);
            }
          } else {
            std::memcpy(d + x0 * pixelBits / 8, s, std::size_t(w * pixelBits / 8));
          }
        }
      }
    }
  }
}

}  // namespace zoxtest
