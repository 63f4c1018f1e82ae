// AVX2 bilinear 8U rows of pixel order with 1, 3 or 4 processed channels: the scalar twin's arithmetic, bit
// for bit, eight points at a time.
//
// Per point, as in the SSE2 row (warp_bilinear_sse2.cpp): ix = trunc(clamp(x, originX, lastX - 1)) (a NaN
// point takes originX), fx = x - ix, wx = nearest(clamp(fx, 0, 1) * 16384) in the current (round-to-nearest)
// mode, rows alike; h0 = (s00 * (16384 - wx) + s01 * wx) >> 8, h1 likewise on the next row (pmaddwd, 32-bit
// sums); result = (h0 * (16384 - wy) + h1 * wy + 33) >> 20.
// One channel: where the two window samples of a row are adjacent (pixel step 1) they are read as one 16-bit
// word, and sample by sample for a wider pixel step; only window samples are read. Three or four channels:
// see bilinearRow8uPixelsAvx2; where their buffer spans 2^31 bytes or more they take the SSE2 rows.
#include <immintrin.h>

#include <climits>
#include <cstring>
#include <type_traits>

#include "warp/warp_kernels.hpp"
#include "warp/warp_points_avx2.hpp"

namespace zox {

extern const Bilinear8uRowKernel kBilinear8uSse2;  // warp_bilinear_sse2.cpp: rows of buffers past 2^31 bytes

namespace {

inline int32_t load16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

template <bool Bounded>
void bilinearRow8uC1Avx2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                         int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t,
                         std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const __m256 loX = _mm256_set1_ps(static_cast<float>(src.originX));
  const __m256 hiX = _mm256_set1_ps(static_cast<float>(src.lastX - 1));
  const __m256 loY = _mm256_set1_ps(static_cast<float>(src.originY));
  const __m256 hiY = _mm256_set1_ps(static_cast<float>(src.lastY - 1));
  const warp_points_avx2::Bounds8 bounds(rowsIn);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(16384.0f);
  const __m256i full = _mm256_set1_epi32(16384), round = _mm256_set1_epi32(33);
  const __m256i originX = _mm256_set1_epi32(src.originX), originY = _mm256_set1_epi32(src.originY);
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const uint8_t *const buffer = src.base;  // the sample of (originX, originY)
  const bool adjacent =
      pixelStep == 1 && rowStep <= INT32_MAX / 2 &&
      static_cast<int64_t>(rowStep) * (static_cast<int64_t>(src.lastY) - src.originY + 1) < INT32_MAX;
  const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(adjacent ? rowStep : 0));
  // The two bytes of every lane to the low bytes of its two 16-bit halves: (s00, 0, s01, 0).
  const __m256i pairBytes = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1,
                                             1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);

  for (int32_t j = 0; j < count; j += 8, out += 8 * outPixel) {
    const int32_t n = count - j < 8 ? count - j : 8;
    __m256 x, y;
    int32_t inside;
    if (!warp_points_avx2::load8<Bounded>(xs, ys, j, n, bounds, &x, &y, &inside)) continue;
    // max(v, lo) gives lo for a NaN v.
    const __m256i ix = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(x, loX), hiX));
    const __m256i iy = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(y, loY), hiY));
    const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(ix)), fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(iy));
    const __m256i wx = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(fx, zero), one), scale));
    const __m256i wy = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(fy, zero), one), scale));
    const __m256i px = _mm256_or_si256(_mm256_sub_epi32(full, wx), _mm256_slli_epi32(wx, 16));
    const __m256i py = _mm256_or_si256(_mm256_sub_epi32(full, wy), _mm256_slli_epi32(wy, 16));

    // Window rows as 16-bit pairs (s00, s01) and (s10, s11) per lane.
    __m256i r0, r1;
    if (adjacent) {
      // Every lane's window lies inside the buffer (tail lanes too). Loads of single pairs: the gather
      // instructions are slower on the processors this was measured on.
      alignas(32) int32_t o[8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(o),
                         _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, originY), step),
                                          _mm256_sub_epi32(ix, originX)));
      const uint8_t *const next = buffer + rowStep;
      r0 = _mm256_shuffle_epi8(
          _mm256_setr_epi32(load16(buffer + o[0]), load16(buffer + o[1]), load16(buffer + o[2]),
                            load16(buffer + o[3]), load16(buffer + o[4]), load16(buffer + o[5]),
                            load16(buffer + o[6]), load16(buffer + o[7])),
          pairBytes);
      r1 =
          _mm256_shuffle_epi8(_mm256_setr_epi32(load16(next + o[0]), load16(next + o[1]), load16(next + o[2]),
                                                load16(next + o[3]), load16(next + o[4]), load16(next + o[5]),
                                                load16(next + o[6]), load16(next + o[7])),
                              pairBytes);
    } else {
      alignas(32) int32_t cx[8], cy[8], a[8] = {0, 0, 0, 0, 0, 0, 0, 0}, b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      _mm256_store_si256(reinterpret_cast<__m256i *>(cx), ix);
      _mm256_store_si256(reinterpret_cast<__m256i *>(cy), iy);
      for (int32_t m = 0; m < n; ++m) {
        const uint8_t *p = buffer + static_cast<std::ptrdiff_t>(cy[m] - src.originY) * rowStep +
                           static_cast<std::ptrdiff_t>(cx[m] - src.originX) * pixelStep;
        a[m] = p[0] | (p[pixelStep] << 16);
        b[m] = p[rowStep] | (p[rowStep + pixelStep] << 16);
      }
      r0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(a));
      r1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(b));
    }
    const __m256i h0 = _mm256_srai_epi32(_mm256_madd_epi16(r0, px), 8);
    const __m256i h1 = _mm256_srai_epi32(_mm256_madd_epi16(r1, px), 8);
    const __m256i pairs = _mm256_or_si256(h0, _mm256_slli_epi32(h1, 16));  // h0 and h1 are 0..16320
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, py), round), 20);
    if (!Bounded && n == 8 && outPixel == 1) {
      // Results are 0..255: two packs give the eight bytes in the low words of the two halves.
      const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
      const int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
      const int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
      std::memcpy(out, &lo, 4);
      std::memcpy(out + 4, &hi, 4);
      continue;
    }
    alignas(32) int32_t results[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(results), v);
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      out[m * outPixel] = static_cast<uint8_t>(results[m]);
    }
  }
}

inline int64_t load64(const uint8_t *p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Three or four channels: eight points at a time, two per register (points k and k + 4 in the two halves).
// A point's window row is one 64-bit word: where the window's samples lie in 8 bytes that end inside the
// image's pixels (pixel step 4 or 5, or 3 with a pixel after the window), the word at the window's first
// sample, else the window's 2 x NC samples packed side by side from two 32-bit reads that end with each
// pixel's last processed sample. A byte shuffle spreads a word to the 16-bit pairs (a_c, b_c).
template <bool Bounded, int NC>
void bilinearRow8uPixelsAvx2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs,
                             const float *ys, int32_t count, uint8_t *out, std::ptrdiff_t outPixel,
                             std::ptrdiff_t outChannel, std::ptrdiff_t srcChannel) {
  const WarpSource src = srcIn;
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const bool offsets32 =
      rowStep >= 0 && rowStep <= INT32_MAX / 2 && pixelStep >= NC && pixelStep <= INT32_MAX / 2 &&
      static_cast<int64_t>(rowStep) * (static_cast<int64_t>(src.lastY) - src.originY + 1) < INT32_MAX &&
      static_cast<int64_t>(pixelStep) * (static_cast<int64_t>(src.lastX) - src.originX + 1) < INT32_MAX;
  if (!offsets32) {
    kBilinear8uSse2.rows[Bounded][NC == 3 ? 1 : 2](srcIn, rowsIn, xs, ys, count, out, outPixel, outChannel,
                                                   srcChannel);
    return;
  }
  const __m256 loX = _mm256_set1_ps(static_cast<float>(src.originX));
  const __m256 hiX = _mm256_set1_ps(static_cast<float>(src.lastX - 1));
  const __m256 loY = _mm256_set1_ps(static_cast<float>(src.originY));
  const __m256 hiY = _mm256_set1_ps(static_cast<float>(src.lastY - 1));
  const warp_points_avx2::Bounds8 bounds(rowsIn);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(16384.0f);
  const __m256i full = _mm256_set1_epi32(16384), round = _mm256_set1_epi32(33);
  const __m256i originX = _mm256_set1_epi32(src.originX), originY = _mm256_set1_epi32(src.originY);
  const __m256i rowStep32 = _mm256_set1_epi32(static_cast<int32_t>(rowStep));
  const __m256i pixelStep32 = _mm256_set1_epi32(static_cast<int32_t>(pixelStep));
  const uint8_t *const buffer = src.base;  // the sample of (originX, originY)
  // Whole 64-bit words: the window's bytes fit them, and the word ends inside pixel b (pixel step 4 or more)
  // or inside the pixel after it (pixel step 3: not where b is the buffer's last column).
  const bool words = pixelStep + NC <= 8;
  const __m256i lastStart = _mm256_set1_epi32(pixelStep >= 4 ? INT32_MAX : src.lastX - 1);
  // The shuffles from a word (row 0 in bytes 0..7, row 1 in bytes 8..15 of each half) to (a_c, b_c) pairs:
  // b's samples start at byte pixelStep of a whole word, at byte NC of a packed one.
  auto pairShuffle = [](int32_t bStart, int32_t row) {
    alignas(32) int8_t m[32];
    for (int half = 0; half < 2; ++half)
      for (int c = 0; c < 4; ++c) {
        int8_t *q = m + 16 * half + 4 * c;
        const bool used = c < NC;
        q[0] = used ? static_cast<int8_t>(8 * row + c) : -1;
        q[1] = -1;
        q[2] = used ? static_cast<int8_t>(8 * row + bStart + c) : -1;
        q[3] = -1;
      }
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(m));
  };
  const __m256i wholeRow0 = pairShuffle(words ? static_cast<int32_t>(pixelStep) : NC, 0);
  const __m256i wholeRow1 = pairShuffle(words ? static_cast<int32_t>(pixelStep) : NC, 1);
  const __m256i packedRow0 = pairShuffle(NC, 0), packedRow1 = pairShuffle(NC, 1);
  // Three-channel results: the first three bytes of each 4-byte pixel.
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                           5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);

  for (int32_t j = 0; j < count; j += 8, out += 8 * outPixel) {
    const int32_t n = count - j < 8 ? count - j : 8;
    __m256 x, y;
    int32_t inside;
    if (!warp_points_avx2::load8<Bounded>(xs, ys, j, n, bounds, &x, &y, &inside)) continue;
    // max(v, lo) gives lo for a NaN v. Every lane's window lies inside the buffer.
    const __m256i ix = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(x, loX), hiX));
    const __m256i iy = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(y, loY), hiY));
    const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(ix)), fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(iy));
    const __m256i wx = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(fx, zero), one), scale));
    const __m256i wy = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(fy, zero), one), scale));
    const __m256i px = _mm256_or_si256(_mm256_sub_epi32(full, wx), _mm256_slli_epi32(wx, 16));
    const __m256i py = _mm256_or_si256(_mm256_sub_epi32(full, wy), _mm256_slli_epi32(wy, 16));
    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets),
                       _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, originY), rowStep32),
                                        _mm256_mullo_epi32(_mm256_sub_epi32(ix, originX), pixelStep32)));
    const bool whole = words &&
                       _mm256_testz_si256(_mm256_cmpgt_epi32(ix, lastStart), _mm256_set1_epi32(-1)) &&
                       _mm256_testz_si256(_mm256_cmpeq_epi32(ix, lastStart), _mm256_set1_epi32(-1));
    __m256i v[4];
    const __m256i row0 = whole ? wholeRow0 : packedRow0, row1 = whole ? wholeRow1 : packedRow1;
    // Points k and k + 4; their weight pairs are element k of each half of px and py.
    const auto drawPair = [&](auto kConstant) {
      constexpr int k = decltype(kConstant)::value;
      const uint8_t *p = buffer + offsets[k], *q = buffer + offsets[k + 4];
      __m256i w;
      if (whole) {
        w = _mm256_setr_epi64x(load64(p), load64(p + rowStep), load64(q), load64(q + rowStep));
      } else {
        // NC samples of a, then NC of b: (a's word) and (the word ending with b's last sample) shifted in.
        auto packed = [&](const uint8_t *r) {
          const uint64_t a = load32(r) & (NC == 3 ? 0xFFFFFFu : 0xFFFFFFFFu);
          const uint64_t b = load32(r + pixelStep + NC - 4) >> (8 * (4 - NC));
          return static_cast<int64_t>(a | (b << (8 * NC)));
        };
        w = _mm256_setr_epi64x(packed(p), packed(p + rowStep), packed(q), packed(q + rowStep));
      }
      const __m256i pk = _mm256_shuffle_epi32(px, k * 0x55), qk = _mm256_shuffle_epi32(py, k * 0x55);
      const __m256i h0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(w, row0), pk), 8);
      const __m256i h1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(w, row1), pk), 8);
      const __m256i pairs = _mm256_or_si256(h0, _mm256_slli_epi32(h1, 16));  // h0 and h1 are 0..16320
      v[k] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, qk), round), 20);
    };
    drawPair(std::integral_constant<int, 0>{});
    drawPair(std::integral_constant<int, 1>{});
    drawPair(std::integral_constant<int, 2>{});
    drawPair(std::integral_constant<int, 3>{});
    // Results are 0..255: the packs give points 0..3 and 4..7, four bytes each, in the two halves.
    __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    if (NC == 3) bytes = _mm256_shuffle_epi8(bytes, compact);
    alignas(32) uint8_t results[32];
    if (!Bounded && n == 8 && outPixel == NC) {
      if (NC == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), bytes);
      } else {
        // Bytes 12..15 of the first store are written again by the second.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
        _mm256_store_si256(reinterpret_cast<__m256i *>(results), bytes);
        std::memcpy(out + 12, results + 16, 12);
      }
      continue;
    }
    _mm256_store_si256(reinterpret_cast<__m256i *>(results), bytes);
    warp_points_avx2::storePixels<Bounded, NC>(results, n, inside, out, outPixel);
  }
}

}  // namespace

extern const Bilinear8uRowKernel kBilinear8uAvx2;
const Bilinear8uRowKernel kBilinear8uAvx2{
    "avx2",
    Isa::avx2,
    {{bilinearRow8uC1Avx2<false>, bilinearRow8uPixelsAvx2<false, 3>, bilinearRow8uPixelsAvx2<false, 4>},
     {bilinearRow8uC1Avx2<true>, bilinearRow8uPixelsAvx2<true, 3>, bilinearRow8uPixelsAvx2<true, 4>}}};

}  // namespace zox
