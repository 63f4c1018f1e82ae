// The images an operation reads and writes: source files (whole or streamed), outputs (in memory, onto an
// existing image or tile by tile), the mask, and writing the result.
#include <cstring>

#include "guarded_output.hpp"
#include "library_reports.hpp"
#include "operation.hpp"

namespace zoxcli {

// Prepares both ends of an operation as headers the library can work on, each backed either by a
// raster in memory or by a tile object. loadSource and makeDest choose the backing, and later code
// tests the tiles pointer to learn which one is in use. attachMask needs the destination's header
// and region to be set already. writeDest goes last and takes the pixels from the backing that was
// chosen.
ImageShape shapeOf(const Raster &r) { return {r.width, r.height, r.channels, r.depth, r.alpha, r.planar}; }

void loadSource(SourceImage &src, const std::string &path, const Options &o, bool yuv, bool keepPlanar) {
  src.path = path;
  const Format f = sniffFormat(path);
  if (f == Format::Tiff && !o.inMemory) {
    FileInfo fi = probeImage(path);
    if (fi.tiled) {
      src.tiles = std::make_unique<TiffTileSource>(std::make_unique<TiffTileReader>(path), o.cacheBytes);
      // TiffTileReader interleaves separate planes as it reads, so the shape is non-planar
      // whatever the file holds.
      src.shape = {fi.width, fi.height, fi.channels, fi.depth, fi.alpha, false};
      src.header = makeHeader(src.shape, yuv, nullptr, src.tiles->tileInfo());
      return;
    }
  }
  src.raster = readImage(path, keepPlanar);
  src.shape = shapeOf(src.raster);
  // The header is given a pointer into the raster's buffer, so that buffer must not be reallocated
  // while the header is in use.
  src.header = makeHeader(src.shape, yuv, src.raster.data.data(), nullptr);
}

void makeDest(DestImage &dst, const std::string &path, const ImageShape &shape, const Options &o,
              const SourceImage *src, const Invocation &in, bool yuv) {
  dst.path = path;
  dst.format = formatForOutput(path);
  dst.shape = shape;
  int32_t tile = o.tile;
  // Without --tile, a streamed source with a .tif output makes the output tiled as well, with the
  // source's tile width used for both sides.
  if (!tile && src && src->tiles && dst.format == Format::Tiff) tile = src->tiles->tileInfo()->tileWidth;
  if (tile) {
    if (dst.format != Format::Tiff) throw UsageError("--tile: tiled output must be a .tif file");
    if (tile % 16 != 0 || tile <= 0)
      throw UsageError("--tile: the tile size must be a positive multiple of 16");
    if (o.outDepth && o.outDepth != shape.depth) throw UsageError("--depth: not available for tiled output");
    if (in.has("onto")) throw UsageError("--onto: not available for tiled output");
    dst.shape.planar = false;
    dst.tiles = std::make_unique<ScratchTileSink>(path, shape.width, shape.height, shape.channels,
                                                  shape.alpha, shape.depth, tile, tile, o.cacheBytes);
    dst.tiles->setOpaqueAlpha(shape.alpha);
    dst.header = makeHeader(dst.shape, yuv, nullptr, dst.tiles->tileInfo());
    return;
  }
  if (in.has("onto")) {
    const std::string onto = in.get("onto");
    Raster r = readImage(onto);
    // The output takes the --onto image's size; its pixels outside the written region stay.
    if (r.channels != shape.channels || r.depth != shape.depth || r.planar != shape.planar)
      throw FileError(kExitMismatch, onto,
                      "--onto image is " + std::to_string(r.width) + "x" + std::to_string(r.height) + ", " +
                          std::to_string(r.channels) + " channel(s), " + std::to_string(r.depth) +
                          "-bit; the output needs " + std::to_string(shape.channels) + " channel(s), " +
                          std::to_string(shape.depth) + "-bit");
    // The header below is built from dst.shape, so the shape has to take the loaded raster's size
    // before that.
    dst.shape.width = r.width;
    dst.shape.height = r.height;
    r.alpha = shape.alpha;
    dst.raster = std::move(r);
  } else {
    // Rows are rounded up to 4 bytes: 5 RGB pixels of 8 bits need 15 bytes, and (15 + 3) & ~3
    // gives 16. The arithmetic is 64-bit so that the INT32_MAX test sees the true size.
    const int64_t row =
        (int64_t(shape.width) * (shape.planar ? 1 : shape.channels) * sampleBytes(shape.depth) + 3) &
        ~int64_t(3);
    if (row * shape.height * (shape.planar ? shape.channels : 1) > INT32_MAX)
      throw UsageError(std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                       " output is too large for memory; write a .tif with --tile 256");
    dst.raster.allocate(shape.width, shape.height, shape.channels, shape.depth, shape.alpha, shape.planar);
    // Operations leave an alpha channel out; a fresh output is opaque rather than transparent.
    if (shape.alpha && !shape.planar)
      for (int32_t y = 0; y < shape.height; ++y)
        fillOpaqueAlpha(dst.raster.row(y), shape.width, shape.channels, shape.depth);
  }
  dst.header = makeHeader(dst.shape, yuv, dst.raster.data.data(), nullptr);
}

// Packs an 8-bit gray image into a one-bit mask the size of the whole output, not of its region.
// Any nonzero gray value sets the bit, so 1 counts as much as 255.
void attachMask(DestImage &dst, const std::string &path) {
  Raster m = readImage(path);
  if (m.depth != kDepth8U || m.channels != 1)
    throw FileError(kExitMismatch, path,
                    "a mask must be an 8-bit gray image; this one has " + std::to_string(m.channels) +
                        " channel(s) of " + std::to_string(m.depth) + " bits");
  if (m.width != dst.shape.width || m.height != dst.shape.height)
    throw FileError(kExitMismatch, path,
                    "mask is " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                        ", the output is " + std::to_string(dst.shape.width) + "x" +
                        std::to_string(dst.shape.height));
  auto mask = std::make_unique<Header>();
  mask->image = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", 0, 0, 4, m.width, m.height, nullptr,
                                     nullptr, 0, nullptr);
  if (!mask->image) throw HeaderRefused{};
  // Bits start cleared because the loop below only sets them.
  mask->maskBits.assign(size_t(mask->image->dataSize), 0);
  for (int32_t y = 0; y < m.height; ++y) {
    uint8_t *bits = mask->maskBits.data() + int64_t(y) * mask->image->widthStep;
    const uint8_t *row = m.row(y);
    // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with 0x80 >> 2, which is 0x20.
    for (int32_t x = 0; x < m.width; ++x)
      if (row[x]) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  mask->image->imageData = mask->maskBits.data();
  // The mask gets the same rectangle as the output, so that both regions cover the same pixels.
  if (dst.header->image->roi) {
    const ZoxROI &r = *dst.header->image->roi;
    zoxSetROI(&mask->roi, 0, r.xOffset, r.yOffset, r.width, r.height);
    mask->image->roi = &mask->roi;
  }
  dst.header->image->maskImage = mask->image;
  // The destination header takes ownership of the mask. Moving the unique_ptr leaves the Header
  // object where it is, so the pointers into it set above stay valid.
  dst.header->mask = std::move(mask);
}

namespace {

// Returns a copy with the samples of each pixel side by side. With 3 channels of 8 bits, plane 1
// at x = 2 goes to byte 2 * 3 + 1 = 7 of its row.
Raster interleaved(const Raster &r) {
  if (!r.planar) return r;
  Raster o;
  o.allocate(r.width, r.height, r.channels, r.depth, r.alpha, false);
  const int sb = sampleBytes(r.depth);
  for (int p = 0; p < r.channels; ++p)
    for (int32_t y = 0; y < r.height; ++y)
      for (int32_t x = 0; x < r.width; ++x)
        std::memcpy(o.row(y) + (int64_t(x) * r.channels + p) * sb, r.row(y, p) + int64_t(x) * sb, size_t(sb));
  return o;
}

}  // namespace

void writeDest(DestImage &dst, const Options &o) {
  if (dst.tiles) {
    // A failure the sink has kept is thrown before writeNamed starts, so no file is written from
    // incomplete tiles.
    if (const FileError *f = dst.tiles->failure()) throw *f;
    writeNamed(dst.path,
               [&](const std::string &temp) { dst.tiles->writeTiff(temp, o.write.tiffCompression); });
  } else {
    Raster r = interleaved(dst.raster);
    // Depth conversion works on the interleaved copy, so dst.raster keeps its own depth.
    if (o.outDepth) r = convertDepth(r, o.outDepth);
    writeNamed(dst.path, [&](const std::string &temp) { writeImage(temp, dst.format, r, o.write); });
  }
}

}  // namespace zoxcli
