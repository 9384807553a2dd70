/*
 * Records the report's location number, then leaves the drawing, the key wait and the clearing to
 * `showReportLine`, passing it one fixed sentence.
 */
#include "entry/illegal_character_report.h"

#include "entry/report_line.h"
#include "platform/failure.h"

namespace entry {

namespace {

constexpr std::int32_t kReportLocation = 402;

}  // namespace

void showIllegalCharacterReport(platform::Platform& machine, screen::ScreenColours& colours) {
  platform::setLocationNumber(kReportLocation);
  showReportLine(machine, colours, "ILLEGAL CHARACTER IN BAR CODE MESSAGE! -- PRESS ANY KEY");
}

}  // namespace entry
