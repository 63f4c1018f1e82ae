// Output files written through a temporary in the target's folder, renamed over the target on commit.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_io.hpp"

namespace zoxcli {

OutputFile::OutputFile(const std::string &target) : target_(target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "/." + base + ".zox-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd < 0)
    throw FileError(kExitOutput, target, std::string("cannot write in its folder: ") + std::strerror(errno));
  ::close(fd);
  temp_ = buf.data();
}

OutputFile::~OutputFile() {
  if (!done_) ::unlink(temp_.c_str());
}

void OutputFile::commit() {
  // mkstemp makes the file 0600; give the output the permissions a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  if (std::rename(temp_.c_str(), target_.c_str()) != 0)
    throw FileError(kExitOutput, target_, std::string("cannot replace: ") + std::strerror(errno));
  done_ = true;
}

}  // namespace zoxcli
