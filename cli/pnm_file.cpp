// PNM files, header parsed by hand: binary P5 gray and P6 RGB, 8 or 16 bits (big-endian samples).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_formats.hpp"

namespace zoxcli {

namespace {

// Reads and writes binary PNM images, one row at a time. pnmHeader leaves the stream at the first
// pixel byte, pnmInfo turns the parsed numbers into a FileInfo, and pnmRead stops there unless a
// raster is wanted. Samples of 16 bits are converted between the file's byte order and the host's
// in both directions.
struct PnmHeader {
  int channels = 0;
  int64_t width = 0, height = 0, maxval = 0;
};

PnmHeader pnmHeader(FILE *f, const std::string &path) {
  int m0 = std::fgetc(f), m1 = std::fgetc(f);
  if (m0 != 'P' || (m1 != '5' && m1 != '6')) {
    // The other PNM types get their own message and exit code, apart from files that are not PNM
    // at all.
    if (m0 == 'P' && m1 >= '1' && m1 <= '7')
      throw FileError(
          kExitUnsupported, path,
          std::string("PNM type P") + char(m1) + " is not handled (binary P5 gray and P6 RGB are)");
    throw FileError(kExitBadInput, path, "not a PNM file");
  }
  PnmHeader h;
  h.channels = m1 == '5' ? 1 : 3;
  // The header gives its numbers in this order, so one loop can parse all three.
  int64_t *fields[3] = {&h.width, &h.height, &h.maxval};
  // c is one byte of lookahead kept across the loop: the byte that ends a number is where the
  // search for the next one starts.
  int c = std::fgetc(f);
  for (int64_t *field : fields) {
    for (;;) {  // whitespace and comments
      if (c == '#') {
        while (c != '\n' && c != EOF) c = std::fgetc(f);
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        c = std::fgetc(f);
      } else {
        break;
      }
    }
    if (c < '0' || c > '9') throw FileError(kExitBadInput, path, "damaged PNM header (expected a number)");
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      // Testing after each digit keeps v small enough that v * 10 + 9 cannot overflow 64 bits, and
      // lets pnmInfo narrow to int32_t without loss.
      if (v > INT32_MAX) throw FileError(kExitBadInput, path, "damaged PNM header (number too large)");
      c = std::fgetc(f);
    }
    *field = v;
  }
  // Exactly one whitespace byte ends the header.
  if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
    throw FileError(kExitBadInput, path, "damaged PNM header (no whitespace after maxval)");
  if (h.maxval < 1 || h.maxval > 65535)
    throw FileError(kExitBadInput, path, "PNM maxval " + std::to_string(h.maxval) + " is outside 1..65535");
  return h;
}

FileInfo pnmInfo(const PnmHeader &h) {
  FileInfo fi;
  fi.format = Format::Pnm;
  fi.width = int32_t(h.width);
  fi.height = int32_t(h.height);
  fi.channels = h.channels;
  // A maxval of 255 still fits one byte per sample; from 256 on each sample takes two.
  fi.depth = h.maxval > 255 ? kDepth16U : kDepth8U;
  fi.compression = "none";
  fi.detail = std::string(h.channels == 1 ? "P5" : "P6") + ", maxval " + std::to_string(h.maxval);
  return fi;
}

}  // namespace

FileInfo pnmRead(const std::string &path, Raster *out) {
  FilePtr f = openForReading(path);
  const PnmHeader h = pnmHeader(f.get(), path);
  FileInfo fi = pnmInfo(h);
  if (!out) return fi;
  // The size comes from the file, so it is checked before memory is allocated for it.
  checkSize(path, h.width, h.height, h.channels, fi.depth);
  out->allocate(fi.width, fi.height, fi.channels, fi.depth);
  const size_t rowBytes = size_t(out->rowBytes());
  for (int32_t y = 0; y < fi.height; ++y) {
    uint8_t *row = out->row(y);
    // Rows follow each other in the file without padding, so a short read means that the file
    // ended early or could not be read.
    if (std::fread(row, 1, rowBytes, f.get()) != rowBytes)
      throw FileError(
          kExitBadInput, path,
          "truncated PNM: pixel data ends in row " + std::to_string(y) + " of " + std::to_string(fi.height));
    if (fi.depth == kDepth16U) {  // the file is big-endian
      for (size_t i = 0; i < rowBytes; i += 2) {
        // Bytes 01 02 give 1 * 256 + 2 = 258, which memcpy stores in the host's order, whichever
        // that is.
        const uint16_t v = uint16_t(row[i] << 8 | row[i + 1]);
        std::memcpy(row + i, &v, 2);
      }
    }
  }
  return fi;
}

void pnmWrite(const std::string &path, const Raster &r) {
  if (r.depth == kDepth32F)
    throw FileError(kExitOutput, path, "PNM holds no floating-point samples; write a .tif or add --depth 16");
  if (r.channels != 1 && r.channels != 3)
    throw FileError(kExitOutput, path,
                    "PNM holds gray (P5) or RGB (P6), not " + std::to_string(r.channels) +
                        " channels; write a .png or .tif");
  FILE *raw = std::fopen(path.c_str(), "wb");
  if (!raw) throw FileError(kExitOutput, path, std::string("cannot create: ") + std::strerror(errno));
  FilePtr f(raw);
  std::fprintf(f.get(), "P%c\n%d %d\n%d\n", r.channels == 1 ? '5' : '6', r.width, r.height,
               r.depth == kDepth16U ? 65535 : 255);
  // Holds one converted row, so the caller's raster stays unchanged. For 8-bit images only its
  // size is used.
  std::vector<uint8_t> tmp(size_t(r.rowBytes()));
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.row(y);
    if (r.depth == kDepth16U) {
      for (size_t i = 0; i < tmp.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, row + i, 2);
        // The high byte goes first: 258 is written as 01 02.
        tmp[i] = uint8_t(v >> 8);
        tmp[i + 1] = uint8_t(v);
      }
      row = tmp.data();
    }
    std::fwrite(row, 1, tmp.size(), f.get());
  }
  // The results of fprintf and fwrite are not looked at one by one; the stream's error flag
  // remembers a failure until this test.
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
    throw FileError(kExitOutput, path, std::string("write failed: ") + std::strerror(errno));
}

}  // namespace zoxcli
