#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "code39/symbology_tables.h"
#include "platform/refusal.h"
#include "print_cli/checked_labels.h"
#include "print_cli/job_maker.h"
#include "print_cli/label_check.h"
#include "print_cli/message_sources.h"
#include "print_cli/start_point.h"

namespace print_cli {

/// The messages of a run as its check took them, read again from the first: kept by the check,
/// or, from a source whose messages are alike, taken and checked again by their number.
class CheckedMessages {
 public:
  CheckedMessages(MessageSource& source, const RunSettings& settings);

  MessageSource& source() { return source_; }
  const RunSettings& settings() const { return settings_; }
  /// Checks a request as bclbl would take it typed (label_check.h).
  std::optional<platform::Refusal> check(const LabelRequest& request, CheckedLabel& label) const;

  /// The messages are the source's `count` alike ones.
  void takeAlike(std::uint64_t count);
  /// Keeps a label of a source whose messages are not alike; refused when it cannot be kept.
  std::optional<platform::Refusal> keep(const CheckedLabel& label);

  /// Back to the first label; a failure of the device when what was kept cannot be read.
  void rewind();
  /// The next label, with its element sequence; false after the last.
  bool next(CheckedLabel& label);

 private:
  MessageSource& source_;
  const RunSettings& settings_;
  code39::SymbologyTables tables_;
  // What the check took of a source whose messages are not alike.
  std::optional<CheckedLabels> kept_;
  std::uint64_t alikeCount_ = 0;
  std::uint64_t nextAlike_ = 0;
};

/// What the check of a run learns of it.
struct CheckedRun {
  std::uint64_t messages = 0;
  std::uint64_t labels = 0;
  std::uint64_t faults = 0;
  std::string firstMessage;
  std::string lastMessage;
  /// Where printing begins; none when the run was refused.
  std::optional<RunStart> start;

  bool refused() const { return faults > 0 || !start; }
};

/// Reads every message of the run once and checks it, writing each fault (up to a number, then
/// their count) and a refused `start` to `faults`. A source whose messages are alike is checked
/// from the messages it needs: the first, the last, and those around the start.
CheckedRun checkRun(CheckedMessages& messages, const StartPoint& start, JobMaker& jobs,
                    std::FILE* faults);

}  // namespace print_cli
