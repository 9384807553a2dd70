#pragma once

#include "platform/failure.h"
#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace errors {

/// The one place every failure goes. A printer-group code (24, 25, 27, 57) opens the printer
/// dialog and returns only when the operator chose Retry; Abort and restart end the run there.
/// Every other code shows the termination screen for 3 seconds and ends the program.
void errorTrap(platform::Platform& machine, screen::ScreenColours& colours,
               const platform::Failure& failure);

}  // namespace errors
