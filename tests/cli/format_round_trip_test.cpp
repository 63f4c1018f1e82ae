// Files through the command: every format, depth and channel count round-trips byte for byte, and the
// kinds the readers expand or convert (PNM samples, TIFF planes, PNG bits and palettes, JPEG, --depth).
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli_fixture.hpp"

namespace zoxclitest {
namespace {

// ---- format round trips ---------------------------------------------------------------------------------
struct FormatCase {
  const char *ext;
  int32_t depth;
  int32_t channels;
  int32_t tile;  // TIFF tiles, 0 = strips
};

TEST_F(Cli, CopyRoundTripsEveryFormatDepthAndChannelCountByteForByte) {
  std::vector<FormatCase> cases;
  for (int32_t d : {8, 16})
    for (int32_t ch : {1, 2, 3, 4}) cases.push_back({"png", d, ch, 0});
  for (int32_t d : {8, 16})
    for (int32_t ch : {1, 3}) cases.push_back({"pnm", d, ch, 0});
  for (int32_t d : {8, 16, 32})
    for (int32_t ch : {1, 2, 3, 4})
      for (int32_t tile : {0, 16}) cases.push_back({"tif", d, ch, tile});
  uint32_t seed = 1;
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " depth " + std::to_string(c.depth) + " channels " +
                 std::to_string(c.channels) + " tile " + std::to_string(c.tile));
    // Odd sizes: rows end off the 4-byte alignment and tiles are cut at both edges.
    const Raster in = noise(37, 23, c.channels, c.depth, seed++, c.channels == 2 || c.channels == 4);
    const std::string a = std::string("in.") + c.ext, b = std::string("out.") + c.ext;
    write(a, in, c.tile);
    const CommandRun r = zox({"copy", a, b});
    ASSERT_EQ(r.code, 0) << r.err;
    const Raster out = read(b);
    EXPECT_TRUE(sameBytes(in, out));
    EXPECT_EQ(out.alpha, in.alpha);
    // Through a TIFF and back, and the tiled TIFF output path.
    ASSERT_EQ(zox({"copy", a, "mid.tif", "--tile", "16"}).code, 0);
    const CommandRun back = zox({"copy", "mid.tif", std::string("back.") + c.ext});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_TRUE(sameBytes(in, read(std::string("back.") + c.ext)));
  }
}

// Bytes written here by hand, so a fault shared by the reader and the writer cannot hide.
TEST_F(Cli, PnmSamplesAreReadAsTheFileHoldsThem) {
  std::string p6 = "P6\n# comment\n2 1\n65535\n";
  const uint8_t px[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF, 0xFE, 0x00, 0x10, 0x80, 0x00};
  p6.append(reinterpret_cast<const char *>(px), sizeof px);
  writeBytes("a.ppm", p6);
  const Raster r = read("a.ppm");
  ASSERT_EQ(r.depth, 16);
  ASSERT_EQ(r.channels, 3);
  uint16_t v[6];
  std::memcpy(v, r.row(0), sizeof v);
  EXPECT_EQ(v[0], 0x0102);
  EXPECT_EQ(v[3], 0xFFFE);
  EXPECT_EQ(v[5], 0x8000);
  ASSERT_EQ(zox({"copy", "a.ppm", "b.ppm"}).code, 0);
  EXPECT_EQ(slurp(path("b.ppm")).substr(slurp(path("b.ppm")).size() - sizeof px),
            std::string(reinterpret_cast<const char *>(px), sizeof px));
}

TEST_F(Cli, TiffWithSeparatePlanesReadsAsPixelOrder) {
  auto sample = [](int x, int y, int c) { return uint8_t(x * 7 + y * 3 + c * 60); };
  for (uint32_t tile : {0u, 16u}) {
    SCOPED_TRACE(tile);
    writeTiffByHand(path("planes.tif"), PLANARCONFIG_SEPARATE, tile, 8, SAMPLEFORMAT_UINT, sample);
    // Streamed tile by tile when tiled, read whole otherwise: both give the same pixel-order file.
    const CommandRun r = zox({"copy", "planes.tif", "out.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Raster out = read("out.png");
    ASSERT_EQ(out.channels, 3);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out.row(y)[x * 3 + c], sample(x, y, c)) << x << "," << y << "," << c;
  }
}

// PNGs written with libpng directly, in the kinds the command expands: 1-bit gray and a palette with
// transparency.
void writePngByHand(const std::string &file, int colorType, int bits, const std::vector<uint8_t> &rowBytes,
                    int w, int h, const std::vector<png_color> &palette, const std::vector<uint8_t> &trns) {
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bits, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
  png_write_info(png, info);
  const size_t stride = rowBytes.size() / size_t(h);
  for (int y = 0; y < h; ++y) png_write_row(png, rowBytes.data() + size_t(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST_F(Cli, PngBitAndPaletteKindsExpandToEightBitSamples) {
  // 1-bit gray, 10 x 2: 1010110000 / 0111111111.
  writePngByHand(path("bits.png"), PNG_COLOR_TYPE_GRAY, 1, {0xAC, 0x00, 0x7F, 0xC0}, 10, 2, {}, {});
  ASSERT_EQ(zox({"copy", "bits.png", "bits.pgm"}).code, 0);
  const Raster b = read("bits.pgm");
  ASSERT_EQ(b.channels, 1);
  const char *want[2] = {"1010110000", "0111111111"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.row(y)[x], want[y][x] == '1' ? 255 : 0) << x << "," << y;
  // 2-bit palette of four colours with transparency for the first three: RGBA out.
  const std::vector<png_color> pal = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {7, 8, 9}};
  writePngByHand(path("pal.png"), PNG_COLOR_TYPE_PALETTE, 2, {0x1B}, 4, 1, pal, {255, 128, 0});
  const CommandRun r = zox({"info", "pal.png"});
  EXPECT_NE(r.out.find("palette"), std::string::npos) << r.out;
  ASSERT_EQ(zox({"copy", "pal.png", "pal.tif"}).code, 0);
  const Raster p = read("pal.tif");
  ASSERT_EQ(p.channels, 4);
  ASSERT_TRUE(p.alpha);
  const uint8_t expect[4][4] = {{10, 20, 30, 255}, {200, 100, 50, 128}, {0, 255, 0, 0}, {7, 8, 9, 255}};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(std::memcmp(p.row(0) + 4 * x, expect[x], 4), 0) << x;
}

TEST_F(Cli, JpegInputDecodesToTheLibraryDecodersPixels) {
  for (int32_t ch : {1, 3}) {
    SCOPED_TRACE(ch);
    Raster in;  // smooth, so the lossy coding stays close
    in.allocate(64, 40, ch, 8);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 64; ++x)
        for (int c = 0; c < ch; ++c) in.row(y)[x * ch + c] = uint8_t(x * 2 + y * 3 + c * 40);
    write("a.jpg", in);
    ASSERT_EQ(zox({"copy", "a.jpg", "a.png"}).code, 0);
    const Raster decoded = read("a.jpg");
    EXPECT_TRUE(sameBytes(decoded, read("a.png")));
    // Lossy, but close at the default quality.
    double sum = 0;
    for (int32_t y = 0; y < in.height; ++y)
      for (int64_t i = 0; i < in.rowBytes(); ++i) sum += std::abs(int(in.row(y)[i]) - int(decoded.row(y)[i]));
    EXPECT_LT(sum / double(in.rowBytes() * in.height), 4.0);
  }
}

TEST_F(Cli, DepthOptionConvertsSamples) {
  Raster in;
  in.allocate(3, 1, 1, 8);
  in.row(0)[0] = 0;
  in.row(0)[1] = 128;
  in.row(0)[2] = 255;
  write("a.png", in);
  ASSERT_EQ(zox({"copy", "a.png", "b.png", "--depth", "16"}).code, 0);
  const Raster b = read("b.png");
  uint16_t v[3];
  std::memcpy(v, b.row(0), 6);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 128 * 257);
  EXPECT_EQ(v[2], 65535);
  ASSERT_EQ(zox({"copy", "b.png", "c.tif", "--depth", "32f"}).code, 0);
  const Raster c = read("c.tif");
  float f[3];
  std::memcpy(f, c.row(0), 12);
  EXPECT_EQ(f[1], float(128 * 257 / 65535.0));
  ASSERT_EQ(zox({"copy", "c.tif", "d.png", "--depth", "8"}).code, 0);
  EXPECT_TRUE(sameBytes(in, read("d.png")));
}

}  // namespace
}  // namespace zoxclitest
