// PNG files through libpng: 1- to 16-bit gray, gray+alpha, RGB, RGBA and palettes, expanded to 8 or 16 bits.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_formats.hpp"

namespace zoxcli {

namespace {

// Reads and writes PNG files by driving libpng with its errors turned into C++ exceptions.
// pngError stores the message in a PngFailure and jumps back to the setjmp in pngReadBody or
// pngWriteBody, which then return false; pngRead and pngWrite free the libpng structs and throw.
// The jump skips destructors, so the row vector and the raster belong to the callers outside it. A
// libpng call that can fail has to run inside one of the two body functions, while its setjmp is
// active.
struct PngFailure {
  std::jmp_buf jump;
  char message[256] = "";
};

// libpng requires that an error handler does not return. The text is copied into the fixed buffer,
// cut to 255 characters, because the jump leaves the caller of msg behind.
void pngError(png_structp png, png_const_charp msg) {
  auto *f = static_cast<PngFailure *>(png_get_error_ptr(png));
  std::snprintf(f->message, sizeof f->message, "%s", msg);
  std::longjmp(f->jump, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// Describes the image as it will be after expansion, not as stored, since the raster is sized from
// these numbers. RGB with a tRNS chunk counts 4 channels, and 1-, 2- or 4-bit gray counts as
// 8-bit.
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
      // The indices may have fewer bits, but palette entries are 8 bits per component.
      fi.depth = kDepth8U;
      fi.detail = "palette";
      break;
  }
  // With the counts set above, an even channel count means that the last channel is alpha.
  fi.alpha = fi.channels == 2 || fi.channels == 4;
  fi.detail += ", " + std::to_string(bits) + "-bit";
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) fi.detail += ", interlaced";
  fi.compression = "deflate";
  return fi;
}

// The parts of a PNG read that may jump; only C objects live between setjmp and the jump.
bool pngReadBody(FILE *f, png_structp png, png_infop info, PngFailure &fail, FileInfo *fi, Raster *r,
                 std::vector<png_bytep> *rows) {
  // setjmp returns 0 when called directly and 1 when pngError jumps here, so false means that
  // fail.message is set.
  if (setjmp(fail.jump)) return false;
  *fi = probePngOpen(f, png, info);
  if (!r) return true;
  const int type = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info);
  // The transformations have to be requested before png_read_update_info, which then reports the
  // resulting layout. They must produce what probePngOpen predicted.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // PNG stores 16-bit samples high byte first.
  if (bits == 16 && hostIsLittleEndian()) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Rows are decoded straight into memory sized for the predicted channel count; a larger count
  // would write past the end of a row.
  if (int32_t(png_get_channels(png, info)) != fi->channels)
    png_error(png, "unexpected channel count after expansion");
  rows->resize(size_t(fi->height));
  for (int32_t y = 0; y < fi->height; ++y) (*rows)[size_t(y)] = r->row(y);
  png_read_image(png, rows->data());
  // Reads the chunks after the image data, so damage there can still fail the read.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

FileInfo pngRead(const std::string &path, Raster *out) {
  FilePtr f = openForReading(path);
  PngFailure fail;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &fail, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw FileError(kExitBadInput, path, "out of memory starting the PNG decoder");
  }
  // Lifts libpng's default limit on width and height; when pixels are wanted, checkSize judges the
  // size instead.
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
      // The libpng structs have no destructor, so an exception from the probe or the allocation
      // must free them here.
      png_destroy_read_struct(&png, &info, nullptr);
      throw;
    }
    ok = pngReadBody(f.get(), png, info, fail, &fi, out, &rows);
  } else {
    ok = pngReadBody(f.get(), png, info, fail, &fi, nullptr, &rows);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    // "Read Error" is the text of libpng's standard reader when the file gives fewer bytes than
    // asked.
    const bool early = std::strcmp(fail.message, "Read Error") == 0;
    throw FileError(kExitBadInput, path,
                    early ? std::string("truncated PNG: the file ends before its image data does")
                          : std::string("corrupt PNG: ") + fail.message);
  }
  return fi;
}

namespace {

bool pngWriteBody(FILE *f, png_structp png, png_infop info, PngFailure &fail, const Raster &r,
                  std::vector<png_bytep> *rows) {
  if (setjmp(fail.jump)) return false;
  png_init_io(png, f);
  // Indexed by channel count; entry 0 only fills the gap, as pngWrite admits 1 to 4 channels.
  static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, png_uint_32(r.width), png_uint_32(r.height), r.depth == kDepth16U ? 16 : 8,
               types[r.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Swapping is requested after png_write_info, and applies to the rows written from here on.
  if (r.depth == kDepth16U && hostIsLittleEndian()) png_set_swap(png);
  rows->resize(size_t(r.height));
  for (int32_t y = 0; y < r.height; ++y) (*rows)[size_t(y)] = const_cast<png_bytep>(r.row(y));
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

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
  // Buffered bytes may reach the disk only at the flush, so a full disk can show up here although
  // the encoder succeeded.
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
    throw FileError(kExitOutput, path, std::string("write failed: ") + std::strerror(errno));
}

}  // namespace zoxcli
