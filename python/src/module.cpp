// The _zox extension: numpy buffers described as ZoxImage headers, one entry per operation, reports turned
// into exceptions. Only the public C interface (zox.h) is used.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zox.h"

namespace py = pybind11;

namespace {

struct Report {
  int32_t status;
  std::string function, context, source;
  int32_t line;
};

// Reports of the call in progress on this thread. The handler is per thread in the library too, and it runs
// synchronously on the calling thread, so no lock is needed; it never touches Python objects (the GIL is
// released while the library runs).
thread_local std::vector<Report> *tRecording = nullptr;

int32_t ZOX_STDCALL recordReport(int32_t status, const char *fn, const char *context, const char *source,
                                 int32_t line) {
  if (tRecording)
    tRecording->push_back({status, fn ? fn : "", context ? context : "", source ? source : "", line});
  // A non-zero answer asks the reporting routine to stop where it may; the process never ends here.
  return status;
}

PyObject *gErrorType = nullptr;  // zox.Error, registered by the Python package (kept for the process)

// Installs the recording handler for one library call and restores the previous one afterwards. The thread's
// stored status is cleared first (a failure left by an earlier call would otherwise stop this one) and put
// back afterwards, so C code sharing the thread finds it as it left it.
class Recorder {
 public:
  Recorder() : previous_(zoxRedirectError(recordReport)), outer_(tRecording), status_(zoxGetErrorStatus()) {
    tRecording = &reports_;
    zoxSetErrorStatus(0);
  }
  ~Recorder() {
    tRecording = outer_;
    zoxSetErrorStatus(status_);
    zoxRedirectError(previous_);
  }
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // Status after the call; raises zox.Error when anything was reported or the status is negative.
  void check() {
    int32_t status = zoxGetErrorStatus();
    if (reports_.empty() && status >= 0) return;
    py::list all;
    // The library's texts are ASCII, but a context may quote a header's four colour-model bytes.
    auto text = [](const std::string &t) {
      return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(t.data(), py::ssize_t(t.size()), "replace"));
    };
    for (const Report &r : reports_)
      all.append(py::make_tuple(r.status, text(r.function), text(r.context), text(r.source), r.line));
    if (reports_.empty()) all.append(py::make_tuple(status, py::str(), py::str(), py::str(), 0));
    if (!gErrorType) throw std::runtime_error("zox: error type not registered");
    PyErr_SetObject(gErrorType, all.ptr());
    throw py::error_already_set();
  }

 private:
  ErrorCallback previous_;
  std::vector<Report> *outer_;
  int32_t status_;
  std::vector<Report> reports_;
};

// One image argument as the Python layer describes it:
// (array, depth, nChannels, planar, width, height, rowStep, borders | None, mask | None, roi | None,
//  colorModel, channelSeq).
// The array's data pointer is the first sample; rowStep is in bytes; planes (plane order) follow one another
// at rowStep * height. borders = (mode top, bottom, left, right, value top, bottom, left, right).
struct Image {
  ZoxImage header{};
  ZoxROI roi{};
  std::unique_ptr<Image> mask;
  py::object keep;  // the array, alive as long as the header points into it
};

std::unique_ptr<Image> makeImage(const py::handle &spec, bool writable) {
  auto t = spec.cast<py::tuple>();
  if (t.size() != 12) throw std::invalid_argument("image description must have 12 fields");
  auto img = std::make_unique<Image>();
  py::array arr = t[0].cast<py::array>();
  if (writable && !arr.writeable()) throw std::invalid_argument("destination array is read-only");
  img->keep = arr;
  ZoxImage &h = img->header;
  h.headerSize = int32_t(sizeof(ZoxImage));
  h.headerVersion = 0;
  h.depth = t[1].cast<int32_t>();
  h.nChannels = t[2].cast<int32_t>();
  h.alphaChannel = 0;
  std::string model = t[10].cast<std::string>(), seq = t[11].cast<std::string>();
  model.resize(4, ' ');
  seq.resize(4, ' ');
  std::memcpy(h.colorModel, model.data(), 4);
  std::memcpy(h.channelSeq, seq.data(), 4);
  h.dataOrder = t[3].cast<bool>() ? ZOX_PLANAR : ZOX_INTERLEAVED;
  h.origin = 0;
  h.alignment = 4;
  h.width = t[4].cast<int32_t>();
  h.height = t[5].cast<int32_t>();
  int64_t step = t[6].cast<int64_t>();
  int64_t size = step * h.height * (h.dataOrder == ZOX_PLANAR ? h.nChannels : 1);
  if (step <= 0 || step > INT32_MAX || size > INT32_MAX)
    throw std::invalid_argument("image too large for a 32-bit header (row step or data size)");
  h.widthStep = int32_t(step);
  h.dataSize = int32_t(size);
  h.imageData = const_cast<void *>(arr.data());
  h.allocatedData = nullptr;
  h.tileInfo = nullptr;
  for (int i = 0; i < 4; ++i) {
    h.borderMode[i] = ZOX_BORDER_FILL;
    h.borderValue[i] = 0;
  }
  if (!t[7].is_none()) {
    auto b = t[7].cast<std::vector<int32_t>>();
    if (b.size() != 8) throw std::invalid_argument("borders must have 8 entries");
    for (int i = 0; i < 4; ++i) zoxSetBorderMode(&h, b[i], 1 << i, b[4 + i]);
  }
  if (!t[8].is_none()) {
    img->mask = makeImage(t[8], false);
    h.maskImage = &img->mask->header;
  }
  if (!t[9].is_none()) {
    auto r = t[9].cast<std::vector<int32_t>>();
    if (r.size() != 5) throw std::invalid_argument("roi must have 5 entries");
    zoxSetROI(&img->roi, r[0], r[1], r[2], r[3], r[4]);
    h.roi = &img->roi;
  }
  return img;
}

// --- tiled images over a piece of a larger image (the Dask layer) ---------------------------------------
// A header of the whole image's size whose tiles come from a buffer that holds only one rectangle of it.
// Reads of tiles outside that rectangle are refused (the library then reports), so a piece never computes
// from pixels it does not have. Written tiles are copied back into the rectangle when they are released.
struct TiledImage {
  ZoxImage header{};
  ZoxTileInfo info{};
  ZoxROI roi{};
  py::object keep;
  uint8_t *data = nullptr;  // the rectangle's first sample
  int64_t rowStep = 0;      // bytes between the rectangle's rows (interleaved only)
  int32_t x0 = 0, y0 = 0, w = 0, h = 0;
  int32_t pixelBytes = 0;
  int64_t tileStep = 0;
  struct Held {
    int32_t tx, ty, mode;
    std::vector<uint8_t> buffer;
  };
  std::vector<std::unique_ptr<Held>> held;
};

void ZOX_STDCALL tileCallback(const ZoxImage *image, int32_t tx, int32_t ty, int32_t mode);

// (array, depth, nChannels, fullWidth, fullHeight, x0, y0, tileWidth, tileHeight, borders | None, roi | None,
//  colorModel, channelSeq); array is the rectangle (height x width [x channels]) in pixel order.
std::unique_ptr<TiledImage> makeTiled(const py::handle &spec, bool writable) {
  auto t = spec.cast<py::tuple>();
  if (t.size() != 13) throw std::invalid_argument("tiled image description must have 13 fields");
  auto img = std::make_unique<TiledImage>();
  py::array arr = t[0].cast<py::array>();
  if (writable && !arr.writeable()) throw std::invalid_argument("destination array is read-only");
  if (arr.ndim() < 2) throw std::invalid_argument("tiled piece must be at least 2-dimensional");
  img->keep = arr;
  ZoxImage &h = img->header;
  h.headerSize = int32_t(sizeof(ZoxImage));
  h.depth = t[1].cast<int32_t>();
  h.nChannels = t[2].cast<int32_t>();
  std::string model = t[11].cast<std::string>(), seq = t[12].cast<std::string>();
  model.resize(4, ' ');
  seq.resize(4, ' ');
  std::memcpy(h.colorModel, model.data(), 4);
  std::memcpy(h.channelSeq, seq.data(), 4);
  h.dataOrder = ZOX_INTERLEAVED;
  h.alignment = 4;
  h.width = t[3].cast<int32_t>();
  h.height = t[4].cast<int32_t>();
  img->x0 = t[5].cast<int32_t>();
  img->y0 = t[6].cast<int32_t>();
  img->h = int32_t(arr.shape(0));
  img->w = int32_t(arr.shape(1));
  img->pixelBytes = int32_t(arr.itemsize()) * h.nChannels;
  img->rowStep = arr.strides(0);
  img->data = static_cast<uint8_t *>(const_cast<void *>(arr.data()));
  img->info.callBack = tileCallback;
  img->info.tileId = img.get();
  img->info.tileWidth = t[7].cast<int32_t>();
  img->info.tileHeight = t[8].cast<int32_t>();
  h.tileInfo = &img->info;
  int32_t bits = h.depth & 0x7FFFFFFF;
  int64_t rowBits = int64_t(img->info.tileWidth) * bits * h.nChannels;
  img->tileStep = ((rowBits + 8 * h.alignment - 1) & ~int64_t(8 * h.alignment - 1)) >> 3;
  if (!t[9].is_none()) {
    auto b = t[9].cast<std::vector<int32_t>>();
    for (int i = 0; i < 4; ++i) zoxSetBorderMode(&h, b[i], 1 << i, b[4 + i]);
  }
  if (!t[10].is_none()) {
    auto r = t[10].cast<std::vector<int32_t>>();
    zoxSetROI(&img->roi, r[0], r[1], r[2], r[3], r[4]);
    h.roi = &img->roi;
  }
  return img;
}

// Copies between a tile buffer and the rectangle, over their intersection; toTile picks the direction.
void moveTile(TiledImage &t, int32_t tx, int32_t ty, uint8_t *tile, bool toTile) {
  int32_t tw = t.info.tileWidth, th = t.info.tileHeight;
  int32_t ax = std::max(tx * tw, t.x0), bx = std::min((tx + 1) * tw, t.x0 + t.w);
  int32_t ay = std::max(ty * th, t.y0), by = std::min((ty + 1) * th, t.y0 + t.h);
  if (ax >= bx || ay >= by) return;
  size_t run = size_t(bx - ax) * size_t(t.pixelBytes);
  for (int32_t y = ay; y < by; ++y) {
    uint8_t *tp = tile + int64_t(y - ty * th) * t.tileStep + int64_t(ax - tx * tw) * t.pixelBytes;
    uint8_t *pp = t.data + int64_t(y - t.y0) * t.rowStep + int64_t(ax - t.x0) * t.pixelBytes;
    if (toTile)
      std::memcpy(tp, pp, run);
    else
      std::memcpy(pp, tp, run);
  }
}

void ZOX_STDCALL tileCallback(const ZoxImage *image, int32_t tx, int32_t ty, int32_t mode) {
  auto *t = static_cast<TiledImage *>(image->tileInfo->tileId);
  int32_t tw = t->info.tileWidth, th = t->info.tileHeight;
  if (mode == ZOX_TILE_RELEASE) {
    void *addr = t->info.tileData;
    for (size_t i = 0; i < t->held.size(); ++i) {
      if (t->held[i]->buffer.data() != addr) continue;
      if (t->held[i]->mode == ZOX_TILE_WRITE)
        moveTile(*t, t->held[i]->tx, t->held[i]->ty, t->held[i]->buffer.data(), false);
      t->held.erase(t->held.begin() + ptrdiff_t(i));
      break;
    }
    return;
  }
  t->info.tileData = nullptr;
  if (mode == ZOX_TILE_READ) {
    // The part of the tile inside the image must lie inside the rectangle.
    int32_t ax = tx * tw, bx = std::min((tx + 1) * tw, image->width);
    int32_t ay = ty * th, by = std::min((ty + 1) * th, image->height);
    if (ax < t->x0 || ay < t->y0 || bx > t->x0 + t->w || by > t->y0 + t->h) return;
  }
  auto held = std::make_unique<TiledImage::Held>();
  held->tx = tx;
  held->ty = ty;
  held->mode = mode;
  held->buffer.assign(size_t(t->tileStep) * size_t(th) + 16, 0);
  moveTile(*t, tx, ty, held->buffer.data(), true);
  t->info.tileData = held->buffer.data();
  t->held.push_back(std::move(held));
}

// --- operations ------------------------------------------------------------------------------------------

template <class F>
void runChecked(F &&f) {
  Recorder rec;
  {
    py::gil_scoped_release release;
    f();
  }
  rec.check();
}

void copy(const py::handle &src, const py::handle &dst) {
  auto s = makeImage(src, false), d = makeImage(dst, true);
  runChecked([&] { zoxCopy(&s->header, &d->header); });
}

void blur(const py::handle &src, const py::handle &dst, int32_t nCols, int32_t nRows, int32_t ax,
          int32_t ay) {
  auto s = makeImage(src, false), d = makeImage(dst, true);
  runChecked([&] { zoxBlur(&s->header, &d->header, nCols, nRows, ax, ay); });
}

int32_t resample(const std::string &op, const py::handle &src, const py::handle &dst, int32_t xDst,
                 int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t mode, int32_t xMask, int32_t yMask) {
  auto s = makeImage(src, false), d = makeImage(dst, true);
  int32_t r = 0;
  if (op == "decimate")
    runChecked([&] { r = zoxDecimate(&s->header, &d->header, xDst, xSrc, yDst, ySrc, mode); });
  else if (op == "resize")
    runChecked([&] { r = zoxResize(&s->header, &d->header, xDst, xSrc, yDst, ySrc, mode); });
  else if (op == "decimate_blur")
    runChecked(
        [&] { r = zoxDecimateBlur(&s->header, &d->header, xDst, xSrc, yDst, ySrc, mode, xMask, yMask); });
  else
    throw std::invalid_argument("unknown resampling operation " + op);
  return r;
}

void warpCall(ZoxImage *s, ZoxImage *d, const std::vector<double> &q, bool isMatrix, int32_t flag,
              int32_t mode) {
  if (isMatrix) {
    double m[3][3];
    for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = q[size_t(i)];
    zoxWarpPerspective(s, d, m, flag, mode);
  } else {
    double quad[4][2];
    for (int i = 0; i < 8; ++i) quad[i / 2][i % 2] = q[size_t(i)];
    zoxWarpPerspectiveQ(s, d, quad, flag, mode);
  }
}

void warp(const py::handle &src, const py::handle &dst, const std::vector<double> &q, bool isMatrix,
          int32_t flag, int32_t mode) {
  if (q.size() != (isMatrix ? 9u : 8u)) throw std::invalid_argument("bad transform length");
  auto s = makeImage(src, false), d = makeImage(dst, true);
  runChecked([&] { warpCall(&s->header, &d->header, q, isMatrix, flag, mode); });
}

void yuvToRgb(const py::handle &src, const py::handle &dst) {
  auto s = makeImage(src, false), d = makeImage(dst, true);
  runChecked([&] { zoxYUV2RGB(&s->header, &d->header); });
}

// One operation between two tiled images (the Dask layer's pieces).
void tiled(const std::string &op, const py::handle &src, const py::handle &dst,
           const std::vector<int32_t> &iargs, const std::vector<double> &dargs) {
  auto s = makeTiled(src, false), d = makeTiled(dst, true);
  auto arg = [&](size_t i) {
    if (i >= iargs.size()) throw std::invalid_argument("missing integer argument");
    return iargs[i];
  };
  if (op == "blur") {
    int32_t a = arg(0), b = arg(1), c = arg(2), e = arg(3);
    runChecked([&] { zoxBlur(&s->header, &d->header, a, b, c, e); });
  } else if (op == "warp") {
    int32_t flag = arg(0), mode = arg(1), isMatrix = arg(2);
    if (dargs.size() != (isMatrix ? 9u : 8u)) throw std::invalid_argument("bad transform length");
    runChecked([&] { warpCall(&s->header, &d->header, dargs, isMatrix != 0, flag, mode); });
  } else {
    throw std::invalid_argument("unknown tiled operation " + op);
  }
  if (!s->held.empty() || !d->held.empty()) throw std::runtime_error("zox: a tile was not released");
}

}  // namespace

PYBIND11_MODULE(_zox, m) {
  m.doc() = "Low-level bindings of the zox C interface; use the zox package instead.";
  m.def(
      "_register_error",
      [](py::object t) {
        Py_XDECREF(gErrorType);
        gErrorType = t.release().ptr();
      },
      "Sets the exception type raised with the reports of a failed call.");
  m.def("copy", &copy, "zoxCopy(src, dst) on two image descriptions.");
  m.def("blur", &blur, "zoxBlur(src, dst, nCols, nRows, anchorX, anchorY).");
  m.def("resample", &resample,
        "zoxDecimate, zoxResize or zoxDecimateBlur (by name) with xDst, xSrc, yDst, ySrc, mode, box.");
  m.def("warp", &warp, "zoxWarpPerspective (matrix) or zoxWarpPerspectiveQ (quadrangle).");
  m.def("yuv_to_rgb", &yuvToRgb, "zoxYUV2RGB(src, dst).");
  m.def("tiled", &tiled,
        "An operation between two tiled headers of a whole image's size whose tiles come from pieces of it.");
  m.def(
      "set_num_threads",
      [](int32_t n) {
        Recorder rec;
        int32_t previous = zoxSetNumThreads(n);
        rec.check();
        return previous;
      },
      "zoxSetNumThreads(n) for the calling thread; returns the previous setting.");
  m.def(
      "get_num_threads", [] { return zoxGetNumThreads(); }, "zoxGetNumThreads() of the calling thread.");
  m.def(
      "status_text", [](int32_t s) { return std::string(zoxStatusText(s)); }, "zoxStatusText(status).");
  m.attr("DEPTH_1U") = ZOX_DEPTH_1U;
  m.attr("DEPTH_8U") = ZOX_DEPTH_8U;
  m.attr("DEPTH_8S") = int32_t(ZOX_DEPTH_8S);
  m.attr("DEPTH_16U") = ZOX_DEPTH_16U;
  m.attr("DEPTH_16S") = int32_t(ZOX_DEPTH_16S);
  m.attr("DEPTH_32S") = int32_t(ZOX_DEPTH_32S);
  m.attr("DEPTH_32F") = ZOX_DEPTH_32F;
}
