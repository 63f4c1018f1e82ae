// zoxResize: routes super-sampling to zoxDecimate and every other mode to zoxZoom; the thread status decides.
#include "frame/frame.hpp"
#include "resample/zoom.hpp"
#include "zox.h"

namespace {
constexpr zox::ReportSite kSite{"zoxResize", "zoxresiz"};
}  // namespace

int32_t ZOX_STDCALL zoxResize(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc,
                              int32_t yDst, int32_t ySrc, int32_t interpolate) {
  if (interpolate == ZOX_INTER_SUPER) {
    // Super-sampling only shrinks; nothing else is looked at before handing over.
    if (xDst > xSrc || yDst > ySrc)
      return zox::report(kSite, ZOX_STATUS_BAD_ARG, "(xDst > xSrc || yDst > ySrc)", 55);
    zoxDecimate(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
  } else {
    zox::zoxZoom(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
  }
  const int32_t status = zox::getErrorStatus();
  if (status < 0) return zox::report(kSite, ZOX_STATUS_BACKTRACE, "", 58);
  return status;
}
