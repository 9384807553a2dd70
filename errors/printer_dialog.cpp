/*
 * Draws a box on rows 15 to 17 with the reason for the stop in rows of its own, then turns a
 * single key into a choice. Each step records its location number before it starts, so the number
 * tells how far the dialog got. Retry wipes the box and the reason before returning; restart and
 * abort return with both still on the screen.
 */
#include "errors/printer_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "errors/reason_row.h"
#include "platform/failure.h"

namespace errors {

namespace {

using platform::character_codes::kEscape;

// Location numbers of the dialog's steps.
constexpr std::int32_t kDiscardingKeys = 610;
constexpr std::int32_t kDrawingDialog = 611;
constexpr std::int32_t kWaitingForChoice = 612;
constexpr std::int32_t kRestarting = 613;
constexpr std::int32_t kAborting = 614;
constexpr std::int32_t kRetrying = 615;

// Writes in whatever colours are current, so the caller applies the dialog's colours first. The
// text and both rules are 54 characters wide and fill columns 13 to 66, between the sides at 12
// and 67.
void drawDialogBox(platform::Platform& machine) {
  screen::writeAt(machine, 16, 13, "   PRINTER DOES NOT RESPOND -- (R)-Retry  (A)-Abort   ");
  screen::writeAt(machine, 15, 13, "──────────────────────────────────────────────────────");
  screen::writeAt(machine, 17, 13, "──────────────────────────────────────────────────────");
  screen::writeAt(machine, 16, 12, "│");
  screen::writeAt(machine, 16, 67, "│");
  screen::writeAt(machine, 15, 12, "┌");
  screen::writeAt(machine, 15, 67, "┐");
  screen::writeAt(machine, 17, 12, "└");
  screen::writeAt(machine, 17, 67, "┘");
}

// What stopped the printer, each row centred in the frame's inner columns; the last row it
// takes. The first row is blanked even for no reason, the others only when they are used.
int drawReason(platform::Platform& machine, std::string_view reason) {
  constexpr int kInnerColumns = platform::kScreenColumns - 2;
  const std::vector<std::string> rows = reasonRows(reason, kInnerColumns, kReasonRows);
  // No rows still give `kReasonRow` itself, and three rows give `kReasonRow` + 2.
  const int lastRow = kReasonRow + std::max<int>(1, static_cast<int>(rows.size())) - 1;
  screen::blankRows(machine, kReasonRow, lastRow);
  int row = kReasonRow;
  for (const std::string& shown : rows) {
    // Column 2 is the first inside the frame: a row of 20 characters starts at 2 + (78 - 20) / 2 =
    // 31.
    machine.screen().locate(row++, 2 + (kInnerColumns - static_cast<int>(shown.size())) / 2);
    machine.screen().write(shown);
  }
  return lastRow;
}

}  // namespace

PrinterDialogChoice showPrinterDialog(platform::Platform& machine, screen::ScreenColours& colours,
                                      std::string_view reason) {
  platform::setLocationNumber(kDiscardingKeys);
  // Keys typed before the dialog appeared are dropped, or one of them would be taken as the
  // answer.
  while (machine.pollKey()) {
  }

  platform::setLocationNumber(kDrawingDialog);
  colours.currentForeground = 15;
  colours.currentBackground = 4;
  screen::applyColours(machine, colours);
  drawDialogBox(machine);
  // Back to normal before any blanking, so the box alone gets the dialog's colours.
  screen::selectNormalColours(machine, colours);
  screen::blankRows(machine, 21, 21);
  const int lastReasonRow = drawReason(machine, reason);
  screen::errorCue(machine);

  platform::setLocationNumber(kWaitingForChoice);
  platform::Key key = machine.waitKey();
  if (!key.extended && key.code == kEscape) {
    platform::setLocationNumber(kRestarting);
    return PrinterDialogChoice::kRestart;
  }
  if (!key.extended && (key.code == 'A' || key.code == 'a')) {
    platform::setLocationNumber(kAborting);
    return PrinterDialogChoice::kAbort;
  }
  // Any key other than Escape or A counts as Retry, extended keys included, not just R.
  platform::setLocationNumber(kRetrying);
  screen::blankRows(machine, 15, 17);
  // Clears exactly the rows `drawReason` took, so rows below a short reason keep their content.
  screen::blankRows(machine, kReasonRow, lastReasonRow);
  return PrinterDialogChoice::kRetry;
}

}  // namespace errors
