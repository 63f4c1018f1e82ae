// SSE2 inner routines of the three-channel 32F box path (single-precision lanes) and the 8U row-vector
// kernel.
//
// Three-channel lane arithmetic equals the scalar twins in box_kernels.cpp operation for operation:
//   column sums: start at 0, add window rows 0..nRows-1 top first; after each output row but the last,
//     colsum = (colsum - pixel leaving) + pixel entering; the column update runs 8 (8U) or 4 (32F) samples
//     at a time over whole rows, the few samples left over per row one at a time with the same operations;
//   window: starts at 0, adds column sums 0..nCols-2; per pixel win = (win - colsum[i-1]) +
//     colsum[i+nCols-1]; 8U result: int32 lanes -> float, times s (single precision), truncated to int32,
//     saturated to 16 then 8 bits; 32F result: win * s. Every operation rounds toward zero: the driver sets
//     the mode.
// 8U row-vector kernel (every channel count and order; its scalar twin is the generic 8U kernel):
//   column sums of every sample of a window row in 16-bit lanes (box <= 257 pixels) or 32-bit lanes (sums
//     below 2^24), exact; window sums exact as well: for boxes up to 8 wide the nCols column sums added
//     directly, wider ones as the difference of two running prefixes (wrapping lanes, exact differences);
//   result = (int)(float(win) * s), the product rounded toward zero and truncated, saturated to 0..255,
//     which for these sums and the box scale is the generic kernel's trunc((double)win * s).
// Loads and stores on caller memory are unaligned and never pass a row's last processed sample.
#include <emmintrin.h>

#include <cstring>

#include "filter/box_kernels.hpp"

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

// ---- 8U row-vector kernel ---------------------------------------------------------------------------------
// Lanes of 16 or 32 bits: column sums and window sums are exact integers (every true sum fits its lane, so
// wrapping sums and differences stay exact). A group is eight consecutive lanes.
struct Lanes16 {
  using T = uint16_t;
  using Group = __m128i;
  static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
  static Group load8(const T *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static void store8(T *p, Group g) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), g); }
  static Group add8(Group a, Group b) { return _mm_add_epi16(a, b); }
  static Group sub8(Group a, Group b) { return _mm_sub_epi16(a, b); }
  // cs[t] = cs[t] + in[t] - out[t] over 16 bytes (out may be null: plain addition).
  static void step16(T *cs, const uint8_t *in, const uint8_t *out) {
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
  // Inclusive prefix of a group plus the carry in every lane; the new carry is its last lane.
  static Group prefix(Group x, __m128i *carry) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi16(x, *carry);
    const __m128i h = _mm_shufflehi_epi16(x, 0xFF);
    *carry = _mm_unpackhi_epi64(h, h);
    return x;
  }
  // Four lanes starting at p (the running-register prefix of n <= 4 interleaved channels).
  static __m128i load4(const T *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
  static void store4(T *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
  // Eight results toward zero: (int)((float)win * s), saturated to 0..255, in the low 8 bytes.
  static __m128i convert8(Group v, __m128 s) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), s));
    const __m128i hi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)), s));
    const __m128i b = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(b, b);
  }
};
struct Lanes32 {
  using T = uint32_t;
  struct Group {
    __m128i lo, hi;
  };
  static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
  static Group load8(const T *p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4))};
  }
  static void store8(T *p, Group g) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), g.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 4), g.hi);
  }
  static Group add8(Group a, Group b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
  static Group sub8(Group a, Group b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
  static void step16(T *cs, const uint8_t *in, const uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    __m128i w16[2] = {_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero)};
    if (out) {
      const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
      // Signed 16-bit differences, widened with their sign.
      w16[0] = _mm_sub_epi16(w16[0], _mm_unpacklo_epi8(o, zero));
      w16[1] = _mm_sub_epi16(w16[1], _mm_unpackhi_epi8(o, zero));
    }
    __m128i *c = reinterpret_cast<__m128i *>(cs);
    for (int k = 0; k < 2; ++k) {
      const __m128i sign = _mm_srai_epi16(w16[k], 15);
      _mm_storeu_si128(c + 2 * k,
                       _mm_add_epi32(_mm_loadu_si128(c + 2 * k), _mm_unpacklo_epi16(w16[k], sign)));
      _mm_storeu_si128(c + 2 * k + 1,
                       _mm_add_epi32(_mm_loadu_si128(c + 2 * k + 1), _mm_unpackhi_epi16(w16[k], sign)));
    }
  }
  static Group prefix(Group g, __m128i *carry) {
    __m128i x = g.lo, y = g.hi;
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    y = _mm_add_epi32(y, _mm_slli_si128(y, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    y = _mm_add_epi32(y, _mm_slli_si128(y, 8));
    x = _mm_add_epi32(x, *carry);
    y = _mm_add_epi32(y, _mm_shuffle_epi32(x, 0xFF));
    *carry = _mm_shuffle_epi32(y, 0xFF);
    return {x, y};
  }
  static __m128i load4(const T *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static void store4(T *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
  // Sums below 2^24 convert to single precision exactly.
  static __m128i convert8(Group g, __m128 s) {
    const __m128i lo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g.lo), s));
    const __m128i hi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(g.hi), s));
    const __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(v, v);
  }
};

inline std::ptrdiff_t roundUp16(std::ptrdiff_t v) { return (v + 15) & ~static_cast<std::ptrdiff_t>(15); }

// cs[t] += in[t] - out[t] for t < count (out null: cs[t] += in[t]); never reads past in[count - 1].
template <class L>
void columnStep(typename L::T *cs, const uint8_t *in, const uint8_t *out, std::ptrdiff_t count) {
  using T = typename L::T;
  std::ptrdiff_t t = 0;
  for (; t + 16 <= count; t += 16) L::step16(cs + t, in + t, out ? out + t : nullptr);
  for (; t < count; ++t) cs[t] = static_cast<T>(cs[t] + in[t] - (out ? out[t] : 0));
}

// Results of the sample positions t0 <= t < t1 (t1 - t0 a multiple of 8) into dest[t - t0]: window sums of
// K column sums n lanes apart, added directly.
template <class L, int K>
void directResults(const typename L::T *cs, std::ptrdiff_t n, std::ptrdiff_t t0, std::ptrdiff_t t1,
                   uint8_t *dest, __m128 s) {
  for (std::ptrdiff_t t = t0; t < t1; t += 8) {
    typename L::Group v = L::load8(cs + t);
    for (int k = 1; k < K; ++k) v = L::add8(v, L::load8(cs + t + k * n));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + (t - t0)), L::convert8(v, s));
  }
}
// The same from running prefixes: window sum = pre[t + span] - pre[t].
template <class L>
void prefixResults(const typename L::T *pre, std::ptrdiff_t span, std::ptrdiff_t t0, std::ptrdiff_t t1,
                   uint8_t *dest, __m128 s) {
  for (std::ptrdiff_t t = t0; t < t1; t += 8)
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dest + (t - t0)),
                     L::convert8(L::sub8(L::load8(pre + t + span), L::load8(pre + t)), s));
}

template <class L>
using ResultsFn = void (*)(const typename L::T *, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, uint8_t *,
                           __m128);

template <class L>
ResultsFn<L> directFor(int32_t nCols) {
  switch (nCols) {
    case 1:
      return directResults<L, 1>;
    case 2:
      return directResults<L, 2>;
    case 3:
      return directResults<L, 3>;
    case 4:
      return directResults<L, 4>;
    case 5:
      return directResults<L, 5>;
    case 6:
      return directResults<L, 6>;
    case 7:
      return directResults<L, 7>;
    case 8:
      return directResults<L, 8>;
    default:
      return nullptr;
  }
}

// pre[t + n] = pre[t] + cs[t] for t < N, pre[0..n-1] = 0: one running sum per channel.
template <class L>
void runningPrefix(typename L::T *pre, const typename L::T *cs, std::ptrdiff_t n, std::ptrdiff_t W) {
  using T = typename L::T;
  const std::ptrdiff_t N = W * n;
  if (n == 1) {
    __m128i carry = _mm_setzero_si128();
    std::ptrdiff_t t = 0;
    for (; t + 8 <= N; t += 8) L::store8(pre + t + 1, L::prefix(L::load8(cs + t), &carry));
    for (; t < N; ++t) pre[t + 1] = static_cast<T>(pre[t] + cs[t]);
  } else if (n <= 4) {
    // Lanes n..3 of the register pick up neighbouring sums; the next store overwrites them.
    __m128i run = _mm_setzero_si128();
    for (std::ptrdiff_t k = 0; k < W; ++k) {
      L::store4(pre + k * n, run);
      run = L::add(run, L::load4(cs + k * n));
    }
    L::store4(pre + W * n, run);
  } else {
    for (std::ptrdiff_t t = 0; t < n; ++t) pre[t] = 0;
    for (std::ptrdiff_t t = 0; t < N; ++t) pre[t + n] = static_cast<T>(pre[t] + cs[t]);
  }
}

template <class L>
void rows8u(const Box8uRows &a, void *scratch) {
  using T = typename L::T;
  const std::ptrdiff_t n = a.n, W = static_cast<std::ptrdiff_t>(a.w) + a.nCols - 1;
  const std::ptrdiff_t N = W * n, outN = static_cast<std::ptrdiff_t>(a.w) * n;
  const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(a.nCols) * n;
  // Layout: column sums (N lanes), prefix ((W + 1) * n lanes), results (outN bytes); every part padded so
  // that whole-group loads and stores past its end stay inside the block.
  T *cs = static_cast<T *>(scratch);
  T *pre = cs + roundUp16(N + 16);
  uint8_t *res = reinterpret_cast<uint8_t *>(pre + roundUp16((W + 1) * n + 16));
  if (a.resume) {
    // The sums of the row before src, carried in the scratch: the walk's update of that row.
    columnStep<L>(cs, a.src + (a.nRows - 1) * a.srcRowStep, a.src - a.srcRowStep, N);
  } else {
    std::memset(scratch, 0,
                static_cast<size_t>(res + roundUp16(outN + 16) - static_cast<uint8_t *>(scratch)));
    for (int32_t r = 0; r < a.nRows; ++r) columnStep<L>(cs, a.src + r * a.srcRowStep, nullptr, N);
  }
  const __m128 s = _mm_set1_ps(a.scale);
  const ResultsFn<L> direct = directFor<L>(a.nCols);
  const bool contiguous =
      !a.mask && a.first == 0 && a.channels == n && a.dstPix == n && (a.channels == 1 || a.dstChan == 1);
  const std::ptrdiff_t whole = outN & ~static_cast<std::ptrdiff_t>(7);
  for (int32_t j = 0; j < a.h; ++j) {
    uint8_t *drow = a.dst + j * a.dstRowStep;
    // Results of every sample position t < outN; straight into a contiguous row where whole groups fit.
    auto results = [&](std::ptrdiff_t t0, std::ptrdiff_t t1, uint8_t *dest) {
      if (direct)
        direct(cs, n, t0, t1, dest, s);
      else
        prefixResults<L>(pre, span, t0, t1, dest, s);
    };
    if (!direct) runningPrefix<L>(pre, cs, n, W);
    if (contiguous) {
      results(0, whole, drow);
      if (whole < outN) {
        results(whole, whole + 8, res);
        std::memcpy(drow + whole, res, static_cast<size_t>(outN - whole));
      }
    } else {
      results(0, (outN + 7) & ~static_cast<std::ptrdiff_t>(7), res);
      const uint8_t *mrow = a.mask ? a.mask + j * a.maskRowStep : nullptr;
      for (int32_t i = 0; i < a.w; ++i) {
        if (mrow && !maskBit(mrow, i)) continue;
        const uint8_t *r = res + i * n + a.first;
        uint8_t *px = drow + i * a.dstPix;
        for (int32_t c = 0; c < a.channels; ++c) px[c * a.dstChan] = r[c];
      }
    }
    if (j + 1 < a.h) {
      const uint8_t *out = a.src + j * a.srcRowStep;
      columnStep<L>(cs, out + a.nRows * a.srcRowStep, out, N);
    }
  }
}

}  // namespace

std::ptrdiff_t box8uRowsScratchBytes(int32_t n, int32_t w, int32_t nCols, bool wide) {
  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(w) + nCols - 1;
  const std::ptrdiff_t N = W * n, outN = static_cast<std::ptrdiff_t>(w) * n;
  const std::ptrdiff_t lanes = roundUp16(N + 16) + roundUp16((W + 1) * n + 16);
  return lanes * (wide ? 4 : 2) + roundUp16(outN + 16);
}

void box8uRowsSse2(const Box8uRows &args, void *scratch, bool wide) {
  if (wide)
    rows8u<Lanes32>(args, scratch);
  else
    rows8u<Lanes16>(args, scratch);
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
