/*
 * Shows the report on a framed test screen and checks its wording, centring, colours and cue, then
 * its end. The first test scripts no key, so the run stops at the wait with the text still on the
 * screen. The second sends two bursts and expects the report to clear its row and return after
 * taking one.
 */
#include "entry/pitch_report.h"

#include <gtest/gtest.h>

#include "screen/frames.h"
#include "testing/test_platform.h"

namespace entry {
namespace {

// Columns count from 1 and the string from 0, so column c is found at index c - 1.
std::string rowText(const platform::TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column)
    text.push_back(static_cast<char>(screen.characterAt(row, column)));
  return text;
}

// The words name the label's height and the pitch, centred on row 19 as the illegal-character
// report stands, with as many places as it takes to tell a pitch just short of the label.
TEST(TallerThanPitchReport, NamesTheLabelsHeightAndThePitchBlinking) {
  // The heights are 1.5333 and 1.2037 inches when worked out. Against a pitch of 1.532 two places
  // would print 1.53 twice, so the third case needs three: 1.533 and 1.532.
  const struct {
    int size;
    double label;
    double pitch;
    const char* words;
  } cases[] = {
      {5, 276 / 180.0, 1.5, "A SIZE 5 LABEL IS 1.53 IN TALL, THE PITCH 1.50 IN! -- PRESS ANY KEY"},
      {4, 260 / 216.0, 1.0, "A SIZE 4 LABEL IS 1.20 IN TALL, THE PITCH 1.00 IN! -- PRESS ANY KEY"},
      {5, 276 / 180.0, 1.532,
       "A SIZE 5 LABEL IS 1.533 IN TALL, THE PITCH 1.532 IN! -- PRESS ANY KEY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    platform::TestPlatform machine;
    screen::ScreenColours colours;
    screen::selectNormalColours(machine, colours);
    machine.screen().clear();
    screen::drawScreenFrame(machine);
    machine.screen().showCursor(6, 7);
    ASSERT_EQ(
        machine.run([&] { showTallerThanPitchReport(machine, colours, c.size, c.label, c.pitch); }),
        platform::TestPlatform::RunEnd::kKeysRanOut);
    const platform::TextScreen& screen = machine.screen();
    const std::string row = rowText(screen, 19);
    const std::string words = c.words;
    // The text is searched for instead of being expected at a fixed column, as its length changes
    // with the number of decimals.
    const std::size_t at = row.find(words);
    ASSERT_NE(at, std::string::npos) << row;
    const std::size_t right = row.size() - at - words.size();
    // An odd number of spare columns cannot be split evenly: 67 characters on 80 columns leave 6
    // on the left and 7 on the right. The larger margin comes first in the subtraction because the
    // values are unsigned.
    EXPECT_LE(at > right ? at - right : right - at, 1u) << "centred: " << row;
    const int first = static_cast<int>(at) + 1;
    // The first and last characters blink on the normal background, and the cell before the text
    // keeps its steady colours.
    EXPECT_EQ(screen.cell(19, first).attribute, platform::makeAttribute(31, 1));
    EXPECT_EQ(screen.cell(19, first + static_cast<int>(words.size()) - 1).attribute,
              platform::makeAttribute(31, 1));
    EXPECT_EQ(screen.cell(19, first - 1).attribute, platform::makeAttribute(15, 1));
    EXPECT_FALSE(screen.cursor().visible);
    EXPECT_EQ(machine.toneLog().size(), 1u);
    EXPECT_EQ(colours.currentForeground, colours.normalForeground);
  }
}

TEST(TallerThanPitchReport, AnyKeyEndsItWithTheWorkAreaCleared) {
  platform::TestPlatform machine;
  screen::ScreenColours colours;
  screen::selectNormalColours(machine, colours);
  machine.screen().clear();
  screen::drawScreenFrame(machine);
  machine.type("x");
  machine.type("z");
  EXPECT_EQ(machine.run([&] { showTallerThanPitchReport(machine, colours, 5, 1.53, 1.5); }),
            platform::TestPlatform::RunEnd::kExited);
  // Index 1 and length 78 take in columns 2 to 79, leaving out the frame at both edges.
  EXPECT_EQ(rowText(machine.screen(), 19).substr(1, 78), std::string(78, ' '));
  EXPECT_EQ(machine.burstsLeft(), 1u) << "only one key is taken";
}

}  // namespace
}  // namespace entry
