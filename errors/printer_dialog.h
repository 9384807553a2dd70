#pragma once

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace errors {

/// What the operator chose in the printer dialog; the error trap acts on it.
enum class PrinterDialogChoice { kRetry, kAbort, kRestart };

/// "PRINTER DOES NOT RESPOND", and the operator's answer: Escape restarts, "A" or "a" aborts,
/// any other key retries, with rows 15 to 17 blanked.
PrinterDialogChoice showPrinterDialog(platform::Platform& machine, screen::ScreenColours& colours);

}  // namespace errors
