// A fixed battery of calls through the public interface, one line per call: its name and a 64-bit hash of
// its return value, the reports it made and every destination byte. Two builds that print the same lines
// compute the same bytes (the SIMD and the scalar build, x86-64 and the 32-bit DLL, one thread and many).
//
//   battery [--threads N] [--out FILE]   prints (or writes) the lines
//   battery --check FILE [--threads N]   compares with lines written earlier; exit 1 and the first
//                                        differing calls when they differ
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "zox.h"

namespace {

// ---- hashing and inputs ------------------------------------------------------------------------------------
struct Hash {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  void bytes(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  // Widening to int64_t fixes the width at eight bytes, so a status of -5 hashes the same wherever
  // it came from as an int32_t.
  void word(int64_t v) { bytes(&v, sizeof v); }
  // The terminating zero is hashed too, which keeps neighbouring texts apart: "ab" then "c"
  // differs from "a" then "bc".
  void text(const char *s) { bytes(s, std::strlen(s) + 1); }
};

// One generator feeds all the images in order of construction, destinations included. Adding,
// dropping or moving an Img therefore changes the pixels of the images built after it, and with
// them the later lines. The state must not be zero, since xorshift would stay at zero.
uint32_t rng = 12345u;
uint32_t nextRandom() {  // xorshift32: the same sequence on every target
  rng ^= rng << 13;
  rng ^= rng >> 17;
  rng ^= rng << 5;
  return rng;
}

// Points at the running call's hash, and is null outside Battery::call, so a report made while an
// image is being set up is ignored.
Hash *callHash = nullptr;
// Receives the library's reports once main has installed it. Null texts hash as empty ones, the
// unnamed fourth argument stays out of the hash, and the status is handed back unchanged.
int32_t ZOX_STDCALL record(int32_t status, const char *fn, const char *context, const char *, int32_t line) {
  if (callHash) {
    callHash->word(status);
    callHash->text(fn ? fn : "");
    callHash->text(context ? context : "");
    callHash->word(line);
  }
  return status;
}

// An image with its own pixels, rows padded by `pad` bytes, filled with values of its depth.
struct Img {
  // The header points into this object: imageData into store, and h->roi at the roi member once
  // setRoi has run. A copy would share both and release the header twice, hence the deleted copy
  // operations.
  ZoxImage *h = nullptr;
  std::vector<uint8_t> store;
  ZoxROI roi{};

  Img(int32_t depth, int32_t channels, int32_t w, int32_t hgt, int32_t order = ZOX_INTERLEAVED, int32_t alpha = 0,
      const char *model = nullptr) {
    const char *m = model ? model : (channels >= 3 ? "RGB" : "GRAY");
    const char *seq = model ? model : (channels >= 3 ? "RGB" : "G\0\0");  // four bytes, as the header takes
    h = zoxCreateImageHeader(channels, alpha, depth, m, seq, order, 0, 4, w, hgt, nullptr, nullptr, 0, nullptr);
    if (!h) {
      std::fprintf(stderr, "battery: header refused\n");
      std::exit(2);
    }
    // The pixels start 16 bytes into the store, which leaves 48 spare bytes after them. fill and
    // hash work on the dataSize bytes in between.
    store.assign(static_cast<size_t>(h->dataSize) + 64, 0);
    h->imageData = store.data() + 16;
    fill(depth);
  }
  Img(const Img &) = delete;
  Img &operator=(const Img &) = delete;
  // Only the header goes back to the library; the pixels belong to the vector, which frees them
  // afterwards.
  ~Img() { zoxDeallocateHeader(h); }

  // Fills all dataSize bytes, not just the part a call will write. Bytes that a call leaves alone
  // thus hold known random values, and a stray write among them changes the hash.
  void fill(int32_t depth) {
    uint8_t *p = static_cast<uint8_t *>(h->imageData);
    const size_t n = static_cast<size_t>(h->dataSize);
    if (depth == ZOX_DEPTH_32F) {
      // The values run from -976.5625 to 976.5625 in steps of 1/1024, so no NaN, infinity or
      // denormal gets into the float inputs.
      for (size_t i = 0; i + 4 <= n; i += 4) {
        // Exact in single precision on every target: an integer below 2^24 over a power of two.
        const float v = static_cast<float>(static_cast<int32_t>(nextRandom() % 2000001) - 1000000) / 1024.0f;
        std::memcpy(p + i, &v, 4);
      }
    } else {
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(nextRandom() >> 11);
    }
  }
  void setRoi(int32_t coi, int32_t x, int32_t y, int32_t w, int32_t hgt) {
    zoxSetROI(&roi, coi, x, y, w, hgt);
    h->roi = &roi;
  }
  void hash(Hash &out) const { out.bytes(h->imageData, static_cast<size_t>(h->dataSize)); }
};

struct Battery {
  std::vector<std::string> lines;

  template <class F>
  void call(const std::string &name, const Img &dst, F &&f) {
    // Runs one call and adds its line. The hash takes the reports first, as they arrive during f,
    // then the return value, the final status and the destination's bytes; changing that order
    // changes the hashes.
    Hash hash;
    callHash = &hash;
    // Cleared so that an error left by the call before cannot show up in this line.
    zoxSetErrorStatus(0);
    const int64_t rc = f();
    const int32_t status = zoxGetErrorStatus();
    callHash = nullptr;
    hash.word(rc);
    hash.word(status);
    dst.hash(hash);
    // The longest text is 61 bytes with its terminator: 20 for the return value, 11 for the
    // status, 16 hash digits, the fixed words and the zero.
    char buf[96];
    std::snprintf(buf, sizeof buf, " rc %lld status %d %016llx", static_cast<long long>(rc), status,
                  static_cast<unsigned long long>(hash.h));
    lines.push_back(name + buf);
  }
};

// The 1-bit depth is not in this list; copies and resamples try it in calls of their own, with one
// channel.
const int32_t kDepths[] = {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F, ZOX_DEPTH_8S, ZOX_DEPTH_16S, ZOX_DEPTH_32S};
const char *depthName(int32_t d) {
  switch (d) {
    case ZOX_DEPTH_1U: return "1u";
    case ZOX_DEPTH_8U: return "8u";
    case ZOX_DEPTH_16U: return "16u";
    case ZOX_DEPTH_32F: return "32f";
    case ZOX_DEPTH_8S: return "8s";
    case ZOX_DEPTH_16S: return "16s";
    case ZOX_DEPTH_32S: return "32s";
  }
  return "?";
}

// Builds the name that identifies a line: "copy", 8U, 3 channels, interleaved and "plain" give
// "copy/8uc3i/plain".
std::string tag(const char *op, int32_t depth, int32_t channels, int32_t order, const std::string &rest) {
  return std::string(op) + "/" + depthName(depth) + "c" + std::to_string(channels) +
         (order == ZOX_PLANAR ? "p" : "i") + "/" + rest;
}

// Every (depth, channels, order) a call is tried on; unsupported ones hash their reports.
template <class F>
void forLayouts(F &&f) {
  // 6 depths, 3 channel counts and 2 orders make 36 layouts. The nesting order decides both the
  // order of the lines and which random values each image gets.
  for (int32_t depth : kDepths)
    for (int32_t channels : {1, 3, 4})
      for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) f(depth, channels, order);
}

void copies(Battery &b) {
  forLayouts([&](int32_t d, int32_t c, int32_t o) {
    Img src(d, c, 83, 41, o), dst(d, c, 83, 41, o);
    // The comma expression makes the lambda return 0, so the rc of such a line is constant and a
    // failure shows in its status and reports.
    b.call(tag("copy", d, c, o, "plain"), dst, [&] { return zoxCopy(src.h, dst.h), 0; });
    Img mask(ZOX_DEPTH_1U, 1, 83, 41);
    // The two regions differ in offset and in size (60x30 against 64x33), and with several
    // channels only the destination selects one. This call works on the dst that the plain copy
    // left behind.
    src.setRoi(0, 5, 3, 60, 30);
    dst.setRoi(c > 1 ? 2 : 0, 11, 7, 64, 33);
    dst.h->maskImage = mask.h;
    b.call(tag("copy", d, c, o, "roi-coi-mask"), dst, [&] { return zoxCopy(src.h, dst.h), 0; });
    // mask was declared after dst and is destroyed first, so the pointer is dropped while it is
    // still valid.
    dst.h->maskImage = nullptr;
  });
  Img s1(ZOX_DEPTH_1U, 1, 203, 37), d1(ZOX_DEPTH_1U, 1, 190, 40), m1(ZOX_DEPTH_1U, 1, 190, 40);
  // Columns 3 and 7 are both off a byte boundary and by different amounts, so the packed bits must
  // be shifted on their way across.
  s1.setRoi(0, 3, 2, 150, 30);
  d1.setRoi(0, 7, 5, 170, 31);
  b.call("copy/1u/roi", d1, [&] { return zoxCopy(s1.h, d1.h), 0; });
  d1.h->maskImage = m1.h;
  b.call("copy/1u/mask", d1, [&] { return zoxCopy(s1.h, d1.h), 0; });
}

void blurs(Battery &b) {
  const int32_t borders[] = {ZOX_BORDER_FILL, ZOX_BORDER_CLAMP, ZOX_BORDER_MIRROR, ZOX_BORDER_REPEAT};
  struct Box {
    int32_t w, h, ax, ay;
  };
  // The anchors are centred or pushed to the ends of the box: {9, 4, 8, 0} anchors at the last
  // column and the first row. They keep to 0..w-1 and 0..h-1.
  const Box boxes[] = {{3, 3, 1, 1}, {5, 1, 0, 0}, {1, 7, 0, 6}, {9, 4, 8, 0}, {31, 31, 15, 15}};
  forLayouts([&](int32_t d, int32_t c, int32_t o) {
    for (const Box &box : boxes) {
      for (int32_t border : borders) {
        Img src(d, c, 77, 45, o), dst(d, c, 77, 45, o);
        zoxSetBorderMode(src.h, border, ZOX_EDGE_ALL, 37);
        b.call(tag("blur", d, c, o,
                   std::to_string(box.w) + "x" + std::to_string(box.h) + "@" + std::to_string(box.ax) + "," +
                       std::to_string(box.ay) + "/b" + std::to_string(border)),
               dst, [&] { return zoxBlur(src.h, dst.h, box.w, box.h, box.ax, box.ay), 0; });
      }
    }
    Img src(d, c, 64, 40, o), dst(d, c, 60, 33, o);
    // The region leaves real pixels on all sides, 4 left, 3 above, 10 right and 7 below, while the
    // border modes differ between the top-left and bottom-right edges.
    src.setRoi(0, 4, 3, 50, 30);
    dst.setRoi(0, 2, 1, 50, 30);
    zoxSetBorderMode(src.h, ZOX_BORDER_MIRROR, ZOX_EDGE_TOP | ZOX_EDGE_LEFT, 0);
    zoxSetBorderMode(src.h, ZOX_BORDER_REPEAT, ZOX_EDGE_BOTTOM | ZOX_EDGE_RIGHT, 0);
    b.call(tag("blur", d, c, o, "roi/5x3"), dst, [&] { return zoxBlur(src.h, dst.h, 5, 3, 2, 1), 0; });
    // Source and destination are one image, so results land on pixels that later windows still
    // need as input.
    Img inPlace(d, c, 70, 50, o);
    b.call(tag("blur", d, c, o, "inplace/7x7"), inPlace, [&] { return zoxBlur(inPlace.h, inPlace.h, 7, 7, 3, 3), 0; });
  });
}

void resamples(Battery &b) {
  struct Ratio {
    int32_t xd, xs, yd, ys;
  };
  const Ratio down[] = {{1, 2, 1, 2}, {2, 3, 2, 3}, {3, 7, 5, 9}, {1, 1, 1, 3}};
  const Ratio up[] = {{2, 1, 2, 1}, {3, 2, 5, 3}, {1, 1, 7, 2}};
  forLayouts([&](int32_t d, int32_t c, int32_t o) {
    for (int32_t mode = 0; mode <= 3; ++mode) {
      for (const Ratio &r : down) {
        Img src(d, c, 97, 61, o);
        // Integer division drops the fraction and the 1 makes room for a partial last column: 97 *
        // 2 / 3 is 64, giving 65 for 64.67. At 1/1 the result is 98, one column more than the
        // source has.
        Img dst(d, c, 97 * r.xd / r.xs + 1, 61 * r.yd / r.ys + 1, o);
        const std::string ratio = std::to_string(r.xd) + "/" + std::to_string(r.xs) + "," + std::to_string(r.yd) +
                                  "/" + std::to_string(r.ys) + "/m" + std::to_string(mode);
        b.call(tag("decimate", d, c, o, ratio), dst,
               [&] { return zoxDecimate(src.h, dst.h, r.xd, r.xs, r.yd, r.ys, mode); });
        // The three calls share src, but each gets a fresh destination of the same size, so no
        // result depends on the call before it.
        Img dst2(d, c, dst.h->width, dst.h->height, o);
        b.call(tag("resize", d, c, o, ratio), dst2, [&] { return zoxResize(src.h, dst2.h, r.xd, r.xs, r.yd, r.ys, mode); });
        Img dst3(d, c, dst.h->width, dst.h->height, o);
        b.call(tag("decimate-blur", d, c, o, ratio), dst3,
               [&] { return zoxDecimateBlur(src.h, dst3.h, r.xd, r.xs, r.yd, r.ys, mode, 3, 3); });
      }
      for (const Ratio &r : up) {
        Img src(d, c, 53, 37, o);
        // Here the fraction is cut off, so the destination may end inside the scaled image: 53 * 3
        // / 2 gives 79 of 79.5 columns.
        Img dst(d, c, 53 * r.xd / r.xs, 37 * r.yd / r.ys, o);
        const std::string ratio = std::to_string(r.xd) + "/" + std::to_string(r.xs) + "," + std::to_string(r.yd) +
                                  "/" + std::to_string(r.ys) + "/m" + std::to_string(mode);
        b.call(tag("resize", d, c, o, ratio), dst, [&] { return zoxResize(src.h, dst.h, r.xd, r.xs, r.yd, r.ys, mode); });
      }
    }
  });
  Img s1(ZOX_DEPTH_1U, 1, 131, 67), d1(ZOX_DEPTH_1U, 1, 70, 40), u1(ZOX_DEPTH_1U, 1, 200, 90);
  b.call("decimate/1u/1/2", d1, [&] { return zoxDecimate(s1.h, d1.h, 1, 2, 1, 2, 0); });
  // The name carries the x factor only; y is scaled by 4/3. The result, 196 by 89, fits in the 200
  // by 90 destination.
  b.call("resize/1u/3/2", u1, [&] { return zoxResize(s1.h, u1.h, 3, 2, 4, 3, 0); });
}

void warps(Battery &b) {
  // The last corner lies left of column 0, and the others have fractional positions.
  const double quad[4][2] = {{3.5, 2.25}, {70.75, 9.5}, {62.0, 50.125}, {-4.5, 41.0}};
  // The last row makes this a true perspective. Its divisor 0.0004x - 0.0003y + 1 stays between
  // about 0.98 and 1.03 over these images, well away from zero.
  const double coeffs[3][3] = {{0.9, 0.12, 3.0}, {-0.08, 1.05, 2.5}, {0.0004, -0.0003, 1.0}};
  forLayouts([&](int32_t d, int32_t c, int32_t o) {
    for (int32_t mode = 0; mode <= 2; ++mode) {
      for (int32_t aa : {0, ZOX_WARP_ANTIALIAS}) {
        for (int32_t flag : {0, 1}) {
          Img src(d, c, 71, 53, o), dst(d, c, 79, 57, o);
          const std::string rest = "m" + std::to_string(mode) + (aa ? "aa" : "") + "/f" + std::to_string(flag);
          b.call(tag("warpq", d, c, o, rest), dst,
                 [&] { return zoxWarpPerspectiveQ(src.h, dst.h, quad, flag, mode | aa); });
          Img dst2(d, c, 79, 57, o);
          b.call(tag("warp", d, c, o, rest), dst2,
                 [&] { return zoxWarpPerspective(src.h, dst2.h, coeffs, flag, mode | aa); });
        }
      }
    }
  });
}

void colours(Battery &b) {
  for (int32_t d : kDepths) {
    for (int32_t o : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
      for (int32_t od : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
        Img src(d, 3, 67, 29, o, 0, "YUV"), dst(d, 3, 67, 29, od, 0, "RGB");
        // The tag shows the source's order and the last part the destination's, as in
        // "yuv2rgb/8uc3i/to-planes".
        b.call(tag("yuv2rgb", d, 3, o, od == ZOX_PLANAR ? "to-planes" : "to-pixels"), dst,
               [&] { return zoxYUV2RGB(src.h, dst.h); });
      }
    }
  }
}

}  // namespace

// Exits with 0 when the lines were written or all agree, 1 when some differ, and 2 for a bad
// command line or an expected file without lines.
int main(int argc, char **argv) {
  int32_t threads = 1;
  const char *out = nullptr;
  const char *check = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that comes last without its value fails the i + 1 test and falls through to the
    // usage message.
    if (a == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--check" && i + 1 < argc) check = argv[++i];
    else {
      std::fprintf(stderr, "usage: battery [--threads N] [--out FILE | --check FILE]\n");
      return 2;
    }
  }
  // Must come before the first call, since reports reach the hashes only through record.
  zoxRedirectError(record);
  zoxSetNumThreads(threads);
  Battery b;
  copies(b);
  blurs(b);
  resamples(b);
  warps(b);
  colours(b);

  // With --check the lines are only compared, and --out has no effect.
  if (check) {
    std::ifstream in(check);
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') expected.push_back(line);
    // A file that cannot be opened also ends up here, because it yields no lines.
    if (expected.empty()) {
      std::fprintf(stderr, "battery: no lines in %s\n", check);
      return 2;
    }
    size_t differ = 0;
    // Lines are paired by position, not by name, so one call inserted in the middle makes the
    // lines after it count as different too. The shorter list is padded with "(none)".
    for (size_t i = 0; i < std::max(expected.size(), b.lines.size()); ++i) {
      const std::string e = i < expected.size() ? expected[i] : "(none)";
      const std::string g = i < b.lines.size() ? b.lines[i] : "(none)";
      // The count goes up only for a differing pair and keeps rising after the first 20 have been
      // printed.
      if (e != g && ++differ <= 20) std::printf("differs: expected %s, got %s\n", e.c_str(), g.c_str());
    }
    std::printf("battery: %zu calls, %zu differ (threads %d)\n", b.lines.size(), differ, threads);
    return differ == 0 ? 0 : 1;
  }
  std::ostringstream text;
  for (const std::string &l : b.lines) text << l << "\n";
  if (out) {
    std::ofstream(out) << text.str();
  } else {
    std::cout << text.str();
  }
  return 0;
}
