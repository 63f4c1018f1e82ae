// The zox command's test fixture: the command runner, pixels, and the library calls to compare with.
#include "cli_fixture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstring>
#include <random>
#include <sstream>

namespace zoxclitest {

// Reads in binary so that image bytes arrive unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the command in `dir` with its output sent to files, waits for it, and returns exit code,
// peak memory and both texts. The working directory belongs to the whole process, so two runs must
// not overlap in threads.
CommandRun runZox(const std::vector<std::string> &args, const std::string &dir,
                  const std::vector<std::string> &env) {
  std::vector<std::string> all{ZOX_COMMAND};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers refer into `all`, which must not grow from here on, as growth could move the
  // strings. The same holds for envStore and envp.
  for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char **e = environ; *e; ++e) envStore.push_back(*e);
  for (const auto &e : env) envStore.push_back(e);
  std::vector<char *> envp;
  for (auto &e : envStore) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  // These lie beside `dir`, not in it, so listDir does not count them as leftovers. `dir` has to
  // be absolute: the child opens the paths from inside `dir`, while slurp reads them after the
  // change back.
  const std::string outPath = dir + "/../stdout.txt", errPath = dir + "/../stderr.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  CommandRun r;
  // CommandRun inside `dir` so relative file names are used as a user would.
  const std::string cwd = [] {
    char b[4096];
    return std::string(getcwd(b, sizeof b) ? b : ".");
  }();
  // The child inherits this directory. posix_spawn does not search PATH, so a relative command
  // path would be resolved from here as well.
  if (chdir(dir.c_str()) != 0) return r;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  if (chdir(cwd.c_str()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  rusage u{};
  // wait4 reports the resource use of this one child, where getrusage would mix in the children of
  // earlier runs.
  wait4(pid, &status, 0, &u);
  // Death by a signal becomes 128 plus its number, as in a shell, so signal 11 gives 139.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux gives ru_maxrss in units of 1024 bytes; peakRss is in bytes.
  r.peakRss = int64_t(u.ru_maxrss) * 1024;
  r.out = slurp(outPath);
  r.err = slurp(errPath);
  // Under the sanitizer builds a fault in the command ends it with a report (and exit code 1).
  if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
    ADD_FAILURE() << "the command faulted:\n" << r.err;
  return r;
}

// The set sorts the names, so two listings compare equal whatever order readdir used. A folder
// that cannot be opened gives an empty set.
std::set<std::string> listDir(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

Raster noise(int32_t w, int32_t h, int32_t ch, int32_t depth, uint32_t seed, bool alpha) {
  Raster r;
  r.allocate(w, h, ch, depth, alpha);
  // The same seed and shape repeat the same bytes, so a test can build its input twice instead of
  // keeping it.
  std::mt19937 g(seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *row = r.row(y);
    if (depth == zoxcli::kDepth32F) {
      std::uniform_real_distribution<float> d(0.0f, 1.0f);
      for (int64_t i = 0; i < int64_t(w) * ch; ++i) {
        const float f = d(g);
        std::memcpy(row + 4 * i, &f, 4);
      }
    } else {
      for (int64_t i = 0; i < r.rowBytes(); ++i) row[i] = uint8_t(g());
    }
  }
  return r;
}

// A repeatable pattern that wraps at 256. Pixel (10, 4) of channel 1 is 30 + 20 + 80 + 40 % 7 =
// 135.
Raster gradient(int32_t w, int32_t h, int32_t ch) {
  Raster r;
  r.allocate(w, h, ch, zoxcli::kDepth8U);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        r.row(y)[x * ch + c] = uint8_t((x * 3 + y * 5 + c * 80 + (x * y) % 7) & 255);
  return r;
}

::testing::AssertionResult sameBytes(const Raster &a, const Raster &b) {
  // Compared first because the row comparison below is sized by `a` alone and would run past a
  // smaller `b`.
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.depth != b.depth)
    return ::testing::AssertionFailure()
           << "shape " << a.width << "x" << a.height << "x" << a.channels << " d" << a.depth << " vs "
           << b.width << "x" << b.height << "x" << b.channels << " d" << b.depth;
  for (int32_t y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.rowBytes())) != 0) {
      // Reached only when the rows differ, so this scan finds a byte and returns.
      for (int64_t i = 0; i < a.rowBytes(); ++i)
        if (a.row(y)[i] != b.row(y)[i])
          return ::testing::AssertionFailure() << "first difference in row " << y << " byte " << i << ": "
                                               << int(a.row(y)[i]) << " vs " << int(b.row(y)[i]);
    }
  return ::testing::AssertionSuccess();
}

// With alpha, a destination starts out opaque, so a call that leaves alpha alone still gives an
// opaque result to compare with.
Raster blank(int32_t w, int32_t h, int32_t ch, int32_t depth, bool alpha) {
  Raster r;
  r.allocate(w, h, ch, depth, alpha);
  if (alpha)
    for (int32_t y = 0; y < h; ++y) zoxcli::fillOpaqueAlpha(r.row(y), w, ch, depth);
  return r;
}

namespace {

std::vector<std::string> gReports;
int32_t ZOX_STDCALL record(int32_t status, const char *fn, const char *ctx, const char *, int32_t) {
  gReports.push_back(std::string(fn) + ": " + std::to_string(status) + " " + ctx);
  return status;
}

}  // namespace

// Requires that f makes no report and leaves status 0. Both are cleared first, so earlier failures
// do not count. The assertions leave only this function; the caller goes on.
void libraryCall(const std::function<void()> &f) {
  zoxRedirectError(record);
  gReports.clear();
  zoxSetErrorStatus(0);
  f();
  ASSERT_TRUE(gReports.empty()) << gReports[0];
  ASSERT_EQ(zoxGetErrorStatus(), 0);
}

// Runs f once as given and then, if both images have alpha and neither selects a channel, again
// for the alpha channel alone.
void bothPasses(Img &a, Img &b, const std::function<void()> &f) {
  libraryCall(f);
  const bool coi = (a.h->roi && a.h->roi->coi) || (b.h->roi && b.h->roi->coi);
  if (!a.h->alphaChannel || !b.h->alphaChannel || coi) return;
  for (Img *i : {&a, &b}) {
    // The channel is selected through the region, so an image without one gets a region covering
    // all of it. Both images keep region and channel after the return.
    if (!i->h->roi) i->setRoi(0, 0, 0, i->h->width, i->h->height);
    // Channels count from 1, as 0 means no selection, so nChannels selects the last: 4 in a
    // four-channel image.
    i->roi.coi = i->h->nChannels;
  }
  libraryCall(f);
}

// Writes a 40x24 RGB file straight through libtiff, so tests can choose layouts and sample formats
// freely. `sample` gives the value for a column, row and channel; `tile` 0 means strips of 5 rows,
// the last holding 4.
void writeTiffByHand(const std::string &file, uint16_t planar, uint32_t tile, uint16_t bits, uint16_t format,
                     const std::function<uint8_t(int x, int y, int c)> &sample) {
  TIFF *t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  const uint32_t w = 40, h = 24;
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const int per = separate ? 1 : 3, sb = bits / 8;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
  if (tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(5));
  }
  // Samples go into the low byte; 16-bit samples of this helper are small values.
  for (int p = 0; p < (separate ? 3 : 1); ++p) {
    if (tile) {
      // One buffer serves all tiles of a plane: with tile 16, 8-bit and contiguous, 16 * 16 * 3 =
      // 768 bytes.
      std::vector<uint8_t> buf(size_t(tile * tile * per * sb));
      for (uint32_t ty = 0; ty < h; ty += tile)
        for (uint32_t tx = 0; tx < w; tx += tile) {
          // Tiles are written whole even at the edge. With tile 16 the one at column 32 has 8 real
          // columns, and without this the rest would keep samples of the tile before.
          std::fill(buf.begin(), buf.end(), 0);
          for (uint32_t j = 0; j < tile && ty + j < h; ++j)
            for (uint32_t i = 0; i < tile && tx + i < w; ++i)
              for (int c = 0; c < per; ++c)
                buf[((j * tile + i) * per + c) * sb] = sample(int(tx + i), int(ty + j), separate ? p : c);
          ASSERT_GE(TIFFWriteTile(t, buf.data(), tx, ty, 0, uint16_t(p)), 0);
        }
    } else {
      // Only every sb-th byte is ever set, so the upper bytes keep this zero. At 16 bits,
      // contiguous, channel 2 of column 1 goes to byte (1 * 3 + 2) * 2 = 10.
      std::vector<uint8_t> row(size_t(w * per * sb), 0);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x)
          for (int c = 0; c < per; ++c) row[(x * per + c) * sb] = sample(int(x), int(y), separate ? p : c);
        ASSERT_GE(TIFFWriteScanline(t, row.data(), y, uint16_t(p)), 0);
      }
    }
  }
  // Closing writes out the directory, without which the file cannot be read.
  TIFFClose(t);
}

}  // namespace zoxclitest
