// zox chart: draws a test chart into a file, in memory or tile by tile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chart.hpp"
#include "commands.hpp"
#include "guarded_output.hpp"
#include "progress.hpp"

namespace zoxcli {

// Draws a synthetic chart straight into an output file, computing each sample from its position
// through one shared lambda. The options fix the layout first: depth, channel count and stored
// height. Then either tiles are filled and written one at a time, or the whole raster is built in
// memory and encoded. Both ways write to the guarded temporary's path, and the commit comes last,
// after the writer is closed or writeImage has returned.
int cmdChart(Invocation &in) {
  if (in.positional.size() != 1) throw UsageError("chart takes one output file");
  Options o = commonOptions(in);
  ChartKind kind = ChartKind::Composite;
  if (in.has("kind") && !parseChartKind(in.get("kind"), &kind))
    throw UsageError("--kind: chart, zoneplate, star, bars or noise");
  int32_t w = 512, h = 512;
  if (in.has("size")) parseSize(in.get("size"), "--size", &w, &h);
  const std::string yuv = in.get("yuv");
  if (!yuv.empty() && yuv != "interleaved" && yuv != "planar")
    throw UsageError("--yuv: interleaved or planar");
  const int32_t depth = o.outDepth ? o.outDepth : kDepth8U;
  const int channels = yuv.empty() ? chartChannels(kind) : yuv == "planar" ? 1 : 3;
  // Planar YUV is a one-channel image three charts high: a 512x512 chart is stored as 512x1536.
  const int32_t outH = yuv == "planar" ? h * 3 : h;
  const Format fmt = formatForOutput(in.positional[0]);
  const double maxv = depth == kDepth8U ? 255.0 : depth == kDepth16U ? 65535.0 : 1.0;
  const int sb = sampleBytes(depth);
  // Sample c of output pixel (x, row): planar YUV stacks the Y, U and V planes.
  auto sampleAt = [&](int32_t x, int32_t row, int c, uint8_t *out) {
    double v[3], yuvv[3];
    // With h = 512, planar row 600 is chart row 88 (600 % 512) of plane 1 (600 / 512), which is U.
    const int32_t y = yuv == "planar" ? row % h : row;
    chartPixel(kind, w, h, x, y, v);
    const double *src = v;
    if (!yuv.empty()) {
      rgbToYuv(v, yuvv);
      src = yuvv;
    }
    const double s = yuv == "planar" ? src[row / h] : src[c];
    if (depth == kDepth32F) {
      // Copied bytewise because out points into a byte buffer, not at a float object.
      const float f = float(s);
      std::memcpy(out, &f, 4);
    } else if (depth == kDepth16U) {
      const uint16_t u = uint16_t(std::lround(s * maxv));
      std::memcpy(out, &u, 2);
    } else {
      *out = uint8_t(std::lround(s * maxv));
    }
  };
  GuardedOutput out(in.positional[0]);
  if (o.tile) {
    if (fmt != Format::Tiff) throw UsageError("--tile: tiled output must be a .tif file");
    TiffTileWriter writer(out.file->tempPath(), w, outH, channels, false, depth, o.tile, o.tile,
                          o.write.tiffCompression);
    std::vector<uint8_t> tile(size_t(int64_t(o.tile) * o.tile * channels * sb));
    // Rounded up so a partial last tile counts: w = 500 with 256-pixel tiles gives 2 across.
    const int32_t across = (w + o.tile - 1) / o.tile, down = (outH + o.tile - 1) / o.tile;
    Progress progress("zox chart", int64_t(across) * down, progressWanted(o));
    for (int32_t ty = 0; ty < down; ++ty)
      for (int32_t tx = 0; tx < across; ++tx) {
        // The buffer is reused, and the loops below skip positions outside the chart, so without
        // this an edge tile would carry the previous tile's samples as padding.
        std::fill(tile.begin(), tile.end(), 0);
        for (int32_t j = 0; j < o.tile && ty * o.tile + j < outH; ++j)
          for (int32_t i = 0; i < o.tile && tx * o.tile + i < w; ++i)
            for (int c = 0; c < channels; ++c)
              sampleAt(tx * o.tile + i, ty * o.tile + j, c,
                       tile.data() + ((int64_t(j) * o.tile + i) * channels + c) * sb);
        writer.writeTile(tx, ty, tile.data());
        progress.step();
      }
    writer.close();
  } else {
    Raster r;
    // Row bytes rounded up to a multiple of 4: 5 RGB pixels of 8 bits take 15 bytes, counted as
    // 16. The 64-bit arithmetic keeps the size check from overflowing.
    const int64_t row = (int64_t(w) * channels * sb + 3) & ~int64_t(3);
    if (row * outH > INT32_MAX)
      throw UsageError("chart too large for memory; add --tile 256 and write a .tif");
    r.allocate(w, outH, channels, depth);
    for (int32_t y = 0; y < outH; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) sampleAt(x, y, c, r.row(y) + (int64_t(x) * channels + c) * sb);
    writeImage(out.file->tempPath(), fmt, r, o.write);
  }
  out.file->commit();
  return kExitOk;
}

}  // namespace zoxcli
