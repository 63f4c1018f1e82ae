// The byte-shuffle plan of the bilinear 8U pass over whole pixels: which 16-byte window of the source row
// each group of output elements reads, where each element's two taps sit in it, and its weight pair.
//
// Element e = j * nc + c of the row reads bytes ofs[j] + c and ofs[j] + c + next with the pair
// (weights[2j], weights[2j + 1]). A window holding the elements E starts at min(ofs_e) moved back, where
// needed, so that it ends at the row's last read byte; it serves E when every tap of E lies inside it.
#include <algorithm>

#include "resample/zoom_kernels.hpp"

namespace zox {

namespace {

constexpr int32_t kWindow = 16;

// Start of a window for elements [first, first + count), or -1 when their taps do not fit one window that
// starts at or after byte 0 and ends at or before `end`.
int32_t windowOf(const int32_t *ofs, int32_t nc, int32_t next, int32_t first, int32_t count, int32_t end) {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t e = first; e < first + count; ++e) {
    const int32_t at = ofs[e / nc] + e % nc;
    lo = std::min(lo, at);
    hi = std::max(hi, at + next);
  }
  const int32_t start = std::min(lo, end - kWindow);
  return start >= 0 && hi - start < kWindow ? start : -1;
}

}  // namespace

bool zoomLinearWindowsBuild(const int32_t *ofs, const int16_t *weights, int32_t pixels, int32_t nc,
                            int32_t next, ZoomLinearWindows &w) {
  w.groups = zoomLinearWindowGroups(pixels, nc);
  w.tailPixel = w.groups * 16 / nc;
  if (w.groups == 0) return false;
  int32_t end = 0;  // one past the last byte any pixel reads
  for (int32_t j = 0; j < pixels; ++j) end = std::max(end, ofs[j] + nc + next);
  if (end < kWindow) return false;
  // One window per eight elements where every group allows it, else one per four.
  w.shared = true;
  for (int32_t g = 0; g < w.groups && w.shared; ++g)
    w.shared =
        windowOf(ofs, nc, next, 16 * g, 8, end) >= 0 && windowOf(ofs, nc, next, 16 * g + 8, 8, end) >= 0;
  // Quarters in the order of the group's registers: elements 0-3, 8-11 (first), 4-7, 12-15 (second).
  static constexpr int32_t kQuarter[4] = {0, 8, 4, 12};
  for (int32_t g = 0; g < w.groups; ++g) {
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t first = 16 * g + kQuarter[q];
      const int32_t start = w.shared ? windowOf(ofs, nc, next, 16 * g + (kQuarter[q] & 8), 8, end)
                                     : windowOf(ofs, nc, next, first, 4, end);
      if (start < 0) return false;
      w.base[4 * g + q] = start;
      // Register half q / 2, 128-bit lane q % 2: 16 pick bytes and 8 weights.
      int8_t *pick = w.pick + 64 * g + 32 * (q / 2) + 16 * (q % 2);
      int16_t *pair = w.weights + 32 * g + 16 * (q / 2) + 8 * (q % 2);
      for (int32_t s = 0; s < 4; ++s) {
        const int32_t e = first + s, j = e / nc;
        const int32_t at = ofs[j] + e % nc - start;
        pick[4 * s] = static_cast<int8_t>(at);
        pick[4 * s + 1] = -1;  // a zero byte
        pick[4 * s + 2] = static_cast<int8_t>(at + next);
        pick[4 * s + 3] = -1;
        pair[2 * s] = weights[2 * j];
        pair[2 * s + 1] = weights[2 * j + 1];
      }
    }
  }
  return true;
}

}  // namespace zox
