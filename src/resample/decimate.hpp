// Internal interface of the decimation: kernel view and table, effective mode, core and source drivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/variant_table.hpp"
#include "image/image.hpp"
#include "zox.h"

namespace zox {

// What a decimation kernel works on, in element units (one channel value: a bit for 1U, else one sample).
// The fields follow the kernel's parameter order. Kernels step an element offset from 0 while it stays
// below the span.
struct DecimateView {
  const uint8_t *src;          // first element of the source area (region origin, first channel)
  uint8_t *dst;                // first element of the destination area
  std::ptrdiff_t dstChanStep;  // destination channel step; for 1U the destination bit offset (0..7)
  std::ptrdiff_t channelSpan;  // dstChanStep x processed channels (unused for 1U)
  std::ptrdiff_t dstPixStep;
  std::ptrdiff_t dstWidthSpan;  // destination columns x dstPixStep
  std::ptrdiff_t dstRowStep;
  std::ptrdiff_t dstHeightSpan;  // destination rows x dstRowStep
  std::ptrdiff_t srcChanStep;    // source channel step; for 1U the source bit offset (0..7)
  std::ptrdiff_t srcPixStep;
  std::ptrdiff_t srcWidthSpan;  // elements available to the right of src, across the row
  std::ptrdiff_t srcRowStep;
  std::ptrdiff_t srcHeightSpan;  // elements available from src down
  float sx, sy;                  // scale factors, both >= 1
  // Destination rows a kernel writes: [bandBegin, bandEnd) of its rows, every row when bandEnd is 0. A band
  // starts from the positions the whole walk reaches at bandBegin (replayed by the same additions), so bands
  // together write exactly the bytes of one whole call. The returned positions are those of the whole call.
  std::ptrdiff_t bandBegin = 0, bandEnd = 0;
  // A super-sampling kernel that cannot obtain its scratch returns 0 without reporting (the caller reports
  // through decimateReportSuperScratch on its own thread).
  bool silent = false;
};

// posX/posY: in, the start position relative to src; out, the position after the last column/row.
// Returns 1, or 0 when a super-sampling kernel cannot obtain its scratch (it then reports and writes
// nothing).
using DecimateKernel = int32_t (*)(const DecimateView &view, float *posX, float *posY);

// Kernel variants of the table: nearest, linear and cubic along x only (y exact), along y only (x exact),
// on both axes, and super-sampling.
enum DecimateVariant : int32_t {
  kDecimateNearest = 0,
  kDecimateLinearRow,
  kDecimateLinearColumn,
  kDecimateLinear2D,
  kDecimateCubicRow,
  kDecimateCubicColumn,
  kDecimateCubic2D,
  kDecimateSuper,
  kDecimateVariantCount
};
// The kernel for a depth (1U, 8U, 16U, 32F) and variant; null for any other depth. The 1U set has two
// kernels: every variant but super-sampling maps to the 1-bit nearest kernel.
DecimateKernel decimateKernel(int32_t depth, int32_t variant);
// The variant for an effective mode and exact axes (y exact tested first).
int32_t decimateVariant(int32_t mode, bool exactX, bool exactY);

// The report a super-sampling kernel makes when its scratch cannot be had, for the depth given.
int32_t decimateReportSuperScratch(int32_t depth);

// The 1-bit kernels (decimate_bits_kernels.cpp).
int32_t decimateNearest1u(const DecimateView &view, float *posX, float *posY);
int32_t decimateSuper1u(const DecimateView &view, float *posX, float *posY);

// The vertical step of the two-axis linear and cubic kernels over one piece of a destination row: m elements,
// element e from the tap rows' cached horizontal values h[0 .. taps)[e] and the fraction g, stored side by
// side from out as the depth's samples. The scalar row defines the result; vector rows give the same bytes.
using DecimateVerticalPass = void (*)(const double *const *h, std::ptrdiff_t m, double g, uint8_t *out);
enum DecimateVerticalKind : int32_t {
  kVerticalLinear8U = 0,
  kVerticalLinear16U,
  kVerticalCubic8U,
  kVerticalCubic16U,
  kVerticalKindCount
};
struct DecimateVerticalRow {
  const char *name;
  Isa isa;
  DecimateVerticalPass pass[kVerticalKindCount];
};
extern const DecimateVerticalRow kDecimateVerticalScalar;
extern const DecimateVerticalRow kDecimateVerticalSse2;  // decimate_vertical_sse2.cpp, where built
const VariantTable<DecimateVerticalRow> &decimateVerticalTable();

// The super-sampling kernels of 8U, 16U and 32F (in that order). The scalar row defines the result; vector
// rows give the same bytes.
struct DecimateSuperRow {
  const char *name;
  Isa isa;
  DecimateKernel kernel[3];
};
extern const DecimateSuperRow kDecimateSuperScalar;
extern const DecimateSuperRow kDecimateSuperSse2;   // decimate_super_sse2.cpp, where built
extern const DecimateSuperRow kDecimateSuperSsse3;  // decimate_super_ssse3.cpp, where built
const VariantTable<DecimateSuperRow> &decimateSuperTable();
// The scalar kernels without the integer path for cells of whole source pixels (that path must give the
// bytes of these).
extern const DecimateKernel kDecimateSuperGeneral[3];

struct DecimateMode {
  int32_t mode;  // effective interpolation code
  bool exactX, exactY;
  int32_t marginX, marginY;  // tiled source only; negative marks super-sampling
};
DecimateMode adjustDecimateMode(const ZoxImage *srcImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                                int32_t ySrc, int32_t interpolate);

// A destination piece handed to a source driver (element units; dstChanStep is the bit offset for 1U).
struct DecimatePiece {
  uint8_t *dst;
  std::ptrdiff_t dstChanStep, channelSpan, dstPixStep, dstWidthSpan, dstRowStep, dstHeightSpan;
};

using DecimateDriver = int32_t (*)(DecimateKernel kernel, int32_t marginX, int32_t marginY,
                                   const ZoxImage *srcImage, const DecimatePiece &piece, float sx, float sy,
                                   float *posX, float *posY);
int32_t decimateUntiledSource(DecimateKernel kernel, int32_t marginX, int32_t marginY,
                              const ZoxImage *srcImage, const DecimatePiece &piece, float sx, float sy,
                              float *posX, float *posY);
int32_t decimateTiledNearest(DecimateKernel kernel, int32_t marginX, int32_t marginY,
                             const ZoxImage *srcImage, const DecimatePiece &piece, float sx, float sy,
                             float *posX, float *posY);
int32_t decimateTiledInterpolated(DecimateKernel kernel, int32_t marginX, int32_t marginY,
                                  const ZoxImage *srcImage, const DecimatePiece &piece, float sx, float sy,
                                  float *posX, float *posY);

// A source area of a tiled image: one tile held through its lease, or a private copy of several tiles.
struct SourceRegion {
  const ZoxImage *image = nullptr;  // the tiled image whose tile is in use; null for a copy
  int32_t tileX = -1, tileY = -1;
  const uint8_t *data = nullptr;
  std::ptrdiff_t chanStep = 0, pixStep = 0, rowStep = 0;
  std::ptrdiff_t widthSpan = 0, heightSpan = 0;
  TileLease lease;
  AlignedPtr<uint8_t> copy;
};
// 1, or 0 when the tile or the copy cannot be obtained (nothing is held then).
int32_t acquireSourceRegion(const ZoxImage *srcImage, int32_t tileX, int32_t tileY, int32_t needWidth,
                            int32_t needHeight, SourceRegion *region);
void releaseSourceRegion(SourceRegion *region);

// How many bands of destination rows an untiled call uses (1 = no split): the requested thread count, each
// band carrying enough work; rows that share bytes, or a source and destination that share memory, run in
// one band. W x H destination pixels of `channels` channels, scale factors sx, sy, effective mode.
int32_t decimateBands(const ZoxImage *src, const ZoxImage *dst, int64_t W, int64_t H, int32_t channels,
                      double sx, double sy, int32_t mode);

int32_t decimateCore(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc, int32_t yDst,
                     int32_t ySrc, int32_t interpolate);

}  // namespace zox
