/*
 * Turns the program's arguments into a CommandLine, or into a sentence saying why they are
 * refused. kRules joins each option with a function that checks its value and stores it in a
 * Reading or straight in the CommandLine. What the options mean together is judged after all are
 * read: first the sheet, then the output, which looks at the settled sheet. A Refusal is an
 * optional, and an empty one means go on. The help text and the numbering of output files are here
 * too.
 */
#include "preview/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <span>

#include "platform/command_options.h"
#include "preview/carriage.h"
#include "preview/sheet_templates.h"

namespace preview {

namespace {

// The text must be longer than the ending: ".png" alone is no name of an output and "mm" alone no
// length. The size test comes first, so the subtraction cannot wrap.
bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() > ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
  // The whole text must be the number: from_chars takes no leading blank or plus sign, and "12a"
  // stops before the end. value is then already 12, so callers must not use it after false.
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc{} && stop == end && !text.empty();
}

/// "WIDTHxHEIGHT" followed by mm or in, as two lengths in points; false if it is not one, or
/// a length is negative, or zero where `positive` asks.
bool parseLengths(const std::string& text, bool positive, double& across, double& down) {
  double pointsPerUnit = 0;
  if (endsWith(text, "mm")) {
    // Points are 1/72 inch and an inch is 25.4 mm, so 70 mm become about 198.4 points.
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
  // from_chars also reads "inf" and "nan" for a double. Infinity fails the upper bound and NaN
  // fails both comparisons, so neither gets through.
  return across >= least && down >= least && across < 1e6 && down < 1e6;
}

/// "WIDTHxHEIGHT{mm|in}:COLUMNSxROWS".
bool parseSheet(const std::string& text, SheetLayout& sheet) {
  // For 70x37mm:3x8 the part before the colon gives cells of about 198.4 by 104.9 points, the part
  // after it 3 columns and 8 rows. The fields are filled one by one, so after false the sheet may
  // hold some of the new values.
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
  // The last colon counts, since an IPv6 address has its own: [::1]:9100 splits into [::1] and
  // 9100, and the brackets come off below. Without a colon the whole text is the port and the
  // address keeps its default.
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
  // A number that the type of port cannot hold is out of range for from_chars and so refused
  // without a test here.
  return parseNumber(port, listen.port);
}

}  // namespace

namespace {

/// The command line as it is read: the options of a sheet, --png and the --listen options
/// mean something only together with others, which are checked once all are read.
struct Reading {
  // The caller's object, written while options are read, so a refused command line may leave it
  // partly filled.
  CommandLine& commandLine;
  // Set from the operands before settleOutput, which refuses an input, even a plain -, together
  // with --listen.
  bool inputGiven = false;
  // Starts with A4 paper, so the fit can be tested without --paper.
  SheetLayout sheet = a4Sheet();
  std::string paperName = "A4";
  bool sheetGiven = false;
  /// The last option given that lays out sheets, or that is for --listen.
  std::string sheetOption{};
  std::string listenOption{};
  bool pngJobs = false;
  /// The operands, in order: the input, or --list-sheets' words.
  std::vector<std::string> operands{};
  /// The template data, once a sheet was named.
  std::optional<std::vector<SheetTemplate>> templates{};

  static SheetLayout a4Sheet() {
    SheetLayout sheet;
    // 210 by 297 mm are about 595.3 by 841.9 points.
    sheet.paperWidth = 210 * 72 / 25.4;
    sheet.paperHeight = 297 * 72 / 25.4;
    return sheet;
  }
};

using Rule = platform::OptionRule<Reading>;
using Refusal = std::optional<platform::Refusal>;

constexpr platform::NamedValue<PinKind> kPinKinds[] = {
    {"9", PinKind::kNinePin},
    {"24", PinKind::kTwentyFourPin},
};
struct Paper {
  const char* name;
  double width;
  double height;
};
constexpr platform::NamedValue<Paper> kPapers[] = {
    {"a4", {"A4", 210 * 72 / 25.4, 297 * 72 / 25.4}},
    {"A4", {"A4", 210 * 72 / 25.4, 297 * 72 / 25.4}},
    {"letter", {"letter", 8.5 * 72, 11 * 72}},
};

// Just collected here: whether the operands are an input or the words of --list-sheets depends on
// the action, which a later argument may still set.
Refusal takeInput(Reading& reading, const platform::GivenArgument& given) {
  reading.operands.push_back(given.value);
  return std::nullopt;
}

Refusal takePins(Reading& reading, const platform::GivenArgument& given) {
  reading.commandLine.pins = platform::valueNamed<PinKind>(given.value, kPinKinds);
  if (!reading.commandLine.pins)
    return platform::valueRefusal(given, platform::namesOf<PinKind>(kPinKinds));
  return std::nullopt;
}

Refusal takeDpi(Reading& reading, const platform::GivenArgument& given) {
  const auto dpi = platform::wholeNumberIn(given.value, kMinimumDpi, kMaximumDpi);
  if (!dpi)
    return platform::valueRefusal(given, "a whole number from " + std::to_string(kMinimumDpi) +
                                             " to " + std::to_string(kMaximumDpi));
  reading.commandLine.dpi = static_cast<int>(*dpi);
  return std::nullopt;
}

Refusal takeCarriage(Reading& reading, const platform::GivenArgument& given) {
  int tenths = 0;
  if (Refusal refusal = platform::readCarriageTenths(given, tenths))
    return refusal;
  reading.commandLine.carriage = carriageTicks(tenths);
  return std::nullopt;
}

// A sheet by its geometry, or by its brand and part in the label template data: then its
// paper, margins and gaps too, which options after it may change.
Refusal takeSheet(Reading& reading, const platform::GivenArgument& given) {
  reading.sheetGiven = true;
  if (parseSheet(given.value, reading.sheet))
    return std::nullopt;
  // An empty value or one starting with a digit counts as failed geometry and gets the pattern as
  // its answer; other text goes on to be looked up as a name.
  if (given.value.empty() || (given.value[0] >= '0' && given.value[0] <= '9'))
    return platform::valueRefusal(
        given, "WIDTHxHEIGHT{mm|in}:COLUMNSxROWS, e.g. 70x37mm:3x8, or a sheet's name");
  // Read at the first named sheet and kept, so a second name costs no further reading and a sheet
  // given by geometry needs no template data.
  if (!reading.templates) {
    auto read = readSheetTemplates(templateFolders());
    if (const std::string* fault = std::get_if<std::string>(&read))
      return platform::Refusal{given.name + " " + given.value + ": " + *fault};
    reading.templates = std::move(std::get<std::vector<SheetTemplate>>(read));
  }
  auto named = sheetNamed(*reading.templates, given.value);
  if (const std::string* fault = std::get_if<std::string>(&named))
    return platform::Refusal{given.name + ": " + *fault};
  const SheetTemplate& sheet = std::get<SheetTemplate>(named);
  // The template replaces the whole layout, so startAt is carried over: --start-at 5 holds whether
  // it comes before or after the name. Paper, margins and gaps given earlier are replaced by the
  // template's.
  const std::uint64_t startAt = reading.sheet.startAt;
  reading.sheet = sheet.layout;
  reading.sheet.startAt = startAt;
  reading.paperName = sheet.paperName;
  return std::nullopt;
}

Refusal takePaper(Reading& reading, const platform::GivenArgument& given) {
  const std::optional<Paper> paper = platform::valueNamed<Paper>(given.value, kPapers);
  if (!paper)
    return platform::valueRefusal(given, "a4 or letter");
  reading.sheet.paperWidth = paper->width;
  reading.sheet.paperHeight = paper->height;
  reading.paperName = paper->name;
  // Remembered for settleSheet, which names the last such option when no --sheet came with it.
  reading.sheetOption = given.name;
  return std::nullopt;
}

// The numbers tie a rule to its option. takeJobBound and takeSpacing serve two options each and
// tell them apart by given.option, so an option added to either needs its own test there.
enum Option {
  kInput,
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
  kMaxJobBytes,
  kMaxJobLabels,
  kListSheets,
  kPng,
};

/// --max-job-bytes and --max-job-labels.
Refusal takeJobBound(Reading& reading, const platform::GivenArgument& given) {
  const bool bytes = given.option == kMaxJobBytes;
  // The bound is that of a signed 64-bit number, so the cast to unsigned below keeps the value.
  const auto most =
      platform::wholeNumberIn(given.value, 1, std::numeric_limits<std::int64_t>::max());
  if (!most)
    return platform::valueRefusal(
        given, bytes ? "a whole number of bytes from 1" : "a whole number of labels from 1");
  (bytes ? reading.commandLine.maxJobBytes : reading.commandLine.maxJobLabels) =
      static_cast<std::uint64_t>(*most);
  reading.listenOption = given.name;
  return std::nullopt;
}

/// --margins and --gaps: ACROSSxDOWN.
Refusal takeSpacing(Reading& reading, const platform::GivenArgument& given) {
  double across = 0;
  double down = 0;
  // false lets a length be zero, as for labels without gaps. The lengths are read into locals, so
  // the sheet changes after both have passed: 7x15mm gives about 19.8 and 42.5 points.
  if (!parseLengths(given.value, false, across, down))
    return platform::valueRefusal(given, "ACROSSxDOWN{mm|in}, e.g. 7x15mm");
  if (given.option == kMargins) {
    reading.sheet.marginLeft = across;
    reading.sheet.marginTop = down;
  } else {
    reading.sheet.gapAcross = across;
    reading.sheet.gapDown = down;
  }
  reading.sheetOption = given.name;
  return std::nullopt;
}

Refusal takeStartAt(Reading& reading, const platform::GivenArgument& given) {
  // Whether the cell exists on the sheet waits for settleSheet, because a later --sheet may change
  // the grid.
  const auto cell =
      platform::wholeNumberIn(given.value, 1, std::numeric_limits<std::int64_t>::max());
  if (!cell)
    return platform::valueRefusal(given, "the number of a cell, from 1");
  reading.sheet.startAt = static_cast<std::uint64_t>(*cell);
  reading.sheetOption = given.name;
  return std::nullopt;
}

Refusal takeListen(Reading& reading, const platform::GivenArgument& given) {
  // A fresh Listen for this option: a second --listen replaces the first whole, address included.
  CommandLine::Listen listen;
  if (!parseListen(given.value, listen))
    return platform::valueRefusal(given, "[ADDRESS:]PORT, PORT from 0 to 65535");
  reading.commandLine.listen = listen;
  return std::nullopt;
}

Refusal takeIdleTimeout(Reading& reading, const platform::GivenArgument& given) {
  const auto seconds = platform::wholeNumberIn(given.value, 1, 86400);
  if (!seconds)
    return platform::valueRefusal(given, "whole seconds from 1 to 86400");
  reading.commandLine.idleSeconds = static_cast<int>(*seconds);
  reading.listenOption = given.name;
  return std::nullopt;
}

// clang-format off
constexpr Rule kRules[] = {
    {{kInput, nullptr, 0, true}, takeInput},
    {{kHelp, "help", 'h', false},
     [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       // An action other than kPreview makes parseCommandLine skip settleSheet and settleOutput,
       // so a --png without --listen is not refused there.
       reading.commandLine.action = CommandLine::Action::kHelp;
       return std::nullopt;
     }},
    {{kVersion, "version", 'V', false},
     [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.action = CommandLine::Action::kVersion;
       return std::nullopt;
     }},
    {{kOutput, "output", 'o', true},
     [](Reading& reading, const platform::GivenArgument& given) -> Refusal {
       // Its ending is judged in settleOutput, since with --listen it names a folder.
       reading.commandLine.output = given.value;
       return std::nullopt;
     }},
    {{kPins, "pins", 0, true}, takePins},
    {{kDpi, "dpi", 0, true}, takeDpi},
    {{kCarriage, "carriage", 0, true}, takeCarriage},
    {{kSheet, "sheet", 0, true}, takeSheet},
    {{kPaper, "paper", 0, true}, takePaper},
    {{kMargins, "margins", 0, true}, takeSpacing},
    {{kGaps, "gaps", 0, true}, takeSpacing},
    {{kStartAt, "start-at", 0, true}, takeStartAt},
    {{kListen, "listen", 0, true}, takeListen},
    {{kIdleTimeout, "idle-timeout", 0, true}, takeIdleTimeout},
    {{kMaxJobBytes, "max-job-bytes", 0, true}, takeJobBound},
    {{kMaxJobLabels, "max-job-labels", 0, true}, takeJobBound},
    {{kListSheets, "list-sheets", 0, false},
     [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.action = CommandLine::Action::kListSheets;
       return std::nullopt;
     }},
    {{kPng, "png", 0, false},
     [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.pngJobs = true;
       return std::nullopt;
     }},
};
// clang-format on

/// The sheet, when one is laid out, as the options together make it.
Refusal settleSheet(Reading& reading) {
  // Without --sheet, commandLine.sheet is left as it was, and a stray option such as --gaps is
  // refused by name.
  if (!reading.sheetGiven) {
    if (!reading.sheetOption.empty())
      return platform::Refusal{reading.sheetOption + " lays out sheets: give --sheet too"};
    return std::nullopt;
  }
  const SheetLayout& sheet = reading.sheet;
  // A 3x8 sheet has 24 cells, so --start-at 24 passes and 25 is refused.
  if (sheet.startAt > sheet.cellsPerSheet())
    return platform::Refusal{"--start-at " + std::to_string(sheet.startAt) + " is beyond the " +
                             std::to_string(sheet.cellsPerSheet()) + " cells of a sheet"};
  if (!sheet.fits())
    return platform::Refusal{"the labels of --sheet do not fit on " + reading.paperName + " paper"};
  // Set after both tests, so settleOutput can take a sheet here as one that fits and ask for a
  // PDF.
  reading.commandLine.sheet = sheet;
  return std::nullopt;
}

/// Where the labels go, and as what.
Refusal settleOutput(Reading& reading) {
  CommandLine& commandLine = reading.commandLine;
  if (reading.pngJobs && !commandLine.listen)
    return platform::Refusal{"--png is for --listen; elsewhere the output's name says the format"};
  if (!reading.listenOption.empty() && !commandLine.listen)
    return platform::Refusal{reading.listenOption + " is for --listen"};
  if (commandLine.listen) {
    // - is also the default, so --listen without -o is refused here as well.
    if (commandLine.output == "-")
      return platform::Refusal{"--listen writes its jobs into a folder: give -o FOLDER"};
    if (reading.inputGiven)
      return platform::Refusal{"--listen reads its jobs from the network, not from '" +
                               commandLine.input + "'"};
    if (commandLine.sheet && reading.pngJobs)
      return platform::Refusal{"--sheet writes a PDF, not PNGs"};
    // The output is a folder here, so --png and not an ending picks the format, and the return
    // keeps the tests of the ending away from it.
    commandLine.format = reading.pngJobs ? OutputFormat::kPng : OutputFormat::kPdf;
    return std::nullopt;
  }
  // Standard output gets PNG, so --sheet without an output in .pdf fails the last test below. The
  // match is exact: NAME.PDF is refused.
  if (commandLine.output == "-" || endsWith(commandLine.output, ".png"))
    commandLine.format = OutputFormat::kPng;
  else if (endsWith(commandLine.output, ".pdf"))
    commandLine.format = OutputFormat::kPdf;
  else
    return platform::Refusal{"the output '" + commandLine.output +
                             "' must end in .png or .pdf, or be -"};
  if (commandLine.sheet && commandLine.format != OutputFormat::kPdf)
    return platform::Refusal{"--sheet writes a PDF: give -o NAME.pdf"};
  return std::nullopt;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error) {
  Reading reading{.commandLine = commandLine};
  // Leaves out the first argument, the program's name. The minimum keeps the offset within an
  // empty list, where subspan(1) would be undefined.
  const std::span<const std::string> afterName =
      std::span(arguments).subspan(std::min<std::size_t>(arguments.size(), 1));
  Refusal refusal = platform::takeOptions<Reading>(afterName, kRules, reading);
  if (!refusal && commandLine.action == CommandLine::Action::kListSheets)
    commandLine.sheetWords = reading.operands;
  if (!refusal && commandLine.action == CommandLine::Action::kPreview) {
    // Names the second operand, the first one too many. With none, input keeps its default.
    if (reading.operands.size() > 1)
      refusal = platform::Refusal{"only one input can be read: '" + reading.operands[1] + "'"};
    else if (!reading.operands.empty())
      commandLine.input = reading.operands.front();
    reading.inputGiven = !reading.operands.empty();
  }
  if (!refusal && commandLine.action == CommandLine::Action::kPreview) {
    // settleSheet fills commandLine.sheet, which settleOutput tests against the format, so this
    // order matters. The first refusal wins.
    refusal = settleSheet(reading);
    if (!refusal)
      refusal = settleOutput(reading);
  }
  if (refusal)
    error = refusal->words;
  return !refusal;
}

// The defaults are written out here as text, such as 360 dpi, 60 seconds and 1073741824 bytes (1
// GiB). Nothing ties them to the values in the code, so a change there needs one here too.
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
         "  --sheet NAME  a sheet by its brand and part in the label templates of the\n"
         "                package glabels-data, e.g. \"Avery L7160\" (case and spaces\n"
         "                forgiven): its paper, labels, margins and gaps\n"
         "  --list-sheets [WORDS]...\n"
         "                list the named sheets whose name, description or geometry\n"
         "                holds every word (case and blanks forgiven: 3x8 or '3 x 8'),\n"
         "                and exit\n"
         "  --paper a4|letter     the paper of the sheets (default A4)\n"
         "  --margins LEFTxTOP{mm|in}   where the first label's top left corner is\n"
         "  --gaps ACROSSxDOWN{mm|in}   the space between neighbouring labels (default 0)\n"
         "  --start-at N  leave the first N - 1 labels of the first sheet empty\n"
         "\n"
         "A stand-in network printer (AppSocket, raw TCP):\n"
         "  --listen [ADDRESS:]PORT\n"
         "                take print jobs on PORT (127.0.0.1 unless ADDRESS is given; 0\n"
         "                picks a free port) until stopped, each connection one job,\n"
         "                up to 8 at once, written into the folder -o FOLDER as a PDF\n"
         "                named by time and job number, never over a file there; a job\n"
         "                that ended inside a label is named ...-cut.pdf\n"
         "  --png         write each job as PNGs instead\n"
         "  --idle-timeout SECONDS\n"
         "                close a connection that sends nothing for so long (default 60)\n"
         "  --max-job-bytes N, --max-job-labels N\n"
         "                the most a job may hold (default 1073741824 bytes, 100000\n"
         "                labels): a larger one is not taken, and its connection is reset\n"
         "\n"
         "  -h, --help    show this help and exit\n"
         "  -V, --version show the version and exit\n"
         "\n"
         "Exit status: 0 when the labels were drawn, 1 when the input could not be read or\n"
         "used or the output not written, 2 on wrong options or a terminal as input or\n"
         "output; --listen ends with 128 + N when stopped by signal N.\n"
         "\n"
         "Examples: bclbl-preview lpt1.prn -o labels.pdf\n"
         "          bclbl-preview lpt1.prn --sheet 70x37mm:3x8 -o sheets.pdf\n"
         "          bclbl-preview lpt1.prn --sheet 'Avery L7160' -o sheets.pdf\n"
         "          bclbl-preview --listen 9100 -o jobs/\n";
}

// labels.png with 1 becomes labels-001.png; a path without .png, such as jobs/a, becomes
// jobs/a-001.
std::string numberedPath(const std::string& path, std::uint64_t number) {
  char digits[32];
  // Three digits are the least, not the most: 1000 gives -1000. The longest 64-bit number has 20
  // digits, so 32 characters hold it with the dash and the end.
  std::snprintf(digits, sizeof digits, "-%03llu", static_cast<unsigned long long>(number));
  if (endsWith(path, ".png")) {
    return path.substr(0, path.size() - 4) + digits + ".png";
  }
  return path + digits;
}

}  // namespace preview
