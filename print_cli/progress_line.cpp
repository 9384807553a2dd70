#include "print_cli/progress_line.h"

namespace print_cli {

namespace {

// Runs of more labels than this show a progress line.
constexpr std::uint64_t kProgressFromLabels = 10;
constexpr std::chrono::milliseconds kProgressInterval{200};

}  // namespace

ProgressLine::ProgressLine(std::FILE* terminal, std::uint64_t total, bool shown)
    : terminal_(terminal), total_(total), shown_(shown && total > kProgressFromLabels) {}

void ProgressLine::labelSent() {
  ++sent_;
  if (!shown_ || (sent_ % 64 != 0 && sent_ != total_))
    return;
  const Clock::time_point now = Clock::now();
  if (now < nextDraw_ && sent_ != total_)
    return;
  nextDraw_ = now + kProgressInterval;
  const double seconds = std::chrono::duration<double>(now - begun_).count();
  const double rate = seconds > 0 ? static_cast<double>(sent_) / seconds : 0;
  const auto left =
      rate > 0 ? static_cast<long long>(static_cast<double>(total_ - sent_) / rate) : 0;
  std::fprintf(terminal_,
               "\rbclbl-print: %llu of %llu labels, %.0f labels/s, %lld:%02lld left\033[K",
               static_cast<unsigned long long>(sent_), static_cast<unsigned long long>(total_),
               rate, left / 60, left % 60);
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
