#include "print_cli/progress_line.h"

#include <cstdio>

namespace print_cli {

namespace {

// Runs of more labels than this show a progress line.
constexpr std::uint64_t kProgressFromLabels = 10;
constexpr std::chrono::milliseconds kProgressInterval{200};

}  // namespace

ProgressLine::ProgressLine(std::FILE* terminal, std::uint64_t total, bool shown)
    : terminal_(terminal), total_(total), shown_(shown && total > kProgressFromLabels) {}

void ProgressLine::printerHas(std::uint64_t labels, std::uint64_t taken, bool waiting) {
  if (!shown_)
    return;
  // A printer that has read every label is waited for no more.
  waiting = waiting && labels < total_;
  const bool changed = labels != drawnLabels_ || taken != drawnTaken_ || waiting != drawnWaiting_;
  const Clock::time_point now = Clock::now();
  // The last label and the start of the wait are drawn at once; the rest a few times a second.
  if (!changed || (now < nextDraw_ && labels != total_ && waiting == drawnWaiting_))
    return;
  nextDraw_ = now + kProgressInterval;
  drawnLabels_ = labels;
  drawnTaken_ = taken;
  drawnWaiting_ = waiting;
  // A network printer may hold many labels it has not read yet; they count only once read.
  char atThePrinter[48] = "";
  if (taken > labels) {
    std::snprintf(atThePrinter, sizeof atThePrinter, ", %llu at the printer",
                  static_cast<unsigned long long>(taken));
  }
  if (waiting) {
    std::fprintf(terminal_, "\rbclbl-print: waiting for the printer: %llu of %llu labels%s\033[K",
                 static_cast<unsigned long long>(labels), static_cast<unsigned long long>(total_),
                 atThePrinter);
  } else {
    const double seconds = std::chrono::duration<double>(now - begun_).count();
    const double rate = seconds > 0 ? static_cast<double>(taken) / seconds : 0;
    const auto left =
        rate > 0 ? static_cast<long long>(static_cast<double>(total_ - taken) / rate) : 0;
    std::fprintf(terminal_,
                 "\rbclbl-print: %llu of %llu labels%s, %.0f labels/s, %lld:%02lld left\033[K",
                 static_cast<unsigned long long>(labels), static_cast<unsigned long long>(total_),
                 atThePrinter, rate, left / 60, left % 60);
  }
  std::fflush(terminal_);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_)
    return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  drawn_ = false;
}

}  // namespace print_cli
