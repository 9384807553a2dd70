#include "print_cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <variant>

#include "platform/command_options.h"
#include "platform/outside_text.h"

namespace print_cli {

namespace {

// The longest --wait: a day.
constexpr int kLongestWait = 24 * 60 * 60;

bool parseWhole(const std::string& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  return !text.empty() && text[0] >= '0' && text[0] <= '9' && status == std::errc{} && stop == end;
}

bool parseStart(const std::string& text, StartPoint& start) {
  const std::size_t colon = text.find(':');
  if (!parseWhole(text.substr(0, colon), start.label) || start.label == 0)
    return false;
  start.taken = 0;
  return colon == std::string::npos || parseWhole(text.substr(colon + 1), start.taken);
}

}  // namespace

std::string shellQuoted(const std::string& argument) {
  bool safe = !argument.empty();
  for (char c : argument) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("@%_+=:,./-").find(c) != std::string_view::npos;
    safe = safe && plain;
  }
  if (safe)
    return argument;
  // An argument with control bytes is given in the shell's $'...' form, whose escapes (\e,
  // \xHH) are the ones the terminal is shown, so that the command can be pasted as it stands.
  if (platform::escapeControlBytes(argument) != argument) {
    std::string literal;
    for (char c : argument) {
      if (c == '\\' || c == '\'')
        literal.push_back('\\');
      literal.push_back(c);
    }
    return "$'" + platform::escapeControlBytes(literal) + "'";
  }
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(c);
  }
  return quoted + "'";
}

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error) {
  enum Option {
    kHelp,
    kVersion,
    kPins,
    kText,
    kCheck,
    kSize,
    kCount,
    kSerial,
    kLines,
    kCsv,
    kHeader,
    kOutput,
    kStartAt,
    kWait,
    kDryRun,
    kQuiet,
  };
  // clang-format off
  static constexpr platform::CommandOption kOptions[] = {
      {kHelp, "help", 'h', false},
      {kVersion, "version", 'V', false},
      {kPins, "pins", 0, true},
      {kText, "text", 0, true},
      {kCheck, "check", 0, true},
      {kSize, "size", 0, true},
      {kCount, "count", 0, true},
      {kSerial, "serial", 0, true},
      {kLines, "lines", 0, true},
      {kCsv, "csv", 0, true},
      {kHeader, "header", 0, false},
      {kOutput, "output", 'o', true},
      {kStartAt, "start-at", 0, true},
      {kWait, "wait", 0, true},
      {kDryRun, "dry-run", 'n', false},
      {kQuiet, "quiet", 'q', false},
  };
  // clang-format on
  const std::span<const std::string> afterName =
      std::span(arguments).subspan(std::min<std::size_t>(arguments.size(), 1));
  const platform::GivenArguments read = platform::readOptions(afterName, kOptions);
  int sources = 0;
  std::vector<std::size_t> startArguments;
  for (const platform::GivenArgument& given : read.given) {
    const std::string& value = given.value;
    auto refuse = [&](const std::string& takes) {
      error = given.name + " takes " + takes + ", not '" + value + "'";
      return false;
    };
    if (!given.option) {
      commandLine.messages.push_back(value);
      continue;
    }
    switch (*given.option) {
      case kHelp:
        commandLine.action = CommandLine::Action::kHelp;
        break;
      case kVersion:
        commandLine.action = CommandLine::Action::kVersion;
        break;
      case kPins:
        if (value == "9")
          commandLine.settings.labelSettings.printerKind = menus::PrinterKind::kNinePin;
        else if (value == "24")
          commandLine.settings.labelSettings.printerKind = menus::PrinterKind::kTwentyFourPin;
        else
          return refuse("9 or 24");
        break;
      case kText:
        if (std::optional<std::string> fault = textLineFault(value)) {
          error = given.name + ": " + *fault;
          return false;
        }
        commandLine.settings.textLine = value;
        commandLine.settings.labelSettings.textLineChoice = menus::TextLineChoice::kPrintTextLine;
        break;
      case kCheck:
        if (value == "none")
          commandLine.settings.labelSettings.checkMethod = menus::CheckCharacterMethod::kNone;
        else if (value == "mod43")
          commandLine.settings.labelSettings.checkMethod = menus::CheckCharacterMethod::kModulus43;
        else if (value == "weighted")
          commandLine.settings.labelSettings.checkMethod =
              menus::CheckCharacterMethod::kWeightedModulus43;
        else
          return refuse("none, mod43 or weighted");
        break;
      case kSize:
        if (value.size() == 1 && value[0] >= '1' && value[0] <= '5')
          commandLine.settings.labelSettings.barCodeSize = value[0] - '0';
        else if (value == "text")
          commandLine.settings.labelSettings.barCodeSize = menus::kLabelsWithoutBarCodes;
        else
          return refuse("1 to 5, or text for labels without bar codes");
        break;
      case kCount: {
        std::optional<int> count = parseLabelCount(value);
        if (!count)
          return refuse("a whole number from 1 to " + std::to_string(kLargestLabelCount));
        commandLine.settings.labelCount = *count;
        break;
      }
      case kSerial: {
        auto run = parseSerialRun(value);
        if (const std::string* fault = std::get_if<std::string>(&run)) {
          error = given.name + " " + value + ": " + *fault;
          return false;
        }
        commandLine.serial = std::get<SerialRun>(run);
        commandLine.source = CommandLine::Source::kSerial;
        ++sources;
        break;
      }
      case kLines:
      case kCsv:
        commandLine.inputPath = value;
        commandLine.source =
            *given.option == kLines ? CommandLine::Source::kLines : CommandLine::Source::kCsv;
        ++sources;
        break;
      case kHeader:
        commandLine.header = true;
        break;
      case kOutput:
        if (value.empty())
          return refuse("a device, FIFO or file path, socket://HOST[:PORT], cups:QUEUE or -");
        commandLine.output = value;
        break;
      case kStartAt:
        if (!parseStart(value, commandLine.start))
          return refuse("a label number from 1 up, as N or N:BYTES");
        // Counted with the program name, as `arguments` has it.
        for (std::size_t taken = given.firstArgument; taken < given.endArgument; ++taken)
          startArguments.push_back(taken + 1);
        break;
      case kWait: {
        std::uint64_t seconds = 0;
        if (!parseWhole(value, seconds) || seconds > kLongestWait)
          return refuse("whole seconds from 0 to " + std::to_string(kLongestWait));
        commandLine.waitSeconds = static_cast<int>(seconds);
        break;
      }
      case kDryRun:
        commandLine.dryRun = true;
        break;
      case kQuiet:
        commandLine.quiet = true;
        break;
    }
  }
  if (read.fault) {
    error = *read.fault;
    return false;
  }
  if (commandLine.action != CommandLine::Action::kPrint)
    return true;
  if (!commandLine.messages.empty())
    ++sources;
  if (sources == 0) {
    error = "no messages: give them as arguments, or a --serial, --lines or --csv";
    return false;
  }
  if (sources > 1) {
    error = "one source of messages at a time: arguments, --serial, --lines or --csv";
    return false;
  }
  if (commandLine.header && commandLine.source != CommandLine::Source::kCsv) {
    error = "--header goes with --csv";
    return false;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (std::find(startArguments.begin(), startArguments.end(), i) != startArguments.end())
      continue;
    if (!commandLine.commandWithoutStart.empty())
      commandLine.commandWithoutStart += ' ';
    commandLine.commandWithoutStart += shellQuoted(arguments[i]);
  }
  return true;
}

std::string helpText() {
  return R"(Usage: bclbl-print [OPTION]... [MESSAGE]...
Prints Code 39 bar code labels on Epson ESC/P dot-matrix printers without the
screen: for each message, the job that bclbl prints for it with the same settings,
byte for byte. Every message is checked before a byte is sent.

Settings (as bclbl's menus have them):
  --pins 9|24           the printer (24)
  --text LINE           a text line above the symbol of every label (none)
  --check none|mod43|weighted
                        the check character after the message (none)
  --size 1|2|3|4|5|text the bar code size, or labels without bar codes (1)
  --count N             labels of each message, 1 to 999 (1)

Messages, from one of:
  MESSAGE...            the arguments
  --serial FIRST:LAST[:STEP]
                        FIRST to LAST, counting up the digits at their end, their
                        width kept: --serial ABC0098:ABC0102
  --lines FILE          one message a line; - reads standard input
  --csv FILE            RFC 4180: message[,text line[,count]] a row; - reads
                        standard input
  --header              the first row of the CSV names the columns: skip it

Output:
  -o TARGET             where the labels go, as BCLBL_LPT1 names it: a device, FIFO
                        or file, socket://HOST[:PORT], cups:QUEUE, cups:; - is
                        standard output (default: BCLBL_LPT1, else /dev/usb/lp0 or
                        /dev/lp0 if there, else the file lpt1.prn)
  -n, --dry-run         check and say what would be printed; send nothing
  --start-at N[:BYTES]  begin at label N of the run, as a stopped run says
  --wait SECONDS        when the printer fails, try again every 2 seconds for up
                        to SECONDS, as the printer dialog's Retry does
  -q, --quiet           no progress line
  -h, --help            show this help and exit
  -V, --version         show the version and exit

Exit status: 0 when every label was printed (or checked, with --dry-run), 1 when
the printer failed (stderr says what was printed and how to go on), 2 when an
option or a message was refused: then nothing was sent; 128+N when signal N
ended the run (SIGHUP, SIGINT, SIGTERM: the printer is first brought back in
step, and stderr says how to go on).

Example: bclbl-print --check mod43 --serial ABC0001:ABC0500 -o socket://labels
)";
}

}  // namespace print_cli
