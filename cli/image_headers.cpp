// Making the library's image headers for the command's pixels, and setting their region and border.
#include "image_headers.hpp"

#include "command_line.hpp"
#include "library_reports.hpp"

namespace zoxcli {

namespace {

void colourNames(const ImageShape &s, bool yuv, const char **model, const char **seq) {
  if (yuv) {
    *model = "YUV ";
    *seq = "YUV ";
    return;
  }
  static const char *models[] = {"", "GRAY", "GRAY", "RGB ", "RGBA"};
  static const char *seqs[] = {"", "G   ", "GA  ", "RGB ", "RGBA"};
  *model = models[s.channels];
  *seq = seqs[s.channels];
}

}  // namespace

std::unique_ptr<Header> makeHeader(const ImageShape &s, bool yuv, void *data, ZoxTileInfo *tiles) {
  gReports.clear();
  auto h = std::make_unique<Header>();
  const char *model, *seq;
  colourNames(s, yuv, &model, &seq);
  const int32_t order = s.planar ? ZOX_PLANAR : ZOX_INTERLEAVED;
  const int32_t alpha = s.alpha ? s.channels : 0;
  const int64_t row =
      (int64_t(s.width) * (s.planar ? 1 : s.channels) * sampleBytes(s.depth) + 3) & ~int64_t(3);
  const bool fits = row * s.height * (s.planar ? s.channels : 1) <= INT32_MAX;
  // A tiled image has no data block, yet header creation refuses sizes whose untiled block would not fit
  // 32 bits: such headers are made one row high and then given their height (validation accepts them).
  h->image = zoxCreateImageHeader(s.channels, alpha, s.depth, model, seq, order, 0, 4, s.width,
                                  fits ? s.height : 1, nullptr, nullptr, 0, tiles);
  if (!h->image) throw HeaderRefused{};
  if (!fits) {
    h->image->height = s.height;
    h->image->dataSize = 0;
  }
  h->image->imageData = data;
  return h;
}

void setRoi(Header &h, const std::string &spec, int32_t coi, const char *what) {
  int32_t x = 0, y = 0, w = h.image->width, hh = h.image->height;
  if (!spec.empty()) {
    const auto v = parseInts(spec, what, 4);
    x = v[0];
    y = v[1];
    w = v[2];
    hh = v[3];
  }
  if (spec.empty() && coi == 0) return;
  zoxSetROI(&h.roi, coi, x, y, w, hh);
  h.image->roi = &h.roi;
}

void useAlphaAsCoi(Header &h) {
  if (!h.image->roi) {
    zoxSetROI(&h.roi, 0, 0, 0, h.image->width, h.image->height);
    h.image->roi = &h.roi;
  }
  h.roi.coi = h.image->nChannels;
}

void setBorder(ZoxImage *image, const std::string &spec) {
  if (spec.empty()) return;
  int32_t mode, value = 0;
  if (spec == "clamp")
    mode = ZOX_BORDER_CLAMP;
  else if (spec == "mirror")
    mode = ZOX_BORDER_MIRROR;
  else if (spec == "repeat")
    mode = ZOX_BORDER_REPEAT;
  else if (spec.compare(0, 5, "fill:") == 0) {
    mode = ZOX_BORDER_FILL;
    value = parseInt(spec.substr(5), "--border fill:V");
  } else if (spec == "fill") {
    mode = ZOX_BORDER_FILL;
  } else {
    throw UsageError("--border: '" + spec + "' (clamp, mirror, repeat or fill:V)");
  }
  zoxSetBorderMode(image, mode, ZOX_EDGE_ALL, value);
}

}  // namespace zoxcli
