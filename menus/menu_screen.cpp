/*
 * Runs four menus stacked down the screen and collects one setting from each. A level number from
 * 0 to 3 is the whole navigation state: it picks the menu in kLevels, its remembered item in
 * currentItems and the field that storeChoice fills. Accepting a menu stores its item and opens
 * the next level, while Escape blanks the lowest menu and returns to the one above, still on its
 * old item. The loop ends when the size menu is accepted or Quit/DOS is chosen.
 */
#include "menus/menu_screen.h"

#include <array>

#include "menus/highlight_menu.h"
#include "platform/failure.h"
#include "screen/frames.h"

namespace menus {

namespace {

// clang-format off
constexpr std::array<MenuItem, 3> kPrinterItems{{
    // text                column  hot keys
    {"9-Pin Printer",      10,     "9"},
    {"24-Pin Printer",     35,     "2"},
    {"Quit/DOS",           61,     "DdQq"},
}};

// The order here must follow the enum values, because storeChoice casts the item number: item 2
// becomes kNoTextLine.
constexpr std::array<MenuItem, 2> kTextLineItems{{
    {"Print a Text Line on Labels",        7,   "Pp"},
    {"Don't Print a Text Line on Labels",  43,  "Dd"},
}};

constexpr std::array<MenuItem, 3> kCheckCharacterItems{{
    {"Don't Include Check Characters",  6,   "Dd"},
    {"Modulus 43",                      40,  "Mm"},
    {"Weighted Modulus 43",             54,  "Ww"},
}};

// Item numbers are stored as the size itself, so the sixth entry has to stay sixth to equal
// kLabelsWithoutBarCodes.
constexpr std::array<MenuItem, 6> kSizeItems{{
    {" 1 ",                           22,  "1"},
    {" 2 ",                           27,  "2"},
    {" 3 ",                           32,  "3"},
    {" 4 ",                           37,  "4"},
    {" 5 ",                           42,  "5"},
    {"Print Labels w/out Bar Codes",  48,  "Pp"},
}};

/// One level of the stack: the menu, the last row its Escape blanks, and the step of the
/// program it stands for.
struct MenuLevel {
  Menu menu;
  // The printer menu holds 0 here because Escape on level 0 moves to Quit/DOS and removes nothing.
  int lastBlankedRow;
  std::int32_t locationNumber;
};

constexpr std::array<MenuLevel, 4> kLevels{{
    // menu (menuTopRow, items, caption)                            blanked to  location
    {{9,  kPrinterItems},                                           0,          202},
    {{13, kTextLineItems},                                          15,         203},
    {{17, kCheckCharacterItems},                                    19,         204},
    {{21, kSizeItems, "Bar Code Size:", 5},                         24,         205},
}};
// clang-format on

constexpr int kPrinterLevel = 0;
constexpr int kSizeLevel = 3;
constexpr int kQuitItem = 3;
constexpr int kLinkArrowColumn = 40;
constexpr std::uint8_t kDownArrow = 25;

// The arrow stands on the row between two frames: for the menu with top row 13 that is row 12.
void writeLinkArrowCell(platform::Platform& machine, int menuTopRow, std::uint8_t character) {
  machine.screen().hideCursor();
  machine.screen().locate(menuTopRow - 1, kLinkArrowColumn);
  machine.screen().write(character);
}

void openPrinterMenu(platform::Platform& machine, screen::ScreenColours& colours,
                     int& currentItem) {
  const Menu& menu = kLevels[kPrinterLevel].menu;
  screen::drawBandFrame(machine, menu.topRow);
  writeItems(machine, menu);
  currentItem = 1;
  highlightItem(machine, colours, menu, currentItem);
  // Keys typed before the menu stood before the operator are dropped, those after it kept.
  machine.showScreen();
  while (machine.pollKey()) {
  }
}

void openLowerMenu(platform::Platform& machine, screen::ScreenColours& colours, int level,
                   int& currentItem) {
  const Menu& menu = kLevels[level].menu;
  colours.currentBackground = colours.normalBackground;
  screen::applyColours(machine, colours);
  screen::drawBandFrame(machine, menu.topRow);
  writeLinkArrowCell(machine, menu.topRow, kDownArrow);
  writeItems(machine, menu);
  currentItem = 1;
  highlightItem(machine, colours, menu, currentItem);
}

void removeLowerMenu(platform::Platform& machine, int level) {
  const Menu& menu = kLevels[level].menu;
  screen::blankRows(machine, menu.topRow, kLevels[level].lastBlankedRow);
  // The arrow's row lies above the blanked range, so it needs its own blank.
  writeLinkArrowCell(machine, menu.topRow, ' ');
}

void storeChoice(LabelSettings& settings, int level, int item) {
  switch (level) {
    case 0:
      settings.printerKind = static_cast<PrinterKind>(item);
      break;
    case 1:
      settings.textLineChoice = static_cast<TextLineChoice>(item);
      break;
    case 2:
      settings.checkMethod = static_cast<CheckCharacterMethod>(item);
      break;
    default:
      settings.barCodeSize = item;
      break;
  }
}

}  // namespace

MenuScreenOutcome runMenuScreen(platform::Platform& machine, screen::ScreenColours& colours,
                                LabelSettings& settings) {
  // The zeros are not valid items; opening a level sets its entry to 1 before the key loop reads
  // it.
  std::array<int, kLevels.size()> currentItems{};
  int level = kPrinterLevel;
  platform::setLocationNumber(kLevels[level].locationNumber);
  openPrinterMenu(machine, colours, currentItems[level]);
  for (;;) {
    // Repeated on each pass because the level may have gone up or down since the last one.
    platform::setLocationNumber(kLevels[level].locationNumber);
    const Menu& menu = kLevels[level].menu;
    int& currentItem = currentItems[level];
    if (runKeyLoop(machine, colours, menu, currentItem) == KeyLoopEnd::kEscape) {
      if (level != kPrinterLevel) {
        removeLowerMenu(machine, level);
        --level;
      } else if (currentItem != kQuitItem) {
        // The first Escape moves to Quit/DOS, and another one pressed there leaves the screen.
        selectItem(machine, colours, menu, currentItem, kQuitItem);
      } else {
        return MenuScreenOutcome::kQuit;
      }
      continue;
    }
    // Must come before storeChoice: item 3 has no PrinterKind value.
    if (level == kPrinterLevel && currentItem == kQuitItem)
      return MenuScreenOutcome::kQuit;
    // Stored at once, so choices accepted before a later quit stay in the caller's settings.
    storeChoice(settings, level, currentItem);
    if (level == kSizeLevel)
      return MenuScreenOutcome::kAcceptedAll;
    ++level;
    openLowerMenu(machine, colours, level, currentItems[level]);
  }
}

}  // namespace menus
