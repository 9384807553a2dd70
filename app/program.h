#pragma once

#include <optional>

#include "platform/platform.h"

namespace app {

/// Runs the program from start-up on, printing on label stock of `stockPitchInches` (none: each
/// label as long as its own lines); it ends only through the platform.
[[noreturn]] void runProgram(platform::Platform& machine,
                             std::optional<double> stockPitchInches = std::nullopt);

}  // namespace app
