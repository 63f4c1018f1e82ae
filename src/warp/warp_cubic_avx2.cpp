// AVX2 cubic 8U rows of pixel order with 1, 3 or 4 processed channels: the scalar twin's arithmetic, bit for
// bit, eight points at a time.
//
// Per point, as in the SSE2 row (warp_cubic_sse2.cpp), under floatRowVectorFits (cubic):
//   n = nearest((double(x) + 1e-7) - 0.5) (held to +-2^30, a NaN taking -2^30), G = n - 1 held to
//   max(originX, 0) .. min(lastX, imageLastX) - 3; k = nearest((x - G) * 512) held to 0..1536 (NaN gives 0),
//   in the current (round-to-nearest) mode; rows alike (H, ky). The column weights w0..w3 are the entries
//   {T[k].w0, T[k].w1, T[1536 - k].w1, T[1536 - k].w0} (cubicQuadTable8u), the row weights u0..u3 likewise.
//   per window row r: s = (w0 * p0 + w1 * p1) + (w2 * p2 + w3 * p3)   (pmaddwd and a horizontal add, int32)
//                     h_r = int16(s >> 8)                              (arithmetic shift, low 16 bits)
//   result = clamp(((u0 * h0 + u1 * h1) + (u2 * h2 + u3 * h3) + 2^19) >> 20, 0, 255)
// Integer sums in another order than the scalar's give the same int32 (no sum leaves int32: the weights'
// magnitudes add up to less than 2^15 and samples and h stay within 16 bits). One channel: where the four
// window samples of a row are adjacent (pixel step 1) they are read as the 32-bit word they form, so only
// window samples are read; a wider pixel step reads them one by one. Buffers that do not meet the fit
// conditions, or that span 2^31 bytes or more, take the SSE2 row.
#include <immintrin.h>

#include <climits>
#include <cstring>
#include <type_traits>

#include "warp/warp_kernels.hpp"
#include "warp/warp_points_avx2.hpp"

namespace zox {

extern const Cubic8uRowKernel kCubic8uSse2;  // warp_cubic_sse2.cpp: rows the vector form does not fit

namespace {

// Window starts of eight points (the SSE2 cubicStarts, eight lanes): lo and hi as in cubicHolds.
inline __m256i cubicStarts8(__m256 v, __m256i lo, __m256i hi) {
  const __m256d tiny = _mm256_set1_pd(1e-7), half = _mm256_set1_pd(0.5);
  const __m256d low = _mm256_set1_pd(-1073741824.0), high = _mm256_set1_pd(1073741824.0);
  __m256d s0 = _mm256_sub_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), tiny), half);
  __m256d s1 = _mm256_sub_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), tiny), half);
  // max(s, low) gives low for NaN.
  s0 = _mm256_min_pd(_mm256_max_pd(s0, low), high);
  s1 = _mm256_min_pd(_mm256_max_pd(s1, low), high);
  const __m256i n = _mm256_setr_m128i(_mm256_cvtpd_epi32(s0), _mm256_cvtpd_epi32(s1));
  const __m256i g = _mm256_sub_epi32(n, _mm256_set1_epi32(1));
  return _mm256_min_epi32(_mm256_max_epi32(g, lo), hi);
}

inline int32_t load32(const uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// k = nearest((v - start) * 512) held to 0..1536; max(u, 0) gives 0 for NaN.
inline __m256i tableIndices(__m256 v, __m256i start) {
  const __m256 u = _mm256_mul_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(start)), _mm256_set1_ps(512.0f));
  return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(u, _mm256_setzero_ps()), _mm256_set1_ps(1536.0f)));
}

// int16(s >> 8), sign-extended in each lane.
inline __m256i rowValue(__m256i s) {
  return _mm256_srai_epi32(_mm256_slli_epi32(_mm256_srai_epi32(s, 8), 16), 16);
}

template <bool Bounded>
void cubicRow8uC1Avx2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                      int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
                      std::ptrdiff_t srcChannel) {
  const WarpSource src = srcIn;
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const bool offsets32 =
      rowStep >= 0 && pixelStep >= 0 && rowStep <= INT32_MAX / 4 && pixelStep <= INT32_MAX / 4 &&
      static_cast<int64_t>(rowStep) * (static_cast<int64_t>(src.lastY) - src.originY + 1) < INT32_MAX &&
      static_cast<int64_t>(pixelStep) * (static_cast<int64_t>(src.lastX) - src.originX + 1) < INT32_MAX;
  if (!floatRowVectorFits(src, rowsIn, true) || !offsets32) {
    kCubic8uSse2.rows[Bounded][0](srcIn, rowsIn, xs, ys, count, out, outPixel, outChannel, srcChannel);
    return;
  }
  const CubicWeights8uQuad *weights = cubicQuadTable8u();
  const long long *table = reinterpret_cast<const long long *>(weights);
  const __m256i loX = _mm256_set1_epi32(src.originX > 0 ? src.originX : 0);
  const __m256i loY = _mm256_set1_epi32(src.originY > 0 ? src.originY : 0);
  const __m256i hiX =
      _mm256_set1_epi32(src.lastX - 3 < src.imageLastX - 3 ? src.lastX - 3 : src.imageLastX - 3);
  const __m256i hiY =
      _mm256_set1_epi32(src.lastY - 3 < src.imageLastY - 3 ? src.lastY - 3 : src.imageLastY - 3);
  const warp_points_avx2::Bounds8 bounds(rowsIn);
  const __m256i originX = _mm256_set1_epi32(src.originX), originY = _mm256_set1_epi32(src.originY);
  const __m256i rowStep32 = _mm256_set1_epi32(static_cast<int32_t>(rowStep));
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), round = _mm256_set1_epi32(1 << 19);
  const uint8_t *const buffer = src.base;  // the sample of (originX, originY)
  const uint8_t *const rows[4] = {buffer, buffer + rowStep, buffer + 2 * rowStep, buffer + 3 * rowStep};

  for (int32_t j = 0; j < count; j += 8, out += 8 * outPixel) {
    const int32_t n = count - j < 8 ? count - j : 8;
    __m256 x, y;
    int32_t inside;
    if (!warp_points_avx2::load8<Bounded>(xs, ys, j, n, bounds, &x, &y, &inside)) continue;
    // Every lane's window lies inside the buffer (tail lanes and lanes outside the bounds too).
    const __m256i g = cubicStarts8(x, loX, hiX);
    const __m256i h = cubicStarts8(y, loY, hiY);
    const __m256i kx = tableIndices(x, g), ky = tableIndices(y, h);
    // Column and row weights of points 0..3 and 4..7, four 16-bit weights per point. (Loads of single
    // entries: the gather instructions are slower on the processors this was measured on.)
    alignas(32) int32_t kxs[8], kys[8], offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(kxs), kx);
    _mm256_store_si256(reinterpret_cast<__m256i *>(kys), ky);
    const __m256i wx0 = _mm256_setr_epi64x(table[kxs[0]], table[kxs[1]], table[kxs[2]], table[kxs[3]]);
    const __m256i wx1 = _mm256_setr_epi64x(table[kxs[4]], table[kxs[5]], table[kxs[6]], table[kxs[7]]);
    const __m256i wy0 = _mm256_setr_epi64x(table[kys[0]], table[kys[1]], table[kys[2]], table[kys[3]]);
    const __m256i wy1 = _mm256_setr_epi64x(table[kys[4]], table[kys[5]], table[kys[6]], table[kys[7]]);

    // The four samples of window row r of every point as one 32-bit word.
    __m256i words[4];
    if (pixelStep == 1) {
      _mm256_store_si256(reinterpret_cast<__m256i *>(offsets),
                         _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(h, originY), rowStep32),
                                          _mm256_sub_epi32(g, originX)));
      for (int r = 0; r < 4; ++r) {
        const uint8_t *q = rows[r];
        words[r] = _mm256_setr_epi32(load32(q + offsets[0]), load32(q + offsets[1]), load32(q + offsets[2]),
                                     load32(q + offsets[3]), load32(q + offsets[4]), load32(q + offsets[5]),
                                     load32(q + offsets[6]), load32(q + offsets[7]));
      }
    } else {
      alignas(32) int32_t gs[8], hs[8], w[4][8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(gs), g);
      _mm256_store_si256(reinterpret_cast<__m256i *>(hs), h);
      for (int32_t m = 0; m < 8; ++m) {
        const uint8_t *p = buffer + static_cast<std::ptrdiff_t>(hs[m] - src.originY) * rowStep +
                           static_cast<std::ptrdiff_t>(gs[m] - src.originX) * pixelStep;
        for (int r = 0; r < 4; ++r, p += rowStep)
          w[r][m] =
              static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[pixelStep]) << 8) |
                                   (static_cast<uint32_t>(p[2 * pixelStep]) << 16) |
                                   (static_cast<uint32_t>(p[3 * pixelStep]) << 24));
      }
      for (int r = 0; r < 4; ++r) words[r] = _mm256_load_si256(reinterpret_cast<const __m256i *>(w[r]));
    }
    // h_r of the points in the order 0 1 4 5 | 2 3 6 7 (the horizontal add's).
    __m256i hr[4];
    for (int r = 0; r < 4; ++r) {
      const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(words[r]));       // points 0..3
      const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(words[r], 1));  // points 4..7
      hr[r] = rowValue(_mm256_hadd_epi32(_mm256_madd_epi16(lo, wx0), _mm256_madd_epi16(hi, wx1)));
    }
    // Row weight pairs (u0, u1) and (u2, u3) in the same order.
    const __m256i u01 = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(wy0), _mm256_castsi256_ps(wy1), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i u23 = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(wy0), _mm256_castsi256_ps(wy1), _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i h01 = _mm256_or_si256(_mm256_and_si256(hr[0], low16), _mm256_slli_epi32(hr[1], 16));
    const __m256i h23 = _mm256_or_si256(_mm256_and_si256(hr[2], low16), _mm256_slli_epi32(hr[3], 16));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(h01, u01), _mm256_madd_epi16(h23, u23));
    // Back to the points' order 0..7.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_srai_epi32(_mm256_add_epi32(sum, round), 20), 0xD8);
    // Saturating packs clamp to 0..255: the eight bytes are the low words of the two halves.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
    const int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    if (!Bounded && n == 8 && outPixel == 1) {
      std::memcpy(out, &lo, 4);
      std::memcpy(out + 4, &hi, 4);
      continue;
    }
    const uint64_t all = static_cast<uint32_t>(lo) | (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32);
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      out[m * outPixel] = static_cast<uint8_t>(all >> (8 * m));
    }
  }
}

// Three or four channels of a pixel step of 3 or 4: eight points at a time, two per register (points k and
// k + 4 in the two halves). A window row of a point is its 4 pixels' bytes, read as 16 bytes where they end
// inside the image's pixels (pixel step 4, or 3 with two pixels after the window), else as the window's 12
// bytes; byte shuffles spread them to the 16-bit pairs (p0_c, p1_c) and (p2_c, p3_c). Other pixel steps take
// the SSE2 row.
template <bool Bounded, int NC>
void cubicRow8uPixelsAvx2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                          int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t outChannel,
                          std::ptrdiff_t srcChannel) {
  const WarpSource src = srcIn;
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const bool offsets32 =
      rowStep >= 0 && rowStep <= INT32_MAX / 4 && (pixelStep == 4 || (NC == 3 && pixelStep == 3)) &&
      static_cast<int64_t>(rowStep) * (static_cast<int64_t>(src.lastY) - src.originY + 1) < INT32_MAX &&
      static_cast<int64_t>(pixelStep) * (static_cast<int64_t>(src.lastX) - src.originX + 1) < INT32_MAX;
  if (!floatRowVectorFits(src, rowsIn, true) || !offsets32) {
    kCubic8uSse2.rows[Bounded][NC == 3 ? 1 : 2](srcIn, rowsIn, xs, ys, count, out, outPixel, outChannel,
                                                srcChannel);
    return;
  }
  const CubicWeights8uQuad *weights = cubicQuadTable8u();
  const __m256i loX = _mm256_set1_epi32(src.originX > 0 ? src.originX : 0);
  const __m256i loY = _mm256_set1_epi32(src.originY > 0 ? src.originY : 0);
  const __m256i hiX =
      _mm256_set1_epi32(src.lastX - 3 < src.imageLastX - 3 ? src.lastX - 3 : src.imageLastX - 3);
  const __m256i hiY =
      _mm256_set1_epi32(src.lastY - 3 < src.imageLastY - 3 ? src.lastY - 3 : src.imageLastY - 3);
  const warp_points_avx2::Bounds8 bounds(rowsIn);
  const __m256i originX = _mm256_set1_epi32(src.originX), originY = _mm256_set1_epi32(src.originY);
  const __m256i rowStep32 = _mm256_set1_epi32(static_cast<int32_t>(rowStep));
  const __m256i pixelStep32 = _mm256_set1_epi32(static_cast<int32_t>(pixelStep));
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), round = _mm256_set1_epi32(1 << 19);
  const uint8_t *const buffer = src.base;  // the sample of (originX, originY)
  // 16 bytes from a window's first pixel end inside pixel G + 5 for pixel step 3: not past the buffer's row.
  const __m256i lastWhole = _mm256_set1_epi32(pixelStep == 4 ? INT32_MAX : src.lastX - 5);
  // (p_i c, p_i+1 c) pairs for the pixels i = 0 (first) and 2 (second) of a window row.
  const auto pairShuffle = [&](int32_t first) {
    alignas(32) int8_t m[32];
    for (int half = 0; half < 2; ++half)
      for (int c = 0; c < 4; ++c) {
        int8_t *q = m + 16 * half + 4 * c;
        const bool used = c < NC;
        q[0] = used ? static_cast<int8_t>(first * pixelStep + c) : -1;
        q[1] = -1;
        q[2] = used ? static_cast<int8_t>((first + 1) * pixelStep + c) : -1;
        q[3] = -1;
      }
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(m));
  };
  const __m256i pairs01 = pairShuffle(0), pairs23 = pairShuffle(2);
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                           5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);

  for (int32_t j = 0; j < count; j += 8, out += 8 * outPixel) {
    const int32_t n = count - j < 8 ? count - j : 8;
    __m256 x, y;
    int32_t inside;
    if (!warp_points_avx2::load8<Bounded>(xs, ys, j, n, bounds, &x, &y, &inside)) continue;
    // Every lane's window lies inside the buffer (tail lanes and lanes outside the bounds too).
    const __m256i g = cubicStarts8(x, loX, hiX);
    const __m256i h = cubicStarts8(y, loY, hiY);
    alignas(32) int32_t kxs[8], kys[8], offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(kxs), tableIndices(x, g));
    _mm256_store_si256(reinterpret_cast<__m256i *>(kys), tableIndices(y, h));
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets),
                       _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(h, originY), rowStep32),
                                        _mm256_mullo_epi32(_mm256_sub_epi32(g, originX), pixelStep32)));
    const bool whole = _mm256_testz_si256(_mm256_cmpgt_epi32(g, lastWhole), _mm256_set1_epi32(-1));
    __m256i v[4];
    const auto drawPair = [&](auto kConstant) {
      constexpr int k = decltype(kConstant)::value;
      const uint8_t *p = buffer + offsets[k], *q = buffer + offsets[k + 4];
      // Weight pairs (w0, w1) and (w2, w3) of points k and k + 4, repeated over each half.
      const __m256i wx = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + kxs[k]))),
          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + kxs[k + 4])), 1);
      const __m256i wy = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + kys[k]))),
          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(weights + kys[k + 4])), 1);
      const __m256i w01 = _mm256_shuffle_epi32(wx, 0x00), w23 = _mm256_shuffle_epi32(wx, 0x55);
      const __m256i u01 = _mm256_shuffle_epi32(wy, 0x00), u23 = _mm256_shuffle_epi32(wy, 0x55);
      __m256i hr[4];
      for (int r = 0; r < 4; ++r, p += rowStep, q += rowStep) {
        __m256i bytes;
        if (whole) {
          bytes = _mm256_inserti128_si256(
              _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
              _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)), 1);
        } else {
          // The window's 12 bytes (pixel step 3).
          const __m128i a =
              _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), load32(p + 8), 2);
          const __m128i b =
              _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)), load32(q + 8), 2);
          bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        }
        const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(bytes, pairs01), w01),
                                           _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, pairs23), w23));
        hr[r] = rowValue(s);
      }
      const __m256i h01 = _mm256_or_si256(_mm256_and_si256(hr[0], low16), _mm256_slli_epi32(hr[1], 16));
      const __m256i h23 = _mm256_or_si256(_mm256_and_si256(hr[2], low16), _mm256_slli_epi32(hr[3], 16));
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(h01, u01), _mm256_madd_epi16(h23, u23));
      v[k] = _mm256_srai_epi32(_mm256_add_epi32(sum, round), 20);
    };
    drawPair(std::integral_constant<int, 0>{});
    drawPair(std::integral_constant<int, 1>{});
    drawPair(std::integral_constant<int, 2>{});
    drawPair(std::integral_constant<int, 3>{});
    // Saturating packs clamp to 0..255 and give points 0..3 and 4..7, four bytes each, in the two halves.
    __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
    if (NC == 3) bytes = _mm256_shuffle_epi8(bytes, compact);
    alignas(32) uint8_t results[32];
    _mm256_store_si256(reinterpret_cast<__m256i *>(results), bytes);
    if (!Bounded && n == 8 && outPixel == NC) {
      if (NC == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), bytes);
      } else {
        // Bytes 12..15 of the first store are written again by the second.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
        std::memcpy(out + 12, results + 16, 12);
      }
      continue;
    }
    warp_points_avx2::storePixels<Bounded, NC>(results, n, inside, out, outPixel);
  }
}

}  // namespace

extern const Cubic8uRowKernel kCubic8uAvx2;
const Cubic8uRowKernel kCubic8uAvx2{
    "avx2",
    Isa::avx2,
    {{cubicRow8uC1Avx2<false>, cubicRow8uPixelsAvx2<false, 3>, cubicRow8uPixelsAvx2<false, 4>},
     {cubicRow8uC1Avx2<true>, cubicRow8uPixelsAvx2<true, 3>, cubicRow8uPixelsAvx2<true, 4>}}};

}  // namespace zox
