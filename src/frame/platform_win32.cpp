// Platform layer for Windows: one TLS slot allocated at process attach, zeroed local-heap blocks per
// thread, FatalAppExitA when a context cannot be made. DllMain drives the contexts' life.
#include <windows.h>
#include <xmmintrin.h>

#include "frame/error_context.hpp"
#include "frame/platform.hpp"

namespace zox::platform {
namespace {

DWORD slotIndex = TLS_OUT_OF_INDEXES;

// Test programs link the library statically and get no DllMain notifications: the slot is then made
// during static initialisation (in the DLL this runs just before DllMain's process attach).
struct SlotAtStartup {
  SlotAtStartup() {
    if (slotIndex == TLS_OUT_OF_INDEXES) slotIndex = TlsAlloc();
  }
} slotAtStartup;

}  // namespace

void *threadSlotGet() { return slotIndex == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slotIndex); }

bool threadSlotSet(void *block) { return slotIndex != TLS_OUT_OF_INDEXES && TlsSetValue(slotIndex, block); }

void *contextAlloc(std::size_t size) { return LocalAlloc(LPTR, size); }

void contextFree(void *block) { LocalFree(block); }

namespace {
struct WorkerStart {
  void (*fn)(void *);
  void *arg;
  HMODULE module;
};

DWORD WINAPI workerMain(LPVOID p) {
  const WorkerStart start = *static_cast<WorkerStart *>(p);
  LocalFree(p);
  start.fn(start.arg);
  // The module stays mapped until this thread no longer runs its code.
  FreeLibraryAndExitThread(start.module, 0);
  return 0;
}
}  // namespace

bool startDetachedWorker(void (*fn)(void *), void *arg) {
  auto *start = static_cast<WorkerStart *>(LocalAlloc(LPTR, sizeof(WorkerStart)));
  if (!start) return false;
  start->fn = fn;
  start->arg = arg;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&workerMain),
                          &start->module)) {
    LocalFree(start);
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, workerMain, start, 0, nullptr);
  if (!thread) {
    FreeLibrary(start->module);
    LocalFree(start);
    return false;
  }
  CloseHandle(thread);
  return true;
}

// The 32-bit DLL is built with SSE arithmetic (-msse2 -mfpmath=sse): MXCSR decides its float rounding.
void saveFloatEnvironment(FloatEnvironment *e) {
  std::fegetenv(&e->env);
  e->sseControl = _mm_getcsr();
}
void loadFloatEnvironment(const FloatEnvironment &e) {
  std::fesetenv(&e.env);
  _mm_setcsr(e.sseControl);
}

void fatalExit(const char *message) {
  FatalAppExitA(0, message);
  ExitProcess(1);
}

namespace {

BOOL processAttach() {
  if (slotIndex == TLS_OUT_OF_INDEXES) slotIndex = TlsAlloc();
  if (slotIndex == TLS_OUT_OF_INDEXES) return FALSE;
  if (!threadSlotGet() && !createThreadErrorContext()) return FALSE;
  return TRUE;
}

void releaseThisThread() {
  if (slotIndex == TLS_OUT_OF_INDEXES) return;
  void *block = TlsGetValue(slotIndex);
  if (block) {
    TlsSetValue(slotIndex, nullptr);
    destroyThreadErrorContext(block);
  }
}

}  // namespace
}  // namespace zox::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  using namespace zox::platform;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return processAttach();
    case DLL_THREAD_ATTACH:
      // On failure the context is made on first use instead.
      if (!threadSlotGet()) zox::createThreadErrorContext();
      return TRUE;
    case DLL_THREAD_DETACH:
      releaseThisThread();
      return TRUE;
    case DLL_PROCESS_DETACH:
      // At process termination (reserved != null) the process is going away: leave everything.
      if (reserved == nullptr && slotIndex != TLS_OUT_OF_INDEXES) {
        releaseThisThread();
        TlsFree(slotIndex);
        slotIndex = TLS_OUT_OF_INDEXES;
      }
      return TRUE;
    default:
      return TRUE;
  }
}
