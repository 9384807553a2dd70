// Whole runs of the program along the road of a label: the menus, the entry screen, the label
// count, the bytes on LPT1 and the entry screen again.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/code_page_437.h"
#include "testing/label_bytes.h"
#include "testing/screen_fixture.h"
#include "testing/test_platform.h"

namespace {

using platform::TestPlatform;
using testing_support::Bytes;
using testing_support::kNinePin;
using testing_support::kTwentyFourPin;
using testing_support::sizeOneJob;

// Reads columns first to last, both included. The cells hold code page 437 bytes, so they are
// gathered raw and converted together to UTF-8 for comparison with literals.
std::string rowText(platform::TextScreen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text.push_back(static_cast<char>(screen.characterAt(row, column)));
  }
  return platform::toUtf8(text);
}

/// A run of the program from its start: past the two opening screens, then the bursts of
/// keys given, until it waits for a key that the script lacks.
struct Road {
  TestPlatform machine;
  TestPlatform::RunEnd end;

  // The whole run happens in the constructor, so a test sees only the state at its end. To look at
  // an earlier moment, a test builds another Road with fewer bursts.
  explicit Road(std::initializer_list<const char*> bursts) {
    machine.type("x");
    machine.type("x");
    for (const char* burst : bursts)
      machine.type(burst);
    end = machine.run([&] { app::runProgram(machine); });
  }
  const Bytes& printed() { return machine.capture().bytes(); }
};

TEST(LabelRoad, OneLabelEndToEnd) {
  // The menu burst picks, key by key: 2 or 9 for the pins, p or d for with or without a text line,
  // m or d for with or without the Modulus 43 check character, and last the bar code size, or p
  // for labels without bar codes.
  Road typed({"2pm1", "abc\r"});
  EXPECT_EQ(typed.end, TestPlatform::RunEnd::kKeysRanOut);
  // A, B and C count 10, 11 and 12 in Modulus 43; their sum, 33, is the value of X. The blank in
  // column 30 shows that nothing follows it.
  EXPECT_EQ(rowText(typed.machine.screen(), 8, 26, 30), "ABCX ")
      << "the check character shows at once";

  // Return alone at the label count asks for one label.
  Road road({"2pm1", "abc\r", "Lot 7\r", "\r"});
  EXPECT_EQ(road.end, TestPlatform::RunEnd::kKeysRanOut);
  Bytes expected = sizeOneJob(kTwentyFourPin, "Lot 7", "ABCX", "*ABCX*", 1);
  // Comes to 1570 bytes, with four blocks of 385 among them. Counting by hand keeps the check from
  // resting on the helper that built the expected job.
  ASSERT_EQ(expected.size(), 10u + 3 + 4 * (5 + 378 + 2) + 6 + 3 + 6 + 2);
  EXPECT_EQ(road.printed(), expected);
  EXPECT_TRUE(testing_support::matchesFixture(road.machine.screen(), "entry_screen_text_line"))
      << "the entry screen again, empty";

  // The same settings hold for the next message: 24 pins, Modulus 43 (1 + 2 gives "3").
  Road next({"2pm1", "abc\r", "Lot 7\r", "\r", "12\r\r3\r"});
  EXPECT_EQ(next.end, TestPlatform::RunEnd::kKeysRanOut);
  // The text line was left empty, and an empty one is printed as two blanks.
  Bytes second = sizeOneJob(kTwentyFourPin, "  ", "123", "*123*", 3);
  // The capture holds the whole run, so the second job is expected right behind the first.
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(next.printed(), expected);
}

TEST(LabelRoad, IllegalCharacterFromTheEntryScreen) {
  // With a check character asked for, the star is refused on the entry screen itself, before any
  // text line or count is typed.
  Road road({"2pm1", "a*b\r"});
  EXPECT_EQ(road.end, TestPlatform::RunEnd::kKeysRanOut);
  platform::TextScreen& screen = road.machine.screen();
  EXPECT_EQ(rowText(screen, 19, 13, 67), "ILLEGAL CHARACTER IN BAR CODE MESSAGE! -- PRESS ANY KEY");
  // The print job reports with the same words in the same place; the attribute tells the two
  // apart, 31 and 5 here, 31 and 1 there.
  EXPECT_EQ(screen.cell(19, 13).attribute, platform::makeAttribute(31, 5));
  EXPECT_EQ(rowText(screen, 8, 26, 29), "A*B ") << "no check character";
  EXPECT_EQ(road.machine.toneLog().size(), 1u);

  // The same keys again with one more, to see what follows the report: any key leads to an empty
  // entry screen.
  Road after({"2pm1", "a*b\r", "q"});
  EXPECT_EQ(after.end, TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(after.machine.screen(), "entry_screen_text_line"));
  EXPECT_TRUE(after.printed().empty());
}

TEST(LabelRoad, IllegalCharacterFromThePrintJob) {
  struct Case {
    const char* what;
    const char* message;
  } cases[] = {
      {"a comma", "a,b\r"},
      {"a colon", "a:b\r"},
      {"an at sign", "@\r"},
      {"an ampersand", "R&D\r"},
      {"a character from 128 up", "né\r"},
      {"a star inside, which no scanner reads", "A*B\r"},
      {"a lone star", "*\r"},
  };
  for (const Case& c : cases) {
    // Without a check character the entry screen lets these messages through, so the refusal comes
    // after the count of 5 has been given, and still before any byte is sent.
    Road road({"9dd1", c.message, "5\r"});
    EXPECT_EQ(road.end, TestPlatform::RunEnd::kKeysRanOut) << c.what;
    platform::TextScreen& screen = road.machine.screen();
    EXPECT_EQ(rowText(screen, 19, 13, 67),
              "ILLEGAL CHARACTER IN BAR CODE MESSAGE! -- PRESS ANY KEY")
        << c.what;
    EXPECT_EQ(screen.cell(19, 13).attribute, platform::makeAttribute(31, 1)) << c.what;
    EXPECT_EQ(road.machine.toneLog().size(), 1u) << c.what;
    EXPECT_TRUE(road.printed().empty()) << c.what;

    Road after({"9dd1", c.message, "5\r", "\r"});
    EXPECT_EQ(after.end, TestPlatform::RunEnd::kKeysRanOut) << c.what;
    EXPECT_TRUE(
        testing_support::matchesFixture(after.machine.screen(), "entry_screen_no_text_line"))
        << c.what;
    EXPECT_TRUE(after.printed().empty()) << c.what;
  }
}

// Stars are accepted at the ends of a message. The readable text keeps them as typed, while the
// symbol gets just the start or stop that is lacking: "*AB" becomes "*AB*", and "*AB*" is not
// wrapped again.
TEST(LabelRoad, StarsInTheMessage) {
  struct Case {
    const char* what;
    const char* keys;
    const char* message;
    const char* symbolText;
  } cases[] = {
      {"stars at both ends are the start and stop", "*AB*\r", "*AB*", "*AB*"},
      {"a star in front gets only the stop", "*AB\r", "*AB", "*AB*"},
  };
  for (const Case& c : cases) {
    Road road({"9dd1", c.keys, "\r"});
    EXPECT_EQ(road.end, TestPlatform::RunEnd::kKeysRanOut) << c.what;
    EXPECT_EQ(road.printed(), sizeOneJob(kNinePin, "  ", c.message, c.symbolText, 1)) << c.what;
  }
}

TEST(LabelRoad, LabelsWithoutBarCodesTakeAnyCharacter) {
  // One burst can answer several prompts: here the message, the text line and the count of 2.
  Road road({"2pdp", "a,b@é*\rfür\r2\r"});
  EXPECT_EQ(road.end, TestPlatform::RunEnd::kKeysRanOut);
  // The text line comes first and keeps its case. In the message a and b become capitals but é
  // stays small, so the expected string is "A,B@é*".
  Bytes expected = testing_support::textOnlyJob(platform::toCodePage437("für"),
                                                platform::toCodePage437("A,B@é*"), 2);
  EXPECT_EQ(road.printed(), expected);
  // A report of an illegal character sounds one tone, so an empty log shows that none was made.
  EXPECT_TRUE(road.machine.toneLog().empty());
}

TEST(LabelRoad, EscapeLeadsBackStepByStep) {
  // The 7 is typed but not confirmed with Return, so the two Escapes leave a count that was begun
  // and no job starts.
  Road count({"2pd1", "abc\r\r7\x1b\x1b"});
  EXPECT_EQ(count.end, TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(count.machine.screen(), "entry_screen_text_line"))
      << "Escape twice at the count: a new entry screen";

  // Repeats the first run's keys and goes one step further back, with an x begun on the new entry
  // screen.
  Road entry({"2pd1", "abc\r\r7\x1b\x1b", "x\x1b\x1b"});
  EXPECT_EQ(entry.end, TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(entry.machine.screen(), "printer_menu_afresh"))
      << "Escape twice on the entry screen: the menus afresh";
  // This run contains all the keys of the one above, so one check covers both.
  EXPECT_TRUE(entry.printed().empty());
}

}  // namespace
