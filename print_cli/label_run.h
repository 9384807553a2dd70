#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/printer_port.h"
#include "print_cli/label_check.h"
#include "print_cli/message_sources.h"
#include "print_cli/start_point.h"

namespace print_cli {

/// What a run is asked to do besides its labels.
struct RunOptions {
  RunSettings settings;
  StartPoint start;
  /// Seconds to go on trying a printer that fails; none: stop at the first failure.
  std::optional<int> waitSeconds;
  /// The pause between two tries of a failing printer.
  std::chrono::milliseconds retryInterval{2000};
  bool dryRun = false;
  /// A progress line on `messages`, which must be a terminal for it.
  bool progress = false;
  /// The command that printed, shell-quoted and without --start-at, for "to go on".
  std::string command;
  /// The output as the report names it.
  std::string outputName;
};

/// Where the run writes: `out` for --dry-run's account, `messages` for faults and progress.
struct RunStreams {
  std::FILE* out = stdout;
  std::FILE* messages = stderr;
};

/// Exit statuses.
inline constexpr int kPrinted = 0;
inline constexpr int kPrinterFailed = 1;
inline constexpr int kRefused = 2;
/// Ended by signal N (SIGTERM, SIGHUP, SIGINT, SIGQUIT): 128 + N, once the printer is back in step.
inline constexpr int kEndedBySignal = 128;

/// Checks every message of `source` and, when none has a fault, prints them all to `port`
/// as one job, each message's labels byte for byte as bclbl prints them. Returns the exit
/// status. While it prints, a signal that ends the program is held (platform/end_request.h):
/// the run stops, brings the printer back in step and reports how to go on.
int runLabels(MessageSource& source, const RunOptions& options, platform::PrinterPort& port,
              const RunStreams& streams);

}  // namespace print_cli
