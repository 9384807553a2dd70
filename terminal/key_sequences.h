#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace terminal {

// What the keys' sequences of xterm, tmux, rxvt and the Linux console mean as PC keys. Cursor
// and editing keys keep their code with Shift held, as on the PC; any other modifier makes a
// key the program does not know.

/// The key of a control sequence CSI `parameters` `final` that has no intermediate bytes.
std::optional<platform::Key> csiKey(std::string_view parameters, char final);
/// rxvt's Shift form of a numbered key, CSI n $.
std::optional<platform::Key> rxvtShiftedKey(std::string_view parameters);
/// The key of SS3 `final`, with the xterm modifier number (0 or 1: none).
std::optional<platform::Key> ss3Key(int modifier, char final);
/// The Linux console's F1 to F5, CSI [ A to CSI [ E.
std::optional<platform::Key> linuxConsoleFunctionKey(char final);
/// Alt with a letter or a digit.
std::optional<platform::Key> altKey(char character);
/// Alt with Enter, Backspace and Tab: the PC's own extended codes, which no screen acts on.
/// Alt with any other control key has no code.
std::optional<platform::Key> altControlKey(char control);

}  // namespace terminal
