#pragma once

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace errors {

/// "PRINTER DOES NOT RESPOND": returns when the operator chose Retry, with rows 15 to 17
/// blanked. "A" or "a" ends the program through quitProgram; Escape starts it anew, and a
/// restart that cannot start goes to the error trap.
void showPrinterDialog(platform::Platform& machine, screen::ScreenColours& colours);

}  // namespace errors
