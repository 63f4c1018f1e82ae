// AVX2 lane types of the row-vector box kernel for 16U (the walk is box_rows.hpp).
//
// The same integers and conversions as the SSE2 lanes, in 256-bit registers; its scalar twin is the generic
// integer kernel:
//   16U: column and window sums in 32-bit lanes (sums below 2^31); result (int)(float(win) * s) for boxes
//     whose sums stay below 2^24, else (int)((double)win * (double)s), toward zero; stored as 16 bits.
//   Every operation rounds toward zero: the caller sets the mode.
// Loads and stores on caller memory are unaligned and never pass a row's last processed sample.
#include <immintrin.h>

#include <cstring>

#include "filter/box_kernels.hpp"
#include "filter/box_rows.hpp"

namespace zox {
namespace {

inline __m256i load256(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline void store256(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
inline __m128i load128(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void store128(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

// Column sums of 16 samples of 16 bits per step.
struct Col32 {
  using T = uint32_t;
  static constexpr int kStep = 16;
  template <class S>
  static void step(T *cs, const uint8_t *in, const uint8_t *out) {
    static_assert(sizeof(S) == 2, "the 256-bit lanes hold 16-bit samples");
    __m256i lo = _mm256_cvtepu16_epi32(load128(in)), hi = _mm256_cvtepu16_epi32(load128(in + 16));
    if (out) {
      lo = _mm256_sub_epi32(lo, _mm256_cvtepu16_epi32(load128(out)));
      hi = _mm256_sub_epi32(hi, _mm256_cvtepu16_epi32(load128(out + 16)));
    }
    store256(cs, _mm256_add_epi32(load256(cs), lo));
    store256(cs + 8, _mm256_add_epi32(load256(cs + 8), hi));
  }
};

// Window sums of eight sample positions in 32-bit lanes.
struct Win32 {
  using T = uint32_t;
  using Group = __m256i;
  using Carry = __m128i;
  static constexpr int kGroup = 8;
  static Group load(const T *p) { return load256(p); }
  static Group loadCols(const uint32_t *p) { return load256(p); }
  static void store(T *p, Group g) { store256(p, g); }
  static Group add(Group a, Group b) { return _mm256_add_epi32(a, b); }
  static Group sub(Group a, Group b) { return _mm256_sub_epi32(a, b); }
  static Carry zeroCarry() { return _mm_setzero_si128(); }
  static __m128i prefixHalf(__m128i x, Carry *carry) {
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    const __m128i out = _mm_add_epi32(x, *carry);
    *carry = _mm_add_epi32(*carry, _mm_shuffle_epi32(x, 0xFF));
    return out;
  }
  // Inclusive prefix of a group plus the carry in every lane; the carry grows by the group's total, formed
  // apart from it (one addition from group to group). Half by half: measured faster on this machine's
  // processor, which splits 256-bit operations in two and takes lane-crossing shuffles slowly.
  static Group prefix(Group x, Carry *carry) {
    const __m128i lo = prefixHalf(_mm256_castsi256_si128(x), carry);
    const __m128i hi = prefixHalf(_mm256_extracti128_si256(x, 1), carry);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  // n <= 4 interleaved channels in one running register; its lanes n..3 pick up neighbouring sums, which
  // the next store overwrites.
  static void prefixInterleaved(T *pre, const uint32_t *cs, std::ptrdiff_t n, std::ptrdiff_t cols) {
    __m128i run = _mm_setzero_si128();
    for (std::ptrdiff_t k = 0; k < cols; ++k) {
      store128(pre + k * n, run);
      run = _mm_add_epi32(run, load128(cs + k * n));
    }
    store128(pre + cols * n, run);
  }
};

// Eight int32 results toward zero: (int)((float)v * s).
inline __m256i productF(__m256i v, __m256 s) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), s));
}
// 16U results, single-precision product (sums below 2^24).
struct Out16F {
  using S = uint16_t;
  using Scale = __m256;
  static Scale scale(float s) { return _mm256_set1_ps(s); }
  static void store(uint8_t *dest, __m256i g, const Scale &s) {
    const __m256i r = productF(g, s);
    store128(dest, _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
  }
};
// 16U results, double-precision product (sums below 2^31): (int)((double)win * (double)s).
struct Out16D {
  using S = uint16_t;
  using Scale = __m256d;
  static Scale scale(float s) { return _mm256_set1_pd(static_cast<double>(s)); }
  static void store(uint8_t *dest, __m256i g, const Scale &s) {
    const __m128i a = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(g)), s));
    const __m128i b =
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(g, 1)), s));
    store128(dest, _mm_packus_epi32(a, b));
  }
};

}  // namespace

void boxRowsAvx2(const BoxRows &args, void *scratch, RowLanes lanes) {
  switch (lanes) {
    case RowLanes::u16Float:
      boxRows<Col32, Win32, Out16F>(args, scratch);
      break;
    case RowLanes::u16Double:
      boxRows<Col32, Win32, Out16D>(args, scratch);
      break;
    default:  // 8U: the 128-bit lanes (see the variant table)
      boxRowsSse2(args, scratch, lanes);
      break;
  }
}

}  // namespace zox
