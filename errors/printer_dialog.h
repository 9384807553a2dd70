#pragma once

#include <string_view>

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace errors {

/// What the operator chose in the printer dialog; the error trap acts on it.
enum class PrinterDialogChoice { kRetry, kAbort, kRestart };

/// The rows under the box that give the system's reason for the failure: what went wrong on
/// the first, and on the second, when the reason says more, what follows from it (which labels
/// may print twice).
inline constexpr int kReasonRow = 19;
inline constexpr int kReasonRows = 2;

/// "PRINTER DOES NOT RESPOND" with `reason` (the failure's detail) under the box, and the
/// operator's answer: Escape restarts, "A" or "a" aborts, any other key retries, with rows 15
/// to 17 and the reason rows blanked.
PrinterDialogChoice showPrinterDialog(platform::Platform& machine, screen::ScreenColours& colours,
                                      std::string_view reason);

}  // namespace errors
