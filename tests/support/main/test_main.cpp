// The test programs' main: GoogleTest's, except that a Windows program does not end while one of its
// threads is still starting up.
//
// Wine 8.0 can fault inside a thread that is still being set up when the process exits (the new thread's
// first system call finds the segment register of its thread block not yet loaded while the main thread is
// already in process termination). GoogleTest starts such a thread itself: its Windows thread-local registry
// makes a watcher thread on a thread's first use of a test thread-local (SCOPED_TRACE, for one), and a test
// that takes almost no time then ends the program at once. So before the program ends -- on return from main
// and from exit() alike -- it waits, for at most two seconds, until every thread of the process has been
// through its thread-attach notification, which a thread gets once it is far enough into its start to have
// its thread block set up.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include <atomic>

namespace {

// Threads that have been through thread attach and not yet through thread detach, the main thread included
// (it never gets a thread attach of its own: the process attach stands for it).
std::atomic<long> attachedThreads{1};

void NTAPI countThreads(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) attachedThreads.fetch_add(1);
  if (reason == DLL_THREAD_DETACH) attachedThreads.fetch_sub(1);
}

// The loader calls the pointers between the runtime's .CRT$XLA and .CRT$XLZ markers (the sections sort by
// name) at each thread attach and detach.
extern "C" {
__attribute__((section(".CRT$XLF"), used)) PIMAGE_TLS_CALLBACK zoxTestThreadCounter = countThreads;
}

// Threads the system lists for this process now; 0 when the list cannot be had.
long processThreads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  long count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  CloseHandle(snap);
  return count;
}

bool waited = false;  // main has waited on its return: the exit handler need not wait again

void waitUntilEveryThreadIsAttached() {
  if (waited) return;
  const ULONGLONG deadline = GetTickCount64() + 2000;
  while (attachedThreads.load() < processThreads() && GetTickCount64() < deadline) Sleep(1);
}

}  // namespace
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
  std::atexit(waitUntilEveryThreadIsAttached);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#ifdef _WIN32
  waitUntilEveryThreadIsAttached();
  waited = true;
#endif
  return result;
}
