#pragma once

#include "platform/failure.h"
#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace app {

/// The one place every failure goes. A printer-group code (24, 25, 27, 57) opens the printer
/// dialog and returns only when the operator chose Retry; Abort ends the program through
/// quitProgram and Escape starts it anew. Every other code shows the termination screen for 3
/// seconds and ends the program.
void errorTrap(platform::Platform& machine, screen::ScreenColours& colours,
               const platform::Failure& failure);

}  // namespace app
