// Each subcommand's file result equals the library call on the decoded pixels: regions, channels, borders,
// modes, masks, --onto, alpha, YUV layouts and threads.
#include <cstring>

#include "cli_fixture.hpp"

namespace zoxclitest {
namespace {

// ---- each subcommand equals the library call on the same pixels ------------------------------------------
struct OpCase {
  // Doubles as the failure trace, and the test below compares it with "copy channel" to skip the
  // one-channel input, so renaming that row breaks the skip.
  std::string name;
  std::vector<std::string> args;  // between the subcommand's name and the files
  // Builds the expected pixels from the decoded source. It runs long after the table is built, so
  // the lambdas capture their loop variables by value.
  std::function<Raster(Raster &src)> reference;
};

// Builds the table afresh on each call. Every row states one operation twice, as command arguments
// and as a direct library call, so a change to the numbers on one side must be repeated on the
// other.
std::vector<OpCase> opCases() {
  std::vector<OpCase> v;
  // The output takes the size of the region, not of the source: 40x30 cut from a 73x52 input, with
  // the destination's own region left unset.
  v.push_back({"copy roi", {"copy", "--roi", "5,7,40,30"}, [](Raster &s) {
                 Raster d = blank(40, 30, s.channels, s.depth, s.alpha);
                 Img a(s), b(d);
                 a.setRoi(0, 5, 7, 40, 30);
                 bothPasses(a, b, [&] { zoxCopy(a.h, b.h); });
                 return d;
               }});
  // The channel number is passed to setRoi unchanged and counts from 1, 0 meaning no single
  // channel. The expected raster therefore has one channel and no alpha.
  v.push_back({"copy channel", {"copy", "--channel", "2"}, [](Raster &s) {
                 Raster d = blank(s.width, s.height, 1, s.depth);
                 Img a(s), b(d);
                 a.setRoi(2, 0, 0, s.width, s.height);
                 bothPasses(a, b, [&] { zoxCopy(a.h, b.h); });
                 return d;
               }});
  // The output is sized by the source region, 20x10, while the destination region starts at 9,6.
  // Only 11 columns (9 to 19) and 4 rows (6 to 9) of that region lie inside the raster; the rest
  // of it must stay blank.
  v.push_back({"copy dst-roi", {"copy", "--roi", "3,4,20,10", "--dst-roi", "9,6,20,10"}, [](Raster &s) {
                 Raster d = blank(20, 10, s.channels, s.depth, s.alpha);
                 Img a(s), b(d);
                 a.setRoi(0, 3, 4, 20, 10);
                 b.setRoi(0, 9, 6, 20, 10);
                 bothPasses(a, b, [&] { zoxCopy(a.h, b.h); });
                 return d;
               }});
  for (const char *border : {"clamp", "mirror", "repeat", "fill:77"})
    v.push_back({std::string("blur ") + border,
                 {"blur", "--box", "5x3", "--anchor", "1,2", "--border", border},
                 [border](Raster &s) {
                   Raster d = blank(s.width, s.height, s.channels, s.depth, s.alpha);
                   Img a(s), b(d);
                   const std::string m = border;
                   // Whatever is not one of the three named modes counts as fill, which is how
                   // "fill:77" arrives here with its value still attached.
                   const int32_t mode = m == "clamp"    ? ZOX_BORDER_CLAMP
                                        : m == "mirror" ? ZOX_BORDER_MIRROR
                                        : m == "repeat" ? ZOX_BORDER_REPEAT
                                                        : ZOX_BORDER_FILL;
                   zoxSetBorderMode(a.h, mode, ZOX_EDGE_ALL, mode == ZOX_BORDER_FILL ? 77 : 0);
                   // Box width and height come first, then the anchor's x and y. The off-centre
                   // anchor 1,2 in a 5x3 box would expose swapped axes or a command that ignores
                   // the option.
                   bothPasses(a, b, [&] { zoxBlur(a.h, b.h, 5, 3, 1, 2); });
                   return d;
                 }});
  // The index into this array is passed to the library as its mode number, so the order of the
  // names is part of the test and must not be changed.
  const char *modes[] = {"nearest", "linear", "cubic", "super"};
  for (int m = 0; m < 4; ++m) {
    v.push_back({std::string("decimate ") + modes[m],
                 {"decimate", "--scale", "2/5,1/3", "--mode", modes[m]},
                 [m](Raster &s) {
                   // Integer division rounds the output size down: 73 * 2 / 5 = 29 columns and 52
                   // / 3 = 17 rows. The command has to choose the same size for the comparison to
                   // hold.
                   Raster d = blank(s.width * 2 / 5, s.height / 3, s.channels, s.depth, s.alpha);
                   Img a(s), b(d);
                   bothPasses(a, b, [&] { zoxDecimate(a.h, b.h, 2, 5, 1, 3, m); });
                   return d;
                 }});
    // Super-sampling only shrinks; the other modes enlarge one axis and shrink the other.
    const int32_t rw = m == 3 ? 41 : 101, rh = m == 3 ? 23 : 37;
    v.push_back({std::string("resize ") + modes[m],
                 {"resize", "--size", std::to_string(rw) + "x" + std::to_string(rh), "--mode", modes[m]},
                 [m, rw, rh](Raster &s) {
                   Raster d = blank(rw, rh, s.channels, s.depth, s.alpha);
                   Img a(s), b(d);
                   // Each axis is given as the fraction destination over source, for example
                   // 101/73 across and 37/52 down.
                   bothPasses(a, b, [&] { zoxResize(a.h, b.h, rw, s.width, rh, s.height, m); });
                   return d;
                 }});
  }
  for (int m = 0; m < 3; ++m)
    v.push_back({std::string("decimate-blur ") + modes[m],
                 {"decimate-blur", "--scale", "1/2", "--box", "3x5", "--mode", modes[m]},
                 [m](Raster &s) {
                   // Rounded down as well: a 73x52 source gives 36x26. The loop stops at three
                   // modes, so "super" is not combined with the blur.
                   Raster d = blank(s.width / 2, s.height / 2, s.channels, s.depth, s.alpha);
                   Img a(s), b(d);
                   bothPasses(a, b, [&] { zoxDecimateBlur(a.h, b.h, 1, 2, 1, 2, m, 3, 5); });
                   return d;
                 }});
  v.push_back(
      {"warp quad antialias",
       {"warp", "--quad", "6,4,70,1.5,66,50,3,44", "--antialias", "--mode", "cubic"},
       [](Raster &s) {
         Raster d = blank(s.width, s.height, s.channels, s.depth, s.alpha);
         Img a(s), b(d);
         const double q[4][2] = {{6, 4}, {70, 1.5}, {66, 50}, {3, 44}};
         // The 0 goes with the default direction of the quad; the next row passes 1 for
         // --to-source. Antialiasing is a flag or'ed into the interpolation mode, not a separate
         // argument.
         bothPasses(a, b, [&] { zoxWarpPerspectiveQ(a.h, b.h, q, 0, ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS); });
         return d;
       }});
  v.push_back(
      {"warp quad to-source",
       {"warp", "--quad", "2,3,60,0,70,50,0,40", "--to-source", "--size", "50x30", "--mode", "nearest"},
       [](Raster &s) {
         // --size sets the output apart from the source here, while the other two warp rows expect
         // the source's own size.
         Raster d = blank(50, 30, s.channels, s.depth, s.alpha);
         Img a(s), b(d);
         const double q[4][2] = {{2, 3}, {60, 0}, {70, 50}, {0, 40}};
         bothPasses(a, b, [&] { zoxWarpPerspectiveQ(a.h, b.h, q, 1, ZOX_INTER_NN); });
         return d;
       }});
  // The nine numbers fill the matrix row by row. No --mode is given, so this row also pins linear
  // interpolation as the command's default.
  v.push_back({"warp matrix", {"warp", "--matrix", "0.9,0.1,3,-0.05,1.1,2,0.0005,0.001,1"}, [](Raster &s) {
                 Raster d = blank(s.width, s.height, s.channels, s.depth, s.alpha);
                 Img a(s), b(d);
                 const double c[3][3] = {{0.9, 0.1, 3}, {-0.05, 1.1, 2}, {0.0005, 0.001, 1}};
                 bothPasses(a, b, [&] { zoxWarpPerspective(a.h, b.h, c, 0, ZOX_INTER_LINEAR); });
                 return d;
               }});
  return v;
}

TEST_F(Cli, EverySubcommandEqualsTheLibraryCallOnTheDecodedPixels) {
  struct Input {
    const char *file;
    Raster pixels;
  };
  // Together the inputs cover one, three and four channels and 16-bit and 32-bit samples. 73 is
  // odd and 52 is not a multiple of 3, so the scaled sizes have to round.
  std::vector<Input> inputs = {{"rgb.png", gradient(73, 52, 3)},
                               {"gray16.png", noise(73, 52, 1, 16, 7)},
                               {"rgba.png", noise(73, 52, 4, 8, 8, true)},
                               {"float.tif", noise(73, 52, 3, 32, 9)}};
  for (Input &in : inputs) {
    write(in.file, in.pixels);
    // The source is decoded again for each row, so nothing a reference call does to its raster
    // reaches the next row.
    for (const OpCase &c : opCases()) {
      if (c.name == "copy channel" && in.pixels.channels < 2) continue;  // refused: see the bad-input table
      SCOPED_TRACE(std::string(in.file) + ": " + c.name);
      // Decoded through the command's reader: the library sees what the command sees.
      Raster src = read(in.file);
      // PNG has no 32-bit float samples, so the float input is written to a TIFF.
      const std::string out = in.pixels.depth == 32 ? "out.tif" : "out.png";
      std::vector<std::string> args = c.args;
      args.push_back(in.file);
      args.push_back(out);
      const CommandRun r = zox(args);
      // Fatal, because after a failed run the output read below would be absent or left over from
      // the previous row.
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
      const Raster expected = c.reference(src);
      EXPECT_TRUE(sameBytes(expected, read(out)));
    }
  }
}

TEST_F(Cli, MaskAndOntoWriteOnlyWhereTheMaskAllows) {
  Raster src = gradient(40, 30, 3), base = noise(40, 30, 3, 8, 3), mask;
  mask.allocate(40, 30, 1, 8);
  // Checkerboard cells 5 wide and 3 high. Five does not divide 8, so the cell edges fall inside
  // bytes of the packed mask built further down.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) mask.row(y)[x] = (x / 5 + y / 3) % 2 ? 255 : 0;
  write("src.png", src);
  write("base.png", base);
  write("mask.png", mask);
  for (const char *op : {"copy", "blur"}) {
    SCOPED_TRACE(op);
    std::vector<std::string> args{op,          "--mask",    "mask.png", "--onto",   "base.png",
                                  "--dst-roi", "2,3,30,20", "--roi",    "4,1,30,20"};
    // The box is an option of blur alone and has to go in before the two file names.
    if (std::string(op) == "blur") args.insert(args.end(), {"--box", "3x3"});
    args.insert(args.end(), {"src.png", "out.png"});
    const CommandRun r = zox(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const Raster out = read("out.png");
    // Independent of the library: outside the mask or the region the base image stays.
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        // The region 2,3,30,20 covers columns 2 to 31 and rows 3 to 22; a pixel may change only if
        // it is inside and its mask sample is nonzero.
        const bool writable = mask.row(y)[x] && x >= 2 && x < 32 && y >= 3 && y < 23;
        if (!writable) {
          ASSERT_EQ(std::memcmp(out.row(y) + 3 * x, base.row(y) + 3 * x, 3), 0) << x << "," << y;
        }
      }
    // And the whole equals the library with the same mask image.
    Raster s = read("src.png"), d = read("base.png");
    Raster bits;
    // One bit per pixel: 40 columns need 5 bytes, padded to 8 by the header's 4-byte row
    // alignment, for 30 rows.
    bits.data.assign(size_t(30 * 8), 0);
    // The leftmost pixel takes the highest bit. Column 10 sets bit 0x80 >> 2 = 0x20 in byte 1 of
    // its row.
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (mask.row(y)[x]) bits.data[size_t(y * 8 + x / 8)] |= uint8_t(0x80 >> (x % 8));
    ZoxImage *m = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", "G   ", 0, 0, 4, 40, 30, nullptr, nullptr,
                                       0, nullptr);
    // The bits were packed with 8 bytes per row; with any other step the library would read the
    // mask rows from the wrong places.
    ASSERT_EQ(m->widthStep, 8);
    // The header only borrows the vector's storage, so the vector must outlive the library call.
    m->imageData = bits.data.data();
    ZoxROI mroi;
    // The mask gets the same rectangle as the destination, so each mask bit governs the
    // destination pixel at its own coordinates.
    zoxSetROI(&mroi, 0, 2, 3, 30, 20);
    m->roi = &mroi;
    Img a(s), b(d);
    // The two regions have equal size but different origins: source pixel (4,1) lands on
    // destination pixel (2,3).
    a.setRoi(0, 4, 1, 30, 20);
    b.setRoi(0, 2, 3, 30, 20);
    // The mask hangs on the destination image, and d starts as the base image, which makes it the
    // counterpart of --onto.
    b.h->maskImage = m;
    if (std::string(op) == "copy")
      libraryCall([&] { zoxCopy(a.h, b.h); });
    else
      libraryCall([&] { zoxBlur(a.h, b.h, 3, 3, 1, 1); });
    zoxDeallocateHeader(m);
    EXPECT_TRUE(sameBytes(d, out));
  }
}

TEST_F(Cli, AlphaGoesThroughTheOperationAloneAndAFreshOutputIsOpaqueOtherwise) {
  Raster src = noise(20, 10, 4, 8, 5, true);
  write("a.png", src);
  // Without a channel of interest: colour in one call, then alpha as the channel of interest.
  ASSERT_EQ(zox({"blur", "--box", "3x3", "a.png", "b.png"}).code, 0);
  Raster s = read("a.png");
  // Both library calls below write into this one raster, the first its colour and the second its
  // alpha.
  Raster d = blank(20, 10, 4, 8, true);
  {
    Img a(s), b(d);
    libraryCall([&] { zoxBlur(a.h, b.h, 3, 3, 1, 1); });
    // Channel 4 is alpha. It is selected on both images, so the repeated blur reads and writes
    // alpha alone and leaves the colour from the first call in place.
    a.setRoi(4, 0, 0, 20, 10);
    b.setRoi(4, 0, 0, 20, 10);
    libraryCall([&] { zoxBlur(a.h, b.h, 3, 3, 1, 1); });
  }
  EXPECT_TRUE(sameBytes(d, read("b.png")));
  // The second call really changed alpha: noise blurred is not noise.
  int changed = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) changed += d.row(y)[4 * x + 3] != s.row(y)[4 * x + 3];
  // More than half of the 200 pixels must differ; all of them cannot be demanded, because a
  // blurred value may happen to equal the original.
  EXPECT_GT(changed, 100);
  // With --coi 1 only red is written; alpha of the fresh output is opaque, green and blue zero.
  ASSERT_EQ(zox({"blur", "--box", "3x3", "--coi", "1", "a.png", "c.png"}).code, 0);
  const Raster c = read("c.png");
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      ASSERT_EQ(c.row(y)[4 * x + 3], 255);
      ASSERT_EQ(c.row(y)[4 * x + 1], 0);
      // Red blurred alone must equal red from the blur of all colours, so the earlier result
      // serves as the reference.
      ASSERT_EQ(c.row(y)[4 * x + 0], d.row(y)[4 * x + 0]);
    }
}

TEST_F(Cli, Yuv2RgbFromInterleavedAndStackedPlanesEqualsTheLibrary) {
  for (int32_t depth : {8, 16}) {
    SCOPED_TRACE(depth);
    Raster yuv = noise(33, 17, 3, depth, 11);
    const std::string ext = depth == 8 ? "png" : "tif";
    write("yuv." + ext, yuv);
    ASSERT_EQ(zox({"yuv2rgb", "yuv." + ext, "rgb.png"}).code, 0);
    Raster d = blank(33, 17, 3, depth);
    {
      Img a(yuv, "YUV ", "YUV "), b(d, "RGB ", "RGB ");
      libraryCall([&] { zoxYUV2RGB(a.h, b.h); });
    }
    EXPECT_TRUE(sameBytes(d, read("rgb.png")));
    // Stacked planes: one gray image, Y rows then U rows then V rows.
    Raster stacked = noise(33, 17 * 3, 1, depth, 12);
    write("planes." + ext, stacked);
    const CommandRun r = zox({"yuv2rgb", "--planar", "planes." + ext, "rgb2.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The same samples seen as three planes of 17 rows: row y of plane c is row 17 * c + y of the
    // gray image, so U begins at row 17 and V at row 34.
    Raster planes = stacked;
    planes.height = 17;
    planes.channels = 3;
    planes.planar = true;
    Raster d2;
    // The last argument makes the reference planar at 16 bits and interleaved at 8, so the two
    // depths go through different library layouts.
    d2.allocate(33, 17, 3, depth, false, depth != 8);
    {
      Img a(planes, "YUV ", "YUV "), b(d2, "RGB ", "RGB ");
      libraryCall([&] { zoxYUV2RGB(a.h, b.h); });
    }
    // The command writes pixel order; compare sample by sample.
    const Raster got = read("rgb2.png");
    const int sb = depth / 8;
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 33; ++x)
        for (int c = 0; c < 3; ++c) {
          // Finds the sample in either layout. For 16-bit samples, x = 4 and c = 1 is byte 8 of
          // plane 1's row, or byte 26 of an interleaved row.
          const uint8_t *want = d2.planar ? d2.row(y, c) + x * sb : d2.row(y) + (x * 3 + c) * sb;
          ASSERT_EQ(std::memcmp(got.row(y) + (x * 3 + c) * sb, want, size_t(sb)), 0)
              << x << "," << y << "," << c;
        }
  }
}

TEST_F(Cli, ThreadedRunEqualsSingleThreaded) {
  write("a.png", noise(301, 203, 3, 8, 4));
  for (const std::vector<std::string> &op :
       {std::vector<std::string>{"blur", "--box", "9x9"},
        {"resize", "--scale", "1/3", "--mode", "super"},
        {"warp", "--quad", "10,4,290,0,280,190,2,180", "--mode", "cubic"}}) {
    // The two runs differ only in output name and thread count, so any difference in bytes comes
    // from how the work was divided.
    std::vector<std::string> a = op, b = op;
    a.insert(a.end(), {"a.png", "one.png", "--threads", "1"});
    b.insert(b.end(), {"a.png", "four.png", "--threads", "4"});
    ASSERT_EQ(zox(a).code, 0);
    ASSERT_EQ(zox(b).code, 0);
    EXPECT_TRUE(sameBytes(read("one.png"), read("four.png"))) << op[0];
  }
}

}  // namespace
}  // namespace zoxclitest
