#include "preview/command_line.h"

#include <charconv>
#include <cstdio>

#include "preview/carriage.h"

namespace preview {

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() > ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool parseNumber(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc{} && stop == end && !text.empty();
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error) {
  bool inputGiven = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    std::string value;
    bool hasValue = false;
    if (!optionsEnded && argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos) {
      value = argument.substr(argument.find('=') + 1);
      argument = argument.substr(0, argument.find('='));
      hasValue = true;
    }
    auto takeValue = [&]() {
      if (hasValue) {
        return true;
      }
      if (i + 1 >= arguments.size()) {
        error = "option " + argument + " needs a value";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      if (inputGiven) {
        error = "only one input can be read: '" + argument + "'";
        return false;
      }
      commandLine.input = argument;
      inputGiven = true;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      commandLine.action = CommandLine::Action::kHelp;
    } else if (argument == "--version") {
      commandLine.action = CommandLine::Action::kVersion;
    } else if (argument == "-o" || argument == "--output") {
      if (!takeValue()) {
        return false;
      }
      commandLine.output = value;
    } else if (argument.rfind("-o", 0) == 0 && argument.size() > 2 && argument[1] == 'o') {
      commandLine.output = argument.substr(2);
    } else if (argument == "--pins") {
      if (!takeValue()) {
        return false;
      }
      if (value == "9") {
        commandLine.pins = PinKind::kNinePin;
      } else if (value == "24") {
        commandLine.pins = PinKind::kTwentyFourPin;
      } else {
        error = "--pins takes 9 or 24, not '" + value + "'";
        return false;
      }
    } else if (argument == "--dpi") {
      if (!takeValue()) {
        return false;
      }
      if (!parseNumber(value, commandLine.dpi) || commandLine.dpi < kMinimumDpi ||
          commandLine.dpi > kMaximumDpi) {
        error = "--dpi takes a whole number from " + std::to_string(kMinimumDpi) + " to " +
                std::to_string(kMaximumDpi) + ", not '" + value + "'";
        return false;
      }
    } else if (argument == "--carriage") {
      if (!takeValue()) {
        return false;
      }
      if (value == "8") {
        commandLine.carriage = kNarrowCarriage;
      } else if (value == "13.6") {
        commandLine.carriage = kWideCarriage;
      } else {
        error = "--carriage takes 8 or 13.6 (inches), not '" + value + "'";
        return false;
      }
    } else {
      error = "unknown option '" + argument + "'";
      return false;
    }
  }
  if (commandLine.output == "-" || endsWith(commandLine.output, ".png")) {
    commandLine.format = OutputFormat::kPng;
  } else if (endsWith(commandLine.output, ".pdf")) {
    commandLine.format = OutputFormat::kPdf;
  } else if (commandLine.action == CommandLine::Action::kPreview) {
    error = "the output '" + commandLine.output + "' must end in .png or .pdf, or be -";
    return false;
  }
  return true;
}

std::string helpText() {
  return "Usage: bclbl-preview [options] [INPUT]\n"
         "Draws the labels of a printer stream that bclbl wrote as an Epson ESC/P dot-matrix\n"
         "printer puts them on paper, at true size. INPUT is a file such as lpt1.prn, also\n"
         "several jobs appended to one; - or none reads standard input.\n"
         "\n"
         "Options:\n"
         "  -o OUTPUT     write OUTPUT: a PDF of one page per label when it ends in .pdf,\n"
         "                PNG when it ends in .png; - (the default) writes one PNG to\n"
         "                standard output, never a terminal. Several labels become one PNG\n"
         "                each, numbered: labels.png is written as labels-001.png,\n"
         "                labels-002.png, ... A file appears only when it is whole.\n"
         "  --pins 9|24   the printer kind where the stream does not tell: ESC * 1 graphics\n"
         "                are 9-pin, ESC * 33 graphics 24-pin; text alone is taken as 24-pin\n"
         "  --dpi N       resolution of PNG output, recorded in the file (default 360)\n"
         "  --carriage 8|13.6\n"
         "                the printer's carriage in inches, narrow or wide: what lies beyond\n"
         "                it is not drawn, as the printer drops it. Without it, a label wider\n"
         "                than 8 inches is drawn whole, with a warning\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "Exit status: 0 when the labels were drawn, 1 when the input could not be read or\n"
         "used or the output not written, 2 on wrong options or a terminal as output.\n"
         "\n"
         "Example: bclbl-preview lpt1.prn -o labels.pdf\n";
}

std::string numberedPath(const std::string& path, std::uint64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "-%03llu", static_cast<unsigned long long>(number));
  if (endsWith(path, ".png")) {
    return path.substr(0, path.size() - 4) + digits + ".png";
  }
  return path + digits;
}

}  // namespace preview
