/*
 * Turns the program's arguments into a CommandLine, or into the words of a refusal. Each option
 * has a row in one table whose reader checks the value alone, stores it in the caller's
 * CommandLine and notes in a shared Reading what can only be judged later. Once every option is
 * read, combinationFault weighs them together, works out the pitch in feed units and settles the
 * text line, so the order in which options are typed does not matter to those checks. A successful
 * parse ends by rebuilding the command without its start point, quoted for a shell, and the help
 * text stands last.
 */
#include "print_cli/command_line.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <variant>

#include "platform/command_options.h"
#include "platform/outside_text.h"
#include "platform/stock_pitch_length.h"
#include "print_cli/input_encoding.h"
#include "print_cli/transliteration.h"
#include "printer/print_job.h"
#include "printer/stock_pitch.h"

namespace print_cli {

namespace {

// The longest --wait: a day.
constexpr int kLongestWait = 24 * 60 * 60;

// What the options have told so far, besides the command line itself.
struct Reading {
  // The caller's own object: readers write into it as they go, so a parse that ends in a refusal
  // leaves it partly filled.
  CommandLine& commandLine;
  // Goes up at each --serial, --lines and --csv, also when one is repeated, so that "--lines a
  // --lines b" counts two and is refused. Messages given as arguments are added in
  // combinationFault.
  int sources = 0;
  // The arguments of --start-at, counted with the program name.
  std::vector<std::size_t> startArguments{};
  // The last option given that goes with --csv, and the last column option that names a
  // column of the header.
  std::string csvOption{};
  // Stays empty when columns are picked by number, since a number needs no header.
  std::string namedColumnOption{};
  // --encoding as it was given, which goes with a file.
  std::string encodingOption{};
  // Needed beside the setting itself, which holds a level whether or not --qr-ecc was typed, so
  // the level alone cannot tell that the option was given.
  bool qrLevelGiven = false;
  // --text as it was typed, once given.
  std::string textOption{};
  // --pitch, in inches, as it was given.
  std::optional<double> pitch{};
  // Name and value together, as "--pitch 1.5in", to open the refusal that checkPitch may give long
  // after the option was read.
  std::string pitchOption{};
};

using Refusal = std::optional<platform::Refusal>;
using Rule = platform::OptionRule<Reading>;

menus::LabelSettings& labelSettingsOf(Reading& reading) {
  return reading.commandLine.settings.labelSettings;
}

// This table and the three after it pair the words an option takes with their values. The readers
// look a word up and list the accepted words from the same table, so a new row is accepted and
// named in refusals at once; helpText spells the words out by itself and has to be changed along
// with it.
constexpr platform::NamedValue<menus::PrinterKind> kPrinterKinds[] = {
    {"9", menus::PrinterKind::kNinePin},
    {"24", menus::PrinterKind::kTwentyFourPin},
};

constexpr platform::NamedValue<menus::CheckCharacterMethod> kCheckMethods[] = {
    {"none", menus::CheckCharacterMethod::kNone},
    {"mod43", menus::CheckCharacterMethod::kModulus43},
    {"weighted", menus::CheckCharacterMethod::kWeightedModulus43},
};

constexpr platform::NamedValue<Symbology> kSymbologies[] = {
    {"code39", Symbology::kCode39},
    {"code39-ascii", Symbology::kCode39FullAscii},
    {"code128", Symbology::kCode128},
    {"qr", Symbology::kQrCode},
};

constexpr platform::NamedValue<symbols::QrErrorCorrection> kQrLevels[] = {
    {"L", symbols::QrErrorCorrection::kLow},
    {"M", symbols::QrErrorCorrection::kMedium},
    {"Q", symbols::QrErrorCorrection::kQuartile},
    {"H", symbols::QrErrorCorrection::kHigh},
};

Refusal readSymbology(Reading& reading, const platform::GivenArgument& given) {
  const auto symbology = platform::valueNamed<Symbology>(given.value, kSymbologies);
  if (!symbology)
    return platform::valueRefusal(given, platform::namesOf<Symbology>(kSymbologies));
  reading.commandLine.settings.symbology = *symbology;
  return std::nullopt;
}

Refusal readQrLevel(Reading& reading, const platform::GivenArgument& given) {
  const auto level = platform::valueNamed<symbols::QrErrorCorrection>(given.value, kQrLevels);
  if (!level)
    return platform::valueRefusal(given, platform::namesOf<symbols::QrErrorCorrection>(kQrLevels));
  reading.commandLine.settings.qrErrorCorrection = *level;
  reading.qrLevelGiven = true;
  return std::nullopt;
}

Refusal readPins(Reading& reading, const platform::GivenArgument& given) {
  const auto kind = platform::valueNamed<menus::PrinterKind>(given.value, kPrinterKinds);
  if (!kind)
    return platform::valueRefusal(given, platform::namesOf<menus::PrinterKind>(kPrinterKinds));
  labelSettingsOf(reading).printerKind = *kind;
  return std::nullopt;
}

// Checked once every option is read, since --transliterate may follow it.
Refusal readText(Reading& reading, const platform::GivenArgument& given) {
  reading.commandLine.settings.textLine = given.value;
  reading.textOption = given.name;
  labelSettingsOf(reading).textLineChoice = menus::TextLineChoice::kPrintTextLine;
  return std::nullopt;
}

// Judges the line of --text, and does nothing when the option was not given. With --transliterate
// the line may first be replaced by its spelling in code page 437, and textLineFault then judges
// what would really be printed, not what was typed.
Refusal checkTextLine(Reading& reading) {
  if (reading.textOption.empty())
    return std::nullopt;
  CommandLine& commandLine = reading.commandLine;
  std::string& textLine = commandLine.settings.textLine;
  std::string spelled;
  std::string spelledWords;
  if (commandLine.transliterate && spellInCodePage437(textLine, spelled)) {
    // Worded while textLine still holds what was typed, since the words are made from both forms;
    // the assignment below overwrites the typed one.
    spelledWords = spelledTextLineWords(textLine, spelled);
    commandLine.warnings.push_back(reading.textOption + ": " + spelledWords);
    textLine = spelled;
  }
  // A spelling may make the line longer ("EUR" for "€"): the refusal then says so.
  if (std::optional<platform::Refusal> fault = textLineFault(textLine)) {
    return platform::Refusal{reading.textOption + ": " +
                             (spelledWords.empty() ? "" : spelledWords + "; ") + fault->words};
  }
  return std::nullopt;
}

Refusal readCheck(Reading& reading, const platform::GivenArgument& given) {
  const auto method = platform::valueNamed<menus::CheckCharacterMethod>(given.value, kCheckMethods);
  if (!method)
    return platform::valueRefusal(given,
                                  platform::namesOf<menus::CheckCharacterMethod>(kCheckMethods));
  labelSettingsOf(reading).checkMethod = *method;
  return std::nullopt;
}

Refusal readSize(Reading& reading, const platform::GivenArgument& given) {
  const std::string& value = given.value;
  // Exactly one digit is taken, so "05" and "12" are refused; '3' - '0' stores 3. The word text
  // stores kLabelsWithoutBarCodes in the same field, which is why checkPitch asks hasBarCodes
  // before it names a size.
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '5')
    labelSettingsOf(reading).barCodeSize = value[0] - '0';
  else if (value == "text")
    labelSettingsOf(reading).barCodeSize = menus::kLabelsWithoutBarCodes;
  else
    return platform::valueRefusal(given, "1 to 5, or text for labels without bar codes");
  return std::nullopt;
}

Refusal readCount(Reading& reading, const platform::GivenArgument& given) {
  const std::optional<int> count = parseLabelCount(given.value);
  if (!count)
    return platform::valueRefusal(given,
                                  "a whole number from 1 to " + std::to_string(kLargestLabelCount));
  reading.commandLine.settings.labelCount = *count;
  return std::nullopt;
}

Refusal readCarriage(Reading& reading, const platform::GivenArgument& given) {
  return platform::readCarriageTenths(given, reading.commandLine.settings.carriageTenths);
}

Refusal readPitch(Reading& reading, const platform::GivenArgument& given) {
  double inches = 0;
  if (Refusal refusal = platform::readPitchInches(given, inches))
    return refusal;
  // Kept in inches for now: the feed unit depends on the printer, and --pins may still follow.
  reading.pitch = inches;
  reading.pitchOption = given.name + " " + given.value;
  return std::nullopt;
}

// The stock's pitch in the printer's feed units, so that label N of the run starts N pitches
// down the stock; a label taller than the pitch is refused, since it would print over the next.
Refusal checkPitch(Reading& reading) {
  if (!reading.pitch)
    return std::nullopt;
  RunSettings& settings = reading.commandLine.settings;
  const menus::LabelSettings& labels = settings.labelSettings;
  const int unitsPerInch = printer::feedUnitsPerInch(labels.printerKind);
  // Stored before the QR Code return below, since a QR Code run needs the pitch as well when its
  // messages are checked. As an example, at 180 units to the inch a pitch of 1.5 inches becomes
  // 270.
  settings.pitchUnits = *reading.pitch * unitsPerInch;
  // A bar code's label is as tall at a size whatever its message; a QR Code's label is held to
  // the pitch as each message is checked.
  if (settings.symbology == Symbology::kQrCode)
    return std::nullopt;
  // The advance is in feed units, like the pitch it is compared with. Only the refusal turns it
  // back into inches, dividing as double: 300 units at 180 to the inch would otherwise come out as
  // 1 instead of about 1.67.
  const int advance = printer::labelAdvance(labels);
  if (printer::fitsPitch(advance, settings.pitchUnits))
    return std::nullopt;
  const std::string label = menus::hasBarCodes(labels.barCodeSize)
                                ? "a label at size " + std::to_string(labels.barCodeSize)
                                : "a label without a bar code";
  return platform::Refusal{reading.pitchOption + ": " + label + " is " +
                           platform::inchesText(static_cast<double>(advance) / unitsPerInch) +
                           " tall, taller than the pitch"};
}

Refusal readSerial(Reading& reading, const platform::GivenArgument& given) {
  // The result holds either the run or a refusal. The refusal's words do not stand alone here: the
  // option and its value are put before them, so that the user sees which argument is meant.
  auto run = parseSerialRun(given.value);
  if (const platform::Refusal* fault = std::get_if<platform::Refusal>(&run))
    return platform::Refusal{given.name + " " + given.value + ": " + fault->words};
  reading.commandLine.serial = std::get<SerialRun>(run);
  reading.commandLine.source = CommandLine::Source::kSerial;
  ++reading.sources;
  return std::nullopt;
}

// Shared by --lines and --csv, which differ only in the source they set. The path is just recorded
// and nothing is opened yet; a second file overwrites the first, but the count of sources then
// gets the command refused.
Refusal readInputFile(Reading& reading, const platform::GivenArgument& given,
                      CommandLine::Source source) {
  reading.commandLine.inputPath = given.value;
  reading.commandLine.source = source;
  ++reading.sources;
  return std::nullopt;
}

Refusal readEncoding(Reading& reading, const platform::GivenArgument& given) {
  // Tries whether a converter can be had for the name and drops it again; only the name is kept.
  // An unknown encoding is thus refused as an option, before the input file comes into play.
  if (!ToUtf8::from(given.value))
    return platform::valueRefusal(given,
                                  "a character encoding as iconv names it (iconv -l lists "
                                  "them), as windows-1252 or latin1");
  reading.commandLine.inputEncoding = given.value;
  reading.encodingOption = given.name;
  return std::nullopt;
}

Refusal readDelimiter(Reading& reading, const platform::GivenArgument& given) {
  const std::string& value = given.value;
  // A tab has a word of its own because it is awkward to type in a shell. Otherwise the value must
  // be a single byte below 0x80; the cast matters where char is signed, since a byte such as 0xA7
  // would be negative there and pass the comparison. A character of several UTF-8 bytes already
  // fails on its size. The quote and the line breaks are left out because they give a CSV its own
  // structure.
  if (value == "tab")
    reading.commandLine.csv.delimiter = '\t';
  else if (value.size() == 1 && static_cast<unsigned char>(value[0]) < 0x80 && value != "\"" &&
           value != "\r" && value != "\n")
    reading.commandLine.csv.delimiter = value[0];
  else
    return platform::valueRefusal(
        given, "one ASCII character other than a quote or a line break, as ';', or tab");
  reading.csvOption = given.name;
  return std::nullopt;
}

// --message-column, --text-column, --count-column: a name in the header, or a number from 1.
Refusal readColumn(Reading& reading, const platform::GivenArgument& given,
                   std::optional<CsvColumn> CsvLayout::*column) {
  // `given` keeps the option as typed, so that a later message about the column can name it. The
  // pointer to member `column` says which of the three columns is being set.
  CsvColumn picked{.given = given.name + " " + given.value};
  const bool digits =
      !given.value.empty() && given.value.find_first_not_of("0123456789") == std::string::npos;
  // A value made up of digits is always a number, so a header named "2024" can be picked only by
  // its position. "0" is out of range and refused. An empty value does not count as digits and is
  // refused by the next branch, as one of blanks alone is.
  if (digits) {
    const std::optional<std::int64_t> number = platform::wholeNumberIn(given.value, 1, 1'000'000);
    if (!number)
      return platform::valueRefusal(given, "a column's name in the header, or its number from 1");
    picked.number = static_cast<std::size_t>(*number);
  } else if (given.value.find_first_not_of(" \t") == std::string::npos) {
    return platform::valueRefusal(given, "a column's name in the header, or its number from 1");
  } else {
    picked.name = given.value;
    reading.namedColumnOption = given.name;
  }
  reading.commandLine.csv.*column = std::move(picked);
  reading.csvOption = given.name;
  return std::nullopt;
}

Refusal readOutput(Reading& reading, const platform::GivenArgument& given) {
  // Only an empty target is refused at this point; the form of any other is not looked at here.
  if (given.value.empty())
    return platform::valueRefusal(
        given, "a device, FIFO or file path, socket://HOST[:PORT], cups:QUEUE or -");
  reading.commandLine.output = given.value;
  return std::nullopt;
}

Refusal readStartAt(Reading& reading, const platform::GivenArgument& given) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  // No cut owes more than a bit-image line holds: 65535 columns of at most 3 bytes.
  constexpr std::int64_t kMostOwed = 65535 * 3;
  const std::string_view text = given.value;
  // The first ':' or '+' parts the label from what follows. "120:45" gives label 120 with 45
  // taken, "120+7" gives label 120 with 7 owed, and a plain "120" has no split: substr then yields
  // the whole text and the second number is 0. Only the owed form has the tighter limit, 65535 * 3
  // = 196605.
  const std::size_t split = text.find_first_of(":+");
  const bool owing = split != std::string_view::npos && text[split] == '+';
  const std::optional<std::int64_t> label =
      platform::wholeNumberIn(text.substr(0, split), 1, kMost);
  const std::optional<std::int64_t> after =
      split == std::string_view::npos
          ? 0
          : platform::wholeNumberIn(text.substr(split + 1), 0, owing ? kMostOwed : kMost);
  if (!label || !after) {
    return platform::valueRefusal(
        given, "a label number from 1 up, as N, N:BYTES or N+OWED (OWED at most " +
                   std::to_string(kMostOwed) + ")");
  }
  StartPoint& start = reading.commandLine.start;
  // Assigns the whole StartPoint, not just the label, so that a repeated --start-at leaves nothing
  // of the earlier one: "3:100" followed by "5" starts at label 5 with nothing taken.
  start = {.label = static_cast<std::uint64_t>(*label)};
  if (owing)
    start.owed = static_cast<std::uint64_t>(*after);
  else
    start.taken = static_cast<std::uint64_t>(*after);
  // The option's arguments form a half-open range, counted without the program name because
  // takeOptions is handed the list after it; adding 1 turns them into places in the full list that
  // parseCommandLine walks. For "bclbl-print --start-at 5 A" the range 0 to 2 becomes 1 and 2. The
  // places of a repeated option add up, so each occurrence is dropped from the rebuilt command.
  for (std::size_t argument = given.firstArgument; argument < given.endArgument; ++argument)
    reading.startArguments.push_back(argument + 1);
  return std::nullopt;
}

Refusal readWait(Reading& reading, const platform::GivenArgument& given) {
  const std::optional<std::int64_t> seconds = platform::wholeNumberIn(given.value, 0, kLongestWait);
  if (!seconds)
    return platform::valueRefusal(given, "whole seconds from 0 to " + std::to_string(kLongestWait));
  reading.commandLine.waitSeconds = static_cast<int>(*seconds);
  return std::nullopt;
}

Refusal readMessage(Reading& reading, const platform::GivenArgument& given) {
  // Arguments are kept in the order typed. Neither `source` nor the count of sources is touched
  // here; combinationFault counts them by whether this list is empty.
  reading.commandLine.messages.push_back(given.value);
  return std::nullopt;
}

// Identifies the rows of kRules, which has one for each of these. kMessage is the row without a
// name, for arguments that are not options. The readers do not look at these numbers.
enum Option {
  kMessage,
  kHelp,
  kVersion,
  kPins,
  kText,
  kCheck,
  kSize,
  kCount,
  kCarriage,
  kPitch,
  kSerial,
  kLines,
  kCsv,
  kHeader,
  kDelimiter,
  kMessageColumn,
  kTextColumn,
  kCountColumn,
  kOutput,
  kStartAt,
  kWait,
  kDryRun,
  kQuiet,
  kSymbology,
  kGs1,
  kQrLevel,
  kTransliterate,
  kEncoding,
};

// clang-format off
constexpr Rule kRules[] = {
    {{kMessage, nullptr, 0, true}, readMessage},
    {{kHelp, "help", 'h', false}, [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       // An action other than kPrint makes combinationFault return at once, so --help works
       // without a message. When --help and --version are both given, the one read last wins.
       reading.commandLine.action = CommandLine::Action::kHelp;
       return std::nullopt;
     }},
    {{kVersion, "version", 'V', false}, [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.action = CommandLine::Action::kVersion;
       return std::nullopt;
     }},
    {{kPins, "pins", 0, true}, readPins},
    {{kText, "text", 0, true}, readText},
    {{kCheck, "check", 0, true}, readCheck},
    {{kSize, "size", 0, true}, readSize},
    {{kCount, "count", 0, true}, readCount},
    {{kCarriage, "carriage", 0, true}, readCarriage},
    {{kPitch, "pitch", 0, true}, readPitch},
    {{kSerial, "serial", 0, true}, readSerial},
    {{kLines, "lines", 0, true}, [](Reading& reading, const platform::GivenArgument& given) {
       return readInputFile(reading, given, CommandLine::Source::kLines);
     }},
    {{kCsv, "csv", 0, true}, [](Reading& reading, const platform::GivenArgument& given) {
       return readInputFile(reading, given, CommandLine::Source::kCsv);
     }},
    {{kHeader, "header", 0, false}, [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.csv.header = true;
       // Noted as an option that goes with --csv, so that --header with another source is refused
       // and not silently ignored.
       reading.csvOption = "--header";
       return std::nullopt;
     }},
    {{kDelimiter, "delimiter", 0, true}, readDelimiter},
    {{kMessageColumn, "message-column", 0, true},
     [](Reading& reading, const platform::GivenArgument& given) {
       // The three column options share one reader; the pointer to member chooses the field of
       // CsvLayout that it fills.
       return readColumn(reading, given, &CsvLayout::messageColumn);
     }},
    {{kTextColumn, "text-column", 0, true},
     [](Reading& reading, const platform::GivenArgument& given) {
       return readColumn(reading, given, &CsvLayout::textColumn);
     }},
    {{kCountColumn, "count-column", 0, true},
     [](Reading& reading, const platform::GivenArgument& given) {
       return readColumn(reading, given, &CsvLayout::countColumn);
     }},
    {{kOutput, "output", 'o', true}, readOutput},
    {{kStartAt, "start-at", 0, true}, readStartAt},
    {{kWait, "wait", 0, true}, readWait},
    {{kDryRun, "dry-run", 'n', false}, [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.dryRun = true;
       return std::nullopt;
     }},
    {{kQuiet, "quiet", 'q', false}, [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.quiet = true;
       return std::nullopt;
     }},
    {{kSymbology, "symbology", 0, true}, readSymbology},
    {{kGs1, "gs1", 0, false}, [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.settings.gs1 = true;
       return std::nullopt;
     }},
    {{kQrLevel, "qr-ecc", 0, true}, readQrLevel},
    {{kTransliterate, "transliterate", 0, false},
     [](Reading& reading, const platform::GivenArgument&) -> Refusal {
       reading.commandLine.transliterate = true;
       return std::nullopt;
     }},
    {{kEncoding, "encoding", 0, true}, readEncoding},
};
// clang-format on

// What the options ask together, once each was read alone.
Refusal combinationFault(Reading& reading) {
  // Gives the first fault found, in a fixed order, so one command yields one refusal at a time.
  // The checks down to --check only compare; the two at the end also complete the settings, which
  // is why Reading is not const.
  const CommandLine& commandLine = reading.commandLine;
  // For help or version nothing below runs: no source is asked for, pitchUnits is not worked out
  // and the text line is not checked.
  if (commandLine.action != CommandLine::Action::kPrint)
    return std::nullopt;
  // All message arguments together count as one source: "A B" gives 1, while "--serial A1:A9 B"
  // gives 2 and is refused.
  const int sources = reading.sources + (commandLine.messages.empty() ? 0 : 1);
  if (sources == 0)
    return platform::Refusal{
        "no messages: give them as arguments, or a --serial, --lines or --csv"};
  if (sources > 1)
    return platform::Refusal{
        "one source of messages at a time: arguments, --serial, --lines or --csv"};
  // csvOption holds the last such option, so the refusal names one even when several were given
  // without --csv.
  if (!reading.csvOption.empty() && commandLine.source != CommandLine::Source::kCsv)
    return platform::Refusal{reading.csvOption + " goes with --csv"};
  if (!reading.encodingOption.empty() && commandLine.source != CommandLine::Source::kCsv &&
      commandLine.source != CommandLine::Source::kLines)
    return platform::Refusal{reading.encodingOption + " goes with --csv or --lines"};
  if (!reading.namedColumnOption.empty() && !commandLine.csv.header)
    return platform::Refusal{reading.namedColumnOption +
                             " names a column of the header: give --header"};
  const RunSettings& settings = commandLine.settings;
  if (settings.gs1 && settings.symbology != Symbology::kCode128)
    return platform::Refusal{"--gs1 goes with --symbology code128"};
  if (reading.qrLevelGiven && settings.symbology != Symbology::kQrCode)
    return platform::Refusal{"--qr-ecc goes with --symbology qr"};
  // Looks at the resulting method and not at whether --check was typed, so "--check none" passes
  // with every symbology.
  if (settings.labelSettings.checkMethod != menus::CheckCharacterMethod::kNone &&
      (settings.symbology == Symbology::kCode128 || settings.symbology == Symbology::kQrCode))
    return platform::Refusal{
        "--check goes with --symbology code39 or code39-ascii: Code 128 and QR Code carry "
        "checks of their own"};
  // The pitch is checked before the text line, so a label that is too tall is refused before any
  // warning about the line's spelling is recorded. Both have to come after the options are read,
  // as --pins, --size and --transliterate may follow --pitch and --text.
  if (Refusal refusal = checkPitch(reading))
    return refusal;
  return checkTextLine(reading);
}

}  // namespace

// Writes one argument so that a shell reads back exactly the same bytes, in the plainest of three
// forms that can do it: ABC0001:ABC0500 stays bare, "two words" goes into single quotes, and an
// argument with control bytes takes the $'...' form. The result is never empty, which
// parseCommandLine relies on for its blanks.
std::string shellQuoted(const std::string& argument) {
  // An empty argument counts as needing quotes and comes out as ''; written bare it would vanish
  // from the command and shift the arguments after it.
  bool safe = !argument.empty();
  for (char c : argument) {
    // A list of what may stay bare, so whatever is not on it gets quoted: blanks, $, *, ~ and
    // bytes outside ASCII too. The ranges are spelled out to keep the answer independent of the
    // locale.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("@%_+=:,./-").find(c) != std::string_view::npos;
    safe = safe && plain;
  }
  if (safe)
    return argument;
  // An argument with control bytes is given in the shell's $'...' form, whose escapes (\e,
  // \xHH) are the ones the terminal is shown, so that the command can be pasted as it stands.
  if (platform::escapeControlBytes(argument) != argument) {
    // Backslashes and quotes are escaped first, and the control bytes only afterwards. The other
    // way round, the backslashes of the new escapes would be doubled and the shell would read \e
    // as two characters. Traced for the bytes a, ESC, ': literal becomes a, ESC, \', and the
    // result is $'a\e\''.
    std::string literal;
    for (char c : argument) {
      if (c == '\\' || c == '\'')
        literal.push_back('\\');
      literal.push_back(c);
    }
    return "$'" + platform::escapeControlBytes(literal) + "'";
  }
  // Inside single quotes a shell takes everything as it stands except the quote itself, so each
  // one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted.push_back(c);
  }
  return quoted + "'";
}

// Returns true with commandLine complete, or false with the reason in `error`, which is left alone
// on success. commandLine should come in fresh: messages, warnings and commandWithoutStart are
// added to, not replaced.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine,
                      std::string& error) {
  Reading reading{.commandLine = commandLine};
  // Skips the program name. The min covers an empty list, for which subspan(1) would reach past
  // the end and be undefined.
  const std::span<const std::string> afterName =
      std::span(arguments).subspan(std::min<std::size_t>(arguments.size(), 1));
  Refusal refusal = platform::takeOptions<Reading>(afterName, kRules, reading);
  // Runs only when each option was fine by itself, since it relies on the values the readers
  // stored.
  if (!refusal)
    refusal = combinationFault(reading);
  if (refusal) {
    error = refusal->words;
    return false;
  }
  // Starts at 0, so the program name is part of the command: "bclbl-print --start-at 5 --serial
  // A1:A9" gives "bclbl-print --serial A1:A9", ready for a new start point to be added.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (std::find(reading.startArguments.begin(), reading.startArguments.end(), i) !=
        reading.startArguments.end())
      continue;
    // A blank goes before each argument but the first one kept; testing the text and not the index
    // works because shellQuoted gives at least '' for an argument.
    if (!commandLine.commandWithoutStart.empty())
      commandLine.commandWithoutStart += ' ';
    commandLine.commandWithoutStart += shellQuoted(arguments[i]);
  }
  return true;
}

// A raw string, shown with the line breaks and columns it has here; it would end early at a
// closing parenthesis followed directly by a double quote. Its option names, ranges and defaults
// are typed by hand, not drawn from kRules or the tables above, so a change to an option has to be
// made here as well.
std::string helpText() {
  return R"(Usage: bclbl-print [OPTION]... [MESSAGE]...
Prints bar code labels on Epson ESC/P dot-matrix printers without the screen:
for each message, the job that bclbl prints for it with the same settings, byte
for byte, or the same label with another symbol. Every message is checked before
a byte is sent.

Settings (as bclbl's menus have them):
  --pins 9|24           the printer (24)
  --text LINE           a text line above the symbol of every label (none)
  --check none|mod43|weighted
                        the check character after the message (none)
  --size 1|2|3|4|5|text the bar code size, or labels without bar codes (1)
  --count N             labels of each message, 1 to 999 (1)
  --carriage 8|13.6     how wide the printer prints, in inches (8): a wider
                        label is refused, since the printer would cut its symbol
  --pitch LENGTH        the stock's pitch, as 1.5in or 38.1mm: each label is fed
                        on to where the next one starts (ESC J), never drifting;
                        a taller label is refused (none: the labels' own height)
  --transliterate       a text line's characters that code page 437 lacks are
                        spelled in it where there is a close form (Ø as O, – as
                        -) and left out where there is none, with a warning for
                        each line so changed; without it, such a line is refused

Symbols (Code 39 as bclbl prints it, unless one of the others is asked for):
  --symbology code39|code39-ascii|code128|qr
                        Code 39, Code 39 Full ASCII (every ASCII character, and
                        --check over the characters the symbol holds), Code 128,
                        or QR Code (code39)
  --gs1                 Code 128 as GS1-128: the message gives its Application
                        Identifiers in parentheses, (00)123456789012345675
  --qr-ecc L|M|Q|H      the QR Code's error correction level (M)

Messages, from one of:
  MESSAGE...            the arguments
  --serial FIRST:LAST[:STEP]
                        FIRST to LAST, counting up their last digits, their
                        width kept: --serial ABC0098:ABC0102, or with text
                        after them: --serial PART-0001A:PART-0500A
  --lines FILE          one message a line, blank lines skipped; - reads
                        standard input
  --csv FILE            RFC 4180: message[,text line[,count]] a row; - reads
                        standard input
  --header              the first row of the CSV names the columns: skip it
  --delimiter CHAR      the CSV's delimiter: ',' (the default), ';', tab, ...
  --message-column COLUMN, --text-column COLUMN, --count-column COLUMN
                        the CSV's columns of the message, the text line and the
                        count, by their name in the header or their number from
                        1; the other columns are left out
  --encoding NAME       the character encoding of the --csv or --lines file, as
                        iconv names it: windows-1252 (a spreadsheet's CSV in much
                        of Europe), latin1, utf-16 (when not given: UTF-8, or
                        UTF-16 in a file that begins with its byte order mark)

Output:
  -o TARGET             where the labels go, as BCLBL_LPT1 names it: a device, FIFO
                        or file, socket://HOST[:PORT], cups:QUEUE, cups:; - is
                        standard output (default: BCLBL_LPT1, else /dev/usb/lp0 or
                        /dev/lp0 if there, else the file lpt1.prn)
  -n, --dry-run         check and say what would be printed; send nothing
  --start-at N[:BYTES|+OWED]
                        begin at label N of the run, as a stopped run says
  --wait SECONDS        when the printer fails, try again every 2 seconds for up
                        to SECONDS, as the printer dialog's Retry does
  -q, --quiet           no progress line
  -h, --help            show this help and exit
  -V, --version         show the version and exit

Exit status: 0 when every label was printed (or checked, with --dry-run), 1 when
the printer failed (stderr says what was printed and how to go on), 2 when an
option or a message was refused: then nothing was sent; 128+N when signal N
ended the run (SIGHUP, SIGINT, SIGQUIT, SIGTERM: the printer is first brought
back in step, and stderr says how to go on).

Example: bclbl-print --check mod43 --serial ABC0001:ABC0500 -o socket://labels
)";
}

}  // namespace print_cli
