#pragma once

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace entry {

/// Tells the operator, blinking and with the error cue, that the message holds a character a
/// bar code cannot carry; waits for any key, then clears the work area. The text stands on
/// whichever background the last `applyColours` left.
void showIllegalCharacterReport(platform::Platform& machine, screen::ScreenColours& colours);

}  // namespace entry
