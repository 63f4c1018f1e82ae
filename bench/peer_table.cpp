// The peer table: each row of the library's main jobs timed for zox and for OpenCV back to back in one
// process, on the same pixels, printed as `row | OpenCV ms | zox ms | ratio` (and as CSV with --csv).
//
//   peer_table [--threads N] [--runs R] [--csv FILE] [--filter TEXT] [--size WxH]
//     --threads N  zoxSetNumThreads(N) and cv::setNumThreads(N); 0: zox one per core, OpenCV its default
//     --runs R     timed runs per row (median reported; default 9)
//     --size WxH   the source size (default 1920x1080; at least 16x16)
//     --no-peer    time zox alone (as the Win32 build does), for comparing the DLL with the native library
// Built without OpenCV (the 32-bit Windows DLL under Wine) it times zox alone, with the same rows, and
// the memcpy floor that copy and YUV->RGB rows are held against.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zox.h"

#ifdef ZOX_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

int32_t gWidth = 1920, gHeight = 1080;  // --size

int32_t ZOX_STDCALL quiet(int32_t status, const char *fn, const char *context, const char *, int32_t) {
  std::fprintf(stderr, "zox report %d in %s: %s\n", status, fn, context);
  return status;
}

// A zox image over its own 32-byte aligned pixels (filled at random), with an OpenCV view of them.
struct Image {
  ZoxImage *h = nullptr;
  std::unique_ptr<uint8_t[]> store;

  Image(int32_t depth, int32_t channels, int32_t w, int32_t hgt, int32_t order = ZOX_INTERLEAVED,
        const char *model = nullptr, uint32_t seed = 7) {
    const char *m = model ? model : (channels >= 3 ? "RGB" : "GRAY");
    const char *seq = model ? model : (channels >= 3 ? "RGB" : "G\0\0");  // four bytes, as the header takes
    h = zoxCreateImageHeader(channels, 0, depth, m, seq, order, 0, 32, w, hgt, nullptr, nullptr, 0, nullptr);
    if (!h) std::exit(2);
    store.reset(new uint8_t[static_cast<size_t>(h->dataSize) + 32]);
    uint8_t *p = store.get() + ((32 - reinterpret_cast<uintptr_t>(store.get()) % 32) % 32);
    h->imageData = p;
    std::mt19937 rng(seed);
    if (depth == ZOX_DEPTH_32F) {
      for (int32_t i = 0; i + 4 <= h->dataSize; i += 4) {
        const float v = static_cast<float>(rng() % 4096) * 0.125f;
        std::memcpy(p + i, &v, 4);
      }
    } else {
      for (int32_t i = 0; i < h->dataSize; ++i) p[i] = static_cast<uint8_t>(rng());
    }
  }
  ~Image() { zoxDeallocateHeader(h); }
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;

#ifdef ZOX_PEER_OPENCV
  // Pixel order only: the same bytes as an OpenCV matrix. One plane of a plane-order image with `plane`.
  cv::Mat mat(int plane = -1) const {
    const int depth = h->depth == ZOX_DEPTH_8U ? CV_8U : h->depth == ZOX_DEPTH_16U ? CV_16U : CV_32F;
    uint8_t *p = static_cast<uint8_t *>(h->imageData);
    if (plane >= 0) return cv::Mat(h->height, h->width, CV_MAKETYPE(depth, 1), p + size_t(plane) * h->widthStep * h->height, h->widthStep);
    return cv::Mat(h->height, h->width, CV_MAKETYPE(depth, h->nChannels), p, h->widthStep);
  }
#endif
};

struct Row {
  std::string name;
  std::function<void()> zox;
  std::function<void()> peer;  // empty: no OpenCV in this build
  bool floor = false;          // a memcpy floor row (no zox call of its own)
};

double medianMs(const std::function<void()> &f, int runs) {
  f();  // warm caches and pools
  // Repeat within a run until it lasts 20 ms, so short calls are timed over many repetitions.
  int reps = 1;
  for (;;) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms >= 20 || reps >= 1 << 12) break;
    reps *= 2;
  }
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The rows. Images are made once per row and kept for its timing.
std::vector<Row> makeRows(std::vector<std::shared_ptr<Image>> &keep) {
  std::vector<Row> rows;
  auto img = [&](int32_t depth, int32_t ch, int32_t w, int32_t h, int32_t order = ZOX_INTERLEAVED,
                 const char *model = nullptr) {
    keep.push_back(std::make_shared<Image>(depth, ch, w, h, order, model));
    return keep.back().get();
  };
  const int32_t W = gWidth, H = gHeight;

  {  // copy and its floor
    Image *s = img(ZOX_DEPTH_8U, 3, W, H), *d = img(ZOX_DEPTH_8U, 3, W, H);
    rows.push_back({"copy 8U C3", [=] { zoxCopy(s->h, d->h); }, nullptr});
#ifdef ZOX_PEER_OPENCV
    rows.back().peer = [=] { s->mat().copyTo(d->mat()); };
#endif
    rows.push_back({"memcpy floor 8U C3", [=] { std::memcpy(d->h->imageData, s->h->imageData, size_t(s->h->dataSize)); },
                    nullptr, true});
  }
  struct Blur {
    int32_t depth, ch, box;
    const char *name;
  };
  for (const Blur &b : {Blur{ZOX_DEPTH_8U, 1, 3, "box blur 3x3, 8U C1"}, Blur{ZOX_DEPTH_8U, 1, 5, "box blur 5x5, 8U C1"},
                        Blur{ZOX_DEPTH_8U, 1, 15, "box blur 15x15, 8U C1"}, Blur{ZOX_DEPTH_8U, 1, 31, "box blur 31x31, 8U C1"},
                        Blur{ZOX_DEPTH_8U, 3, 31, "box blur 31x31, 8U C3"}, Blur{ZOX_DEPTH_16U, 1, 5, "box blur 5x5, 16U C1"},
                        Blur{ZOX_DEPTH_32F, 1, 5, "box blur 5x5, 32F C1"}}) {
    Image *s = img(b.depth, b.ch, W, H), *d = img(b.depth, b.ch, W, H);
    zoxSetBorderMode(s->h, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
    const int32_t box = b.box;
    rows.push_back({b.name, [=] { zoxBlur(s->h, d->h, box, box, box / 2, box / 2); }, nullptr});
#ifdef ZOX_PEER_OPENCV
    rows.back().peer = [=] {
      cv::Mat dm = d->mat();
      cv::blur(s->mat(), dm, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    };
#endif
  }
  struct Resample {
    const char *name;
    int32_t depth, ch, dw, dh, xd, xs, yd, ys, mode;
    bool resize;  // zoxResize, else zoxDecimate
  };
  const Resample resamples[] = {
      {"nearest 1/2, 8U C3", ZOX_DEPTH_8U, 3, W / 2, H / 2, 1, 2, 1, 2, ZOX_INTER_NN, false},
      {"linear 1/2, 8U C3", ZOX_DEPTH_8U, 3, W / 2, H / 2, 1, 2, 1, 2, ZOX_INTER_LINEAR, true},
      {"linear 2/3, 8U C3", ZOX_DEPTH_8U, 3, W * 2 / 3, H * 2 / 3, 2, 3, 2, 3, ZOX_INTER_LINEAR, false},
      {"cubic 1/2, 8U C3", ZOX_DEPTH_8U, 3, W / 2, H / 2, 1, 2, 1, 2, ZOX_INTER_CUBIC, true},
      {"super-sampling 1/2, 8U C3", ZOX_DEPTH_8U, 3, W / 2, H / 2, 1, 2, 1, 2, ZOX_INTER_SUPER, false},
      {"super-sampling 1/2, 16U C1", ZOX_DEPTH_16U, 1, W / 2, H / 2, 1, 2, 1, 2, ZOX_INTER_SUPER, false},
      {"super-sampling 1/2, 32F C1", ZOX_DEPTH_32F, 1, W / 2, H / 2, 1, 2, 1, 2, ZOX_INTER_SUPER, false},
      {"enlarge 2x nearest, 8U C3", ZOX_DEPTH_8U, 3, W * 2, H * 2, 2, 1, 2, 1, ZOX_INTER_NN, true},
      {"enlarge 2x linear, 8U C3", ZOX_DEPTH_8U, 3, W * 2, H * 2, 2, 1, 2, 1, ZOX_INTER_LINEAR, true},
      {"enlarge 2x linear, 32F C1", ZOX_DEPTH_32F, 1, W * 2, H * 2, 2, 1, 2, 1, ZOX_INTER_LINEAR, true},
      {"enlarge 2x cubic, 8U C3", ZOX_DEPTH_8U, 3, W * 2, H * 2, 2, 1, 2, 1, ZOX_INTER_CUBIC, true},
  };
  for (const Resample &r : resamples) {
    Image *s = img(r.depth, r.ch, W, H), *d = img(r.depth, r.ch, r.dw, r.dh);
    rows.push_back({r.name, [=] {
                      if (r.resize)
                        zoxResize(s->h, d->h, r.xd, r.xs, r.yd, r.ys, r.mode);
                      else
                        zoxDecimate(s->h, d->h, r.xd, r.xs, r.yd, r.ys, r.mode);
                    },
                    nullptr});
#ifdef ZOX_PEER_OPENCV
    const int cvMode = r.mode == ZOX_INTER_NN       ? cv::INTER_NEAREST
                       : r.mode == ZOX_INTER_LINEAR ? cv::INTER_LINEAR
                       : r.mode == ZOX_INTER_CUBIC  ? cv::INTER_CUBIC
                                                    : cv::INTER_AREA;
    rows.back().peer = [=] {
      cv::Mat dm = d->mat();
      cv::resize(s->mat(), dm, dm.size(), 0, 0, cvMode);
    };
#endif
  }
  for (int32_t ch : {1, 4}) {  // decimate with blur; the peer is a box blur followed by a nearest 1/2
    Image *s = img(ZOX_DEPTH_8U, ch, W, H), *d = img(ZOX_DEPTH_8U, ch, W / 2, H / 2);
    rows.push_back({ch == 1 ? "decimate with 3x3 blur 1/2, 8U C1" : "decimate with 3x3 blur 1/2, 8U C4",
                    [=] { zoxDecimateBlur(s->h, d->h, 1, 2, 1, 2, ZOX_INTER_NN, 3, 3); }, nullptr});
#ifdef ZOX_PEER_OPENCV
    auto tmp = std::make_shared<cv::Mat>();
    rows.back().peer = [=] {
      cv::blur(s->mat(), *tmp, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      cv::Mat dm = d->mat();
      cv::resize(*tmp, dm, dm.size(), 0, 0, cv::INTER_NEAREST);
    };
#endif
  }
  const double quad[4][2] = {{96.0, 40.5}, {1800.25, 10.0}, {1900.0, 1050.75}, {20.5, 1000.0}};
  struct Warp {
    const char *name;
    int32_t ch, mode;
  };
  for (const Warp &w : {Warp{"warp nearest, 8U C3", 3, ZOX_INTER_NN}, Warp{"warp linear, 8U C1", 1, ZOX_INTER_LINEAR},
                        Warp{"warp linear, 8U C3", 3, ZOX_INTER_LINEAR}, Warp{"warp cubic, 8U C1", 1, ZOX_INTER_CUBIC}}) {
    Image *s = img(ZOX_DEPTH_8U, w.ch, W, H), *d = img(ZOX_DEPTH_8U, w.ch, W, H);
    const int32_t mode = w.mode;
    rows.push_back({w.name, [=] { zoxWarpPerspectiveQ(s->h, d->h, quad, 1, mode); }, nullptr});
#ifdef ZOX_PEER_OPENCV
    // The same mapping: the destination's corner pixels onto the quadrangle in the source (whole
    // destination filled, source sampled at each mapped point).
    const cv::Point2f dstCorners[4] = {{0, 0}, {float(W - 1), 0}, {float(W - 1), float(H - 1)}, {0, float(H - 1)}};
    const cv::Point2f srcCorners[4] = {{96.0f, 40.5f}, {1800.25f, 10.0f}, {1900.0f, 1050.75f}, {20.5f, 1000.0f}};
    const cv::Mat m = cv::getPerspectiveTransform(dstCorners, srcCorners);
    const int cvMode = mode == ZOX_INTER_NN ? cv::INTER_NEAREST : mode == ZOX_INTER_LINEAR ? cv::INTER_LINEAR : cv::INTER_CUBIC;
    rows.back().peer = [=] {
      cv::Mat dm = d->mat();
      cv::warpPerspective(s->mat(), dm, m, dm.size(), cvMode | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
    };
#endif
  }
  {  // YUV -> RGB
    Image *s = img(ZOX_DEPTH_8U, 3, W, H, ZOX_INTERLEAVED, "YUV"), *d = img(ZOX_DEPTH_8U, 3, W, H, ZOX_INTERLEAVED, "RGB");
    rows.push_back({"YUV to RGB pixels to pixels, 8U", [=] { zoxYUV2RGB(s->h, d->h); }, nullptr});
#ifdef ZOX_PEER_OPENCV
    rows.back().peer = [=] {
      cv::Mat dm = d->mat();
      cv::cvtColor(s->mat(), dm, cv::COLOR_YUV2RGB);
    };
#endif
    Image *p = img(ZOX_DEPTH_8U, 3, W, H, ZOX_PLANAR, "YUV");
    rows.push_back({"YUV to RGB planes to pixels, 8U", [=] { zoxYUV2RGB(p->h, d->h); }, nullptr});
#ifdef ZOX_PEER_OPENCV
    auto merged = std::make_shared<cv::Mat>();
    rows.back().peer = [=] {
      const cv::Mat planes[3] = {p->mat(0), p->mat(1), p->mat(2)};
      cv::merge(planes, 3, *merged);
      cv::Mat dm = d->mat();
      cv::cvtColor(*merged, dm, cv::COLOR_YUV2RGB);
    };
#endif
    rows.push_back({"memcpy floor YUV 8U", [=] { std::memcpy(d->h->imageData, s->h->imageData, size_t(s->h->dataSize)); },
                    nullptr, true});
  }
  return rows;
}

}  // namespace

static int usage() {
  std::fprintf(stderr,
               "usage: peer_table [--threads N] [--runs R] [--csv FILE] [--filter TEXT] [--no-peer] [--size WxH]\n");
  return 2;
}

int main(int argc, char **argv) {
  int threads = 1, runs = 9;
  const char *csv = nullptr;
  std::string filter;
  bool noPeer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--csv" && i + 1 < argc) csv = argv[++i];
    else if (a == "--filter" && i + 1 < argc) filter = argv[++i];
    else if (a == "--no-peer") noPeer = true;
    else if (a == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &gWidth, &gHeight) == 2 &&
             gWidth >= 16 && gHeight >= 16)
      continue;
    else
      return usage();
  }
  zoxRedirectError(quiet);
  zoxSetNumThreads(threads);
#ifdef ZOX_PEER_OPENCV
  if (threads > 0) cv::setNumThreads(threads);  // 0: OpenCV keeps its default pool
  const bool peer = !noPeer;
#else
  (void)noPeer;
  const bool peer = false;
#endif
  std::vector<std::shared_ptr<Image>> keep;
  const std::vector<Row> rows = makeRows(keep);
  std::FILE *out = csv ? std::fopen(csv, "w") : nullptr;
  if (csv && !out) {
    std::fprintf(stderr, "peer_table: cannot write %s\n", csv);
    return 2;
  }
  if (out) std::fprintf(out, "row,threads,opencv_ms,zox_ms,ratio\n");
  std::printf("%-36s | %10s | %10s | %6s   (%dx%d, threads %d, median of %d)\n", "row", peer ? "OpenCV ms" : "-",
              "zox ms", "ratio", gWidth, gHeight, threads, runs);
  for (const Row &r : rows) {
    if (!filter.empty() && r.name.find(filter) == std::string::npos) continue;
    const double z = medianMs(r.zox, runs);
    const bool timePeer = peer && r.peer;
    const double p = timePeer ? medianMs(r.peer, runs) : 0;
    if (r.floor) {
      std::printf("%-36s | %10s | %10.3f |\n", r.name.c_str(), "", z);
    } else if (timePeer) {
      std::printf("%-36s | %10.3f | %10.3f | %6.2f\n", r.name.c_str(), p, z, z / p);
    } else {
      std::printf("%-36s | %10s | %10.3f |\n", r.name.c_str(), "", z);
    }
    std::fflush(stdout);
    if (out) {
      if (timePeer && !r.floor)
        std::fprintf(out, "\"%s\",%d,%.4f,%.4f,%.4f\n", r.name.c_str(), threads, p, z, z / p);
      else
        std::fprintf(out, "\"%s\",%d,,%.4f,\n", r.name.c_str(), threads, z);
    }
  }
  if (out) std::fclose(out);
  return 0;
}
