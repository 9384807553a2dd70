/*
 * Drives the entry screen with scripted keys and checks the cells, the cursor, the colours and the
 * texts handed back. Each case builds a fresh Entry, queues its keys and runs the screen until it
 * returns or the keys run out; the two endings tell a finished screen from one still being edited.
 * Whole layouts are compared with stored fixtures, and single rules are checked by tables of key
 * sequences. The last two tests run the screen that follows in the same session, to check what the
 * entry screen leaves behind for it.
 */
#include "entry/entry_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "code39/symbology_tables.h"
#include "entry/illegal_character_report.h"
#include "entry/label_count.h"
#include "platform/code_page_437.h"
#include "screen/frames.h"
#include "testing/screen_fixture.h"
#include "testing/test_keys.h"

namespace entry {
namespace {

using menus::CheckCharacterMethod;
using menus::TextLineChoice;
using platform::TestPlatform;
using testing::KeyStep;

// Short names that keep the case tables below readable.
constexpr TextLineChoice kTextLine = TextLineChoice::kPrintTextLine;
constexpr TextLineChoice kNoTextLine = TextLineChoice::kNoTextLine;
constexpr CheckCharacterMethod kNoCheck = CheckCharacterMethod::kNone;
constexpr CheckCharacterMethod kModulus43 = CheckCharacterMethod::kModulus43;
constexpr CheckCharacterMethod kWeighted = CheckCharacterMethod::kWeightedModulus43;

// 49 characters that differ from their neighbours, so that a shift shows in every cell.
const std::string kFullField = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.$/+%ABCDEFG";

/// The entry screen opened over the menu screen, as the main sequence opens it.
struct Entry {
  // The screen keeps references to these members while it runs, so they live together for the
  // length of one test.
  TestPlatform machine;
  screen::ScreenColours colours;
  menus::LabelSettings settings;
  code39::SymbologyTables tables;
  // A marker text: finding it afterwards proves that the screen did not write to the caller's
  // string.
  std::string message = "untouched";
  std::string textLine = "untouched";
  // Stays empty when the keys run out before the screen returns.
  std::optional<EntryOutcome> outcome;

  Entry(TextLineChoice textLineChoice, CheckCharacterMethod checkMethod, bool monochrome = false) {
    machine.setMonochrome(monochrome);
    settings.textLineChoice = textLineChoice;
    settings.checkMethod = checkMethod;
    // Loaded for every case, though only those with a check method need them.
    code39::loadPatternTable(tables);
    code39::loadCheckCharacterSet(tables);
    // Colours come first because the drawing that follows uses them.
    screen::applyColours(machine, colours);
    machine.screen().clear();
    screen::drawScreenFrame(machine);
    screen::drawMenuHeader(machine, colours);
    screen::drawBandFrame(machine, 21);
    // Leftover text in the row where the entry screen writes its Escape hint, so that the layout
    // fixtures would show it if the work area were not cleared.
    screen::writeAt(machine, 22, 5, "left over from the size menu");
  }

  // The keys are all queued before the screen starts. kExited means that runEntryScreen returned,
  // kKeysRanOut that it was still waiting for a key.
  TestPlatform::RunEnd run(const std::vector<KeyStep>& keys) {
    testing::script(machine, keys);
    return machine.run(
        [&] { outcome = runEntryScreen(machine, colours, settings, tables, message, textLine); });
  }

  /// What a row shows from column 26 to `lastColumn`, as code page 437 bytes.
  std::string cells(int row, int lastColumn = 75) {
    // The default end, column 75, takes in the cell for the check character of a full message,
    // which makes 50 cells.
    std::string shown;
    for (int column = 26; column <= lastColumn; ++column) {
      shown.push_back(static_cast<char>(machine.screen().characterAt(row, column)));
    }
    return shown;
  }

  const platform::Cursor& cursor() { return machine.screen().cursor(); }
};

std::string cp437(std::string_view glyphs) {
  return platform::toCodePage437(glyphs);
}

/// A field's cells: the glyphs given, then plain blanks up to `width`.
std::string padded(std::string_view glyphs, std::size_t width = 50) {
  // Converted before it is padded, because the width counts cells: a glyph such as ∙ is several
  // bytes in UTF-8 but one byte in code page 437.
  std::string text = cp437(glyphs);
  text.resize(width, ' ');
  return text;
}

// With no keys the run stops at the first wait, so this is the screen as drawn, with the cursor at
// the start of the message.
TEST(EntryScreen, LayoutWithATextLine) {
  Entry entry(kTextLine, kNoCheck);
  EXPECT_EQ(entry.run({}), TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "entry_screen_text_line"));
  EXPECT_EQ(entry.cursor(), (platform::Cursor{8, 26, true, 6, 7}));
  // Typed characters depend on the highlight being left selected after drawing.
  EXPECT_EQ(entry.colours.currentBackground, entry.colours.highlightBackground);
}

TEST(EntryScreen, LayoutWithoutATextLine) {
  Entry entry(kNoTextLine, kModulus43);
  EXPECT_EQ(entry.run({}), TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "entry_screen_no_text_line"));
}

TEST(EntryScreen, TypedCharactersInBothFields) {
  Entry entry(kTextLine, kNoCheck);
  // The same five characters go into both fields, to show the conversion in one and not in the
  // other. Two control characters follow in the text line, so the cursor ends at 26 + 7 = 33.
  entry.run({"abc 1\rabc 1\x01\x7f"});
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "entry_screen_typed"));
  EXPECT_EQ(entry.cursor(), (platform::Cursor{10, 33, true, 6, 7}));
}

TEST(EntryScreen, MonochromeCursorHasTheMonochromeShape) {
  Entry entry(kTextLine, kNoCheck, true);
  // Set by hand after construction, so the test shows that the shape comes from the colours passed
  // in and not from a constant.
  entry.colours.cursorStartLine = 12;
  entry.colours.cursorStopLine = 13;
  entry.run({"ab\r", testing::kRight});
  EXPECT_EQ(entry.cursor(), (platform::Cursor{10, 27, true, 12, 13}));
}

// The least obvious traces: after "AB" and two Backspaces the cursor is on A, where Right does not
// move it; End and two Lefts lead to column 72, so C follows 44 untouched cells. After "ABCD" and
// two Lefts the placement column is 28; x goes there, Tab returns to it, and y replaces x, giving
// "ABYD". After "A", Right marks column 27 and sets the placement column to 27, so Tab and X give
// "AX".
TEST(EntryScreen, FieldsAreReadBackFromTheCells) {
  struct Case {
    const char* what;
    TextLineChoice textLine;
    // Strings are typed as they stand, with \r for Enter, \b for Backspace and \x1b for Escape;
    // the named keys are the extended ones.
    std::vector<KeyStep> keys;
    // In the expected texts typed spaces and untouched cells between characters look alike, since
    // both are read back as plain spaces.
    std::string message;
    std::string textLineRead;
  } cases[] = {
      {"letters become capitals, a space a space mark", kNoTextLine, {"abc 1\r"}, "ABC 1", ""},
      {"the text line keeps what was typed", kTextLine, {"abc 1\rabc 1\r"}, "ABC 1", "abc 1"},
      {"untouched cells before the first character are dropped",
       kNoTextLine,
       {testing::kEnd, "X\r"},
       "X",
       ""},
      {"two typed spaces are a message", kNoTextLine, {"  \r"}, "  ", ""},
      {"typed spaces at the end stay", kNoTextLine, {"A  \r"}, "A  ", ""},
      {"untouched cells between characters become spaces (End)",
       kNoTextLine,
       {"A", testing::kEnd, "B\r"},
       "A" + std::string(47, ' ') + "B",
       ""},
      {"untouched cells between characters become spaces (Home)",
       kNoTextLine,
       {testing::kEnd, "Z", testing::kHome, "Y\r"},
       "Y" + std::string(47, ' ') + "Z",
       ""},
      {"untouched cells left by Backspace and Left",
       kNoTextLine,
       {"AB\b\b", testing::kRight, testing::kEnd, testing::kLeft, testing::kLeft, "C\r"},
       "AB" + std::string(44, ' ') + "C",
       ""},
      {"Right over blanks marks them as typed spaces",
       kNoTextLine,
       {testing::kRight, testing::kRight, "A\r"},
       "  A",
       ""},
      {"Right over a character stays in its column",
       kNoTextLine,
       {"AB", testing::kHome, testing::kRight, testing::kRight, "X\r"},
       "XB",
       ""},
      {"Backspace never erases", kNoTextLine, {"ABC\b\r"}, "ABC", ""},
      {"Backspace and Left stop at column 26", kNoTextLine, {"\b", testing::kLeft, "A\r"}, "A", ""},
      {"Delete pulls the rest of the field left",
       kNoTextLine,
       {"a b", testing::kHome, testing::kDelete, "\r"},
       " B",
       ""},
      {"Delete in the last column blanks it",
       kNoTextLine,
       {"A", testing::kEnd, "Q", testing::kEnd, testing::kDelete, "\r"},
       "A",
       ""},
      {"Tab goes back to the placement column",
       kNoTextLine,
       {"ABCD", testing::kLeft, testing::kLeft, "x\ty\r"},
       "ABYD",
       ""},
      {"Tab in a fresh field goes to column 26", kNoTextLine, {"ABC\tX\r"}, "XBC", ""},
      {"the step back from column 75 sets the placement column",
       kNoTextLine,
       {kFullField, "\tZ\r"},
       kFullField.substr(0, 48) + "Z",
       ""},
      {"Right in the message field sets the placement column to where it stood",
       kNoTextLine,
       {"A", testing::kRight, "\tX\r"},
       "AX",
       ""},
      {"Down enters the text line at the placement column",
       kTextLine,
       {"ABCD", testing::kLeft, testing::kLeft, testing::kDown, "x\r"},
       "ABCD",
       "  x"},
      {"Down without a text line does nothing",
       kNoTextLine,
       {"AB", testing::kDown, "C\r"},
       "ABC",
       ""},
      {"Up leads back to column 26 of the message",
       kTextLine,
       {"AB\rxy", testing::kUp, "Z\r\r"},
       "ZB",
       "xy"},
      {"Up in the message field does nothing", kNoTextLine, {"AB", testing::kUp, "C\r"}, "ABC", ""},
      {"keys without a meaning change nothing",
       kNoTextLine,
       {"AB", testing::kInsert, testing::kPageUp, testing::kF1, "C\r"},
       "ABC",
       ""},
      {"control characters are written as typed",
       kNoTextLine,
       {"\x01\x1a\x7f\r"},
       "\x01\x1a\x7f",
       ""},
      {"code page 437 characters are written as typed", kNoTextLine, {"é,@\r"}, cp437("é,@"), ""},
      {"in the text line Right moves over blanks and leading blanks stay",
       kTextLine,
       {"M\r", testing::kRight, testing::kRight, "x y  \r"},
       "M",
       "  x y"},
      {"a text line left blank is empty", kTextLine, {"M\r\r"}, "M", ""},
      {"Enter on an empty message goes on to the text line and back",
       kTextLine,
       {"\rhello\rM\r\r"},
       "M",
       "hello"},
      {"Escape in column 27 blanks the fields",
       kNoTextLine,
       {"A\x1b"
        "B\r"},
       "B",
       ""},
      {"Escape in the text line blanks both fields",
       kTextLine,
       {"AB\rxy\x1b"
        "C\r\r"},
       "C",
       ""},
      {"Escape in column 26 of the text line blanks both fields",
       kTextLine,
       {"AB\r\x1b"
        "C\r\r"},
       "C",
       ""},
  };
  for (const Case& c : cases) {
    // A new Entry for each case, so that no cell or placement column carries over from the one
    // before.
    Entry entry(c.textLine, kNoCheck);
    EXPECT_EQ(entry.run(c.keys), TestPlatform::RunEnd::kExited) << c.what;
    EXPECT_EQ(entry.outcome, EntryOutcome::kCompleted) << c.what;
    EXPECT_EQ(entry.message, c.message) << c.what;
    EXPECT_EQ(entry.textLine, c.textLineRead) << c.what;
    // A completed screen hides the cursor, parks it at row 1, column 1, and goes back to the
    // normal colours.
    EXPECT_EQ(entry.cursor(), (platform::Cursor{1, 1, false, 6, 7})) << c.what;
    EXPECT_EQ(entry.colours.currentBackground, entry.colours.normalBackground) << c.what;
  }
}

TEST(EntryScreen, FiftyTwoCharactersFillTheFieldAndOverwriteItsLastCell) {
  Entry entry(kNoTextLine, kNoCheck);
  entry.run({kFullField, "xyz"});
  // x, y and z are all written to column 74, so z, as a capital, is what remains there, and column
  // 75 stays blank.
  EXPECT_EQ(entry.cells(8), kFullField.substr(0, 48) + "Z ");
  EXPECT_EQ(entry.cursor().column, 74);
  EXPECT_EQ(entry.machine.screen().cell(8, 74).attribute, platform::makeAttribute(15, 5));
  // Background 1 against 5 in the line above shows that column 75 is not part of the highlighted
  // field.
  EXPECT_EQ(entry.machine.screen().cell(8, 75).attribute, platform::makeAttribute(15, 1));
}

TEST(EntryScreen, DeleteInColumn30OfAFullField) {
  Entry entry(kNoTextLine, kNoCheck);
  std::vector<KeyStep> keys = {kFullField, testing::kEnd};
  // End stands at column 74, and 74 - 44 = 30.
  for (int k = 0; k < 44; ++k)
    keys.push_back(testing::kLeft);
  keys.push_back(testing::kDelete);
  entry.run(keys);
  ASSERT_EQ(kFullField.size(), 49u);
  std::string expected = kFullField;
  // Column 30 is index 30 - 26 = 4. One deletion leaves 48 characters, so the two blanks appended
  // below stand for columns 74 and 75.
  expected.erase(4, 1);
  EXPECT_EQ(entry.cells(8), expected + "  ");
  // The last character has moved from column 74 to column 73, which shows that the shift reaches
  // the end of the field.
  EXPECT_EQ(entry.cells(8)[47], kFullField[48]);
  EXPECT_EQ(entry.cursor(), (platform::Cursor{8, 30, true, 6, 7}));
  EXPECT_EQ(entry.machine.screen().cell(8, 74).attribute, platform::makeAttribute(15, 5));
}

TEST(EntryScreen, EndGoesToColumn74WhateverTheFieldHolds) {
  Entry entry(kTextLine, kNoCheck);
  // The text line is still empty here, so End cannot be looking for the last character typed.
  entry.run({"AB\r", testing::kEnd});
  EXPECT_EQ(entry.cursor(), (platform::Cursor{10, 74, true, 6, 7}));
}

// The first Enter goes on to the text line although the message is empty; the second finds it
// empty and returns, keeping "hello". It does so silently, as the empty tone log shows.
TEST(EntryScreen, EnterOnAnEmptyMessageGoesBackToColumn26) {
  Entry entry(kTextLine, kNoCheck);
  EXPECT_EQ(entry.run({"\rhello\r"}), TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(entry.cursor(), (platform::Cursor{8, 26, true, 6, 7}));
  EXPECT_EQ(entry.cells(10, 74), padded("hello", 49));
  EXPECT_TRUE(entry.machine.toneLog().empty());
}

// What counts is the cursor's place, not whether the fields are empty: Up from the text line and
// Home both lead to column 26, and Escape leaves from there with text still on the screen. In the
// last case the first Escape blanks the field and the second one leaves.
TEST(EntryScreen, EscapeLeavesFromColumn26OfTheMessageField) {
  struct Case {
    const char* what;
    TextLineChoice textLine;
    std::vector<KeyStep> keys;
  } cases[] = {
      {"at once", kNoTextLine, {"\x1b"}},
      {"with text in the fields", kTextLine, {"AB\rxy", testing::kUp, "\x1b"}},
      {"after Home", kNoTextLine, {"ABC", testing::kHome, "\x1b"}},
      {"a second Escape after one in column 27", kNoTextLine, {"A\x1b\x1b"}},
  };
  for (const Case& c : cases) {
    Entry entry(c.textLine, kNoCheck);
    EXPECT_EQ(entry.run(c.keys), TestPlatform::RunEnd::kExited) << c.what;
    EXPECT_EQ(entry.outcome, EntryOutcome::kEscape) << c.what;
    EXPECT_EQ(entry.message, "untouched") << c.what;
    EXPECT_EQ(entry.textLine, "untouched") << c.what;
  }
}

// The message had gained a check character, and the row for the text line was filled. Matching the
// fixture of the freshly drawn screen shows that nothing of either remains, and that the layout is
// the same with and without a check method.
TEST(EntryScreen, EscapeElsewhereRepaintsTheFieldsBlank) {
  Entry entry(kTextLine, kModulus43);
  entry.run({"ABC\rxyz\x1b"});
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "entry_screen_text_line"));
  EXPECT_EQ(entry.cursor(), (platform::Cursor{8, 26, true, 6, 7}));
}

TEST(EntryScreen, AScannerBurstWithEnterIsTakenWhole) {
  std::string scanned = "CODE39-SCANNED-LABEL-0123456789.$/+%-ABCDEFGHIJKL";
  // The fiftieth character, one more than the field holds; it replaces the L in column 74.
  scanned += "M";
  ASSERT_EQ(scanned.size(), 50u);
  Entry entry(kNoTextLine, kNoCheck);
  // Queued in one piece, as a scanner sends it, with the Enter at its end.
  entry.machine.type(scanned + "\r");
  EXPECT_EQ(entry.run({}), TestPlatform::RunEnd::kExited);
  EXPECT_EQ(entry.outcome, EntryOutcome::kCompleted);
  EXPECT_EQ(entry.message, scanned.substr(0, 48) + "M");
  // No key is left over, so the Enter was taken by this screen and none would spill into the next.
  EXPECT_EQ(entry.machine.keysWaiting(), 0u);
}

// The expected characters can be worked out by hand. For ABC the values 10 + 11 + 12 = 33 give X;
// weighted, 12 * 1 + 11 * 2 + 10 * 3 = 64, less 43, is 21, which gives L. With a space, worth 38,
// "A B" sums to 59, less 43, is 16, or G; weighted it is 11 + 76 + 30 = 117, less 86, is 31, or V.
TEST(EntryScreen, CheckCharacterJoinsTheMessage) {
  // With a "1" behind them the 48 zeros fill all 49 cells. Both methods then give check value 1,
  // as the last character has weight 1, so the message reads back with a second "1" from column
  // 75.
  std::string zeros(48, '0');
  struct Case {
    const char* what;
    TextLineChoice textLine;
    CheckCharacterMethod method;
    std::vector<KeyStep> keys;
    std::string message;
    std::string textLineRead;
  } cases[] = {
      {"Modulus 43", kNoTextLine, kModulus43, {"abc\r"}, "ABCX", ""},
      {"Weighted Modulus 43", kNoTextLine, kWeighted, {"ABC\r"}, "ABCL", ""},
      {"a typed space counts as a space", kNoTextLine, kModulus43, {"a b\r"}, "A BG", ""},
      {"a typed space, weighted", kNoTextLine, kWeighted, {"a b\r"}, "A BV", ""},
      {"check value 38 is a space mark, read back as a space",
       kNoTextLine,
       kModulus43,
       {" \r"},
       "  ",
       ""},
      {"then the text line", kTextLine, kModulus43, {"ABC\rxy\r"}, "ABCX", "xy"},
      {"Down finishes the message as Enter does, and Up does nothing after it",
       kTextLine,
       kModulus43,
       {"ABC", testing::kDown, "x", testing::kUp, "y\r"},
       "ABCX",
       "xy"},
      {"Down without a text line does nothing",
       kNoTextLine,
       kModulus43,
       {"ABC", testing::kDown, "\r"},
       "ABCX",
       ""},
      {"Up in the text line does nothing",
       kTextLine,
       kWeighted,
       {"ABC\r", testing::kUp, "Q\r"},
       "ABCL",
       "Q"},
      {"an empty message shows nothing and comes back to column 26",
       kTextLine,
       kModulus43,
       {"\rhello\rABC\r\r"},
       "ABCX",
       "hello"},
      {"a 49-character message puts its check character in column 75",
       kNoTextLine,
       kModulus43,
       {zeros + "1\r"},
       zeros + "11",
       ""},
      {"a 49-character message, weighted",
       kNoTextLine,
       kWeighted,
       {zeros + "1\r"},
       zeros + "11",
       ""},
  };
  for (const Case& c : cases) {
    Entry entry(c.textLine, c.method);
    EXPECT_EQ(entry.run(c.keys), TestPlatform::RunEnd::kExited) << c.what;
    // Completion also shows that the added character was not itself refused or trimmed away, even
    // where it is a space mark.
    EXPECT_EQ(entry.outcome, EntryOutcome::kCompleted) << c.what;
    EXPECT_EQ(entry.message, c.message) << c.what;
    EXPECT_EQ(entry.textLine, c.textLineRead) << c.what;
  }
}

// The keys run out in the text line, so the check character is seen before the fields are read
// back.
TEST(EntryScreen, CheckCharacterIsShownAsSoonAsTheMessageIsFinished) {
  Entry entry(kTextLine, kModulus43);
  EXPECT_EQ(entry.run({"abc\r"}), TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(entry.cells(8), padded("ABCX"));
  // The fourth character of the message, at column 26 + 3 = 29, is the X; it has the highlight
  // like the typed ones.
  EXPECT_EQ(entry.machine.screen().cell(8, 29).attribute, platform::makeAttribute(15, 5));
  EXPECT_EQ(entry.cursor(), (platform::Cursor{10, 26, true, 6, 7}));

  Entry withoutTextLine(kNoTextLine, kModulus43);
  // With no text line to go to, Down must not trigger the check-character step, or the final Enter
  // would add a second character.
  withoutTextLine.run({"abc", testing::kDown});
  EXPECT_EQ(withoutTextLine.cells(8), padded("ABC"));
}

TEST(EntryScreen, CheckCharacterInColumn75IsBlankedByEscape) {
  Entry entry(kTextLine, kModulus43);
  entry.run({kFullField + "\r"});
  // Whatever the check value is, the cell cannot hold a plain blank, because even a space is
  // written as a mark.
  EXPECT_NE(entry.machine.screen().characterAt(8, 75), ' ');
  Entry escaped(kTextLine, kModulus43);
  escaped.run({kFullField + "\rxy\x1b"});
  EXPECT_EQ(escaped.cells(8), padded(""));
  // The cell must get back its normal background, or a highlighted cell would stay beside the
  // field.
  EXPECT_EQ(escaped.machine.screen().cell(8, 75).attribute, platform::makeAttribute(15, 1));
}

// An untouched cell is refused just like a star or a comma, while a typed space passes. In the
// third case Right marks column 27, and the cells from 28 to 73 stay untouched: 46 blanks between
// the mark and B.
TEST(EntryScreen, CharactersOutsideTheCheckSetEndTheScreen) {
  struct Case {
    const char* what;
    TextLineChoice textLine;
    std::vector<KeyStep> keys;
    std::string shown;
  } cases[] = {
      {"a star inside", kNoTextLine, {"A*B\r"}, "A*B"},
      {"a star at both ends", kTextLine, {"*AB*\r"}, "*AB*"},
      {"an untouched cell between characters",
       kNoTextLine,
       {"A", testing::kRight, testing::kLeft, testing::kLeft, testing::kEnd, "B\r"},
       "A∙" + std::string(46, ' ') + "B"},
      {"an untouched cell before the message",
       kNoTextLine,
       {testing::kEnd, "B\r"},
       std::string(48, ' ') + "B"},
      {"a comma", kNoTextLine, {"A,B\r"}, "A,B"},
      {"a character from 128 up", kNoTextLine, {"Aé\r"}, "Aé"},
      {"Down with a text line", kTextLine, {"A@", testing::kDown}, "A@"},
  };
  for (CheckCharacterMethod method : {kModulus43, kWeighted}) {
    for (const Case& c : cases) {
      Entry entry(c.textLine, method);
      EXPECT_EQ(entry.run(c.keys), TestPlatform::RunEnd::kExited) << c.what;
      EXPECT_EQ(entry.outcome, EntryOutcome::kIllegalCharacter) << c.what;
      EXPECT_EQ(entry.message, "untouched") << c.what;
      // The refused message stays as it was typed, so the report that follows can stand over it.
      EXPECT_EQ(entry.cells(8), padded(c.shown)) << c.what << ": nothing is added";
      // This way out skips the colour change made on completion, and the report is drawn with the
      // colours left here.
      EXPECT_EQ(entry.colours.currentBackground, entry.colours.highlightBackground) << c.what;
      EXPECT_TRUE(entry.machine.toneLog().empty()) << c.what;
    }
  }
}

// The same kinds of input that end the screen under a check method are read back here: five
// characters, 43 untouched cells from column 31 to 73, and @ in column 74.
TEST(EntryScreen, WithoutACheckMethodOddCharactersAreNotRefusedWhileTyping) {
  Entry entry(kNoTextLine, kNoCheck);
  entry.run({"*A*B,", testing::kEnd, "@\r"});
  EXPECT_EQ(entry.outcome, EntryOutcome::kCompleted);
  EXPECT_EQ(entry.message, "*A*B," + std::string(43, ' ') + "@");
  EXPECT_TRUE(entry.machine.toneLog().empty());
}

TEST(EntryScreen, LabelCountPromptStandsBelowTheFields) {
  Entry entry(kTextLine, kModulus43);
  // One script serves both screens: the first Enter finishes the message, the second the text
  // line, and "12" is left for the count prompt. It has no Enter, so the prompt is still open when
  // the keys run out.
  testing::script(entry.machine, {"abc\rLot 7\r12"});
  std::int16_t labelCount = 0;
  // Both calls share one run, because the prompt has to find the cells, colours and cursor just as
  // the entry screen left them.
  EXPECT_EQ(entry.machine.run([&] {
    entry.outcome = runEntryScreen(entry.machine, entry.colours, entry.settings, entry.tables,
                                   entry.message, entry.textLine);
    runLabelCountPrompt(entry.machine, entry.colours, labelCount);
  }),
            TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "count_prompt_below_fields"));
  EXPECT_FALSE(entry.cursor().visible);
}

TEST(EntryScreen, IllegalCharacterReportStandsOnTheHighlightOverTheFields) {
  Entry entry(kTextLine, kWeighted);
  testing::script(entry.machine, {"a,b\r"});
  EXPECT_EQ(entry.machine.run([&] {
    entry.outcome = runEntryScreen(entry.machine, entry.colours, entry.settings, entry.tables,
                                   entry.message, entry.textLine);
    // Called straight after the refusal, with nothing redrawn in between, so the fixture shows the
    // report together with the fields beneath it.
    showIllegalCharacterReport(entry.machine, entry.colours);
  }),
            TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(entry.outcome, EntryOutcome::kIllegalCharacter);
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "report_over_fields"));
  // The entry screen sounds nothing when it refuses a character, so this one tone comes from the
  // report.
  EXPECT_EQ(entry.machine.toneLog().size(), 1u);
}

}  // namespace
}  // namespace entry
