// Platform layer for POSIX systems: a pthread key created at load stands in for the TLS slot; a thread's
// context is freed when the thread ends and, for the unloading thread, when the library is unloaded.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "frame/error_context.hpp"
#include "frame/platform.hpp"

namespace zox::platform {
namespace {

pthread_key_t slotKey;
pthread_once_t slotOnce = PTHREAD_ONCE_INIT;
bool slotReady = false;

void freeAtThreadEnd(void *block) { destroyThreadErrorContext(block); }

void makeSlot() { slotReady = pthread_key_create(&slotKey, freeAtThreadEnd) == 0; }

// Load: make the slot (also on first use, should another constructor call in before this one runs).
__attribute__((constructor)) void onLoad() { pthread_once(&slotOnce, makeSlot); }

// Unload: free the unloading thread's context, then the slot. Other live threads keep theirs.
__attribute__((destructor)) void onUnload() {
  if (!slotReady) return;
  void *block = pthread_getspecific(slotKey);
  pthread_setspecific(slotKey, nullptr);
  destroyThreadErrorContext(block);
  pthread_key_delete(slotKey);
  slotReady = false;
}

}  // namespace

void *threadSlotGet() {
  pthread_once(&slotOnce, makeSlot);
  return slotReady ? pthread_getspecific(slotKey) : nullptr;
}

bool threadSlotSet(void *block) {
  pthread_once(&slotOnce, makeSlot);
  return slotReady && pthread_setspecific(slotKey, block) == 0;
}

void *contextAlloc(std::size_t size) { return std::calloc(1, size); }

void contextFree(void *block) { std::free(block); }

// Workers are std::threads joined at unload here; detached workers are not used.
bool startDetachedWorker(void (*)(void *), void *) { return false; }

// glibc's fenv_t holds the x87 control word and MXCSR both.
void saveFloatEnvironment(FloatEnvironment *e) {
  std::fegetenv(&e->env);
  e->sseControl = 0;
}
void loadFloatEnvironment(const FloatEnvironment &e) { std::fesetenv(&e.env); }

void fatalExit(const char *message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::exit(1);
}

}  // namespace zox::platform
