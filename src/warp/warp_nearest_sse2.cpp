// SSE2 nearest-neighbour rows of pixel order with 1, 3 or 4 channels (8U, 16U, 32F): the scalar rows' pixels.
//
// Four points at a time: column nearest(clamp(x, originX, lastX)), row nearest(clamp(y, originY, lastY)) in
// the current (round-to-nearest) mode, a NaN point taking originX / originY. This is the scalar rule
// (nearest, held to the buffer) because the clamp bounds are exact floats (the callers take these rows only
// where bilinear8uVectorFits holds) and a point below last rounds to at most last. The bounds test compares
// floats against the exactly converted bounds. Each pixel then copies its processed samples (one fixed-size
// copy of the whole pixel's channels); only those samples are read and written.
#include <emmintrin.h>

#include <cstring>

#include "warp/warp_kernels.hpp"
#include "warp/warp_sampling_sse2.hpp"

namespace zox {

namespace {

using namespace warp_sampling_sse2;

template <class T, bool Bounded, int NC>
void nearestRowSse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                    int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const __m128 loX = _mm_set1_ps(static_cast<float>(src.originX));
  const __m128 hiX = _mm_set1_ps(static_cast<float>(src.lastX));
  const __m128 loY = _mm_set1_ps(static_cast<float>(src.originY));
  const __m128 hiY = _mm_set1_ps(static_cast<float>(src.lastY));
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const uint8_t *base = src.base - static_cast<std::ptrdiff_t>(src.originY) * rowStep -
                        static_cast<std::ptrdiff_t>(src.originX) * pixelStep;
  constexpr size_t kBytes = sizeof(T) * NC;
  for (int32_t j = 0; j < count; j += 4, out += 4 * outPixel) {
    const int32_t n = count - j < 4 ? count - j : 4;
    __m128 x, y;
    loadPoints(xs, ys, j, n, &x, &y);
    int32_t inside = 15;
    if (Bounded) {
      inside = insideBits(rowsIn, x, y);
      if (inside == 0) continue;
    }
    // max(v, lo) gives lo for a NaN v.
    alignas(16) int32_t cx[4], cy[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(cx), _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(x, loX), hiX)));
    _mm_store_si128(reinterpret_cast<__m128i *>(cy), _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(y, loY), hiY)));
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      const uint8_t *p = base + static_cast<std::ptrdiff_t>(cy[m]) * rowStep +
                         static_cast<std::ptrdiff_t>(cx[m]) * pixelStep;
      std::memcpy(out + m * outPixel, p, kBytes);
    }
  }
}

}  // namespace

extern const NearestRowKernel kNearestSse2;
const NearestRowKernel kNearestSse2{
    "sse2",
    Isa::sse2,
    {{{nearestRowSse2<uint8_t, false, 1>, nearestRowSse2<uint8_t, false, 3>,
       nearestRowSse2<uint8_t, false, 4>},
      {nearestRowSse2<uint8_t, true, 1>, nearestRowSse2<uint8_t, true, 3>, nearestRowSse2<uint8_t, true, 4>}},
     {{nearestRowSse2<uint16_t, false, 1>, nearestRowSse2<uint16_t, false, 3>,
       nearestRowSse2<uint16_t, false, 4>},
      {nearestRowSse2<uint16_t, true, 1>, nearestRowSse2<uint16_t, true, 3>,
       nearestRowSse2<uint16_t, true, 4>}},
     {{nearestRowSse2<float, false, 1>, nearestRowSse2<float, false, 3>, nearestRowSse2<float, false, 4>},
      {nearestRowSse2<float, true, 1>, nearestRowSse2<float, true, 3>, nearestRowSse2<float, true, 4>}}}};

}  // namespace zox
