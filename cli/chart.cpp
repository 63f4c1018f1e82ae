// Test charts: every pixel is a closed-form function of its position, so any tile can be drawn alone.
#include "chart.hpp"

#include <algorithm>
#include <cmath>

namespace zoxcli {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Zone plate: cos(k r^2) whose local frequency k r / pi reaches half a cycle per pixel at the corners,
// so the drawn chart itself does not alias; any 2:1 shrink without filtering folds its outer half back.
double zonePlate(double w, double h, double x, double y) {
  const double cx = x - (w - 1) / 2, cy = y - (h - 1) / 2;
  const double rmax = std::sqrt(w * w + h * h) / 2;
  const double k = kPi / (2 * rmax);
  return 0.5 + 0.5 * std::cos(k * (cx * cx + cy * cy));
}

// Sector star of 48 black and white wedges, finer towards the centre.
double star(double w, double h, double x, double y) {
  const double cx = x - (w - 1) / 2, cy = y - (h - 1) / 2;
  const double a = std::atan2(cy, cx);
  return std::sin(24 * a) >= 0 ? 1.0 : 0.0;
}

void bars(double w, double h, double x, double y, double out[3]) {
  static const double colours[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                       {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  const double fy = y / h;
  if (fy < 0.6) {
    const int i = std::min(7, int(x * 8 / w));
    for (int c = 0; c < 3; ++c) out[c] = 0.1 + 0.8 * colours[i][c];
  } else if (fy < 0.8) {  // hue sweep
    const double hue = x / w * 6;
    const int s = int(hue) % 6;
    const double f = hue - std::floor(hue);
    const double seq[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    for (int c = 0; c < 3; ++c) out[c] = seq[s][c];
  } else {  // gray ramp
    for (int c = 0; c < 3; ++c) out[c] = x / std::max(1.0, w - 1);
  }
}

// Composite: zone plate (left half), star (top right), bars (bottom right), a thin grid over all.
void composite(double w, double h, double x, double y, double out[3]) {
  const double half = std::floor(w / 2);
  if (x < half) {
    const double v = zonePlate(half, h, x, y);
    out[0] = out[1] = out[2] = v;
  } else if (y < std::floor(h / 2)) {
    const double v = star(w - half, std::floor(h / 2), x - half, y);
    out[0] = out[1] = out[2] = 0.15 + 0.7 * v;
  } else {
    bars(w - half, h - std::floor(h / 2), x - half, y - std::floor(h / 2), out);
  }
  if (int64_t(x) % 64 == 0 || int64_t(y) % 64 == 0) out[0] = out[1] = out[2] = 0.5;
}

uint32_t mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

}  // namespace

bool parseChartKind(const std::string &name, ChartKind *kind) {
  if (name == "chart")
    *kind = ChartKind::Composite;
  else if (name == "zoneplate")
    *kind = ChartKind::ZonePlate;
  else if (name == "star")
    *kind = ChartKind::Star;
  else if (name == "bars")
    *kind = ChartKind::Bars;
  else if (name == "noise")
    *kind = ChartKind::Noise;
  else
    return false;
  return true;
}

int chartChannels(ChartKind kind) { return kind == ChartKind::ZonePlate || kind == ChartKind::Star ? 1 : 3; }

void chartPixel(ChartKind kind, int32_t w, int32_t h, int32_t x, int32_t y, double out[3]) {
  switch (kind) {
    case ChartKind::ZonePlate:
      out[0] = out[1] = out[2] = zonePlate(w, h, x, y);
      return;
    case ChartKind::Star:
      out[0] = out[1] = out[2] = star(w, h, x, y);
      return;
    case ChartKind::Bars:
      bars(w, h, x, y, out);
      return;
    case ChartKind::Composite:
      composite(w, h, x, y, out);
      return;
    case ChartKind::Noise: {
      const uint32_t v = mix(uint32_t(x) * 0x9E3779B1U ^ mix(uint32_t(y) + 0x632BE5ABU));
      for (int c = 0; c < 3; ++c) out[c] = double((v >> (8 * c)) & 0xFF) / 255.0;
      return;
    }
  }
}

void rgbToYuv(const double rgb[3], double yuv[3]) {
  const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  yuv[0] = y;
  yuv[1] = std::min(1.0, std::max(0.0, 0.492 * (rgb[2] - y) + 0.5));
  yuv[2] = std::min(1.0, std::max(0.0, 0.877 * (rgb[0] - y) + 0.5));
}

}  // namespace zoxcli
