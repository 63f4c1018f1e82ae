// Operations on image files: the source and output images (plain or tile by tile), the library call with
// its reports, and the frame every operation shares.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "command_line.hpp"
#include "image_headers.hpp"
#include "image_io.hpp"
#include "tile_store.hpp"
#include "zox.h"

namespace zoxcli {

struct SourceImage {
  std::string path;
  ImageShape shape;
  Raster raster;                          // when read whole
  std::unique_ptr<TiffTileSource> tiles;  // when streamed
  std::unique_ptr<Header> header;
};

ImageShape shapeOf(const Raster &r);

// Reads `path` whole, or (a tiled TIFF, unless --in-memory) opens it for streaming; then makes its header.
void loadSource(SourceImage &src, const std::string &path, const Options &o, bool yuv, bool keepPlanar);

struct DestImage {
  std::string path;
  Format format = Format::Png;
  ImageShape shape;
  Raster raster;
  std::unique_ptr<ScratchTileSink> tiles;
  std::unique_ptr<Header> header;
};

// Output of `shape` to `path`: tiled when asked for (--tile) or when the source streams into a TIFF.
void makeDest(DestImage &dst, const std::string &path, const ImageShape &shape, const Options &o,
              const SourceImage *src, const Invocation &in, bool yuv);

// The mask file becomes the destination's 1-bit mask image, placed like the destination's region.
void attachMask(DestImage &dst, const std::string &path);

// Writes the output file (through a temporary): the tiles, or the raster in pixel order at --depth.
void writeDest(DestImage &dst, const Options &o);

// Runs one library call with a fresh status; prints the reports and the file failures behind them.
int runLibrary(const char *what, const std::function<void()> &call, const SourceImage *src,
               const DestImage *dst);

// The shared frame of the operations: source, output of a shape the operation decides, ROI, mask, call,
// write.
struct OperationPlan {
  bool yuvSource = false, keepPlanar = false, allowMask = true;
  std::function<ImageShape(const SourceImage &, int32_t srcW, int32_t srcH)> outputShape;
  std::function<void(ZoxImage *src, ZoxImage *dst)> call;
};

// Runs `plan` on the invocation's input and output files; returns the exit code.
int runOperation(Invocation &in, OperationPlan &plan);

// The source's shape at another size: what most operations write.
ImageShape sameShape(const SourceImage &s, int32_t w, int32_t h);

}  // namespace zoxcli
