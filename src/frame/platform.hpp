// The platform layer under the error context: one thread-local slot, a zeroed block per thread, fatal exit.
#pragma once

#include <cfenv>
#include <cstddef>

namespace zox::platform {

// The calling thread's context block, or null when it has none yet.
void *threadSlotGet();
// Stores the calling thread's block; false when the slot cannot be used.
bool threadSlotSet(void *block);
// A zero-filled block for a context, null on failure, and its release.
void *contextAlloc(std::size_t size);
void contextFree(void *block);
// Pool workers. Where a library must not wait for its threads when it is unloaded (Windows: the loader
// lock), workers are detached threads that pin the module and leave on their own after an idle spell;
// elsewhere they are joined when the library's statics are destroyed.
#ifdef _WIN32
constexpr bool kWorkersLeaveWhenIdle = true;
#else
constexpr bool kWorkersLeaveWhenIdle = false;
#endif
// Starts a detached worker running fn(arg) that holds a reference to this module while it runs; false when
// no thread can be made. Only where kWorkersLeaveWhenIdle.
bool startDetachedWorker(void (*fn)(void *), void *arg);

// The floating-point environment a pool worker takes from its caller for one band and gives back after:
// the C environment, and on Windows the SSE control word too (its fesetenv leaves MXCSR as it is).
struct FloatEnvironment {
  std::fenv_t env;
  unsigned sseControl;
};
void saveFloatEnvironment(FloatEnvironment *e);
void loadFloatEnvironment(const FloatEnvironment &e);

// Ends the process after a failure that leaves the library unusable (no context memory).
[[noreturn]] void fatalExit(const char *message);

}  // namespace zox::platform
