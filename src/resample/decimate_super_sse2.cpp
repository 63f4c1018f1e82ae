// SSE2 row of the super-sampling kernels (the passes are in decimate_super_sse2.hpp).
#include "resample/decimate_super_sse2.hpp"

namespace zox {

const DecimateSuperRow kDecimateSuperSse2{
    "sse2",
    Isa::sse2,
    {superKernel<uint8_t, Sse2SuperPasses>, superKernel<uint16_t, Sse2SuperPasses>,
     superKernel<float, Sse2SuperPasses>}};

}  // namespace zox
