/*
 * Draws a one-row menu and moves a highlight along it as keys arrive. Items are numbered from 1,
 * which leaves 0 free to mean that no hot key matched. runKeyLoop turns a key into a call of
 * selectItem, which rewrites the old item in the current colours and then highlights the new one.
 * That works because highlightItem puts the normal background back after each use. The caller owns
 * the current item number, which must be valid before the loop starts.
 */
#include "menus/highlight_menu.h"

namespace menus {

namespace {

using platform::character_codes::kEnter;
using platform::character_codes::kEscape;
using platform::character_codes::kSpace;

int itemCount(const Menu& menu) {
  return static_cast<int>(menu.items.size());
}

void writeItem(platform::Platform& machine, const Menu& menu, int item) {
  const MenuItem& entry = menu.items[item - 1];
  screen::writeAt(machine, menu.topRow + 1, entry.column, entry.text);
}

/// The item whose hot keys hold `character`, or 0.
int hotKeyItem(const Menu& menu, std::uint8_t character) {
  for (int item = 1; item <= itemCount(menu); ++item) {
    // The match is case sensitive, so a table lists both cases of a letter; the first item that
    // matches wins.
    if (menu.items[item - 1].hotKeys.find(static_cast<char>(character)) != std::string_view::npos) {
      return item;
    }
  }
  return 0;
}

}  // namespace

void highlightItem(platform::Platform& machine, screen::ScreenColours& colours, const Menu& menu,
                   int item) {
  colours.currentBackground = colours.highlightBackground;
  screen::applyColours(machine, colours);
  writeItem(machine, menu, item);
  colours.currentBackground = colours.normalBackground;
  screen::applyColours(machine, colours);
}

void selectItem(platform::Platform& machine, screen::ScreenColours& colours, const Menu& menu,
                int& currentItem, int item) {
  // Uses the old number, so it has to run before the assignment below.
  writeItem(machine, menu, currentItem);
  currentItem = item;
  highlightItem(machine, colours, menu, item);
}

void writeItems(platform::Platform& machine, const Menu& menu) {
  machine.screen().hideCursor();
  if (!menu.caption.empty()) {
    screen::writeAt(machine, menu.topRow + 1, menu.captionColumn, menu.caption);
  }
  for (int item = 1; item <= itemCount(menu); ++item)
    writeItem(machine, menu, item);
}

KeyLoopEnd runKeyLoop(platform::Platform& machine, screen::ScreenColours& colours, const Menu& menu,
                      int& currentItem) {
  const int last = itemCount(menu);
  auto moveRight = [&] {
    // Wraps at the end: with 3 items, right from 3 gives 1.
    selectItem(machine, colours, menu, currentItem, currentItem == last ? 1 : currentItem + 1);
  };
  auto moveLeft = [&] {
    selectItem(machine, colours, menu, currentItem, currentItem == 1 ? last : currentItem - 1);
  };
  for (;;) {
    platform::Key key = machine.waitKey();
    if (key.extended) {
      if (key.code == platform::scan_codes::kRight)
        moveRight();
      if (key.code == platform::scan_codes::kLeft)
        moveLeft();
      // Keeps scan codes away from the hot key search, where their numbers could pass for
      // characters.
      continue;
    }
    if (int item = hotKeyItem(menu, key.code); item != 0) {
      selectItem(machine, colours, menu, currentItem, item);
      break;
    }
    if (key.code == kSpace) {
      moveRight();
    } else if (key.code == kEscape) {
      return KeyLoopEnd::kEscape;
    } else if (key.code == kEnter) {
      break;
    }
  }
  colours.currentBackground = colours.normalBackground;
  screen::applyColours(machine, colours);
  return KeyLoopEnd::kAccepted;
}

}  // namespace menus
