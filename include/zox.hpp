// zox.hpp: the C++17 interface over zox.h. Header-only; it calls the C functions and nothing else.
//
//   zox::Image src(640, 480, zox::Format(zox::Depth::u8, 3));
//   src.setBorder(zox::Border::clamp);
//   zox::Image dst = zox::blur(src, {5, 5});          // a new image of the source's region size
//   zox::resize(src, small, zox::Interpolation::cubic); // into an existing image, factors from the sizes
//
// Images own their header and pixels (or wrap memory the caller owns) and are move-only. Every failure the
// library reports becomes a zox::Error thrown once the C call has returned, whatever the C function's return
// convention; nothing is ever thrown through the library's frames.
//
// Per call: the wrapper installs its own error handler on the calling thread for the duration of the C call
// (restoring the previous one afterwards) and clears the thread's status before it (the C interface stops an
// operation whose thread status is already negative). After a failure the thread's status keeps the code,
// as in C. The C++ interface may be used from any thread; images are not synchronised (one writer at a time).
#ifndef ZOX_HPP
#define ZOX_HPP

#include <zox.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zox {

// ---- codes
// -------------------------------------------------------------------------------------------------

enum class Depth : int32_t {
  u1 = ZOX_DEPTH_1U,
  u8 = ZOX_DEPTH_8U,
  s8 = ZOX_DEPTH_8S,
  u16 = ZOX_DEPTH_16U,
  s16 = ZOX_DEPTH_16S,
  s32 = ZOX_DEPTH_32S,
  f32 = ZOX_DEPTH_32F,
};

enum class Order : int32_t { interleaved = ZOX_INTERLEAVED, planar = ZOX_PLANAR };

enum class Interpolation : int32_t {
  nearest = ZOX_INTER_NN,
  linear = ZOX_INTER_LINEAR,
  cubic = ZOX_INTER_CUBIC,
  super = ZOX_INTER_SUPER,  // super-sampling (area averaging); shrinking only
};

enum class Border : int32_t {
  fill = ZOX_BORDER_FILL,
  clamp = ZOX_BORDER_CLAMP,
  mirror = ZOX_BORDER_MIRROR,
  repeat = ZOX_BORDER_REPEAT,
};

// Sides of an image, combinable with |.
enum class Edge : int32_t {
  top = ZOX_EDGE_TOP,
  bottom = ZOX_EDGE_BOTTOM,
  left = ZOX_EDGE_LEFT,
  right = ZOX_EDGE_RIGHT,
  all = ZOX_EDGE_ALL,
};
constexpr Edge operator|(Edge a, Edge b) { return Edge(int32_t(a) | int32_t(b)); }

// Bytes per sample of a depth (0 for 1U, whose samples are bits).
constexpr int32_t sampleBytes(Depth d) { return d == Depth::u1 ? 0 : (int32_t(d) & 0x7fffffff) / 8; }

// ---- errors
// ------------------------------------------------------------------------------------------------

// One report as the library's error handler receives it.
struct Report {
  int32_t status;
  std::string function;  // the reporting routine
  std::string context;   // the failed condition, often the condition's text; may be empty
  std::string source;    // the library module
  int32_t line;

  bool operator==(const Report &o) const {
    return status == o.status && line == o.line && function == o.function && context == o.context &&
           source == o.source;
  }
  bool operator!=(const Report &o) const { return !(*this == o); }
};

// A failed call. status(), function(), context(), source() and line() are those of the report that names
// the cause (the first one whose status is neither ZOX_STATUS_BACKTRACE nor ZOX_STATUS_AUTOTRACE); reports()
// holds every report of the call in order. A failure the library stored without a report carries the stored
// status, the C function's name and an empty context, source and line 0.
class Error : public std::runtime_error {
 public:
  Error(Report cause, std::vector<Report> reports)
      : std::runtime_error(describe(cause)), cause_(std::move(cause)), reports_(std::move(reports)) {}

  int32_t status() const noexcept { return cause_.status; }
  const std::string &function() const noexcept { return cause_.function; }
  const std::string &context() const noexcept { return cause_.context; }
  const std::string &source() const noexcept { return cause_.source; }
  int32_t line() const noexcept { return cause_.line; }
  const std::vector<Report> &reports() const noexcept { return reports_; }
  // The library's text for the status ("Bad argument", ...).
  const char *statusText() const noexcept { return zoxStatusText(cause_.status); }

 private:
  static std::string describe(const Report &r) {
    std::string s = r.function + ": " + zoxStatusText(r.status) + " (" + std::to_string(r.status) + ")";
    if (!r.context.empty()) s += ": " + r.context;
    if (!r.source.empty()) s += " [" + r.source + ":" + std::to_string(r.line) + "]";
    return s;
  }
  Report cause_;
  std::vector<Report> reports_;
};

namespace detail {

// Collects the reports of one C call on this thread. The handler runs inside the library's frames: it
// records and returns, and never throws (a report it cannot store is counted, not lost silently).
class Call {
 public:
  explicit Call(const char *function) noexcept : function_(function), outer_(current()) {
    current() = this;
    previous_ = zoxRedirectError(&record);
    zoxSetErrorStatus(0);
  }
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;
  ~Call() {
    if (!restored_) restore();
  }

  // Throws zox::Error when the call reported a failure or left a negative status.
  void check() {
    const int32_t status = zoxGetErrorStatus();
    restore();
    if (reports_.empty() && status >= 0 && !lost_) return;
    Report cause{status < 0 ? status : ZOX_STATUS_INTERNAL, function_, "", "", 0};
    bool found = false;
    for (const Report &r : reports_) {
      if (r.status != ZOX_STATUS_BACKTRACE && r.status != ZOX_STATUS_AUTOTRACE) {
        cause = r;
        found = true;
        break;
      }
    }
    if (!found && !reports_.empty()) {
      cause = reports_.front();
      if (status < 0) cause.status = status;
    }
    throw Error(std::move(cause), std::move(reports_));
  }

 private:
  void restore() noexcept {
    zoxRedirectError(previous_);
    current() = outer_;
    restored_ = true;
  }
  static Call *&current() noexcept {
    static thread_local Call *call = nullptr;
    return call;
  }
  static int32_t ZOX_STDCALL record(int32_t status, const char *function, const char *context,
                                    const char *source, int32_t line) noexcept {
    Call *call = current();
    if (!call) return status;
    try {
      call->reports_.push_back(
          Report{status, function ? function : "", context ? context : "", source ? source : "", line});
    } catch (...) {
      call->lost_ = true;
    }
    return status;
  }

  const char *function_;
  Call *outer_;
  ZoxErrorCallback previous_ = nullptr;
  std::vector<Report> reports_;
  bool lost_ = false;
  bool restored_ = false;
};

// Runs f (the C call) under a Call and throws what it reported.
template <class F>
auto call(const char *function, F &&f) {
  Call c(function);
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    c.check();
  } else {
    auto result = f();
    c.check();
    return result;
  }
}

// Failures the C++ layer detects itself (before calling the library) look like the library's reports.
[[noreturn]] inline void fail(int32_t status, const char *function, const char *context, int32_t line) {
  Report r{status, function, context, "zox.hpp", line};
  throw Error(r, {r});
}

}  // namespace detail

// ---- images
// ------------------------------------------------------------------------------------------------

// What a new image holds. Colour model and channel sequence default by channel count ("GRAY"/"G", "RGB",
// "RGBA"); set them for YUV input of yuvToRgb().
struct Format {
  Depth depth = Depth::u8;
  int32_t channels = 1;
  Order order = Order::interleaved;
  bool alpha = false;     // the last channel is an alpha channel (never processed unless it is the COI)
  int32_t alignment = 4;  // row alignment in bytes: 4, 8, 16 or 32
  int32_t origin = 0;     // 0 or 1; stored and compared, rows are never reordered
  std::array<char, 4> colorModel{};
  std::array<char, 4> channelSeq{};

  Format() = default;
  Format(Depth d, int32_t nChannels = 1, Order o = Order::interleaved)
      : depth(d), channels(nChannels), order(o) {}

  Format &withAlpha(bool on = true) { return alpha = on, *this; }
  Format &withAlignment(int32_t bytes) { return alignment = bytes, *this; }
  Format &withOrigin(int32_t o) { return origin = o, *this; }
  Format &withColorModel(const char *model, const char *sequence) {
    set(colorModel, model);
    set(channelSeq, sequence);
    return *this;
  }

 private:
  static void set(std::array<char, 4> &to, const char *from) {
    to.fill(' ');
    for (std::size_t i = 0; i < 4 && from && from[i]; ++i) to[i] = from[i];
  }
  friend class Image;
  std::array<char, 4> model() const {
    if (colorModel[0]) return colorModel;
    std::array<char, 4> m{};
    set(m, channels == 1 ? "GRAY" : channels == 3 ? "RGB" : channels == 4 ? "RGBA" : "");
    return m;
  }
  std::array<char, 4> sequence() const {
    if (channelSeq[0]) return channelSeq;
    std::array<char, 4> m{};
    set(m, channels == 1 ? "G" : channels == 3 ? "RGB" : channels == 4 ? "RGBA" : "");
    return m;
  }
};

// A region of interest: the rectangle from (x, y) of size width x height, and the 1-based channel of
// interest (0: all channels).
struct Roi {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t coi = 0;
};

class Image {
 public:
  // An empty image (no header). Operations refuse it.
  Image() noexcept = default;

  // A new image that owns its header and its zero-filled pixels.
  Image(int32_t width, int32_t height, Depth depth, int32_t channels = 1, Order order = Order::interleaved)
      : Image(width, height, Format(depth, channels, order)) {}
  Image(int32_t width, int32_t height, const Format &format = Format()) {
    header_ = makeHeader(width, height, format, "zox::Image");
    ownsHeader_ = true;
    const std::size_t bytes = std::size_t(header_->dataSize);
    pixels_ = static_cast<std::byte *>(::operator new[](bytes, std::align_val_t(kPixelAlign), std::nothrow));
    if (!pixels_) {
      zoxDeallocateHeader(header_);
      header_ = nullptr;
      throw std::bad_alloc();
    }
    std::memset(pixels_, 0, bytes);
    header_->imageData = pixels_;
  }

  // An image over pixels the caller owns (they must outlive the image): rows widthStep bytes apart, which
  // must be at least the row's bytes; planar images keep their planes height x widthStep bytes apart.
  static Image wrap(void *pixels, int32_t widthStep, int32_t width, int32_t height, const Format &format) {
    if (!pixels) detail::fail(ZOX_STATUS_NULL_POINTER, "zox::Image::wrap", "pixels == nullptr", __LINE__);
    Image image;
    image.header_ = makeHeader(width, height, format, "zox::Image::wrap");
    image.ownsHeader_ = true;
    if (widthStep < minimumStep(width, format))
      detail::fail(ZOX_STATUS_BAD_STEP, "zox::Image::wrap", "widthStep < bytes of one row", __LINE__);
    const int64_t planes = format.order == Order::planar ? format.channels : 1;
    const int64_t size = int64_t(widthStep) * height * planes;
    if (size > INT32_MAX)
      detail::fail(ZOX_STATUS_BAD_SIZE, "zox::Image::wrap", "data size > INT32_MAX", __LINE__);
    image.header_->widthStep = widthStep;
    image.header_->dataSize = int32_t(size);
    image.header_->imageData = pixels;
    return image;
  }

  // Uses a header the caller made and owns (for instance a tiled image): nothing is freed or copied.
  static Image view(ZoxImage &header) noexcept {
    Image image;
    image.header_ = &header;
    return image;
  }

  Image(Image &&o) noexcept { swap(o); }
  Image &operator=(Image &&o) noexcept {
    Image(std::move(o)).swap(*this);
    return *this;
  }
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;
  ~Image() {
    if (ownsHeader_) zoxDeallocateHeader(header_);
    if (pixels_) ::operator delete[](pixels_, std::align_val_t(kPixelAlign));
  }
  void swap(Image &o) noexcept {
    std::swap(header_, o.header_);
    std::swap(ownsHeader_, o.ownsHeader_);
    std::swap(pixels_, o.pixels_);
    std::swap(roi_, o.roi_);
  }

  explicit operator bool() const noexcept { return header_ != nullptr; }
  ZoxImage *header() noexcept { return header_; }
  const ZoxImage *header() const noexcept { return header_; }

  int32_t width() const { return get().width; }
  int32_t height() const { return get().height; }
  int32_t channels() const { return get().nChannels; }
  Depth depth() const { return Depth(get().depth); }
  Order order() const { return Order(get().dataOrder); }
  int32_t widthStep() const { return get().widthStep; }
  bool tiled() const { return get().tileInfo != nullptr; }
  // The format this image was made with (colour model and channel sequence included).
  Format format() const {
    const ZoxImage &h = get();
    Format f(Depth(h.depth), h.nChannels, Order(h.dataOrder));
    f.alpha = h.alphaChannel != 0;
    f.alignment = h.alignment;
    f.origin = h.origin;
    std::memcpy(f.colorModel.data(), h.colorModel, 4);
    std::memcpy(f.channelSeq.data(), h.channelSeq, 4);
    return f;
  }

  // Pixel data: the first byte, and row y (of channel plane c, counted from 0, in planar images) as T*.
  void *data() { return get().imageData; }
  const void *data() const { return get().imageData; }
  template <class T = std::byte>
  T *row(int32_t y, int32_t plane = 0) {
    return static_cast<T *>(rowAddress(y, plane));
  }
  template <class T = std::byte>
  const T *row(int32_t y, int32_t plane = 0) const {
    return static_cast<const T *>(const_cast<Image *>(this)->rowAddress(y, plane));
  }

  // A new image with this one's size, format, pixels (every channel, alpha included; row padding not
  // copied), ROI and border settings; the mask link is not taken. Untiled images only.
  Image clone() const {
    const ZoxImage &h = get();
    if (!h.imageData) detail::fail(ZOX_STATUS_NO_DATA, "zox::Image::clone", "tiled image", __LINE__);
    Image out(h.width, h.height, format());
    const int32_t planes = h.dataOrder == ZOX_PLANAR ? h.nChannels : 1;
    const int64_t bits = int64_t(h.width) * (h.depth & 0x7fffffff) * (planes == 1 ? h.nChannels : 1);
    const std::size_t rowBytes = std::size_t((bits + 7) / 8);
    for (int32_t p = 0; p < planes; ++p)
      for (int32_t y = 0; y < h.height; ++y) std::memcpy(out.row(y, p), row(y, p), rowBytes);
    if (h.roi) out.setRoi(roi());
    std::memcpy(out.header_->borderMode, h.borderMode, sizeof h.borderMode);
    std::memcpy(out.header_->borderValue, h.borderValue, sizeof h.borderValue);
    return out;
  }

  // The region of interest, held by the image itself. Operations process the region (clipped to the image)
  // and, when coi is not 0, that channel alone.
  Image &setRoi(const Roi &r) {
    ZoxImage &h = get();
    if (!roi_) roi_ = std::make_unique<ZoxROI>();
    zoxSetROI(roi_.get(), r.coi, r.x, r.y, r.width, r.height);
    h.roi = roi_.get();
    return *this;
  }
  Image &clearRoi() {
    get().roi = nullptr;
    roi_.reset();
    return *this;
  }
  bool hasRoi() const { return get().roi != nullptr; }
  Roi roi() const {
    const ZoxImage &h = get();
    if (!h.roi) return Roi{0, 0, h.width, h.height, 0};
    return Roi{h.roi->xOffset, h.roi->yOffset, h.roi->width, h.roi->height, h.roi->coi};
  }

  // What operations read outside this image, per side.
  Image &setBorder(Border mode, Edge sides = Edge::all, int32_t constant = 0) {
    zoxSetBorderMode(&get(), int32_t(mode), int32_t(sides), constant);
    return *this;
  }

  // A 1U mask image whose set bits mark the pixels operations may write (copy, blur and enlargement honour
  // it). The mask is linked, not copied: it must outlive this image's use of it. nullptr removes it.
  Image &setMask(Image *mask) {
    get().maskImage = mask ? mask->header() : nullptr;
    return *this;
  }

 private:
  static constexpr std::size_t kPixelAlign = 32;

  ZoxImage &get() const {
    if (!header_) detail::fail(ZOX_STATUS_NULL_HEADER, "zox::Image", "empty image", __LINE__);
    return *header_;
  }
  static ZoxImage *makeHeader(int32_t width, int32_t height, const Format &f, const char *who) {
    const std::array<char, 4> model = f.model(), sequence = f.sequence();
    char m[5] = {model[0], model[1], model[2], model[3], 0};
    char s[5] = {sequence[0], sequence[1], sequence[2], sequence[3], 0};
    const int64_t bits =
        int64_t(width) * (int32_t(f.depth) & 0x7fffffff) * (f.order == Order::interleaved ? f.channels : 1);
    const int64_t rowBytes = (bits + 8 * int64_t(f.alignment) - 1) / (8 * int64_t(f.alignment)) * f.alignment;
    if (width > 0 && height > 0 && f.channels > 0 && f.alignment > 0 &&
        rowBytes * height * (f.order == Order::planar ? f.channels : 1) > INT32_MAX)
      detail::fail(ZOX_STATUS_BAD_SIZE, who, "data size > INT32_MAX", __LINE__);
    ZoxImage *h = detail::call("zoxCreateImageHeader", [&] {
      return zoxCreateImageHeader(f.channels, f.alpha ? f.channels : 0, int32_t(f.depth), m, s,
                                  int32_t(f.order), f.origin, f.alignment, width, height, nullptr, nullptr, 0,
                                  nullptr);
    });
    if (!h) throw std::bad_alloc();
    return h;
  }
  static int32_t minimumStep(int32_t width, const Format &f) {
    const int64_t bits =
        int64_t(width) * (int32_t(f.depth) & 0x7fffffff) * (f.order == Order::interleaved ? f.channels : 1);
    return int32_t((bits + 7) / 8);
  }
  void *rowAddress(int32_t y, int32_t plane) {
    ZoxImage &h = get();
    if (!h.imageData) detail::fail(ZOX_STATUS_NO_DATA, "zox::Image::row", "tiled image: no rows", __LINE__);
    const int32_t planes = h.dataOrder == ZOX_PLANAR ? h.nChannels : 1;
    if (y < 0 || y >= h.height || plane < 0 || plane >= planes)
      throw std::out_of_range("zox::Image::row: row " + std::to_string(y) + ", plane " +
                              std::to_string(plane));
    return static_cast<std::byte *>(h.imageData) +
           (std::ptrdiff_t(plane) * h.height + y) * std::ptrdiff_t(h.widthStep);
  }

  ZoxImage *header_ = nullptr;
  bool ownsHeader_ = false;
  std::byte *pixels_ = nullptr;
  std::unique_ptr<ZoxROI> roi_;
};

// A new image with src's format (ROI, mask and borders not taken) of the given size.
inline Image like(const Image &src, int32_t width, int32_t height) {
  return Image(width, height, src.format());
}

// ---- operations
// --------------------------------------------------------------------------------------------

namespace detail {
inline const ZoxImage *in(const Image &i, const char *fn) {
  if (!i) fail(ZOX_STATUS_NULL_HEADER, fn, "srcImage is empty", __LINE__);
  return i.header();
}
inline ZoxImage *out(Image &i, const char *fn) {
  if (!i) fail(ZOX_STATUS_NULL_HEADER, fn, "dstImage is empty", __LINE__);
  return i.header();
}
// The size of an image's region, clipped to the image (what an operation processes).
inline std::pair<int32_t, int32_t> regionSize(const Image &i) {
  const Roi r = i.roi();
  const int32_t w = std::min(r.width, i.width() - r.x), h = std::min(r.height, i.height() - r.y);
  return {w, h};
}
}  // namespace detail

// A box size (columns x rows) and a position inside it.
struct Size {
  int32_t width, height;
};
struct Point {
  int32_t x, y;
};

// A rational scale factor: dst/src (both > 0).
struct Ratio {
  int32_t dst, src;
};

// Four points (x, y) in pixel coordinates: the corners of a quadrangle in order P0..P3.
using Quad = std::array<std::array<double, 2>, 4>;
// A 3 x 3 perspective matrix, row by row.
using Matrix = std::array<std::array<double, 3>, 3>;

// Where the quadrangle (or the matrix's image of a rectangle) lies.
enum class QuadIn : int32_t {
  destination = 0,  // the source region is drawn onto the quadrangle in the destination
  source = 1,       // the quadrangle in the source is drawn onto the whole destination region
};

struct WarpOptions {
  Interpolation interpolation = Interpolation::linear;
  QuadIn quadIn = QuadIn::destination;
  bool antialias = false;  // blend the quadrangle's slanted edges (quadrangle in the destination only)
};

// Copies src's region into dst's region (channel for channel, where dst's mask allows).
inline void copy(const Image &src, Image &dst) {
  const ZoxImage *s = detail::in(src, "zoxCopy");
  ZoxImage *d = detail::out(dst, "zoxCopy");
  detail::call("zoxCopy", [&] { zoxCopy(s, d); });
}
inline Image copy(const Image &src) {
  auto [w, h] = detail::regionSize(src);
  Image dst = like(src, w, h);
  copy(src, dst);
  return dst;
}

// Box filter: the mean of a box of box.width x box.height source pixels whose pixel `anchor` lies over the
// output pixel (default: the box's centre, box / 2). src and dst may be the same image.
inline void blur(const Image &src, Image &dst, Size box, Point anchor) {
  const ZoxImage *s = detail::in(src, "zoxBlur");
  ZoxImage *d = detail::out(dst, "zoxBlur");
  detail::call("zoxBlur", [&] { zoxBlur(s, d, box.width, box.height, anchor.x, anchor.y); });
}
inline void blur(const Image &src, Image &dst, Size box) {
  blur(src, dst, box, Point{box.width / 2, box.height / 2});
}
inline Image blur(const Image &src, Size box, Point anchor) {
  auto [w, h] = detail::regionSize(src);
  Image dst = like(src, w, h);
  blur(src, dst, box, anchor);
  return dst;
}
inline Image blur(const Image &src, Size box) { return blur(src, box, Point{box.width / 2, box.height / 2}); }

// Resampling by the factors x.dst/x.src and y.dst/y.src. The overloads without factors take them from the
// two regions' sizes (dst region width / src region width, ...), so the source region fills the
// destination region.
inline void resize(const Image &src, Image &dst, Ratio x, Ratio y, Interpolation mode) {
  const ZoxImage *s = detail::in(src, "zoxResize");
  ZoxImage *d = detail::out(dst, "zoxResize");
  detail::call("zoxResize", [&] { zoxResize(s, d, x.dst, x.src, y.dst, y.src, int32_t(mode)); });
}
inline void resize(const Image &src, Image &dst, Interpolation mode) {
  auto [sw, sh] = detail::regionSize(src);
  auto [dw, dh] = detail::regionSize(dst);
  resize(src, dst, Ratio{dw, sw}, Ratio{dh, sh}, mode);
}
inline Image resize(const Image &src, Size size, Interpolation mode) {
  Image dst = like(src, size.width, size.height);
  resize(src, dst, mode);
  return dst;
}

// Shrinking only (factors at most 1), every mode including super-sampling.
inline void decimate(const Image &src, Image &dst, Ratio x, Ratio y, Interpolation mode) {
  const ZoxImage *s = detail::in(src, "zoxDecimate");
  ZoxImage *d = detail::out(dst, "zoxDecimate");
  detail::call("zoxDecimate", [&] { zoxDecimate(s, d, x.dst, x.src, y.dst, y.src, int32_t(mode)); });
}
inline void decimate(const Image &src, Image &dst, Interpolation mode) {
  auto [sw, sh] = detail::regionSize(src);
  auto [dw, dh] = detail::regionSize(dst);
  decimate(src, dst, Ratio{dw, sw}, Ratio{dh, sh}, mode);
}
inline Image decimate(const Image &src, Size size, Interpolation mode) {
  Image dst = like(src, size.width, size.height);
  decimate(src, dst, mode);
  return dst;
}

// Shrinking with box smoothing: box means of box.width x box.height source pixels (0 x 0: the default box
// for the factor) sampled with nearest, linear or cubic interpolation.
inline void decimateBlur(const Image &src, Image &dst, Ratio x, Ratio y, Interpolation mode,
                         Size box = {0, 0}) {
  const ZoxImage *s = detail::in(src, "zoxDecimateBlur");
  ZoxImage *d = detail::out(dst, "zoxDecimateBlur");
  detail::call("zoxDecimateBlur", [&] {
    zoxDecimateBlur(s, d, x.dst, x.src, y.dst, y.src, int32_t(mode), box.width, box.height);
  });
}
inline void decimateBlur(const Image &src, Image &dst, Interpolation mode, Size box = {0, 0}) {
  auto [sw, sh] = detail::regionSize(src);
  auto [dw, dh] = detail::regionSize(dst);
  decimateBlur(src, dst, Ratio{dw, sw}, Ratio{dh, sh}, mode, box);
}
inline Image decimateBlur(const Image &src, Size size, Interpolation mode, Size box = {0, 0}) {
  Image dst = like(src, size.width, size.height);
  decimateBlur(src, dst, mode, box);
  return dst;
}

// Perspective warp given by a quadrangle: by default the source region is drawn onto `quad` in the
// destination (pixels outside it keep their values); with QuadIn::source the quadrangle in the source is
// drawn onto the whole destination region.
inline void warp(const Image &src, Image &dst, const Quad &quad, const WarpOptions &options = WarpOptions()) {
  const ZoxImage *s = detail::in(src, "zoxWarpPerspectiveQ");
  ZoxImage *d = detail::out(dst, "zoxWarpPerspectiveQ");
  double q[4][2];
  for (int i = 0; i < 4; ++i) q[i][0] = quad[i][0], q[i][1] = quad[i][1];
  const int32_t interpolate = int32_t(options.interpolation) | (options.antialias ? ZOX_WARP_ANTIALIAS : 0);
  detail::call("zoxWarpPerspectiveQ",
               [&] { zoxWarpPerspectiveQ(s, d, q, int32_t(options.quadIn), interpolate); });
}
// The same given by a matrix: with QuadIn::destination it maps source coordinates to destination ones, with
// QuadIn::source destination coordinates to source ones.
inline void warp(const Image &src, Image &dst, const Matrix &matrix,
                 const WarpOptions &options = WarpOptions()) {
  const ZoxImage *s = detail::in(src, "zoxWarpPerspective");
  ZoxImage *d = detail::out(dst, "zoxWarpPerspective");
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = matrix[i][j];
  const int32_t interpolate = int32_t(options.interpolation) | (options.antialias ? ZOX_WARP_ANTIALIAS : 0);
  detail::call("zoxWarpPerspective",
               [&] { zoxWarpPerspective(s, d, m, int32_t(options.quadIn), interpolate); });
}
// The same with plain arrays, as the C interface takes them (and braced lists: {{x0, y0}, ..., {x3, y3}}).
inline void warp(const Image &src, Image &dst, const double (&quad)[4][2],
                 const WarpOptions &options = WarpOptions()) {
  warp(src, dst,
       Quad{{{quad[0][0], quad[0][1]},
             {quad[1][0], quad[1][1]},
             {quad[2][0], quad[2][1]},
             {quad[3][0], quad[3][1]}}},
       options);
}
inline void warp(const Image &src, Image &dst, const double (&matrix)[3][3],
                 const WarpOptions &options = WarpOptions()) {
  Matrix m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = matrix[i][j];
  warp(src, dst, m, options);
}

// YUV (colour model and channel sequence "YUV") to RGB of the same depth and size (8U, 16U, 32S, 32F);
// whole images, no ROI. The made destination is pixel order, "RGB".
inline void yuvToRgb(const Image &src, Image &dst) {
  const ZoxImage *s = detail::in(src, "zoxYUV2RGB");
  ZoxImage *d = detail::out(dst, "zoxYUV2RGB");
  detail::call("zoxYUV2RGB", [&] { zoxYUV2RGB(s, d); });
}
inline Image yuvToRgb(const Image &src) {
  Format f(src.depth(), 3, src.depth() == Depth::u8 ? Order::interleaved : src.order());
  f.withAlignment(src.format().alignment).withOrigin(src.format().origin).withColorModel("RGB", "RGB");
  Image dst(src.width(), src.height(), f);
  yuvToRgb(src, dst);
  return dst;
}

// The calling thread's thread count for operations on untiled images (1: the calling thread alone, 0: one
// per core); returns the previous count.
inline int32_t setThreads(int32_t n) {
  return detail::call("zoxSetNumThreads", [&] { return zoxSetNumThreads(n); });
}
inline int32_t threads() { return zoxGetNumThreads(); }

// The library's version ("1.0.0"), which may differ from the ZOX_VERSION this file was compiled with.
inline const char *version() { return zoxVersion(); }

}  // namespace zox

#endif  // ZOX_HPP
