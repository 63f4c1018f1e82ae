// Loads the shared library at run time, as a program that links nothing would: every export by its plain
// name, per-thread contexts, and a thread that was already running when the library was loaded.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zox.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
void *openLibrary() { return reinterpret_cast<void *>(LoadLibraryA(ZOX_LIBRARY_NAME)); }
void *symbol(void *lib, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void closeLibrary(void *lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
#else
// RTLD_NOW resolves the library's undefined functions during the load, so a missing one gives a
// null handle here instead of failing at a later call. RTLD_LOCAL keeps its symbols out of the
// global scope, which leaves symbol() as the way to reach them.
void *openLibrary() { return dlopen(ZOX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); }
void *symbol(void *lib, const char *name) { return dlsym(lib, name); }
void closeLibrary(void *lib) { dlclose(lib); }
#endif

using RedirectFn = ErrorCallback(ZOX_STDCALL *)(ErrorCallback);
using GetStatusFn = int32_t(ZOX_STDCALL *)(void);
using CreateFn = ZoxImage *(ZOX_STDCALL *)(int32_t, int32_t, int32_t, const char *, const char *, int32_t, int32_t,
                                           int32_t, int32_t, int32_t, ZoxROI *, ZoxImage *, int32_t,
                                           ZoxTileInfo *);
using DeallocateFn = void(ZOX_STDCALL *)(ZoxImage *);

// One count per thread, starting at zero, so no lock is needed. A thread has to copy its count out
// before it ends, because the main thread reads a different variable.
thread_local int reports = 0;
int32_t ZOX_STDCALL counter(int32_t status, const char *, const char *, const char *, int32_t) {
  ++reports;
  return status;
}

// Owns one load of the library: opened on construction, closed on destruction if the load worked.
// Pointers from get() must not be called after the object is gone. The cast in get() is unchecked,
// so F has to match the export's real signature, and an unknown name comes back as null.
struct Library {
  void *handle = openLibrary();
  ~Library() {
    if (handle) closeLibrary(handle);
  }
  template <class F>
  F get(const char *name) const {
    return reinterpret_cast<F>(symbol(handle, name));
  }
};

TEST(DynamicLoad, RecordSizesMatchThe32BitLayout) {
  // The records hold pointers, so these fixed sizes apply only where a pointer takes 4 bytes.
  if (sizeof(void *) == 4) {
    EXPECT_EQ(sizeof(ZoxImage), 112u);
    EXPECT_EQ(sizeof(ZoxROI), 20u);
    EXPECT_EQ(sizeof(ZoxTileInfo), 20u);
  }
  Library lib;
  ASSERT_NE(lib.handle, nullptr);
  auto create = lib.get<CreateFn>("zoxCreateImageHeader");
  auto release = lib.get<DeallocateFn>("zoxDeallocateHeader");
  ASSERT_TRUE(create && release);
  ZoxImage *h = create(3, 0, ZOX_DEPTH_8U, "RGB", "BGR", ZOX_INTERLEAVED, 0, 4, 5, 2, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  // The library fills in headerSize, so this compares its record layout with the one this test was
  // compiled with, at either pointer size.
  EXPECT_EQ(h->headerSize, int32_t(sizeof(ZoxImage)));
  // 5 pixels of 3 one-byte channels make 15 bytes, rounded up to the row alignment of 4: 16.
  EXPECT_EQ(h->widthStep, 16);
  release(h);
}

TEST(DynamicLoad, EveryExportIsFoundByItsPlainName) {
  std::ifstream list(ZOX_EXPORT_LIST);
  std::vector<std::string> names;
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) names.push_back(name);
  // An unreadable list yields no names, and without this check the loop below would pass having
  // tested nothing.
  ASSERT_FALSE(names.empty());
  Library lib;
  ASSERT_NE(lib.handle, nullptr);
  for (const std::string &name : names) EXPECT_NE(symbol(lib.handle, name.c_str()), nullptr) << name;
}

TEST(DynamicLoad, ThreadRunningBeforeTheLoadGetsItsContextAtItsFirstCall) {
  std::mutex m;
  std::condition_variable cv;
  bool loaded = false;
  Library *shared = nullptr;
  ErrorCallback initial = nullptr, afterCounter = nullptr;
  int32_t status = 1;
  int seenReports = 0;
  // Started before the library is opened, so the library gets no chance to set up this thread when
  // it starts; its state has to appear at the first call.
  std::thread early([&] {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers a notification sent before the wait begins.
    cv.wait(lock, [&] { return loaded; });
    auto redirect = shared->get<RedirectFn>("zoxRedirectError");
    auto getStatus = shared->get<GetStatusFn>("zoxGetErrorStatus");
    auto create = shared->get<CreateFn>("zoxCreateImageHeader");
    // Each redirect returns the callback it replaces: first the one the thread began with, then
    // counter, which proves the first store took effect.
    initial = redirect(counter);
    afterCounter = redirect(counter);
    status = getStatus();
    // A refused header is reported to this thread's own callback.
    create(0, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, 1, 1, nullptr, nullptr, 0, nullptr);
    seenReports = reports;
    // Folds two checks into one value: status stays 0 only if it was 0 before the refused call and
    // that call stored the channel error; a wrong error gives 999.
    status = getStatus() == ZOX_STATUS_BAD_CHANNELS ? status : 999;
  });
  Library lib;
  ASSERT_NE(lib.handle, nullptr);
  {
    std::lock_guard<std::mutex> lock(m);
    shared = &lib;
    loaded = true;
  }
  cv.notify_one();
  // The join has to come before lib is destroyed, since the thread calls into the library.
  early.join();
  EXPECT_NE(initial, nullptr);
  EXPECT_EQ(afterCounter, counter);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seenReports, 1);
}

TEST(DynamicLoad, TwoThreadsKeepSeparateCallbacksAndStatus) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr);
  auto redirect = lib.get<RedirectFn>("zoxRedirectError");
  auto getStatus = lib.get<GetStatusFn>("zoxGetErrorStatus");
  auto create = lib.get<CreateFn>("zoxCreateImageHeader");
  int32_t statusA = 0, statusB = 0;
  int reportsA = 0;
  ErrorCallback seenByB = nullptr;
  std::thread a([&] {
    redirect(counter);
    create(1, 0, 7, "GRAY", "G   ", 0, 0, 4, 1, 1, nullptr, nullptr, 0, nullptr);  // bad depth
    statusA = getStatus();
    reportsA = reports;
  });
  a.join();
  // Runs only after the first thread has failed and ended, so a callback or status shared by the
  // process would show up here. Redirecting to null is just a way to read the callback in place.
  std::thread b([&] {
    seenByB = redirect(nullptr);
    statusB = getStatus();
  });
  b.join();
  EXPECT_EQ(statusA, ZOX_STATUS_BAD_DEPTH);
  EXPECT_EQ(reportsA, 1);
  EXPECT_EQ(statusB, 0);
  EXPECT_NE(seenByB, counter);
}

using SetThreadsFn = int32_t(ZOX_STDCALL *)(int32_t);
using BlurFn = void(ZOX_STDCALL *)(const ZoxImage *, ZoxImage *, int32_t, int32_t, int32_t, int32_t);
using BorderFn = void(ZOX_STDCALL *)(ZoxImage *, int32_t, int32_t, int32_t);

// Blurs a large image through a freshly loaded library with `threads` threads; the destination bytes.
std::vector<uint8_t> blurThroughLoadedLibrary(int32_t threads) {
  // Loaded here and closed on return, so each call is a full load and unload cycle. An empty
  // result means that the load or a lookup failed.
  Library lib;
  if (!lib.handle) return {};
  auto create = lib.get<CreateFn>("zoxCreateImageHeader");
  auto release = lib.get<DeallocateFn>("zoxDeallocateHeader");
  auto setThreads = lib.get<SetThreadsFn>("zoxSetNumThreads");
  auto blur = lib.get<BlurFn>("zoxBlur");
  auto border = lib.get<BorderFn>("zoxSetBorderMode");
  if (!create || !release || !setThreads || !blur || !border) return {};
  ZoxImage *src = create(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, 1024, 768, nullptr, nullptr, 0, nullptr);
  ZoxImage *dst = create(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", ZOX_INTERLEAVED, 0, 4, 1024, 768, nullptr, nullptr, 0, nullptr);
  std::vector<uint8_t> in(static_cast<size_t>(src->dataSize)), out(static_cast<size_t>(dst->dataSize), 0);
  // Repeatable scattered bytes: bits 24 to 31 of the product, the same for 32-bit and 64-bit
  // size_t. Index 1 gives 158, index 2 gives 60.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  src->imageData = in.data();
  dst->imageData = out.data();
  border(src, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
  setThreads(threads);
  blur(src, dst, 9, 9, 4, 4);
  setThreads(1);
  release(src);
  release(dst);
  return out;
}

// The library unloaded (or, where workers still pin it, released) with its pool started, then loaded
// again and used: no hang, no crash, the same bytes every time and as with one thread.
TEST(DynamicLoad, UnloadAndReloadWithThePoolStarted) {
  const std::vector<uint8_t> single = blurThroughLoadedLibrary(1);
  ASSERT_FALSE(single.empty());
  for (int cycle = 0; cycle < 4; ++cycle) {
    const std::vector<uint8_t> threaded = blurThroughLoadedLibrary(4);
    // Must stop the test on a mismatch: a failed load returns an empty vector, and memcmp would
    // read past its end.
    ASSERT_EQ(threaded.size(), single.size());
    EXPECT_EQ(0, std::memcmp(threaded.data(), single.data(), single.size())) << "cycle " << cycle;
  }
}

}  // namespace
