// Image files in and out of memory: format detection, the raster, sample conversions, and the dispatch to
// the PNG (libpng), JPEG (libjpeg-turbo), TIFF (libtiff) and PNM (header by hand) files.
#include "image_io.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image_formats.hpp"

namespace zoxcli {

// Moves images between files and Raster memory, picking the per-format code by a file's first
// bytes when reading and by the output name's extension when writing. probeImage and readImage go
// through the same readers, with a null raster for the description alone and a real one for the
// pixels. Problems with a file leave as FileError, whose code becomes the exit code. The size
// check, the allocation and the conversions share one layout: rows rounded up to 4 bytes, and
// planes one after another when planar.
bool hostIsLittleEndian() {
  const uint16_t one = 1;
  uint8_t b;
  std::memcpy(&b, &one, 1);
  return b == 1;
}

FilePtr openForReading(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) throw FileError(kExitBadInput, path, std::string("cannot open: ") + std::strerror(errno));
  return FilePtr(f);
}

void checkSize(const std::string &path, int64_t w, int64_t h, int64_t ch, int32_t depth) {
  if (w <= 0 || h <= 0) throw FileError(kExitBadInput, path, "image has no pixels (width or height is 0)");
  // In-memory images are described by the library's headers, whose data size is a 32-bit count.
  const int64_t row = (w * ch * sampleBytes(depth) + 3) & ~int64_t(3);
  // The width test comes first, so row * h is worked out only for widths up to 33554431. With four
  // float channels such a row stays under 2^29 bytes, and its product with a 32-bit height fits
  // int64_t.
  if (w > INT32_MAX / 64 || row * h > INT32_MAX)
    throw FileError(kExitUnsupported, path,
                    std::to_string(w) + "x" + std::to_string(h) +
                        " is too large to hold in memory; store it as a tiled TIFF (zox copy --tile 256) "
                        "and the command streams it");
}

void Raster::allocate(int32_t w, int32_t h, int32_t ch, int32_t d, bool hasAlpha, bool isPlanar) {
  width = w;
  height = h;
  channels = ch;
  depth = d;
  alpha = hasAlpha;
  planar = isPlanar;
  // rowBytes() reads the fields assigned above, so this must follow them. A 5-pixel RGB row of
  // 8-bit samples has 15 bytes and gets a step of 16.
  rowStep = (rowBytes() + 3) & ~int64_t(3);
  // Old contents are dropped and everything, row padding included, starts at zero.
  data.assign(size_t(rowStep * h * (planar ? ch : 1)), 0);
}

bool Raster::samePixels(const Raster &o) const {
  if (width != o.width || height != o.height || channels != o.channels || depth != o.depth ||
      planar != o.planar || alpha != o.alpha)
    return false;
  // Rows are compared one by one because padding may differ. The test is on bytes, so floats 0.0
  // and -0.0 count as different.
  for (int p = 0; p < (planar ? channels : 1); ++p)
    for (int32_t y = 0; y < height; ++y)
      if (std::memcmp(row(y, p), o.row(y, p), size_t(rowBytes())) != 0) return false;
  return true;
}

const char *formatName(Format f) {
  switch (f) {
    case Format::Png:
      return "PNG";
    case Format::Jpeg:
      return "JPEG";
    case Format::Pnm:
      return "PNM";
    case Format::Tiff:
      return "TIFF";
  }
  return "?";
}

Format sniffFormat(const std::string &path) {
  FilePtr f = openForReading(path);
  unsigned char m[8] = {};
  // A file shorter than 8 bytes is allowed here; each test below first checks that n covers the
  // bytes it looks at.
  const size_t n = std::fread(m, 1, sizeof m, f.get());
  if (n == 0) throw FileError(kExitBadInput, path, "empty file");
  if (n >= 8 && std::memcmp(m, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
  if (n >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF) return Format::Jpeg;
  // "II" marks little-endian and "MM" big-endian files, so the version number's bytes swap places:
  // 42 is classic TIFF, 43 is BigTIFF.
  if (n >= 4 && ((m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) && m[3] == 0) ||
                 (m[0] == 'M' && m[1] == 'M' && m[2] == 0 && (m[3] == 42 || m[3] == 43))))
    return Format::Tiff;
  if (n >= 2 && m[0] == 'P' && m[1] >= '1' && m[1] <= '7') return Format::Pnm;
  throw FileError(kExitBadInput, path, "not an image file the command knows (PNG, JPEG, PNM or TIFF)");
}

Format formatForOutput(const std::string &path) {
  // The last dot of the whole path counts, so "a.b/out" yields the extension "b/out" and is
  // refused like a name with no dot.
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return Format::Png;
  if (ext == "jpg" || ext == "jpeg") return Format::Jpeg;
  if (ext == "pgm" || ext == "ppm" || ext == "pnm") return Format::Pnm;
  if (ext == "tif" || ext == "tiff") return Format::Tiff;
  throw FileError(kExitUsage, path, "unknown output extension (use .png, .jpg, .pgm/.ppm/.pnm or .tif)");
}

FileInfo probeImage(const std::string &path) {
  switch (sniffFormat(path)) {
    case Format::Png:
      return pngRead(path, nullptr);
    case Format::Jpeg:
      return jpegRead(path, nullptr);
    case Format::Pnm:
      return pnmRead(path, nullptr);
    case Format::Tiff:
      return tiffRead(path, nullptr, false);
  }
  throw FileError(kExitBadInput, path, "unknown format");
}

Raster readImage(const std::string &path, bool keepPlanar) {
  Raster r;
  switch (sniffFormat(path)) {
    case Format::Png:
      pngRead(path, &r);
      break;
    case Format::Jpeg:
      jpegRead(path, &r);
      break;
    case Format::Pnm:
      pnmRead(path, &r);
      break;
    case Format::Tiff:
      tiffRead(path, &r, keepPlanar);
      break;
  }
  return r;
}

void writeImage(const std::string &path, Format format, const Raster &r, const WriteOptions &options) {
  // The other writers take each row as complete pixels, so plane-order data is stopped before a
  // file is opened.
  if (r.planar && format != Format::Tiff)
    throw FileError(kExitOutput, path, "plane-order pixels can only be written as TIFF");
  switch (format) {
    case Format::Png:
      return pngWrite(path, r);
    case Format::Jpeg:
      return jpegWrite(path, r, options.jpegQuality);
    case Format::Pnm:
      return pnmWrite(path, r);
    case Format::Tiff:
      return tiffWrite(path, r, options);
  }
}

void fillOpaqueAlpha(uint8_t *pixels, int64_t count, int32_t channels, int32_t depth) {
  const int sb = sampleBytes(depth);
  const uint16_t max16 = 65535;
  const float one = 1.0f;
  for (int64_t i = 0; i < count; ++i) {
    // Pixels are taken as tightly packed: with 4 channels of 8 bits, the alpha of pixel 2 is byte
    // 2 * 4 + 3 = 11. A caller whose rows have padding must pass them one row at a time.
    uint8_t *a = pixels + (i * channels + channels - 1) * sb;
    if (depth == kDepth8U)
      *a = 255;
    else if (depth == kDepth16U)
      std::memcpy(a, &max16, 2);
    else
      std::memcpy(a, &one, 4);
  }
}

Raster convertDepth(const Raster &r, int32_t depth) {
  if (r.depth == depth) return r;
  Raster o;
  o.allocate(r.width, r.height, r.channels, depth, r.alpha, r.planar);
  // Samples in one row of one plane; the padding after them is not converted.
  const int64_t n = int64_t(r.width) * (r.planar ? 1 : r.channels);
  auto load = [&](const uint8_t *row, int64_t i) -> double {
    if (r.depth == kDepth8U) return row[i];
    if (r.depth == kDepth16U) {
      uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      return v;
    }
    float v;
    std::memcpy(&v, row + 4 * i, 4);
    return v;
  };
  const double inMax = r.depth == kDepth8U ? 255.0 : r.depth == kDepth16U ? 65535.0 : 1.0;
  const double outMax = depth == kDepth8U ? 255.0 : depth == kDepth16U ? 65535.0 : 1.0;
  for (int p = 0; p < (r.planar ? r.channels : 1); ++p)
    for (int32_t y = 0; y < r.height; ++y) {
      const uint8_t *src = r.row(y, p);
      uint8_t *dst = o.row(y, p);
      for (int64_t i = 0; i < n; ++i) {
        const double v = load(src, i);
        if (depth == kDepth32F) {
          // Integers are divided by their own maximum, so 8-bit 51 becomes 0.2. Equal depths
          // returned early, so the input here is an integer kind.
          const float f = float(v / inMax);
          std::memcpy(dst + 4 * i, &f, 4);
          continue;
        }
        double s;
        if (r.depth == kDepth32F)
          s = std::nearbyint(std::min(std::max(v, 0.0), 1.0) * outMax);
        else if (r.depth == kDepth8U)  // 8 -> 16: exact multiple
          s = v * 257.0;
        else  // 16 -> 8: nearest
          s = std::floor((v + 128.0) / 257.0);
        if (depth == kDepth8U) {
          dst[i] = uint8_t(s);
        } else {
          const uint16_t u = uint16_t(s);
          std::memcpy(dst + 2 * i, &u, 2);
        }
      }
    }
  return o;
}

}  // namespace zoxcli
