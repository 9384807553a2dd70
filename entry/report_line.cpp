/*
 * Makes the foreground blink just long enough to write one row, then restores it before waiting,
 * so later writes are steady.
 */
#include "entry/report_line.h"

namespace entry {

void showReportLine(platform::Platform& machine, screen::ScreenColours& colours,
                    std::string_view words) {
  colours.currentForeground = colours.normalForeground + colours.blinkOffset;
  screen::applyColours(machine, colours);
  screen::errorCue(machine);
  machine.screen().hideCursor();
  // Columns count from 1: 55 characters on 80 columns give 25 / 2 + 1 = 13.
  const int column = (platform::kScreenColumns - static_cast<int>(words.size())) / 2 + 1;
  screen::writeAt(machine, 19, column, words);
  colours.currentForeground = colours.normalForeground;
  screen::applyColours(machine, colours);
  machine.waitKey();
  screen::clearWorkArea(machine, colours);
}

}  // namespace entry
