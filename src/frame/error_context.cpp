// Per-thread status and error callback: the single report path of the library.
#include "frame/error_context.hpp"

#include <cstdlib>

#include "frame/frame.hpp"
#include "frame/platform.hpp"

namespace zox {

// Keeps one error record per thread in a platform thread slot and sends reports through it. Status
// reads, status writes and reports fetch the record with getThreadErrorContext, which creates it
// on first use, so a thread needs no set-up call. A callback set on one thread therefore leaves
// other threads' reports unchanged.
static_assert(sizeof(ThreadErrorContext) <= kThreadContextBytes, "context record must fit its block");

ThreadErrorContext *createThreadErrorContext() {
  auto *context = static_cast<ThreadErrorContext *>(platform::contextAlloc(kThreadContextBytes));
  if (!context) return nullptr;
  context->status = 0;
  context->errorMode = 0;
  context->errorCallback = defaultErrorHandler;
  context->numThreads = 1;
  // Without the slot no later lookup could find the record, so the block is freed and the caller
  // sees the same null as for a failed allocation.
  if (!platform::threadSlotSet(context)) {
    platform::contextFree(context);
    return nullptr;
  }
  return context;
}

ThreadErrorContext *getThreadErrorContext() {
  if (auto *context = static_cast<ThreadErrorContext *>(platform::threadSlotGet())) return context;
  // A thread that was running before the library was loaded gets its context on its first call.
  ThreadErrorContext *context = createThreadErrorContext();
  if (!context) platform::fatalExit("Problem to allocate memory for TLS ZOX context.");
  return context;
}

void destroyThreadErrorContext(void *block) {
  if (block) platform::contextFree(block);
}

// In mode 0 this does not return: the process exits with code 1. Any other mode hands the status
// back to the reporter.
int32_t ZOX_STDCALL defaultErrorHandler(int32_t status, const char *, const char *, const char *, int32_t) {
  if (getThreadErrorContext()->errorMode == 0) std::exit(1);
  return status;
}

int32_t reportError(int32_t status, const char *functionName, const char *contextText, const char *sourceName,
                    int32_t line) {
  ThreadErrorContext *context = getThreadErrorContext();
  // The two trace codes skip the store, so the status of the error being traced stays readable
  // while the callback still sees them.
  if (status != ZOX_STATUS_BACKTRACE && status != ZOX_STATUS_AUTOTRACE) {
    context->status = status;
    if (status == 0) return 0;
  }
  return context->errorCallback(status, functionName, contextText, sourceName, line);
}

int32_t getErrorStatus() { return getThreadErrorContext()->status; }

void setErrorStatus(int32_t status) { getThreadErrorContext()->status = status; }

}  // namespace zox

extern "C" {

ErrorCallback ZOX_STDCALL zoxRedirectError(ErrorCallback callback) {
  zox::ThreadErrorContext *context = zox::getThreadErrorContext();
  ErrorCallback previous = context->errorCallback;
  // Null selects the default handler, so reportError can call the pointer unchecked.
  context->errorCallback = callback ? callback : zox::defaultErrorHandler;
  return previous;
}

int32_t ZOX_STDCALL zoxGetErrorStatus(void) { return zox::getErrorStatus(); }

void ZOX_STDCALL zoxSetErrorStatus(int32_t status) { zox::setErrorStatus(status); }

const char *ZOX_STDCALL zoxStatusText(int32_t status) { return zox::statusText(status); }

}  // extern "C"
