// bclbl: Code 39 bar code labels on ESC/P dot-matrix printers, in the terminal.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/program.h"
#include "lpt1/lpt1_access.h"
#include "lpt1/lpt1_setting.h"
#include "lpt1/printer_ports.h"
#include "platform/carriage.h"
#include "platform/command_options.h"
#include "platform/failure.h"
#include "platform/outside_text.h"
#include "platform/stock_pitch_length.h"
#include "printer/print_job.h"
#include "printer/stock_pitch.h"
#include "terminal/terminal_platform.h"

namespace {

// Ends with an empty line, because main prints the line from whereLpt1GoesNow directly after it.
// The text is written with fputs, which adds no newline of its own.
constexpr char kUsage[] = R"(Usage: bclbl
       bclbl -h | --help | -V | --version

Prints Code 39 bar code labels on Epson ESC/P dot-matrix printers, 9-pin and
24-pin. Full-screen, in a terminal of at least 80 x 25 (UTF-8 shows every glyph).

Keys:
  menus           Left, Right, Space move the highlight; Enter or an item's hot
                  key accepts it; Escape removes the lowest menu (in the printer
                  menu it goes to Quit/DOS, and there ends the program)
  entry screen    type or scan the message and the text line; Left, Right,
                  Home, End, Backspace move the cursor (nothing is erased); Tab
                  goes back to where they last left it; Delete removes; Enter,
                  Up, Down finish the message and change fields; Escape blanks
                  the fields, or at the first column goes back to the menus
  label count     up to three digits, then Enter (none, or zero, is one label);
                  Backspace, Left, Right take back a digit; Delete clears them;
                  Escape clears the count, or on an empty one goes back to a new
                  entry screen
  printer dialog  A aborts, Escape starts the program anew, any other key retries

Environment:
  BCLBL_LPT1  where the printer port LPT1 goes:
                /dev/usb/lp0, /dev/lp0  a printer device, raw
                PATH                    a FIFO, or a file that is appended to
                socket://HOST[:PORT]    raw TCP to a network printer (port 9100)
                cups:QUEUE              a raw job on a CUPS queue
                cups:                   a raw job on the CUPS default destination
              unset: /dev/usb/lp0 or /dev/lp0 if there, else the file lpt1.prn
  BCLBL_PITCH the pitch of the label stock, as 1.5in or 38.1mm, 1 in to 22 in:
              after its last line each label is fed (ESC J) on to where the
              next starts, so that label N of the session starts N pitches
              down; a label taller than the pitch is not printed, and the
              screen says why; unset or empty: each label its own height
  NO_COLOR    set and not empty: monochrome, in normal, reverse, bright and
              blinking text
  ESCDELAY    milliseconds that tell Escape alone from a key's sequence (25)

Exit status:
  0      Quit/DOS, or Abort in the printer dialog
  1      a failure, after the termination screen; stderr says why; also when
         --help or --version cannot write their text
  2      an argument, BCLBL_LPT1, BCLBL_PITCH, the printer port or the
         terminal refused at start, before the screen
  128+N  ended by signal N (SIGHUP, SIGINT, SIGQUIT, SIGTERM)

)";

enum Option { kHelp, kVersion };
constexpr platform::CommandOption kOptions[] = {
    {kHelp, "help", 'h', false},
    {kVersion, "version", 'V', false},
};

// The help's last line: where LPT1 goes now, as BCLBL_LPT1 says or as it is found unset.
std::string whereLpt1GoesNow() {
  // The pointer is kept, not just the parsed setting, because unset and set lead to different
  // wording below even when both end at the same path.
  const char* value = std::getenv("BCLBL_LPT1");
  auto setting = lpt1::parseLpt1Setting(value);
  if (const platform::Refusal* refusal = std::get_if<platform::Refusal>(&setting))
    return "LPT1 now: nowhere; " + platform::escapeControlBytes(refusal->words);
  const std::string path = lpt1::describeLpt1Setting(std::get<lpt1::Lpt1Setting>(setting));
  // A set value is the user's own text, so its control bytes are escaped before it reaches the
  // terminal.
  if (value != nullptr)
    return "LPT1 now: " + platform::escapeControlBytes(path);
  // With the variable unset, a path other than the default file means that a printer device was
  // found.
  if (path != lpt1::kDefaultCaptureFile)
    return "LPT1 now: " + path + " (BCLBL_LPT1 is unset; each job looks again)";
  // The default file is a bare name, so "./" is put in front to show that it lands in the current
  // directory.
  return "LPT1 now: ./" + path + " (BCLBL_LPT1 is unset, and there is no printer at " +
         std::string(lpt1::kPrinterDevices[0]) + " or " + std::string(lpt1::kPrinterDevices[1]) +
         "; each job looks again)";
}

// BCLBL_PITCH, the pitch of the label stock: none when it is unset or empty, else the pitch in
// inches, or its refusal. The menus say the label's height only later; a pitch shorter
// than the shortest label, a plain one of an inch, fits none of them.
platform::Refusable<std::optional<double>> readStockPitch() {
  // Gives three outcomes: no pitch, a pitch in inches, or a refusal whose words main prints before
  // it ends with status 2.
  const char* value = std::getenv("BCLBL_PITCH");
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  // The variable is passed in the form of a command argument, so the option reader's parser can be
  // used and its name and value are at hand for the refusal.
  const platform::GivenArgument given{.name = "BCLBL_PITCH", .value = value};
  double inches = 0;
  if (std::optional<platform::Refusal> refusal = platform::readPitchInches(given, inches))
    return *refusal;
  // Only the bar code size is set; the printer kind and the other settings keep their defaults.
  // The resulting label is the lower bound against which the pitch is measured.
  const menus::LabelSettings shortest{.barCodeSize = menus::kLabelsWithoutBarCodes};
  const int unitsPerInch = printer::feedUnitsPerInch(shortest.printerKind);
  const int advance = printer::labelAdvance(shortest);
  // The advance is in feed units and the pitch in inches, so the pitch is multiplied by the units
  // per inch before the two are compared. The refusal divides the advance by the same figure to
  // name the height in inches.
  if (!printer::fitsPitch(advance, inches * unitsPerInch))
    return platform::Refusal{given.name + " " + given.value + ": every label is at least " +
                             platform::inchesText(static_cast<double>(advance) / unitsPerInch) +
                             " tall, taller than the pitch"};
  return inches;
}

}  // namespace

// Checks everything that can be refused before the terminal platform is built: arguments, pitch,
// printer setting, access to the port, and finally opening it. Each refusal goes to stderr with
// status 2 while the ordinary terminal is still in view. The order also decides which complaint
// comes out when several apply: with a bad pitch and a bad port, only the pitch is named.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // The program's name is left out of what the reader sees, so the argument positions it reports
  // count from 0 at the first real argument. That is why the refusal below adds 1 to index the
  // full list.
  const platform::GivenArguments read =
      platform::readOptions(std::span(arguments).subspan(1), kOptions);
  const std::vector<platform::GivenArgument>& given = read.given;
  // Help is given only when it is the sole argument. Together with another one it falls through to
  // the refusal below, as --version does.
  if (!read.fault && given.size() == 1 && given[0].option == kHelp) {
    std::fputs(kUsage, stdout);
    std::puts(whereLpt1GoesNow().c_str());
    return platform::finishStandardOutput("bclbl");
  }
  if (!read.fault && given.size() == 1 && given[0].option == kVersion) {
    std::puts("bclbl " BCLBL_VERSION);
    return platform::finishStandardOutput("bclbl");
  }
  // Picks which argument to name. An entry without an option at the front is named itself;
  // otherwise the second entry is, if there is one; otherwise the one at which reading failed. For
  // "bclbl --help --version" the second entry starts at position 1, so arguments[2], "--version",
  // is named.
  if (read.fault || !given.empty()) {
    // The first argument beyond one option alone.
    const std::size_t refused = !given.empty() && !given[0].option ? given[0].firstArgument
                                : given.size() > 1                 ? given[1].firstArgument
                                                                   : read.faultArgument;
    std::fprintf(stderr, "bclbl: the program takes no argument, not \"%s\" (see bclbl --help)\n",
                 platform::escapeControlBytes(arguments[refused + 1]).c_str());
    return 2;
  }
  const auto pitch = readStockPitch();
  if (const platform::Refusal* refusal = std::get_if<platform::Refusal>(&pitch)) {
    std::fprintf(stderr, "bclbl: %s\n", platform::escapeControlBytes(refusal->words).c_str());
    return 2;
  }
  // Kept until the port is opened, where a null pointer still has to tell an unset variable from a
  // set one.
  const char* lpt1 = std::getenv("BCLBL_LPT1");
  auto setting = lpt1::parseLpt1Setting(lpt1);
  if (const platform::Refusal* refusal = std::get_if<platform::Refusal>(&setting)) {
    std::fprintf(stderr, "bclbl: %s\n", refusal->words.c_str());
    return 2;
  }
  // A port this user may not write, or the terminal the screen is on, is a setup fault, found
  // before the operator's work.
  const lpt1::Lpt1Setting& port = std::get<lpt1::Lpt1Setting>(setting);
  // The terminal check runs only if the access check found nothing, so the first refusal is the
  // one reported.
  std::optional<platform::Refusal> refusal = lpt1::lpt1AccessRefusal(port);
  if (!refusal)
    refusal = lpt1::ownTerminalRefusal(port);
  if (refusal) {
    std::fprintf(stderr, "bclbl: %s\n", platform::escapeControlBytes(refusal->words).c_str());
    return 2;
  }
  // Declared outside the try block so that the opened port outlives it and can be handed to the
  // machine.
  std::unique_ptr<platform::PrinterPort> printer;
  try {
    // An unset variable is passed on as no setting at all, although parsing has already found a
    // place for it. The port then isn't tied to what was found at start, in keeping with the
    // help's remark that each job looks again.
    printer = lpt1::openLpt1(lpt1 == nullptr ? std::nullopt
                                             : std::optional(std::get<lpt1::Lpt1Setting>(setting)));
  } catch (const platform::Failure& failure) {
    std::fprintf(stderr, "bclbl: %s\n", platform::escapeControlBytes(failure.detail()).c_str());
    return 2;
  }
  // Takes over ownership of the port; the local pointer is empty from here on.
  terminal::TerminalPlatform machine(argv, std::move(printer));
  // The get cannot throw, since a refusal has already ended main above. The pitch handed over may
  // still be empty, which means that each label keeps its own height.
  app::runProgram(machine, std::get<std::optional<double>>(pitch));
}
