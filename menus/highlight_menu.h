#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace menus {

/// One item of a menu: its text, the column of its first character, and the characters that
/// choose and accept it at once.
struct MenuItem {
  std::string_view text;
  int column;
  std::string_view hotKeys;
};

/// A row of items inside a three-row double-line frame whose top row is `topRow`; the items
/// stand on the row below it. An optional caption that is not an item stands before them.
struct Menu {
  int topRow;
  std::span<const MenuItem> items;
  std::string_view caption = {};
  int captionColumn = 0;
};

/// How a key loop ended: the current item accepted, or Escape pressed.
enum class KeyLoopEnd { kAccepted, kEscape };

/// Writes the item on the highlight background and makes the normal background current again.
void highlightItem(platform::Platform& machine, screen::ScreenColours& colours, const Menu& menu,
                   int item);

/// Takes the highlight off the current item, makes `item` current and highlights it.
void selectItem(platform::Platform& machine, screen::ScreenColours& colours, const Menu& menu,
                int& currentItem, int item);

/// Writes the caption and every item in the current colours; the cursor is hidden.
void writeItems(platform::Platform& machine, const Menu& menu);

/// Waits for keys, moving the highlight with Right, Left and the space bar, until Enter or a
/// hot key accepts an item (`currentItem` tells which) or Escape is pressed. Every other key is
/// ignored without a sound.
KeyLoopEnd runKeyLoop(platform::Platform& machine, screen::ScreenColours& colours, const Menu& menu,
                      int& currentItem);

}  // namespace menus
