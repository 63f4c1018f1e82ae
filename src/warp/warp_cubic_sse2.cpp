// SSE2 cubic 8U rows of pixel order with 1, 3 or 4 channels: the scalar twin's arithmetic, bit for bit.
//
// Per pixel the window start G, H and the table indices kx, ky follow the scalar rules (warp_sampling.hpp),
// four points at a time in vector form where floatRowVectorFits (cubic) holds (warp_sampling_sse2.hpp).
// With the column weights w0..w3 (table entries kx and 1536 - kx) and row weights u0..u3, all channels at
// once in 16-bit pairs (one channel: two window rows per register):
//   per window row r: s = (w0 * p0 + w1 * p1) + (w2 * p2 + w3 * p3)   (pmaddwd, 32-bit sums)
//                     h_r = int16(s >> 8)                              (arithmetic shift, low 16 bits)
//   result = clamp(((u0 * h0 + u1 * h1) + (u2 * h2 + u3 * h3) + 2^19) >> 20, 0, 255)
// The 32-bit sums cannot overflow (|weights| sum to less than 2^15, samples and h stay within 16 bits), so
// the pairing gives the scalar's sums. Only the samples of the sixteen window pixels are read.
#include <emmintrin.h>

#include <cstring>

#include "warp/warp_kernels.hpp"
#include "warp/warp_sampling.hpp"
#include "warp/warp_sampling_sse2.hpp"

namespace zox {

namespace {

using namespace warp_sampling;

inline __m128i load4(const uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

inline int32_t pair16(int32_t lo, int32_t hi) {
  return (lo & 0xFFFF) | static_cast<int32_t>(static_cast<uint32_t>(hi) << 16);
}

// h of one window row: q points at the row's first window pixel.
template <int NC>
inline __m128i windowRow(const uint8_t *q, std::ptrdiff_t pixelStep, __m128i w01, __m128i w23) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a0 = _mm_unpacklo_epi8(load4(q), zero);
  const __m128i a1 = _mm_unpacklo_epi8(load4(q + pixelStep), zero);
  const __m128i a2 = _mm_unpacklo_epi8(load4(q + 2 * pixelStep), zero);
  // The last pixel: 4 bytes ending with its last processed sample (3 channels drop the byte before it).
  const __m128i a3 = NC == 3 ? _mm_srli_si128(_mm_unpacklo_epi8(load4(q + 3 * pixelStep - 1), zero), 2)
                             : _mm_unpacklo_epi8(load4(q + 3 * pixelStep), zero);
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a0, a1), w01),
                                  _mm_madd_epi16(_mm_unpacklo_epi16(a2, a3), w23));
  // int16(s >> 8), sign-extended in each lane.
  return _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(s, 8), 16), 16);
}

// The four window samples of one channel on a row, pixelStep bytes apart.
inline __m128i windowSamples(const uint8_t *q, std::ptrdiff_t pixelStep) {
  if (pixelStep == 1) return load4(q);
  return _mm_cvtsi32_si128(q[0] | (q[pixelStep] << 8) | (q[2 * pixelStep] << 16) |
                           static_cast<int32_t>(static_cast<uint32_t>(q[3 * pixelStep]) << 24));
}

// One channel: the h of window rows r and r + 1 (q at row r) in lanes 0 and 2.
inline __m128i windowRowPair(const uint8_t *q, std::ptrdiff_t rowStep, std::ptrdiff_t pixelStep, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rows = _mm_unpacklo_epi8(
      _mm_unpacklo_epi32(windowSamples(q, pixelStep), windowSamples(q + rowStep, pixelStep)), zero);
  const __m128i s = _mm_madd_epi16(rows, w);                         // (w0 p0 + w1 p1), (w2 p2 + w3 p3), ...
  const __m128i sum = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));  // lanes 0 and 2: whole rows
  return _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(sum, 8), 16), 16);
}

// Window starts and table indices of one pixel.
struct CubicIndex {
  int32_t g, h, kx, ky;
};

// The indices of the row's pixels that the bounds test admits, four points at a time in vector form
// (cubicStart, then k = nearest((x - G) * 512) held to 0..1536: max then min, NaN gives 0), and for each
// pixel body(j, index) in order. Only under the fit conditions (floatRowVectorFits, cubic).
template <bool Bounded, class Body>
inline void cubicIndices(const WarpSource &src, const WarpRows &rows, const float *xs, const float *ys,
                         int32_t count, Body body) {
  using namespace warp_sampling_sse2;
  const CubicHolds holds = cubicHolds(src);
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(1536.0f), steps = _mm_set1_ps(512.0f);
  for (int32_t j = 0; j < count; j += 4) {
    const int32_t n = count - j < 4 ? count - j : 4;
    __m128 x, y;
    loadPoints(xs, ys, j, n, &x, &y);
    int32_t inside = 15;
    if (Bounded) {
      inside = insideBits(rows, x, y);
      if (inside == 0) continue;
    }
    const __m128i g = cubicStarts(x, holds.loX, holds.hiX);
    const __m128i h = cubicStarts(y, holds.loY, holds.hiY);
    const __m128 ux = _mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(g)), steps);
    const __m128 uy = _mm_mul_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(h)), steps);
    alignas(16) int32_t gs[4], hs[4], kxs[4], kys[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(gs), g);
    _mm_store_si128(reinterpret_cast<__m128i *>(hs), h);
    _mm_store_si128(reinterpret_cast<__m128i *>(kxs), _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(ux, zero), top)));
    _mm_store_si128(reinterpret_cast<__m128i *>(kys), _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(uy, zero), top)));
    for (int32_t m = 0; m < n; ++m) {
      if (Bounded && !((inside >> m) & 1)) continue;
      body(j + m, CubicIndex{gs[m], hs[m], kxs[m], kys[m]});
    }
  }
}

// The scalar rules, one pixel at a time (buffers or bounds outside the fit conditions).
template <bool Bounded, class Body>
inline void cubicIndicesScalar(const WarpSource &src, const WarpRows &rows, const float *xs, const float *ys,
                               int32_t count, Body body) {
  for (int32_t j = 0; j < count; ++j) {
    const float x = xs[j], y = ys[j];
    if (Bounded && !inBounds(rows, x, y)) continue;
    const int32_t g = cubicStart(x, src.imageLastX, src.originX, src.lastX);
    const int32_t h = cubicStart(y, src.imageLastY, src.originY, src.lastY);
    body(j, CubicIndex{g, h, nearestHeld((x - static_cast<float>(g)) * 512.0f, 0, 1536),
                       nearestHeld((y - static_cast<float>(h)) * 512.0f, 0, 1536)});
  }
}

template <bool Bounded, class Body>
inline void forCubicIndices(const WarpSource &src, const WarpRows &rows, const float *xs, const float *ys,
                            int32_t count, Body body) {
  if (floatRowVectorFits(src, rows, true))
    cubicIndices<Bounded>(src, rows, xs, ys, count, body);
  else
    cubicIndicesScalar<Bounded>(src, rows, xs, ys, count, body);
}

template <bool Bounded>
void cubicRow8uC1Sse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                      int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const WarpRows rows = rowsIn;
  const CubicWeights8u *table = cubicTable8u();
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const __m128i mask = _mm_set1_epi32(0xFFFF);
  forCubicIndices<Bounded>(src, rows, xs, ys, count, [&](int32_t j, CubicIndex ci) {
    const int32_t g = ci.g, h = ci.h, kx = ci.kx, ky = ci.ky;
    const CubicWeights8u cx0 = table[kx], cx1 = table[1536 - kx], cy0 = table[ky], cy1 = table[1536 - ky];
    const __m128i w = _mm_set_epi32(pair16(cx1.w1, cx1.w0), pair16(cx0.w0, cx0.w1), pair16(cx1.w1, cx1.w0),
                                    pair16(cx0.w0, cx0.w1));
    const uint8_t *p = src.base + static_cast<std::ptrdiff_t>(h - src.originY) * rowStep +
                       static_cast<std::ptrdiff_t>(g - src.originX) * pixelStep;
    const __m128i h01 = windowRowPair(p, rowStep, pixelStep, w);                // h0 in lane 0, h1 in lane 2
    const __m128i h23 = windowRowPair(p + 2 * rowStep, rowStep, pixelStep, w);  // h2 in lane 0, h3 in lane 2
    // (h0, h1) and (h2, h3) as 16-bit halves of lanes 0 and 1.
    const __m128i lo = _mm_and_si128(_mm_shuffle_epi32(_mm_unpacklo_epi64(h01, h23), 0x88), mask);
    const __m128i hi = _mm_slli_epi32(_mm_shuffle_epi32(_mm_unpackhi_epi64(h01, h23), 0x88), 16);
    const __m128i u = _mm_set_epi32(0, 0, pair16(cy1.w1, cy1.w0), pair16(cy0.w0, cy0.w1));
    const __m128i prod = _mm_madd_epi16(_mm_or_si128(lo, hi), u);  // lane 0: rows 0, 1; lane 1: rows 2, 3
    const int32_t sum = _mm_cvtsi128_si32(prod) + _mm_cvtsi128_si32(_mm_shuffle_epi32(prod, 0x55));
    const int32_t v = (sum + (1 << 19)) >> 20;
    out[j * outPixel] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  });
}

template <bool Bounded, int NC>
void cubicRow8uSse2(const WarpSource &srcIn, const WarpRows &rowsIn, const float *xs, const float *ys,
                    int32_t count, uint8_t *out, std::ptrdiff_t outPixel, std::ptrdiff_t, std::ptrdiff_t) {
  const WarpSource src = srcIn;
  const WarpRows rows = rowsIn;
  const CubicWeights8u *table = cubicTable8u();
  const std::ptrdiff_t rowStep = src.rowStep, pixelStep = src.pixelStep;
  const __m128i round = _mm_set1_epi32(1 << 19), zero = _mm_setzero_si128();
  forCubicIndices<Bounded>(src, rows, xs, ys, count, [&](int32_t j, CubicIndex ci) {
    const int32_t g = ci.g, h = ci.h, kx = ci.kx, ky = ci.ky;
    const CubicWeights8u cx0 = table[kx], cx1 = table[1536 - kx], cy0 = table[ky], cy1 = table[1536 - ky];
    const __m128i w01 = _mm_set1_epi32(pair16(cx0.w0, cx0.w1)), w23 = _mm_set1_epi32(pair16(cx1.w1, cx1.w0));
    const __m128i u01 = _mm_set1_epi32(pair16(cy0.w0, cy0.w1)), u23 = _mm_set1_epi32(pair16(cy1.w1, cy1.w0));
    const uint8_t *p = src.base + static_cast<std::ptrdiff_t>(h - src.originY) * rowStep +
                       static_cast<std::ptrdiff_t>(g - src.originX) * pixelStep;
    const __m128i h0 = windowRow<NC>(p, pixelStep, w01, w23);
    const __m128i h1 = windowRow<NC>(p + rowStep, pixelStep, w01, w23);
    const __m128i h2 = windowRow<NC>(p + 2 * rowStep, pixelStep, w01, w23);
    const __m128i h3 = windowRow<NC>(p + 3 * rowStep, pixelStep, w01, w23);
    // Row pairs (h0, h1) and (h2, h3) as 16-bit halves of each lane.
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    const __m128i h01 = _mm_or_si128(_mm_and_si128(h0, mask), _mm_slli_epi32(h1, 16));
    const __m128i h23 = _mm_or_si128(_mm_and_si128(h2, mask), _mm_slli_epi32(h3, 16));
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(h01, u01), _mm_madd_epi16(h23, u23));
    const __m128i v = _mm_srai_epi32(_mm_add_epi32(sum, round), 20);
    // Saturating packs clamp to 0..255.
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), zero));
    std::memcpy(out + j * outPixel, &bytes, NC);
  });
}

}  // namespace

extern const Cubic8uRowKernel kCubic8uSse2;
const Cubic8uRowKernel kCubic8uSse2{
    "sse2",
    Isa::sse2,
    {{cubicRow8uC1Sse2<false>, cubicRow8uSse2<false, 3>, cubicRow8uSse2<false, 4>},
     {cubicRow8uC1Sse2<true>, cubicRow8uSse2<true, 3>, cubicRow8uSse2<true, 4>}}};

}  // namespace zox
