// Output temporaries removed on interruption: the signal handler unlinks the one recorded in flight.
#include "guarded_output.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace zoxcli {

namespace {

char gTempPath[4096];

void onSignal(int sig) {
  if (gTempPath[0]) ::unlink(gTempPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Signals wait while the temporary is made and recorded, so none falls between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

OutputFile *makeRecorded(const std::string &target) {
  SignalsHeld held;
  auto *f = new OutputFile(target);
  std::snprintf(gTempPath, sizeof gTempPath, "%s", f->tempPath().c_str());
  return f;
}

}  // namespace

void removeTemporaryOnSignals() {
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  signal(SIGHUP, onSignal);
}

GuardedOutput::GuardedOutput(const std::string &target) : file(makeRecorded(target)) {}

GuardedOutput::~GuardedOutput() {
  SignalsHeld held;
  gTempPath[0] = '\0';
}

void writeNamed(const std::string &target, const std::function<void(const std::string &temp)> &write) {
  GuardedOutput out(target);
  try {
    write(out.file->tempPath());
  } catch (const FileError &e) {
    throw FileError(e.code, target, e.problem);
  }
  out.file->commit();
}

}  // namespace zoxcli
