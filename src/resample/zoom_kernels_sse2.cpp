// SSE2 bilinear 8U and 32F and cubic passes of the enlargement, byte-identical to their scalar twins.
//
// Horizontal: the two taps of an element are gathered into one 32-bit lane (s[E] low, s[E + next] high) and
// multiplied-added with the weight pair (16384 - w, w) (pmaddwd: exact int32 sums, weights fit int16 since
// w lies in -1 .. 16384); an arithmetic shift by 8 is floor division; packssdw keeps -1 .. 16321 exact.
// Vertical: h0 and h1 are interleaved per element and multiplied-added with (16384 - a, a); arithmetic
// shift by 20, then packssdw and packuswb saturate to 0 .. 255 as the scalar twin does.
// Cubic vertical: eight outputs per step (four pairs of double lanes), each operation and each float
// rounding the scalar twin's (cvtpd2ps/cvtps2pd round and widen exactly as the scalar casts; d1 is the
// float subtraction, which equals the double one rounded to float); the 8U/16U store clamps with
// maxpd/minpd, truncates, and adds 1 where the remainder is above one half or exactly one half on an odd
// integer (ties to even), then packs the integers (exact: they lie in the depth's range).
// Bilinear 32F horizontal: four elements per step, h = s[E] + w * (s[E + next] - s[E]) in float lanes.
// Row tails go through the scalar twins.
#include <emmintrin.h>

#include <cstring>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

inline int32_t pairAt(const uint8_t *row, int32_t ofs, int32_t next) {
  return static_cast<int32_t>(row[ofs]) | (static_cast<int32_t>(row[ofs + next]) << 16);
}

}  // namespace

void zoomLinear8uHSse2(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t n,
                       int32_t next, int16_t *out) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i p0 = _mm_set_epi32(pairAt(row, ofs[k + 3], next), pairAt(row, ofs[k + 2], next),
                                     pairAt(row, ofs[k + 1], next), pairAt(row, ofs[k], next));
    const __m128i p1 = _mm_set_epi32(pairAt(row, ofs[k + 7], next), pairAt(row, ofs[k + 6], next),
                                     pairAt(row, ofs[k + 5], next), pairAt(row, ofs[k + 4], next));
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 2 * k));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + 2 * k + 8));
    const __m128i v0 = _mm_srai_epi32(_mm_madd_epi16(p0, w0), 8);
    const __m128i v1 = _mm_srai_epi32(_mm_madd_epi16(p1, w1), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packs_epi32(v0, v1));
  }
  if (k < n) zoomLinear8uHScalar(row, ofs + k, weights + 2 * k, n - k, next, out + k);
}

namespace {

// Whole pixels: one 8-byte load holds both taps of every element (bytes c and c + next, c < nc); widened
// to words, the load and its copy moved down by next words interleave into the pairs (s[c], s[c + next]),
// multiplied-added with the pixel's weight pair. Pixels whose load would pass the last byte that any
// pixel reads, and the last pixel of a three-element row (its store covers four), go through the twin.
template <int Next>
void linear8uHPixelsSse2(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t pixels,
                         int32_t nc, int16_t *out) {
  int32_t maxOfs = 0;
  for (int32_t j = 0; j < pixels; ++j) maxOfs = ofs[j] > maxOfs ? ofs[j] : maxOfs;
  const int32_t end = maxOfs + nc + Next;  // one past the last byte read
  const int32_t vectorPixels = nc == 4 ? pixels : pixels - 1;
  const __m128i zero = _mm_setzero_si128();
  for (int32_t j = 0; j < pixels; ++j) {
    const int32_t b = ofs[j];
    if (j >= vectorPixels || b + 8 > end) {
      zoomLinear8uHPixelsScalar(row, ofs + j, weights + 2 * j, 1, nc, Next, out + j * nc);
      continue;
    }
    const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + b)), zero);
    const __m128i pairs = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 2 * Next));
    int32_t w;
    std::memcpy(&w, weights + 2 * j, sizeof(w));
    const __m128i v = _mm_srai_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(w)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j * nc), _mm_packs_epi32(v, v));
  }
}

void linear8uHPixelsSse2Any(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t pixels,
                            int32_t nc, int32_t next, int16_t *out) {
  switch (next) {
    case 1:
      return linear8uHPixelsSse2<1>(row, ofs, weights, pixels, nc, out);
    case 2:
      return linear8uHPixelsSse2<2>(row, ofs, weights, pixels, nc, out);
    case 3:
      return linear8uHPixelsSse2<3>(row, ofs, weights, pixels, nc, out);
    case 4:
      return linear8uHPixelsSse2<4>(row, ofs, weights, pixels, nc, out);
    default:
      return zoomLinear8uHPixelsScalar(row, ofs, weights, pixels, nc, next, out);
  }
}

}  // namespace

void zoomLinear8uVSse2(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out) {
  const int32_t a0 = 16384 - a;
  const __m128i w = _mm_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(a) << 16) | (static_cast<uint32_t>(a0) & 0xFFFFu)));
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + k));
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + k));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + k + 8));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + k + 8));
    const __m128i r0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x0, y0), w), 20);
    const __m128i r1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x0, y0), w), 20);
    const __m128i r2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x1, y1), w), 20);
    const __m128i r3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x1, y1), w), 20);
    const __m128i lo = _mm_packs_epi32(r0, r1);
    const __m128i hi = _mm_packs_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(lo, hi));
  }
  if (k < n) zoomLinear8uVScalar(h0 + k, h1 + k, n - k, a, out + k);
}

namespace {

inline __m128d load2(const float *p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}
inline __m128d toFloat(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

inline __m128d cubic2(const float *r0, const float *r1, const float *r2, const float *r3, __m128d c1,
                      __m128d c2, __m128d c3) {
  const __m128d f0 = load2(r0), f1 = load2(r1), f2 = load2(r2), f3 = load2(r3);
  const __m128d d1 = toFloat(_mm_sub_pd(f1, f0));
  const __m128d d2 = toFloat(_mm_sub_pd(_mm_sub_pd(f2, f1), d1));
  const __m128d d3 =
      toFloat(_mm_sub_pd(_mm_add_pd(f1, _mm_sub_pd(f3, _mm_mul_pd(_mm_set1_pd(2.0), f2))), d2));
  return _mm_add_pd(_mm_add_pd(_mm_add_pd(f0, _mm_mul_pd(c1, d1)), _mm_mul_pd(c2, d2)), _mm_mul_pd(c3, d3));
}

// Four outputs k .. k + 3. d1 is the float difference f1 - f0 itself: a float subtraction done in double
// and rounded once to float gives the single-precision result exactly (53 >= 2 * 24 + 2 bits, so the
// double rounding cannot differ), under every rounding mode.
struct Cubic4 {
  __m128d lo, hi;
};
inline Cubic4 cubic4(const float *r0, const float *r1, const float *r2, const float *r3, __m128d c1,
                     __m128d c2, __m128d c3) {
  const __m128 g0 = _mm_loadu_ps(r0), g1 = _mm_loadu_ps(r1), g2 = _mm_loadu_ps(r2), g3 = _mm_loadu_ps(r3);
  const __m128 g1d = _mm_sub_ps(g1, g0);
  const __m128d two = _mm_set1_pd(2.0);
  auto half = [&](__m128d f0, __m128d f1, __m128d f2, __m128d f3, __m128d d1) {
    const __m128d d2 = toFloat(_mm_sub_pd(_mm_sub_pd(f2, f1), d1));
    const __m128d d3 = toFloat(_mm_sub_pd(_mm_add_pd(f1, _mm_sub_pd(f3, _mm_mul_pd(two, f2))), d2));
    return _mm_add_pd(_mm_add_pd(_mm_add_pd(f0, _mm_mul_pd(c1, d1)), _mm_mul_pd(c2, d2)), _mm_mul_pd(c3, d3));
  };
  auto high = [](__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); };
  Cubic4 out;
  out.lo = half(_mm_cvtps_pd(g0), _mm_cvtps_pd(g1), _mm_cvtps_pd(g2), _mm_cvtps_pd(g3), _mm_cvtps_pd(g1d));
  out.hi = half(high(g0), high(g1), high(g2), high(g3), high(g1d));
  return out;
}

// Two rounded, clamped integers in the low two 32-bit lanes.
inline __m128i round2(__m128d v, double hi) {
  __m128d r = _mm_sub_pd(_mm_add_pd(v, _mm_set1_pd(0.00001)), _mm_set1_pd(0.5));
  r = _mm_min_pd(_mm_max_pd(r, _mm_setzero_pd()), _mm_set1_pd(hi));
  const __m128i i = _mm_cvttpd_epi32(r);
  const __m128d fi = _mm_cvtepi32_pd(i);
  const __m128d d = _mm_sub_pd(r, fi);
  const __m128d odd = _mm_cvtepi32_pd(_mm_and_si128(i, _mm_set1_epi32(1)));
  const __m128d up =
      _mm_or_pd(_mm_cmpgt_pd(d, _mm_set1_pd(0.5)),
                _mm_and_pd(_mm_cmpeq_pd(d, _mm_set1_pd(0.5)), _mm_cmpeq_pd(odd, _mm_set1_pd(1.0))));
  return _mm_cvttpd_epi32(_mm_add_pd(fi, _mm_and_pd(up, _mm_set1_pd(1.0))));
}

// Four rounded, clamped integers (lo's two, then hi's two): the same clamp, truncation and ties-to-even
// step as round2, with the round-up decision taken in the integer lanes.
inline __m128i round4(const Cubic4 &v, __m128d hi) {
  const __m128d eps = _mm_set1_pd(0.00001), half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
  const __m128d ra = _mm_min_pd(_mm_max_pd(_mm_sub_pd(_mm_add_pd(v.lo, eps), half), zero), hi);
  const __m128d rb = _mm_min_pd(_mm_max_pd(_mm_sub_pd(_mm_add_pd(v.hi, eps), half), zero), hi);
  const __m128i ta = _mm_cvttpd_epi32(ra), tb = _mm_cvttpd_epi32(rb);
  const __m128d da = _mm_sub_pd(ra, _mm_cvtepi32_pd(ta)), db = _mm_sub_pd(rb, _mm_cvtepi32_pd(tb));
  const __m128i t = _mm_unpacklo_epi64(ta, tb);
  const __m128i gt = _mm_castps_si128(_mm_shuffle_ps(
      _mm_castpd_ps(_mm_cmpgt_pd(da, half)), _mm_castpd_ps(_mm_cmpgt_pd(db, half)), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i eq = _mm_castps_si128(_mm_shuffle_ps(
      _mm_castpd_ps(_mm_cmpeq_pd(da, half)), _mm_castpd_ps(_mm_cmpeq_pd(db, half)), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(t, _mm_set1_epi32(1)));
  const __m128i up = _mm_or_si128(gt, _mm_and_si128(eq, odd));
  return _mm_sub_epi32(t, up);  // up is -1 where the value rounds up
}

struct Coeffs {
  __m128d c1, c2, c3;
  explicit Coeffs(const CubicCoefficients &c)
      : c1(_mm_set1_pd(c.c1)), c2(_mm_set1_pd(c.c2)), c3(_mm_set1_pd(c.c3)) {}
};

void cubicV8uSse2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                  const CubicCoefficients &c, uint8_t *out) {
  const Coeffs w(c);
  const __m128d hi = _mm_set1_pd(255.0);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i a = round4(cubic4(r0 + k, r1 + k, r2 + k, r3 + k, w.c1, w.c2, w.c3), hi);
    const __m128i b = round4(cubic4(r0 + k + 4, r1 + k + 4, r2 + k + 4, r3 + k + 4, w.c1, w.c2, w.c3), hi);
    const __m128i words = _mm_packs_epi32(a, b);  // 0 .. 255: exact
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(words, words));
  }
  for (; k + 2 <= n; k += 2) {
    const __m128i i = round2(cubic2(r0 + k, r1 + k, r2 + k, r3 + k, w.c1, w.c2, w.c3), 255.0);
    out[k] = static_cast<uint8_t>(_mm_cvtsi128_si32(i));
    out[k + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(i, 4)));
  }
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

void cubicV16uSse2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                   const CubicCoefficients &c, uint16_t *out) {
  const Coeffs w(c);
  const __m128d hi = _mm_set1_pd(65535.0);
  const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m128i a = round4(cubic4(r0 + k, r1 + k, r2 + k, r3 + k, w.c1, w.c2, w.c3), hi);
    const __m128i b = round4(cubic4(r0 + k + 4, r1 + k + 4, r2 + k + 4, r3 + k + 4, w.c1, w.c2, w.c3), hi);
    // 0 .. 65535 moved to -32768 .. 32767 packs exactly; flipping the top bit moves it back.
    const __m128i words = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_xor_si128(words, flip));
  }
  for (; k + 2 <= n; k += 2) {
    const __m128i i = round2(cubic2(r0 + k, r1 + k, r2 + k, r3 + k, w.c1, w.c2, w.c3), 65535.0);
    out[k] = static_cast<uint16_t>(_mm_cvtsi128_si32(i));
    out[k + 1] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(i, 4)));
  }
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

void cubicV32fSse2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                   const CubicCoefficients &c, float *out) {
  const Coeffs w(c);
  int32_t k = 0;
  for (; k + 2 <= n; k += 2)
    _mm_storel_epi64(
        reinterpret_cast<__m128i *>(out + k),
        _mm_castps_si128(_mm_cvtpd_ps(cubic2(r0 + k, r1 + k, r2 + k, r3 + k, w.c1, w.c2, w.c3))));
  if (k < n) zoomCubicV(r0 + k, r1 + k, r2 + k, r3 + k, n - k, c, out + k);
}

// 32F horizontal, four elements per step: the taps gathered by offset, then the scalar twin's float
// operations (difference, product, sum) lane by lane; no contraction, so every rounding is the twin's.
void linear32fHSse2(const float *row, const int32_t *ofs, const float *weights, int32_t n, int32_t next,
                    float *out) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const float *p0 = row + ofs[k], *p1 = row + ofs[k + 1], *p2 = row + ofs[k + 2], *p3 = row + ofs[k + 3];
    const __m128 s0 = _mm_setr_ps(p0[0], p1[0], p2[0], p3[0]);
    const __m128 s1 = _mm_setr_ps(p0[next], p1[next], p2[next], p3[next]);
    const __m128 prod = _mm_mul_ps(_mm_loadu_ps(weights + k), _mm_sub_ps(s1, s0));
    _mm_storeu_ps(out + k, _mm_add_ps(s0, prod));
  }
  if (k < n) zoomLinear32fH(row, ofs + k, weights + k, n - k, next, out + k);
}

// Several rows: each by the one-row pass (two-lane registers leave little to share).
void cubicV8uRowsSse2(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                      const CubicCoefficients *c, int32_t rows, uint8_t *const *out) {
  for (int32_t m = 0; m < rows; ++m) cubicV8uSse2(r0, r1, r2, r3, n, c[m], out[m]);
}

// Cubic horizontal 8U over whole pixels: one 16-byte load from the first tap holds all four taps of every
// element (bytes c + m * step, m = 0 .. 3); moved down by step, 2 step and 3 step bytes and widened, the
// four taps lie in 32-bit lanes, one lane per channel. The differences are exact integers; the double sums
// run the scalar twin's order two lanes at a time with the pixel's coefficients. Pixels whose load would
// pass the last byte that any pixel reads, and the last pixel of a three-element row (its store covers
// four), go through the twin.
inline __m128i widen32(__m128i bytes) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}

template <int Step>
void cubicHPixels8uSse2(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef, int32_t pixels,
                        int32_t nc, float *out) {
  int32_t maxOfs = 0;
  for (int32_t j = 0; j < pixels; ++j) maxOfs = ofs[j] > maxOfs ? ofs[j] : maxOfs;
  const int32_t end = maxOfs + nc + 2 * Step;  // one past the last byte read
  const int32_t vectorPixels = nc == 4 ? pixels : pixels - 1;
  for (int32_t j = 0; j < pixels; ++j) {
    const int32_t first = ofs[j] - Step;
    if (j >= vectorPixels || first + 16 > end) {
      zoomCubicHPixels8uScalar(row, ofs + j, coef + j, 1, nc, Step, out + j * nc);
      continue;
    }
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + first));
    const __m128i f0 = widen32(x), f1 = widen32(_mm_srli_si128(x, Step));
    const __m128i f2 = widen32(_mm_srli_si128(x, 2 * Step)), f3 = widen32(_mm_srli_si128(x, 3 * Step));
    const __m128i d1 = _mm_sub_epi32(f1, f0);
    const __m128i d2 = _mm_sub_epi32(_mm_sub_epi32(f2, f1), d1);
    const __m128i d3 = _mm_sub_epi32(_mm_add_epi32(f1, _mm_sub_epi32(f3, _mm_add_epi32(f2, f2))), d2);
    const __m128d c1 = _mm_set1_pd(coef[j].c1), c2 = _mm_set1_pd(coef[j].c2), c3 = _mm_set1_pd(coef[j].c3);
    auto sum = [&](__m128i e0, __m128i e1, __m128i e2, __m128i e3) {
      const __m128d v = _mm_add_pd(_mm_cvtepi32_pd(e0), _mm_mul_pd(c1, _mm_cvtepi32_pd(e1)));
      const __m128d w = _mm_add_pd(v, _mm_mul_pd(c2, _mm_cvtepi32_pd(e2)));
      return _mm_cvtpd_ps(_mm_add_pd(w, _mm_mul_pd(c3, _mm_cvtepi32_pd(e3))));
    };
    const __m128 lo = sum(f0, d1, d2, d3);
    const __m128 hi =
        sum(_mm_srli_si128(f0, 8), _mm_srli_si128(d1, 8), _mm_srli_si128(d2, 8), _mm_srli_si128(d3, 8));
    _mm_storeu_ps(out + j * nc, _mm_movelh_ps(lo, hi));
  }
}

void cubicHPixels8uSse2Any(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                           int32_t pixels, int32_t nc, int32_t step, float *out) {
  switch (step) {
    case 1:
      return cubicHPixels8uSse2<1>(row, ofs, coef, pixels, nc, out);
    case 2:
      return cubicHPixels8uSse2<2>(row, ofs, coef, pixels, nc, out);
    case 3:
      return cubicHPixels8uSse2<3>(row, ofs, coef, pixels, nc, out);
    case 4:
      return cubicHPixels8uSse2<4>(row, ofs, coef, pixels, nc, out);
    default:
      return zoomCubicHPixels8uScalar(row, ofs, coef, pixels, nc, step, out);
  }
}

}  // namespace

extern const ZoomLinear32fRow kZoomLinear32fSse2;
const ZoomLinear32fRow kZoomLinear32fSse2 = {"sse2", Isa::sse2, linear32fHSse2, zoomLinear32fV,
                                             zoomLinear32fV};

extern const ZoomCubicHRow kZoomCubicHSse2;
const ZoomCubicHRow kZoomCubicHSse2 = {"sse2", Isa::sse2, cubicHPixels8uSse2Any};

extern const ZoomCubicVRow kZoomCubicVSse2;
const ZoomCubicVRow kZoomCubicVSse2 = {"sse2",        Isa::sse2,     cubicV8uSse2,
                                       cubicV16uSse2, cubicV32fSse2, cubicV8uRowsSse2};

extern const ZoomLinear8uRow kZoomLinear8uSse2;
const ZoomLinear8uRow kZoomLinear8uSse2 = {
    "sse2", Isa::sse2, zoomLinear8uHSse2, zoomLinear8uVSse2, linear8uHPixelsSse2Any, nullptr, nullptr};

}  // namespace zox
