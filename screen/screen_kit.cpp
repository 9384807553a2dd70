/*
 * Keeps the colours of the run in a ScreenColours and writes text and blanks in them. Callers
 * change the current fields, and applyColours passes them to the screen, where they hold for later
 * output. On a monochrome display applyColours also overwrites those fields, so a function here
 * that needs a certain background sets it again before each call.
 */
#include "screen/screen_kit.h"

#include <array>

#include "platform/code_page_437.h"

namespace screen {

void applyColours(platform::Platform& machine, ScreenColours& colours) {
  if (machine.isMonochrome()) {
    // Blinking survives repeated calls, since 26 is itself at least 16; any steady foreground
    // becomes 0.
    colours.currentForeground = colours.currentForeground >= 16 ? 26 : 0;
    // Backgrounds 5 (the default highlight) and 4 become 7. A second call without a new choice
    // turns that 7 into 1, because 7 is neither of them.
    colours.currentBackground =
        (colours.currentBackground == colours.highlightBackground || colours.currentBackground == 4)
            ? 7
            : 1;
    colours.currentBorder = 1;
  }
  machine.screen().setColours(colours.currentForeground, colours.currentBackground,
                              colours.currentBorder);
}

void blankRows(platform::Platform& machine, int firstRow, int lastRow) {
  // 78 blanks from column 2 end at column 79, which spares the frame's sides in columns 1 and 80.
  static constexpr std::string_view kBlankLine(
      "                                                                              ");
  static_assert(kBlankLine.size() == 78);
  for (int row = firstRow; row <= lastRow; ++row) {
    machine.screen().locate(row, 2);
    machine.screen().write(kBlankLine);
  }
}

void clearWorkArea(platform::Platform& machine, ScreenColours& colours) {
  colours.currentBackground = colours.normalBackground;
  applyColours(machine, colours);
  blankRows(machine, 4, 24);
}

void drawMenuHeader(platform::Platform& machine, ScreenColours& colours) {
  writeAt(machine, 3, 22, "││▌▌│    R U R A  -  Z I Z A    ││▌▌│");
  writeAt(machine, 5, 15, "Highlight your selection, then press the [Enter] key.");
  writeAt(machine, 7, 18, "Press the [Escape] key to change your selection.");
  colours.currentBackground = colours.highlightBackground;
  applyColours(machine, colours);
  // Writes the key names again over the lines above, so the columns must match the text: "Press
  // the " has 10 characters, and 18 + 10 = 28.
  writeAt(machine, 7, 28, "[Escape]");
  writeAt(machine, 5, 56, "[Enter]");
  colours.currentBackground = colours.normalBackground;
  applyColours(machine, colours);
}

void errorCue(platform::Platform& machine) {
  // "L16 N40 N25": sixteenth notes at tempo 120 sound for 7/8 of their 125 ms.
  static constexpr std::array<platform::Tone, 4> kCue = {{
      {622, 109},
      {0, 16},
      {262, 109},
      {0, 16},
  }};
  machine.playTones(kCue);
}

void writeAt(platform::Platform& machine, int row, int column, std::string_view glyphs) {
  machine.screen().locate(row, column);
  // The conversion makes one byte of each glyph, so that a glyph of several UTF-8 bytes takes one
  // cell.
  machine.screen().write(platform::toCodePage437(glyphs));
}

void selectNormalColours(platform::Platform& machine, ScreenColours& colours) {
  colours.currentForeground = colours.normalForeground;
  colours.currentBackground = colours.normalBackground;
  applyColours(machine, colours);
}

void selectHighlightColours(platform::Platform& machine, ScreenColours& colours) {
  // Setting the foreground too ends any blinking left current by an earlier call.
  colours.currentForeground = colours.normalForeground;
  colours.currentBackground = colours.highlightBackground;
  applyColours(machine, colours);
}

}  // namespace screen
