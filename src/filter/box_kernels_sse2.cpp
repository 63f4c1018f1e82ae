// SSE2 inner routines of the three-channel 32F box path (single-precision lanes) and the row-vector kernel
// of 8U and 16U.
//
// Three-channel lane arithmetic equals the scalar twins in box_kernels.cpp operation for operation:
//   column sums: start at 0, add window rows 0..nRows-1 top first; after each output row but the last,
//     colsum = (colsum - pixel leaving) + pixel entering; the column update runs 8 (8U) or 4 (32F) samples
//     at a time over whole rows, the few samples left over per row one at a time with the same operations;
//   window: starts at 0, adds column sums 0..nCols-2; per pixel win = (win - colsum[i-1]) +
//     colsum[i+nCols-1]; 8U result: int32 lanes -> float, times s (single precision), truncated to int32,
//     saturated to 16 then 8 bits; 32F result: win * s. Every operation rounds toward zero: the driver sets
//     the mode.
// Row-vector kernel (8U and 16U, every channel count and order; its scalar twin is the generic integer
// kernel; the walk is box_rows.hpp):
//   8U: column sums in 16-bit lanes (nRows <= 257) or 32-bit lanes, window sums in 16-bit lanes (box <=
//     257 pixels) or 32-bit lanes (sums below 2^24); result = (int)(float(win) * s), the product rounded
//     toward zero and truncated, saturated to 0..255, which for these sums and the box scale is the
//     generic kernel's trunc((double)win * s);
//   16U: column and window sums in 32-bit lanes (sums below 2^31); result, as the generic kernel forms it,
//     (int)(float(win) * s) for boxes whose sums stay below 2^24, else (int)((double)win * (double)s), toward
//     zero; stored as 16 bits (the box scale keeps every result within 0..65535).
// Loads and stores on caller memory are unaligned and never pass a row's last processed sample.
#include <emmintrin.h>

#include <cstring>

#include "filter/box_kernels.hpp"
#include "filter/box_rows.hpp"

namespace zox {
namespace {

inline bool maskBit(const uint8_t *row, int32_t i) { return ((row[i >> 3] >> (7 - (i & 7))) & 1) != 0; }

std::ptrdiff_t laneStride(int32_t W) {
  return (static_cast<std::ptrdiff_t>(W) + 15) & ~static_cast<std::ptrdiff_t>(7);
}

// ---- column sums over contiguous runs of samples ---------------------------------------------------------
inline float loadF(const uint8_t *p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void addRow32(float *cs, const uint8_t *row, std::ptrdiff_t n) {
  std::ptrdiff_t t = 0;
  for (; t + 4 <= n; t += 4)
    _mm_storeu_ps(
        cs + t,
        _mm_add_ps(_mm_loadu_ps(cs + t),
                   _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * t)))));
  for (; t < n; ++t) cs[t] = cs[t] + loadF(row + 4 * t);
}
void updateRow32(float *cs, const uint8_t *out, const uint8_t *in, std::ptrdiff_t n) {
  std::ptrdiff_t t = 0;
  for (; t + 4 <= n; t += 4) {
    const __m128 o = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(out + 4 * t)));
    const __m128 p = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * t)));
    _mm_storeu_ps(cs + t, _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(cs + t), o), p));
  }
  for (; t < n; ++t) cs[t] = (cs[t] - loadF(out + 4 * t)) + loadF(in + 4 * t);
}

// ---- lane gathers ----------------------------------------------------------------------------------------
// Pixel layout: lanes of column k at cs + k * nch (three used; the fourth is cleared).
struct PixelLanes32 {
  const float *cs;
  std::ptrdiff_t nch;
  __m128 keep;
  __m128 at(std::ptrdiff_t k) const { return _mm_and_ps(_mm_loadu_ps(cs + k * nch), keep); }
};
struct PlaneLanes32 {
  const float *cs0, *cs1, *cs2;
  __m128 at(std::ptrdiff_t k) const { return _mm_setr_ps(cs0[k], cs1[k], cs2[k], 0.0f); }
};

// ---- one output row --------------------------------------------------------------------------------------
template <class Lanes>
void row32(const Lanes &lanes, const BlurVecArgs &a, uint8_t *drow, const uint8_t *mrow, bool planar) {
  const __m128 s = _mm_set1_ps(a.scale);
  __m128 win = _mm_setzero_ps();
  for (int32_t k = 0; k + 1 < a.nCols; ++k) win = _mm_add_ps(win, lanes.at(k));
  for (int32_t i = 0; i < a.w; ++i) {
    win = _mm_sub_ps(win, i > 0 ? lanes.at(i - 1) : _mm_setzero_ps());
    win = _mm_add_ps(win, lanes.at(i + a.nCols - 1));
    if (mrow && !maskBit(mrow, i)) continue;
    const __m128i r = _mm_castps_si128(_mm_mul_ps(win, s));
    const int32_t r0 = _mm_cvtsi128_si32(r);
    const int32_t r1 = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
    const int32_t r2 = _mm_cvtsi128_si32(_mm_srli_si128(r, 8));
    if (planar) {
      uint8_t *px = drow + 4 * static_cast<std::ptrdiff_t>(i);
      std::memcpy(px, &r0, 4);
      std::memcpy(px + a.dstStep, &r1, 4);
      std::memcpy(px + 2 * a.dstStep, &r2, 4);
    } else {
      uint8_t *px = drow + i * a.dstStep;
      _mm_storel_epi64(reinterpret_cast<__m128i *>(px), r);
      std::memcpy(px + 8, &r2, 4);
    }
  }
}

// ---- row-vector kernel: lane types for box_rows.hpp
// -------------------------------------------------------- Column sums of 16 samples per step, in 16-bit
// lanes (8U, column sums up to 255 * 257) or 32-bit lanes.
struct Col16 {
  using T = uint16_t;
  static constexpr int kStep = 16;
  template <class S>
  static void step(T *cs, const uint8_t *in, const uint8_t *out) {
    static_assert(sizeof(S) == 1, "16-bit column sums hold 8-bit samples");
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
    if (out) {
      const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
      lo = _mm_sub_epi16(lo, _mm_unpacklo_epi8(o, zero));
      hi = _mm_sub_epi16(hi, _mm_unpackhi_epi8(o, zero));
    }
    __m128i *c = reinterpret_cast<__m128i *>(cs);
    _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), lo));
    _mm_storeu_si128(c + 1, _mm_add_epi16(_mm_loadu_si128(c + 1), hi));
  }
};
struct Col32 {
  using T = uint32_t;
  static constexpr int kStep = 16;
  static void add4x4(T *cs, const __m128i (&d)[4]) {
    __m128i *c = reinterpret_cast<__m128i *>(cs);
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(c + k, _mm_add_epi32(_mm_loadu_si128(c + k), d[k]));
  }
  template <class S>
  static void step(T *cs, const uint8_t *in, const uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (sizeof(S) == 1) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
      __m128i w16[2] = {_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero)};
      if (out) {
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
        // Signed 16-bit differences, widened with their sign.
        w16[0] = _mm_sub_epi16(w16[0], _mm_unpacklo_epi8(o, zero));
        w16[1] = _mm_sub_epi16(w16[1], _mm_unpackhi_epi8(o, zero));
      }
      const __m128i s0 = _mm_srai_epi16(w16[0], 15), s1 = _mm_srai_epi16(w16[1], 15);
      const __m128i d[4] = {_mm_unpacklo_epi16(w16[0], s0), _mm_unpackhi_epi16(w16[0], s0),
                            _mm_unpacklo_epi16(w16[1], s1), _mm_unpackhi_epi16(w16[1], s1)};
      add4x4(cs, d);
    } else {
      // 16-bit samples: 32-bit differences (wrapping adds keep the sums exact).
      __m128i d[4];
      for (int h = 0; h < 2; ++h) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * h));
        d[2 * h] = _mm_unpacklo_epi16(p, zero);
        d[2 * h + 1] = _mm_unpackhi_epi16(p, zero);
        if (out) {
          const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + 16 * h));
          d[2 * h] = _mm_sub_epi32(d[2 * h], _mm_unpacklo_epi16(o, zero));
          d[2 * h + 1] = _mm_sub_epi32(d[2 * h + 1], _mm_unpackhi_epi16(o, zero));
        }
      }
      add4x4(cs, d);
    }
  }
};

// Window sums of eight sample positions in 16-bit lanes (8U boxes up to 257 pixels).
struct Win16 {
  using T = uint16_t;
  using Group = __m128i;
  using Carry = __m128i;
  static constexpr int kGroup = 8;
  static Group load(const T *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static Group loadCols(const uint16_t *p) { return load(p); }
  static void store(T *p, Group g) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), g); }
  static Group add(Group a, Group b) { return _mm_add_epi16(a, b); }
  static Group sub(Group a, Group b) { return _mm_sub_epi16(a, b); }
  static Carry zeroCarry() { return _mm_setzero_si128(); }
  // Inclusive prefix of a group plus the carry in every lane; the carry grows by the group's total (formed
  // apart from the carry, so that the chain from group to group is one addition).
  static Group prefix(Group x, Carry *carry) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    const __m128i h = _mm_shufflehi_epi16(x, 0xFF);
    const __m128i out = _mm_add_epi16(x, *carry);
    *carry = _mm_add_epi16(*carry, _mm_unpackhi_epi64(h, h));
    return out;
  }
  // n <= 4 interleaved channels in one running register; its lanes n..3 pick up neighbouring sums, which
  // the next store overwrites.
  // Four columns a step, summed as a tree so that the register's chain is one addition per four columns
  // (wrapping integer additions: any grouping gives the same lanes); stores in ascending order.
  static void prefixInterleaved(T *pre, const uint16_t *cs, std::ptrdiff_t n, std::ptrdiff_t cols) {
    auto ld = [&](std::ptrdiff_t k) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cs + k * n));
    };
    auto st = [&](std::ptrdiff_t k, __m128i v) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(pre + k * n), v);
    };
    __m128i run = _mm_setzero_si128();
    std::ptrdiff_t k = 0;
    for (; k + 4 <= cols; k += 4) {
      const __m128i v0 = ld(k), v1 = ld(k + 1), v2 = ld(k + 2), v3 = ld(k + 3);
      const __m128i s01 = _mm_add_epi16(v0, v1), r01 = _mm_add_epi16(run, s01);
      st(k, run);
      st(k + 1, _mm_add_epi16(run, v0));
      st(k + 2, r01);
      st(k + 3, _mm_add_epi16(r01, v2));
      run = _mm_add_epi16(run, _mm_add_epi16(s01, _mm_add_epi16(v2, v3)));
    }
    for (; k < cols; ++k) {
      st(k, run);
      run = _mm_add_epi16(run, ld(k));
    }
    st(cols, run);
  }
  // Eight results toward zero: (int)((float)win * s), saturated to 0..255, in the low 8 bytes.
  static __m128i convert8(Group v, __m128 s) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), s));
    const __m128i hi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)), s));
    const __m128i b = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(b, b);
  }
};

// Window sums of eight sample positions in 32-bit lanes, from 16- or 32-bit column sums.
struct Win32 {
  using T = uint32_t;
  struct Group {
    __m128i lo, hi;
  };
  using Carry = __m128i;
  static constexpr int kGroup = 8;
  static Group load(const T *p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4))};
  }
  static Group loadCols(const uint32_t *p) { return load(p); }
  static Group loadCols(const uint16_t *p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
  }
  static void store(T *p, Group g) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), g.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 4), g.hi);
  }
  static Group add(Group a, Group b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
  static Group sub(Group a, Group b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
  static Carry zeroCarry() { return _mm_setzero_si128(); }
  static Group prefix(Group g, Carry *carry) {
    __m128i x = g.lo, y = g.hi;
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    y = _mm_add_epi32(y, _mm_slli_si128(y, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    y = _mm_add_epi32(y, _mm_slli_si128(y, 8));
    y = _mm_add_epi32(y, _mm_shuffle_epi32(x, 0xFF));
    const __m128i total = _mm_shuffle_epi32(y, 0xFF);
    const Group out{_mm_add_epi32(x, *carry), _mm_add_epi32(y, *carry)};
    *carry = _mm_add_epi32(*carry, total);
    return out;
  }
  static __m128i load4(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static __m128i load4(const uint16_t *p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
  }
  template <class CT>
  // As Win16::prefixInterleaved.
  static void prefixInterleaved(T *pre, const CT *cs, std::ptrdiff_t n, std::ptrdiff_t cols) {
    auto st = [&](std::ptrdiff_t k, __m128i v) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(pre + k * n), v);
    };
    __m128i run = _mm_setzero_si128();
    std::ptrdiff_t k = 0;
    for (; k + 4 <= cols; k += 4) {
      const __m128i v0 = load4(cs + k * n), v1 = load4(cs + (k + 1) * n), v2 = load4(cs + (k + 2) * n),
                    v3 = load4(cs + (k + 3) * n);
      const __m128i s01 = _mm_add_epi32(v0, v1), r01 = _mm_add_epi32(run, s01);
      st(k, run);
      st(k + 1, _mm_add_epi32(run, v0));
      st(k + 2, r01);
      st(k + 3, _mm_add_epi32(r01, v2));
      run = _mm_add_epi32(run, _mm_add_epi32(s01, _mm_add_epi32(v2, v3)));
    }
    for (; k < cols; ++k) {
      st(k, run);
      run = _mm_add_epi32(run, load4(cs + k * n));
    }
    st(cols, run);
  }
  // Sums below 2^24 convert to single precision exactly.
  static __m128i convert8(Group g, __m128 s) {
    const __m128i lo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g.lo), s));
    const __m128i hi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g.hi), s));
    const __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(v, v);
  }
};

// 8U results: (int)((float)win * s) toward zero, saturated to 0..255.
template <class W>
struct Out8 {
  using S = uint8_t;
  using Scale = __m128;
  static Scale scale(float s) { return _mm_set1_ps(s); }
  static void store(uint8_t *dest, typename W::Group g, const Scale &s) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest), W::convert8(g, s));
  }
};
// Eight results of 0..65535 in 32-bit lanes stored as 16-bit samples (signed packing of value - 32768).
inline void store16(uint8_t *dest, __m128i lo, __m128i hi) {
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i v = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), _mm_xor_si128(v, _mm_set1_epi16(-32768)));
}
// 16U results, single-precision product (sums below 2^24): (int)((float)win * s) toward zero.
struct Out16F {
  using S = uint16_t;
  using Scale = __m128;
  static Scale scale(float s) { return _mm_set1_ps(s); }
  static void store(uint8_t *dest, Win32::Group g, const Scale &s) {
    store16(dest, _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g.lo), s)),
            _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g.hi), s)));
  }
};
// 16U results, double-precision product (sums below 2^31): (int)((double)win * (double)s) toward zero.
struct Out16D {
  using S = uint16_t;
  using Scale = __m128d;
  static Scale scale(float s) { return _mm_set1_pd(static_cast<double>(s)); }
  static __m128i four(__m128i x, const Scale &s) {
    const __m128i a = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(x), s));
    const __m128i b = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(x, x)), s));
    return _mm_unpacklo_epi64(a, b);
  }
  static void store(uint8_t *dest, Win32::Group g, const Scale &s) {
    store16(dest, four(g.lo, s), four(g.hi, s));
  }
};

}  // namespace

std::ptrdiff_t boxRowsScratchBytes(int32_t n, int32_t w, int32_t nCols) {
  return RowsLayout(n, w, nCols, 4, 4, 2).total();
}

void boxRowsSse2(const BoxRows &args, void *scratch, RowLanes lanes) {
  switch (lanes) {
    case RowLanes::u8Narrow:
      return boxRows<Col16, Win16, Out8<Win16>>(args, scratch);
    case RowLanes::u8Mixed:
      return boxRows<Col16, Win32, Out8<Win32>>(args, scratch);
    case RowLanes::u8Wide:
      return boxRows<Col32, Win32, Out8<Win32>>(args, scratch);
    case RowLanes::u16Float:
      return boxRows<Col32, Win32, Out16F>(args, scratch);
    case RowLanes::u16Double:
      return boxRows<Col32, Win32, Out16D>(args, scratch);
  }
}

void ownBlur32fC3PixelSse2(const BlurVecArgs &a) {
  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(a.w) + a.nCols - 1;
  const std::ptrdiff_t n = W * a.srcChannels;
  float *cs = static_cast<float *>(a.scratch);
  if (a.resume) {
    const uint8_t *out = a.src - a.srcRowStep;
    updateRow32(cs, out, out + a.nRows * a.srcRowStep, n);
  } else {
    for (std::ptrdiff_t t = 0; t < n + 8; ++t) cs[t] = 0.0f;
    for (int32_t r = 0; r < a.nRows; ++r) addRow32(cs, a.src + r * a.srcRowStep, n);
  }
  const PixelLanes32 lanes{cs, a.srcChannels, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))};
  for (int32_t j = 0; j < a.h; ++j) {
    row32(lanes, a, a.dst + j * a.dstRowStep, a.mask ? a.mask + j * a.maskRowStep : nullptr, false);
    if (j + 1 < a.h) {
      const uint8_t *out = a.src + j * a.srcRowStep;
      updateRow32(cs, out, out + a.nRows * a.srcRowStep, n);
    }
  }
}

void ownBlur32fC3PlaneSse2(const BlurVecArgs &a) {
  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(a.w) + a.nCols - 1;
  const std::ptrdiff_t stride = laneStride(static_cast<int32_t>(W));
  float *cs = static_cast<float *>(a.scratch);
  if (a.resume) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t *out = a.src + c * a.srcStep - a.srcRowStep;
      updateRow32(cs + c * stride, out, out + a.nRows * a.srcRowStep, W);
    }
  } else {
    for (std::ptrdiff_t t = 0; t < 3 * stride; ++t) cs[t] = 0.0f;
    for (int32_t r = 0; r < a.nRows; ++r)
      for (int c = 0; c < 3; ++c) addRow32(cs + c * stride, a.src + c * a.srcStep + r * a.srcRowStep, W);
  }
  const PlaneLanes32 lanes{cs, cs + stride, cs + 2 * stride};
  for (int32_t j = 0; j < a.h; ++j) {
    row32(lanes, a, a.dst + j * a.dstRowStep, a.mask ? a.mask + j * a.maskRowStep : nullptr, true);
    if (j + 1 < a.h)
      for (int c = 0; c < 3; ++c) {
        const uint8_t *out = a.src + c * a.srcStep + j * a.srcRowStep;
        updateRow32(cs + c * stride, out, out + a.nRows * a.srcRowStep, W);
      }
  }
}

}  // namespace zox
