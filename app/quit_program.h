#pragma once

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace app {

/// The orderly end: light grey on black, the screen cleared, every channel closed, status 0.
[[noreturn]] void quitProgram(platform::Platform& machine, screen::ScreenColours& colours);

}  // namespace app
