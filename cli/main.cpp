// The zox command: one subcommand per library operation, on image files.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chart.hpp"
#include "image_io.hpp"
#include "progress.hpp"
#include "tile_store.hpp"
#include "zox.h"

using namespace zoxcli;

namespace {

// ---- command line ---------------------------------------------------------------------------------------
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  const char *name;
  const char *value;  // null for a flag
  const char *help;
};

const OptionSpec kRoi{"roi", "X,Y,W,H", "source region of interest"};
const OptionSpec kDstRoi{"dst-roi", "X,Y,W,H", "destination region of interest (within the output)"};
const OptionSpec kCoi{"coi", "N", "channel of interest (1-based) on source and destination"};
const OptionSpec kMask{"mask", "FILE",
                       "8-bit gray image of the output's size; only pixels where it is non-zero are written"};
const OptionSpec kOnto{
    "onto", "FILE",
    "start the output from this image instead of zeros (same channels and depth; it sets the output's size)"};
const OptionSpec kBorder{"border", "MODE",
                         "what lies outside the source: clamp, mirror, repeat or fill:V (default fill:0)"};
const OptionSpec kDepthOpt{
    "depth", "8|16|32f",
    "sample depth of the output file (8<->16 by 257, integers<->float as v/max; not for tiled output)"};
const OptionSpec kThreads{"threads", "N", "threads the library may use (0 = one per core; default 1)"};
const OptionSpec kTile{
    "tile", "N", "write the output as a tiled TIFF with N x N tiles, through the library's tile callbacks"};
const OptionSpec kInMemory{"in-memory", nullptr, "read a tiled TIFF input whole instead of tile by tile"};
const OptionSpec kCache{"cache", "MB", "memory for tiles not in use when streaming (default 64)"};
const OptionSpec kQuality{"quality", "Q", "JPEG quality 1..100 (default 95)"};
const OptionSpec kCompress{"compress", "C", "TIFF compression: none, deflate (default) or lzw"};
const OptionSpec kQuiet{"quiet", nullptr, "no progress line"};
const OptionSpec kProgressOpt{"progress", nullptr,
                              "show the progress line even when stderr is not a terminal"};
const OptionSpec kMode{"mode", "M", "interpolation: nearest, linear (default), cubic or super"};
const OptionSpec kSize{"size", "WxH", "output size"};
const OptionSpec kScale{"scale", "P/Q[,P/Q]",
                        "factors (x[,y]); the output is the region times the factor, rounded down"};
const OptionSpec kBox{"box", "WxH", "box size in pixels"};

struct Command {
  const char *name;
  const char *args;
  const char *summary;
  std::vector<OptionSpec> options;
  int (*run)(struct Invocation &);
};

struct Invocation {
  const Command *cmd = nullptr;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool has(const std::string &n) const { return values.count(n) || flags.count(n); }
  std::string get(const std::string &n, const std::string &fallback = "") const {
    auto it = values.find(n);
    return it == values.end() ? fallback : it->second;
  }
};

std::vector<double> parseNumbers(const std::string &s, const std::string &what, size_t count,
                                 char sep = ',') {
  std::vector<double> v;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(sep, pos);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(pos, end - pos);
    char *stop = nullptr;
    const double d = std::strtod(item.c_str(), &stop);
    if (item.empty() || *stop != '\0' || !std::isfinite(d))
      throw UsageError(what + ": '" + s + "' is not a list of numbers");
    v.push_back(d);
    pos = end + 1;
  }
  if (v.size() != count)
    throw UsageError(what + ": expected " + std::to_string(count) + " values, got '" + s + "'");
  return v;
}

std::vector<int32_t> parseInts(const std::string &s, const std::string &what, size_t count, char sep = ',') {
  std::vector<int32_t> out;
  for (double d : parseNumbers(s, what, count, sep)) {
    if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
      throw UsageError(what + ": '" + s + "' must be whole numbers");
    out.push_back(int32_t(d));
  }
  return out;
}

int32_t parseInt(const std::string &s, const std::string &what) { return parseInts(s, what, 1)[0]; }

void parseSize(const std::string &s, const std::string &what, int32_t *w, int32_t *h) {
  const auto v = parseInts(s, what, 2, 'x');
  if (v[0] <= 0 || v[1] <= 0) throw UsageError(what + ": sizes must be positive");
  *w = v[0];
  *h = v[1];
}

int32_t parseMode(const Invocation &in, bool allowSuper) {
  const std::string m = in.get("mode", "linear");
  if (m == "nearest") return ZOX_INTER_NN;
  if (m == "linear") return ZOX_INTER_LINEAR;
  if (m == "cubic") return ZOX_INTER_CUBIC;
  if (m == "super" && allowSuper) return ZOX_INTER_SUPER;
  throw UsageError("--mode: '" + m + "' (nearest, linear, cubic" + (allowSuper ? ", super)" : ")"));
}

// ---- library reports ------------------------------------------------------------------------------------
struct LibraryReport {
  int32_t status, line;
  std::string function, context, source;
};
std::vector<LibraryReport> gReports;

int32_t ZOX_STDCALL recordReport(int32_t status, const char *fn, const char *context, const char *source,
                                 int32_t line) {
  gReports.push_back({status, line, fn ? fn : "", context ? context : "", source ? source : ""});
  return status;
}

const char *explain(int32_t status) {
  switch (status) {
    case ZOX_STATUS_NO_MEMORY:
      return "the library could not get memory for its work; try a tiled TIFF (--tile) or a smaller region";
    case ZOX_STATUS_BAD_ARG:
      return "an option value is outside what the operation accepts (the condition above says which)";
    case ZOX_STATUS_BAD_SIZE:
      return "the image or region size is not one the operation can take";
    case ZOX_STATUS_BAD_ROI_OFFSET:
    case ZOX_STATUS_BAD_ROI_SIZE:
      return "a --roi/--dst-roi rectangle is empty, negative or outside the image";
    case ZOX_STATUS_BAD_COI:
      return "the channel of interest (--coi/--channel) does not fit the images' channels";
    case ZOX_STATUS_BAD_CHANNELS:
      return "source and output have channel counts the operation cannot pair";
    case ZOX_STATUS_BAD_DEPTH:
      return "the operation does not handle this sample depth, or source and output depths differ";
    case ZOX_STATUS_BAD_FILTER:
    case ZOX_STATUS_BAD_FILTER_OFFSET:
      return "the box size or anchor is not accepted (the anchor must lie inside the box)";
    case ZOX_STATUS_BAD_TRANSFORM:
      return "the transform cannot be used (degenerate matrix or quadrangle)";
    case ZOX_STATUS_ERROR:
    case ZOX_STATUS_INTERNAL:
      return "a tile could not be had from its file (see the file message above), or the library met an "
             "internal fault";
    default:
      return "the library refused the operation (the condition above says why)";
  }
}

// ---- output temporaries, removed on interruption ---------------------------------------------------------
char gTempPath[4096];

void onSignal(int sig) {
  if (gTempPath[0]) ::unlink(gTempPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Signals wait while the temporary is made and recorded, so none falls between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

struct GuardedOutput {
  explicit GuardedOutput(const std::string &target) : file(makeRecorded(target)) {}
  ~GuardedOutput() {
    SignalsHeld held;
    gTempPath[0] = '\0';
  }
  static OutputFile *makeRecorded(const std::string &target) {
    SignalsHeld held;
    auto *f = new OutputFile(target);
    std::snprintf(gTempPath, sizeof gTempPath, "%s", f->tempPath().c_str());
    return f;
  }
  std::unique_ptr<OutputFile> file;
};

// ---- headers --------------------------------------------------------------------------------------------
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

// The library refused to make a header; its reports are in gReports.
struct HeaderRefused {};

// A header for pixels in `data` (plain) or behind `tiles` (tiled).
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

// ---- images the command works on -----------------------------------------------------------------------
struct Options {
  bool quiet = false, progress = false, inMemory = false;
  int32_t tile = 0;
  int64_t cacheBytes = 64ll << 20;
  WriteOptions write;
  int32_t outDepth = 0;
};

bool progressWanted(const Options &o) { return !o.quiet && (o.progress || isatty(2)); }

struct SourceImage {
  std::string path;
  ImageShape shape;
  Raster raster;                          // when read whole
  std::unique_ptr<TiffTileSource> tiles;  // when streamed
  std::unique_ptr<Header> header;
};

ImageShape shapeOf(const Raster &r) { return {r.width, r.height, r.channels, r.depth, r.alpha, r.planar}; }

void loadSource(SourceImage &src, const std::string &path, const Options &o, bool yuv, bool keepPlanar) {
  src.path = path;
  const Format f = sniffFormat(path);
  if (f == Format::Tiff && !o.inMemory) {
    FileInfo fi = probeImage(path);
    if (fi.tiled) {
      src.tiles = std::make_unique<TiffTileSource>(std::make_unique<TiffTileReader>(path), o.cacheBytes);
      src.shape = {fi.width, fi.height, fi.channels, fi.depth, fi.alpha, false};
      src.header = makeHeader(src.shape, yuv, nullptr, src.tiles->tileInfo());
      return;
    }
  }
  src.raster = readImage(path, keepPlanar);
  src.shape = shapeOf(src.raster);
  src.header = makeHeader(src.shape, yuv, src.raster.data.data(), nullptr);
}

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
              const SourceImage *src, const Invocation &in, bool yuv) {
  dst.path = path;
  dst.format = formatForOutput(path);
  dst.shape = shape;
  int32_t tile = o.tile;
  if (!tile && src && src->tiles && dst.format == Format::Tiff) tile = src->tiles->tileInfo()->tileWidth;
  if (tile) {
    if (dst.format != Format::Tiff) throw UsageError("--tile: tiled output must be a .tif file");
    if (tile % 16 != 0 || tile <= 0)
      throw UsageError("--tile: the tile size must be a positive multiple of 16");
    if (o.outDepth && o.outDepth != shape.depth) throw UsageError("--depth: not available for tiled output");
    if (in.has("onto")) throw UsageError("--onto: not available for tiled output");
    dst.shape.planar = false;
    dst.tiles = std::make_unique<ScratchTileSink>(path, shape.width, shape.height, shape.channels,
                                                  shape.alpha, shape.depth, tile, tile, o.cacheBytes);
    dst.tiles->setOpaqueAlpha(shape.alpha);
    dst.header = makeHeader(dst.shape, yuv, nullptr, dst.tiles->tileInfo());
    return;
  }
  if (in.has("onto")) {
    const std::string onto = in.get("onto");
    Raster r = readImage(onto);
    // The output takes the --onto image's size; its pixels outside the written region stay.
    if (r.channels != shape.channels || r.depth != shape.depth || r.planar != shape.planar)
      throw FileError(kExitMismatch, onto,
                      "--onto image is " + std::to_string(r.width) + "x" + std::to_string(r.height) + ", " +
                          std::to_string(r.channels) + " channel(s), " + std::to_string(r.depth) +
                          "-bit; the output needs " + std::to_string(shape.channels) + " channel(s), " +
                          std::to_string(shape.depth) + "-bit");
    dst.shape.width = r.width;
    dst.shape.height = r.height;
    r.alpha = shape.alpha;
    dst.raster = std::move(r);
  } else {
    const int64_t row =
        (int64_t(shape.width) * (shape.planar ? 1 : shape.channels) * sampleBytes(shape.depth) + 3) &
        ~int64_t(3);
    if (row * shape.height * (shape.planar ? shape.channels : 1) > INT32_MAX)
      throw UsageError(std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                       " output is too large for memory; write a .tif with --tile 256");
    dst.raster.allocate(shape.width, shape.height, shape.channels, shape.depth, shape.alpha, shape.planar);
    // Operations leave an alpha channel out; a fresh output is opaque rather than transparent.
    if (shape.alpha && !shape.planar)
      for (int32_t y = 0; y < shape.height; ++y)
        fillOpaqueAlpha(dst.raster.row(y), shape.width, shape.channels, shape.depth);
  }
  dst.header = makeHeader(dst.shape, yuv, dst.raster.data.data(), nullptr);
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

// Selects the alpha channel alone, over the header's region (or the whole image).
void useAlphaAsCoi(Header &h) {
  if (!h.image->roi) {
    zoxSetROI(&h.roi, 0, 0, 0, h.image->width, h.image->height);
    h.image->roi = &h.roi;
  }
  h.roi.coi = h.image->nChannels;
}

// The mask file becomes the destination's 1-bit mask image, placed like the destination's region.
void attachMask(DestImage &dst, const std::string &path) {
  Raster m = readImage(path);
  if (m.depth != kDepth8U || m.channels != 1)
    throw FileError(kExitMismatch, path,
                    "a mask must be an 8-bit gray image; this one has " + std::to_string(m.channels) +
                        " channel(s) of " + std::to_string(m.depth) + " bits");
  if (m.width != dst.shape.width || m.height != dst.shape.height)
    throw FileError(kExitMismatch, path,
                    "mask is " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                        ", the output is " + std::to_string(dst.shape.width) + "x" +
                        std::to_string(dst.shape.height));
  auto mask = std::make_unique<Header>();
  mask->image = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", 0, 0, 4, m.width, m.height, nullptr,
                                     nullptr, 0, nullptr);
  if (!mask->image) throw HeaderRefused{};
  mask->maskBits.assign(size_t(mask->image->dataSize), 0);
  for (int32_t y = 0; y < m.height; ++y) {
    uint8_t *bits = mask->maskBits.data() + int64_t(y) * mask->image->widthStep;
    const uint8_t *row = m.row(y);
    for (int32_t x = 0; x < m.width; ++x)
      if (row[x]) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  mask->image->imageData = mask->maskBits.data();
  if (dst.header->image->roi) {
    const ZoxROI &r = *dst.header->image->roi;
    zoxSetROI(&mask->roi, 0, r.xOffset, r.yOffset, r.width, r.height);
    mask->image->roi = &mask->roi;
  }
  dst.header->image->maskImage = mask->image;
  dst.header->mask = std::move(mask);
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

Options commonOptions(const Invocation &in) {
  Options o;
  o.quiet = in.flags.count("quiet") > 0;
  o.progress = in.flags.count("progress") > 0;
  o.inMemory = in.flags.count("in-memory") > 0;
  if (in.has("tile")) o.tile = parseInt(in.get("tile"), "--tile");
  if (in.has("tile") && (o.tile <= 0 || o.tile % 16))
    throw UsageError("--tile: the tile size must be a positive multiple of 16");
  if (in.has("cache")) {
    const int32_t mb = parseInt(in.get("cache"), "--cache");
    if (mb < 0) throw UsageError("--cache: megabytes must not be negative");
    o.cacheBytes = int64_t(mb) << 20;
  }
  if (in.has("quality")) {
    o.write.jpegQuality = parseInt(in.get("quality"), "--quality");
    if (o.write.jpegQuality < 1 || o.write.jpegQuality > 100) throw UsageError("--quality: 1..100");
  }
  if (in.has("compress")) {
    o.write.tiffCompression = in.get("compress");
    if (o.write.tiffCompression != "none" && o.write.tiffCompression != "deflate" &&
        o.write.tiffCompression != "lzw")
      throw UsageError("--compress: none, deflate or lzw");
  }
  if (in.has("depth")) {
    const std::string d = in.get("depth");
    if (d == "8")
      o.outDepth = kDepth8U;
    else if (d == "16")
      o.outDepth = kDepth16U;
    else if (d == "32f" || d == "32F")
      o.outDepth = kDepth32F;
    else
      throw UsageError("--depth: 8, 16 or 32f");
  }
  if (in.has("threads")) {
    const int32_t n = parseInt(in.get("threads"), "--threads");
    if (n < 0) throw UsageError("--threads: must not be negative");
    zoxSetNumThreads(n);
  }
  return o;
}

Raster interleaved(const Raster &r) {
  if (!r.planar) return r;
  Raster o;
  o.allocate(r.width, r.height, r.channels, r.depth, r.alpha, false);
  const int sb = sampleBytes(r.depth);
  for (int p = 0; p < r.channels; ++p)
    for (int32_t y = 0; y < r.height; ++y)
      for (int32_t x = 0; x < r.width; ++x)
        std::memcpy(o.row(y) + (int64_t(x) * r.channels + p) * sb, r.row(y, p) + int64_t(x) * sb, size_t(sb));
  return o;
}

// Writers name the file they write, here the temporary: failures are reported under the target's name.
void writeNamed(const std::string &target, const std::function<void(const std::string &temp)> &write) {
  GuardedOutput out(target);
  try {
    write(out.file->tempPath());
  } catch (const FileError &e) {
    throw FileError(e.code, target, e.problem);
  }
  out.file->commit();
}

void writeDest(DestImage &dst, const Options &o) {
  if (dst.tiles) {
    if (const FileError *f = dst.tiles->failure()) throw *f;
    writeNamed(dst.path,
               [&](const std::string &temp) { dst.tiles->writeTiff(temp, o.write.tiffCompression); });
  } else {
    Raster r = interleaved(dst.raster);
    if (o.outDepth) r = convertDepth(r, o.outDepth);
    writeNamed(dst.path, [&](const std::string &temp) { writeImage(temp, dst.format, r, o.write); });
  }
}

void printReports(const char *what, int32_t status, bool explainCause);

// Runs one library call with a fresh status; prints the reports and the file failures behind them.
int runLibrary(const char *what, const std::function<void()> &call, const SourceImage *src,
               const DestImage *dst) {
  gReports.clear();
  zoxSetErrorStatus(ZOX_STATUS_OK);
  call();
  const int32_t status = zoxGetErrorStatus();
  const FileError *fileFailure = nullptr;
  if (src && src->tiles && src->tiles->failure()) fileFailure = src->tiles->failure();
  if (!fileFailure && dst && dst->tiles && dst->tiles->failure()) fileFailure = dst->tiles->failure();
  if (gReports.empty() && status >= 0 && !fileFailure) return kExitOk;
  if (fileFailure) std::fprintf(stderr, "zox %s: %s\n", what, fileFailure->what());
  printReports(what, status, !fileFailure);
  return fileFailure ? fileFailure->code : kExitLibrary;
}

void printReports(const char *what, int32_t status, bool explainCause) {
  for (const LibraryReport &r : gReports)
    std::fprintf(stderr, "zox %s: %s reported %d (%s): \"%s\" [%s, line %d]\n", what, r.function.c_str(),
                 r.status, zoxStatusText(r.status), r.context.c_str(), r.source.c_str(), r.line);
  int32_t cause = status;
  for (const LibraryReport &r : gReports)
    if (r.status != ZOX_STATUS_BACKTRACE) {
      cause = r.status;
      break;
    }
  if (explainCause) std::fprintf(stderr, "zox %s: %s\n", what, explain(cause));
}

// The shared frame of the operations: source, output of a shape the operation decides, ROI, mask, call,
// write.
struct OperationPlan {
  bool yuvSource = false, keepPlanar = false, allowMask = true;
  std::function<ImageShape(const SourceImage &, int32_t srcW, int32_t srcH)> outputShape;
  std::function<void(ZoxImage *src, ZoxImage *dst)> call;
};

int runOperation(Invocation &in, OperationPlan &plan) {
  if (in.positional.size() != 2)
    throw UsageError(std::string(in.cmd->name) + " takes an input and an output file");
  Options o = commonOptions(in);
  SourceImage src;
  loadSource(src, in.positional[0], o, plan.yuvSource, plan.keepPlanar);
  const int32_t coi = in.has("coi") ? parseInt(in.get("coi"), "--coi") : 0;
  setRoi(*src.header, in.get("roi"), coi, "--roi");
  setBorder(src.header->image, in.get("border"));
  int32_t srcW = src.shape.width, srcH = src.shape.height;
  if (src.header->image->roi) {
    srcW = src.header->image->roi->width;
    srcH = src.header->image->roi->height;
  }
  DestImage dst;
  makeDest(dst, in.positional[1], plan.outputShape(src, srcW, srcH), o, &src, in, false);
  setRoi(*dst.header, in.get("dst-roi"), in.has("channel") ? 0 : coi, "--dst-roi");
  if (in.has("mask")) attachMask(dst, in.get("mask"));

  const bool show = progressWanted(o);
  std::unique_ptr<Progress> progress;
  const std::string label = std::string("zox ") + in.cmd->name;
  int64_t progressTotal = 0;
  if (dst.tiles) {
    progressTotal = int64_t(dst.tiles->tilesAcross()) * dst.tiles->tilesDown();
    progress = std::make_unique<Progress>(label, progressTotal, show);
    dst.tiles->setProgress(progress.get());
  } else if (src.tiles) {
    progressTotal = int64_t(src.tiles->tilesAcross()) * src.tiles->tilesDown();
    progress = std::make_unique<Progress>(label, progressTotal, show);
    src.tiles->setProgress(progress.get());
  }
  auto call = [&] { plan.call(src.header->image, dst.header->image); };
  int rc = runLibrary(in.cmd->name, call, &src, &dst);
  // The library leaves an alpha channel out of every operation; without a channel of interest the command
  // runs the same operation once more on the alpha channel alone (as the channel of interest).
  if (rc == kExitOk && src.shape.alpha && dst.shape.alpha && coi == 0) {
    useAlphaAsCoi(*src.header);
    useAlphaAsCoi(*dst.header);
    if (progress) progress->setTotal(2 * progressTotal);
    rc = runLibrary(in.cmd->name, call, &src, &dst);
  }
  if (progress) progress->finish();
  if (rc != kExitOk) return rc;
  writeDest(dst, o);
  if (std::getenv("ZOX_REPORT_MEMORY"))
    std::fprintf(stderr, "zox %s: peak resident memory %.1f MB, tile requests %lld\n", in.cmd->name,
                 double(peakResidentBytes()) / 1048576.0,
                 static_cast<long long>((src.tiles ? src.tiles->requests() : 0) +
                                        (dst.tiles ? dst.tiles->requests() : 0)));
  return kExitOk;
}

ImageShape sameShape(const SourceImage &s, int32_t w, int32_t h) {
  ImageShape o = s.shape;
  o.width = w;
  o.height = h;
  return o;
}

// ---- subcommands ----------------------------------------------------------------------------------------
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
    in.values["coi"] = std::to_string(channel);  // the source's channel of interest
  }
  p.outputShape = [channel](const SourceImage &s, int32_t w, int32_t h) {
    ImageShape o = sameShape(s, w, h);
    if (channel) {
      o.channels = 1;
      o.alpha = false;
      o.planar = false;
    }
    return o;
  };
  p.call = [](ZoxImage *s, ZoxImage *d) { zoxCopy(s, d); };
  return runOperation(in, p);
}

int cmdBlur(Invocation &in) {
  if (!in.has("box")) throw UsageError("blur needs --box WxH");
  int32_t bw, bh;
  parseSize(in.get("box"), "--box", &bw, &bh);
  int32_t ax = bw / 2, ay = bh / 2;
  if (in.has("anchor")) {
    const auto a = parseInts(in.get("anchor"), "--anchor", 2);
    ax = a[0];
    ay = a[1];
  }
  OperationPlan p;
  p.outputShape = sameShape;
  p.call = [=](ZoxImage *s, ZoxImage *d) { zoxBlur(s, d, bw, bh, ax, ay); };
  return runOperation(in, p);
}

struct Factors {
  int32_t xDst, xSrc, yDst, ySrc, width, height;
};

Factors factors(const Invocation &in, int32_t srcW, int32_t srcH) {
  if (in.has("size") == in.has("scale")) throw UsageError("give either --size WxH or --scale P/Q[,P/Q]");
  Factors f{};
  if (in.has("size")) {
    parseSize(in.get("size"), "--size", &f.width, &f.height);
    f.xDst = f.width;
    f.xSrc = srcW;
    f.yDst = f.height;
    f.ySrc = srcH;
    return f;
  }
  const std::string s = in.get("scale");
  const size_t comma = s.find(',');
  const auto x = parseInts(s.substr(0, comma), "--scale", 2, '/');
  const auto y = comma == std::string::npos ? x : parseInts(s.substr(comma + 1), "--scale", 2, '/');
  if (x[0] <= 0 || x[1] <= 0 || y[0] <= 0 || y[1] <= 0) throw UsageError("--scale: factors must be positive");
  f.xDst = x[0];
  f.xSrc = x[1];
  f.yDst = y[0];
  f.ySrc = y[1];
  f.width = int32_t(std::max<int64_t>(1, int64_t(srcW) * f.xDst / f.xSrc));
  f.height = int32_t(std::max<int64_t>(1, int64_t(srcH) * f.yDst / f.ySrc));
  if (int64_t(srcW) * f.xDst / f.xSrc > INT32_MAX || int64_t(srcH) * f.yDst / f.ySrc > INT32_MAX)
    throw UsageError("--scale: the output would be too large");
  return f;
}

int cmdResample(Invocation &in, int which) {
  const int32_t mode = parseMode(in, which != 2);
  auto f = std::make_shared<Factors>();
  int32_t bw = 0, bh = 0;
  if (which == 2) {
    if (!in.has("box")) throw UsageError("decimate-blur needs --box WxH");
    parseSize(in.get("box"), "--box", &bw, &bh);
  }
  OperationPlan p;
  p.outputShape = [&in, f](const SourceImage &s, int32_t w, int32_t h) {
    *f = factors(in, w, h);
    return sameShape(s, f->width, f->height);
  };
  p.call = [=](ZoxImage *s, ZoxImage *d) {
    if (which == 0)
      zoxDecimate(s, d, f->xDst, f->xSrc, f->yDst, f->ySrc, mode);
    else if (which == 1)
      zoxResize(s, d, f->xDst, f->xSrc, f->yDst, f->ySrc, mode);
    else
      zoxDecimateBlur(s, d, f->xDst, f->xSrc, f->yDst, f->ySrc, mode, bw, bh);
  };
  return runOperation(in, p);
}
int cmdDecimate(Invocation &in) { return cmdResample(in, 0); }
int cmdResize(Invocation &in) { return cmdResample(in, 1); }
int cmdDecimateBlur(Invocation &in) { return cmdResample(in, 2); }

int cmdWarp(Invocation &in) {
  if (in.has("matrix") == in.has("quad"))
    throw UsageError("give either --matrix a,b,c,d,e,f,g,h,i or --quad x0,y0,...,x3,y3");
  int32_t mode = parseMode(in, false);
  if (in.flags.count("antialias")) mode |= ZOX_WARP_ANTIALIAS;
  const int32_t flag = in.flags.count("to-source") ? 1 : 0;
  const bool matrix = in.has("matrix");
  const auto v =
      matrix ? parseNumbers(in.get("matrix"), "--matrix", 9) : parseNumbers(in.get("quad"), "--quad", 8);
  int32_t ow = 0, oh = 0;
  if (in.has("size")) parseSize(in.get("size"), "--size", &ow, &oh);
  OperationPlan p;
  p.outputShape = [=](const SourceImage &s, int32_t, int32_t) {
    return sameShape(s, ow ? ow : s.shape.width, oh ? oh : s.shape.height);
  };
  p.call = [=](ZoxImage *s, ZoxImage *d) {
    if (matrix) {
      double c[3][3];
      for (int i = 0; i < 9; ++i) c[i / 3][i % 3] = v[size_t(i)];
      zoxWarpPerspective(s, d, c, flag, mode);
    } else {
      double q[4][2];
      for (int i = 0; i < 8; ++i) q[i / 2][i % 2] = v[size_t(i)];
      zoxWarpPerspectiveQ(s, d, q, flag, mode);
    }
  };
  return runOperation(in, p);
}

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
  const int32_t outH = yuv == "planar" ? h * 3 : h;
  const Format fmt = formatForOutput(in.positional[0]);
  const double maxv = depth == kDepth8U ? 255.0 : depth == kDepth16U ? 65535.0 : 1.0;
  const int sb = sampleBytes(depth);
  // Sample c of output pixel (x, row): planar YUV stacks the Y, U and V planes.
  auto sampleAt = [&](int32_t x, int32_t row, int c, uint8_t *out) {
    double v[3], yuvv[3];
    const int32_t y = yuv == "planar" ? row % h : row;
    chartPixel(kind, w, h, x, y, v);
    const double *src = v;
    if (!yuv.empty()) {
      rgbToYuv(v, yuvv);
      src = yuvv;
    }
    const double s = yuv == "planar" ? src[row / h] : src[c];
    if (depth == kDepth32F) {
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
    const int32_t across = (w + o.tile - 1) / o.tile, down = (outH + o.tile - 1) / o.tile;
    Progress progress("zox chart", int64_t(across) * down, progressWanted(o));
    for (int32_t ty = 0; ty < down; ++ty)
      for (int32_t tx = 0; tx < across; ++tx) {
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

// ---- the table of subcommands and help ------------------------------------------------------------------
std::vector<OptionSpec> withCommon(std::vector<OptionSpec> own, bool mask = true) {
  std::vector<OptionSpec> all = std::move(own);
  for (const OptionSpec &o : {kRoi, kDstRoi, kCoi}) all.push_back(o);
  if (mask) all.push_back(kMask);
  for (const OptionSpec &o : {kOnto, kBorder, kDepthOpt, kThreads, kTile, kInMemory, kCache, kQuality,
                              kCompress, kQuiet, kProgressOpt})
    all.push_back(o);
  return all;
}

const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"info", "FILE", "print a file's format, size, channels, depth and tiling", {}, cmdInfo},
      {"copy", "IN OUT", "copy a region, a channel of interest or one channel (--channel) into the output",
       withCommon({{"channel", "N", "extract channel N (1-based) into a one-channel output"}}), cmdCopy},
      {"blur", "IN OUT", "box blur: each output pixel is the mean of a W x H box of source pixels",
       withCommon({kBox, {"anchor", "X,Y", "box column and row over the output pixel (default W/2,H/2)"}}),
       cmdBlur},
      {"decimate", "IN OUT", "shrink by rational factors (each at most 1)",
       withCommon({kSize, kScale, kMode}, false), cmdDecimate},
      {"resize", "IN OUT", "resample by rational factors in either direction",
       withCommon({kSize, kScale, kMode}, false), cmdResize},
      {"decimate-blur", "IN OUT", "shrink while box-smoothing (--mode nearest, linear or cubic)",
       withCommon({kSize, kScale, kMode, kBox}, false), cmdDecimateBlur},
      {"warp", "IN OUT",
       "perspective warp: the source region onto a quadrangle of the output, or with --to-source the output "
       "region from a quadrangle of the source",
       withCommon(
           {{"matrix", "a,b,c,d,e,f,g,h,i",
             "3x3 perspective coefficients, row by row (source to output; "
             "with --to-source output to source)"},
            {"quad", "x0,y0,...,x3,y3", "quadrangle corners (in the output; with --to-source in the source)"},
            {"to-source", nullptr, "the quadrangle or matrix lies on the source side"},
            {"antialias", nullptr, "blend the quadrangle's slanted edges into the output"},
            {"size", "WxH", "output size (default the source's)"},
            {"mode", "M", "interpolation: nearest, linear (default) or cubic"}},
           false),
       cmdWarp},
      {"yuv2rgb", "IN OUT",
       "YUV to RGB: IN's channels 1, 2, 3 are Y, U, V (pixel order, or separate TIFF planes); with --planar "
       "IN is one "
       "gray image holding the Y, U and V planes stacked top to bottom",
       withCommon({{"planar", nullptr, "IN is a gray image three planes high"}}, false), cmdYuv2Rgb},
      {"chart",
       "OUT",
       "draw a test chart (zone plate, sector star, colour bars, a composite of them, noise)",
       {{"kind", "K", "chart (default), zoneplate, star, bars or noise"},
        {"size", "WxH", "chart size (default 512x512)"},
        {"yuv", "interleaved|planar", "store the chart as YUV (U and V centred at half range)"},
        kDepthOpt,
        kTile,
        kCompress,
        kQuality,
        kQuiet,
        kProgressOpt},
       cmdChart},
  };
  return table;
}

const char *kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the library refused or failed the operation (its report is printed)\n"
    "  2  the command line is wrong\n"
    "  3  an input cannot be read: missing, not an image, corrupt or truncated\n"
    "  4  an input is of a kind the command does not handle (format variant, depth, channels)\n"
    "  5  inputs that must fit together do not (mask, --onto, YUV layout)\n"
    "  6  the output cannot be written (nothing is left behind)\n";

void printGeneralHelp(FILE *f) {
  std::fprintf(f,
               "zox: image operations of the zox library on image files.\n\n"
               "usage: zox COMMAND [OPTIONS] FILES...    zox COMMAND --help\n\nCommands:\n");
  for (const Command &c : commands()) std::fprintf(f, "  %-14s %s\n", c.name, c.summary);
  std::fprintf(
      f,
      "\nFiles: PNG (8/16-bit gray, gray+alpha, RGB, RGBA), JPEG (8-bit gray/RGB), PNM (P5/P6, 8/16-bit),\n"
      "TIFF (8/16-bit unsigned, 32-bit float; strips or tiles). The output format follows its extension.\n"
      "A tiled TIFF input is read tile by tile; with a .tif output (or --tile N) the output is written tile\n"
      "by tile, so images far larger than memory are processed. An alpha channel (gray+alpha, RGBA)\n"
      "is left out by the library's operations; without --coi the command runs the operation once more\n"
      "on the alpha channel alone, so alpha is carried through.\n\n%s",
      kExitCodes);
}

void printCommandHelp(const Command &c) {
  std::printf("usage: zox %s [OPTIONS] %s\n\n%s\n\nOptions:\n", c.name, c.args, c.summary);
  for (const OptionSpec &o : c.options) {
    std::string left = std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
    std::printf("  %-26s %s\n", left.c_str(), o.help);
  }
  std::printf("  %-26s %s\n\n%s", "--help", "this text", kExitCodes);
}

Invocation parse(const Command &c, int argc, char **argv) {
  Invocation in;
  in.cmd = &c;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      const size_t eq = name.find('=');
      bool inlineValue = false;
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
      if (name == "help") {
        in.flags.insert("help");
        continue;
      }
      const OptionSpec *spec = nullptr;
      for (const OptionSpec &o : c.options)
        if (name == o.name) spec = &o;
      if (!spec)
        throw UsageError("unknown option --" + name + " for '" + c.name + "' (zox " + c.name + " --help)");
      if (!spec->value) {
        if (inlineValue) throw UsageError("--" + name + " takes no value");
        in.flags.insert(name);
        continue;
      }
      if (!inlineValue) {
        if (i + 1 >= argc) throw UsageError("--" + name + " needs a value (" + spec->value + ")");
        value = argv[++i];
      }
      if (in.values.count(name)) throw UsageError("--" + name + " given twice");
      in.values[name] = value;
    } else {
      in.positional.push_back(a);
    }
  }
  return in;
}

}  // namespace

int main(int argc, char **argv) {
  zoxRedirectError(recordReport);
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  signal(SIGHUP, onSignal);
  if (argc < 2) {
    printGeneralHelp(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printGeneralHelp(stdout);
    return kExitOk;
  }
  const Command *cmd = nullptr;
  for (const Command &c : commands())
    if (name == c.name) cmd = &c;
  if (!cmd) {
    std::fprintf(stderr, "zox: unknown command '%s' (zox --help lists them)\n", name.c_str());
    return kExitUsage;
  }
  try {
    Invocation in = parse(*cmd, argc - 2, argv + 2);
    if (in.flags.count("help")) {
      printCommandHelp(*cmd);
      return kExitOk;
    }
    return cmd->run(in);
  } catch (const UsageError &e) {
    std::fprintf(stderr, "zox %s: %s\n", cmd->name, e.what());
    return kExitUsage;
  } catch (const FileError &e) {
    std::fprintf(stderr, "zox %s: %s\n", cmd->name, e.what());
    return e.code;
  } catch (const HeaderRefused &) {
    printReports(cmd->name, zoxGetErrorStatus(), true);
    return kExitLibrary;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "zox %s: out of memory\n", cmd->name);
    return kExitOutput;
  }
}
