#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace errors {

/// The system's reason for a failure (a failure's detail, e.g. "cannot open /dev/lp0:
/// Permission denied") as one row of code page 437: its control bytes escaped, its glyphs
/// mapped, and where it is longer than `width` cells its middle left out as `reasonRows` does,
/// so that the system's words at its end stay.
std::string reasonRow(std::string_view detail, int width);

/// Writes `reasonRow` of `detail` at a cell, in the current colours.
void writeReasonRow(platform::Platform& machine, int row, int column, int width,
                    std::string_view detail);

/// `detail` on up to `rows` rows of `width` cells, in code page 437 as `reasonRow` gives it:
/// each of its clauses (parted by "; ") on a row of its own while rows remain, the last row
/// holding the clauses left. A row too long for its width loses its middle to "...", at a
/// space where one is near, so that both ends stay: what failed, on what, and which labels,
/// and the system's words for why.
std::vector<std::string> reasonRows(std::string_view detail, int width, int rows);

}  // namespace errors
