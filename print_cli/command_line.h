#pragma once

#include <optional>
#include <string>
#include <vector>

#include "print_cli/label_check.h"
#include "print_cli/label_run.h"
#include "print_cli/message_sources.h"
#include "print_cli/serial_run.h"

namespace print_cli {

/// What `bclbl-print [OPTION]... [MESSAGE]...` was asked to do.
struct CommandLine {
  enum class Action { kPrint, kHelp, kVersion };
  enum class Source { kArguments, kSerial, kLines, kCsv };
  Action action = Action::kPrint;
  RunSettings settings;
  Source source = Source::kArguments;
  std::vector<std::string> messages;
  SerialRun serial;
  /// The file of --lines or --csv; "-" is standard input.
  std::string inputPath;
  /// --encoding: the file's character encoding, as iconv names it; empty: UTF-8.
  std::string inputEncoding;
  /// --header, --delimiter and the columns picked.
  CsvLayout csv;
  /// -o: where the labels go, "-" for standard output; none: BCLBL_LPT1.
  std::optional<std::string> output;
  StartPoint start;
  std::optional<int> waitSeconds;
  bool dryRun = false;
  bool quiet = false;
  /// --transliterate: text lines spelled in code page 437, with a warning for each.
  bool transliterate = false;
  /// What the options ask that the run does as well as it can, to be warned of: the
  /// command line's own --text spelled anew, a pitch between two of the printer's feeds.
  std::vector<std::string> warnings;
  /// The command as typed, shell-quoted, without its --start-at: the start of "to go on".
  std::string commandWithoutStart;
};

/// Reads the arguments, program name first. On bad options returns false with `error` saying
/// why.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error);

/// The text of --help.
std::string helpText();

/// `argument` as a shell reads it back: bare when it is safe so, else in single quotes.
std::string shellQuoted(const std::string& argument);

}  // namespace print_cli
