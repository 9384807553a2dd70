/*
 * Reads a count of up to three digits, one key at a time, and keeps the field on the screen in
 * step with it. The digits stay in a string until Enter, so leading zeros remain visible and the
 * caller's `labelCount` is not touched before then. Keys that change the string reach the one
 * redraw at the end of the loop.
 */
#include "entry/label_count.h"

#include <string>

#include "platform/failure.h"
#include "screen/frames.h"

namespace entry {

namespace {

using platform::character_codes::kBackspace;
using platform::character_codes::kEnter;
using platform::character_codes::kEscape;

constexpr int kFieldRow = 13;
constexpr int kFieldColumn = 35;
// Three digits also bound the count at 999, which fits `std::int16_t`. `drawCountField` relies on
// never getting more, as its subtraction is unsigned.
constexpr std::size_t kMostDigits = 3;

constexpr std::int32_t kPromptLocation = 401;

/// Shows the digits right-aligned in the three cells of the count field.
void drawCountField(platform::Platform& machine, screen::ScreenColours& colours,
                    const std::string& digits) {
  screen::selectHighlightColours(machine, colours);
  machine.screen().locate(kFieldRow, kFieldColumn);
  // Blanking first removes leftovers: when "12" becomes "1", only column 37 is written and the old
  // digit in column 36 would stay.
  machine.screen().write("   ");
  machine.screen().locate(kFieldRow, kFieldColumn + static_cast<int>(kMostDigits - digits.size()));
  machine.screen().write(digits);
  screen::selectNormalColours(machine, colours);
}

}  // namespace

CountOutcome runLabelCountPrompt(platform::Platform& machine, screen::ScreenColours& colours,
                                 std::int16_t& labelCount) {
  platform::setLocationNumber(kPromptLocation);
  machine.screen().hideCursor();
  screen::selectNormalColours(machine, colours);
  screen::writeAt(machine, kFieldRow, 3, "NUMBER OF LABELS TO PRINT: ");
  screen::drawCountFieldBox(machine, colours, kFieldRow);
  std::string digits;
  drawCountField(machine, colours, digits);
  for (;;) {
    platform::Key key = machine.waitKey();
    // Left and Right act as Backspace, since the field has no cursor to move.
    bool removesDigit = key == platform::Key::character(kBackspace) ||
                        key == platform::Key::scan(platform::scan_codes::kLeft) ||
                        key == platform::Key::scan(platform::scan_codes::kRight);
    // An extended key can carry the same code as a digit, so `extended` is tested first.
    if (!key.extended && key.code >= '0' && key.code <= '9') {
      if (digits.size() == kMostDigits) {
        screen::errorCue(machine);
        continue;
      }
      digits.push_back(static_cast<char>(key.code));
    } else if (removesDigit) {
      if (digits.empty()) {
        screen::errorCue(machine);
      } else {
        digits.pop_back();
      }
    } else if (key == platform::Key::scan(platform::scan_codes::kDelete)) {
      digits.clear();
    } else if (key == platform::Key::character(kEscape)) {
      // Escape works in two stages: it empties a filled field, and only on an empty one leaves the
      // prompt, with `labelCount` unchanged.
      if (digits.empty())
        return CountOutcome::kStartOver;
      digits.clear();
    } else if (key == platform::Key::character(kEnter)) {
      break;
    } else {
      continue;
    }
    drawCountField(machine, colours, digits);
  }
  labelCount = 0;
  for (char digit : digits)
    labelCount = static_cast<std::int16_t>(labelCount * 10 + (digit - '0'));
  // An empty field and "000" both arrive here as 0 and are shown as 1; "007" gives 7 and stays as
  // typed.
  if (labelCount < 1) {
    labelCount = 1;
    drawCountField(machine, colours, "1");
  }
  return CountOutcome::kCountSet;
}

}  // namespace entry
