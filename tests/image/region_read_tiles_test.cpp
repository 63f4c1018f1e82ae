// The region read over tilings of every shape: tiles larger than the image, tall and wide tiles, reads that
// cross many tiles or lie far outside; tiled and plain reads must equal the sample-by-sample model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "support/region_reference.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Image;
using zoxtest::TileEvent;
using zoxtest::TileProvider;

std::vector<uint8_t> meaningful(const uint8_t *buf, const ZoxImage *img, int32_t w, int32_t h, int32_t step) {
  const int32_t bits = img->depth & 0x7FFFFFFF;
  const bool planar = img->dataOrder == ZOX_PLANAR;
  const int32_t planes = planar ? img->nChannels : 1;
  // For 1U the whole step is compared, padding bits included; for other depths only the w pixels
  // are, and the bytes after them stay zero in the copy.
  const int64_t rowBytes = bits == 1 ? step : int64_t(w) * (planar ? 1 : img->nChannels) * (bits / 8);
  std::vector<uint8_t> out(size_t(planes) * h * step, 0);
  for (int32_t r = 0; r < planes * h; ++r)
    std::memcpy(out.data() + size_t(r) * step, buf + size_t(r) * step, size_t(rowBytes));
  return out;
}

// Each READ is released before the next tile row's first request, newest first, and every tile requested
// in one tile row lies in that row.
std::string tileRowError(const std::vector<TileEvent> &events) {
  std::vector<TileEvent> held;
  for (size_t n = 0; n < events.size(); ++n) {
    const TileEvent &e = events[n];
    if (e.mode == ZOX_TILE_READ) {
      // Checking the newest held tile is enough: each tile passed this test when it was added, so
      // all held tiles share one tile row.
      if (!held.empty() && held.back().tileY != e.tileY)
        return "event " + std::to_string(n) + ": a tile of another tile row is requested while one is held";
      held.push_back(e);
    } else if (e.mode == ZOX_TILE_RELEASE) {
      if (held.empty() || held.back().tileX != e.tileX || held.back().tileY != e.tileY)
        return "event " + std::to_string(n) + ": release out of order";
      held.pop_back();
    } else {
      return "event " + std::to_string(n) + ": a source tile requested for writing";
    }
  }
  // A tile left over at the end is an error here, not only a wrong order.
  return held.empty() ? "" : "tiles still held";
}

TEST(RegionReadTiles, EveryTileShapeMatchesTheModel) {
  const int32_t depths[] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                            ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
  const int32_t aligns[] = {4, 8, 16, 32};
  std::mt19937 gen(7041);
  auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(gen() % uint32_t(hi - lo + 1)); };
  for (int n = 0; n < 300; ++n) {
    const int32_t depth = depths[n % 7];
    const int32_t channels = depth == ZOX_DEPTH_1U ? 1 : pick(1, 3);
    const int32_t order = pick(0, 1);
    const int32_t width = pick(1, 70), height = pick(1, 40);
    Image img(depth, channels, width, height, order, aligns[pick(0, 3)], 0, pick(0, 1) * 8, pick(0, 5));
    img.fillRandom(uint32_t(n) * 31u + 1u);
    for (int s = 0; s < 4; ++s) {
      img->borderMode[s] = pick(0, 3);
      img->borderValue[s] = int32_t(gen());
    }
    // Tiles run from 8 x 8 to 80 x 48 and images up to 70 x 40, so one tile may hold the whole
    // image or a read may cross many.
    const int32_t tw = 8 * pick(1, 10), th = 8 * pick(1, 6);
    const int32_t reach = n % 7 == 3 ? 300 : 40;
    // Starts lie up to reach before the image and up to half of reach past its far edge: for width
    // 70 and reach 40, x is between -40 and 90.
    const int32_t x = pick(-reach, width + reach / 2), y = pick(-reach, height + reach / 2);
    // The region can be larger than the largest image, so one read may include all the borders at
    // once.
    const int32_t w = pick(1, 120), h = pick(1, 70);
    std::ostringstream what;
    what << "case " << n << ": depth 0x" << std::hex << depth << std::dec << " ch " << channels << " order "
         << order << " image " << width << "x" << height << " tiles " << tw << "x" << th << " read " << w
         << "x" << h << " at (" << x << ", " << y << ")";

    int32_t modelStep = 0;
    // The model is computed once from the plain image, and both reads are held against it, so
    // passing also means that they agree with each other.
    const std::vector<uint8_t> model = zoxtest::referenceRegion(img, x, y, w, h, &modelStep);
    int32_t step = 0;
    zox::AlignedPtr<uint8_t> plain = zox::readRegion(img.get(), x, y, w, h, &step);
    ASSERT_TRUE(plain) << what.str();
    // A wrong step would make the byte comparison below walk the buffer with the wrong stride, so
    // the case stops here.
    ASSERT_EQ(step, modelStep) << what.str();
    EXPECT_EQ(meaningful(plain.get(), img.get(), w, h, step), model) << what.str();

    TileProvider tiles(img, tw, th);
    int32_t tstep = 0;
    zox::AlignedPtr<uint8_t> tiled = zox::readRegion(tiles.get(), x, y, w, h, &tstep);
    ASSERT_TRUE(tiled) << what.str();
    ASSERT_EQ(tstep, modelStep) << what.str();
    // The tiled buffer has the same layout as the plain one, so the plain header describes it too.
    EXPECT_EQ(meaningful(tiled.get(), img.get(), w, h, tstep), model) << what.str();
    // The provider's own check and the tile row check are separate: the second adds that no tile
    // is held across a change of tile row.
    EXPECT_EQ(tiles.protocolError(), "") << what.str();
    EXPECT_EQ(tileRowError(tiles.events()), "") << what.str();
    // EXPECT failures do not end the test, so this stops after the first bad case and keeps the
    // log to one set of parameters.
    if (HasFailure()) return;
  }
}

}  // namespace
