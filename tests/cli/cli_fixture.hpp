// The zox command's test fixture: running the built command in a scratch folder, writing and reading its
// files, pixels to feed it, and the library calls its results are compared with.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "image_io.hpp"
#include "zox.h"

extern char **environ;

namespace zoxclitest {

using zoxcli::Format;
using zoxcli::Raster;

// ---- running the command --------------------------------------------------------------------------------
struct CommandRun {
  int code = -1;
  std::string out, err;
  int64_t peakRss = 0;  // bytes
};

std::string slurp(const std::string &path);

// Runs the command with `args` inside `dir` (relative names as a user would give them), the environment
// extended by `env`; its output goes to files next to `dir`. A sanitizer report in its stderr fails the test.
CommandRun runZox(const std::vector<std::string> &args, const std::string &dir,
                  const std::vector<std::string> &env = {});

// The names in `dir` (without . and ..).
std::set<std::string> listDir(const std::string &dir);

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zox-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ + "/work";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (std::getenv("ZOX_TEST_KEEP")) return;  // leave the files for a look
    const std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  CommandRun zox(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    return runZox(args, dir_, env);
  }
  void write(const std::string &name, const Raster &r, int32_t tile = 0,
             const std::string &compression = "deflate") {
    zoxcli::WriteOptions o;
    o.tileSize = tile;
    o.tiffCompression = compression;
    zoxcli::writeImage(path(name), zoxcli::formatForOutput(name), r, o);
  }
  void writeBytes(const std::string &name, const std::string &bytes) {
    std::ofstream f(path(name), std::ios::binary);
    f << bytes;
  }
  Raster read(const std::string &name) { return zoxcli::readImage(path(name)); }
  std::string root_, dir_;
};

// ---- pixels ---------------------------------------------------------------------------------------------
Raster noise(int32_t w, int32_t h, int32_t ch, int32_t depth, uint32_t seed, bool alpha = false);
// A smooth picture (blurs and warps of noise hide little, but smooth content shows position errors too).
Raster gradient(int32_t w, int32_t h, int32_t ch);
// Equal shape and processed bytes; a failure names the first differing row and byte.
::testing::AssertionResult sameBytes(const Raster &a, const Raster &b);
// A fresh output as the command makes it: zeros, an alpha channel opaque.
Raster blank(int32_t w, int32_t h, int32_t ch, int32_t depth, bool alpha = false);

// ---- the library on decoded pixels ----------------------------------------------------------------------
struct Img {
  ZoxImage *h = nullptr;
  ZoxROI roi{};
  explicit Img(Raster &r, const char *model = nullptr, const char *seq = nullptr) {
    static const char *models[] = {"", "GRAY", "GRAY", "RGB ", "RGBA"};
    static const char *seqs[] = {"", "G   ", "GA  ", "RGB ", "RGBA"};
    h = zoxCreateImageHeader(r.channels, r.alpha ? r.channels : 0, r.depth,
                             model ? model : models[r.channels], seq ? seq : seqs[r.channels],
                             r.planar ? ZOX_PLANAR : ZOX_INTERLEAVED, 0, 4, r.width, r.height, nullptr,
                             nullptr, 0, nullptr);
    h->imageData = r.data.data();
  }
  ~Img() { zoxDeallocateHeader(h); }
  Img &setRoi(int32_t coi, int32_t x, int32_t y, int32_t w, int32_t hh) {
    zoxSetROI(&roi, coi, x, y, w, hh);
    h->roi = &roi;
    return *this;
  }
};

// Runs `f` with a fresh status and asserts that the library reported nothing.
void libraryCall(const std::function<void()> &f);

// The call, then (when both images have alpha and no channel of interest) the same call with the alpha
// channel as the channel of interest of both: what the command documents for alpha.
void bothPasses(Img &a, Img &b, const std::function<void()> &f);

// TIFFs written here with libtiff directly: separate planes (strips and tiles) and a sample kind the
// command does not take.
// The image is 40 x 24 with 3 samples per pixel; `sample` gives each sample's low byte.
void writeTiffByHand(const std::string &file, uint16_t planar, uint32_t tile, uint16_t bits, uint16_t format,
                     const std::function<uint8_t(int x, int y, int c)> &sample);

}  // namespace zoxclitest
