// SSE2 coordinate generation of the warp rows: the scalar twin's arithmetic, four lanes at once.
//
// The reciprocal is the exact quotient (_mm_div_ps) refined by one Newton step, as in the scalar twin, so
// every lane gives the scalar's float bit for bit; the approximate reciprocal instruction differs between
// processor makers and is not used.
#include <emmintrin.h>

#include "warp/warp_coords.hpp"

namespace zox {

namespace {

void coordRowSse2(float d0, float nx0, float ny0, float dd, float dx, float dy, int32_t skip, int32_t count,
                  float *out) {
  const __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
  __m128 d = _mm_add_ps(_mm_set1_ps(d0), _mm_mul_ps(_mm_set1_ps(dd), steps));
  __m128 nx = _mm_add_ps(_mm_set1_ps(nx0), _mm_mul_ps(_mm_set1_ps(dx), steps));
  __m128 ny = _mm_add_ps(_mm_set1_ps(ny0), _mm_mul_ps(_mm_set1_ps(dy), steps));
  const __m128 dd4 = _mm_set1_ps(dd * 4.0f), dx4 = _mm_set1_ps(dx * 4.0f), dy4 = _mm_set1_ps(dy * 4.0f);
  const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
  const int32_t end = skip + count;
  int32_t g = 0;
  // Groups before the first wanted pixel only advance.
  for (; g + 4 <= skip; g += 4) {
    d = _mm_add_ps(d, dd4);
    nx = _mm_add_ps(nx, dx4);
    ny = _mm_add_ps(ny, dy4);
  }
  for (; g < end; g += 4) {
    __m128 r = _mm_div_ps(one, d);
    r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(d, r)));
    const __m128 x = _mm_mul_ps(r, nx), y = _mm_mul_ps(r, ny);
    if (g >= skip && g + 4 <= end) {
      _mm_storeu_ps(out + (g - skip), x);
      _mm_storeu_ps(out + count + (g - skip), y);
    } else {
      alignas(16) float bx[4], by[4];
      _mm_store_ps(bx, x);
      _mm_store_ps(by, y);
      for (int m = 0; m < 4; ++m) {
        const int32_t j = g + m;
        if (j >= skip && j < end) {
          out[j - skip] = bx[m];
          out[count + j - skip] = by[m];
        }
      }
    }
    d = _mm_add_ps(d, dd4);
    nx = _mm_add_ps(nx, dx4);
    ny = _mm_add_ps(ny, dy4);
  }
}

}  // namespace

extern const CoordKernel kCoordSse2;
const CoordKernel kCoordSse2{"sse2", Isa::sse2, coordRowSse2};

}  // namespace zox
