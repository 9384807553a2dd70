/*
 * Ends the program after a failure, leaving the reason both on the screen and in an end report.
 * The report is handed to the machine first, then the screen is drawn and held for a while, and
 * the program ends with status 1. A failure raised during the drawing or the wait cuts both short
 * and is appended to the report of the first. The numbers, messages and report lines are built by
 * small functions that keep no state.
 */
#include "errors/termination_screen.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "errors/reason_row.h"
#include "platform/outside_text.h"

namespace errors {

namespace {

struct TerminationMessage {
  platform::ErrorCode code;
  std::string_view message;
};

constexpr std::array<TerminationMessage, 5> kTerminationMessages = {{
    {61, "  DISK FULL!  "},
    {68, "DEVICE UNAVAILABLE"},
    {70, "DISK WRITE PROTECTED"},
    {71, "DISK NOT READY"},
    {72, "DISK MEDIA ERROR"},
}};

constexpr int kLeftColumn = 12;
// The system's reason for the failure, under the four rows.
constexpr int kReasonRow = 14;
constexpr int kSecondsShown = 3;

// Location numbers of the trap's own steps.
constexpr std::int32_t kShowingTerminationScreen = 601;
// In force during the wait only; the drawing before it runs under the number above.
constexpr std::int32_t kWaitingOnTerminationScreen = 602;

[[noreturn]] void endWithReport(platform::Platform& machine, const std::string& line) {
  machine.setEndReport(line);
  machine.endProgram(1);
  // endProgram does not return, but GCC cannot see that through a virtual call.
  std::abort();
}

// Has no "bclbl: " in front, because the same words also follow "; then, while ending, " in the
// middle of a report. The detail is escaped here, whereas the screen's copy of it is escaped on
// its way through `writeReasonRow`.
std::string whereAndWhy(const platform::Failure& failure) {
  return "error " + std::to_string(failure.code()) + " at location " +
         std::to_string(failure.locationNumber()) + ", code position " +
         std::to_string(failure.codePosition()) + ": " +
         platform::escapeControlBytes(failure.detail());
}

}  // namespace

std::string standardNumber(std::int64_t value) {
  // `std::to_string` already puts the "-" in the sign position, so only the other numbers need a
  // blank there: 61 gives " 61 ", 0 gives " 0 " and -5 gives "-5 ".
  std::string digits = std::to_string(value);
  if (value < 0)
    return digits + " ";
  return " " + digits + " ";
}

std::string terminationMessage(platform::ErrorCode code) {
  for (const TerminationMessage& entry : kTerminationMessages) {
    if (entry.code == code)
      return std::string(entry.message);
  }
  return std::string(kProgramTerminating);
}

std::string endReportLine(const platform::Failure& failure) {
  return "bclbl: " + whereAndWhy(failure);
}

void terminationScreen(platform::Platform& machine, screen::ScreenColours& colours,
                       const platform::Failure& failure, std::optional<std::string_view> message) {
  const platform::ErrorCode code = failure.code();
  const std::int32_t locationNumber = failure.locationNumber();
  // Only an absent `message` falls back to the table; an empty one is shown as it is.
  const std::string shownMessage = message ? std::string(*message) : terminationMessage(code);
  // Set before the screen is shown, so that a program ended by a signal meanwhile still
  // leaves the line that says why.
  machine.setEndReport(endReportLine(failure));
  // Both the drawing and the wait are inside, since either may raise a `platform::Failure`;
  // exceptions of other types are not caught here.
  try {
    platform::setLocationNumber(kShowingTerminationScreen);
    colours.currentForeground = 7;
    colours.currentBackground = 0;
    colours.currentBorder = 0;
    // Applied before the clear and the writes, so that they come after the new colours. The
    // caller's `colours` keeps these values.
    screen::applyColours(machine, colours);
    platform::TextScreen& screen = machine.screen();
    screen.clear();
    screen.locate(6, kLeftColumn);
    screen.write("->   ->   ->   ->  " + shownMessage + "  <-   <-   <-   <-");
    screen.locate(8, kLeftColumn);
    // The blanks around the number come from `standardNumber`: code 61 reads "Error #: 61 - L".
    screen.write("->   ->   ->   ->   Error #:" + standardNumber(code) + "- L" +
                 "  <-   <-   <-   <-");
    screen.locate(10, kLeftColumn);
    screen.write("->   ->   ->   ->   -> " + standardNumber(locationNumber) +
                 " <-   <-   <-   <-   <-");
    screen.locate(12, kLeftColumn);
    screen.write("->   ->   ->   ->   -> " + standardNumber(failure.codePosition()) +
                 " <-   <-   <-   <-   <-");
    // The width counts the starting column itself, hence the + 1: on 80 columns, 12 to 80 makes 69
    // cells.
    writeReasonRow(machine, kReasonRow, kLeftColumn, platform::kScreenColumns - kLeftColumn + 1,
                   failure.detail());
    // Asked for only once all the rows are written; a failure while drawing skips it along with
    // the wait.
    machine.keepScreenAtEnd();
    platform::setLocationNumber(kWaitingOnTerminationScreen);
    machine.waitSeconds(kSecondsShown);
  } catch (const platform::Failure& whileEnding) {
    // Not trapped again: the program ends now, reporting the failure it was ending for.
    endWithReport(machine,
                  endReportLine(failure) + "; then, while ending, " + whereAndWhy(whileEnding));
  }
  endWithReport(machine, endReportLine(failure));
}

}  // namespace errors
