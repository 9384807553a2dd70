#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/test_platform.h"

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

/// A piece of what an operator types: text (UTF-8 with PC glyphs, "\r" is Enter, "\x1b"
/// Escape, "\b" Backspace, "\t" Tab) or one extended key.
struct KeyStep {
  KeyStep(const char* typed) : text(typed) {}
  KeyStep(std::string typed) : text(std::move(typed)) {}
  KeyStep(platform::Key pressed) : key(pressed) {}

  std::string text;
  std::optional<platform::Key> key;
};

/// Scripts the pieces so that each arrives after the one before.
inline void script(platform::TestPlatform& machine, const std::vector<KeyStep>& steps) {
  for (const KeyStep& step : steps) {
    if (step.key) {
      machine.press(*step.key);
    } else {
      machine.type(step.text);
    }
  }
}

}  // namespace entry::testing
