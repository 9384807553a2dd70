#pragma once

#include <string>
#include <string_view>

namespace terminal {

/// The terminal description's string `name`, or nullptr where the terminal has none.
const char* terminalString(const char* name);
/// True when the terminal's line-drawing set (acsc) has the glyph of the VT100's `character`.
bool lineDrawingHas(char character);
/// A terminal string as it is written without ncurses: its delays ("$<5>", for the slow
/// terminals of old) left out, which would otherwise reach the terminal as text.
std::string withoutDelays(std::string_view value);

}  // namespace terminal
