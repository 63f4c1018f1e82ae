// The progress line on stderr: drawn only after the first second, at most five times a second.
#include "progress.hpp"

#include <cstdio>
#include <cstdlib>

namespace zoxcli {

Progress::Progress(std::string label, int64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled) {
  start_ = lastDraw_ = std::chrono::steady_clock::now();
  // The line waits a second so short runs stay quiet; ZOX_PROGRESS_DELAY_MS changes the wait (tests use 0).
  delay_ = std::chrono::milliseconds(1000);
  if (const char *ms = std::getenv("ZOX_PROGRESS_DELAY_MS"))
    delay_ = std::chrono::milliseconds(std::atol(ms));
}

Progress::~Progress() { finish(); }

void Progress::step(int64_t n) {
  done_ += n;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < delay_) return;
  if (shown_ && now - lastDraw_ < std::chrono::milliseconds(200) && done_ < total_) return;
  lastDraw_ = now;
  draw(false);
}

void Progress::finish() {
  if (finished_) return;
  finished_ = true;
  if (shown_) draw(true);
}

void Progress::draw(bool last) {
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = secs > 0 ? double(done_) / secs : 0.0;
  char eta[32] = "--:--";
  if (rate > 0 && total_ > done_) {
    const long left = long(double(total_ - done_) / rate + 0.5);
    std::snprintf(eta, sizeof eta, "%ld:%02ld", left / 60, left % 60);
  } else if (total_ <= done_) {
    std::snprintf(eta, sizeof eta, "0:00");
  }
  const double pct = total_ > 0 ? 100.0 * double(done_) / double(total_) : 0.0;
  std::fprintf(stderr, "\r%s: tiles %lld/%lld (%.0f%%), %.1f tiles/s, ETA %s   ", label_.c_str(),
               static_cast<long long>(done_), static_cast<long long>(total_), pct, rate, eta);
  if (last) std::fprintf(stderr, "\n");
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace zoxcli
