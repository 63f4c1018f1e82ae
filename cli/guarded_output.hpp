// Output temporaries that an interrupting signal removes before the command ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "image_io.hpp"

namespace zoxcli {

// SIGINT, SIGTERM and SIGHUP remove the output temporary in flight, then end the command as the signal would.
void removeTemporaryOnSignals();

// An OutputFile whose temporary the signal handler knows while it exists.
struct GuardedOutput {
  explicit GuardedOutput(const std::string &target);
  ~GuardedOutput();
  std::unique_ptr<OutputFile> file;
};

// Writers name the file they write, here the temporary: failures are reported under the target's name.
void writeNamed(const std::string &target, const std::function<void(const std::string &temp)> &write);

}  // namespace zoxcli
