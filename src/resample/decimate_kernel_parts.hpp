// Pieces every decimation kernel file shares: element access on caller memory, per-depth store conversions,
// the source axes and the position walk. Internal linkage in each file that includes it, so that files built
// for different instruction sets never share a compiled copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/frame.hpp"
#include "resample/decimate.hpp"

namespace zox {
namespace {  // NOLINT: one copy per file on purpose

const ReportSite kKernelSite{"zoxDecimate", "owndecim"};
constexpr float kEpsilon = 0.0001f;
constexpr float kCubicConstant = static_cast<float>(1.0 / 6.0);

// ---- element access (caller buffers need not be aligned) -------------------------------------------------
template <class T>
inline T loadAt(const uint8_t *base, std::ptrdiff_t e) {
  T v;
  std::memcpy(&v, base + e * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof(T));
  return v;
}
template <class T>
inline void storeAt(uint8_t *base, std::ptrdiff_t e, T v) {
  std::memcpy(base + e * static_cast<std::ptrdiff_t>(sizeof(T)), &v, sizeof(T));
}
template <class T>
inline void copyAt(uint8_t *dst, std::ptrdiff_t de, const uint8_t *src, std::ptrdiff_t se) {
  std::memcpy(dst + de * static_cast<std::ptrdiff_t>(sizeof(T)),
              src + se * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof(T));
}

template <class T>
struct DepthTraits;
template <>
struct DepthTraits<uint8_t> {
  static constexpr double kMax = 255.0;
  static constexpr int32_t kSuperLine = 1705;
};
template <>
struct DepthTraits<uint16_t> {
  static constexpr double kMax = 65535.0;
  static constexpr int32_t kSuperLine = 1854;
};
template <>
struct DepthTraits<float> {
  static constexpr int32_t kSuperLine = 2168;
};

// The integer conversions truncate toward zero (a C++ conversion of an in-range double does exactly that);
// the comparisons clamp before converting, so no out-of-range value is ever converted.
template <class T>
inline T storeTruncated(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    return static_cast<T>(static_cast<int32_t>(v));  // v lies in 0 .. max: a weighted mean of samples
  }
}
template <class T>
inline T storeTruncatedClamped(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (!(v > 0.0)) return 0;                                                    // trunc(v) <= 0
    if (v >= DepthTraits<T>::kMax) return static_cast<T>(DepthTraits<T>::kMax);  // trunc(v) >= max
    return static_cast<T>(static_cast<int32_t>(v));                              // trunc(v)
  }
}
template <class T>
inline T storeRounded(double a, double n) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(a * n);
  } else {
    const double t = 0.5 + a * n;
    if (!(t > 0.0)) return 0;
    if (t >= DepthTraits<T>::kMax) return static_cast<T>(DepthTraits<T>::kMax);  // saturated
    return static_cast<T>(static_cast<int32_t>(t));                              // trunc(0.5 + a*n)
  }
}

// ---- geometry ---------------------------------------------------------------------------------------------
inline std::ptrdiff_t indexOf(double p) { return static_cast<std::ptrdiff_t>(std::trunc(p)); }

// One source axis: element step, available span and the last available index.
struct Axis {
  std::ptrdiff_t step, span, last;
  Axis(std::ptrdiff_t stepIn, std::ptrdiff_t spanIn) : step(stepIn), span(spanIn) {
    last = stepIn > 0 ? spanIn / stepIn - 1 : 0;
    if (last < 0) last = 0;
  }
  std::ptrdiff_t clamp(std::ptrdiff_t i) const { return i < 0 ? 0 : (i > last ? last : i); }
};

inline std::ptrdiff_t columnsOf(const DecimateView &v) {
  return v.dstPixStep > 0 ? v.dstWidthSpan / v.dstPixStep : 0;
}
inline std::ptrdiff_t rowsOf(const DecimateView &v) {
  return v.dstRowStep > 0 ? v.dstHeightSpan / v.dstRowStep : 0;
}
inline std::ptrdiff_t channelsOf(const DecimateView &v) {
  return v.dstChanStep > 0 ? v.channelSpan / v.dstChanStep : 0;
}

// The destination rows a kernel writes out of its H rows (see DecimateView::bandBegin).
struct RowBand {
  std::ptrdiff_t begin, end;
};
inline RowBand rowBand(const DecimateView &v, std::ptrdiff_t H) {
  if (v.bandEnd <= 0) return {0, H};
  return {std::min(v.bandBegin, H), std::min(v.bandEnd, H)};
}

// A walk position n steps on from start, by the additions the kernels walk with (never a multiplication).
inline double replayed(double start, double step, std::ptrdiff_t n) {
  double p = start;
  for (std::ptrdiff_t k = 0; k < n; ++k) p += step;
  return p;
}

// The position after n steps, by the same repeated additions the kernels sample with.
inline float advanced(float start, float step, std::ptrdiff_t n) {
  double p = start;
  const double s = step;
  for (std::ptrdiff_t k = 0; k < n; ++k) p += s;
  return static_cast<float>(p);
}

// ---- integer linear evaluation (fractions in 1/64; see decimate_linear_fixed.hpp) ------------------------
// The right tap's weight F of position p in 1/64, p - trunc(p) = F/64 as the linear taps compute it; false
// when the fraction is no such multiple in 0..63 (a negative or non-finite position included).
inline bool fixedFraction(double p, int32_t *weight) {
  const double t = (p - std::trunc(p)) * 64.0;  // a power-of-two scaling: exact
  if (!(t >= 0.0 && t < 64.0) || t != std::floor(t)) return false;
  *weight = static_cast<int32_t>(t);
  return true;
}
// (64 - f)*left + f*right: exact in int32 for 8U and 16U samples.
inline int32_t fixedBlend(int32_t left, int32_t right, int32_t f) { return (64 - f) * left + f * right; }

}  // namespace
}  // namespace zox
