#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preview/page_model.h"
#include "preview/sheet_layout.h"

namespace preview {

enum class OutputFormat { kPng, kPdf };

/// What `bclbl-preview [options] [INPUT]` was asked to do.
struct CommandLine {
  enum class Action { kPreview, kHelp, kVersion, kListSheets };
  Action action = Action::kPreview;
  /// "-" is standard input and, for the output, PNG on standard output.
  std::string input = "-";
  std::string output = "-";
  OutputFormat format = OutputFormat::kPng;
  std::optional<PinKind> pins;
  int dpi = 360;
  /// The carriage the printer has, in ticks: what lies beyond it is not drawn.
  std::optional<std::int64_t> carriage;
  /// Labels laid out on sheets rather than one page each.
  std::optional<SheetLayout> sheet;
  /// --list-sheets: the words a sheet's name, description or geometry must hold.
  std::vector<std::string> sheetWords;
  /// A stand-in network printer: the address and port to listen on, each job written to the
  /// folder `output`.
  struct Listen {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
  };
  std::optional<Listen> listen;
  /// A connection that sends nothing for this long is closed.
  int idleSeconds = 60;
  /// A job of more bytes or labels than these is not taken.
  std::uint64_t maxJobBytes = std::uint64_t{1} << 30;
  std::uint64_t maxJobLabels = 100'000;
};

inline constexpr int kMinimumDpi = 10;
inline constexpr int kMaximumDpi = 2400;

/// Reads the arguments after the program name. On bad options returns false with `error`
/// saying why.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error);

/// The text of --help.
std::string helpText();

/// Where label `number` of several goes when the output is `path`: "labels.png" becomes
/// "labels-001.png".
std::string numberedPath(const std::string& path, std::uint64_t number);

}  // namespace preview
