// Internal interface of the colour conversion: the header check and the rectangle converters.
#pragma once

#include <cstdint>

#include "color/yuv_kernels.hpp"
#include "zox.h"

namespace zox {

// Accepts a source whose colorModel and channelSeq start with the expected texts, no ROI on either image,
// equal depths and a layout the YUV conversion handles. Returns 1, or 0 after reporting under functionName.
int32_t ownCheckColorModel(const ZoxImage *src, const ZoxImage *dst, const char *functionName,
                           const char *colorModel, int32_t colorModelLength, const char *channelSeq,
                           int32_t channelSeqLength);

// Converts a rows x cols rectangle with the generic row routine of the images' depth. Steps are in bytes;
// plane rows give the distance of planes (step x plane rows) in plane order. Returns 0, or the reported
// status for a depth without a routine (nothing is written then).
int32_t ownYUV2RGB(const ZoxImage *src, const ZoxImage *dst, const uint8_t *srcData, uint8_t *dstData,
                   int32_t srcStep, int32_t rows, int32_t cols, int32_t dstStep, int32_t srcPlaneRows,
                   int32_t dstPlaneRows);

// 8U three-plane source into 3-byte pixels, B first when the destination's channelSeq starts with 'B'.
// row selects a variant of the row routine (null: the one the library runs).
void yuvPlanesToRgbPixels8u(const ZoxImage *dst, const uint8_t *srcData, uint8_t *dstData, int32_t srcStep,
                            int32_t rows, int32_t cols, int32_t dstStep, int32_t srcPlaneRows,
                            YuvPlanesRow8u row = nullptr);

}  // namespace zox
