// Outputs are written through a temporary: an interrupted run leaves none, a failed run keeps the file
// that was there, a successful one replaces it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "cli_fixture.hpp"

namespace zoxclitest {
namespace {

// Interrupted while writing: the temporary goes with the process.
TEST_F(Cli, AnInterruptedRunLeavesNoTemporary) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string cmd = ZOX_COMMAND;
    std::vector<std::string> args{cmd,         "chart",  "--kind", "noise",  "--size",
                                  "8192x8192", "--tile", "256",    "big.tif"};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    ASSERT_EQ(chdir(cwd), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(rc, 0);
    // Wait until the temporary exists, then interrupt.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
      for (const std::string &f : listDir(dir_)) seen = seen || f.find(".big.tif.zox-") == 0;
      if (!seen) usleep(500);
    }
    ASSERT_TRUE(seen) << "the temporary never appeared";
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run finished before the signal";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(listDir(dir_), std::set<std::string>{}) << "a temporary or output was left behind";
  }
}

TEST_F(Cli, AFailedRunKeepsTheOutputThatWasThere) {
  write("good.png", gradient(32, 16, 3));
  writeBytes("out.png", "previous contents");
  writeBytes("cut.png", slurp(path("good.png")).substr(0, 60));
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"copy", "cut.png", "out.png"},              // unreadable input
        {"blur", "--box", "3x3", "--anchor", "9,9", "good.png", "out.png"},  // refused by the library
        {"copy", "good.png", "out.png", "--depth", "32f"}}) {                // PNG cannot hold it
    SCOPED_TRACE(args[0]);
    EXPECT_NE(zox(args).code, 0);
    EXPECT_EQ(slurp(path("out.png")), "previous contents");
  }
  const std::set<std::string> files = listDir(dir_);
  EXPECT_EQ(files, (std::set<std::string>{"good.png", "out.png", "cut.png"}));
  // A successful run replaces it.
  ASSERT_EQ(zox({"copy", "good.png", "out.png"}).code, 0);
  EXPECT_TRUE(sameBytes(read("good.png"), read("out.png")));
}

}  // namespace
}  // namespace zoxclitest
