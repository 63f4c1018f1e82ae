// AVX2 nearest-neighbour 8U rows of pixel order with 1, 3 or 4 channels: the scalar rows' pixels, eight
// points at a time.
//
// Per point, as in the SSE2 row (warp_nearest_sse2.cpp): column nearest(clamp(x, originX, lastX)), row
// nearest(clamp(y, originY, lastY)) in the current (round-to-nearest) mode, a NaN point taking originX /
// originY, with the bounds test on the floats against the exactly converted bounds (the callers take these
// rows only where bilinear8uVectorFits holds). A pixel's processed samples are read as one 32-bit word where
// that word ends inside the image's pixels (one channel: the sample alone; three channels of a pixel step of
// 4 or more: the pixel; three of step 3: the pixel and the next one's first sample, not at the buffer's last
// column), else sample by sample. Eight pixels' samples are then packed side by side and stored at once when
// the pixels are adjacent; only the processed samples of the drawn pixels are written. Buffers that span
// 2^31 bytes or more take the SSE2 rows.
#include <immintrin.h>

#include <climits>
#include <cstring>

#include "warp/warp_kernels.hpp"
#include "warp/warp_points_avx2.hpp"

namespace zox {

extern const NearestRowKernel kNearestSse2;  // warp_nearest_sse2.cpp: rows of buffers past 2^31 bytes

namespace {

inline int32_t load32(const uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

template <bool Bounded, int NC>
void nearestRow8uAvx2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                      int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
                      std::ptrdiff_t srcChannel) {
  const WarpSource src = srcIn;
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const bool offsets32 =
      rowStep >= 0 && rowStep <= INT32_MAX / 2 && pixelStep >= NC && pixelStep <= INT32_MAX / 2 &&
      static_cast<int64_t>(rowStep) * (static_cast<int64_t>(src.lastY) - src.originY + 1) < INT32_MAX &&
      static_cast<int64_t>(pixelStep) * (static_cast<int64_t>(src.lastX) - src.originX + 1) < INT32_MAX;
  if (!offsets32) {
    kNearestSse2.rows[0][Bounded][NC == 1   ? 0
                                  : NC == 3 ? 1
                                            : 2](srcIn, rowsIn, xs, ys, count, out, outPixel, outChannel,
                                                 srcChannel);
    return;
  }
  const __m256 loX = _mm256_set1_ps(static_cast<float>(src.originX));
  const __m256 hiX = _mm256_set1_ps(static_cast<float>(src.lastX));
  const __m256 loY = _mm256_set1_ps(static_cast<float>(src.originY));
  const __m256 hiY = _mm256_set1_ps(static_cast<float>(src.lastY));
  const warp_points_avx2::Bounds8 bounds(rowsIn);
  const __m256i originX = _mm256_set1_epi32(src.originX), originY = _mm256_set1_epi32(src.originY);
  const __m256i rowStep32 = _mm256_set1_epi32(static_cast<int32_t>(rowStep));
  const __m256i pixelStep32 = _mm256_set1_epi32(static_cast<int32_t>(pixelStep));
  const uint8_t *const buffer = src.base;  // the sample of (originX, originY)
  // Three channels of pixel step 3: the word of a pixel at the buffer's last column would end past it.
  const __m256i lastColumn = _mm256_set1_epi32(NC == 3 && pixelStep == 3 ? src.lastX : INT32_MAX);
  // Packed results: the first NC bytes of each point's word, points 0..3 and 4..7 in the two halves.
  const __m256i compact = NC == 1
                              ? _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                              : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1,
                                                 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);

  for (int32_t j = 0; j < count; j += 8, out += 8 * outPixel) {
    const int32_t n = count - j < 8 ? count - j : 8;
    __m256 x, y;
    int32_t inside;
    if (!warp_points_avx2::load8<Bounded>(xs, ys, j, n, bounds, &x, &y, &inside)) continue;
    // max(v, lo) gives lo for a NaN v. Every lane's pixel lies inside the buffer.
    const __m256i ix = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(x, loX), hiX));
    const __m256i iy = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(y, loY), hiY));
    alignas(32) int32_t offsets[8], words[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets),
                       _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, originY), rowStep32),
                                        _mm256_mullo_epi32(_mm256_sub_epi32(ix, originX), pixelStep32)));
    __m256i w;
    if (NC == 1) {
      w = _mm256_setr_epi32(buffer[offsets[0]], buffer[offsets[1]], buffer[offsets[2]], buffer[offsets[3]],
                            buffer[offsets[4]], buffer[offsets[5]], buffer[offsets[6]], buffer[offsets[7]]);
    } else if (NC == 4 || _mm256_testz_si256(_mm256_cmpeq_epi32(ix, lastColumn), _mm256_set1_epi32(-1))) {
      w = _mm256_setr_epi32(load32(buffer + offsets[0]), load32(buffer + offsets[1]),
                            load32(buffer + offsets[2]), load32(buffer + offsets[3]),
                            load32(buffer + offsets[4]), load32(buffer + offsets[5]),
                            load32(buffer + offsets[6]), load32(buffer + offsets[7]));
    } else {
      for (int32_t m = 0; m < 8; ++m) {
        const uint8_t *p = buffer + offsets[m];
        words[m] = p[0] | (p[1] << 8) | (p[2] << 16);
      }
      w = _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
    }
    if (NC != 4) w = _mm256_shuffle_epi8(w, compact);
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i *>(bytes), w);
    if (!Bounded && n == 8 && outPixel == NC) {
      if (NC == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), w);
      } else if (NC == 3) {
        // Bytes 12..15 of the first store are written again by the second.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(w));
        std::memcpy(out + 12, bytes + 16, 12);
      } else {
        std::memcpy(out, bytes, 4);
        std::memcpy(out + 4, bytes + 16, 4);
      }
      continue;
    }
    warp_points_avx2::storePixels<Bounded, NC>(bytes, n, inside, out, outPixel);
  }
}

}  // namespace

// Only the 8U rows: 16U and 32F are left to the SSE2 row (null entries).
extern const NearestRowKernel kNearestAvx2;
const NearestRowKernel kNearestAvx2{
    "avx2",
    Isa::avx2,
    {{{nearestRow8uAvx2<false, 1>, nearestRow8uAvx2<false, 3>, nearestRow8uAvx2<false, 4>},
      {nearestRow8uAvx2<true, 1>, nearestRow8uAvx2<true, 3>, nearestRow8uAvx2<true, 4>}},
     {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
     {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}}}};

}  // namespace zox
