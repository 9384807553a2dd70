#pragma once

#include <cstdint>

#include "platform/text_screen.h"

namespace testing_support {

/// The screen the terminal probe draws at start: all 256 code page 437 bytes, every
/// foreground on every background, blinking text, the last cell of row 25 and a cyan border.
inline void drawProbeScreen(platform::TextScreen& screen) {
  screen.setColours(15, 1, 3);
  screen.clear();
  for (int code = 0; code < 256; ++code) {
    screen.locate(1 + code / 64, 1 + code % 64);
    screen.write(static_cast<std::uint8_t>(code));
  }
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      screen.setColours(foreground, background, 3);
      screen.locate(6 + background / 4, 1 + (background % 4) * 16 + foreground);
      screen.write(static_cast<std::uint8_t>('A' + foreground));
    }
  }
  screen.setColours(14 + 16, 4, 3);
  screen.locate(8, 1);
  screen.write("BLINK");
  screen.setColours(14, 4, 3);
  screen.locate(25, 1);
  screen.write("row 25");
  screen.locate(25, 80);
  screen.write(static_cast<std::uint8_t>('*'));
  screen.setColours(15, 1, 3);
}

}  // namespace testing_support
