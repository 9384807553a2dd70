#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Text from outside the program (a setting, a path, a host, a CUPS answer) made safe to show
/// on a terminal: control bytes, C1 controls and bytes that are not UTF-8 become escapes (\e
/// for Escape, \x07 for the others), so that nothing in it can move the cursor, colour or
/// retitle the terminal. Printable text, UTF-8 included, stays as it is; escaping twice
/// changes nothing more.
std::string escapeControlBytes(std::string_view text);

}  // namespace platform
