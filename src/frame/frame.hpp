// Internal interface of the library frame: reports, the per-thread status, aligned blocks, rounding guard.
#pragma once

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zox.h"

namespace zox {

// The single report entry. Stores the status (except Backtrace and Autotrace), a report of 0 clears the
// status silently, everything else goes to the thread's error callback, whose result is returned.
int32_t reportError(int32_t status, const char *functionName, const char *contextText, const char *sourceName,
                    int32_t line);
int32_t getErrorStatus();
void setErrorStatus(int32_t status);
const char *statusText(int32_t status);

// A report site's fixed names: each operation keeps one per function/module pair.
struct ReportSite {
  const char *function;
  const char *source;
};
inline int32_t report(const ReportSite &site, int32_t status, const char *context, int32_t line) {
  return reportError(status, site.function, context, site.source, line);
}

// 32-byte-aligned blocks. A size <= 0, or one that cannot carry the bookkeeping without wrapping, yields
// null.
void *alignedAlloc(std::ptrdiff_t size);
void *alignedAllocWords(std::ptrdiff_t count);
void alignedFree(void *block);

// Owns a block from alignedAlloc; frees it on every path.
template <class T>
class AlignedPtr {
 public:
  AlignedPtr() = default;
  explicit AlignedPtr(T *p) : p_(p) {}
  AlignedPtr(const AlignedPtr &) = delete;
  AlignedPtr &operator=(const AlignedPtr &) = delete;
  AlignedPtr(AlignedPtr &&o) noexcept : p_(o.release()) {}
  AlignedPtr &operator=(AlignedPtr &&o) noexcept {
    reset(o.release());
    return *this;
  }
  ~AlignedPtr() { alignedFree(p_); }

  // count elements of T; null (empty owner) when count <= 0 or the size overflows.
  static AlignedPtr allocate(std::ptrdiff_t count) {
    if (count <= 0 || count > PTRDIFF_MAX / static_cast<std::ptrdiff_t>(sizeof(T))) return AlignedPtr();
    return AlignedPtr(static_cast<T *>(alignedAlloc(count * static_cast<std::ptrdiff_t>(sizeof(T)))));
  }

  T *get() const { return p_; }
  T *release() { return std::exchange(p_, nullptr); }
  void reset(T *p = nullptr) { alignedFree(std::exchange(p_, p)); }
  explicit operator bool() const { return p_ != nullptr; }
  T &operator[](std::ptrdiff_t i) const { return p_[i]; }

 private:
  T *p_ = nullptr;
};

// Sets the floating-point rounding mode for a scope and restores the caller's on every exit.
// Files that compute under a changed mode are built with -frounding-math.
class RoundingModeGuard {
 public:
  explicit RoundingModeGuard(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  RoundingModeGuard(const RoundingModeGuard &) = delete;
  RoundingModeGuard &operator=(const RoundingModeGuard &) = delete;
  ~RoundingModeGuard() { std::fesetround(saved_); }

 private:
  int saved_;
};

}  // namespace zox
