// zox decimate, resize and decimate-blur: resampling by rational factors, given as factors or a size.
#include <algorithm>
#include <memory>
#include <string>

#include "commands.hpp"
#include "operation.hpp"

namespace zoxcli {

namespace {

// Turns --size or --scale into rational factors and an output size, then runs one of three
// resampling calls with them. The commands share cmdResample and differ in the number they pass.
// The factors depend on the source region, so they are worked out in outputShape, which
// runOperation calls before the library call that uses them.
struct Factors {
  int32_t xDst, xSrc, yDst, ySrc, width, height;
};

Factors factors(const Invocation &in, int32_t srcW, int32_t srcH) {
  // The two sides are equal when both options are given and when neither is, so one test rejects
  // both cases.
  if (in.has("size") == in.has("scale")) throw UsageError("give either --size WxH or --scale P/Q[,P/Q]");
  Factors f{};
  if (in.has("size")) {
    parseSize(in.get("size"), "--size", &f.width, &f.height);
    // The factor is left as the plain ratio of sizes: --size 320x240 on a 640x480 source gives
    // 320/640 and 240/480.
    f.xDst = f.width;
    f.xSrc = srcW;
    f.yDst = f.height;
    f.ySrc = srcH;
    return f;
  }
  const std::string s = in.get("scale");
  const size_t comma = s.find(',');
  const auto x = parseInts(s.substr(0, comma), "--scale", 2, '/');
  // A single factor serves both axes; without a comma, substr(0, npos) above yields the whole
  // text.
  const auto y = comma == std::string::npos ? x : parseInts(s.substr(comma + 1), "--scale", 2, '/');
  if (x[0] <= 0 || x[1] <= 0 || y[0] <= 0 || y[1] <= 0) throw UsageError("--scale: factors must be positive");
  f.xDst = x[0];
  f.xSrc = x[1];
  f.yDst = y[0];
  f.ySrc = y[1];
  // Sizes round down but never below 1: 5 pixels at 1/2 give 2, and 1 pixel at 1/4 gives 0, raised
  // to 1.
  f.width = int32_t(std::max<int64_t>(1, int64_t(srcW) * f.xDst / f.xSrc));
  f.height = int32_t(std::max<int64_t>(1, int64_t(srcH) * f.yDst / f.ySrc));
  if (int64_t(srcW) * f.xDst / f.xSrc > INT32_MAX || int64_t(srcH) * f.yDst / f.ySrc > INT32_MAX)
    throw UsageError("--scale: the output would be too large");
  return f;
}

int cmdResample(Invocation &in, int which) {
  const int32_t mode = parseMode(in, which != 2);
  // Shared by both lambdas: outputShape fills it and call reads it later. A plain copy captured by
  // call would still hold zeros.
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

}  // namespace

int cmdDecimate(Invocation &in) { return cmdResample(in, 0); }
int cmdResize(Invocation &in) { return cmdResample(in, 1); }
int cmdDecimateBlur(Invocation &in) { return cmdResample(in, 2); }

}  // namespace zoxcli
