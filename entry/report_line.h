#pragma once

#include <string_view>

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace entry {

/// Tells the operator why nothing was printed: `words`, centred on row 19, blinking and with
/// the error cue; waits for any key, then clears the work area. The text stands on whichever
/// background the last `applyColours` left.
void showReportLine(platform::Platform& machine, screen::ScreenColours& colours,
                    std::string_view words);

}  // namespace entry
