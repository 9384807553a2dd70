#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace print_cli {

/// The line that shows how far a long run is, redrawn in place on a terminal.
class ProgressLine {
 public:
  /// Shown only when `shown` and the run has more than a few labels.
  ProgressLine(std::FILE* terminal, std::uint64_t total, bool shown);

  void labelSent();
  /// Counts from `sent` labels on, after a failure.
  void restart(std::uint64_t sent) { sent_ = sent; }
  /// Takes the line away, so that a message can stand in its place.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* terminal_;
  std::uint64_t total_;
  bool shown_;
  std::uint64_t sent_ = 0;
  bool drawn_ = false;
  Clock::time_point begun_ = Clock::now();
  Clock::time_point nextDraw_{};
};

}  // namespace print_cli
