// Scalar coordinate generation of the warp rows; the definition that the vector variant reproduces.
//
// Per group of four pixels (single precision, round to nearest, no contraction):
//   d[m] = d0 + dd * m, nx[m] = nx0 + dx * m, ny[m] = ny0 + dy * m  (m = 0..3) for the first group,
//   then d[m] += 4 * dd (and likewise) per further group;
//   r = 1 / d[m]; r' = r * (2 - d[m] * r); x = r' * nx[m]; y = r' * ny[m].
#include "warp/warp_coords.hpp"

namespace zox {

void coordRowScalar(float d0, float nx0, float ny0, float dd, float dx, float dy, int32_t skip, int32_t count,
                    float *out) {
  float d[4], nx[4], ny[4];
  for (int m = 0; m < 4; ++m) {
    const float fm = static_cast<float>(m);
    d[m] = d0 + dd * fm;
    nx[m] = nx0 + dx * fm;
    ny[m] = ny0 + dy * fm;
  }
  const float dd4 = dd * 4.0f, dx4 = dx * 4.0f, dy4 = dy * 4.0f;
  const int32_t end = skip + count;
  for (int32_t g = 0; g < end; g += 4) {
    if (g + 4 > skip) {
      for (int m = 0; m < 4; ++m) {
        const int32_t j = g + m;
        if (j < skip || j >= end) continue;
        float r = 1.0f / d[m];
        r = r * (2.0f - d[m] * r);
        out[j - skip] = r * nx[m];
        out[count + j - skip] = r * ny[m];
      }
    }
    for (int m = 0; m < 4; ++m) {
      d[m] += dd4;
      nx[m] += dx4;
      ny[m] += dy4;
    }
  }
}

const CoordKernel kCoordScalar{"scalar", Isa::scalar, coordRowScalar};
#ifdef ZOX_HAVE_SSE2
extern const CoordKernel kCoordSse2;  // warp_coords_sse2.cpp
#endif

namespace {
const CoordKernel *const kCoordRows[] = {
    &kCoordScalar,
#ifdef ZOX_HAVE_SSE2
    &kCoordSse2,
#endif
};
const VariantTable<CoordKernel> kCoordTable(kCoordRows);
}  // namespace

const VariantTable<CoordKernel> &coordTable() { return kCoordTable; }

CoordRowFn bestCoordKernel() { return kCoordTable.best().fn; }

}  // namespace zox
