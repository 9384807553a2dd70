#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "platform/test_platform.h"

namespace entry::testing {

inline constexpr platform::Key kLeft = platform::Key::scan(platform::scan_codes::kLeft);
inline constexpr platform::Key kRight = platform::Key::scan(platform::scan_codes::kRight);
inline constexpr platform::Key kUp = platform::Key::scan(platform::scan_codes::kUp);
inline constexpr platform::Key kDown = platform::Key::scan(platform::scan_codes::kDown);
inline constexpr platform::Key kHome = platform::Key::scan(platform::scan_codes::kHome);
inline constexpr platform::Key kEnd = platform::Key::scan(platform::scan_codes::kEnd);
inline constexpr platform::Key kDelete = platform::Key::scan(platform::scan_codes::kDelete);
inline constexpr platform::Key kInsert = platform::Key::scan(platform::scan_codes::kInsert);
inline constexpr platform::Key kF1 = platform::Key::scan(platform::scan_codes::kF1);
inline constexpr platform::Key kPageUp = platform::Key::scan(platform::scan_codes::kPageUp);

/// Keys as an operator types them: text (UTF-8 with PC glyphs, "\r" is Enter, "\x1b" Escape,
/// "\b" Backspace, "\t" Tab) and extended keys, each piece arriving after the one before.
using KeyStep = std::variant<std::string_view, platform::Key>;

inline void script(platform::TestPlatform& machine, const std::vector<KeyStep>& steps) {
  for (const KeyStep& step : steps) {
    if (const auto* text = std::get_if<std::string_view>(&step)) {
      machine.type(*text);
    } else {
      machine.press(std::get<platform::Key>(step));
    }
  }
}

}  // namespace entry::testing
