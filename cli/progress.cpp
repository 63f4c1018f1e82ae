// The progress line on stderr: drawn only after the first second, at most five times a second.
#include "progress.hpp"

#include <cstdio>

namespace zoxcli {

Progress::Progress(std::string label, int64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled) {
  start_ = lastDraw_ = std::chrono::steady_clock::now();
}

Progress::~Progress() { finish(); }

void Progress::step(int64_t n) {
  done_ += n;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::seconds(1)) return;
  if (shown_ && now - lastDraw_ < std::chrono::milliseconds(200)) return;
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
