// YUV to RGB row routines: the generic per-depth rows and the 8U plane-to-pixel rows with their variants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"

namespace zox {

// ---- generic rows (yuv_kernels.cpp) ----------------------------------------------------------------------
// Convert count pixels. Y, U and V samples are read at index i * srcStride of their addresses, results are
// stored at index i * dstStride of d0, d1 and d2 (strides in samples). With order 'R' the three addresses
// receive R, G, B; with any other order character they receive B, G, R. Each pixel's three samples are read
// before any of its results is stored, so a pixel-order conversion may run in place.
// The addresses need no alignment: samples are accessed bytewise (any widthStep is accepted).
using YuvRow = void (*)(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2,
                        int32_t count, int32_t srcStride, int32_t dstStride, char order);
void yuvRowToRgb8u(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                   int32_t srcStride, int32_t dstStride, char order);
void yuvRowToRgb16u(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                    int32_t srcStride, int32_t dstStride, char order);
void yuvRowToRgb32s(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                    int32_t srcStride, int32_t dstStride, char order);
void yuvRowToRgb32f(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                    int32_t srcStride, int32_t dstStride, char order);

// ---- 8U pixel-to-pixel rows -------------------------------------------------------------------------------
// The generic 8U routine on three-sample source pixels into three-sample destination pixels (the common
// case of two pixel-order images), with variants chosen through a table like the plane-to-pixel rows below.
using YuvPixelsRow8u = void (*)(const uint8_t *src, uint8_t *dst, int32_t count, char order);

// The scalar twin: yuvRowToRgb8u with strides 3 and 3.
void yuvPixelsRow8uScalar(const uint8_t *src, uint8_t *dst, int32_t count, char order);

// Variant rows, the scalar twin first; each vector file exports its row (kYuvPixelsSse2 in
// yuv_kernels_sse2.cpp). best() is the row the library runs.
struct YuvPixelsKernel {
  const char *name;
  Isa isa;
  YuvPixelsRow8u row;
};
const VariantTable<YuvPixelsKernel> &yuvPixelsTable();

// ---- 8U plane-to-pixel rows ------------------------------------------------------------------------------
// 16-bit fixed-point coefficients for output channels 1, 2, 3: cu multiplies 16 * (U - 128), cv 16 * (V -
// 128).
struct YuvPlanesCoefficients {
  int16_t cu[3];
  int16_t cv[3];
};
constexpr YuvPlanesCoefficients kYuvPlanesRgb{{0, -3227, 16645}, {9338, -4759, 0}};
constexpr YuvPlanesCoefficients kYuvPlanesBgr{{16645, -3227, 0}, {0, -4759, 9338}};

// Converts count pixels from three planes into 3-byte pixels at dst (no alignment needed anywhere); bgr != 0
// stores B, G, R, else R, G, B.
using YuvPlanesRow8u = void (*)(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                int32_t count, int32_t bgr);

// The scalar twin that defines the result (yuv_kernels.cpp).
void yuvPlanesRow8uScalar(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst, int32_t count,
                          int32_t bgr);

// Variant rows, the scalar twin first (kYuvPlanesSse2 in yuv_kernels_sse2.cpp); best() is the row the
// library runs.
struct YuvPlanesKernel {
  const char *name;
  Isa isa;
  YuvPlanesRow8u row;
};
const VariantTable<YuvPlanesKernel> &yuvPlanesTable();

}  // namespace zox
