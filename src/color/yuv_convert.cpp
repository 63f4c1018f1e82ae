// Rectangle converters of the YUV conversion: row addressing for both data orders and the depth dispatch.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "color/color.hpp"
#include "frame/frame.hpp"
#include "image/image.hpp"

namespace zox {
namespace {

constexpr ReportSite kOwnYuv{"ownYUV2RGB", "ownyuv"};

inline int colourIndex(char letter) {
  switch (letter) {
    case 'R':
      return 0;
    case 'G':
      return 1;
    case 'B':
      return 2;
    default:
      return -1;
  }
}

struct Rect {
  const uint8_t *src;
  uint8_t *dst;
  std::ptrdiff_t srcStep, dstStep;
  int32_t rows, cols;
  std::ptrdiff_t srcPlane, dstPlane;  // plane sizes in bytes
};

// Pixel-order rows: Y, U, V are the source pixel's first three samples, the results the destination's three.
template <class T>
void convertPixels(YuvRow row, const Rect &r, int32_t srcChannels, char order) {
  constexpr std::ptrdiff_t n = sizeof(T);
  for (int32_t j = 0; j < r.rows; ++j) {
    const uint8_t *s = r.src + j * r.srcStep;
    uint8_t *d = r.dst + j * r.dstStep;
    row(s, s + n, s + 2 * n, d, d + n, d + 2 * n, r.cols, srcChannels, 3, order);
  }
}

// Plane-order rows: plane i of the destination takes the colour named by the i-th letter of its channel
// sequence. A colour that no letter names is computed into scratch and dropped; a plane whose letter is not
// R, G or B is left alone; a plane naming a colour already placed gets a copy of that plane's row.
template <class T>
void convertPlanes(YuvRow row, const Rect &r, const char *channelSeq) {
  int plane[3] = {-1, -1, -1};     // plane receiving R, G, B
  int copyFrom[3] = {-1, -1, -1};  // per plane: the earlier plane with the same colour
  for (int i = 0; i < 3; ++i) {
    const int c = colourIndex(channelSeq[i]);
    if (c < 0) continue;
    if (plane[c] < 0) {
      plane[c] = i;
    } else {
      copyFrom[i] = plane[c];
    }
  }
  const bool complete = plane[0] >= 0 && plane[1] >= 0 && plane[2] >= 0;
  constexpr int32_t kChunk = 256;
  alignas(16) uint8_t scratch[kChunk * sizeof(T)];

  for (int32_t j = 0; j < r.rows; ++j) {
    const uint8_t *y = r.src + j * r.srcStep;
    const uint8_t *u = y + r.srcPlane;
    const uint8_t *v = y + 2 * r.srcPlane;
    uint8_t *d = r.dst + j * r.dstStep;
    uint8_t *out[3];
    for (int c = 0; c < 3; ++c) out[c] = plane[c] >= 0 ? d + plane[c] * r.dstPlane : nullptr;
    if (complete) {
      row(y, u, v, out[0], out[1], out[2], r.cols, 1, 1, 'R');
      continue;
    }
    for (int32_t k = 0; k < r.cols; k += kChunk) {
      const int32_t n = std::min(kChunk, r.cols - k);
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * sizeof(T);
      uint8_t *o[3];
      for (int c = 0; c < 3; ++c) o[c] = out[c] ? out[c] + at : scratch;
      row(y + at, u + at, v + at, o[0], o[1], o[2], n, 1, 1, 'R');
    }
    for (int i = 0; i < 3; ++i) {
      if (copyFrom[i] >= 0)
        std::memcpy(d + i * r.dstPlane, d + copyFrom[i] * r.dstPlane,
                    static_cast<size_t>(r.cols) * sizeof(T));
    }
  }
}

// Three-sample 8U pixels on both sides: the pixel-row variant of the kernel table.
void convertPixels8u(const Rect &r, char order) {
  const YuvPixelsRow8u row = yuvPixelsTable().best().row;
  for (int32_t j = 0; j < r.rows; ++j) row(r.src + j * r.srcStep, r.dst + j * r.dstStep, r.cols, order);
}

template <class T>
void convert(YuvRow row, const ZoxImage *src, const ZoxImage *dst, const Rect &r) {
  if (src->dataOrder == ZOX_PLANAR) {
    convertPlanes<T>(row, r, dst->channelSeq);
  } else {
    convertPixels<T>(row, r, src->nChannels, dst->channelSeq[0]);
  }
}

}  // namespace

int32_t ownYUV2RGB(const ZoxImage *src, const ZoxImage *dst, const uint8_t *srcData, uint8_t *dstData,
                   int32_t srcStep, int32_t rows, int32_t cols, int32_t dstStep, int32_t srcPlaneRows,
                   int32_t dstPlaneRows) {
  const Rect r{srcData,
               dstData,
               srcStep,
               dstStep,
               rows,
               cols,
               static_cast<std::ptrdiff_t>(srcStep) * srcPlaneRows,
               static_cast<std::ptrdiff_t>(dstStep) * dstPlaneRows};
  switch (src->depth) {
    case ZOX_DEPTH_8U:
      if (src->dataOrder != ZOX_PLANAR && src->nChannels == 3) {
        convertPixels8u(r, dst->channelSeq[0]);
      } else {
        convert<uint8_t>(yuvRowToRgb8u, src, dst, r);
      }
      return 0;
    case ZOX_DEPTH_16U:
      convert<uint16_t>(yuvRowToRgb16u, src, dst, r);
      return 0;
    case ZOX_DEPTH_32S:
      convert<int32_t>(yuvRowToRgb32s, src, dst, r);
      return 0;
    case ZOX_DEPTH_32F:
      convert<float>(yuvRowToRgb32f, src, dst, r);
      return 0;
    default:
      report(kOwnYuv, ZOX_STATUS_BAD_ARG, "Error input depth. 32F, 32S ,16U,8U are valid now", 464);
      return ZOX_STATUS_BAD_ARG;
  }
}

void yuvPlanesToRgbPixels8u(const ZoxImage *dst, const uint8_t *srcData, uint8_t *dstData, int32_t srcStep,
                            int32_t rows, int32_t cols, int32_t dstStep, int32_t srcPlaneRows,
                            YuvPlanesRow8u row) {
  if (!row) row = yuvPlanesTable().best().row;
  const int32_t bgr = dst->channelSeq[0] == 'B' ? 1 : 0;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(srcStep) * srcPlaneRows;
  for (int32_t j = 0; j < rows; ++j) {
    const uint8_t *y = srcData + static_cast<std::ptrdiff_t>(j) * srcStep;
    row(y, y + plane, y + 2 * plane, dstData + static_cast<std::ptrdiff_t>(j) * dstStep, cols, bgr);
  }
}

}  // namespace zox
