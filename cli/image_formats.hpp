// The per-format readers and writers behind image_io.hpp, and the file helpers they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "image_io.hpp"

namespace zoxcli {

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for reading; a file that cannot be opened is an unreadable input.
FilePtr openForReading(const std::string &path);

// Refuses sizes an in-memory image cannot have: no pixels, or a data block past 32 bits.
void checkSize(const std::string &path, int64_t w, int64_t h, int64_t ch, int32_t depth);

bool hostIsLittleEndian();

// Each reader returns the file's description; with `out` it also reads every pixel into it.
FileInfo pngRead(const std::string &path, Raster *out);
void pngWrite(const std::string &path, const Raster &r);

FileInfo jpegRead(const std::string &path, Raster *out);
void jpegWrite(const std::string &path, const Raster &r, int quality);

FileInfo pnmRead(const std::string &path, Raster *out);
void pnmWrite(const std::string &path, const Raster &r);

// keepPlanar: a file with separate planes stays in plane order.
FileInfo tiffRead(const std::string &path, Raster *out, bool keepPlanar);
void tiffWrite(const std::string &path, const Raster &r, const WriteOptions &o);

}  // namespace zoxcli
