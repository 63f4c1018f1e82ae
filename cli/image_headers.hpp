// Library image headers over the command's pixels: plain or tiled, with region, border and mask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_io.hpp"
#include "zox.h"

namespace zoxcli {

struct Header {
  ZoxImage *image = nullptr;
  ZoxROI roi{};
  std::unique_ptr<Header> mask;
  std::vector<uint8_t> maskBits;
  ~Header() {
    if (image) zoxDeallocateHeader(image);
  }
};

struct ImageShape {
  int32_t width = 0, height = 0, channels = 0, depth = kDepth8U;
  bool alpha = false, planar = false;
};

// A header for pixels in `data` (plain) or behind `tiles` (tiled); throws HeaderRefused when the library
// refuses it.
std::unique_ptr<Header> makeHeader(const ImageShape &s, bool yuv, void *data, ZoxTileInfo *tiles);

// Gives the header the region `spec` (X,Y,W,H; empty for the whole image) and channel of interest `coi`.
void setRoi(Header &h, const std::string &spec, int32_t coi, const char *what);

// Selects the alpha channel alone, over the header's region (or the whole image).
void useAlphaAsCoi(Header &h);

// Sets the border mode from --border (clamp, mirror, repeat, fill or fill:V); empty leaves the default.
void setBorder(ZoxImage *image, const std::string &spec);

}  // namespace zoxcli
