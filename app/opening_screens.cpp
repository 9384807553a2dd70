/*
 * Draws the two full-screen pages, each of which waits for a key and then clears itself away. The
 * title screen records its colours in the shared ScreenColours before applying them, and its last
 * pair stays in force afterwards. The information screen takes no colours and so appears in
 * whatever the machine has set at the time. Both place their text at fixed rows and columns, with
 * later writes covering earlier ones, so the order of the calls matters.
 */
#include "app/opening_screens.h"

#include <array>
#include <string>
#include <string_view>

namespace app {

namespace {

constexpr int kBlue = 1;
constexpr int kMagenta = 5;
constexpr int kBrightWhite = 15;

// One row of the art. showTitleScreen repeats it on rows 10 to 20, which turns the strokes into
// upright bars.
constexpr std::string_view kBarCodeArt =
    "│ │█ █│█││ │█│█ █│ ││█│ █││ ││█ █ █ █│ ││█ █ ││││█ │█││ │█ █│";

constexpr std::array<std::string_view, 5> kTitleBox{{
    "╔═══════════════════════════════════════════════════════╗",
    "║   * * *       R U R A  -  Z I Z A   2.0      * * *    ║",
    "║                                                       ║",
    "║               Press Any Key To Continue               ║",
    "╚═══════════════════════════════════════════════════════╝",
}};

constexpr std::string_view kTitleNotice = "Free software under the MIT licence: see LICENSE";

/// A block of our text on the information screen: its first row and column and its lines.
struct TextBlock {
  int row;
  int column;
  // Six is the longest block. A shorter one leaves its last entries empty, and the drawing loop
  // stops at the first empty one, so an empty line cannot be used as a gap inside a block.
  std::array<std::string_view, 6> lines;
};

// clang-format off
constexpr std::array<TextBlock, 4> kInformationBlocks{{
    // The terms on which the program may be copied and passed on.
    {5, 5, {
        "This program is free software under the MIT licence. Anyone may use,",
        "copy, change, merge, publish, distribute, sublicense and sell copies",
        "of it, and let others do so, as long as the copyright notice and the",
        "licence text go with every copy or substantial portion of it. It comes",
        "AS IS, WITHOUT WARRANTY OF ANY KIND; the authors are not liable for any",
        "claim, damages or other liability arising from it. See the LICENSE file.",
    }},
    // Where to find help.
    {12, 5, {
        "Help is at hand: run  bclbl --help  or  man bclbl  for the keys, the",
        "settings BCLBL_LPT1 and BCLBL_PITCH, and the exit status. The README,",
        "with pictures of the screens, and the LICENSE are installed in the",
        "folder named below (under /usr/local instead after  make install).",
    }},
    // The project, and where its documentation is installed.
    {17, 28, {
        "The bclbl project",
        "/usr/share/doc/bclbl/",
        "README.md  LICENSE",
    }},
    // How to report a fault.
    {21, 17, {
        "Faults: see the README, \"Reporting a fault\"",
    }},
}};
// clang-format on

void setColours(platform::Platform& machine, screen::ScreenColours& colours, int foreground,
                int background) {
  // The colours are stored first because applyColours is given only the struct and takes the pair
  // from there.
  colours.currentForeground = foreground;
  colours.currentBackground = background;
  screen::applyColours(machine, colours);
}

/// Waits for one key, ordinary or extended, and throws it away.
void waitForAnyKey(platform::Platform& machine) {
  machine.waitKey();
}

}  // namespace

void showTitleScreen(platform::Platform& machine, screen::ScreenColours& colours) {
  // Must come before the clear, which fills the screen with the colours in force. Only the
  // foreground comes from the operator's normal colours.
  setColours(machine, colours, colours.normalForeground, kBlue);
  machine.screen().clear();
  for (int row = 10; row <= 20; ++row)
    screen::writeAt(machine, row, 9, kBarCodeArt);
  screen::writeAt(machine, 21, 9, "R U D - O 3 9");
  screen::writeAt(machine, 9, 9, "C o d e  39  L a b e l  P r o g r a m");
  setColours(machine, colours, kBrightWhite, kMagenta);
  // Puts the five lines on rows 2 to 6, in the magenta set just for them.
  for (std::size_t line = 0; line < kTitleBox.size(); ++line) {
    screen::writeAt(machine, 2 + static_cast<int>(line), 11, kTitleBox[line]);
  }
  // Returns to the blue ground for the notice. This is also the pair in which the final clear
  // leaves the screen.
  setColours(machine, colours, kBrightWhite, kBlue);
  screen::writeAt(machine, 24, 15, kTitleNotice);
  waitForAnyKey(machine);
  machine.screen().clear();
}

void showInformationScreen(platform::Platform& machine) {
  machine.screen().clear();
  // The horizontal line as its single code page 437 byte, because the string below repeats one
  // char 80 times. The corners and sides are UTF-8 literals and go through writeAt.
  constexpr char kSingleHorizontal = static_cast<char>(196);
  // Draws both lines at full width first; the corners, and the prompt on row 24, are then written
  // over them.
  for (int row : {1, 24}) {
    machine.screen().locate(row, 1);
    machine.screen().write(std::string(80, kSingleHorizontal));
  }
  screen::writeAt(machine, 1, 1, "┌");
  screen::writeAt(machine, 1, 80, "┐");
  for (int row = 2; row <= 23; ++row) {
    screen::writeAt(machine, row, 1, "│");
    screen::writeAt(machine, row, 80, "│");
  }
  screen::writeAt(machine, 24, 1, "└");
  screen::writeAt(machine, 24, 80, "┘");
  screen::writeAt(machine, 24, 27, " PRESS ANY KEY TO CONTINUE ");
  screen::writeAt(machine, 3, 29, "R U R A  - Z I Z A   2.0");
  for (const TextBlock& block : kInformationBlocks) {
    // Counts on from the block's first row: the help block starts at 12 and has four lines, so it
    // fills rows 12 to 15 and stops at the empty fifth entry.
    int row = block.row;
    for (std::string_view line : block.lines) {
      if (line.empty())
        break;
      screen::writeAt(machine, row++, block.column, line);
    }
  }
  waitForAnyKey(machine);
  machine.screen().clear();
}

}  // namespace app
