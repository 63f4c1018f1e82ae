// Test charts the project draws itself: zone plate, sector star, colour bars, a composite, noise.
#pragma once

#include <cstdint>
#include <string>

namespace zoxcli {

enum class ChartKind { Composite, ZonePlate, Star, Bars, Noise };

bool parseChartKind(const std::string &name, ChartKind *kind);
int chartChannels(ChartKind kind);  // 1 for the zone plate and the star, 3 otherwise

// One pixel of a w x h chart, samples as doubles in 0..1 (three for colour charts).
void chartPixel(ChartKind kind, int32_t w, int32_t h, int32_t x, int32_t y, double out[3]);

// RGB (0..1) to YUV samples with the chroma centred at half range: Y = .299R + .587G + .114B,
// U = .492 (B - Y) + 1/2, V = .877 (R - Y) + 1/2, each clamped to 0..1.
void rgbToYuv(const double rgb[3], double yuv[3]);

}  // namespace zoxcli
