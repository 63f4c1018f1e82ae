// Refuses the k-th heap allocation of the calling thread while armed (glibc builds without sanitizers,
// which bring their own allocator). Include in exactly one file of a test program: it defines the C
// allocation functions of that program.
#pragma once

#include <cstddef>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZOX_TEST_FAILING_MALLOC 1

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace failing_malloc {
// -1: not armed; otherwise the number of allocations still allowed before one is refused. Only that one
// is refused; later ones succeed again (the caller's error handler may allocate).
inline thread_local bool armed = false;
inline thread_local long countdown = -1;
inline thread_local long made = 0;  // allocations seen while armed
inline bool refuse() {
  if (!armed) return false;
  ++made;
  return countdown-- == 0;
}
// Arms for the calling thread: allocation number k (from 0) fails. disarm returns how many were made.
inline void arm(long k) {
  made = 0;
  countdown = k;
  armed = true;
}
inline long disarm() {
  armed = false;
  return made;
}
}  // namespace failing_malloc

extern "C" void *malloc(size_t n) { return failing_malloc::refuse() ? nullptr : __libc_malloc(n); }
extern "C" void *calloc(size_t n, size_t m) {
  return failing_malloc::refuse() ? nullptr : __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
  return failing_malloc::refuse() ? nullptr : __libc_realloc(p, n);
}
#endif
