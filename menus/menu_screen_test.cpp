/*
 * Drives the menu screen with scripted keys on a test platform and checks the settings, the
 * outcome and the cells left on the screen. Each run starts from a new MenuRun, which prepares the
 * background, takes queued keys and then calls runMenuScreen. A script that stops short of an exit
 * ends with kKeysRanOut, which lets a test look at the screen while a menu is still waiting. Item
 * rows are 10, 14, 18 and 22, one below the top row of each menu.
 */
#include "menus/menu_screen.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/code_page_437.h"
#include "screen/frames.h"
#include "testing/screen_fixture.h"
#include "testing/test_platform.h"

namespace menus {
namespace {

using platform::Key;
using platform::TestPlatform;
using RunEnd = platform::TestPlatform::RunEnd;
namespace scan = platform::scan_codes;

constexpr Key kEnter = Key::character(13);
constexpr Key kEscape = Key::character(27);
constexpr Key kRight = Key::scan(scan::kRight);
constexpr Key kLeft = Key::scan(scan::kLeft);
constexpr Key kUp = Key::scan(scan::kUp);
constexpr Key kDown = Key::scan(scan::kDown);
// Read as characters, 45 and 120 would be '-' and 'x'; here they are sent as scan codes to show
// that such keys are ignored.
constexpr Key kAltX = Key::scan(45);
constexpr Key kAlt1 = Key::scan(120);

/// A run of the menu screen, drawn as the main menu leaves it before the printer menu opens.
struct MenuRun {
  MenuRun() {
    screen::applyColours(machine, colours);
    machine.screen().clear();
    screen::drawScreenFrame(machine);
    // Rows 2 to 24 are the inside of the outer frame, whose bottom edge is on row 25.
    screen::blankRows(machine, 2, 24);
    screen::drawMenuHeader(machine, colours);
  }

  /// Runs the menu screen until it ends or waits for a key the script lacks.
  RunEnd run() {
    // The outcome is assigned when runMenuScreen returns, so it stays empty if the keys run out
    // first.
    return machine.run([&] { outcome = runMenuScreen(machine, colours, settings); });
  }

  /// Runs the menu screen with the keys, each arriving once the menus wait.
  RunEnd run(std::initializer_list<Key> keys) {
    // These keys queue up behind those a test has already given to the machine, so type("9pd")
    // followed by run({kEscape}) sends Escape last.
    for (Key key : keys)
      machine.press(key);
    return run();
  }

  /// The text on the highlight background in the item row of a menu.
  std::string highlighted(int itemRow) {
    std::string text;
    // The band frame has its left edge in column 3, so the scan starts just inside it. Every
    // highlighted cell in the row is collected, so a second item left highlighted by mistake would
    // lengthen the text and fail the comparison.
    for (int column = 4; column <= 77; ++column) {
      const platform::Cell& cell = machine.screen().cell(itemRow, column);
      // The high four bits of an attribute are the background: 0x5F has background 5 and 0x1F has
      // background 1.
      if ((cell.attribute >> 4) == colours.highlightBackground)
        text.push_back(cell.character);
    }
    return text;
  }

  std::string textAt(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
      text.push_back(machine.screen().characterAt(row, column + i));
    // Converts from code page 437 so that a test can compare with a readable "↓", which is
    // character 25 on the screen.
    return platform::toUtf8(text);
  }

  TestPlatform machine;
  screen::ScreenColours colours;
  LabelSettings settings;
  std::optional<MenuScreenOutcome> outcome;
};

// As wide as columns 2 to 79, the space between the sides of the outer frame.
const std::string kBlankRow(78, ' ');

// Each string holds the keys for all four menus in order. In "2dw3", 2 picks the second printer, d
// the second text line choice, w the third check method and 3 the third size, with no Enter
// needed.
TEST(MenuScreen, KeysChooseTheFourSettings) {
  struct Case {
    const char* keys;
    PrinterKind printer;
    TextLineChoice textLine;
    CheckCharacterMethod check;
    BarCodeSize size;
  } cases[] = {
      {"\r\r\r\r", PrinterKind::kNinePin, TextLineChoice::kPrintTextLine,
       CheckCharacterMethod::kNone, 1},
      {"2dw3", PrinterKind::kTwentyFourPin, TextLineChoice::kNoTextLine,
       CheckCharacterMethod::kWeightedModulus43, 3},
      // The hot key of the item already current accepts it at once.
      {"9PD1", PrinterKind::kNinePin, TextLineChoice::kPrintTextLine, CheckCharacterMethod::kNone,
       1},
      {"9pMp", PrinterKind::kNinePin, TextLineChoice::kPrintTextLine,
       CheckCharacterMethod::kModulus43, kLabelsWithoutBarCodes},
      // Space moves right: four moves in the size menu reach " 5 ".
      {" \r \r  \r    \r", PrinterKind::kTwentyFourPin, TextLineChoice::kNoTextLine,
       CheckCharacterMethod::kWeightedModulus43, 5},
      {"2DW5", PrinterKind::kTwentyFourPin, TextLineChoice::kNoTextLine,
       CheckCharacterMethod::kWeightedModulus43, 5},
      {"2dm4", PrinterKind::kTwentyFourPin, TextLineChoice::kNoTextLine,
       CheckCharacterMethod::kModulus43, 4},
      {"9PW2", PrinterKind::kNinePin, TextLineChoice::kPrintTextLine,
       CheckCharacterMethod::kWeightedModulus43, 2},
  };
  for (const Case& c : cases) {
    MenuRun r;
    r.machine.type(c.keys);
    EXPECT_EQ(r.run(), RunEnd::kExited) << c.keys;
    EXPECT_EQ(r.outcome, MenuScreenOutcome::kAcceptedAll) << c.keys;
    EXPECT_EQ(r.settings.printerKind, c.printer) << c.keys;
    EXPECT_EQ(r.settings.textLineChoice, c.textLine) << c.keys;
    EXPECT_EQ(r.settings.checkMethod, c.check) << c.keys;
    EXPECT_EQ(r.settings.barCodeSize, c.size) << c.keys;
    // An empty queue shows that the screen ended on the last key of the script and not before it.
    EXPECT_EQ(r.machine.keysWaiting(), 0u) << c.keys;
    EXPECT_TRUE(r.machine.toneLog().empty()) << c.keys;
    EXPECT_FALSE(r.machine.screen().cursor().visible) << c.keys;
  }
}

// The steps form one continuous script across all four menus. The D step starts on "Print a Text
// Line on Labels", moves to the second item and accepts it in one key, which is why the next
// highlight is looked for on row 18.
TEST(MenuScreen, HighlightWrapsAroundBothWays) {
  const Key kSpace = Key::character(' ');
  const Key kD = Key::character('D');
  struct Step {
    Key key;
    int itemRow;
    const char* wantHighlighted;
  } steps[] = {
      {kLeft, 10, "Quit/DOS"},
      {kRight, 10, "9-Pin Printer"},
      {kRight, 10, "24-Pin Printer"},
      {kSpace, 10, "Quit/DOS"},
      {kSpace, 10, "9-Pin Printer"},
      {kEnter, 14, "Print a Text Line on Labels"},
      {kLeft, 14, "Don't Print a Text Line on Labels"},
      {kLeft, 14, "Print a Text Line on Labels"},
      {kD, 18, "Don't Include Check Characters"},
      {kLeft, 18, "Weighted Modulus 43"},
      {kEnter, 22, " 1 "},
      {kLeft, 22, "Print Labels w/out Bar Codes"},
      {kRight, 22, " 1 "},
  };
  // Run number count replays the first count steps on a new screen and checks the highlight after
  // the last of them. Every step is checked this way without stopping a run halfway.
  for (std::size_t count = 1; count <= std::size(steps); ++count) {
    MenuRun r;
    for (std::size_t i = 0; i < count; ++i)
      r.machine.press(steps[i].key);
    const Step& last = steps[count - 1];
    ASSERT_EQ(r.run(), RunEnd::kKeysRanOut) << count;
    EXPECT_EQ(r.highlighted(last.itemRow), last.wantHighlighted) << count;
    EXPECT_FALSE(r.machine.screen().cursor().visible) << count;
    if (count < std::size(steps))
      continue;
    // Accepted items stay on the highlight background while the menus below are open.
    EXPECT_EQ(r.highlighted(10), "9-Pin Printer");
    // This is the item the D key chose, not the first item, where the highlight stood just before.
    EXPECT_EQ(r.highlighted(14), "Don't Print a Text Line on Labels");
    EXPECT_EQ(r.highlighted(18), "Weighted Modulus 43");
    // The bar of a size item is its three cells, blanks included.
    EXPECT_EQ(r.machine.screen().cell(22, 21).attribute, 0x1F);
    EXPECT_EQ(r.machine.screen().cell(22, 22).attribute, 0x5F);
    EXPECT_EQ(r.machine.screen().cell(22, 24).attribute, 0x5F);
    EXPECT_EQ(r.machine.screen().cell(22, 25).attribute, 0x1F);
  }
}

// Several ignored keys are hot keys of another menu, such as Q and 9 in the text line menu or D in
// the size menu. They show that a menu searches its own items and not those of its neighbours.
TEST(MenuScreen, KeysWithoutAMeaningChangeNothingAndMakeNoSound) {
  struct Case {
    const char* menu;
    const char* keysToOpen;
    std::vector<Key> ignored;
  } cases[] = {
      {"printer",
       "",
       {kUp, kDown, Key::character('1'), kAltX, kAlt1, Key::scan(scan::kHome),
        Key::scan(scan::kEnd), Key::scan(scan::kF1), Key::character('x'), Key::character(9),
        Key::character(8), Key::character(0xE9)}},
      {"text line", "9", {kUp, kDown, Key::character('Q'), Key::character('9'), kAltX}},
      {"check characters", "9p", {kUp, kDown, Key::character('P'), kAltX}},
      {"size",
       "9pd",
       {kUp, kDown, Key::character('6'), Key::character('D'), Key::character('0'), kAltX, kAlt1,
        Key::scan(scan::kF10)}},
  };
  for (const Case& c : cases) {
    // The reference run opens the same menu and moves right once. The second run does the same and
    // then presses the ignored keys, so any difference between the screens comes from those keys.
    MenuRun plain;
    for (char key : std::string(c.keysToOpen))
      plain.machine.press(Key::character(key));
    ASSERT_EQ(plain.run({kRight}), RunEnd::kKeysRanOut) << c.menu;

    MenuRun r;
    for (char key : std::string(c.keysToOpen))
      r.machine.press(Key::character(key));
    // Moves off the first item, so that a key which wrongly put the highlight back at the start
    // would show too.
    r.machine.press(kRight);
    for (Key key : c.ignored)
      r.machine.press(key);
    EXPECT_EQ(r.run(), RunEnd::kKeysRanOut) << c.menu;
    // Confirms that the ignored keys were really delivered; otherwise the equal screens would
    // prove nothing.
    EXPECT_EQ(r.machine.burstsLeft(), 0u) << c.menu;
    EXPECT_EQ(testing_support::screenText(r.machine.screen()),
              testing_support::screenText(plain.machine.screen()))
        << c.menu;
    EXPECT_EQ(r.machine.screen().cursor(), plain.machine.screen().cursor()) << c.menu;
    EXPECT_FALSE(r.outcome.has_value()) << c.menu;
    EXPECT_TRUE(r.machine.toneLog().empty()) << c.menu;
  }
}

TEST(MenuScreen, KeysTypedBeforeThePrinterMenuIsDrawnAreDiscarded) {
  MenuRun r;
  // If these keys were kept they would accept all four menus and end the run. They are dropped, so
  // the Enter that follows accepts the first printer and the run stops in the text line menu.
  r.machine.typeAhead("2dw3");
  r.machine.type("\r");
  ASSERT_EQ(r.run(), RunEnd::kKeysRanOut);
  EXPECT_EQ(r.machine.keysWaiting(), 0u);
  EXPECT_EQ(r.settings.printerKind, PrinterKind::kNinePin);
  EXPECT_EQ(r.highlighted(10), "9-Pin Printer");
  EXPECT_EQ(r.highlighted(14), "Print a Text Line on Labels");
  // The check character menu would have its items on this row, so a blank row shows that it was
  // not opened.
  EXPECT_EQ(r.textAt(18, 2, 78), kBlankRow);
}

TEST(MenuScreen, EscapeFromTheSizeMenuBlanksRowTwentyFourAndTheArrowAbove) {
  MenuRun sizeOpen;
  // Three hot keys accept the first three menus and leave the size menu waiting.
  sizeOpen.machine.type("9pd");
  ASSERT_EQ(sizeOpen.run(), RunEnd::kKeysRanOut);
  EXPECT_EQ(sizeOpen.textAt(20, 40, 1), "↓");
  EXPECT_EQ(sizeOpen.textAt(22, 5, 14), "Bar Code Size:");

  MenuRun r;
  r.machine.type("9pd");
  ASSERT_EQ(r.run({kEscape}), RunEnd::kKeysRanOut);
  // Row 20 held the arrow, rows 21 to 23 the frame, and row 24 is the extra row that this level
  // blanks. Columns 1 and 80 carry the sides of the outer frame and have to survive the blanking.
  for (int row = 20; row <= 24; ++row) {
    EXPECT_EQ(r.textAt(row, 2, 78), kBlankRow) << row;
    EXPECT_EQ(r.machine.screen().cell(row, 2).attribute, 0x1F) << row;
    EXPECT_EQ(r.machine.screen().cell(row, 79).attribute, 0x1F) << row;
    EXPECT_EQ(r.machine.screen().characterAt(row, 1), 186) << row;
    EXPECT_EQ(r.machine.screen().characterAt(row, 80), 186) << row;
  }
  EXPECT_EQ(r.machine.screen().characterAt(25, 1), 200);
  // The arrow on row 16 belongs to the check character menu, which is still open, so it must
  // remain.
  EXPECT_EQ(r.textAt(16, 40, 1), "↓");
  EXPECT_EQ(r.highlighted(18), "Don't Include Check Characters");
  EXPECT_FALSE(r.machine.screen().cursor().visible);
  EXPECT_EQ(r.settings.checkMethod, CheckCharacterMethod::kNone);
}

TEST(MenuScreen, EscapeFromARowTwentyFourLeftoverIsBlankedToo) {
  MenuRun r;
  // The size menu's frame ends on row 23, so this text can only go if Escape blanks one row more
  // than the frame covers.
  screen::writeAt(r.machine, 24, 2, "left on row 24");
  r.machine.type("9pd");
  ASSERT_EQ(r.run({kEscape}), RunEnd::kKeysRanOut);
  EXPECT_EQ(r.textAt(24, 2, 78), kBlankRow);
}

TEST(MenuScreen, TheMenuAboveWaitsAgainAfterEscapeAndTheMenuBelowReopensOnItemOne) {
  MenuRun r;
  r.machine.type("9pd");
  // The first Left wraps the size menu to item 6, and Escape removes it. The second Left wraps the
  // check menu from item 1 to 3, and Enter accepts that. The size menu then opens on " 1 ", so the
  // earlier move to item 6 is forgotten.
  ASSERT_EQ(r.run({kLeft, kEscape, kLeft, kEnter}), RunEnd::kKeysRanOut);
  EXPECT_EQ(r.highlighted(18), "Weighted Modulus 43");
  EXPECT_EQ(r.settings.checkMethod, CheckCharacterMethod::kWeightedModulus43);
  EXPECT_EQ(r.highlighted(22), " 1 ");
  EXPECT_EQ(r.textAt(20, 40, 1), "↓");
}

// After "2dm" the size menu is open, with an item other than the opening one chosen in the printer
// and text line menus. Each Escape should bring back the menu above with that choice still
// highlighted.
TEST(MenuScreen, EscapeChainRemovesOneMenuAtATimeUpToQuit) {
  struct Step {
    int frameBottomRow;   // bottom row of the lowest frame left on the screen
    const char* waiting;  // the highlighted item of the menu that waits again
    int waitingRow;
  } steps[] = {
      {19, "Modulus 43", 18},
      {15, "Don't Print a Text Line on Labels", 14},
      {11, "24-Pin Printer", 10},
  };
  for (std::size_t count = 1; count <= std::size(steps); ++count) {
    const Step& step = steps[count - 1];
    MenuRun r;
    r.machine.type("2dm");
    for (std::size_t i = 0; i < count; ++i)
      r.machine.press(kEscape);
    ASSERT_EQ(r.run(), RunEnd::kKeysRanOut) << step.waiting;
    EXPECT_EQ(r.highlighted(step.waitingRow), step.waiting);
    // Character 200 is the lower left corner of a double-line frame, found here in column 3 where
    // the menu frames begin.
    EXPECT_EQ(r.machine.screen().characterAt(step.frameBottomRow, 3), 200) << step.waiting;
    // Starts right below the remaining frame, so it covers the row where the link arrow stood.
    for (int row = step.frameBottomRow + 1; row <= 24; ++row) {
      EXPECT_EQ(r.textAt(row, 2, 78), kBlankRow) << step.waiting << " row " << row;
    }
  }
  MenuRun onQuit;
  onQuit.machine.type("2dm");
  // Three Escapes return to the printer menu and the fourth moves to Quit/DOS without leaving.
  ASSERT_EQ(onQuit.run({kEscape, kEscape, kEscape, kEscape}), RunEnd::kKeysRanOut);
  EXPECT_EQ(onQuit.highlighted(10), "Quit/DOS");
  EXPECT_FALSE(onQuit.outcome.has_value());

  MenuRun quit;
  quit.machine.type("2dm");
  // The fifth Escape finds Quit/DOS already current and ends the screen.
  EXPECT_EQ(quit.run({kEscape, kEscape, kEscape, kEscape, kEscape}), RunEnd::kExited);
  EXPECT_EQ(quit.outcome, MenuScreenOutcome::kQuit);
  EXPECT_TRUE(quit.machine.toneLog().empty());
}

TEST(MenuScreen, AfterEscapeFromTheTextLineMenuEnterAcceptsThePrinterAgain) {
  MenuRun left;
  left.machine.type("2");
  // Right moves within the text line menu before Escape removes it; the printer highlight above
  // must not follow.
  ASSERT_EQ(left.run({kRight, kEscape}), RunEnd::kKeysRanOut);
  EXPECT_EQ(left.highlighted(10), "24-Pin Printer");
  EXPECT_EQ(left.textAt(14, 2, 78), kBlankRow);
  EXPECT_EQ(left.textAt(12, 40, 1), " ");

  MenuRun r;
  r.machine.type("2");
  ASSERT_EQ(r.run({kRight, kEscape, kEnter}), RunEnd::kKeysRanOut);
  EXPECT_EQ(r.highlighted(10), "24-Pin Printer");
  // The reopened menu is back on its first item, although Right had moved it to the second before
  // Escape.
  EXPECT_EQ(r.highlighted(14), "Print a Text Line on Labels");
  EXPECT_EQ(r.textAt(12, 40, 1), "↓");
  EXPECT_EQ(r.settings.printerKind, PrinterKind::kTwentyFourPin);
}

// In the printer menu D quits, in the text line menu it picks item 2 and in the check menu item 1.
// The prefixes "9" and "9p" open the menu in which the letter is tried.
TEST(MenuScreen, HotKeyDStandsForADifferentItemInEachMenu) {
  struct Case {
    const char* keys;
    std::optional<MenuScreenOutcome> wantOutcome;
    int itemRow;
    const char* wantHighlighted;
  } cases[] = {
      {"D", MenuScreenOutcome::kQuit, 10, "Quit/DOS"},
      {"d", MenuScreenOutcome::kQuit, 10, "Quit/DOS"},
      {"Q", MenuScreenOutcome::kQuit, 10, "Quit/DOS"},
      {"q", MenuScreenOutcome::kQuit, 10, "Quit/DOS"},
      {"9d", std::nullopt, 14, "Don't Print a Text Line on Labels"},
      {"9D", std::nullopt, 14, "Don't Print a Text Line on Labels"},
      {"9pd", std::nullopt, 18, "Don't Include Check Characters"},
      {"9pD", std::nullopt, 18, "Don't Include Check Characters"},
  };
  for (const Case& c : cases) {
    MenuRun r;
    r.machine.type(c.keys);
    // A case with no expected outcome leaves the next menu waiting, so its run ends for lack of
    // keys.
    RunEnd want = c.wantOutcome ? RunEnd::kExited : RunEnd::kKeysRanOut;
    EXPECT_EQ(r.run(), want) << c.keys;
    EXPECT_EQ(r.outcome, c.wantOutcome) << c.keys;
    EXPECT_EQ(r.highlighted(c.itemRow), c.wantHighlighted) << c.keys;
  }
}

TEST(MenuScreen, EscapeOnThePrinterMenuMovesToQuitWithoutAccepting) {
  MenuRun r;
  ASSERT_EQ(r.run({kEscape}), RunEnd::kKeysRanOut);
  EXPECT_EQ(r.highlighted(10), "Quit/DOS");
  // The text line menu's item row is still blank, so Escape opened nothing.
  EXPECT_EQ(r.textAt(14, 2, 78), kBlankRow);

  MenuRun back;
  // Left from Quit/DOS, item 3, gives item 2, which Enter accepts as the 24-pin printer; one
  // Escape does not commit the operator to quitting.
  ASSERT_EQ(back.run({kEscape, kLeft, kEnter}), RunEnd::kKeysRanOut);
  EXPECT_EQ(back.settings.printerKind, PrinterKind::kTwentyFourPin);
  EXPECT_EQ(back.highlighted(14), "Print a Text Line on Labels");
}

}  // namespace
}  // namespace menus
