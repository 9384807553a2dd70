/*
 * Feeds failures to errorTrap on a TestPlatform and then reads back the text screen, the clock,
 * the exit status and the end report. Codes outside the printer group must end on the termination
 * screen, while 24, 25, 27 and 57 must open the printer dialog. The dialog is inspected by giving
 * the machine no key, so that the run stops while it waits, or dismissed by typing one. The run
 * ends as kExited both when the program ended and when errorTrap simply returned, so it is the
 * exit status that tells the two apart.
 */
#include "app/error_trap.h"

#include <gtest/gtest.h>

#include "errors/termination_screen.h"
#include "platform/code_page_437.h"
#include "testing/screen_fixture.h"
#include "testing/test_platform.h"

namespace app {
namespace {

using platform::Failure;
using platform::TestPlatform;

// Gives one byte per cell, in code page 437, so that column n of the screen is index n - 1 of the
// string. Callers slice by cell first and convert to UTF-8 afterwards, because a frame glyph or an
// accented letter then takes more than one byte.
std::string rowText(const platform::TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    text.push_back(static_cast<char>(screen.characterAt(row, column)));
  }
  return text;
}

// A row as it must read: blanks to column 11, the text from column 12, blanks to column 80.
std::string rowFromColumn12(const std::string& text) {
  // The text must fit in the 69 cells from column 12 to column 80. A longer one would make the
  // unsigned subtraction below wrap round and the string constructor throw.
  std::string row = std::string(11, ' ') + text;
  return row + std::string(platform::kScreenColumns - row.size(), ' ');
}

// One failure and the four texts it must put on the screen. The texts start at column 12 and carry
// no padding, which rowFromColumn12 adds.
struct TerminationCase {
  platform::ErrorCode code;
  std::int32_t locationNumber;
  std::int32_t codePosition;
  const char* row6;
  const char* row8;
  const char* row10;
  const char* row12;
};

// Codes 61, 68, 70, 71 and 72 have a message of their own, and the other three share PROGRAM
// TERMINATING. Numbers keep a cell for the sign: 512 stands as "->  512  <-" with a blank there,
// and -7 as "-> -7  <-" with the minus in the same cell. The extreme values show that the arrows
// move along with the width of the number.
const TerminationCase kTerminationCases[] = {
    {61, 512, 87, "->   ->   ->   ->    DISK FULL!    <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 61 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  512  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  87  <-   <-   <-   <-   <-"},
    {68, 0, 0, "->   ->   ->   ->  DEVICE UNAVAILABLE  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 68 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  0  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  0  <-   <-   <-   <-   <-"},
    {70, 123, 4, "->   ->   ->   ->  DISK WRITE PROTECTED  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 70 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  123  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  4  <-   <-   <-   <-   <-"},
    {71, 1, 1, "->   ->   ->   ->  DISK NOT READY  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 71 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  1  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  1  <-   <-   <-   <-   <-"},
    {72, 99, 100, "->   ->   ->   ->  DISK MEDIA ERROR  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 72 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  99  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  100  <-   <-   <-   <-   <-"},
    {5, 2147483647, -2147483648, "->   ->   ->   ->  PROGRAM TERMINATING  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 5 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  2147483647  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   -> -2147483648  <-   <-   <-   <-   <-"},
    {-32768, -7, 1234567, "->   ->   ->   ->  PROGRAM TERMINATING  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #:-32768 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   -> -7  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  1234567  <-   <-   <-   <-   <-"},
    {32767, 0, 0, "->   ->   ->   ->  PROGRAM TERMINATING  <-   <-   <-   <-",
     "->   ->   ->   ->   Error #: 32767 - L  <-   <-   <-   <-",
     "->   ->   ->   ->   ->  0  <-   <-   <-   <-   <-",
     "->   ->   ->   ->   ->  0  <-   <-   <-   <-   <-"},
};

TEST(TerminationScreen, ShowsTheFourRowsOfEachCodeAndEndsThreeSecondsLater) {
  for (const TerminationCase& c : kTerminationCases) {
    SCOPED_TRACE(c.code);
    TestPlatform machine;
    screen::ScreenColours colours;
    // Starts from colours and a border that differ from the expected end state, so that attribute
    // 0x07 and border 0 below can only come from the termination screen.
    machine.screen().setColours(15, 1, 1);
    machine.screen().clear();
    // Three keys are already waiting and one more burst is still to come. Both counts are checked
    // at the end, to show that the three seconds cannot be cut short by a key and that no key is
    // swallowed.
    machine.typeAhead("xyz");
    machine.type("q");
    Failure failure(c.code, c.locationNumber, c.codePosition, "no space left for lpt1.prn");

    EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, failure); }),
              TestPlatform::RunEnd::kExited);

    const platform::TextScreen& screen = machine.screen();
    // Goes over the whole screen, not just the five rows with text, so that a leftover or a stray
    // character on a blank row is noticed too.
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      std::string want(platform::kScreenColumns, ' ');
      if (row == 6)
        want = rowFromColumn12(c.row6);
      if (row == 8)
        want = rowFromColumn12(c.row8);
      if (row == 10)
        want = rowFromColumn12(c.row10);
      if (row == 12)
        want = rowFromColumn12(c.row12);
      if (row == 14)
        want = rowFromColumn12("no space left for lpt1.prn");
      EXPECT_EQ(rowText(screen, row), want) << "row " << row;
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        // ASSERT leaves the test at the first wrong cell, since a wrong colour would otherwise be
        // reported once for each cell of the screen.
        ASSERT_EQ(screen.cell(row, column).attribute, 0x07) << row << "," << column;
      }
    }
    EXPECT_EQ(screen.border(), 0);
    EXPECT_EQ(machine.exitStatus(), 1);
    // The time is the machine's own count, so the three seconds are compared exactly.
    EXPECT_EQ(machine.nowMs(), 3000u);
    EXPECT_TRUE(machine.toneLog().empty());
    EXPECT_EQ(machine.keysWaiting(), 3u) << "keys typed meanwhile stay unread";
    EXPECT_EQ(machine.burstsLeft(), 1u);
    EXPECT_EQ(machine.capture().closeCount(), 1);
    // The report writes its numbers without the blank that stands for a plus sign on the screen,
    // hence plain std::to_string.
    EXPECT_EQ(machine.endReport(), "bclbl: error " + std::to_string(c.code) + " at location " +
                                       std::to_string(c.locationNumber) + ", code position " +
                                       std::to_string(c.codePosition) +
                                       ": no space left for lpt1.prn");
  }
}

TEST(TerminationScreen, DiskFullArrowsStandWhereTheMessageEnds) {
  TestPlatform machine;
  screen::ScreenColours colours;
  machine.run([&] { errorTrap(machine, colours, Failure(61, 512, 87, "disk full")); });
  EXPECT_TRUE(testing_support::matchesFixture(machine.screen(), "termination_disk_full"));
  // The left arrows fill columns 12 to 28 and four blanks follow, so the D stands in column 33.
  // The ten characters of the message end in column 42, and after four more blanks the right
  // arrows begin in column 47. The other messages have only two blanks on each side.
  EXPECT_EQ(machine.screen().characterAt(6, 31), ' ');
  EXPECT_EQ(machine.screen().characterAt(6, 33), 'D');
  EXPECT_EQ(machine.screen().characterAt(6, 45), ' ');
  EXPECT_EQ(machine.screen().characterAt(6, 47), '<');
}

TEST(FailureReason, IsOneRowUnderTheTerminationScreenAndTheDialog) {
  // The same detail is shortened to two widths: 69 cells on the termination screen, from column 12
  // to 80, and 78 in the dialog, between the frame's sides. Three cells go to the dots and the
  // rest is shared, the odd cell going to the beginning: 69 gives 33 + 3 + 33, and 78 gives 38 + 3
  // + 37. With a long file name the cut falls inside the name, so the system's words at the end
  // survive.
  struct Case {
    const char* what;
    std::string detail;
    std::string shown;   // as the termination screen holds it, in UTF-8
    std::string dialog;  // as the dialog holds it
  } cases[] = {
      {"the system's words as they are", "cannot open /srv/labels/x.prn: No such file or directory",
       "cannot open /srv/labels/x.prn: No such file or directory",
       "cannot open /srv/labels/x.prn: No such file or directory"},
      {"control bytes escaped", "cannot open \x1b[2Jx\x07: Permission denied",
       "cannot open \\e[2Jx\\x07: Permission denied",
       "cannot open \\e[2Jx\\x07: Permission denied"},
      {"UTF-8 in code page 437", "cannot open /srv/étiquettes: Permission denied",
       "cannot open /srv/étiquettes: Permission denied",
       "cannot open /srv/étiquettes: Permission denied"},
      {"its middle left out to fit the row", std::string(100, 'x'),
       std::string(33, 'x') + "..." + std::string(33, 'x'),
       std::string(38, 'x') + "..." + std::string(37, 'x')},
      {"the system's words after a long name stay",
       "cannot open /srv/labels/" + std::string(60, 'n') + ".prn: Permission denied",
       "cannot open /srv/labels/" + std::string(9, 'n') + "..." + std::string(10, 'n') +
           ".prn: Permission denied",
       "cannot open /srv/labels/" + std::string(14, 'n') + "..." + std::string(14, 'n') +
           ".prn: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPlatform ended;
    screen::ScreenColours colours;
    // Code 70 is outside the printer group and leads to the termination screen; the same detail
    // goes in again below under code 25, which leads to the dialog.
    ended.run([&] { errorTrap(ended, colours, Failure(70, 507, 9, c.detail)); });
    // The padding is counted on the code page 437 form, where é is one byte and one cell. Its
    // UTF-8 form has two bytes and would leave the expected row one blank short.
    EXPECT_EQ(platform::toUtf8(rowText(ended.screen(), 14).substr(11)),
              c.shown + std::string(69 - platform::toCodePage437(c.shown).size(), ' '));

    // In the dialog the row is centred between the frame's sides, 78 cells at most.
    const std::string reason = platform::toCodePage437(c.dialog);
    // An index into the row string, where index 0 is the frame's left side. A reason of 78 cells
    // starts at index 1, and when the spare cells are odd in number the division leaves the extra
    // one on the right.
    const std::size_t left = 1 + (78 - reason.size()) / 2;
    TestPlatform dialog;
    // No key is typed, so the run ends while the dialog waits and its rows are still on the
    // screen.
    dialog.run([&] { errorTrap(dialog, colours, Failure(25, 507, 9, c.detail)); });
    EXPECT_EQ(rowText(dialog.screen(), 19).substr(left, reason.size()), reason);
  }
}

// Under the dialog's box: what went wrong on the first row and what follows from it on the
// second, each centred between the frame's sides, and each kept to its 78 cells by leaving out
// its middle, so that the printer's own words at the end and the label numbers at the
// beginning stay whole.
TEST(FailureReason, TheDialogShowsTheCauseAndThenTheLabelsThatMayPrintTwice) {
  const std::string twice = "may print twice: the printer may have dropped them unread";
  // The detail is split at its semicolons: the first clause belongs on row 19 and the remainder on
  // row 20. "labels 87 to 96 " and the shared ending make 73 cells and fit. With 1234567 to
  // 1234599 they make 83, so " twice: " gives way to three dots and exactly 78 remain.
  struct Case {
    const char* what;
    std::string detail;
    std::string row19;
    std::string row20;
  } cases[] = {
      {"one clause, one row", "cannot send to socket://10.0.0.7:9100: Connection reset by peer",
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer", ""},
      {"a label on its row",
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer; label 3 may print twice: "
       "the printer may have dropped it unread",
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer",
       "label 3 may print twice: the printer may have dropped it unread"},
      {"labels that fit their row",
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer; labels 87 to 96 " + twice,
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer",
       "labels 87 to 96 " + twice},
      {"labels too long for the row, cut at spaces",
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer; labels 1234567 to "
       "1234599 " +
           twice,
       "cannot send to socket://10.0.0.7:9100: Connection reset by peer",
       "labels 1234567 to 1234599 may print...the printer may have dropped them unread"},
      {"a long printer name, cut inside it",
       "cannot send to socket://label-printer-at-the-far-end-of-hall-7.warehouse.example.com:9100:"
       " Connection reset by peer; labels 100 to 999 " +
           twice,
       "cannot send to socket://label-printer-...le.com:9100: Connection reset by peer",
       "labels 100 to 999 " + twice},
      {"more clauses than rows: the last row takes the rest", "first; second; third", "first",
       "second; third"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPlatform machine;
    screen::ScreenColours colours;
    machine.run([&] { errorTrap(machine, colours, Failure(57, 507, 9, c.detail)); });
    for (const auto& [row, text] : {std::pair{19, c.row19}, std::pair{20, c.row20}}) {
      // Checks the expected text itself: above 78 the unsigned subtraction two lines down would
      // wrap round and replace would throw.
      ASSERT_LE(text.size(), 78u);
      std::string inner(78, ' ');
      // Centres the text by overwriting blanks. The 63 cells of the first case get 7 blanks before
      // them and 8 after. An empty text replaces nothing, so the row is expected to be all blank.
      inner.replace((78 - text.size()) / 2, text.size(), text);
      EXPECT_EQ(rowText(machine.screen(), row).substr(1, 78), inner) << "row " << row;
    }

    // Needs a second machine, because the first run stopped inside the dialog and cannot be
    // resumed to press Retry.
    TestPlatform retried;
    retried.type("r");
    retried.run([&] { errorTrap(retried, colours, Failure(57, 507, 9, c.detail)); });
    for (int row : {19, 20}) {
      EXPECT_EQ(rowText(retried.screen(), row).substr(1, 78), std::string(78, ' '))
          << "Retry blanks row " << row << " with the box";
    }
  }
}

// The longest 32-bit number takes 11 characters, which makes the text 58 cells long, from column
// 12 to column 69. The blank row 11 shows that nothing ran over into the next line.
TEST(TerminationScreen, LongestNumbersStayWithinTheRow) {
  TestPlatform machine;
  screen::ScreenColours colours;
  machine.run([&] {
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, so negating that literal would not give an int.
    errorTrap(machine, colours, Failure(-32768, -2147483647 - 1, -2147483647 - 1, "overflow"));
  });
  EXPECT_EQ(rowText(machine.screen(), 10),
            rowFromColumn12("->   ->   ->   ->   -> -2147483648  <-   <-   <-   <-   <-"));
  EXPECT_EQ(rowText(machine.screen(), 11), std::string(80, ' '));
}

// The system's words may repeat a path or a host from outside: on the terminal they stay one
// line and move, colour or retitle nothing.
TEST(TerminationScreen, EndReportStaysOneLineWithControlBytesEscaped) {
  TestPlatform machine;
  screen::ScreenColours colours;
  machine.run([&] {
    // Holds an escape sequence, a line feed and a carriage return. ESC must come out as \e and the
    // other two as \x0a and \x0d, which keeps the report on one line.
    errorTrap(machine, colours, Failure(5, 1, 2, "cannot open /tmp/\x1b[31mred\nsecond\r"));
  });
  EXPECT_EQ(
      machine.endReport(),
      "bclbl: error 5 at location 1, code position 2: cannot open /tmp/\\e[31mred\\x0asecond\\x0d");
}

// A machine whose display or timed wait fails once the termination screen is under way.
class FailingWhileEnding : public TestPlatform {
 public:
  // Picks the call that fails: the timed wait, or the question whether the display is monochrome.
  enum class Where { kWait, kColours };
  explicit FailingWhileEnding(Where where) : where_(where) {}

  void waitSeconds(int seconds) override {
    // Raises before the base class moves the clock on, which is why the time is still 0 when the
    // run ends.
    if (where_ == Where::kWait)
      platform::raiseFailure(5, "the clock stopped");
    TestPlatform::waitSeconds(seconds);
  }
  bool isMonochrome() override {
    if (where_ == Where::kColours)
      platform::raiseFailure(72, "the display went away");
    return TestPlatform::isMonochrome();
  }

 private:
  Where where_;
};

// A second failure while the first is being shown must not start the termination screen over
// again. The first code stays at the head of the report, the second is appended to it, and the
// program still ends with status 1 and one close of the printer.
TEST(TerminationScreen, FailureWhileEndingEndsAtOnceWithTheFirstCode) {
  struct Case {
    FailingWhileEnding::Where where;
    const char* report;
  } cases[] = {
      {FailingWhileEnding::Where::kWait,
       "bclbl: error 61 at location 512, code position 87: disk full; then, while ending, "
       "error 5 at location 602, code position "},
      {FailingWhileEnding::Where::kColours,
       "bclbl: error 61 at location 512, code position 87: disk full; then, while ending, "
       "error 72 at location 601, code position "},
  };
  for (const Case& c : cases) {
    FailingWhileEnding machine(c.where);
    screen::ScreenColours colours;
    EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, Failure(61, 512, 87, "disk full")); }),
              TestPlatform::RunEnd::kExited);
    EXPECT_EQ(machine.exitStatus(), 1);
    // A search backwards from position 0 succeeds only if the report begins with the text. The
    // expected text stops before the second code position, so that number is left open.
    EXPECT_EQ(machine.endReport().rfind(c.report, 0), 0u) << machine.endReport();
    EXPECT_EQ(machine.nowMs(), 0u);
    EXPECT_EQ(machine.capture().closeCount(), 1);
  }
}

TEST(ErrorTrap, PrinterGroupOpensTheDialogOverTheScreen) {
  // The same four codes that isPrinterGroup accepts; a code added there belongs here as well.
  for (platform::ErrorCode code : {24, 25, 27, 57}) {
    SCOPED_TRACE(code);
    TestPlatform machine;
    screen::ScreenColours colours;
    machine.screen().locate(2, 2);
    machine.screen().write("kept");
    EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, Failure(code, 512, 9, "printer")); }),
              TestPlatform::RunEnd::kKeysRanOut);
    // The box line is 56 cells wide, in columns 12 to 67. It is cut out of the row before the
    // conversion, while one byte is still one cell.
    EXPECT_EQ(platform::toUtf8(rowText(machine.screen(), 16).substr(11, 56)),
              "│   PRINTER DOES NOT RESPOND -- (R)-Retry  (A)-Abort   │");
    // Index 1 is column 2, where the word was written before the failure: the dialog lies over the
    // screen and does not clear it.
    EXPECT_EQ(rowText(machine.screen(), 2).substr(1, 4), "kept");
    EXPECT_FALSE(machine.exitStatus());
    EXPECT_EQ(machine.toneLog().size(), 1u);
  }
}

TEST(ErrorTrap, RetryGivesTheInterruptedStepItsLocationBack) {
  TestPlatform machine;
  screen::ScreenColours colours;
  machine.type("r");
  // The location number is not part of the machine, so a value left by another test could still be
  // there. Setting 1 first makes sure that 507 comes from the failure handed to errorTrap.
  platform::setLocationNumber(1);
  machine.run([&] { errorTrap(machine, colours, Failure(27, 507, 9, "paper out")); });
  EXPECT_EQ(platform::currentLocationNumber(), 507);
}

}  // namespace
}  // namespace app
