#include "print_cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <variant>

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
  int sources = 0;
  bool optionsEnded = false;
  std::vector<std::size_t> startArguments;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    std::string value;
    bool hasValue = false;
    const std::size_t firstArgument = i;
    if (!optionsEnded && argument.starts_with("--") && argument.find('=') != std::string::npos) {
      value = argument.substr(argument.find('=') + 1);
      argument = argument.substr(0, argument.find('='));
      hasValue = true;
    } else if (!optionsEnded && argument.starts_with("-o") && argument.size() > 2) {
      value = argument.substr(2);
      argument = "-o";
      hasValue = true;
    }
    auto takeValue = [&]() {
      if (hasValue)
        return true;
      if (i + 1 >= arguments.size()) {
        error = "option " + argument + " needs a value";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    auto refuse = [&](const std::string& takes) {
      error = argument + " takes " + takes + ", not '" + value + "'";
      return false;
    };
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      commandLine.messages.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      commandLine.action = CommandLine::Action::kHelp;
    } else if (argument == "--version") {
      commandLine.action = CommandLine::Action::kVersion;
    } else if (argument == "--pins") {
      if (!takeValue())
        return false;
      if (value == "9")
        commandLine.settings.labelSettings.printerKind = menus::PrinterKind::kNinePin;
      else if (value == "24")
        commandLine.settings.labelSettings.printerKind = menus::PrinterKind::kTwentyFourPin;
      else
        return refuse("9 or 24");
    } else if (argument == "--text") {
      if (!takeValue())
        return false;
      if (std::optional<std::string> fault = textLineFault(value)) {
        error = "--text: " + *fault;
        return false;
      }
      commandLine.settings.textLine = value;
      commandLine.settings.labelSettings.textLineChoice = menus::TextLineChoice::kPrintTextLine;
    } else if (argument == "--check") {
      if (!takeValue())
        return false;
      if (value == "none")
        commandLine.settings.labelSettings.checkMethod = menus::CheckCharacterMethod::kNone;
      else if (value == "mod43")
        commandLine.settings.labelSettings.checkMethod = menus::CheckCharacterMethod::kModulus43;
      else if (value == "weighted")
        commandLine.settings.labelSettings.checkMethod =
            menus::CheckCharacterMethod::kWeightedModulus43;
      else
        return refuse("none, mod43 or weighted");
    } else if (argument == "--size") {
      if (!takeValue())
        return false;
      if (value.size() == 1 && value[0] >= '1' && value[0] <= '5')
        commandLine.settings.labelSettings.barCodeSize = value[0] - '0';
      else if (value == "text")
        commandLine.settings.labelSettings.barCodeSize = menus::kLabelsWithoutBarCodes;
      else
        return refuse("1 to 5, or text for labels without bar codes");
    } else if (argument == "--count") {
      if (!takeValue())
        return false;
      std::optional<int> count = parseLabelCount(value);
      if (!count)
        return refuse("a whole number from 1 to " + std::to_string(kLargestLabelCount));
      commandLine.settings.labelCount = *count;
    } else if (argument == "--serial") {
      if (!takeValue())
        return false;
      auto run = parseSerialRun(value);
      if (const std::string* fault = std::get_if<std::string>(&run)) {
        error = "--serial " + value + ": " + *fault;
        return false;
      }
      commandLine.serial = std::get<SerialRun>(run);
      commandLine.source = CommandLine::Source::kSerial;
      ++sources;
    } else if (argument == "--lines" || argument == "--csv") {
      if (!takeValue())
        return false;
      commandLine.inputPath = value;
      commandLine.source =
          argument == "--lines" ? CommandLine::Source::kLines : CommandLine::Source::kCsv;
      ++sources;
    } else if (argument == "--header") {
      commandLine.header = true;
    } else if (argument == "-o" || argument == "--output") {
      if (!takeValue())
        return false;
      if (value.empty())
        return refuse("a device, FIFO or file path, socket://HOST[:PORT], cups:QUEUE or -");
      commandLine.output = value;
    } else if (argument == "--start-at") {
      if (!takeValue())
        return false;
      if (!parseStart(value, commandLine.start))
        return refuse("a label number from 1 up, as N or N:BYTES");
      for (std::size_t taken = firstArgument; taken <= i; ++taken)
        startArguments.push_back(taken);
    } else if (argument == "--wait") {
      if (!takeValue())
        return false;
      std::uint64_t seconds = 0;
      if (!parseWhole(value, seconds) || seconds > kLongestWait)
        return refuse("whole seconds from 0 to " + std::to_string(kLongestWait));
      commandLine.waitSeconds = static_cast<int>(seconds);
    } else if (argument == "--dry-run" || argument == "-n") {
      commandLine.dryRun = true;
    } else if (argument == "--quiet" || argument == "-q") {
      commandLine.quiet = true;
    } else {
      error = "unknown option '" + argument + "'";
      return false;
    }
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
  --help                show this help and exit
  --version             show the version and exit

Exit status: 0 when every label was printed (or checked, with --dry-run), 1 when
the printer failed (stderr says what was printed and how to go on), 2 when an
option or a message was refused: then nothing was sent.

Example: bclbl-print --check mod43 --serial ABC0001:ABC0500 -o socket://labels
)";
}

}  // namespace print_cli
