// The C++ interface (zox.hpp) against the C interface it wraps: the same bytes, every failure an exception
// carrying the report's fields, and images that own (or do not own) exactly what they say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "zox.hpp"

namespace {

// ---- the C side, for reference ----------------------------------------------------------------------------

thread_local std::vector<zox::Report> *cReports = nullptr;

int32_t ZOX_STDCALL recordC(int32_t status, const char *fn, const char *context, const char *source,
                            int32_t line) {
  if (cReports) cReports->push_back(zox::Report{status, fn, context, source, line});
  return status;
}

// Runs a C call with a recording handler, from a clear status; returns its reports.
std::vector<zox::Report> runC(const std::function<void()> &f) {
  std::vector<zox::Report> reports;
  cReports = &reports;
  ZoxErrorCallback previous = zoxRedirectError(recordC);
  zoxSetErrorStatus(0);
  f();
  zoxRedirectError(previous);
  cReports = nullptr;
  zoxSetErrorStatus(0);
  return reports;
}

// Runs a C++ call; returns the Error it threw (status 0 and no reports when it threw none).
zox::Error runCpp(const std::function<void()> &f) {
  try {
    f();
  } catch (const zox::Error &e) {
    zoxSetErrorStatus(0);
    return e;
  }
  return zox::Error(zox::Report{0, "", "", "", 0}, {});
}

std::string show(const std::vector<zox::Report> &rs) {
  std::string s;
  for (const auto &r : rs)
    s += "  " + std::to_string(r.status) + " " + r.function + " '" + r.context + "' " + r.source + ":" +
         std::to_string(r.line) + "\n";
  return s;
}

// Every byte of an image's pixel buffer (padding included) from a seeded generator; floats stay finite.
void fillRandom(zox::Image &img, uint32_t seed) {
  auto *p = static_cast<uint8_t *>(img.data());
  const int32_t n = img.header()->dataSize;
  uint32_t x = seed * 2654435761u + 1;
  for (int32_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    p[i] = uint8_t(x >> 24);
  }
  if (img.depth() == zox::Depth::f32) {
    auto *f = static_cast<float *>(img.data());
    for (int32_t i = 0; i < n / 4; ++i) f[i] = float(int32_t(i * 7919 % 1000)) / 3.0f;
  }
}

bool sameBytes(const zox::Image &a, const zox::Image &b) {
  return a.header()->dataSize == b.header()->dataSize &&
         std::memcmp(a.data(), b.data(), size_t(a.header()->dataSize)) == 0;
}

// The pixels of two pixel-order 8U images (row padding aside).
bool samePixels8u(const zox::Image &a, const zox::Image &b) {
  if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) return false;
  for (int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width() * a.channels())) != 0) return false;
  return true;
}

// A destination pre-filled with a pattern of its own, so pixels an operation leaves alone must match too.
zox::Image target(int32_t w, int32_t h, const zox::Format &f, uint32_t seed) {
  zox::Image img(w, h, f);
  fillRandom(img, seed);
  return img;
}

const zox::Quad kQuad{{{3.0, 2.0}, {40.5, 5.0}, {37.0, 30.0}, {1.5, 27.0}}};
const zox::Matrix kMatrix{{{0.9, 0.1, 2.0}, {-0.05, 1.1, 1.0}, {0.0005, 0.0002, 1.0}}};

// ---- same bytes as the C calls ----------------------------------------------------------------------------

struct SameCase {
  const char *name;
  zox::Format format;
  int32_t srcW, srcH, dstW, dstH;
  std::function<void(const ZoxImage *, ZoxImage *)> c;
  std::function<void(const zox::Image &, zox::Image &)> cpp;
};

TEST(CppApi, SameBytesAsTheCCalls) {
  using zox::Depth;
  using zox::Format;
  using zox::Interpolation;
  using zox::Order;
  const Format rgb8(Depth::u8, 3), gray16(Depth::u16, 1), planar32f(Depth::f32, 3, Order::planar);
  const Format yuv8 = Format(Depth::u8, 3, Order::planar).withColorModel("YUV", "YUV");
  const Format rgb8out = Format(Depth::u8, 3).withColorModel("RGB", "RGB");
  const std::vector<SameCase> cases = {
      {"copy", rgb8, 31, 17, 31, 17, [](auto s, auto d) { zoxCopy(s, d); },
       [](auto &s, auto &d) { zox::copy(s, d); }},
      {"blur 5x3 centred", gray16, 29, 19, 29, 19, [](auto s, auto d) { zoxBlur(s, d, 5, 3, 2, 1); },
       [](auto &s, auto &d) {
         zox::blur(s, d, {5, 3});
       }},
      {"blur anchored", rgb8, 29, 19, 29, 19, [](auto s, auto d) { zoxBlur(s, d, 4, 6, 0, 5); },
       [](auto &s, auto &d) {
         zox::blur(s, d, {4, 6}, {0, 5});
       }},
      {"resize cubic up", rgb8, 13, 9, 30, 20,
       [](auto s, auto d) { zoxResize(s, d, 30, 13, 20, 9, ZOX_INTER_CUBIC); },
       [](auto &s, auto &d) { zox::resize(s, d, Interpolation::cubic); }},
      {"resize linear explicit factors", planar32f, 20, 16, 11, 9,
       [](auto s, auto d) { zoxResize(s, d, 1, 2, 1, 2, ZOX_INTER_LINEAR); },
       [](auto &s, auto &d) {
         zox::resize(s, d, {1, 2}, {1, 2}, Interpolation::linear);
       }},
      {"decimate super", gray16, 40, 30, 17, 11,
       [](auto s, auto d) { zoxDecimate(s, d, 17, 40, 11, 30, ZOX_INTER_SUPER); },
       [](auto &s, auto &d) { zox::decimate(s, d, Interpolation::super); }},
      {"decimate blur default box", rgb8, 40, 30, 13, 10,
       [](auto s, auto d) { zoxDecimateBlur(s, d, 13, 40, 10, 30, ZOX_INTER_LINEAR, 0, 0); },
       [](auto &s, auto &d) { zox::decimateBlur(s, d, Interpolation::linear); }},
      {"decimate blur 5x3 box", gray16, 40, 30, 13, 10,
       [](auto s, auto d) { zoxDecimateBlur(s, d, 13, 40, 10, 30, ZOX_INTER_CUBIC, 5, 3); },
       [](auto &s, auto &d) {
         zox::decimateBlur(s, d, Interpolation::cubic, {5, 3});
       }},
      {"warp quad in destination, antialiased", rgb8, 32, 24, 44, 33,
       [](auto s, auto d) {
         double q[4][2];
         for (int i = 0; i < 4; ++i) q[i][0] = kQuad[i][0], q[i][1] = kQuad[i][1];
         zoxWarpPerspectiveQ(s, d, q, 0, ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS);
       },
       [](auto &s, auto &d) {
         zox::warp(s, d, kQuad, {Interpolation::linear, zox::QuadIn::destination, true});
       }},
      {"warp quad in source", gray16, 44, 33, 20, 20,
       [](auto s, auto d) {
         double q[4][2];
         for (int i = 0; i < 4; ++i) q[i][0] = kQuad[i][0], q[i][1] = kQuad[i][1];
         zoxWarpPerspectiveQ(s, d, q, 1, ZOX_INTER_CUBIC);
       },
       [](auto &s, auto &d) {
         zox::warp(s, d, kQuad, {Interpolation::cubic, zox::QuadIn::source, false});
       }},
      {"warp matrix", rgb8, 32, 24, 40, 30,
       [](auto s, auto d) {
         double m[3][3];
         for (int i = 0; i < 3; ++i)
           for (int j = 0; j < 3; ++j) m[i][j] = kMatrix[i][j];
         zoxWarpPerspective(s, d, m, 0, ZOX_INTER_NN);
       },
       [](auto &s, auto &d) { zox::warp(s, d, kMatrix, {Interpolation::nearest}); }},
  };
  uint32_t seed = 1;
  for (const SameCase &k : cases) {
    SCOPED_TRACE(k.name);
    zox::Image src(k.srcW, k.srcH, k.format);
    fillRandom(src, seed++);
    src.setBorder(zox::Border::mirror);
    zox::Image viaC = target(k.dstW, k.dstH, k.format, seed);
    zox::Image viaCpp = target(k.dstW, k.dstH, k.format, seed++);
    const auto reports = runC([&] { k.c(src.header(), viaC.header()); });
    ASSERT_TRUE(reports.empty()) << show(reports);
    ASSERT_NO_THROW(k.cpp(src, viaCpp));
    EXPECT_TRUE(sameBytes(viaC, viaCpp));
    // Something was written: the case compares results, not two untouched fills.
    EXPECT_FALSE(sameBytes(viaCpp, target(k.dstW, k.dstH, k.format, seed - 1)));
  }

  // YUV planes to RGB pixels (8U), into a given destination and into a made one.
  zox::Image yuv(23, 7, yuv8);
  fillRandom(yuv, 99);
  zox::Image viaC = target(23, 7, rgb8out, 5), viaCpp = target(23, 7, rgb8out, 5);
  ASSERT_TRUE(runC([&] { zoxYUV2RGB(yuv.header(), viaC.header()); }).empty());
  zox::yuvToRgb(yuv, viaCpp);
  EXPECT_TRUE(sameBytes(viaC, viaCpp));
  zox::Image made = zox::yuvToRgb(yuv);
  EXPECT_EQ(made.order(), zox::Order::interleaved);
  EXPECT_TRUE(samePixels8u(viaC, made));
  EXPECT_FALSE(samePixels8u(viaC, target(23, 7, rgb8out, 5)));
}

// Plain arrays and braced lists reach the same C call as the std::array forms.
TEST(CppApi, WarpTakesPlainArraysAndBracedLists) {
  zox::Image src(32, 24, zox::Depth::u8, 3);
  fillRandom(src, 21);
  zox::Image a = target(44, 33, src.format(), 8), b = target(44, 33, src.format(), 8),
             c = target(44, 33, src.format(), 8);
  double q[4][2];
  for (int i = 0; i < 4; ++i) q[i][0] = kQuad[i][0], q[i][1] = kQuad[i][1];
  zox::warp(src, a, kQuad, {zox::Interpolation::cubic});
  zox::warp(src, b, q, {zox::Interpolation::cubic});
  zox::warp(src, c, {{3.0, 2.0}, {40.5, 5.0}, {37.0, 30.0}, {1.5, 27.0}}, {zox::Interpolation::cubic});
  EXPECT_TRUE(sameBytes(a, b));
  EXPECT_TRUE(sameBytes(a, c));
  EXPECT_FALSE(sameBytes(a, target(44, 33, src.format(), 8)));

  zox::Image m1 = target(40, 30, src.format(), 9), m2 = target(40, 30, src.format(), 9);
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = kMatrix[i][j];
  zox::warp(src, m1, kMatrix, {zox::Interpolation::linear, zox::QuadIn::source});
  zox::warp(src, m2, m, {zox::Interpolation::linear, zox::QuadIn::source});
  EXPECT_TRUE(sameBytes(m1, m2));
  EXPECT_FALSE(sameBytes(m1, target(40, 30, src.format(), 9)));
}

TEST(CppApi, MadeDestinationsHaveTheRegionSizeAndFormatAndTheSameBytes) {
  zox::Image src(37, 21, zox::Format(zox::Depth::u8, 4).withAlpha());
  fillRandom(src, 7);
  src.setRoi({3, 2, 20, 12, 0});
  src.setBorder(zox::Border::clamp);

  zox::Image blurred = zox::blur(src, {3, 3});
  EXPECT_EQ(blurred.width(), 20);
  EXPECT_EQ(blurred.height(), 12);
  EXPECT_EQ(blurred.channels(), 4);
  EXPECT_EQ(blurred.header()->alphaChannel, 4);
  zox::Image into(20, 12, src.format());
  zox::blur(src, into, {3, 3});
  EXPECT_TRUE(sameBytes(blurred, into));

  // A ROI past the right edge is clipped: the made copy takes the clipped size. The alpha channel is not
  // processed, so the copy's stays zero.
  src.setRoi({30, 0, 20, 5, 0});
  zox::Image copied = zox::copy(src);
  EXPECT_EQ(copied.width(), 7);
  EXPECT_EQ(copied.height(), 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      EXPECT_EQ(std::memcmp(copied.row(y) + 4 * x, src.row(y) + 4 * (30 + x), 3), 0) << x << "," << y;
      EXPECT_EQ(copied.row<uint8_t>(y)[4 * x + 3], 0);
    }

  src.clearRoi();
  zox::Image big = zox::resize(src, {74, 42}, zox::Interpolation::linear);
  zox::Image bigC(74, 42, src.format());
  ASSERT_TRUE(
      runC([&] { zoxResize(src.header(), bigC.header(), 74, 37, 42, 21, ZOX_INTER_LINEAR); }).empty());
  EXPECT_TRUE(sameBytes(big, bigC));

  zox::Image small = zox::decimate(src, {12, 7}, zox::Interpolation::nearest);
  zox::Image smallC(12, 7, src.format());
  ASSERT_TRUE(runC([&] { zoxDecimate(src.header(), smallC.header(), 12, 37, 7, 21, ZOX_INTER_NN); }).empty());
  EXPECT_TRUE(sameBytes(small, smallC));

  zox::Image smooth = zox::decimateBlur(src, {12, 7}, zox::Interpolation::nearest, {3, 3});
  zox::Image smoothC(12, 7, src.format());
  ASSERT_TRUE(runC([&] {
                zoxDecimateBlur(src.header(), smoothC.header(), 12, 37, 7, 21, ZOX_INTER_NN, 3, 3);
              }).empty());
  EXPECT_TRUE(sameBytes(smooth, smoothC));
}

// ---- every failure an exception with the report's fields
// ---------------------------------------------------

struct FailCase {
  const char *name;
  std::function<void()> c;    // the C call on the same images
  std::function<void()> cpp;  // the C++ call that must throw
  zox::Report cause;          // what the exception names
};

TEST(CppApi, EveryFailureThrowsTheReportOfItsCause) {
  using zox::Depth;
  using zox::Format;
  using zox::Interpolation;
  zox::Image a(16, 12, Format(Depth::u8, 1)), b(16, 12, Format(Depth::u8, 1)),
      wide(16, 12, Format(Depth::u16));
  zox::Image big(32, 24, Format(Depth::u8, 1));
  zox::Image rgb(16, 12, Format(Depth::u8, 3)),
      yuvRoi(16, 12, Format(Depth::u8, 3).withColorModel("YUV", "YUV"));
  yuvRoi.setRoi({0, 0, 4, 4, 0});
  fillRandom(a, 1);
  const zox::Quad concave{{{0, 0}, {10, 0}, {2, 2}, {0, 10}}};
  double concaveC[4][2] = {{0, 0}, {10, 0}, {2, 2}, {0, 10}};
  double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<FailCase> cases = {
      // Blur returns nothing in C.
      {"blur negative box",
       [&] { zoxBlur(a.header(), b.header(), -1, 3, 0, 0); },
       [&] {
         zox::blur(a, b, {-1, 3}, {0, 0});
       },
       {-5, "zoxBlur", "(nRows<0||nCols<0)", "zoxBlur", 386}},
      {"blur depths differ",
       [&] { zoxBlur(a.header(), wide.header(), 3, 3, 1, 1); },
       [&] {
         zox::blur(a, wide, {3, 3});
       },
       {-5, "zoxBlur", "(srcImage->depth!=dstImage->depth)", "zoxBlur", 385}},
      {"copy depths differ",
       [&] { zoxCopy(a.header(), wide.header()); },
       [&] { zox::copy(a, wide); },
       {-5, "zoxCopy", "srcImage->depth != dstImage->depth", "zoxsce", 63}},
      // Decimate returns a negative status in C.
      {"decimate enlarging",
       [&] { zoxDecimate(a.header(), big.header(), 2, 1, 2, 1, ZOX_INTER_NN); },
       [&] { zox::decimate(a, big, Interpolation::nearest); },
       {-5, "Decimate", "xDst > xSrc", "zoxdecim", 122}},
      // Resize returns -1 in C; the worker's report is the cause, the backtrace follows it.
      {"resize super enlarging",
       [&] { zoxResize(a.header(), big.header(), 2, 1, 2, 1, ZOX_INTER_SUPER); },
       [&] { zox::resize(a, big, Interpolation::super); },
       {-5, "zoxResize", "(xDst > xSrc || yDst > ySrc)", "zoxresiz", 55}},
      {"decimate blur in place",
       [&] { zoxDecimateBlur(a.header(), a.header(), 1, 2, 1, 2, ZOX_INTER_NN, 0, 0); },
       [&] {
         zox::decimateBlur(a, a, {1, 2}, {1, 2}, Interpolation::nearest);
       },
       {-5, "zoxDecimateBlur", "This function isn`t in-plase function", "zoxdext", 1606}},
      {"warp concave quad",
       [&] { zoxWarpPerspectiveQ(a.header(), b.header(), concaveC, 0, ZOX_INTER_NN); },
       [&] { zox::warp(a, b, concave, {Interpolation::nearest}); },
       {-5, "zoxWarpPerspectiveQ", "Quadrangle is concave", "zoxwarp", 1157}},
      {"warp matrix depths differ",
       [&] { zoxWarpPerspective(a.header(), wide.header(), identity, 0, ZOX_INTER_NN); },
       [&] {
         zox::warp(a, wide, zox::Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {Interpolation::nearest});
       },
       {-5, "zoxWarpPerspectiveQ", "srcImage->depth != dstImage->depth", "zoxwarp", 1147}},
      // YUV to RGB returns 0 in C.
      {"yuv with a ROI",
       [&] { zoxYUV2RGB(yuvRoi.header(), rgb.header()); },
       [&] { zox::yuvToRgb(yuvRoi, rgb); },
       {-5, "zoxYUV2RGB", "src & dst roi must be NULL", "owncolor", 289}},
      {"yuv from RGB",
       [&] { zoxYUV2RGB(rgb.header(), rgb.header()); },
       [&] { zox::yuvToRgb(rgb, rgb); },
       {-5, "zoxYUV2RGB", "src-> colorModel must be YUV instead of RGB ", "owncolor", 279}},
      {"thread count negative",
       [&] { zoxSetNumThreads(-1); },
       [&] { zox::setThreads(-1); },
       {-5, "zoxSetNumThreads", "Thread count must not be negative", "", 0}},
  };
  for (const FailCase &k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<zox::Report> expected = runC(k.c);
    ASSERT_FALSE(expected.empty());
    const zox::Error e = runCpp(k.cpp);
    EXPECT_EQ(e.reports().size(), expected.size()) << "C:\n"
                                                   << show(expected) << "C++:\n"
                                                   << show(e.reports());
    EXPECT_TRUE(e.reports() == expected) << "C:\n" << show(expected) << "C++:\n" << show(e.reports());
    EXPECT_EQ(e.status(), k.cause.status);
    EXPECT_EQ(e.function(), k.cause.function);
    EXPECT_EQ(e.context(), k.cause.context);
    if (!k.cause.source.empty()) {  // the thread-count report's source and line are the library's own
      EXPECT_EQ(e.source(), k.cause.source);
      EXPECT_EQ(e.line(), k.cause.line);
    }
    EXPECT_NE(std::string(e.what()).find(k.cause.function), std::string::npos) << e.what();
    EXPECT_STREQ(e.statusText(), zoxStatusText(k.cause.status));
  }
}

TEST(CppApi, AFailedHeaderIsAnErrorAndAnEmptyImageIsRefused) {
  const zox::Error bad = runCpp([] { zox::Image img(0, 5); });
  EXPECT_EQ(bad.status(), ZOX_STATUS_BAD_SIZE);
  EXPECT_EQ(bad.function(), "zoxCreateImageHeader");
  EXPECT_EQ(bad.context(), "Incorrect data-ins");
  EXPECT_EQ(bad.source(), "zoxalloc");
  EXPECT_EQ(bad.line(), 158);
  const zox::Error alignment = runCpp([] { zox::Image img(4, 4, zox::Format().withAlignment(3)); });
  EXPECT_EQ(alignment.status(), ZOX_STATUS_BAD_ALIGN);

  zox::Image empty, dst(4, 4);
  const zox::Error e = runCpp([&] { zox::copy(empty, dst); });
  EXPECT_EQ(e.status(), ZOX_STATUS_NULL_HEADER);
  EXPECT_EQ(e.function(), "zoxCopy");
  EXPECT_EQ(e.source(), "zox.hpp");
  EXPECT_EQ(runCpp([&] { (void)empty.width(); }).status(), ZOX_STATUS_NULL_HEADER);

  // Wrapping: a row step shorter than a row is refused; null pixels too.
  std::vector<uint8_t> mem(64);
  EXPECT_EQ(runCpp([&] { zox::Image::wrap(mem.data(), 5, 4, 4, zox::Format(zox::Depth::u8, 3)); }).status(),
            ZOX_STATUS_BAD_STEP);
  EXPECT_EQ(runCpp([&] { zox::Image::wrap(nullptr, 16, 4, 4, zox::Format()); }).status(),
            ZOX_STATUS_NULL_POINTER);
}

// The overloads that make their destination throw like the others, and free what they made (the leak checker
// of the sanitizer build watches these paths).
TEST(CppApi, MadeDestinationsAreFreedWhenTheCallFails) {
  zox::Image a(16, 12);
  const zox::Error blur = runCpp([&] { zox::blur(a, {-1, 3}, {0, 0}); });
  EXPECT_EQ(blur.status(), ZOX_STATUS_BAD_ARG);
  EXPECT_EQ(blur.line(), 386);
  const zox::Error shrink = runCpp([&] { zox::decimate(a, {32, 24}, zox::Interpolation::nearest); });
  EXPECT_EQ(shrink.function(), "Decimate");
  EXPECT_EQ(shrink.context(), "xDst > xSrc");
  const zox::Error size = runCpp([&] { zox::resize(a, {0, 24}, zox::Interpolation::linear); });
  EXPECT_EQ(size.status(), ZOX_STATUS_BAD_SIZE);
  EXPECT_EQ(size.function(), "zoxCreateImageHeader");
  zox::Image rgb(4, 4, zox::Depth::u8, 3);
  const zox::Error yuv = runCpp([&] { zox::yuvToRgb(rgb); });
  EXPECT_EQ(yuv.line(), 279);
}

// A failure the library stores without calling the handler still throws, with the stored status.
TEST(CppApi, AStoredFailureWithoutAReportThrows) {
  const zox::Error e =
      runCpp([] { zox::detail::call("zoxSomething", [] { zoxSetErrorStatus(ZOX_STATUS_NO_MEMORY); }); });
  EXPECT_EQ(e.status(), ZOX_STATUS_NO_MEMORY);
  EXPECT_EQ(e.function(), "zoxSomething");
  EXPECT_TRUE(e.reports().empty());
}

// ---- the handler and the status around a call -------------------------------------------------------------

int32_t ZOX_STDCALL mine(int32_t status, const char *, const char *, const char *, int32_t) { return status; }

TEST(CppApi, TheCallersHandlerIsBackAfterEveryCallAndTheStatusStartsClear) {
  ZoxErrorCallback before = zoxRedirectError(mine);
  zox::Image a(8, 8), b(8, 8), wide(8, 8, zox::Format(zox::Depth::u16));
  zox::copy(a, b);
  EXPECT_EQ(zoxRedirectError(mine), mine);
  EXPECT_THROW(zox::copy(a, wide), zox::Error);
  EXPECT_EQ(zoxRedirectError(mine), mine);
  // The failure stays stored, as in C ...
  EXPECT_EQ(zoxGetErrorStatus(), ZOX_STATUS_BAD_ARG);
  // ... and does not stop the next C++ call, which starts from a clear status (a C call would stop).
  fillRandom(a, 3);
  EXPECT_NO_THROW(zox::copy(a, b));
  EXPECT_TRUE(sameBytes(a, b));
  zoxRedirectError(before);
}

// A worker thread with the default handler: a bad C call would end the process there; the C++ call throws.
TEST(CppApi, AWorkerThreadsFailureIsAnExceptionNotAnExit) {
  int32_t status = 0;
  std::string function;
  std::thread worker([&] {
    zox::Image a(8, 8), wide(8, 8, zox::Format(zox::Depth::u16));
    try {
      zox::blur(a, wide, {3, 3});
    } catch (const zox::Error &e) {
      status = e.status();
      function = e.function();
    }
    zoxSetErrorStatus(0);
  });
  worker.join();
  EXPECT_EQ(status, ZOX_STATUS_BAD_ARG);
  EXPECT_EQ(function, "zoxBlur");
}

TEST(CppApi, ThreadCountThroughTheWrapperAndTheSameBytes) {
  zox::Image src(301, 97, zox::Format(zox::Depth::u8, 3));
  fillRandom(src, 11);
  src.setBorder(zox::Border::repeat);
  zox::Image one = zox::blur(src, {7, 5});
  EXPECT_EQ(zox::setThreads(4), 1);
  EXPECT_EQ(zox::threads(), 4);
  zox::Image four = zox::blur(src, {7, 5});
  EXPECT_EQ(zox::setThreads(1), 4);
  EXPECT_TRUE(sameBytes(one, four));
}

// ---- ownership
// ---------------------------------------------------------------------------------------------

TEST(CppApi, ImagesOwnWhatTheySayAndMoveIt) {
  zox::Image a(10, 6, zox::Format(zox::Depth::u16, 3, zox::Order::planar));
  EXPECT_EQ(a.widthStep(), 20);
  EXPECT_EQ(a.header()->dataSize, 20 * 6 * 3);
  // Rows and planes: plane c starts c * height rows after the first.
  EXPECT_EQ(a.row(0, 1), static_cast<std::byte *>(a.data()) + 6 * 20);
  EXPECT_EQ(a.row<uint16_t>(5, 2),
            reinterpret_cast<uint16_t *>(static_cast<std::byte *>(a.data()) + 17 * 20));
  EXPECT_THROW(a.row(6), std::out_of_range);
  EXPECT_THROW(a.row(0, 3), std::out_of_range);
  a.setRoi({1, 1, 4, 4, 2});
  const ZoxImage *header = a.header();
  zox::Image b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.header(), header);
  EXPECT_EQ(b.roi().coi, 2);
  zox::Image c;
  c = std::move(b);
  EXPECT_EQ(c.header(), header);
  c = zox::Image(2, 2);  // the old header, pixels and ROI are freed here (the leak checker watches)

  // A wrapped buffer is the caller's: written through, never freed; rows follow the given step.
  std::vector<uint8_t> mem(4 * 24 + 1, 0xAB);
  {
    zox::Image w = zox::Image::wrap(mem.data() + 1, 24, 5, 4, zox::Format(zox::Depth::u8, 3));
    EXPECT_EQ(w.widthStep(), 24);
    EXPECT_EQ(w.row(2), reinterpret_cast<std::byte *>(mem.data() + 1 + 48));
    zox::Image src(5, 4, zox::Format(zox::Depth::u8, 3));
    fillRandom(src, 4);
    zox::copy(src, w);
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(mem.data() + 1 + 24 * y, src.row(y), 15), 0);
    EXPECT_EQ(mem[1 + 15], 0xAB);  // row padding untouched
  }
  EXPECT_EQ(mem[0], 0xAB);

  // A view of a caller's header: used, not freed.
  ZoxImage *mine =
      zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, 4, 4, nullptr, nullptr, 0, nullptr);
  std::vector<uint8_t> pixels(size_t(mine->dataSize), 9);
  mine->imageData = pixels.data();
  {
    zox::Image v = zox::Image::view(*mine);
    zox::Image out = zox::copy(v);
    EXPECT_EQ(*out.row<uint8_t>(3), 9);
  }
  EXPECT_EQ(mine->imageData, pixels.data());
  zoxDeallocateHeader(mine);
}

// A tiled destination the caller made, used through a view: 8U, one channel, 8x8 tiles, each tile's rows 8
// bytes apart in a buffer of its own. refuse = true leaves every tile request without data.
struct Tiles {
  std::vector<std::vector<uint8_t>> tiles;
  int32_t columns = 0;
  bool refuse = false;
};
void ZOX_STDCALL tileCallback(const ZoxImage *image, int32_t tx, int32_t ty, int32_t mode) {
  auto *t = static_cast<Tiles *>(image->tileInfo->tileId);
  if (mode == ZOX_TILE_RELEASE) return;
  image->tileInfo->tileData = t->refuse ? nullptr : t->tiles[size_t(ty * t->columns + tx)].data();
}

TEST(CppApi, ATiledViewIsWrittenThroughItsCallbackAndARefusedTileThrows) {
  Tiles t;
  t.columns = 2;
  t.tiles.assign(4, std::vector<uint8_t>(64, 0));
  ZoxTileInfo info{tileCallback, &t, nullptr, 8, 8};
  ZoxImage *header =
      zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, 16, 16, nullptr, nullptr, 0, &info);
  ASSERT_NE(header, nullptr);
  zox::Image tiled = zox::Image::view(*header);
  EXPECT_TRUE(tiled.tiled());
  zox::Image src(16, 16);
  fillRandom(src, 12);
  zox::copy(src, tiled);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(t.tiles[size_t((y / 8) * 2 + x / 8)][size_t((y % 8) * 8 + x % 8)], src.row<uint8_t>(y)[x]);

  t.refuse = true;
  const auto expected = runC([&] { zoxCopy(src.header(), header); });
  const zox::Error e = runCpp([&] { zox::copy(src, tiled); });
  EXPECT_TRUE(e.reports() == expected) << show(e.reports());
  EXPECT_EQ(e.status(), ZOX_STATUS_ERROR);
  EXPECT_EQ(e.context(), "Error get tile to write");
  EXPECT_EQ(e.source(), "zoxsce");
  EXPECT_EQ(e.line(), 243);
  EXPECT_THROW(tiled.row(0), zox::Error);  // a tiled image has no rows of its own
  zoxDeallocateHeader(header);
}

TEST(CppApi, CloneCopiesEveryChannelTheRegionAndTheBorders) {
  zox::Image a(9, 5, zox::Format(zox::Depth::u16, 4, zox::Order::planar).withAlpha());
  fillRandom(a, 31);
  a.setRoi({1, 2, 3, 2, 4});
  a.setBorder(zox::Border::mirror, zox::Edge::left | zox::Edge::top, 7);
  const zox::Image b = a.clone();
  EXPECT_NE(b.data(), a.data());
  for (int32_t p = 0; p < 4; ++p)
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(b.row(y, p), a.row(y, p), 18), 0) << p << "," << y;
  EXPECT_EQ(b.roi().x, 1);
  EXPECT_EQ(b.roi().coi, 4);
  EXPECT_NE(b.header()->roi, a.header()->roi);  // its own ROI record
  EXPECT_EQ(std::memcmp(b.header()->borderMode, a.header()->borderMode, sizeof a.header()->borderMode), 0);
  EXPECT_EQ(b.header()->borderValue[0], 7);
  EXPECT_EQ(b.header()->alphaChannel, 4);
}

TEST(CppApi, MaskAndBordersReachTheLibrary) {
  zox::Image src(8, 4), dst(8, 4), mask(8, 4, zox::Format(zox::Depth::u1));
  fillRandom(src, 2);
  std::memset(dst.data(), 0x5A, size_t(dst.header()->dataSize));
  for (int32_t y = 0; y < 4; ++y) *mask.row<uint8_t>(y) = 0xF0;  // left half only
  dst.setMask(&mask);
  zox::copy(src, dst);
  for (int32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(std::memcmp(dst.row(y), src.row(y), 4), 0);
    for (int32_t x = 4; x < 8; ++x) EXPECT_EQ(dst.row<uint8_t>(y)[x], 0x5A) << x << "," << y;
  }
  // A 3x1 blur at the left edge reads the fill constant 200 outside the image.
  zox::Image flat(4, 1), out(4, 1);
  flat.setBorder(zox::Border::fill, zox::Edge::left, 200);
  zox::blur(flat, out, {3, 1}, {2, 0});
  EXPECT_EQ(out.row<uint8_t>(0)[0], 133);  // (200 + 200 + 0) / 3, truncated
  EXPECT_EQ(out.row<uint8_t>(0)[1], 66);   // (200 + 0 + 0) / 3
  EXPECT_EQ(out.row<uint8_t>(0)[2], 0);
}

// Without ZOX_NO_LEGACY_NAMES the earlier name is the same type (no_legacy_names.c checks the other case).
static_assert(std::is_same_v<ErrorCallback, ZoxErrorCallback>, "ErrorCallback is ZoxErrorCallback");

TEST(CppApi, VersionIsTheHeaders) {
  EXPECT_STREQ(zox::version(), ZOX_VERSION);
  EXPECT_EQ(ZOX_VERSION_NUMBER, ZOX_VERSION_MAJOR * 10000 + ZOX_VERSION_MINOR * 100 + ZOX_VERSION_PATCH);
  EXPECT_EQ(std::to_string(ZOX_VERSION_MAJOR) + "." + std::to_string(ZOX_VERSION_MINOR) + "." +
                std::to_string(ZOX_VERSION_PATCH),
            ZOX_VERSION);
}

}  // namespace
