// Image files in and out of memory: PNG, JPEG, PNM and TIFF through the system libraries.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zoxcli {

// Exit codes of the command (also the classes of file errors).
enum ExitCode : int {
  kExitOk = 0,
  kExitLibrary = 1,      // the library reported a failure
  kExitUsage = 2,        // the command line is wrong
  kExitBadInput = 3,     // an input cannot be read: missing, not an image, corrupt, truncated
  kExitUnsupported = 4,  // an input is an image of a kind the command does not handle
  kExitMismatch = 5,     // inputs that must fit together do not (mask, --onto, YUV layout)
  kExitOutput = 6,       // the output cannot be written
};

// A failure that names the file and the problem; `code` is the exit code it leads to.
struct FileError : std::runtime_error {
  FileError(int code, const std::string &file, const std::string &problem)
      : std::runtime_error(file + ": " + problem), code(code), problem(problem) {}
  int code;
  std::string problem;
};

enum class Format { Png, Jpeg, Pnm, Tiff };

// Sample kinds the command reads and writes (values are the library's depth codes).
enum SampleDepth : int32_t { kDepth8U = 8, kDepth16U = 16, kDepth32F = 32 };

inline int sampleBytes(int32_t depth) { return depth == kDepth8U ? 1 : depth == kDepth16U ? 2 : 4; }

// Pixels in memory, laid out as the library lays out a header with 4-byte row alignment:
// pixel order (or one plane per channel when `planar`), rows `rowStep` bytes apart, samples in host order.
struct Raster {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  bool alpha = false;  // the last channel is alpha
  int32_t depth = kDepth8U;
  bool planar = false;
  int64_t rowStep = 0;
  std::vector<uint8_t> data;

  void allocate(int32_t w, int32_t h, int32_t ch, int32_t d, bool hasAlpha = false, bool isPlanar = false);
  int64_t rowBytes() const { return int64_t(width) * (planar ? 1 : channels) * sampleBytes(depth); }
  int64_t planeBytes() const { return rowStep * height; }
  uint8_t *row(int32_t y, int32_t plane = 0) { return data.data() + plane * planeBytes() + y * rowStep; }
  const uint8_t *row(int32_t y, int32_t plane = 0) const {
    return data.data() + plane * planeBytes() + y * rowStep;
  }
  bool samePixels(const Raster &o) const;  // size, layout and every processed byte (row padding ignored)
};

// What `zox info` prints and what the tiled path needs to know before reading pixels.
struct FileInfo {
  Format format = Format::Png;
  int32_t width = 0, height = 0, channels = 0;
  bool alpha = false;
  int32_t depth = kDepth8U;
  bool tiled = false;  // TIFF tiles
  int32_t tileWidth = 0, tileHeight = 0;
  bool planar = false;  // TIFF planes
  std::string compression;
  std::string detail;  // colour type, maxval, photometric, ...
};

const char *formatName(Format f);
// The format a file holds, from its first bytes.
Format sniffFormat(const std::string &path);
// The format an output file gets, from its extension (.png .jpg .jpeg .pgm .ppm .pnm .pam .tif .tiff).
Format formatForOutput(const std::string &path);

FileInfo probeImage(const std::string &path);
// Reads every pixel. keepPlanar: a TIFF with separate planes stays in plane order.
Raster readImage(const std::string &path, bool keepPlanar = false);

struct WriteOptions {
  int jpegQuality = 95;
  std::string tiffCompression = "deflate";  // none, deflate, lzw
  int32_t tileSize = 0;                     // TIFF tiles of this size instead of strips
};
// Writes `r` to `path` in `format` directly (no temporary; see OutputFile).
void writeImage(const std::string &path, Format format, const Raster &r, const WriteOptions &options);

// Sets the last channel of `count` pixel-order pixels to the depth's maximum (1.0 for floats): opaque.
void fillOpaqueAlpha(uint8_t *pixels, int64_t count, int32_t channels, int32_t depth);

// Sample conversion for --depth: 8U <-> 16U by 257, integers <-> 32F as v / max (floats clamped and rounded).
Raster convertDepth(const Raster &r, int32_t depth);

// An output written to a temporary in the same folder and renamed over the target only when committed;
// destroying it uncommitted removes the temporary, so no partial output is ever left.
class OutputFile {
 public:
  explicit OutputFile(const std::string &target);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  const std::string &tempPath() const { return temp_; }
  const std::string &target() const { return target_; }
  void commit();

 private:
  std::string target_, temp_;
  bool done_ = false;
};

// Tiled TIFF access for the streaming path.
struct TiffHandle;  // libtiff's TIFF, kept out of this header

class TiffTileReader {
 public:
  explicit TiffTileReader(const std::string &path);
  ~TiffTileReader();
  TiffTileReader(const TiffTileReader &) = delete;
  TiffTileReader &operator=(const TiffTileReader &) = delete;
  const FileInfo &info() const { return info_; }
  int64_t tileBytes() const;  // one tile in pixel order, rows tileWidth * channels * sample bytes
  int32_t tilesAcross() const { return (info_.width + info_.tileWidth - 1) / info_.tileWidth; }
  int32_t tilesDown() const { return (info_.height + info_.tileHeight - 1) / info_.tileHeight; }
  // Reads tile (tx, ty) into `out` (tileBytes() long, pixel order); throws FileError on a damaged tile.
  void readTile(int32_t tx, int32_t ty, uint8_t *out);

 private:
  std::string path_;
  TiffHandle *tif_ = nullptr;
  FileInfo info_;
  std::vector<uint8_t> plane_;  // one plane tile when the file keeps separate planes
};

class TiffTileWriter {
 public:
  // Writes to `path` (already the temporary); `bigTiff` when the file may pass 4 GB.
  TiffTileWriter(const std::string &path, int32_t width, int32_t height, int32_t channels, bool alpha,
                 int32_t depth, int32_t tileWidth, int32_t tileHeight, const std::string &compression);
  ~TiffTileWriter();
  TiffTileWriter(const TiffTileWriter &) = delete;
  TiffTileWriter &operator=(const TiffTileWriter &) = delete;
  void writeTile(int32_t tx, int32_t ty, const uint8_t *pixels);  // tileBytes long, pixel order
  void close();

 private:
  std::string path_;
  TiffHandle *tif_ = nullptr;
  int64_t tileBytes_ = 0;
};

}  // namespace zoxcli
