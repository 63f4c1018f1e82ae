// The scalar row of the super-sampling kernels and the table the decimation dispatches through.
#include "resample/decimate_super_kernels.hpp"

namespace zox {
namespace {

// Only the scalar entry is unconditional, so the table is never empty; each vector row joins it
// only when its ZOX_HAVE_ macro is defined.
const DecimateSuperRow *const kSuperRows[] = {
    &kDecimateSuperScalar,
#if defined(ZOX_HAVE_SSE2)
    &kDecimateSuperSse2,
#endif
#if defined(ZOX_HAVE_SSSE3)
    &kDecimateSuperSsse3,
#endif
};
const VariantTable<DecimateSuperRow> kSuperTable(kSuperRows);

}  // namespace

// Kernels stand in the order 8U, 16U, 32F. The template's default leaves the whole-pixel shortcut
// on.
const DecimateSuperRow kDecimateSuperScalar{
    "scalar",
    Isa::scalar,
    {superKernel<uint8_t, ScalarSuperPasses>, superKernel<uint16_t, ScalarSuperPasses>,
     superKernel<float, ScalarSuperPasses>}};

const VariantTable<DecimateSuperRow> &decimateSuperTable() { return kSuperTable; }

// Same depth order, but the false argument turns the shortcut off: even a 2 x 2 scale from an
// integer start goes through the accumulator rows.
const DecimateKernel kDecimateSuperGeneral[3] = {superKernel<uint8_t, ScalarSuperPasses, false>,
                                                 superKernel<uint16_t, ScalarSuperPasses, false>,
                                                 superKernel<float, ScalarSuperPasses, false>};

int32_t decimateReportSuperScratch(int32_t depth) {
  // Any depth other than 8U or 16U falls through to the float value.
  const int32_t line = depth == ZOX_DEPTH_8U    ? DepthTraits<uint8_t>::kSuperLine
                       : depth == ZOX_DEPTH_16U ? DepthTraits<uint16_t>::kSuperLine
                                                : DepthTraits<float>::kSuperLine;
  return report(kKernelSite, ZOX_STATUS_NO_MEMORY,
                "Can't create temporary buffer for interpolate = ZOX_INTER_SUPER", line);
}

}  // namespace zox
