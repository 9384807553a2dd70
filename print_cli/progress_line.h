#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace print_cli {

/// The line that shows how far a long run is, redrawn in place on a terminal: the labels the
/// printer has, and once every byte is sent, that the run waits for the printer to read them.
class ProgressLine {
 public:
  /// Shown only when `shown` and the run has more than a few labels.
  ProgressLine(std::FILE* terminal, std::uint64_t total, bool shown);

  bool shown() const { return shown_; }
  /// The printer has read `labels` of the run's labels whole, and `taken` reached it, read or
  /// not; `waiting` once all are sent.
  void printerHas(std::uint64_t labels, std::uint64_t taken, bool waiting);
  /// Takes the line away, so that a message can stand in its place.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* terminal_;
  std::uint64_t total_;
  bool shown_;
  std::uint64_t drawnLabels_ = 0;
  std::uint64_t drawnTaken_ = 0;
  bool drawnWaiting_ = false;
  bool drawn_ = false;
  Clock::time_point begun_ = Clock::now();
  Clock::time_point nextDraw_{};
};

}  // namespace print_cli
