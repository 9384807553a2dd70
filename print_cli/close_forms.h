#pragma once

namespace print_cli {

/// How a character that code page 437 lacks is spelled in characters that it has, as UTF-8:
/// "O" for Ø, "EUR" for €, "" for one that is left out (a soft hyphen); nullptr for a character
/// without a close form, and for every character that the code page has.
const char* closeFormOf(char32_t character);

}  // namespace print_cli
