// The progress line on stderr: tiles done / total, rate, time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zoxcli {

class Progress {
 public:
  // enabled: whether a line may be shown at all (decided from --quiet, --progress and the terminal).
  Progress(std::string label, int64_t total, bool enabled);
  ~Progress();
  void setTotal(int64_t total) { total_ = total; }
  void step(int64_t n = 1);
  void finish();

 private:
  void draw(bool last);
  std::string label_;
  int64_t total_, done_ = 0;
  bool enabled_, shown_ = false, finished_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
  std::chrono::steady_clock::duration delay_;
};

}  // namespace zoxcli
