/*
 * Runs the whole application in process on a simulated machine and checks what an operator would
 * find at the end. A test sets the display and queues its keys first, because one run goes on
 * until the program waits for a key that is not there or exits. The keys pass the title screen,
 * the information screen, four menus (printer, text line, check characters, size) and then the
 * entry screen, so the number of keys decides where a run stops. Afterwards the machine still
 * holds the screen, the cursor, the tones and the printer bytes, which the tests compare with
 * fixtures or single cells.
 */
#include "app/program.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/code_page_437.h"
#include "testing/screen_fixture.h"
#include "testing/test_names.h"
#include "testing/test_platform.h"

namespace {

using platform::Key;
using platform::TestPlatform;
using RunEnd = platform::TestPlatform::RunEnd;

constexpr Key kEnter = Key::character(13);
constexpr Key kEscape = Key::character(27);
// An extended key has a scan code in place of a character, which is why the start-up tests use it
// beside ordinary letters.
constexpr Key kF1 = Key::scan(platform::scan_codes::kF1);

// The result tells the two ways a run can stop apart: kKeysRanOut leaves the screen as it stood at
// the unanswered wait, kExited means the program ended itself. Tests assert it first, since the
// screen checks mean little after the wrong end.
RunEnd runProgram(TestPlatform& machine) {
  return machine.run([&] { app::runProgram(machine); });
}

// Rows and columns count from 1. The length counts cells and not bytes: the 37 cells of the
// heading give a longer string, as each box character takes three bytes in UTF-8.
std::string textAt(const platform::TextScreen& screen, int row, int column, int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text.push_back(screen.characterAt(row, column + i));
  // The cells hold code page 437 bytes while the expected literals are UTF-8, so the text is
  // converted before it is compared.
  return platform::toUtf8(text);
}

/// The displays on which the opening screens and the menus are compared with fixtures.
struct Display {
  const char* name;
  bool monochrome;
  // The low byte is the mode that the name states, so 0x5002 is mode 2. It has to agree with the
  // monochrome flag.
  std::uint16_t videoModeWord;
  const char* titleFixture;
  const char* informationFixture;
  const char* menuFixture;
};

const Display kDisplays[] = {
    {"colour, mode 3", false, 0x5003, "title_screen", "information_screen", "menu_screen"},
    // The opening screens keep their own colours with the colour burst off.
    {"colour, mode 2", false, 0x5002, "title_screen", "information_screen", "menu_screen_mode2"},
    {"monochrome, mode 7", true, 0x5007, "title_screen_monochrome", "information_screen_monochrome",
     "menu_screen_monochrome"},
};

// GoogleTest finds this function through the namespace of Display, so the two must stay together.
// Without it a failure would print the bytes of the struct.
void PrintTo(const Display& display, std::ostream* out) {
  *out << display.name;
}

class OnEachDisplay : public ::testing::TestWithParam<Display> {
 protected:
  // GoogleTest builds a new fixture for each test and display, so no keys or screen carry over.
  // The display is set here, before a test body can start the program.
  OnEachDisplay() {
    machine.setMonochrome(GetParam().monochrome);
    machine.setVideoModeWord(GetParam().videoModeWord);
  }
  TestPlatform machine;
};

INSTANTIATE_TEST_SUITE_P(Displays, OnEachDisplay, ::testing::ValuesIn(kDisplays),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and the display names contain spaces and commas.
                           return testing_support::caseName(info.param.name);
                         });

TEST_P(OnEachDisplay, TitleScreen) {
  // No key is queued, so the run stops at the program's first wait, with the title screen still
  // up.
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(machine.screen(), GetParam().titleFixture));
  EXPECT_FALSE(machine.screen().cursor().visible);
}

TEST_P(OnEachDisplay, InformationScreen) {
  // One key dismisses the title screen, and the run stops at the second wait.
  machine.type("x");
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(machine.screen(), GetParam().informationFixture));
}

TEST_P(OnEachDisplay, MenuScreenWithAllFourMenusOpen) {
  machine.type("x");
  machine.type("x");
  // Three keys answer the printer, text line and check-character menus. The size menu is then open
  // and unanswered, which is the state the fixture holds.
  machine.type("2dw");
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(machine.screen(), GetParam().menuFixture));
  EXPECT_FALSE(machine.screen().cursor().visible);
  EXPECT_TRUE(machine.toneLog().empty());
}

TEST(StartUp, TypedAheadKeysDismissTheOpeningScreensAndTheRestIsDiscarded) {
  TestPlatform machine;
  machine.typeAhead(kF1);
  // F1 dismisses the title screen and "b" the information screen. The remaining "2dw3" is dropped,
  // so the Enter below meets the printer menu.
  machine.typeAhead("b2dw3");
  machine.press(kEnter);
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_EQ(machine.keysWaiting(), 0u);
  EXPECT_EQ(textAt(machine.screen(), 3, 22, 37), "││▌▌│    R U R A  -  Z I Z A    ││▌▌│");
  EXPECT_EQ(textAt(machine.screen(), 14, 7, 27), "Print a Text Line on Labels");
  // "2" was discarded, so Enter chose the first printer.
  EXPECT_EQ(machine.screen().cell(10, 10).attribute, 0x5F);
  // The upper four bits are the background: 5 marks the highlighted item, 1 an item that is not
  // chosen.
  EXPECT_EQ(machine.screen().cell(10, 35).attribute, 0x1F);
  // The check-character menu stands on row 18. A blank row shows that "d" did not answer the
  // text-line menu.
  EXPECT_EQ(textAt(machine.screen(), 18, 2, 78), std::string(78, ' '));
}

// On the PC an extended key is read as a zero and then a scan code. If the second half stayed
// behind, it would dismiss the next screen too.
TEST(StartUp, AnExtendedKeyDismissesAScreenAndLeavesNothingBehind) {
  TestPlatform machine;
  machine.press(kF1);
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_EQ(textAt(machine.screen(), 3, 29, 24), "R U R A  - Z I Z A   2.0");
  EXPECT_EQ(machine.keysWaiting(), 0u);
}

TEST(QuitProgram, EndsWithStatusZeroOnAScreenClearedLightGreyOnBlack) {
  struct Case {
    const char* name;
    // These keys follow the two that pass the opening screens. In the first case one Escape moves
    // the highlight to Quit/DOS and the next chooses it; in the last case one more is needed to
    // leave the text-line menu.
    std::vector<Key> keys;
  } cases[] = {
      {"Escape twice", {kEscape, kEscape}},
      {"hot key Q", {Key::character('Q')}},
      {"Enter on Quit/DOS", {Key::scan(platform::scan_codes::kLeft), kEnter}},
      {"after Escape from a lower menu", {Key::character('9'), kEscape, kEscape, kEscape}},
  };
  for (const Case& c : cases) {
    TestPlatform machine;
    machine.type("x");
    machine.type("x");
    for (Key key : c.keys)
      machine.press(key);
    ASSERT_EQ(runProgram(machine), RunEnd::kExited) << c.name;
    EXPECT_EQ(machine.exitStatus(), 0) << c.name;
    // Each way out must close the printer capture exactly once.
    EXPECT_EQ(machine.capture().closeCount(), 1) << c.name;
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        // An assertion ends the test at the first wrong cell, where an expectation could report
        // all 2000.
        ASSERT_EQ(machine.screen().cell(row, column), (platform::Cell{' ', 0x07}))
            << c.name << " at " << row << "," << column;
      }
    }
    // The border is kept apart from the cells, so the loop above cannot notice a colour left in
    // it.
    EXPECT_EQ(machine.screen().border(), 0) << c.name;
    EXPECT_TRUE(machine.toneLog().empty()) << c.name;
  }
}

/// A keyboard that fails once, on a chosen wait for a key, with a chosen code.
class FailingKeyboard : public TestPlatform {
 public:
  FailingKeyboard(int failingWait, platform::ErrorCode code)
      : failingWait_(failingWait), code_(code) {}
  Key waitKey() override {
    // Waits count from 1, as the counter goes up before the comparison. The failing wait takes no
    // key from the queue, and later waits work again, so a key queued for the error screen still
    // arrives.
    if (++waits_ == failingWait_)
      platform::raiseFailure(code_, "keyboard failed");
    return TestPlatform::waitKey();
  }

 private:
  int failingWait_;
  platform::ErrorCode code_;
  int waits_ = 0;
};

TEST(ErrorTrap, AFailureInTheMenusReportsTheMenuAsItsLocation) {
  struct Case {
    const char* menu;
    const char* keys;
    const char* locationRow;
  } cases[] = {
      {"printer", "", "->   ->   ->   ->   ->  202  <-   <-   <-   <-   <-"},
      {"text line", "2", "->   ->   ->   ->   ->  203  <-   <-   <-   <-   <-"},
      {"check characters", "2d", "->   ->   ->   ->   ->  204  <-   <-   <-   <-   <-"},
      {"size", "2dm", "->   ->   ->   ->   ->  205  <-   <-   <-   <-   <-"},
  };
  for (const Case& c : cases) {
    // Two waits belong to the opening screens and one to each menu key, so the next one falls in
    // the menu under test. For "2dm" that is 3 + 3 = 6, the wait of the size menu.
    FailingKeyboard machine(3 + static_cast<int>(std::string(c.keys).size()), 5);
    machine.type("x");
    machine.type("x");
    for (char key : std::string(c.keys))
      machine.press(Key::character(key));
    // No key is left to answer the error screen, so this failure has to end the program without
    // asking.
    ASSERT_EQ(runProgram(machine), RunEnd::kExited) << c.menu;
    EXPECT_EQ(machine.exitStatus(), 1) << c.menu;
    EXPECT_EQ(textAt(machine.screen(), 10, 12, 51), c.locationRow) << c.menu;
  }
}

TEST(ErrorTrap, RetryOfAPrinterFailureOutsideAPrintJobOpensTheMenuScreenAfresh) {
  // Waits 1 to 4 take "x", "x", "2" and "d". The fifth fails in the check-character menu, and the
  // sixth takes the "r" that asks for a retry.
  FailingKeyboard machine(5, platform::error_codes::kOutOfPaper);
  machine.type("x");
  machine.type("x");
  machine.type("2d");
  machine.type("r");
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_EQ(machine.toneLog().size(), 1u);
  EXPECT_EQ(textAt(machine.screen(), 3, 22, 37), "││▌▌│    R U R A  -  Z I Z A    ││▌▌│");
  // The text-line and check-character menus were open in these rows before the failure, so text
  // left here would mean the old screen was kept.
  for (int row = 12; row <= 24; ++row) {
    EXPECT_EQ(textAt(machine.screen(), row, 2, 78), std::string(78, ' ')) << row;
  }
  EXPECT_EQ(machine.screen().cell(10, 10).attribute, 0x5F);
  EXPECT_EQ(machine.screen().cell(10, 35).attribute, 0x1F);
  // Byte 188 is the corner ╝, so the frame has been drawn to its last cell.
  EXPECT_EQ(machine.screen().characterAt(25, 80), 188);
}

/// A run that has passed both opening screens; `menuKeys` then arrive in one burst.
void startAtTheMenus(TestPlatform& machine, const char* menuKeys) {
  // Keys already waiting when the opening screens go are discarded, as the StartUp tests show, so
  // the menu keys must not be in the same burst as these two.
  machine.type("x");
  machine.type("x");
  machine.type(menuKeys);
}

// Row 10 is left to the callers, because it depends on the text-line choice. Row 19 is where error
// messages appear, so a message still showing makes this false.
bool showsAnEmptyEntryScreen(const platform::TextScreen& screen) {
  return textAt(screen, 8, 4, 21) == " ENTER/SCAN BAR CODE:" &&
         textAt(screen, 8, 26, 50) == std::string(50, ' ') &&
         textAt(screen, 13, 2, 78) == std::string(78, ' ') &&
         textAt(screen, 19, 2, 78) == std::string(78, ' ');
}

TEST(MainSequence, HotKeysTypedInOneBurstOpenTheEntryScreenWithTheDisplaysCursor) {
  struct Case {
    bool monochrome;
    // The cursor fills the bottom two lines of a character cell, which is 8 lines high on the
    // colour display and 14 on the monochrome one.
    int cursorStartLine;
    int cursorStopLine;
  } cases[] = {{false, 6, 7}, {true, 12, 13}};
  for (const Case& c : cases) {
    TestPlatform machine;
    machine.setMonochrome(c.monochrome);
    machine.setVideoModeWord(c.monochrome ? 0x5007 : 0x5003);
    startAtTheMenus(machine, "2dw3");
    ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
    EXPECT_TRUE(showsAnEmptyEntryScreen(machine.screen())) << c.monochrome;
    // "d" chose labels without a text line.
    EXPECT_EQ(textAt(machine.screen(), 10, 4, 21), std::string(21, ' ')) << c.monochrome;
    EXPECT_EQ(textAt(machine.screen(), 3, 22, 37), "││▌▌│    R U R A  -  Z I Z A    ││▌▌│");
    const platform::Cursor& cursor = machine.screen().cursor();
    EXPECT_TRUE(cursor.visible) << c.monochrome;
    EXPECT_EQ(cursor.row, 8) << c.monochrome;
    EXPECT_EQ(cursor.column, 26) << c.monochrome;
    EXPECT_EQ(cursor.startLine, c.cursorStartLine) << c.monochrome;
    EXPECT_EQ(cursor.stopLine, c.cursorStopLine) << c.monochrome;
  }
}

TEST(MainSequence, EscapeFromTheEntryScreenDrawsTheMenuScreenAfresh) {
  TestPlatform machine;
  startAtTheMenus(machine, "2dw3");
  machine.press(kEscape);
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_EQ(textAt(machine.screen(), 5, 15, 53),
            "Highlight your selection, then press the [Enter] key.");
  // Every menu starts again on its first item; the earlier choices are not shown.
  EXPECT_EQ(machine.screen().cell(10, 10).attribute, 0x5F);
  EXPECT_EQ(machine.screen().cell(10, 35).attribute, 0x1F);
  for (int row = 12; row <= 24; ++row) {
    EXPECT_EQ(textAt(machine.screen(), row, 2, 78), std::string(78, ' ')) << row;
  }
  // The entry screen had switched the cursor on, so the way back has to hide it.
  EXPECT_FALSE(machine.screen().cursor().visible);
}

TEST(MainSequence, AfterEscapeFromTheEntryScreenAllFourMenusMustBeAcceptedAnew) {
  TestPlatform machine;
  startAtTheMenus(machine, "2dw3");
  machine.press(kEscape);
  // Two answers leave the third menu open. Had the old choices been kept, the entry screen would
  // be up instead.
  machine.type("9p");
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_EQ(textAt(machine.screen(), 18, 6, 30), "Don't Include Check Characters");
  // The highlight is back on the first item, although "w" was chosen the first time.
  EXPECT_EQ(machine.screen().cell(18, 6).attribute, 0x5F);
  EXPECT_EQ(textAt(machine.screen(), 8, 4, 21), std::string(21, ' '));
}

TEST(MainSequence, InModeTwoTheFirstMenuScreenStandsOnBlueAndLaterOnesOnBlack) {
  TestPlatform machine;
  machine.setVideoModeWord(0x5002);
  startAtTheMenus(machine, "2dw3");
  machine.press(kEscape);
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  for (int row = 2; row <= 24; ++row) {
    for (int column = 2; column <= 79; ++column) {
      // The shift keeps the blink bit, so a blinking cell would give 8 or more and fail.
      // Background 4 is the highlight in this mode.
      int background = machine.screen().cell(row, column).attribute >> 4;
      ASSERT_TRUE(background == 0 || background == 4) << row << "," << column;
    }
  }
  // The frame keeps the blue it was drawn in at start-up.
  EXPECT_EQ(machine.screen().cell(1, 1).attribute, 0x1F);
  EXPECT_EQ(machine.screen().cell(25, 80).attribute, 0x1F);
  EXPECT_EQ(machine.screen().cell(10, 10).attribute, 0x4F);
  EXPECT_EQ(machine.screen().cell(3, 22).attribute, 0x0F);
}

TEST(MainSequence, OneLabelEndToEndThenTheEntryScreenAgainWithTheSameSettings) {
  TestPlatform machine;
  startAtTheMenus(machine, "2pm1");
  machine.type("abc\r");
  machine.type("Shelf 4\r");
  machine.press(kEnter);
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  const std::vector<std::uint8_t>& bytes = machine.capture().bytes();
  std::string stream(bytes.begin(), bytes.end());
  // ESC 3 sets the line spacing, here 28/180 inch. The literal is split because the compiler would
  // read the 3 as another digit of the hex escape.
  EXPECT_EQ(stream.substr(0, 3),
            "\x1B"
            "3\x1C");
  EXPECT_NE(stream.find("Shelf 4"), std::string::npos);
  // The letters are raised to capitals and the check character added: A, B and C count 10, 11 and
  // 12 in Code 39, and their sum 33 is X.
  EXPECT_NE(stream.find("ABCX"), std::string::npos);
  // ESC 2 puts the line spacing back to 1/6 inch, so a job does not leave its own setting in the
  // printer.
  EXPECT_EQ(stream.substr(stream.size() - 2),
            "\x1B"
            "2");
  EXPECT_TRUE(showsAnEmptyEntryScreen(machine.screen()));
  // The text line is still chosen.
  EXPECT_EQ(textAt(machine.screen(), 10, 4, 21), "           TEXT LINE:");

  // The next label needs no menus.
  TestPlatform again;
  startAtTheMenus(again, "2pm1");
  again.type("abc\r");
  again.type("Shelf 4\r");
  again.press(kEnter);
  again.type("abc\r");
  again.type("Shelf 4\r");
  again.press(kEnter);
  ASSERT_EQ(runProgram(again), RunEnd::kKeysRanOut);
  // Exactly twice the bytes means that each job sends its own set-up and reset, and that nothing
  // is sent once per session.
  EXPECT_EQ(again.capture().bytes().size(), 2 * bytes.size());
}

TEST(MainSequence, EscapeOnAnEmptyLabelCountStartsTheEntryScreenOver) {
  TestPlatform machine;
  startAtTheMenus(machine, "9dd1");
  machine.type("AB\r");
  // With no text line the message leads straight to the label count, so this Escape is pressed
  // there.
  machine.press(kEscape);
  ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut);
  EXPECT_TRUE(showsAnEmptyEntryScreen(machine.screen()));
  EXPECT_TRUE(machine.capture().bytes().empty());
}

TEST(MainSequence, AnIllegalCharacterIsReportedAndTheEntryScreenStartsOver) {
  struct Case {
    const char* menuKeys;
    const char* message;
    // Enter may be queued only where the count is asked. In the other case it would be the key
    // that dismisses the message.
    bool countAsked;
  } cases[] = {
      // Found by the message check of the print job, after the label count.
      {"9dd1", "A,B\r", true},
      // Found by the check-character step when the message is finished.
      {"9dm1", "A*B\r", false},
  };
  for (const Case& c : cases) {
    TestPlatform machine;
    startAtTheMenus(machine, c.menuKeys);
    machine.type(c.message);
    if (c.countAsked)
      machine.press(kEnter);
    ASSERT_EQ(runProgram(machine), RunEnd::kKeysRanOut) << c.message;
    EXPECT_EQ(textAt(machine.screen(), 19, 13, 55),
              "ILLEGAL CHARACTER IN BAR CODE MESSAGE! -- PRESS ANY KEY")
        << c.message;
    EXPECT_EQ(machine.toneLog().size(), 1u) << c.message;

    // A finished run cannot be continued, so a second machine repeats the keys with one more to
    // dismiss the message.
    TestPlatform dismissed;
    startAtTheMenus(dismissed, c.menuKeys);
    dismissed.type(c.message);
    if (c.countAsked)
      dismissed.press(kEnter);
    dismissed.type("x");
    ASSERT_EQ(runProgram(dismissed), RunEnd::kKeysRanOut) << c.message;
    EXPECT_TRUE(showsAnEmptyEntryScreen(dismissed.screen())) << c.message;
    // The first case fails inside the print job, and even then nothing may have reached the
    // printer.
    EXPECT_TRUE(dismissed.capture().bytes().empty()) << c.message;
  }
}

}  // namespace
