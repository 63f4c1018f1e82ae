// zox info (a file's description) and zox copy (a region, a channel of interest or one channel).
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "operation.hpp"

namespace zoxcli {

// Prints one file's description, or copies an image with an optional region and channel. The first
// command only probes the file, while the second fills an OperationPlan with an output shape and a
// library call and leaves the rest to runOperation.
int cmdInfo(Invocation &in) {
  if (in.positional.size() != 1) throw UsageError("info takes one file");
  const std::string &path = in.positional[0];
  const FileInfo fi = probeImage(path);
  std::printf("file: %s\nformat: %s (%s)\nsize: %dx%d\nchannels: %d%s\ndepth: %s\ncompression: %s\n",
              path.c_str(), formatName(fi.format), fi.detail.c_str(), fi.width, fi.height, fi.channels,
              fi.alpha ? " (last is alpha)" : "",
              fi.depth == kDepth8U    ? "8U"
              : fi.depth == kDepth16U ? "16U"
                                      : "32F",
              fi.compression.c_str());
  if (fi.tiled) std::printf("tiles: %dx%d (streamed tile by tile)\n", fi.tileWidth, fi.tileHeight);
  return kExitOk;
}

int cmdCopy(Invocation &in) {
  OperationPlan p;
  int32_t channel = 0;
  if (in.has("channel")) {
    channel = parseInt(in.get("channel"), "--channel");
    if (in.has("coi")) throw UsageError("--channel and --coi exclude each other");
    // Stored as if --coi had been given, so the channel choice travels in the invocation's
    // options; hence the two options cannot be combined.
    in.values["coi"] = std::to_string(channel);  // the source's channel of interest
  }
  p.outputShape = [channel](const SourceImage &s, int32_t w, int32_t h) {
    ImageShape o = sameShape(s, w, h);
    if (channel) {
      // One selected channel makes a plain single-channel image, so the source's alpha and
      // plane-order flags must not carry over. Channel 0 keeps the source's shape.
      o.channels = 1;
      o.alpha = false;
      o.planar = false;
    }
    return o;
  };
  p.call = [](ZoxImage *s, ZoxImage *d) { zoxCopy(s, d); };
  return runOperation(in, p);
}

}  // namespace zoxcli
