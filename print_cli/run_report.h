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

/// What a run that ended early or by a signal says on `messages`: what was printed and how to
/// go on, with `command` (shell-quoted, without --start-at) and the run's `labels`.
class RunReport {
 public:
  RunReport(std::FILE* messages, const std::string& command, const StartPoint& start,
            std::uint64_t labels)
      : messages_(messages), command_(command), start_(start), labels_(labels) {}

  /// Where the printer stands after a run that stopped or ended as `outcome` says; none when
  /// nothing of it is known to be printed.
  std::optional<printer::LabelPlace> placeAfter(const printer::SendOutcome& outcome) const;

  /// The line that ends a run on a terminal: the printer has every label, at `outputName`.
  void reportDone(const std::string& outputName) const;

  /// The run's status once it ended as `outcome` says, with its report.
  int report(const printer::SendOutcome& outcome) const;

 private:
  std::string printedWords(std::uint64_t stop) const;
  void reportOnItsWay(const printer::LabelPlace& reached,
                      const printer::SendOutcome& outcome) const;
  void reportStop(const std::optional<printer::LabelPlace>& stop,
                  const std::optional<printer::LabelRange>& mayPrintTwice,
                  const std::optional<std::uint64_t>& owed) const;

  std::FILE* messages_;
  const std::string& command_;
  const StartPoint& start_;
  std::uint64_t labels_;
};

}  // namespace print_cli
