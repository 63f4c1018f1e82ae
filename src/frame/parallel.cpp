// Thread-count setting per calling thread and the band runner (bands run one after another for now).
#include "frame/parallel.hpp"

#include <algorithm>
#include <thread>

#include "frame/error_context.hpp"
#include "frame/frame.hpp"

namespace zox {

namespace {
const ReportSite kSetThreadsSite = {"zoxSetNumThreads", "zoxframe"};

int32_t coreCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(n, 1024));
}
}  // namespace

int32_t requestedThreads() {
  const int32_t n = getThreadErrorContext()->numThreads;
  return n == 0 ? coreCount() : std::max<int32_t>(n, 1);
}

int32_t bandCount(int64_t count, int64_t minPerBand) {
  const int32_t threads = requestedThreads();
  if (threads <= 1 || minPerBand <= 0 || count < 2 * minPerBand) return 1;
  return static_cast<int32_t>(std::min<int64_t>(threads, count / minPerBand));
}

int32_t runBands(int32_t bands, int32_t count, BandBody body, void *context) {
  if (bands <= 1) return body(context, 0, 0, count);
  int32_t first = 0;
  for (int32_t b = 0; b < bands; ++b) {
    const int32_t begin = static_cast<int32_t>(int64_t(count) * b / bands);
    const int32_t end = static_cast<int32_t>(int64_t(count) * (b + 1) / bands);
    const int32_t code = body(context, b, begin, end);
    if (code != 0 && first == 0) first = code;
  }
  return first;
}

}  // namespace zox

extern "C" {

int32_t ZOX_STDCALL zoxSetNumThreads(int32_t n) {
  zox::ThreadErrorContext *context = zox::getThreadErrorContext();
  const int32_t previous = context->numThreads;
  if (n < 0) {
    zox::report(zox::kSetThreadsSite, ZOX_STATUS_BAD_ARG, "Thread count must not be negative", __LINE__);
    return previous;
  }
  context->numThreads = n;
  return previous;
}

int32_t ZOX_STDCALL zoxGetNumThreads(void) { return zox::getThreadErrorContext()->numThreads; }

}  // extern "C"
