#include "preview/command_line.h"

#include <charconv>
#include <cstdio>

#include "platform/command_options.h"
#include "preview/carriage.h"

namespace preview {

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() > ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc{} && stop == end && !text.empty();
}

/// "WIDTHxHEIGHT" followed by mm or in, as two lengths in points; false if it is not one, or
/// a length is negative, or zero where `positive` asks.
bool parseLengths(const std::string& text, bool positive, double& across, double& down) {
  double pointsPerUnit = 0;
  if (endsWith(text, "mm")) {
    pointsPerUnit = 72 / 25.4;
  } else if (endsWith(text, "in")) {
    pointsPerUnit = 72;
  } else {
    return false;
  }
  const std::string numbers = text.substr(0, text.size() - 2);
  const std::size_t cross = numbers.find('x');
  if (cross == std::string::npos || !parseNumber(numbers.substr(0, cross), across) ||
      !parseNumber(numbers.substr(cross + 1), down)) {
    return false;
  }
  across *= pointsPerUnit;
  down *= pointsPerUnit;
  const double least = positive ? 1e-9 : 0;
  return across >= least && down >= least && across < 1e6 && down < 1e6;
}

/// "WIDTHxHEIGHT{mm|in}:COLUMNSxROWS".
bool parseSheet(const std::string& text, SheetLayout& sheet) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos ||
      !parseLengths(text.substr(0, colon), true, sheet.cellWidth, sheet.cellHeight)) {
    return false;
  }
  const std::string grid = text.substr(colon + 1);
  const std::size_t cross = grid.find('x');
  return cross != std::string::npos && parseNumber(grid.substr(0, cross), sheet.columns) &&
         parseNumber(grid.substr(cross + 1), sheet.rows) && sheet.columns >= 1 && sheet.rows >= 1 &&
         sheet.columns <= 100 && sheet.rows <= 100;
}

/// "[ADDRESS:]PORT"; an IPv6 address goes in brackets.
bool parseListen(const std::string& text, CommandLine::Listen& listen) {
  std::string port = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    listen.address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (listen.address.size() >= 2 && listen.address.front() == '[' &&
        listen.address.back() == ']') {
      listen.address = listen.address.substr(1, listen.address.size() - 2);
    }
    if (listen.address.empty()) {
      return false;
    }
  }
  return parseNumber(port, listen.port);
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error) {
  enum Option {
    kHelp,
    kVersion,
    kOutput,
    kPins,
    kDpi,
    kCarriage,
    kSheet,
    kPaper,
    kMargins,
    kGaps,
    kStartAt,
    kListen,
    kIdleTimeout,
    kPng,
  };
  static constexpr platform::CommandOption kOptions[] = {
      {kHelp, "help", 'h', false},
      {kVersion, "version", 'V', false},
      {kOutput, "output", 'o', true},
      {kPins, "pins", 0, true},
      {kDpi, "dpi", 0, true},
      {kCarriage, "carriage", 0, true},
      {kSheet, "sheet", 0, true},
      {kPaper, "paper", 0, true},
      {kMargins, "margins", 0, true},
      {kGaps, "gaps", 0, true},
      {kStartAt, "start-at", 0, true},
      {kListen, "listen", 0, true},
      {kIdleTimeout, "idle-timeout", 0, true},
      {kPng, "png", 0, false},
  };
  const platform::GivenArguments read = platform::readOptions(arguments, kOptions);
  bool inputGiven = false;
  SheetLayout sheet;
  sheet.paperWidth = 210 * 72 / 25.4;
  sheet.paperHeight = 297 * 72 / 25.4;
  std::string paperName = "A4";
  bool sheetGiven = false;
  std::string sheetOption;
  bool pngJobs = false;
  std::string listenOption;
  for (const platform::GivenArgument& given : read.given) {
    const std::string& value = given.value;
    if (!given.option) {
      if (inputGiven) {
        error = "only one input can be read: '" + value + "'";
        return false;
      }
      commandLine.input = value;
      inputGiven = true;
      continue;
    }
    switch (*given.option) {
      case kHelp:
        commandLine.action = CommandLine::Action::kHelp;
        break;
      case kVersion:
        commandLine.action = CommandLine::Action::kVersion;
        break;
      case kOutput:
        commandLine.output = value;
        break;
      case kPins:
        if (value == "9") {
          commandLine.pins = PinKind::kNinePin;
        } else if (value == "24") {
          commandLine.pins = PinKind::kTwentyFourPin;
        } else {
          error = given.name + " takes 9 or 24, not '" + value + "'";
          return false;
        }
        break;
      case kDpi:
        if (!parseNumber(value, commandLine.dpi) || commandLine.dpi < kMinimumDpi ||
            commandLine.dpi > kMaximumDpi) {
          error = given.name + " takes a whole number from " + std::to_string(kMinimumDpi) +
                  " to " + std::to_string(kMaximumDpi) + ", not '" + value + "'";
          return false;
        }
        break;
      case kCarriage:
        if (value == "8") {
          commandLine.carriage = kNarrowCarriage;
        } else if (value == "13.6") {
          commandLine.carriage = kWideCarriage;
        } else {
          error = given.name + " takes 8 or 13.6 (inches), not '" + value + "'";
          return false;
        }
        break;
      case kSheet:
        if (!parseSheet(value, sheet)) {
          error = given.name + " takes WIDTHxHEIGHT{mm|in}:COLUMNSxROWS, e.g. 70x37mm:3x8, not '" +
                  value + "'";
          return false;
        }
        sheetGiven = true;
        break;
      case kPaper:
        if (value == "a4" || value == "A4") {
          sheet.paperWidth = 210 * 72 / 25.4;
          sheet.paperHeight = 297 * 72 / 25.4;
          paperName = "A4";
        } else if (value == "letter") {
          sheet.paperWidth = 8.5 * 72;
          sheet.paperHeight = 11 * 72;
          paperName = "letter";
        } else {
          error = given.name + " takes a4 or letter, not '" + value + "'";
          return false;
        }
        sheetOption = given.name;
        break;
      case kMargins:
      case kGaps: {
        double across = 0;
        double down = 0;
        if (!parseLengths(value, false, across, down)) {
          error = given.name + " takes ACROSSxDOWN{mm|in}, e.g. 7x15mm, not '" + value + "'";
          return false;
        }
        if (*given.option == kMargins) {
          sheet.marginLeft = across;
          sheet.marginTop = down;
        } else {
          sheet.gapAcross = across;
          sheet.gapDown = down;
        }
        sheetOption = given.name;
        break;
      }
      case kStartAt:
        if (!parseNumber(value, sheet.startAt) || sheet.startAt < 1) {
          error = given.name + " takes the number of a cell, from 1, not '" + value + "'";
          return false;
        }
        sheetOption = given.name;
        break;
      case kListen: {
        CommandLine::Listen listen;
        if (!parseListen(value, listen)) {
          error = given.name + " takes [ADDRESS:]PORT, PORT from 0 to 65535, not '" + value + "'";
          return false;
        }
        commandLine.listen = listen;
        break;
      }
      case kIdleTimeout:
        if (!parseNumber(value, commandLine.idleSeconds) || commandLine.idleSeconds < 1 ||
            commandLine.idleSeconds > 86400) {
          error = given.name + " takes whole seconds from 1 to 86400, not '" + value + "'";
          return false;
        }
        listenOption = given.name;
        break;
      case kPng:
        pngJobs = true;
        break;
    }
  }
  if (read.fault) {
    error = *read.fault;
    return false;
  }
  if (commandLine.action != CommandLine::Action::kPreview) {
    return true;
  }
  if (!sheetGiven && !sheetOption.empty()) {
    error = sheetOption + " lays out sheets: give --sheet too";
    return false;
  }
  if (sheetGiven) {
    if (sheet.startAt > sheet.cellsPerSheet()) {
      error = "--start-at " + std::to_string(sheet.startAt) + " is beyond the " +
              std::to_string(sheet.cellsPerSheet()) + " cells of a sheet";
      return false;
    }
    if (!sheet.fits()) {
      error = "the labels of --sheet do not fit on " + paperName + " paper";
      return false;
    }
    commandLine.sheet = sheet;
  }
  if (pngJobs && !commandLine.listen) {
    error = "--png is for --listen; elsewhere the output's name says the format";
    return false;
  }
  if (!listenOption.empty() && !commandLine.listen) {
    error = listenOption + " is for --listen";
    return false;
  }
  if (commandLine.listen) {
    if (commandLine.output == "-") {
      error = "--listen writes its jobs into a folder: give -o FOLDER";
      return false;
    }
    if (inputGiven) {
      error = "--listen reads its jobs from the network, not from '" + commandLine.input + "'";
      return false;
    }
    if (commandLine.sheet && pngJobs) {
      error = "--sheet writes a PDF, not PNGs";
      return false;
    }
    commandLine.format = pngJobs ? OutputFormat::kPng : OutputFormat::kPdf;
    return true;
  }
  if (commandLine.output == "-" || endsWith(commandLine.output, ".png")) {
    commandLine.format = OutputFormat::kPng;
  } else if (endsWith(commandLine.output, ".pdf")) {
    commandLine.format = OutputFormat::kPdf;
  } else if (commandLine.action == CommandLine::Action::kPreview) {
    error = "the output '" + commandLine.output + "' must end in .png or .pdf, or be -";
    return false;
  }
  if (commandLine.sheet && commandLine.format != OutputFormat::kPdf) {
    error = "--sheet writes a PDF: give -o NAME.pdf";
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
         "                the printer's carriage in inches, narrow or wide: what lies\n"
         "                beyond it is not drawn, as the printer drops it. Without it, a\n"
         "                label wider than 8 inches is drawn whole, with a warning\n"
         "\n"
         "Sheets of labels for an office printer (a PDF of whole pages):\n"
         "  --sheet WIDTHxHEIGHT{mm|in}:COLUMNSxROWS\n"
         "                the size of a label and the grid of them on a sheet, e.g.\n"
         "                70x37mm:3x8 or 2.625x1in:3x10; the grid is centred on the paper\n"
         "  --paper a4|letter     the paper of the sheets (default A4)\n"
         "  --margins LEFTxTOP{mm|in}   where the first label's top left corner is\n"
         "  --gaps ACROSSxDOWN{mm|in}   the space between neighbouring labels (default 0)\n"
         "  --start-at N  leave the first N - 1 labels of the first sheet empty\n"
         "\n"
         "A stand-in network printer (AppSocket, raw TCP):\n"
         "  --listen [ADDRESS:]PORT\n"
         "                take print jobs on PORT (127.0.0.1 unless ADDRESS is given; 0\n"
         "                picks a free port) until stopped, each connection one job,\n"
         "                written into the folder -o FOLDER as a PDF named by time and\n"
         "                job number\n"
         "  --png         write each job as PNGs instead\n"
         "  --idle-timeout SECONDS\n"
         "                close a connection that sends nothing for so long (default 60)\n"
         "\n"
         "  -h, --help    show this help and exit\n"
         "  -V, --version show the version and exit\n"
         "\n"
         "Exit status: 0 when the labels were drawn, 1 when the input could not be read or\n"
         "used or the output not written, 2 on wrong options or a terminal as output;\n"
         "--listen ends with 128 + N when stopped by signal N.\n"
         "\n"
         "Examples: bclbl-preview lpt1.prn -o labels.pdf\n"
         "          bclbl-preview lpt1.prn --sheet 70x37mm:3x8 -o sheets.pdf\n"
         "          bclbl-preview --listen 9100 -o jobs/\n";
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
