#pragma once

#include "platform/platform.h"

namespace app {

/// Runs the program from start-up on; it ends only through the platform.
[[noreturn]] void runProgram(platform::Platform& machine);

}  // namespace app
