// Window and index rules of the warp's sampling, shared by the scalar rows and their vector twins.
#pragma once

#include <cmath>
#include <cstdint>

#include "warp/warp_kernels.hpp"

namespace zox {
namespace warp_sampling {

// Float to the nearest integer held to lo..hi; NaN gives lo.
inline int32_t nearestHeld(float v, int32_t lo, int32_t hi) {
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  const int32_t n = static_cast<int32_t>(std::lrint(v));
  return n > hi ? hi : n;
}

inline int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline float clampUnit(float f) {
  if (!(f > 0.0f)) return 0.0f;  // NaN too
  return f < 1.0f ? f : 1.0f;
}

// Truncated coordinate of the bilinear window, the window held to start..last - 1 of the buffer.
inline int32_t bilinearStart(float v, int32_t imageLast, int32_t lo, int32_t hi) {
  int32_t i;
  if (!(v > -1.0f))
    i = -1;  // NaN too
  else if (v >= static_cast<float>(imageLast))
    i = imageLast;
  else
    i = static_cast<int32_t>(v);  // truncation toward zero
  if (i >= imageLast) i = imageLast - 1;
  return clampInt(i, lo, hi - 1);
}

// Start of the cubic window, held to the image (0..last - 3) and then to the buffer.
inline int32_t cubicStart(float v, int32_t imageLast, int32_t lo, int32_t hi) {
  double s = (static_cast<double>(v) + 1e-7) - 0.5;
  if (!(s > -1073741824.0)) s = -1073741824.0;
  if (s > 1073741824.0) s = 1073741824.0;
  int32_t g = static_cast<int32_t>(std::lrint(s)) - 1;
  if (g > imageLast - 3) g = imageLast - 3;
  if (g < 0) g = 0;
  return clampInt(g, lo, hi - 3);
}

inline bool inBounds(const WarpRows &rows, float x, float y) {
  const double dx = x, dy = y;
  return dx >= rows.left && dx <= rows.right && dy >= rows.top && dy <= rows.bottom;
}

}  // namespace warp_sampling
}  // namespace zox
