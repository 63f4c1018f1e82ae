// SSE2 bilinear 8U rows of pixel order with 1, 3 or 4 channels: the scalar twin's arithmetic, bit for bit.
//
// Four points at a time: the window start ix = trunc(clamp(x, originX, lastX - 1)) (a NaN point takes
// originX), fx = x - ix, wx = nearest(clamp(fx, 0, 1) * 16384) in the current (round-to-nearest) mode; rows
// alike. This equals the scalar rule (truncate, last column -> last - 1, hold to the buffer) because the
// buffer's last column never lies past the image's. Then in 16-bit pairs (one channel: four pixels at once;
// three or four channels: one pixel, all channels at once):
//   h0 = (s00 * (16384 - wx) + s01 * wx) >> 8, h1 likewise on the next row      (pmaddwd, 32-bit sums)
//   result = (h0 * (16384 - wy) + h1 * wy + 33) >> 20                           (pmaddwd, 32-bit sums)
// Only the samples of the two window pixels are read (4-byte loads that end inside the right pixel) and
// exactly the processed channels are stored. Rows whose coordinates or bounds do not fit a float exactly
// (beyond 2^24) are left to the scalar twin by the caller.
#include <emmintrin.h>

#include <cstring>

#include "warp/warp_kernels.hpp"
#include "warp/warp_sampling_sse2.hpp"

namespace zox {

namespace {

using namespace warp_sampling_sse2;

inline __m128i load4(const uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// The channels of pixels a (at p) and b (pixel step on) as 16-bit pairs a_c, b_c.
template <int NC>
inline __m128i windowPairs(const uint8_t *p, std::ptrdiff_t pixelStep) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_unpacklo_epi8(load4(p), zero);
  __m128i b;
  if (NC == 3) {
    // The 4 bytes ending with b's third sample; the byte before b is dropped.
    b = _mm_srli_si128(_mm_unpacklo_epi8(load4(p + pixelStep - 1), zero), 2);
  } else {
    b = _mm_unpacklo_epi8(load4(p + pixelStep), zero);
  }
  return _mm_unpacklo_epi16(a, b);
}

template <bool Bounded, int NC>
void bilinearRow8uSse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                       int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const __m128 loX = _mm_set1_ps(static_cast<float>(src.originX));
  const __m128 hiX = _mm_set1_ps(static_cast<float>(src.lastX - 1));
  const __m128 loY = _mm_set1_ps(static_cast<float>(src.originY));
  const __m128 hiY = _mm_set1_ps(static_cast<float>(src.lastY - 1));
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(16384.0f);
  const __m128i full = _mm_set1_epi32(16384), round = _mm_set1_epi32(33), zero16 = _mm_setzero_si128();
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const uint8_t *base = src.base - static_cast<std::ptrdiff_t>(src.originY) * rowStep -
                        static_cast<std::ptrdiff_t>(src.originX) * pixelStep;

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
    const __m128i ix = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, loX), hiX));
    const __m128i iy = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(y, loY), hiY));
    const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix)), fy = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
    const __m128i wx = _mm_cvtps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(fx, zero), one), scale));
    const __m128i wy = _mm_cvtps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(fy, zero), one), scale));
    // Weight pairs (16384 - w, w) in the 16-bit halves of each lane.
    const __m128i px = _mm_or_si128(_mm_sub_epi32(full, wx), _mm_slli_epi32(wx, 16));
    const __m128i py = _mm_or_si128(_mm_sub_epi32(full, wy), _mm_slli_epi32(wy, 16));
    if (NC == 1) {
      // Four pixels side by side: each lane holds a window row's two samples as a 16-bit pair.
      alignas(16) int32_t cx[4], cy[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(cx), ix);
      _mm_store_si128(reinterpret_cast<__m128i *>(cy), iy);
      alignas(16) int32_t r0[4] = {0, 0, 0, 0}, r1[4] = {0, 0, 0, 0};
      for (int32_t m = 0; m < n; ++m) {
        const uint8_t *p = base + static_cast<std::ptrdiff_t>(cy[m]) * rowStep +
                           static_cast<std::ptrdiff_t>(cx[m]) * pixelStep;
        r0[m] = p[0] | (p[pixelStep] << 16);
        r1[m] = p[rowStep] | (p[rowStep + pixelStep] << 16);
      }
      const __m128i h0 =
          _mm_srai_epi32(_mm_madd_epi16(_mm_load_si128(reinterpret_cast<__m128i *>(r0)), px), 8);
      const __m128i h1 =
          _mm_srai_epi32(_mm_madd_epi16(_mm_load_si128(reinterpret_cast<__m128i *>(r1)), px), 8);
      const __m128i pairs = _mm_or_si128(h0, _mm_slli_epi32(h1, 16));  // h0 and h1 are 0..16320
      const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, py), round), 20);
      alignas(16) int32_t results[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(results), v);
      for (int32_t m = 0; m < n; ++m) {
        if (Bounded && !((inside >> m) & 1)) continue;
        out[m * outPixel] = static_cast<uint8_t>(results[m]);
      }
      continue;
    }
    alignas(16) int32_t cx[4], cy[4], wxs[4], wys[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(cx), ix);
    _mm_store_si128(reinterpret_cast<__m128i *>(cy), iy);
    _mm_store_si128(reinterpret_cast<__m128i *>(wxs), px);
    _mm_store_si128(reinterpret_cast<__m128i *>(wys), py);
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      const uint8_t *p = base + static_cast<std::ptrdiff_t>(cy[m]) * rowStep +
                         static_cast<std::ptrdiff_t>(cx[m]) * pixelStep;
      const __m128i wxPair = _mm_set1_epi32(wxs[m]), wyPair = _mm_set1_epi32(wys[m]);
      const __m128i h0 = _mm_srai_epi32(_mm_madd_epi16(windowPairs<NC>(p, pixelStep), wxPair), 8);
      const __m128i h1 = _mm_srai_epi32(_mm_madd_epi16(windowPairs<NC>(p + rowStep, pixelStep), wxPair), 8);
      const __m128i h = _mm_packs_epi32(h0, h1);  // h0 and h1 are at most 16320
      const __m128i pairs = _mm_unpacklo_epi16(h, _mm_srli_si128(h, 8));
      const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wyPair), round), 20);
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero16));
      std::memcpy(out + m * outPixel, &bytes, NC);
    }
  }
}

}  // namespace

extern const Bilinear8uRowKernel kBilinear8uSse2;
const Bilinear8uRowKernel kBilinear8uSse2{
    "sse2",
    Isa::sse2,
    {{bilinearRow8uSse2<false, 1>, bilinearRow8uSse2<false, 3>, bilinearRow8uSse2<false, 4>},
     {bilinearRow8uSse2<true, 1>, bilinearRow8uSse2<true, 3>, bilinearRow8uSse2<true, 4>}}};

}  // namespace zox
