#include "entry/pitch_report.h"

#include <cstdio>
#include <string>

#include "entry/report_line.h"
#include "platform/failure.h"

namespace entry {

namespace {

constexpr std::int32_t kReportLocation = 403;

std::string inches(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

void showTallerThanPitchReport(platform::Platform& machine, screen::ScreenColours& colours,
                               menus::BarCodeSize size, double labelInches, double pitchInches) {
  platform::setLocationNumber(kReportLocation);
  // Two places, or as many more as it takes for the label and a pitch just short of it to
  // read apart.
  int decimals = 2;
  while (decimals < 4 && inches(labelInches, decimals) == inches(pitchInches, decimals))
    ++decimals;
  showReportLine(machine, colours,
                 "A SIZE " + std::to_string(size) + " LABEL IS " + inches(labelInches, decimals) +
                     " IN TALL, THE PITCH " + inches(pitchInches, decimals) +
                     " IN! -- PRESS ANY KEY");
}

}  // namespace entry
