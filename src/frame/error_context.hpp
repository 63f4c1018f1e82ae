// The per-thread error context record and its creation.
#pragma once

#include <cstdint>

#include "zox.h"

namespace zox {

// One per thread; the block is 1868 bytes, zero-filled, of which four fields are used.
struct ThreadErrorContext {
  int32_t status;
  int32_t errorMode;  // 0: the default handler ends the process; never changed by the library
  ErrorCallback errorCallback;
  int32_t numThreads;  // zoxSetNumThreads: 1 by default, 0 = one per core
};
constexpr int32_t kThreadContextBytes = 1868;

// Makes a context with the defaults and stores it in the thread's slot; null when out of memory.
ThreadErrorContext *createThreadErrorContext();
// The calling thread's context, created on first use; ends the process if it cannot be made.
ThreadErrorContext *getThreadErrorContext();
// Frees the calling thread's context, if it has one (thread end, library unload).
void destroyThreadErrorContext(void *block);

int32_t ZOX_STDCALL defaultErrorHandler(int32_t status, const char *functionName, const char *contextText,
                                        const char *sourceName, int32_t line);

}  // namespace zox
