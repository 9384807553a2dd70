// Looks up strings of the terminal's description through ncurses and prepares them for direct
// writing.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "terminal/terminal_strings.h"

#include <curses.h>
#include <term.h>

namespace terminal {

const char* terminalString(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr gives -1, not null, for a name that is no string capability.
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

bool lineDrawingHas(char character) {
  const std::string_view pairs = terminalString("acsc") != nullptr ? terminalString("acsc") : "";
  // The set is pairs, VT100 character first, so only even positions are compared.
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (pairs[at] == character)
      return true;
  }
  return false;
}

std::string withoutDelays(std::string_view value) {
  std::string bytes;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value.substr(at).starts_with("$<")) {
      // An unclosed "$<" is kept as text.
      if (std::size_t end = value.find('>', at); end != std::string_view::npos) {
        at = end;
        continue;
      }
    }
    bytes += value[at];
  }
  return bytes;
}

}  // namespace terminal
