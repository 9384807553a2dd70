#pragma once

#include <string_view>

#include "platform/platform.h"

namespace screen {

/// The colour scheme of the run and the colours that the next `applyColours` puts into
/// effect. Colour numbers are the PC text palette's: foreground 0-15 (+16 blinks),
/// background 0-7, border 0-15.
struct ScreenColours {
  int normalForeground = 15;
  int normalBackground = 1;
  int highlightBackground = 5;
  int blinkOffset = 16;
  int cursorStartLine = 6;
  int cursorStopLine = 7;
  int currentForeground = 15;
  int currentBackground = 1;
  int currentBorder = 1;
};

/// Sets the colours of all following output from the current fields; on a monochrome display
/// it first rewrites the fields to normal, reverse or blinking video.
void applyColours(platform::Platform& machine, ScreenColours& colours);

/// Writes 78 blanks from column 2 on each row from `firstRow` to `lastRow`, current colours.
void blankRows(platform::Platform& machine, int firstRow, int lastRow);

/// Makes the normal background current and blanks rows 4 to 24.
void clearWorkArea(platform::Platform& machine, ScreenColours& colours);

/// The banner on row 3 and the instruction lines of rows 5 and 7, key names highlighted.
void drawMenuHeader(platform::Platform& machine, ScreenColours& colours);

/// The falling two-note tone of refused input; returns when it has sounded.
void errorCue(platform::Platform& machine);

/// Writes text given in the PC's glyphs (UTF-8 source text such as "╔═╗" or "∙") at a cell,
/// in the current colours.
void writeAt(platform::Platform& machine, int row, int column, std::string_view glyphs);

/// Selects the normal or the highlight colours: normal foreground on that background.
void selectNormalColours(platform::Platform& machine, ScreenColours& colours);
void selectHighlightColours(platform::Platform& machine, ScreenColours& colours);

}  // namespace screen
