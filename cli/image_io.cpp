// Image files in and out of memory: PNG (libpng), JPEG (libjpeg-turbo), TIFF (libtiff), PNM (header by hand).
#include "image_io.hpp"

#include <fcntl.h>
#include <jpeglib.h>  // after <cstdio>: it needs FILE
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zoxcli {

struct TiffHandle {
  TIFF *tif;
};

namespace {

bool hostIsLittleEndian() {
  const uint16_t one = 1;
  uint8_t b;
  std::memcpy(&b, &one, 1);
  return b == 1;
}

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openForReading(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) throw FileError(kExitBadInput, path, std::string("cannot open: ") + std::strerror(errno));
  return FilePtr(f);
}

void checkSize(const std::string &path, int64_t w, int64_t h, int64_t ch, int32_t depth) {
  if (w <= 0 || h <= 0) throw FileError(kExitBadInput, path, "image has no pixels (width or height is 0)");
  // In-memory images are described by the library's headers, whose data size is a 32-bit count.
  const int64_t row = (w * ch * sampleBytes(depth) + 3) & ~int64_t(3);
  if (w > INT32_MAX / 64 || row * h > INT32_MAX)
    throw FileError(kExitUnsupported, path,
                    std::to_string(w) + "x" + std::to_string(h) +
                        " is too large to hold in memory; store it as a tiled TIFF (zox copy --tile 256) "
                        "and the command streams it");
}

// ---- PNG ------------------------------------------------------------------------------------------------
struct PngFailure {
  std::jmp_buf jump;
  char message[256] = "";
};

void pngError(png_structp png, png_const_charp msg) {
  auto *f = static_cast<PngFailure *>(png_get_error_ptr(png));
  std::snprintf(f->message, sizeof f->message, "%s", msg);
  std::longjmp(f->jump, 1);
}
void pngWarning(png_structp, png_const_charp) {}

FileInfo probePngOpen(FILE *f, png_structp png, png_infop info) {
  png_init_io(png, f);
  png_read_info(png, info);
  FileInfo fi;
  fi.format = Format::Png;
  fi.width = int32_t(png_get_image_width(png, info));
  fi.height = int32_t(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  fi.depth = bits == 16 ? kDepth16U : kDepth8U;
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      fi.channels = trns ? 2 : 1;
      fi.detail = "gray";
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      fi.channels = 2;
      fi.detail = "gray+alpha";
      break;
    case PNG_COLOR_TYPE_RGB:
      fi.channels = trns ? 4 : 3;
      fi.detail = "RGB";
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      fi.channels = 4;
      fi.detail = "RGBA";
      break;
    case PNG_COLOR_TYPE_PALETTE:
      fi.channels = trns ? 4 : 3;
      fi.depth = kDepth8U;
      fi.detail = "palette";
      break;
  }
  fi.alpha = fi.channels == 2 || fi.channels == 4;
  fi.detail += ", " + std::to_string(bits) + "-bit";
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) fi.detail += ", interlaced";
  fi.compression = "deflate";
  return fi;
}

// The parts of a PNG read that may jump; only C objects live between setjmp and the jump.
bool pngReadBody(FILE *f, png_structp png, png_infop info, PngFailure &fail, FileInfo *fi, Raster *r,
                 std::vector<png_bytep> *rows) {
  if (setjmp(fail.jump)) return false;
  *fi = probePngOpen(f, png, info);
  if (!r) return true;
  const int type = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bits == 16 && hostIsLittleEndian()) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (int32_t(png_get_channels(png, info)) != fi->channels)
    png_error(png, "unexpected channel count after expansion");
  rows->resize(size_t(fi->height));
  for (int32_t y = 0; y < fi->height; ++y) (*rows)[size_t(y)] = r->row(y);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

FileInfo pngRead(const std::string &path, Raster *out) {
  FilePtr f = openForReading(path);
  PngFailure fail;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &fail, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw FileError(kExitBadInput, path, "out of memory starting the PNG decoder");
  }
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  FileInfo fi;
  std::vector<png_bytep> rows;
  // Two passes through pngReadBody would re-read the header; the raster is sized from a first probe.
  bool ok;
  if (out) {
    try {
      FileInfo probe = probeImage(path);
      checkSize(path, probe.width, probe.height, probe.channels, probe.depth);
      out->allocate(probe.width, probe.height, probe.channels, probe.depth, probe.alpha);
    } catch (...) {
      png_destroy_read_struct(&png, &info, nullptr);
      throw;
    }
    ok = pngReadBody(f.get(), png, info, fail, &fi, out, &rows);
  } else {
    ok = pngReadBody(f.get(), png, info, fail, &fi, nullptr, &rows);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    const bool early = std::strcmp(fail.message, "Read Error") == 0;
    throw FileError(kExitBadInput, path,
                    early ? std::string("truncated PNG: the file ends before its image data does")
                          : std::string("corrupt PNG: ") + fail.message);
  }
  return fi;
}

bool pngWriteBody(FILE *f, png_structp png, png_infop info, PngFailure &fail, const Raster &r,
                  std::vector<png_bytep> *rows) {
  if (setjmp(fail.jump)) return false;
  png_init_io(png, f);
  static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, png_uint_32(r.width), png_uint_32(r.height), r.depth == kDepth16U ? 16 : 8,
               types[r.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (r.depth == kDepth16U && hostIsLittleEndian()) png_set_swap(png);
  rows->resize(size_t(r.height));
  for (int32_t y = 0; y < r.height; ++y) (*rows)[size_t(y)] = const_cast<png_bytep>(r.row(y));
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}

void pngWrite(const std::string &path, const Raster &r) {
  if (r.depth == kDepth32F)
    throw FileError(kExitOutput, path, "PNG holds no floating-point samples; write a .tif or add --depth 16");
  if (r.channels < 1 || r.channels > 4)
    throw FileError(kExitOutput, path, "PNG holds 1 to 4 channels, not " + std::to_string(r.channels));
  FILE *raw = std::fopen(path.c_str(), "wb");
  if (!raw) throw FileError(kExitOutput, path, std::string("cannot create: ") + std::strerror(errno));
  FilePtr f(raw);
  PngFailure fail;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &fail, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw FileError(kExitOutput, path, "out of memory starting the PNG encoder");
  }
  std::vector<png_bytep> rows;
  const bool ok = pngWriteBody(f.get(), png, info, fail, r, &rows);
  png_destroy_write_struct(&png, &info);
  if (!ok) throw FileError(kExitOutput, path, std::string("PNG encoder: ") + fail.message);
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
    throw FileError(kExitOutput, path, std::string("write failed: ") + std::strerror(errno));
}

// ---- JPEG -----------------------------------------------------------------------------------------------
struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void jpegErrorExit(j_common_ptr c) {
  auto *f = reinterpret_cast<JpegFailure *>(c->err);
  (*c->err->format_message)(c, f->message);
  std::longjmp(f->jump, 1);
}
// A warning (premature end of data, corrupt entropy data) means the pixels are not the file's: fail.
void jpegEmit(j_common_ptr c, int level) {
  if (level < 0) jpegErrorExit(c);
}

bool jpegReadBody(FILE *f, jpeg_decompress_struct &d, JpegFailure &fail, FileInfo *fi, Raster *r,
                  const std::string &path, bool *tooLarge) {
  if (setjmp(fail.jump)) return false;
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  jpeg_read_header(&d, TRUE);
  fi->format = Format::Jpeg;
  fi->width = int32_t(d.image_width);
  fi->height = int32_t(d.image_height);
  fi->depth = kDepth8U;
  fi->compression = "jpeg";
  switch (d.jpeg_color_space) {
    case JCS_GRAYSCALE:
      fi->channels = 1;
      fi->detail = "gray";
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      fi->channels = 3;
      fi->detail = "colour";
      d.out_color_space = JCS_RGB;
      break;
    default:
      fi->channels = 0;
      fi->detail = "CMYK or YCCK";
      return true;
  }
  if (!r) return true;
  const int64_t row = (int64_t(fi->width) * fi->channels + 3) & ~int64_t(3);
  if (row * fi->height > INT32_MAX) {
    *tooLarge = true;
    return true;
  }
  (void)path;
  r->allocate(fi->width, fi->height, fi->channels, kDepth8U);
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rowp = r->row(int32_t(d.output_scanline));
    jpeg_read_scanlines(&d, &rowp, 1);
  }
  jpeg_finish_decompress(&d);
  return true;
}

FileInfo jpegRead(const std::string &path, Raster *out) {
  FilePtr f = openForReading(path);
  jpeg_decompress_struct d{};
  JpegFailure fail;
  d.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = jpegErrorExit;
  fail.mgr.emit_message = jpegEmit;
  FileInfo fi;
  bool tooLarge = false;
  const bool ok = jpegReadBody(f.get(), d, fail, &fi, out, path, &tooLarge);
  jpeg_destroy_decompress(&d);
  if (!ok) throw FileError(kExitBadInput, path, std::string("corrupt or truncated JPEG: ") + fail.message);
  if (fi.channels == 0)
    throw FileError(kExitUnsupported, path,
                    "JPEG in " + fi.detail + " colour; only gray and RGB are handled");
  if (tooLarge) checkSize(path, fi.width, fi.height, fi.channels, kDepth8U);
  return fi;
}

bool jpegWriteBody(FILE *f, jpeg_compress_struct &c, JpegFailure &fail, const Raster &r, int quality) {
  if (setjmp(fail.jump)) return false;
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(r.width);
  c.image_height = JDIMENSION(r.height);
  c.input_components = r.channels;
  c.in_color_space = r.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rowp = const_cast<JSAMPROW>(r.row(int32_t(c.next_scanline)));
    jpeg_write_scanlines(&c, &rowp, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

void jpegWrite(const std::string &path, const Raster &r, int quality) {
  if (r.depth != kDepth8U) throw FileError(kExitOutput, path, "JPEG holds 8-bit samples only; add --depth 8");
  if (r.channels != 1 && r.channels != 3)
    throw FileError(kExitOutput, path,
                    "JPEG holds gray or RGB, not " + std::to_string(r.channels) +
                        " channels (alpha cannot be stored; write a .png)");
  FILE *raw = std::fopen(path.c_str(), "wb");
  if (!raw) throw FileError(kExitOutput, path, std::string("cannot create: ") + std::strerror(errno));
  FilePtr f(raw);
  jpeg_compress_struct c{};
  JpegFailure fail;
  c.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = jpegErrorExit;
  const bool ok = jpegWriteBody(f.get(), c, fail, r, quality);
  jpeg_destroy_compress(&c);
  if (!ok) throw FileError(kExitOutput, path, std::string("JPEG encoder: ") + fail.message);
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
    throw FileError(kExitOutput, path, std::string("write failed: ") + std::strerror(errno));
}

// ---- PNM (P5, P6) ----------------------------------------------------------------------------------------
struct PnmHeader {
  int channels = 0;
  int64_t width = 0, height = 0, maxval = 0;
};

PnmHeader pnmHeader(FILE *f, const std::string &path) {
  int m0 = std::fgetc(f), m1 = std::fgetc(f);
  if (m0 != 'P' || (m1 != '5' && m1 != '6')) {
    if (m0 == 'P' && m1 >= '1' && m1 <= '7')
      throw FileError(
          kExitUnsupported, path,
          std::string("PNM type P") + char(m1) + " is not handled (binary P5 gray and P6 RGB are)");
    throw FileError(kExitBadInput, path, "not a PNM file");
  }
  PnmHeader h;
  h.channels = m1 == '5' ? 1 : 3;
  int64_t *fields[3] = {&h.width, &h.height, &h.maxval};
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
  fi.depth = h.maxval > 255 ? kDepth16U : kDepth8U;
  fi.compression = "none";
  fi.detail = std::string(h.channels == 1 ? "P5" : "P6") + ", maxval " + std::to_string(h.maxval);
  return fi;
}

FileInfo pnmRead(const std::string &path, Raster *out) {
  FilePtr f = openForReading(path);
  const PnmHeader h = pnmHeader(f.get(), path);
  FileInfo fi = pnmInfo(h);
  if (!out) return fi;
  checkSize(path, h.width, h.height, h.channels, fi.depth);
  out->allocate(fi.width, fi.height, fi.channels, fi.depth);
  const size_t rowBytes = size_t(out->rowBytes());
  for (int32_t y = 0; y < fi.height; ++y) {
    uint8_t *row = out->row(y);
    if (std::fread(row, 1, rowBytes, f.get()) != rowBytes)
      throw FileError(
          kExitBadInput, path,
          "truncated PNM: pixel data ends in row " + std::to_string(y) + " of " + std::to_string(fi.height));
    if (fi.depth == kDepth16U) {  // the file is big-endian
      for (size_t i = 0; i < rowBytes; i += 2) {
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
  std::vector<uint8_t> tmp(size_t(r.rowBytes()));
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t *row = r.row(y);
    if (r.depth == kDepth16U) {
      for (size_t i = 0; i < tmp.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, row + i, 2);
        tmp[i] = uint8_t(v >> 8);
        tmp[i + 1] = uint8_t(v);
      }
      row = tmp.data();
    }
    std::fwrite(row, 1, tmp.size(), f.get());
  }
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
    throw FileError(kExitOutput, path, std::string("write failed: ") + std::strerror(errno));
}

// ---- TIFF -----------------------------------------------------------------------------------------------
thread_local std::string tiffMessage;

void tiffError(const char *module, const char *fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  tiffMessage = module ? std::string(module) + ": " + buf : std::string(buf);
}

void installTiffHandlers() {
  static bool done = false;
  if (done) return;
  TIFFSetErrorHandler(tiffError);
  TIFFSetWarningHandler(nullptr);
  done = true;
}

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

TiffPtr tiffOpenRead(const std::string &path) {
  installTiffHandlers();
  // Open the file ourselves first so a missing file reads as such rather than as a libtiff message.
  openForReading(path);
  tiffMessage.clear();
  TIFF *t = TIFFOpen(path.c_str(), "rm");  // m: read, not map (mapped pages count as resident)
  if (!t) throw FileError(kExitBadInput, path, "corrupt or truncated TIFF: " + takeTiffMessage());
  return TiffPtr(t);
}

FileInfo tiffInfo(TIFF *t, const std::string &path) {
  FileInfo fi;
  fi.format = Format::Tiff;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, fmt = SAMPLEFORMAT_UINT, photo = 0, planar = PLANARCONFIG_CONTIG, comp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &fmt);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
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
  const TIFFCodec *codec = TIFFFindCODEC(comp);
  fi.compression = codec ? codec->name : "code " + std::to_string(comp);
  for (char &c : fi.compression) c = char(std::tolower(static_cast<unsigned char>(c)));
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
  const int sb = sampleBytes(r.depth);
  for (int32_t j = 0; j < rows && y0 + j < r.height; ++j) {
    const int32_t n = std::min(cols, r.width - x0);
    const uint8_t *src = block + j * blockRow;
    if (!separate) {
      std::memcpy(r.row(y0 + j) + int64_t(x0) * r.channels * sb, src, size_t(n) * r.channels * sb);
    } else if (r.planar) {
      std::memcpy(r.row(y0 + j, plane) + int64_t(x0) * sb, src, size_t(n) * sb);
    } else {
      uint8_t *dst = r.row(y0 + j) + (int64_t(x0) * r.channels + plane) * sb;
      for (int32_t i = 0; i < n; ++i)
        std::memcpy(dst + int64_t(i) * r.channels * sb, src + int64_t(i) * sb, sb);
    }
  }
}

FileInfo tiffRead(const std::string &path, Raster *out, bool keepPlanar) {
  TiffPtr t = tiffOpenRead(path);
  FileInfo fi = tiffInfo(t.get(), path);
  if (!out) return fi;
  checkSize(path, fi.width, fi.height, fi.channels, fi.depth);
  out->allocate(fi.width, fi.height, fi.channels, fi.depth, fi.alpha, fi.planar && keepPlanar);
  const int planes = fi.planar ? fi.channels : 1;
  const int perPixel = fi.planar ? 1 : fi.channels;
  const int sb = sampleBytes(fi.depth);
  if (fi.tiled) {
    const int64_t tileRow = int64_t(fi.tileWidth) * perPixel * sb;
    std::vector<uint8_t> buf(size_t(TIFFTileSize(t.get())));
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < fi.height; y += fi.tileHeight)
        for (int32_t x = 0; x < fi.width; x += fi.tileWidth) {
          if (TIFFReadTile(t.get(), buf.data(), uint32_t(x), uint32_t(y), 0, uint16_t(p)) < 0)
            throw FileError(
                kExitBadInput, path,
                "damaged tile at " + std::to_string(x) + "," + std::to_string(y) + ": " + takeTiffMessage());
          placeBlock(*out, buf.data(), tileRow, x, y, fi.tileWidth, fi.tileHeight, p, fi.planar);
        }
  } else {
    std::vector<uint8_t> buf(size_t(TIFFScanlineSize(t.get())));
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < fi.height; ++y) {
        if (TIFFReadScanline(t.get(), buf.data(), uint32_t(y), uint16_t(p)) < 0)
          throw FileError(kExitBadInput, path,
                          "damaged data in row " + std::to_string(y) + ": " + takeTiffMessage());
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

uint16_t tiffCompressionCode(const std::string &name, const std::string &path) {
  if (name == "none") return COMPRESSION_NONE;
  if (name == "deflate") return COMPRESSION_ADOBE_DEFLATE;
  if (name == "lzw") return COMPRESSION_LZW;
  throw FileError(kExitUsage, path, "TIFF compression '" + name + "' (none, deflate or lzw)");
}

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
  if (ch > colour) {
    std::vector<uint16_t> extra(size_t(ch - colour), EXTRASAMPLE_UNSPECIFIED);
    if (alpha) extra.back() = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
  }
}

const char *tiffMode(int64_t bytes) { return bytes > (int64_t(1) << 31) ? "w8" : "w"; }

void tiffWrite(const std::string &path, const Raster &r, const WriteOptions &o) {
  installTiffHandlers();
  const uint16_t comp = tiffCompressionCode(o.tiffCompression, path);
  tiffMessage.clear();
  TiffPtr t(TIFFOpen(path.c_str(), tiffMode(r.planeBytes() * (r.planar ? r.channels : 1))));
  if (!t) throw FileError(kExitOutput, path, "cannot create: " + takeTiffMessage());
  tiffSetFields(t.get(), r.width, r.height, r.channels, r.alpha, r.depth, comp);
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
          std::fill(tile.begin(), tile.end(), 0);
          const int64_t pix = r.planar ? sampleBytes(r.depth) : int64_t(r.channels) * sampleBytes(r.depth);
          for (int32_t j = 0; j < ts && y + j < r.height; ++j)
            std::memcpy(tile.data() + j * tileRow, r.row(y + j, p) + x * pix,
                        size_t(std::min(ts, r.width - x) * pix));
          if (TIFFWriteTile(t.get(), tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(p)) < 0)
            throw FileError(kExitOutput, path, "write failed: " + takeTiffMessage());
        }
  } else {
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
  TIFF *raw = t.release();
  tiffMessage.clear();
  if (!TIFFFlush(raw)) {
    TIFFClose(raw);
    throw FileError(kExitOutput, path, "write failed: " + takeTiffMessage());
  }
  TIFFClose(raw);
}

}  // namespace

void Raster::allocate(int32_t w, int32_t h, int32_t ch, int32_t d, bool hasAlpha, bool isPlanar) {
  width = w;
  height = h;
  channels = ch;
  depth = d;
  alpha = hasAlpha;
  planar = isPlanar;
  rowStep = (rowBytes() + 3) & ~int64_t(3);
  data.assign(size_t(rowStep * h * (planar ? ch : 1)), 0);
}

bool Raster::samePixels(const Raster &o) const {
  if (width != o.width || height != o.height || channels != o.channels || depth != o.depth ||
      planar != o.planar || alpha != o.alpha)
    return false;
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
  const size_t n = std::fread(m, 1, sizeof m, f.get());
  if (n == 0) throw FileError(kExitBadInput, path, "empty file");
  if (n >= 8 && std::memcmp(m, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
  if (n >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF) return Format::Jpeg;
  if (n >= 4 && ((m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) && m[3] == 0) ||
                 (m[0] == 'M' && m[1] == 'M' && m[2] == 0 && (m[3] == 42 || m[3] == 43))))
    return Format::Tiff;
  if (n >= 2 && m[0] == 'P' && m[1] >= '1' && m[1] <= '7') return Format::Pnm;
  throw FileError(kExitBadInput, path, "not an image file the command knows (PNG, JPEG, PNM or TIFF)");
}

Format formatForOutput(const std::string &path) {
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
    case Format::Tiff: {
      TiffPtr t = tiffOpenRead(path);
      return tiffInfo(t.get(), path);
    }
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

// ---- output through a temporary -------------------------------------------------------------------------
OutputFile::OutputFile(const std::string &target) : target_(target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "/." + base + ".zox-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd < 0)
    throw FileError(kExitOutput, target, std::string("cannot write in its folder: ") + std::strerror(errno));
  ::close(fd);
  temp_ = buf.data();
}

OutputFile::~OutputFile() {
  if (!done_) ::unlink(temp_.c_str());
}

void OutputFile::commit() {
  // mkstemp makes the file 0600; give the output the permissions a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  if (std::rename(temp_.c_str(), target_.c_str()) != 0)
    throw FileError(kExitOutput, target_, std::string("cannot replace: ") + std::strerror(errno));
  done_ = true;
}

// ---- tiled TIFF streaming -------------------------------------------------------------------------------
TiffTileReader::TiffTileReader(const std::string &path) : path_(path) {
  TiffPtr t = tiffOpenRead(path);
  info_ = tiffInfo(t.get(), path);
  if (!info_.tiled) throw FileError(kExitUnsupported, path, "not a tiled TIFF");
  tif_ = new TiffHandle{t.release()};
  if (info_.planar) plane_.resize(size_t(TIFFTileSize(tif_->tif)));
}

TiffTileReader::~TiffTileReader() {
  if (tif_) TIFFClose(tif_->tif);
  delete tif_;
}

int64_t TiffTileReader::tileBytes() const {
  return int64_t(info_.tileWidth) * info_.tileHeight * info_.channels * sampleBytes(info_.depth);
}

void TiffTileReader::readTile(int32_t tx, int32_t ty, uint8_t *out) {
  const uint32_t x = uint32_t(tx) * uint32_t(info_.tileWidth), y = uint32_t(ty) * uint32_t(info_.tileHeight);
  auto fail = [&]() {
    return FileError(
        kExitBadInput, path_,
        "damaged tile at " + std::to_string(x) + "," + std::to_string(y) + ": " + takeTiffMessage());
  };
  if (!info_.planar) {
    if (TIFFReadTile(tif_->tif, out, x, y, 0, 0) < 0) throw fail();
    return;
  }
  const int sb = sampleBytes(info_.depth);
  const int64_t pixels = int64_t(info_.tileWidth) * info_.tileHeight;
  for (int p = 0; p < info_.channels; ++p) {
    if (TIFFReadTile(tif_->tif, plane_.data(), x, y, 0, uint16_t(p)) < 0) throw fail();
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
  tileBytes_ = int64_t(tileWidth) * tileHeight * channels * sampleBytes(depth);
  tiffMessage.clear();
  TIFF *t = TIFFOpen(path.c_str(), tiffMode(int64_t(width) * height * channels * sampleBytes(depth)));
  if (!t) throw FileError(kExitOutput, path, "cannot create: " + takeTiffMessage());
  tif_ = new TiffHandle{t};
  tiffSetFields(t, width, height, channels, alpha, depth, comp);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tileWidth));
  TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tileHeight));
}

void TiffTileWriter::writeTile(int32_t tx, int32_t ty, const uint8_t *pixels) {
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif_->tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif_->tif, TIFFTAG_TILELENGTH, &th);
  const uint32_t index = TIFFComputeTile(tif_->tif, uint32_t(tx) * tw, uint32_t(ty) * th, 0, 0);
  if (TIFFWriteEncodedTile(tif_->tif, index, const_cast<uint8_t *>(pixels), tmsize_t(tileBytes_)) < 0)
    throw FileError(kExitOutput, path_, "write failed: " + takeTiffMessage());
}

void TiffTileWriter::close() {
  if (!tif_) return;
  tiffMessage.clear();
  const int ok = TIFFFlush(tif_->tif);
  TIFFClose(tif_->tif);
  delete tif_;
  tif_ = nullptr;
  if (!ok) throw FileError(kExitOutput, path_, "write failed: " + takeTiffMessage());
}

TiffTileWriter::~TiffTileWriter() {
  if (tif_) {
    TIFFClose(tif_->tif);
    delete tif_;
  }
}

}  // namespace zoxcli
