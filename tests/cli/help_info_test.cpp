// The command's help texts and zox info.
#include "cli_fixture.hpp"

namespace zoxclitest {
namespace {

TEST_F(Cli, HelpListsEveryCommandAndEveryOption) {
  const CommandRun all = zox({"--help"});
  ASSERT_EQ(all.code, 0);
  // The two spaces before and one space after each name make it match as a whole word:
  // "decimate-blur" in the help cannot stand in for a missing "blur" or "decimate".
  for (const char *c :
       {"info", "copy", "blur", "decimate", "resize", "decimate-blur", "warp", "yuv2rgb", "chart"})
    EXPECT_NE(all.out.find(std::string("  ") + c + " "), std::string::npos) << c;
  EXPECT_NE(all.out.find("Exit codes"), std::string::npos);
  const CommandRun warp = zox({"warp", "--help"});
  ASSERT_EQ(warp.code, 0);
  for (const char *o : {"--matrix", "--quad", "--to-source", "--antialias", "--mode", "--roi", "--dst-roi",
                        "--threads", "--tile", "--quiet", "--progress"})
    EXPECT_NE(warp.out.find(o), std::string::npos) << o;
  // This test writes no x.tif, so info has nothing to open and must exit with 3.
  const CommandRun info = zox({"info", "x.tif"});
  EXPECT_EQ(info.code, 3);
}

TEST_F(Cli, InfoDescribesTheFile) {
  // 40x24 is no multiple of the 16-pixel tile, so a size rounded up to whole tiles, 48x32, would
  // fail the size check below.
  write("a.tif", noise(40, 24, 4, 16, 1, true), 16);
  const CommandRun r = zox({"info", "a.tif"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("size: 40x24"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("channels: 4 (last is alpha)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("depth: 16U"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tiles: 16x16"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zoxclitest
