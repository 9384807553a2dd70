#pragma once

#include <string>
#include <string_view>

namespace terminal {

/// The terminal description's string `name`, or nullptr where the terminal has none.
const char* terminalString(const char* name);
/// True when the terminal's line-drawing set (acsc) has the glyph of the VT100's `character`.
bool lineDrawingHas(char character);

}  // namespace terminal
