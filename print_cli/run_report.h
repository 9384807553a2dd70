#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "print_cli/start_point.h"
#include "printer/job_sender.h"

namespace print_cli {

/// "1 label", "2 labels".
std::string counted(std::uint64_t count, const char* thing);

/// The label whose stretch holds a position (the label's bytes, after the commands that lead
/// up to it from the label before), and how much of that stretch the printer has.
struct LabelPlace {
  std::uint64_t label;
  std::uint64_t taken;
  /// The printer has bytes of the label itself, not only of the commands before it.
  bool labelCut = false;
  std::string message{};
  /// Nothing is left to send: the printer has the whole run.
  bool runWhole = false;
};

/// What a run that ended early or by a signal says on `messages`: what was printed and how to
/// go on, with `command` (shell-quoted, without --start-at) and the run's `labels`.
class RunReport {
 public:
  RunReport(std::FILE* messages, const std::string& command, const StartPoint& start,
            std::uint64_t labels)
      : messages_(messages), command_(command), start_(start), labels_(labels) {}

  /// Where the printer stands after a run that stopped or ended as `outcome` says; none when
  /// nothing of it is known to be printed.
  std::optional<LabelPlace> placeAfter(const printer::SendOutcome& outcome) const;

  /// The run's status once it ended as `outcome` says, with its report.
  int report(const printer::SendOutcome& outcome) const;

 private:
  std::string printedWords(std::uint64_t stop) const;
  void reportStop(const std::optional<LabelPlace>& stop) const;

  std::FILE* messages_;
  const std::string& command_;
  const StartPoint& start_;
  std::uint64_t labels_;
};

}  // namespace print_cli
