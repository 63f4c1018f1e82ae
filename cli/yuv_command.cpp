// zox yuv2rgb: YUV to RGB, from three channels, separate TIFF planes or planes stacked in one gray image.
#include <cstring>
#include <memory>
#include <string>

#include "commands.hpp"
#include "operation.hpp"
#include "progress.hpp"

namespace zoxcli {

int cmdYuv2Rgb(Invocation &in) {
  if (in.positional.size() != 2) throw UsageError("yuv2rgb takes an input and an output file");
  const bool stacked = in.flags.count("planar") > 0;
  Options o = commonOptions(in);
  SourceImage src;
  src.path = in.positional[0];
  if (stacked) {  // one gray image: the Y plane, then U, then V, each a third of the height
    Raster r = readImage(src.path);
    if (r.channels != 1 || r.height % 3 != 0)
      throw FileError(kExitMismatch, src.path,
                      "--planar input must be one gray image three planes high (Y, U, V stacked); this is " +
                          std::to_string(r.width) + "x" + std::to_string(r.height) + " with " +
                          std::to_string(r.channels) + " channel(s)");
    r.height /= 3;
    r.channels = 3;
    r.planar = true;  // the same bytes: rows of each plane follow the previous plane's last row
    src.raster = std::move(r);
    src.shape = shapeOf(src.raster);
    src.header = makeHeader(src.shape, true, src.raster.data.data(), nullptr);
  } else {
    loadSource(src, src.path, o, true, true);
    if (src.shape.channels < 3)
      throw FileError(
          kExitMismatch, src.path,
          "YUV input needs 3 channels (Y, U, V) or --planar; this has " + std::to_string(src.shape.channels));
  }
  setRoi(*src.header, in.get("roi"), 0, "--roi");
  setBorder(src.header->image, in.get("border"));
  ImageShape shape = src.shape;
  shape.channels = 3;
  shape.alpha = false;
  // An 8-bit plane-order source converts straight into pixel order; other depths keep the source's order.
  shape.planar = src.shape.planar && src.shape.depth != kDepth8U;
  DestImage dst;
  makeDest(dst, in.positional[1], shape, o, &src, in, false);
  std::memcpy(dst.header->image->channelSeq, "RGB ", 4);
  setRoi(*dst.header, in.get("dst-roi"), 0, "--dst-roi");
  std::unique_ptr<Progress> progress;
  if (dst.tiles) {
    progress = std::make_unique<Progress>(
        "zox yuv2rgb", int64_t(dst.tiles->tilesAcross()) * dst.tiles->tilesDown(), progressWanted(o));
    dst.tiles->setProgress(progress.get());
  }
  const int rc = runLibrary(
      "yuv2rgb", [&] { zoxYUV2RGB(src.header->image, dst.header->image); }, &src, &dst);
  if (progress) progress->finish();
  if (rc != kExitOk) return rc;
  writeDest(dst, o);
  return kExitOk;
}

}  // namespace zoxcli
