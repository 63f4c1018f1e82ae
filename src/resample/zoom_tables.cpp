// Position tables of the enlargement: per destination column (row) the tap and the weights of the mode,
// positions accumulated by addition exactly as the walk over the destination makes them.
#include <algorithm>
#include <cmath>

#include "resample/zoom_block.hpp"

namespace zox {
namespace zoom {

int32_t idx(double v) {
  const double t = (v + 0.00001) - 0.5;
  if (!(t > -2147483648.0)) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  double f = std::floor(t);
  const double d = t - f;  // exact
  if (d > 0.5 || (d == 0.5 && (static_cast<int64_t>(f) & 1) != 0)) f += 1.0;
  return f >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(f);
}

bool buildAxis(int32_t mode, bool fixedPoint, const Axis &ax, AxisTable *out) {
  const int32_t n = ax.count;
  out->tap = AlignedPtr<int32_t>::allocate(n);
  if (!out->tap) return false;
  if (mode == ZOX_INTER_LINEAR) {
    if (fixedPoint) {
      out->weight = AlignedPtr<int32_t>::allocate(n);
      if (!out->weight) return false;
    } else {
      out->weightF = AlignedPtr<float>::allocate(n);
      if (!out->weightF) return false;
    }
  } else if (mode == ZOX_INTER_CUBIC) {
    out->coef = AlignedPtr<CubicCoefficients>::allocate(n);
    if (!out->coef) return false;
  }
  out->next = ax.lastMem >= 1;
  double pos = ax.start;
  for (int32_t i = 0; i < n; ++i, pos += ax.map) {
    int32_t f = idx(pos);
    if (mode == ZOX_INTER_NN) {
      out->tap[i] = std::min(std::max(f, 0), ax.lastMem);
    } else if (mode == ZOX_INTER_LINEAR) {
      bool full = false;
      int32_t w = 0;
      float wf = 0.0f;
      if (f == ax.lastUse) {
        f -= 1;  // reproduce the last usable row (column)
        full = true;
      } else if (fixedPoint) {
        w = idx((pos - f) * 16384.0);
      } else {
        wf = static_cast<float>(pos - f);
      }
      // Keep both taps inside the image: a ROI running past the edge, or a single usable column.
      if (f < 0) {
        f = 0;
        full = false;
        w = 0;
        wf = 0.0f;
      }
      if (f + 1 > ax.lastMem) {
        if (ax.lastMem >= 1) {
          f = ax.lastMem - 1;
          full = true;
        } else {
          f = 0;
          full = false;
          w = 0;
          wf = 0.0f;
        }
      }
      out->tap[i] = f;
      if (fixedPoint)
        out->weight[i] = full ? 16384 : w;
      else
        out->weightF[i] = full ? 1.0f : wf;
    } else {
      // Cubic: edge rules count the row (column) in the whole image.
      const int64_t a = static_cast<int64_t>(ax.origin) + f;
      float t;
      if (a == 0) {
        f += 1;
        t = static_cast<float>(pos - f);
      } else if (a == static_cast<int64_t>(ax.size) - 2) {
        f -= 1;
        t = static_cast<float>(pos - f);
      } else if (a >= static_cast<int64_t>(ax.size) - 1) {
        f = ax.size - 3 - ax.origin;  // also clamps a ROI that runs past the image
        t = 2.0f;
      } else {
        t = static_cast<float>(pos - f);
      }
      out->tap[i] = f;
      out->coef[i] = cubicCoefficients(t);
    }
  }
  return true;
}

void tapRange(int32_t mode, const AxisTable &t, int32_t first, int32_t n, int32_t *lo, int32_t *hi) {
  int32_t mn = t.tap[first], mx = t.tap[first];
  for (int32_t i = first + 1; i < first + n; ++i) {
    mn = std::min(mn, t.tap[i]);
    mx = std::max(mx, t.tap[i]);
  }
  if (mode == ZOX_INTER_LINEAR) {
    if (t.next) mx += 1;
  } else if (mode == ZOX_INTER_CUBIC) {
    mn -= 1;
    mx += 2;
  }
  *lo = mn;
  *hi = mx;
}

}  // namespace zoom
}  // namespace zox
