// Thread-count setting per calling thread and the band runner over one process-wide pool of workers.
//
// The pool starts on the first call that asks for more than one band and grows to the largest band count
// asked for. The calling thread runs band 0 and then claims bands like any worker, so a call always
// finishes even when every worker is busy with other callers' bands (no call waits on a worker to start).
// Bands are claimed and counted under the pool's lock; the call's record lives on the caller's stack and
// no worker touches it after the last band is counted.
//
// Workers never report and never touch a thread's error context. They run each band under the caller's
// floating-point environment (rounding mode, x87 precision control, MXCSR) and restore their own after.
//
// Lifetime: on POSIX the pool is a static object whose destructor stops and joins the workers (process
// exit, dlclose). On Windows a DLL must not wait for threads under the loader lock: each worker holds a
// reference to the module and leaves, through FreeLibraryAndExitThread, after it has been idle a while, so
// FreeLibrary can never unmap code a worker runs; at process exit the system ends the workers itself.
#include "frame/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "frame/error_context.hpp"
#include "frame/frame.hpp"
#include "frame/platform.hpp"

namespace zox {

namespace {
const ReportSite kSetThreadsSite = {"zoxSetNumThreads", "zoxframe"};
constexpr int32_t kMaxThreads = 256;
// How long an idle worker keeps looking for new bands before it sleeps: calls that follow each other
// (a pipeline, a loop over images) then find their workers awake instead of paying a wake-up each.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

int32_t coreCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(n, kMaxThreads));
}

// One call's bands. Every field but the constants is guarded by the pool's lock.
struct Job {
  BandBody body;
  void *context;
  int32_t bands;
  int32_t count;
  platform::FloatEnvironment fenv;  // the caller's floating-point environment
  int32_t next = 1;         // next band to claim (band 0 is the caller's)
  int32_t finished = 0;     // bands done
  int32_t failedBand = -1;  // lowest band that returned non-zero, and its code
  int32_t failedCode = 0;
  std::atomic<bool> complete{false};  // set last, when the last band is counted; read by the spinning caller
};

// A hint to the processor that this thread is spinning.
inline void cpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

int32_t runOneBand(const Job &job, int32_t band) {
  const int32_t begin = static_cast<int32_t>(int64_t(job.count) * band / job.bands);
  const int32_t end = static_cast<int32_t>(int64_t(job.count) * (band + 1) / job.bands);
  return job.body(job.context, band, begin, end);
}

class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      stoppingFlag_.store(true, std::memory_order_relaxed);
    }
    workCv_.notify_all();
    for (std::thread &t : threads_) t.join();
  }

  int32_t run(Job &job) {
    std::unique_lock<std::mutex> lock(mutex_);
    grow(job.bands - 1);
    queue_.push_back(&job);
    queued_.fetch_add(1, std::memory_order_release);
    const bool wake = sleepers_ > 0;
    lock.unlock();
    if (wake) workCv_.notify_all();

    finish(job, 0, runOneBand(job, 0));
    // Help with the call's own bands until none is left to claim, then wait for the workers' ones.
    lock.lock();
    for (int32_t band; (band = claim(job)) >= 0;) {
      lock.unlock();
      finish(job, band, runOneBand(job, band));
      lock.lock();
    }
    if (job.finished != job.bands) {
      lock.unlock();
      spinUntil([&] { return job.complete.load(std::memory_order_acquire); });
      lock.lock();
      doneCv_.wait(lock, [&] { return job.finished == job.bands; });
    }
    return job.failedBand >= 0 ? job.failedCode : 0;
  }

  // The worker loop; returns when the pool stops (POSIX) or after an idle spell (Windows).
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopping_) break;
      if (queue_.empty()) {
        lock.unlock();
        spinUntil([&] {
          return queued_.load(std::memory_order_acquire) > 0 || stoppingFlag_.load(std::memory_order_relaxed);
        });
        lock.lock();
        if (stopping_ || !queue_.empty()) continue;
        ++sleepers_;
        if (platform::kWorkersLeaveWhenIdle) {
          const bool woken =
              workCv_.wait_for(lock, std::chrono::seconds(2), [&] { return stopping_ || !queue_.empty(); });
          --sleepers_;
          if (!woken) {
            --workers_;
            break;
          }
        } else {
          workCv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
          --sleepers_;
        }
        continue;
      }
      Job &job = *queue_.front();
      const int32_t band = claim(job);
      if (band < 0) continue;
      lock.unlock();
      platform::FloatEnvironment own;
      platform::saveFloatEnvironment(&own);
      platform::loadFloatEnvironment(job.fenv);
      const int32_t code = runOneBand(job, band);
      platform::loadFloatEnvironment(own);
      finish(job, band, code);
      lock.lock();
    }
  }

 private:
  // The next unclaimed band of the job, or -1; the job leaves the queue with its last band. Lock held.
  int32_t claim(Job &job) {
    if (job.next >= job.bands) return -1;
    const int32_t band = job.next++;
    if (job.next == job.bands) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
      queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    return band;
  }

  // Returns when ready() holds or kSpinBeforeSleep has passed. Lock not held.
  template <class Ready>
  static void spinUntil(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    do {
      for (int i = 0; i < 64; ++i) {
        if (ready()) return;
        cpuRelax();
      }
    } while (std::chrono::steady_clock::now() < until);
  }

  void finish(Job &job, int32_t band, int32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code != 0 && (job.failedBand < 0 || band < job.failedBand)) {
      job.failedBand = band;
      job.failedCode = code;
    }
    if (++job.finished == job.bands) {
      job.complete.store(true, std::memory_order_release);  // the caller may return now: job is not touched again
      doneCv_.notify_all();
    }
  }

  // Starts workers until `wanted` are running (or can be). Lock held; a worker that cannot be started is
  // simply not there: the caller runs the bands it would have run.
  void grow(int32_t wanted) {
    wanted = std::min(wanted, kMaxThreads - 1);
    while (workers_ < wanted) {
      if (platform::kWorkersLeaveWhenIdle) {
        if (!platform::startDetachedWorker(&Pool::workerEntry, this)) return;
      } else {
        try {
          threads_.emplace_back([this] { work(); });
        } catch (...) {
          return;
        }
      }
      ++workers_;
    }
  }

  static void workerEntry(void *pool) { static_cast<Pool *>(pool)->work(); }

  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::deque<Job *> queue_;
  std::deque<std::thread> threads_;  // POSIX only: joined by the destructor
  std::atomic<int32_t> queued_{0};  // jobs in queue_, read without the lock by spinning workers
  std::atomic<bool> stoppingFlag_{false};
  int32_t sleepers_ = 0;  // workers waiting on workCv_
  int32_t workers_ = 0;
  bool stopping_ = false;
};

Pool &pool() {
  if (platform::kWorkersLeaveWhenIdle) {
    // Never destroyed: its destructor would run under the loader lock.
    static Pool *const leaked = new Pool;
    return *leaked;
  }
  static Pool owned;
  return owned;
}

}  // namespace

int32_t requestedThreads() {
  const int32_t n = getThreadErrorContext()->numThreads;
  return n == 0 ? coreCount() : std::clamp<int32_t>(n, 1, kMaxThreads);
}

int32_t bandCount(int64_t count, int64_t minPerBand) {
  const int32_t threads = requestedThreads();
  if (threads <= 1 || minPerBand <= 0 || count < 2 * minPerBand) return 1;
  return static_cast<int32_t>(std::min<int64_t>(threads, count / minPerBand));
}

int32_t runBands(int32_t bands, int32_t count, BandBody body, void *context) {
  if (bands <= 1) return body(context, 0, 0, count);
  bands = std::min(bands, std::max<int32_t>(count, 1));
  if (bands <= 1) return body(context, 0, 0, count);
  Job job{body, context, bands, count, {}};
  platform::saveFloatEnvironment(&job.fenv);
  return pool().run(job);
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
