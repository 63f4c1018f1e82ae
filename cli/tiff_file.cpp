// TIFF files through libtiff: strips or tiles, contiguous or separate planes, 8/16-bit unsigned and 32-bit
// float; and the tile-by-tile reader and writer the streaming path uses.
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_formats.hpp"

namespace zoxcli {

// Moves pixels between TIFF files and memory, either as whole rasters or one tile at a time.
// tiffRead and TiffTileReader both open through tiffOpenRead and accept a file only if tiffInfo
// does; tiffWrite and TiffTileWriter share tiffSetFields. libtiff reports failures through a
// return value plus a callback, so tiffError stores the text per thread and the failing call's
// caller collects it with takeTiffMessage. Clearing that text before a call keeps an older message
// out of a new error.
struct TiffHandle {
  TIFF *tif;
};

namespace {

thread_local std::string tiffMessage;

// Each message replaces the one before, so an error shows the last thing libtiff said; text beyond
// 511 characters is cut.
void tiffError(const char *module, const char *fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tiffMessage = module ? std::string(module) + ": " + buf : std::string(buf);
}

// libtiff keeps its handlers for the whole process, so installing them once is enough. The null
// warning handler keeps warnings off stderr.
void installTiffHandlers() {
  static bool done = false;
  if (done) return;
  TIFFSetErrorHandler(tiffError);
  TIFFSetWarningHandler(nullptr);
  done = true;
}

// Empties the store as it reads it, so a message is used for one error only, and supplies a
// fallback text when libtiff gave none.
std::string takeTiffMessage() {
  std::string m = tiffMessage.empty() ? std::string("unknown libtiff failure") : tiffMessage;
  tiffMessage.clear();
  return m;
}

struct TiffCloser {
  void operator()(TIFF *t) const {
    if (t) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Returns an owning pointer, so an exception in later checks still closes the file.
TiffPtr tiffOpenRead(const std::string &path) {
  installTiffHandlers();
  // Open the file ourselves first so a missing file reads as such rather than as a libtiff message.
  openForReading(path);
  tiffMessage.clear();
  TIFF *t = TIFFOpen(path.c_str(), "rm");  // m: read, not map (mapped pages count as resident)
  if (!t) throw FileError(kExitBadInput, path, "corrupt or truncated TIFF: " + takeTiffMessage());
  return TiffPtr(t);
}

// Reads the tags and rejects what the readers below cannot handle. Callers may rely on 1 to 4
// channels, one of three depths, a positive size that fits int32_t and, for tiled files, positive
// tile sides that are multiples of 8.
FileInfo tiffInfo(TIFF *t, const std::string &path) {
  FileInfo fi;
  fi.format = Format::Tiff;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, fmt = SAMPLEFORMAT_UINT, photo = 0, planar = PLANARCONFIG_CONTIG, comp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  // These tags may be absent from a valid file; the Defaulted call then fills in the default the
  // standard gives.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &fmt);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
  // This tag has no default, and without it the meaning of the samples is unknown.
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo))
    throw FileError(kExitBadInput, path, "TIFF without a photometric interpretation");
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX)
    throw FileError(kExitBadInput, path, "TIFF size " + std::to_string(w) + "x" + std::to_string(h));
  fi.width = int32_t(w);
  fi.height = int32_t(h);
  fi.channels = spp;
  fi.planar = planar == PLANARCONFIG_SEPARATE;
  fi.tiled = TIFFIsTiled(t) != 0;
  if (fi.tiled) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    fi.tileWidth = int32_t(tw);
    fi.tileHeight = int32_t(th);
  }
  // A compression that libtiff does not know has no codec entry and is shown by its number.
  const TIFFCodec *codec = TIFFFindCODEC(comp);
  fi.compression = codec ? codec->name : "code " + std::to_string(comp);
  for (char &c : fi.compression) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Built before the depth test because the rejection message uses it too.
  std::string sf = fmt == SAMPLEFORMAT_IEEEFP ? "float" : fmt == SAMPLEFORMAT_INT ? "signed" : "unsigned";
  fi.detail = std::to_string(bps) + "-bit " + sf + ", " + (fi.planar ? "separate planes" : "contiguous") +
              ", " + (fi.tiled ? "tiles" : "strips");
  if (fmt == SAMPLEFORMAT_UINT && bps == 8)
    fi.depth = kDepth8U;
  else if (fmt == SAMPLEFORMAT_UINT && bps == 16)
    fi.depth = kDepth16U;
  else if (fmt == SAMPLEFORMAT_IEEEFP && bps == 32)
    fi.depth = kDepth32F;
  else
    throw FileError(kExitUnsupported, path,
                    "TIFF with " + std::to_string(bps) + "-bit " + sf +
                        " samples; 8- and 16-bit unsigned and 32-bit float are handled");
  if (photo == PHOTOMETRIC_PALETTE)
    throw FileError(kExitUnsupported, path,
                    "palette TIFF is not handled (gray, RGB and YUV-as-3-channel are)");
  if (photo == PHOTOMETRIC_YCBCR && comp == COMPRESSION_JPEG)
    throw FileError(kExitUnsupported, path, "JPEG-in-TIFF with YCbCr subsampling is not handled");
  if (photo != PHOTOMETRIC_MINISBLACK && photo != PHOTOMETRIC_RGB && photo != PHOTOMETRIC_MINISWHITE &&
      photo != PHOTOMETRIC_SEPARATED)
    throw FileError(kExitUnsupported, path, "TIFF photometric interpretation " + std::to_string(photo));
  if (spp < 1 || spp > 4) throw FileError(kExitUnsupported, path, std::to_string(spp) + " samples per pixel");
  uint16_t extra = 0;
  uint16_t *extraTypes = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0) {
    // Only the last extra sample is looked at, since the raster keeps alpha as its last channel.
    // The array belongs to libtiff and is not freed here.
    const uint16_t last = extraTypes[extra - 1];
    fi.alpha = last == EXTRASAMPLE_ASSOCALPHA || last == EXTRASAMPLE_UNASSALPHA;
  }
  if (fi.tiled && (fi.tileWidth % 8 || fi.tileHeight % 8 || fi.tileWidth <= 0 || fi.tileHeight <= 0))
    throw FileError(kExitUnsupported, path, "TIFF tile size is not a multiple of 8");
  return fi;
}

// Copies one decoded block (strip or tile) of `rows` x `cols` into the raster at (x0, y0); the block's
// rows are `blockRow` bytes apart and hold `samples` samples per pixel (1 for a separate plane).
void placeBlock(Raster &r, const uint8_t *block, int64_t blockRow, int32_t x0, int32_t y0, int32_t cols,
                int32_t rows, int plane, bool separate) {
  // Three layouts are possible: an interleaved block is copied row by row, a separate plane into a
  // planar raster likewise, and a separate plane into an interleaved raster sample by sample.
  const int sb = sampleBytes(r.depth);
  for (int32_t j = 0; j < rows && y0 + j < r.height; ++j) {
    // Tiles at the right and bottom edge reach past the image: at width 300, the 256-wide tile at
    // x0 = 256 gives only 44 columns.
    const int32_t n = std::min(cols, r.width - x0);
    const uint8_t *src = block + j * blockRow;
    if (!separate) {
      std::memcpy(r.row(y0 + j) + int64_t(x0) * r.channels * sb, src, size_t(n) * r.channels * sb);
    } else if (r.planar) {
      std::memcpy(r.row(y0 + j, plane) + int64_t(x0) * sb, src, size_t(n) * sb);
    } else {
      // Starts at the plane's own sample and steps by whole pixels: plane 1 of 8-bit RGB at x0 = 0
      // fills bytes 1, 4, 7 and so on.
      uint8_t *dst = r.row(y0 + j) + (int64_t(x0) * r.channels + plane) * sb;
      for (int32_t i = 0; i < n; ++i)
        std::memcpy(dst + int64_t(i) * r.channels * sb, src + int64_t(i) * sb, sb);
    }
  }
}

}  // namespace

// Decodes block by block through one reused buffer and lets placeBlock put each block in place.
// Without out it returns the description alone.
FileInfo tiffRead(const std::string &path, Raster *out, bool keepPlanar) {
  TiffPtr t = tiffOpenRead(path);
  FileInfo fi = tiffInfo(t.get(), path);
  if (!out) return fi;
  checkSize(path, fi.width, fi.height, fi.channels, fi.depth);
  // The planes stay separate only if the file has them and the caller asked for them; otherwise
  // placeBlock interleaves them.
  out->allocate(fi.width, fi.height, fi.channels, fi.depth, fi.alpha, fi.planar && keepPlanar);
  // A file with separate planes is read once per channel with one sample per pixel, a contiguous
  // file once with all samples: for RGB that is 3 and 1, or 1 and 3.
  const int planes = fi.planar ? fi.channels : 1;
  const int perPixel = fi.planar ? 1 : fi.channels;
  const int sb = sampleBytes(fi.depth);
  if (fi.tiled) {
    const int64_t tileRow = int64_t(fi.tileWidth) * perPixel * sb;
    std::vector<uint8_t> buf(size_t(TIFFTileSize(t.get())));
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < fi.height; y += fi.tileHeight)
        for (int32_t x = 0; x < fi.width; x += fi.tileWidth) {
          // Edge tiles are stored at full size, so one buffer of TIFFTileSize bytes fits each
          // tile.
          if (TIFFReadTile(t.get(), buf.data(), uint32_t(x), uint32_t(y), 0, uint16_t(p)) < 0)
            throw FileError(
                kExitBadInput, path,
                "damaged tile at " + std::to_string(x) + "," + std::to_string(y) + ": " + takeTiffMessage());
          placeBlock(*out, buf.data(), tileRow, x, y, fi.tileWidth, fi.tileHeight, p, fi.planar);
        }
  } else {
    std::vector<uint8_t> buf(size_t(TIFFScanlineSize(t.get())));
    // Planes form the outer loop so that the rows of a plane are read in rising order; compressed
    // strips cannot be entered at any row.
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < fi.height; ++y) {
        if (TIFFReadScanline(t.get(), buf.data(), uint32_t(y), uint16_t(p)) < 0)
          throw FileError(kExitBadInput, path,
                          "damaged data in row " + std::to_string(y) + ": " + takeTiffMessage());
        // A block of one row never advances to another, so its row distance can be 0.
        placeBlock(*out, buf.data(), 0, 0, y, fi.width, 1, p, fi.planar);
      }
  }
  uint16_t photo = 0;
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photo);
  if (photo == PHOTOMETRIC_MINISWHITE && fi.depth != kDepth32F) {  // stored inverted
    for (int p = 0; p < (out->planar ? out->channels : 1); ++p)
      for (int32_t y = 0; y < out->height; ++y) {
        uint8_t *row = out->row(y, p);
        if (fi.depth == kDepth8U) {
          for (int64_t i = 0; i < out->rowBytes(); ++i) row[i] = uint8_t(255 - row[i]);
        } else {
          // Samples go through memcpy because the row is addressed as bytes.
          for (int64_t i = 0; i < out->rowBytes(); i += 2) {
            uint16_t v;
            std::memcpy(&v, row + i, 2);
            v = uint16_t(65535 - v);
            std::memcpy(row + i, &v, 2);
          }
        }
      }
  }
  return fi;
}

namespace {

// Runs before the output is opened in both writers, so an unknown name creates no file.
uint16_t tiffCompressionCode(const std::string &name, const std::string &path) {
  if (name == "none") return COMPRESSION_NONE;
  if (name == "deflate") return COMPRESSION_ADOBE_DEFLATE;
  if (name == "lzw") return COMPRESSION_LZW;
  throw FileError(kExitUsage, path, "TIFF compression '" + name + "' (none, deflate or lzw)");
}

// Describes interleaved samples; tiffWrite changes the planar setting afterwards for a planar
// raster. The tags must be set before the first pixels are written.
void tiffSetFields(TIFF *t, int32_t w, int32_t h, int32_t ch, bool alpha, int32_t depth, uint16_t comp) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(ch));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(sampleBytes(depth) * 8));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
               uint16_t(depth == kDepth32F ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(ch >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
  TIFFSetField(t, TIFFTAG_COMPRESSION, comp);
  if (comp != COMPRESSION_NONE)
    TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(depth == kDepth32F ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL));
  const int colour = ch >= 3 ? 3 : 1;
  // Channels beyond gray or RGB must be declared as extra samples: 2 channels are gray plus one
  // extra, 4 are RGB plus one. Only the last can be marked as alpha.
  if (ch > colour) {
    std::vector<uint16_t> extra(size_t(ch - colour), EXTRASAMPLE_UNSPECIFIED);
    if (alpha) extra.back() = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
  }
}

// Classic TIFF has 32-bit offsets and ends at 4 GiB. Above 2 GiB of uncompressed samples the
// 64-bit form is chosen, which leaves room for tags and for data that grows under compression.
const char *tiffMode(int64_t bytes) { return bytes > (int64_t(1) << 31) ? "w8" : "w"; }

}  // namespace

// Writes each plane as tiles when a tile size is set, otherwise row by row in strips. On an
// exception TiffPtr closes the file, but the partial file stays for the caller to deal with.
void tiffWrite(const std::string &path, const Raster &r, const WriteOptions &o) {
  installTiffHandlers();
  const uint16_t comp = tiffCompressionCode(o.tiffCompression, path);
  tiffMessage.clear();
  TiffPtr t(TIFFOpen(path.c_str(), tiffMode(r.planeBytes() * (r.planar ? r.channels : 1))));
  if (!t) throw FileError(kExitOutput, path, "cannot create: " + takeTiffMessage());
  tiffSetFields(t.get(), r.width, r.height, r.channels, r.alpha, r.depth, comp);
  // Replaces the contiguous setting that tiffSetFields has just made.
  if (r.planar) TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_SEPARATE));
  const int planes = r.planar ? r.channels : 1;
  if (o.tileSize > 0) {
    const int32_t ts = o.tileSize;
    TIFFSetField(t.get(), TIFFTAG_TILEWIDTH, uint32_t(ts));
    TIFFSetField(t.get(), TIFFTAG_TILELENGTH, uint32_t(ts));
    const int64_t tileRow =
        r.planar ? int64_t(ts) * sampleBytes(r.depth) : int64_t(ts) * r.channels * sampleBytes(r.depth);
    std::vector<uint8_t> tile(size_t(tileRow * ts));
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < r.height; y += ts)
        for (int32_t x = 0; x < r.width; x += ts) {
          // Clears what the previous tile left, so the part of an edge tile outside the image
          // holds zeros.
          std::fill(tile.begin(), tile.end(), 0);
          const int64_t pix = r.planar ? sampleBytes(r.depth) : int64_t(r.channels) * sampleBytes(r.depth);
          // Copies only what lies inside the image: at width 300 with 256-pixel tiles, the second
          // tile of a row takes 44 pixels and the rest stays zero.
          for (int32_t j = 0; j < ts && y + j < r.height; ++j)
            std::memcpy(tile.data() + j * tileRow, r.row(y + j, p) + x * pix,
                        size_t(std::min(ts, r.width - x) * pix));
          if (TIFFWriteTile(t.get(), tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(p)) < 0)
            throw FileError(kExitOutput, path, "write failed: " + takeTiffMessage());
        }
  } else {
    // With 0 as the request, libtiff picks the number of rows per strip itself.
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
    // libtiff's predictor works in the buffer it is given: each row goes through a copy.
    std::vector<uint8_t> row(size_t(r.rowBytes()));
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < r.height; ++y) {
        std::memcpy(row.data(), r.row(y, p), row.size());
        if (TIFFWriteScanline(t.get(), row.data(), uint32_t(y), uint16_t(p)) < 0)
          throw FileError(kExitOutput, path, "write failed: " + takeTiffMessage());
      }
  }
  // TIFFClose returns nothing, so the file is flushed first to learn of a failed write. From here
  // the handle is closed by hand, on both paths.
  TIFF *raw = t.release();
  tiffMessage.clear();
  if (!TIFFFlush(raw)) {
    TIFFClose(raw);
    throw FileError(kExitOutput, path, "write failed: " + takeTiffMessage());
  }
  TIFFClose(raw);
}

// ---- tiled TIFF streaming -------------------------------------------------------------------------------
TiffTileReader::TiffTileReader(const std::string &path) : path_(path) {
  // Until the handle is passed on below, the local pointer owns the file and closes it if a check
  // throws.
  TiffPtr t = tiffOpenRead(path);
  info_ = tiffInfo(t.get(), path);
  if (!info_.tiled) throw FileError(kExitUnsupported, path, "not a tiled TIFF");
  tif_ = new TiffHandle{t.release()};
  // One plane's tile is held here while readTile interleaves it; contiguous files need no such
  // buffer.
  if (info_.planar) plane_.resize(size_t(TIFFTileSize(tif_->tif)));
}

TiffTileReader::~TiffTileReader() {
  if (tif_) TIFFClose(tif_->tif);
  delete tif_;
}

// Size of the buffer readTile fills: a full tile with all channels, also for separate planes and
// edge tiles. A 256x256 RGB tile of 16 bits takes 393216 bytes.
int64_t TiffTileReader::tileBytes() const {
  return int64_t(info_.tileWidth) * info_.tileHeight * info_.channels * sampleBytes(info_.depth);
}

// Takes tile indices, not pixels: tile (2, 1) of 256x256 tiles starts at pixel (512, 256). out
// must have room for tileBytes() bytes and receives interleaved samples.
void TiffTileReader::readTile(int32_t tx, int32_t ty, uint8_t *out) {
  const uint32_t x = uint32_t(tx) * uint32_t(info_.tileWidth), y = uint32_t(ty) * uint32_t(info_.tileHeight);
  // Builds the exception for the caller to throw, so both read calls share one message.
  auto fail = [&]() {
    return FileError(
        kExitBadInput, path_,
        "damaged tile at " + std::to_string(x) + "," + std::to_string(y) + ": " + takeTiffMessage());
  };
  // A contiguous tile already has the wanted layout and is decoded straight into out.
  if (!info_.planar) {
    if (TIFFReadTile(tif_->tif, out, x, y, 0, 0) < 0) throw fail();
    return;
  }
  const int sb = sampleBytes(info_.depth);
  const int64_t pixels = int64_t(info_.tileWidth) * info_.tileHeight;
  for (int p = 0; p < info_.channels; ++p) {
    if (TIFFReadTile(tif_->tif, plane_.data(), x, y, 0, uint16_t(p)) < 0) throw fail();
    // Spreads one plane over the pixels: with 3 channels, sample i of plane p becomes sample i * 3
    // + p of the output.
    for (int64_t i = 0; i < pixels; ++i)
      std::memcpy(out + (i * info_.channels + p) * sb, plane_.data() + i * sb, size_t(sb));
  }
}

TiffTileWriter::TiffTileWriter(const std::string &path, int32_t width, int32_t height, int32_t channels,
                               bool alpha, int32_t depth, int32_t tileWidth, int32_t tileHeight,
                               const std::string &compression)
    : path_(path) {
  installTiffHandlers();
  const uint16_t comp = tiffCompressionCode(compression, path);
  // A tile is always passed on at full size, so this one number serves for each writeTile call.
  tileBytes_ = int64_t(tileWidth) * tileHeight * channels * sampleBytes(depth);
  tiffMessage.clear();
  // The mode is chosen from the uncompressed size, in 64-bit arithmetic because the product can
  // exceed 32 bits.
  TIFF *t = TIFFOpen(path.c_str(), tiffMode(int64_t(width) * height * channels * sampleBytes(depth)));
  if (!t) throw FileError(kExitOutput, path, "cannot create: " + takeTiffMessage());
  // From here close() or the destructor has to release both the libtiff handle and this wrapper.
  tif_ = new TiffHandle{t};
  tiffSetFields(t, width, height, channels, alpha, depth, comp);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tileWidth));
  TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tileHeight));
}

// Takes tile indices as readTile does; pixels must hold a full tile of interleaved samples, even
// at the image's edge.
void TiffTileWriter::writeTile(int32_t tx, int32_t ty, const uint8_t *pixels) {
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif_->tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif_->tif, TIFFTAG_TILELENGTH, &th);
  // libtiff numbers tiles row by row: with 3 tiles across, tile (1, 2) has index 2 * 3 + 1 = 7.
  const uint32_t index = TIFFComputeTile(tif_->tif, uint32_t(tx) * tw, uint32_t(ty) * th, 0, 0);
  if (TIFFWriteEncodedTile(tif_->tif, index, const_cast<uint8_t *>(pixels), tmsize_t(tileBytes_)) < 0)
    throw FileError(kExitOutput, path_, "write failed: " + takeTiffMessage());
}

// Finishes the file and is the place where a late write error is thrown. A second call does
// nothing.
void TiffTileWriter::close() {
  if (!tif_) return;
  tiffMessage.clear();
  const int ok = TIFFFlush(tif_->tif);
  TIFFClose(tif_->tif);
  delete tif_;
  // Cleared before the throw below, so the destructor does not close the file again.
  tif_ = nullptr;
  if (!ok) throw FileError(kExitOutput, path_, "write failed: " + takeTiffMessage());
}

// Releases the file if close() was not called, for example after an exception. It does not report
// errors, so a caller that needs the result has to call close().
TiffTileWriter::~TiffTileWriter() {
  if (tif_) {
    TIFFClose(tif_->tif);
    delete tif_;
  }
}

}  // namespace zoxcli
