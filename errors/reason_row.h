#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace errors {

/// The system's reason for a failure (a failure's detail, e.g. "cannot open /dev/lp0:
/// Permission denied") as one row of code page 437: its control bytes escaped, its glyphs
/// mapped, cut to `width` cells.
std::string reasonRow(std::string_view detail, int width);

/// Writes `reasonRow` of `detail` at a cell, in the current colours.
void writeReasonRow(platform::Platform& machine, int row, int column, int width,
                    std::string_view detail);

}  // namespace errors
