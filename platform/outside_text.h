#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Text from outside the program (a setting, a path, a host, a CUPS answer) made safe to show
/// on a terminal: control bytes, C1 controls, invisible format characters (the right-to-left
/// override, zero-width characters, ...) and bytes that are not UTF-8 become escapes (\e for
/// Escape, \x07 for the others, byte by byte), so that nothing in it can move the cursor,
/// colour or retitle the terminal, or show its text in another order than it has. Printable text, UTF-8 included, stays as it is; escaping twice
/// changes nothing more.
std::string escapeControlBytes(std::string_view text);

}  // namespace platform
