// YUV to RGB row arithmetic: the generic rows for every depth and the scalar 8U plane-to-pixel row.
//
// Generic rows, per pixel (U' = U - c, V' = V - c):
//   8U  (c = 127) and 16U (c = 32767), exact integers, >> 15 an arithmetic shift (rounds toward -inf):
//     R = Y + (( 37222 V' -    31 U') >> 15)
//     G = Y + ((-12974 U' - 18949 V') >> 15)
//     B = Y + (( 66883 U' -    53 V') >> 15)
//     then clamped to 0..255 (8U) or 0..65535 (16U). 8U sums fit 32 bits; 16U sums are formed in 64 bits,
//     since 66883 * 32768 passes the 32-bit range.
//   32S (c = 0), double, evaluated left to right:
//     R = Y + 1.135920183 V,  G = (Y - 0.3959190767 U) - 0.5782887929 V,  B = Y + 2.041101518 U,
//     clamped to -2147483648..2147483647, then truncated toward zero.
//   32F (c = 0), the same expressions in long double with long double coefficients (64-bit significands on
//     x86, so that cancelling terms keep their low bits), stored as float by an ordinary conversion (the
//     current rounding mode, round to nearest by default); no clamping. On x86 the x87 unit's precision
//     field is set to extended for the row and restored afterwards: threads start at double precision on
//     Windows, and callers may set any.
//
// 8U plane-to-pixel row (the arithmetic the SSE2 variant performs lane by lane):
//   U" = 16 (U - 128), V" = 16 (V - 128) as signed 16-bit values, Y2 = 2 Y;
//   channel k = clamp 0..255 of (sat16(sat16(Y2 + hi16(U" cu[k])) + hi16(V" cv[k])) >> 1),
//   hi16(p) = the signed 32-bit product >> 16 (arithmetic), sat16 saturates to -32768..32767, >> 1
//   arithmetic.
#include "color/yuv_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace zox {
namespace {

// Arithmetic right shift that rounds toward minus infinity, written so that it is defined for negatives.
template <class I>
constexpr I shiftRightFloor(I value, int bits) {
  return value >= 0 ? static_cast<I>(value >> bits) : static_cast<I>(~(~value >> bits));
}

template <class T, class Acc, Acc kOffset, Acc kMax>
struct IntegerYuv {
  using Sample = T;
  static T clamp(Acc value) { return static_cast<T>(std::min<Acc>(std::max<Acc>(value, 0), kMax)); }
  static void pixel(T y, T u, T v, T &r, T &g, T &b) {
    const Acc yy = y;
    const Acc uu = static_cast<Acc>(u) - kOffset;
    const Acc vv = static_cast<Acc>(v) - kOffset;
    r = clamp(yy + shiftRightFloor<Acc>(37222 * vv - 31 * uu, 15));
    g = clamp(yy + shiftRightFloor<Acc>(-12974 * uu - 18949 * vv, 15));
    b = clamp(yy + shiftRightFloor<Acc>(66883 * uu - 53 * vv, 15));
  }
};
using Yuv8u = IntegerYuv<uint8_t, int32_t, 127, 255>;
using Yuv16u = IntegerYuv<uint16_t, int64_t, 32767, 65535>;

struct Yuv32s {
  using Sample = int32_t;
  static int32_t store(double value) {
    const double clamped = std::min(std::max(value, -2147483648.0), 2147483647.0);
    return static_cast<int32_t>(std::trunc(clamped));
  }
  static void pixel(int32_t y, int32_t u, int32_t v, int32_t &r, int32_t &g, int32_t &b) {
    const double yy = y, uu = u, vv = v;
    r = store(yy + 1.135920183 * vv);
    g = store((yy - 0.3959190767 * uu) - 0.5782887929 * vv);
    b = store(yy + 2.041101518 * uu);
  }
};

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// Sets the x87 precision field to 64-bit significands for its lifetime and restores the caller's control
// word (rounding and exception masks stay as the caller has them). The "memory" clobbers keep the row's
// loads and stores, and so its arithmetic, between the two.
class X87ExtendedPrecision {
 public:
  X87ExtendedPrecision() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_) : : "memory");
    const uint16_t extended = static_cast<uint16_t>(saved_ | 0x0300);
    if (extended != saved_) __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  }
  ~X87ExtendedPrecision() {
    if ((saved_ & 0x0300) != 0x0300) __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory");
  }
  X87ExtendedPrecision(const X87ExtendedPrecision &) = delete;
  X87ExtendedPrecision &operator=(const X87ExtendedPrecision &) = delete;

 private:
  uint16_t saved_ = 0;
};
#else
// No x87 unit: long double has the precision it has.
struct X87ExtendedPrecision {};
#endif

struct Yuv32f {
  using Sample = float;
  static void pixel(float y, float u, float v, float &r, float &g, float &b) {
    const long double yy = y, uu = u, vv = v;
    r = static_cast<float>(yy + 1.135920183L * vv);
    g = static_cast<float>((yy - 0.3959190767L * uu) - 0.5782887929L * vv);
    b = static_cast<float>(yy + 2.041101518L * uu);
  }
};

// Samples are read and written through memcpy: rows may start at any byte (any widthStep is accepted), so a
// 16- or 32-bit sample need not sit on its own alignment.
template <class T>
inline T loadSample(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline void storeSample(uint8_t *p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

template <class Conv>
void convertRow(const void *yp, const void *up, const void *vp, void *d0p, void *d1p, void *d2p,
                int32_t count, int32_t srcStride, int32_t dstStride, char order) {
  using T = typename Conv::Sample;
  const uint8_t *y = static_cast<const uint8_t *>(yp), *u = static_cast<const uint8_t *>(up),
                *v = static_cast<const uint8_t *>(vp);
  uint8_t *d0 = static_cast<uint8_t *>(d0p), *d1 = static_cast<uint8_t *>(d1p),
          *d2 = static_cast<uint8_t *>(d2p);
  if (order != 'R') std::swap(d0, d2);
  const std::ptrdiff_t ss = static_cast<std::ptrdiff_t>(srcStride) * sizeof(T),
                       ds = static_cast<std::ptrdiff_t>(dstStride) * sizeof(T);
  std::ptrdiff_t s = 0, d = 0;
  for (int32_t i = 0; i < count; ++i, s += ss, d += ds) {
    T r, g, b;
    Conv::pixel(loadSample<T>(y + s), loadSample<T>(u + s), loadSample<T>(v + s), r, g, b);
    storeSample(d0 + d, r);
    storeSample(d1 + d, g);
    storeSample(d2 + d, b);
  }
}

inline int32_t saturate16(int32_t value) { return std::min(std::max(value, -32768), 32767); }

inline uint8_t planesSample(int32_t y2, int32_t u16, int32_t v16, int32_t cu, int32_t cv) {
  int32_t sum = saturate16(y2 + shiftRightFloor(u16 * cu, 16));
  sum = saturate16(sum + shiftRightFloor(v16 * cv, 16));
  sum = shiftRightFloor(sum, 1);
  return static_cast<uint8_t>(std::min(std::max(sum, 0), 255));
}

}  // namespace

void yuvRowToRgb8u(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                   int32_t srcStride, int32_t dstStride, char order) {
  convertRow<Yuv8u>(y, u, v, d0, d1, d2, count, srcStride, dstStride, order);
}
void yuvRowToRgb16u(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                    int32_t srcStride, int32_t dstStride, char order) {
  convertRow<Yuv16u>(y, u, v, d0, d1, d2, count, srcStride, dstStride, order);
}
void yuvRowToRgb32s(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                    int32_t srcStride, int32_t dstStride, char order) {
  convertRow<Yuv32s>(y, u, v, d0, d1, d2, count, srcStride, dstStride, order);
}
void yuvRowToRgb32f(const void *y, const void *u, const void *v, void *d0, void *d1, void *d2, int32_t count,
                    int32_t srcStride, int32_t dstStride, char order) {
  [[maybe_unused]] const X87ExtendedPrecision precision{};
  convertRow<Yuv32f>(y, u, v, d0, d1, d2, count, srcStride, dstStride, order);
}

void yuvPixelsRow8uScalar(const uint8_t *src, uint8_t *dst, int32_t count, char order) {
  convertRow<Yuv8u>(src, src + 1, src + 2, dst, dst + 1, dst + 2, count, 3, 3, order);
}

void yuvPlanesRow8uScalar(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst, int32_t count,
                          int32_t bgr) {
  const YuvPlanesCoefficients &c = bgr ? kYuvPlanesBgr : kYuvPlanesRgb;
  for (int32_t i = 0; i < count; ++i, dst += 3) {
    const int32_t y2 = 2 * y[i];
    const int32_t u16 = 16 * (u[i] - 128);
    const int32_t v16 = 16 * (v[i] - 128);
    for (int k = 0; k < 3; ++k) dst[k] = planesSample(y2, u16, v16, c.cu[k], c.cv[k]);
  }
}

const YuvPlanesKernel kYuvPlanesScalar{"scalar", Isa::scalar, yuvPlanesRow8uScalar};
const YuvPixelsKernel kYuvPixelsScalar{"scalar", Isa::scalar, yuvPixelsRow8uScalar};
#ifdef ZOX_HAVE_SSE2
extern const YuvPlanesKernel kYuvPlanesSse2;  // yuv_kernels_sse2.cpp
extern const YuvPixelsKernel kYuvPixelsSse2;
#endif
#ifdef ZOX_HAVE_AVX2
extern const YuvPixelsKernel kYuvPixelsAvx2;  // yuv_kernels_avx2.cpp
#endif

namespace {
const YuvPlanesKernel *const kPlanesRows[] = {
    &kYuvPlanesScalar,
#ifdef ZOX_HAVE_SSE2
    &kYuvPlanesSse2,
#endif
};
const YuvPixelsKernel *const kPixelsRows[] = {
    &kYuvPixelsScalar,
#ifdef ZOX_HAVE_SSE2
    &kYuvPixelsSse2,
#endif
#ifdef ZOX_HAVE_AVX2
    &kYuvPixelsAvx2,
#endif
};
const VariantTable<YuvPlanesKernel> kPlanesTable(kPlanesRows);
const VariantTable<YuvPixelsKernel> kPixelsTable(kPixelsRows);
}  // namespace

const VariantTable<YuvPlanesKernel> &yuvPlanesTable() { return kPlanesTable; }
const VariantTable<YuvPixelsKernel> &yuvPixelsTable() { return kPixelsTable; }

}  // namespace zox
