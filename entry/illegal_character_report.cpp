#include "entry/illegal_character_report.h"

#include "platform/failure.h"

namespace entry {

namespace {

constexpr std::int32_t kReportLocation = 402;

}  // namespace

void showIllegalCharacterReport(platform::Platform& machine, screen::ScreenColours& colours) {
  platform::setLocationNumber(kReportLocation);
  colours.currentForeground = colours.normalForeground + colours.blinkOffset;
  screen::applyColours(machine, colours);
  screen::errorCue(machine);
  machine.screen().hideCursor();
  screen::writeAt(machine, 19, 13, "ILLEGAL CHARACTER IN BAR CODE MESSAGE! -- PRESS ANY KEY");
  colours.currentForeground = colours.normalForeground;
  screen::applyColours(machine, colours);
  machine.waitKey();
  screen::clearWorkArea(machine, colours);
}

}  // namespace entry
