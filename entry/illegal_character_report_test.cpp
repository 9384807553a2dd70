/*
 * Runs the report on a scripted test machine and checks the cells, colours, tones and keys it
 * leaves behind. Each case builds a fresh `Report`, which draws the framed screen and sets the
 * background, and then calls `run`. With no key scripted the run stops inside the report's wait,
 * so the blinking text can be inspected; with a key it goes on to the cleared screen.
 */
#include "entry/illegal_character_report.h"

#include <gtest/gtest.h>

#include "screen/frames.h"
#include "testing/test_keys.h"

namespace entry {
namespace {

constexpr std::string_view kReport = "ILLEGAL CHARACTER IN BAR CODE MESSAGE! -- PRESS ANY KEY";

std::string rowText(const platform::TextScreen& screen, int row, int column, std::size_t length) {
  std::string text;
  for (std::size_t k = 0; k < length; ++k) {
    text.push_back(static_cast<char>(screen.characterAt(row, column + static_cast<int>(k))));
  }
  return text;
}

struct Report {
  platform::TestPlatform machine;
  screen::ScreenColours colours;

  // The frame is drawn in the normal colours before the background changes, so cells outside the
  // text keep attribute (15, 1) in every case. The cursor is shown so that hiding it can be
  // observed.
  explicit Report(int background) {
    screen::selectNormalColours(machine, colours);
    machine.screen().clear();
    screen::drawScreenFrame(machine);
    colours.currentBackground = background;
    screen::applyColours(machine, colours);
    machine.screen().showCursor(6, 7);
  }

  platform::TestPlatform::RunEnd run() {
    return machine.run([&] { showIllegalCharacterReport(machine, colours); });
  }
};

TEST(IllegalCharacterReport, BlinksOnTheBackgroundLeftCurrent) {
  struct Case {
    const char* what;
    int background;
  } cases[] = {
      {"after the check-character step: highlight background", 5},
      {"after the message check of a print job: normal background", 1},
  };
  for (const Case& c : cases) {
    Report report(c.background);
    EXPECT_EQ(report.run(), platform::TestPlatform::RunEnd::kKeysRanOut) << c.what;
    const platform::TextScreen& screen = report.machine.screen();
    EXPECT_EQ(rowText(screen, 19, 13, kReport.size()), kReport) << c.what;
    for (int column = 13; column < 13 + static_cast<int>(kReport.size()); ++column) {
      // 31 is the normal foreground 15 plus a blink offset of 16.
      EXPECT_EQ(screen.cell(19, column).attribute, platform::makeAttribute(31, c.background))
          << c.what << " column " << column;
    }
    // The 55 characters fill columns 13 to 67, so columns 12 and 68 are the direct neighbours and
    // must be untouched.
    EXPECT_EQ(screen.cell(19, 12).attribute, platform::makeAttribute(15, 1)) << c.what;
    EXPECT_EQ(screen.cell(19, 68).attribute, platform::makeAttribute(15, 1)) << c.what;
    EXPECT_FALSE(screen.cursor().visible) << c.what;
    EXPECT_EQ(report.machine.toneLog().size(), 1u) << c.what;
    EXPECT_EQ(report.colours.currentForeground, report.colours.normalForeground) << c.what;
    // The steady foreground is already back during the wait, while the case's background stays
    // current until a key comes.
    EXPECT_EQ(screen.currentAttribute(), platform::makeAttribute(15, c.background)) << c.what;
  }
}

TEST(IllegalCharacterReport, AnyKeyEndsItWithTheWorkAreaCleared) {
  for (platform::Key key : {platform::Key::character('x'), platform::Key::character(13),
                            platform::Key::character(27), testing::kF1, testing::kDelete}) {
    Report report(5);
    report.machine.press(key);
    // A second burst is queued so that the count left at the end shows how many keys the report
    // took.
    report.machine.type("z");
    EXPECT_EQ(report.run(), platform::TestPlatform::RunEnd::kExited);
    const platform::TextScreen& screen = report.machine.screen();
    EXPECT_EQ(rowText(screen, 19, 13, kReport.size()), std::string(kReport.size(), ' '));
    EXPECT_EQ(screen.cell(19, 13).attribute, platform::makeAttribute(15, 1));
    // Column 1 keeps its character, so the clearing stays inside the frame.
    EXPECT_EQ(screen.characterAt(19, 1), 186);
    EXPECT_EQ(report.colours.currentBackground, report.colours.normalBackground);
    EXPECT_EQ(report.machine.burstsLeft(), 1u) << "only one key is taken";
  }
}

TEST(IllegalCharacterReport, KeyTypedAheadEndsItOnceTheTextIsWritten) {
  Report report(5);
  // Both keys are waiting before the report starts: it must still sound its cue, take the first
  // and leave the second.
  report.machine.typeAhead("ab");
  EXPECT_EQ(report.run(), platform::TestPlatform::RunEnd::kExited);
  EXPECT_EQ(report.machine.keysWaiting(), 1u);
  EXPECT_EQ(report.machine.toneLog().size(), 1u);
}

}  // namespace
}  // namespace entry
