#pragma once

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace app {

/// The title screen in its own fixed colours: the boxed banner, the bar code art and the
/// notice. Waits for any key and leaves the screen cleared in bright white on blue.
void showTitleScreen(platform::Platform& machine, screen::ScreenColours& colours);

/// The information screen in the current colours: name and version and our notices in a
/// single-line box. Waits for any key and leaves the screen cleared.
void showInformationScreen(platform::Platform& machine);

}  // namespace app
