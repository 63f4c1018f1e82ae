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

namespace zox {

// Turns a row of source points into pixels in groups of up to four: load the points, test them
// against the bounds when Bounded, clamp and round them to column and row, then copy one pixel per
// lane. T only sets the sample size, since values are moved and never computed with. The two
// unnamed parameters are the channel steps, which have no use here because a pixel's samples are
// adjacent and go in one copy.
template <class T, bool Bounded, int NC>
void nearestRowSse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                    int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  // Local copy: its address never leaves the function, so the byte writes through out cannot alter
  // the fields read below.
  const WarpSource src = srcIn;
  // The clamp limits must convert exactly. Past 2^24 a float skips integers, so 16777217 would
  // become 16777216 and the clamp would stop one column short.
  const __m128 loX = _mm_set1_ps(static_cast<float>(src.originX));
  const __m128 hiX = _mm_set1_ps(static_cast<float>(src.lastX));
  const __m128 loY = _mm_set1_ps(static_cast<float>(src.originY));
  const __m128 hiY = _mm_set1_ps(static_cast<float>(src.lastY));
  // Narrowing from double agrees with the double comparison in inBounds only for bounds a float
  // holds exactly. With a bound of 0.1 on the right, x = 0.1f would pass here but fail there.
  const __m128 left = _mm_set1_ps(static_cast<float>(rowsIn.left));
  const __m128 right = _mm_set1_ps(static_cast<float>(rowsIn.right));
  const __m128 top = _mm_set1_ps(static_cast<float>(rowsIn.top));
  const __m128 bottom = _mm_set1_ps(static_cast<float>(rowsIn.bottom));
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  // Shifted so that image coordinates index it directly. With origin (10, 20), rowStep 100 and
  // pixelStep 3 the shift is 2030 bytes; pixel (12, 21) adds 2136 and lands 106 bytes into the
  // buffer, one row and two pixels on.
  const uint8_t *base = src.base - static_cast<std::ptrdiff_t>(src.originY) * rowStep -
                        static_cast<std::ptrdiff_t>(src.originX) * pixelStep;
  // 3 channels of 16U give 6 bytes. Where outPixel is larger than this, the remaining bytes of
  // each destination pixel keep their values.
  constexpr size_t kBytes = sizeof(T) * NC;
  // out advances in the loop header, so the early continue below still moves it on by four pixels.
  // A count of 10 runs as groups of 4, 4 and 2.
  for (int32_t j = 0; j < count; j += 4, out += 4 * outPixel) {
    const int32_t n = count - j < 4 ? count - j : 4;
    __m128 x, y;
    if (n == 4) {
      x = _mm_loadu_ps(xs + j);
      y = _mm_loadu_ps(ys + j);
    } else {
      // The last group is padded through stack arrays, because a full load would read past the end
      // of xs and ys. Padding lanes are clamped and converted like the others, but the copy loop
      // stops at n.
      float bx[4] = {0, 0, 0, 0}, by[4] = {0, 0, 0, 0};
      for (int32_t m = 0; m < n; ++m) bx[m] = xs[j + m], by[m] = ys[j + m];
      x = _mm_loadu_ps(bx);
      y = _mm_loadu_ps(by);
    }
    // Bit m stands for lane m; without Bounded all four stay set.
    int32_t inside = 15;
    if (Bounded) {
      // All four edges are inclusive, and a comparison with NaN is false, so a bounded row skips
      // NaN points. With left 0, right 99, y inside and x = -0.5, 0, 99, 99.2, the mask is 6:
      // lanes 1 and 2.
      const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, left), _mm_cmple_ps(x, right)),
                                   _mm_and_ps(_mm_cmpge_ps(y, top), _mm_cmple_ps(y, bottom)));
      inside = _mm_movemask_ps(in);
      if (inside == 0) continue;
    }
    // max(v, lo) gives lo for a NaN v.
    alignas(16) int32_t cx[4], cy[4];
    // Clamping has to come before the conversion, which turns NaN and values beyond int32 into
    // INT32_MIN, a wild address. Operand order matters too: with loX first, the max would pass the
    // NaN on. For columns 0..9, -3 gives 0, 2.5 gives 2 (ties go to even) and 9.7 gives 9.
    _mm_store_si128(reinterpret_cast<__m128i *>(cx), _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(x, loX), hiX)));
    _mm_store_si128(reinterpret_cast<__m128i *>(cy), _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(y, loY), hiY)));
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      const uint8_t *p = base + static_cast<std::ptrdiff_t>(cy[m]) * rowStep +
                         static_cast<std::ptrdiff_t>(cx[m]) * pixelStep;
      // A byte copy needs no alignment of p or out for T.
      std::memcpy(out + m * outPixel, p, kBytes);
    }
  }
}

// The template body is visible only in this source file, so each combination used elsewhere must
// be instantiated here; a new sample type or channel count without its line fails at link time.
template void nearestRowSse2<uint8_t, false, 1>(const WarpSource &, const WarpRows &, const float *,
                                                const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint8_t, false, 3>(const WarpSource &, const WarpRows &, const float *,
                                                const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint8_t, false, 4>(const WarpSource &, const WarpRows &, const float *,
                                                const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint8_t, true, 1>(const WarpSource &, const WarpRows &, const float *,
                                               const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                               std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint8_t, true, 3>(const WarpSource &, const WarpRows &, const float *,
                                               const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                               std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint8_t, true, 4>(const WarpSource &, const WarpRows &, const float *,
                                               const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                               std::ptrdiff_t, std::ptrdiff_t);
// The 16U set differs from the 8U one only in the bytes copied: 2, 6 or 8 per pixel.
template void nearestRowSse2<uint16_t, false, 1>(const WarpSource &, const WarpRows &, const float *,
                                                 const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                 std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint16_t, false, 3>(const WarpSource &, const WarpRows &, const float *,
                                                 const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                 std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint16_t, false, 4>(const WarpSource &, const WarpRows &, const float *,
                                                 const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                 std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint16_t, true, 1>(const WarpSource &, const WarpRows &, const float *,
                                                const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint16_t, true, 3>(const WarpSource &, const WarpRows &, const float *,
                                                const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<uint16_t, true, 4>(const WarpSource &, const WarpRows &, const float *,
                                                const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                                std::ptrdiff_t, std::ptrdiff_t);
// Float samples move as raw bits, 4, 12 or 16 bytes per pixel, so NaN payloads and signed zeros
// arrive unchanged.
template void nearestRowSse2<float, false, 1>(const WarpSource &, const WarpRows &, const float *,
                                              const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                              std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<float, false, 3>(const WarpSource &, const WarpRows &, const float *,
                                              const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                              std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<float, false, 4>(const WarpSource &, const WarpRows &, const float *,
                                              const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                              std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<float, true, 1>(const WarpSource &, const WarpRows &, const float *,
                                             const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                             std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<float, true, 3>(const WarpSource &, const WarpRows &, const float *,
                                             const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                             std::ptrdiff_t, std::ptrdiff_t);
template void nearestRowSse2<float, true, 4>(const WarpSource &, const WarpRows &, const float *,
                                             const float *, int32_t, uint8_t *, std::ptrdiff_t,
                                             std::ptrdiff_t, std::ptrdiff_t);

}  // namespace zox
