// Band runner: an operation splits its destination rows into contiguous bands that run at once.
#pragma once

#include <cstdint>
#include <utility>

namespace zox {

// The thread count the calling thread asked for (zoxSetNumThreads), with 0 resolved to the core count; >= 1.
int32_t requestedThreads();

// How many bands to use for `count` items when a band must hold at least `minPerBand` items to pay for its
// start: min(requestedThreads(), count / minPerBand), at least 1.
int32_t bandCount(int64_t count, int64_t minPerBand);

// body(context, band, begin, end) for each of `bands` contiguous bands of [0, count): band b covers
// [count * b / bands, count * (b + 1) / bands). Band 0 runs on the calling thread, the others on pool
// workers that run under the caller's floating-point environment (rounding mode, precision). Returns when
// every band is done: 0 when all returned 0, else the code of the lowest-numbered band that failed.
// Bodies never report (reports are made on the calling thread, by the caller, from the code returned).
// With bands <= 1 the body runs once, directly, with no thread and no allocation.
using BandBody = int32_t (*)(void *context, int32_t band, int32_t begin, int32_t end);
int32_t runBands(int32_t bands, int32_t count, BandBody body, void *context);

// The same for any callable `int32_t f(int32_t band, int32_t begin, int32_t end)`.
template <class F>
int32_t runBands(int32_t bands, int32_t count, F &&f) {
  using Fn = std::remove_reference_t<F>;
  return runBands(
      bands, count,
      [](void *context, int32_t band, int32_t begin, int32_t end) -> int32_t {
        return (*static_cast<Fn *>(context))(band, begin, end);
      },
      const_cast<void *>(static_cast<const void *>(&f)));
}

}  // namespace zox
