// AVX2 variants of the 8U decimate-with-blur column-sum routines, and the AVX2 row of the 8U table (the SSE2
// routines for everything else; chosen at run time where the processor has AVX2).
//
// Same arithmetic as the scalar twins in decimate_blur_kernels.cpp: exact 32-bit integer sums, so the order
// of the additions cannot matter. Caller rows are read with unaligned loads that never pass the row's last
// sample of the channel; tails and other pixel steps go to the scalar twins.
#include <immintrin.h>

#include "resample/decimate_blur.hpp"

namespace zox {
namespace dblur {

namespace {
inline __m256i widen8(const uint8_t *p) {  // 8 bytes to 8 x int32
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
inline __m256i widen4of32(const uint8_t *p, __m256i low) {  // the first byte of 8 four-byte pixels
  return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), low);
}
inline __m256i loadCol(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void storeCol(int32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
}  // namespace

void columnUpdate8uAvx2(int32_t *col, const uint8_t *enter, const uint8_t *leave, int32_t n,
                        int32_t pixStep) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t k = 0;
  if (pixStep == 1) {
    for (; k + 16 <= n; k += 16) {
      const __m256i e0 = enter ? widen8(enter + k) : zero, e1 = enter ? widen8(enter + k + 8) : zero;
      const __m256i l0 = leave ? widen8(leave + k) : zero, l1 = leave ? widen8(leave + k + 8) : zero;
      storeCol(col + k, _mm256_add_epi32(_mm256_sub_epi32(loadCol(col + k), l0), e0));
      storeCol(col + k + 8, _mm256_add_epi32(_mm256_sub_epi32(loadCol(col + k + 8), l1), e1));
    }
  } else if (pixStep == 4) {
    // One 32-byte load covers 8 pixels and ends before pixel k + 8's sample, so 9 pixels must remain.
    const __m256i low = _mm256_set1_epi32(0xFF);
    for (; k + 9 <= n; k += 8) {
      const __m256i e = enter ? widen4of32(enter + std::ptrdiff_t(k) * 4, low) : zero;
      const __m256i l = leave ? widen4of32(leave + std::ptrdiff_t(k) * 4, low) : zero;
      storeCol(col + k, _mm256_add_epi32(_mm256_sub_epi32(loadCol(col + k), l), e));
    }
  }
  if (k < n)
    columnUpdate8uScalar(col + k, enter ? enter + std::ptrdiff_t(k) * pixStep : nullptr,
                         leave ? leave + std::ptrdiff_t(k) * pixStep : nullptr, n - k, pixStep);
}

void columnSet8uAvx2(int32_t *col, const uint8_t *a, const uint8_t *b, int32_t n, int32_t pixStep) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t k = 0;
  if (pixStep == 1) {
    for (; k + 16 <= n; k += 16) {
      const __m256i a0 = a ? widen8(a + k) : zero, a1 = a ? widen8(a + k + 8) : zero;
      const __m256i b0 = b ? widen8(b + k) : zero, b1 = b ? widen8(b + k + 8) : zero;
      storeCol(col + k, _mm256_add_epi32(a0, b0));
      storeCol(col + k + 8, _mm256_add_epi32(a1, b1));
    }
  } else if (pixStep == 4) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    for (; k + 9 <= n; k += 8) {
      const __m256i x = a ? widen4of32(a + std::ptrdiff_t(k) * 4, low) : zero;
      const __m256i y = b ? widen4of32(b + std::ptrdiff_t(k) * 4, low) : zero;
      storeCol(col + k, _mm256_add_epi32(x, y));
    }
  }
  if (k < n)
    columnSet8uScalar(col + k, a ? a + std::ptrdiff_t(k) * pixStep : nullptr,
                      b ? b + std::ptrdiff_t(k) * pixStep : nullptr, n - k, pixStep);
}

const Kernels8u kKernels8uAvx2{"avx2",
                               Isa::avx2,
                               columnUpdate8uAvx2,
                               sse2::rowNearest8uSse2,
                               sse2::rowLinear8uSse2,
                               sse2::rowCubic8uSse2,
                               sse2::sampleNearest8uSse2,
                               sse2::sampleLinear8uSse2,
                               sse2::sampleCubic8uSse2,
                               columnSet8uAvx2,
                               sse2::nearestPixels8uSse2};

}  // namespace dblur
}  // namespace zox
