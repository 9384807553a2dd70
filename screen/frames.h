#pragma once

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace screen {

/// The double-line frame around the whole screen, in the current colours.
void drawScreenFrame(platform::Platform& machine);

/// The three-row double-line frame of a menu: rows `topRow` to `topRow` + 2, columns 3 to 78.
void drawBandFrame(platform::Platform& machine, int topRow);

/// A double-line box around the `fieldWidth` cells of row `fieldRow` from `leftColumn` + 1.
void drawFieldBox(platform::Platform& machine, int fieldRow, int leftColumn, int fieldWidth);

/// The blinking box around the three cells of the label-count field (columns 35 to 37).
void drawCountFieldBox(platform::Platform& machine, ScreenColours& colours, int fieldRow);

}  // namespace screen
