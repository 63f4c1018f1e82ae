// JPEG files through libjpeg(-turbo): 8-bit gray and colour (read as RGB); CMYK and YCCK are refused.
// clang-format off
#include <cstdio>  // before jpeglib.h: it needs FILE
#include <jpeglib.h>
// clang-format on

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "image_formats.hpp"

namespace zoxcli {

namespace {

// Reads and writes JPEG through libjpeg, whose fatal errors must not return to the library. The
// error hook formats the message and jumps back to the setjmp at the top of the running body
// function, which then returns false. The outer jpegRead and jpegWrite own the file and the codec
// state, so they can destroy that state first and throw FileError afterwards.
struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void jpegErrorExit(j_common_ptr c) {
  // c->err points at mgr, and the cast to the whole struct holds only while mgr is its first
  // member.
  auto *f = reinterpret_cast<JpegFailure *>(c->err);
  (*c->err->format_message)(c, f->message);
  std::longjmp(f->jump, 1);
}
// A warning (premature end of data, corrupt entropy data) means the pixels are not the file's: fail.
void jpegEmit(j_common_ptr c, int level) {
  // libjpeg passes a negative level for warnings; trace messages, at 0 and above, are dropped.
  if (level < 0) jpegErrorExit(c);
}

bool jpegReadBody(FILE *f, jpeg_decompress_struct &d, JpegFailure &fail, FileInfo *fi, Raster *r,
                  const std::string &path, bool *tooLarge) {
  // Must come before the first libjpeg call, since even creating the decompressor can fail and
  // jump here.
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
      // Set after jpeg_read_header, which chooses its own default, and before decompression
      // starts.
      d.out_color_space = JCS_RGB;
      break;
    default:
      // Zero channels tells jpegRead to refuse the file once the decompressor is destroyed.
      fi->channels = 0;
      fi->detail = "CMYK or YCCK";
      return true;
  }
  if (!r) return true;
  const int64_t row = (int64_t(fi->width) * fi->channels + 3) & ~int64_t(3);
  // Tested before allocating, and passed out as a flag: jpegRead cleans up and then lets
  // checkSize, which has the same limit, throw.
  if (row * fi->height > INT32_MAX) {
    *tooLarge = true;
    return true;
  }
  (void)path;
  r->allocate(fi->width, fi->height, fi->channels, kDepth8U);
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is taken anew each time and
    // the padding between rows is skipped.
    JSAMPROW rowp = r->row(int32_t(d.output_scanline));
    jpeg_read_scanlines(&d, &rowp, 1);
  }
  jpeg_finish_decompress(&d);
  return true;
}

}  // namespace

FileInfo jpegRead(const std::string &path, Raster *out) {
  FilePtr f = openForReading(path);
  jpeg_decompress_struct d{};
  JpegFailure fail;
  d.err = jpeg_std_error(&fail.mgr);
  // jpeg_std_error fills the whole table, so the hooks are replaced after it.
  fail.mgr.error_exit = jpegErrorExit;
  fail.mgr.emit_message = jpegEmit;
  FileInfo fi;
  bool tooLarge = false;
  const bool ok = jpegReadBody(f.get(), d, fail, &fi, out, path, &tooLarge);
  // Runs on success and failure alike, before any throw below. Because d starts zeroed, this also
  // works when creation failed early.
  jpeg_destroy_decompress(&d);
  if (!ok) throw FileError(kExitBadInput, path, std::string("corrupt or truncated JPEG: ") + fail.message);
  if (fi.channels == 0)
    throw FileError(kExitUnsupported, path,
                    "JPEG in " + fi.detail + " colour; only gray and RGB are handled");
  if (tooLarge) checkSize(path, fi.width, fi.height, fi.channels, kDepth8U);
  return fi;
}

namespace {

bool jpegWriteBody(FILE *f, jpeg_compress_struct &c, JpegFailure &fail, const Raster &r, int quality) {
  if (setjmp(fail.jump)) return false;
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(r.width);
  c.image_height = JDIMENSION(r.height);
  c.input_components = r.channels;
  c.in_color_space = r.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and include a quality, so this call belongs between the
  // two settings.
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

}  // namespace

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
  // Flushing here brings out late write errors such as a full disk; FileCloser ignores the result
  // of fclose.
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
    throw FileError(kExitOutput, path, std::string("write failed: ") + std::strerror(errno));
}

}  // namespace zoxcli
