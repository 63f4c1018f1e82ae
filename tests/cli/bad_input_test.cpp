// Bad inputs and command lines: each gives its exit code and a message naming the file and the problem,
// leaves nothing behind, and randomly damaged files never crash the command.
#include <tiffio.h>

#include <random>

#include "cli_fixture.hpp"

namespace zoxclitest {
namespace {

// ---- bad inputs: exit code, a message naming the file and the problem, nothing left behind ---------------
TEST_F(Cli, BadInputsGiveTheirExitCodeAndMessageAndLeaveNoOutput) {
  // Good files to damage.
  write("good.png", gradient(64, 48, 3));
  write("good.jpg", gradient(64, 48, 3));
  write("good.tif", gradient(64, 48, 3), 16);
  write("strips.tif", gradient(64, 48, 3));
  // The three gray images each suit one role and break another: mask16.png has the right size but
  // 16-bit samples, mask_small.png has 8 bits but is only 32 wide, and gray.png has one channel
  // where --onto and yuv2rgb need three.
  write("mask16.png", noise(64, 48, 1, 16, 1));
  write("mask_small.png", noise(32, 48, 1, 8, 1));
  write("gray.png", noise(64, 48, 1, 8, 1));
  // Tile size 0 makes the helper write strips. The file is well formed, so its refusal must be
  // "unsupported" (4) and not "unreadable" (3).
  writeTiffByHand(path("signed.tif"), PLANARCONFIG_CONTIG, 0, 16, SAMPLEFORMAT_INT,
                  [](int x, int, int) { return uint8_t(x); });
  // Noise hardly compresses, so the file stays near its 256 * 256 * 3 = 196608 bytes of samples.
  // That leaves ample room for 4000 garbage bytes after the middle without reaching the directory.
  write("deflate.tif", noise(256, 256, 3, 8, 5), 32);
  const std::string png = slurp(path("good.png")), jpg = slurp(path("good.jpg")),
                    tif = slurp(path("good.tif"));
  std::string damaged = slurp(path("deflate.tif"));
  // Tiles come first in the file, the directory last: garbage in the middle hits compressed tile data.
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4000; ++i) damaged[i] = char(i * 37);
  writeBytes("damaged.tif", damaged);
  std::string badCrc = png;
  // XOR with a nonzero value changes the byte whatever it held, and the length stays the same, so
  // this case is distinct from the truncated one.
  badCrc[40] = char(badCrc[40] ^ 0x55);  // inside the IDAT chunk
  // Half a file keeps its signature, so the reader takes it for a PNG and fails later than it does
  // on text.png.
  writeBytes("truncated.png", png.substr(0, png.size() / 2));
  writeBytes("crc.png", badCrc);
  writeBytes("truncated.jpg", jpg.substr(0, jpg.size() / 2));
  // The filler has no 0xFF byte, so no JPEG marker, not even the end of the image, follows the
  // first 200 bytes.
  writeBytes("garbage.jpg", jpg.substr(0, 200) + std::string(400, '\x37'));
  writeBytes("truncated.tif", tif.substr(0, tif.size() / 2));
  writeBytes("empty.png", "");
  writeBytes("text.png", "this is not an image\n");
  // A valid image of the text kind, which is why it expects code 4 while the damaged PNM files
  // expect 3.
  writeBytes("p3.ppm", "P3\n1 1\n255\n1 2 3\n");
  // The header promises 4 * 4 = 16 sample bytes and two follow.
  writeBytes("short.pgm", "P5\n4 4\n255\n\x01\x02");
  // The zero sample is appended as a char because a zero inside the literal would end the string
  // there.
  writeBytes("maxval.pgm", std::string("P5\n1 1\n0\n") + '\0');
  writeBytes("header.pgm", "P5\n4 x\n255\n");
  struct Case {
    std::vector<std::string> args;
    // As the table uses them: 1 is a refusal by the library, 2 a wrong command line, 3 an
    // unreadable input, 4 an unsupported kind of input, 5 an image that does not suit its role,
    // and 6 an output that cannot hold the samples or be written.
    int code;
    // Needs to appear somewhere in the error output, so a case can give just the part that
    // matters; the truncated TIFF gives only its name.
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"copy", "missing.png", "o.png"}, 3, "missing.png: cannot open"},
      {{"copy", "empty.png", "o.png"}, 3, "empty.png: empty file"},
      {{"copy", "text.png", "o.png"}, 3, "text.png: not an image file"},
      {{"copy", "truncated.png", "o.png"}, 3, "truncated.png: truncated PNG"},
      {{"copy", "crc.png", "o.png"}, 3, "crc.png: corrupt PNG"},
      {{"copy", "truncated.jpg", "o.png"}, 3, "truncated.jpg: corrupt or truncated JPEG"},
      {{"copy", "garbage.jpg", "o.png"}, 3, "garbage.jpg: corrupt or truncated JPEG"},
      {{"copy", "truncated.tif", "o.png"}, 3, "truncated.tif"},
      {{"blur", "--box", "3x3", "truncated.tif", "o.tif"}, 3, "truncated.tif"},
      {{"copy", "short.pgm", "o.png"}, 3, "short.pgm: truncated PNM"},
      {{"copy", "maxval.pgm", "o.png"}, 3, "maxval.pgm: PNM maxval 0"},
      {{"copy", "header.pgm", "o.png"}, 3, "header.pgm: damaged PNM header"},
      {{"copy", "p3.ppm", "o.png"}, 4, "p3.ppm: PNM type P3 is not handled"},
      {{"copy", "signed.tif", "o.png"}, 4, "signed.tif: TIFF with 16-bit signed samples"},
      {{"blur", "--box", "3x3", "damaged.tif", "o.tif"}, 3, "damaged.tif: damaged tile at"},
      {{"blur", "--box", "3x3", "damaged.tif", "o.png"}, 3, "damaged.tif: damaged tile at"},
      {{"copy", "damaged.tif", "o.png", "--in-memory"}, 3, "damaged.tif: damaged tile at"},
      {{"blur", "--box", "3x3", "--mask", "mask16.png", "good.png", "o.png"},
       5,
       "mask16.png: a mask must be an 8-bit gray"},
      {{"blur", "--box", "3x3", "--mask", "mask_small.png", "good.png", "o.png"},
       5,
       "mask_small.png: mask is 32x48"},
      {{"copy", "--onto", "gray.png", "good.png", "o.png"},
       5,
       "gray.png: --onto image is 64x48, 1 channel(s)"},
      {{"blur", "--box", "3x3", "--mask", "good.png", "good.png", "o.png"},
       5,
       "good.png: a mask must be an 8-bit gray"},
      {{"yuv2rgb", "gray.png", "o.png"}, 5, "gray.png: YUV input needs 3 channels"},
      {{"yuv2rgb", "--planar", "good.png", "o.png"}, 5, "--planar input must be one gray image"},
      {{"copy", "good.png", "o.jpg", "--depth", "16"}, 6, "JPEG holds 8-bit samples only"},
      {{"copy", "good.tif", "o.png", "--depth", "32f"}, 6, "PNG holds no floating-point samples"},
      {{"copy", "good.png", "nofolder/o.png"}, 6, "nofolder/o.png: cannot write in its folder"},
      // The library's own refusals: its report and a plain explanation.
      {{"blur", "--box", "3x3", "--anchor", "3,0", "good.png", "o.png"}, 1, "zoxBlur reported -5"},
      {{"decimate", "--scale", "3/2", "good.png", "o.png"}, 1, "Decimate reported"},
      {{"warp", "--quad", "0,0,10,10,20,20,30,30", "good.png", "o.png"}, 1, "Quadrangle is degenerate"},
      {{"yuv2rgb", "--roi", "0,0,8,8", "good.png", "o.png"}, 1, "src & dst roi must be NULL"},
      {{"copy", "--dst-roi", "0,0,0,8", "good.png", "o.png"}, 1, "zoxCopy reported -25"},
      {{"copy", "--roi", "0,0,0,8", "good.png", "o.png"}, 1, "zoxCreateImageHeader reported -10"},
      {{"copy", "--coi", "5", "good.png", "o.png"}, 1, "zoxCopy reported -24"},
      // Usage.
      {{"blur", "good.png", "o.png"}, 2, "blur needs --box"},
      {{"resize", "--scale", "1/0", "good.png", "o.png"}, 2, "--scale: factors must be positive"},
      {{"resize", "--mode", "bicubic", "--scale", "1/2", "good.png", "o.png"}, 2, "--mode: 'bicubic'"},
      {{"copy", "--bogus", "good.png", "o.png"}, 2, "unknown option --bogus"},
      {{"copy", "good.png", "o.bmp"}, 2, "unknown output extension"},
      {{"copy", "good.png", "o.png", "--tile", "16"}, 2, "tiled output must be a .tif"},
      {{"frobnicate", "good.png"}, 2, "unknown command 'frobnicate'"},
  };
  // Taken after the inputs are written and before the first run, so it holds the inputs and no
  // output. A file left behind by one case also fails the cases after it, so look at the first
  // failure.
  const std::set<std::string> before = listDir(dir_);
  for (const Case &c : cases) {
    std::string trace;
    for (const auto &a : c.args) trace += a + " ";
    // The checks below do not stop the loop, and this trace tells which command line a failure
    // belongs to.
    SCOPED_TRACE(trace);
    const CommandRun r = zox(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(listDir(dir_), before) << "an output or temporary was left behind";
  }
}

// Files with random bytes changed: every run ends with an exit code of its own (done, unreadable or
// unsupported), never with a signal, and leaves nothing behind when it fails.
TEST_F(Cli, RandomlyDamagedFilesNeverCrashTheCommand) {
  write("a.png", noise(40, 30, 3, 8, 1));
  write("a.jpg", gradient(40, 30, 3));
  write("a.ppm", noise(40, 30, 3, 16, 2));
  write("a.tif", noise(40, 30, 4, 8, 3, true), 16);
  write("b.tif", noise(40, 30, 1, 32, 4));
  // The seed is fixed, so a mutation number from a failure message gives the same damaged file on
  // the next run.
  std::mt19937 g(99);
  for (const char *name : {"a.png", "a.jpg", "a.ppm", "a.tif", "b.tif"}) {
    const std::string good = slurp(path(name));
    const std::string ext = std::string(name).substr(std::string(name).rfind('.'));
    for (int k = 0; k < 40; ++k) {
      std::string bad = good;
      // One to eight bytes are replaced. A new value may equal the old one or hit a pixel
      // harmlessly, so success is an accepted outcome.
      const int changes = 1 + int(g() % 8);
      for (int i = 0; i < changes; ++i) bad[g() % bad.size()] = char(g());
      // This cuts k = 4, 9, ... 39, eight of the 40 copies, to anything from 0 bytes to one less
      // than the full length.
      if (k % 5 == 4) bad.resize(g() % bad.size());  // some also cut short
      writeBytes("bad" + ext, bad);
      const CommandRun r = zox({"blur", "--box", "3x3", "bad" + ext, "out.tif"});
      SCOPED_TRACE(std::string(name) + " mutation " + std::to_string(k) + ": " + r.err);
      // runZox turns a signal into 128 plus its number, so a segmentation fault arrives as 139 and
      // fails here. Codes 2, 5 and 6 fail as well, since the command line is correct.
      ASSERT_TRUE(r.code == 0 || r.code == 1 || r.code == 3 || r.code == 4) << r.code;
      // A sanitizer fault also exits with 1, so the code alone is not enough; the text must show
      // that the library refused the image.
      if (r.code == 1) EXPECT_NE(r.err.find(" reported "), std::string::npos);  // the library's report
      if (r.code != 0) {
        EXPECT_NE(r.err.find("bad" + ext), std::string::npos);
        // This holds only because out.tif is removed at the end of each turn; otherwise the output
        // of an earlier success would be found here.
        EXPECT_EQ(listDir(dir_).count("out.tif"), 0u);
      }
      ::unlink(path("out.tif").c_str());
    }
  }
  // No temporaries or scratch files anywhere.
  for (const std::string &f : listDir(dir_)) EXPECT_EQ(f.find(".zox"), std::string::npos) << f;
}

}  // namespace
}  // namespace zoxclitest
