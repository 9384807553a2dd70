/*
 * Plays key scripts into the label count prompt and checks the outcome, the count, the three cells
 * of the field and the number of error cues. Each case builds its own `Prompt`, so no digits,
 * tones or colours carry over. A script that ends in Enter, or in Escape on an empty field, lets
 * the prompt return; a shorter one stops the run at the key wait, which is how the field is
 * inspected in the middle of typing.
 */
#include "entry/label_count.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/frames.h"
#include "testing/screen_fixture.h"
#include "testing/test_keys.h"

namespace entry {
namespace {

using testing::KeyStep;

struct Prompt {
  platform::TestPlatform machine;
  screen::ScreenColours colours;
  // No typed count can give -5, so finding it afterwards proves that the prompt wrote nothing.
  std::int16_t labelCount = -5;
  // Stays empty when the keys run out before the prompt returns.
  std::optional<CountOutcome> outcome;

  Prompt() {
    screen::selectNormalColours(machine, colours);
    machine.screen().clear();
    screen::drawScreenFrame(machine);
  }

  // The whole script is queued before the prompt starts, so the keys must be given in one call.
  platform::TestPlatform::RunEnd run(const std::vector<KeyStep>& keys) {
    testing::script(machine, keys);
    return machine.run([&] { outcome = runLabelCountPrompt(machine, colours, labelCount); });
  }

  // Reads the cells themselves, padding included, so a digit in the wrong column or one left over
  // from an earlier draw fails the comparison.
  std::string field() {
    std::string shown;
    for (int column = 35; column <= 37; ++column) {
      shown.push_back(static_cast<char>(machine.screen().characterAt(13, column)));
    }
    return shown;
  }

  // Counts every tone since the machine was built; drawing the screen is expected to add none.
  std::size_t cues() const { return machine.toneLog().size(); }
};

// The field is read after the prompt has returned, so it also shows the final redraw that turns
// nothing or zeros into 1. In "12", Right, "5" the digits go from 12 to 1 to 15. The Escape case
// splits its literal because a 4 directly after \x1b would be read as part of the hexadecimal
// escape.
TEST(LabelCountPrompt, KeysGiveTheCountAndTheFieldShowsIt) {
  struct Case {
    const char* what;
    std::vector<KeyStep> keys;
    std::int16_t count;
    const char* field;
    std::size_t cues;
  } cases[] = {
      {"Enter on an empty field", {"\r"}, 1, "  1", 0},
      {"a single zero", {"0\r"}, 1, "  1", 0},
      {"two zeros", {"00\r"}, 1, "  1", 0},
      {"three zeros", {"000\r"}, 1, "  1", 0},
      {"leading zeros stay shown", {"007\r"}, 7, "007", 0},
      {"a fourth digit is refused", {"9999\r"}, 999, "999", 1},
      {"Right removes the last digit", {"12", testing::kRight, "5\r"}, 15, " 15", 0},
      {"Left removes the last digit", {"12", testing::kLeft, "5\r"}, 15, " 15", 0},
      {"Backspace removes the last digit", {"12\b5\r"}, 15, " 15", 0},
      {"removing down to nothing", {"1\b\r"}, 1, "  1", 0},
      {"Backspace on an empty field", {"\b5\r"}, 5, "  5", 1},
      {"Left and Right on an empty field", {testing::kLeft, testing::kRight, "5\r"}, 5, "  5", 2},
      {"Delete removes every digit silently", {"123", testing::kDelete, "4\r"}, 4, "  4", 0},
      {"Delete on an empty field is silent", {testing::kDelete, "4\r"}, 4, "  4", 0},
      {"Escape with digits empties the field",
       {"123\x1b"
        "4\r"},
       4,
       "  4",
       0},
      {"letters, Tab and other keys are ignored silently",
       {"1aZ\t ", testing::kInsert, testing::kF1, testing::kHome, "2\r"},
       12,
       " 12",
       0},
      {"an extended key with a digit's code is no digit",
       {"1", platform::Key::scan('5'), "\r"},
       1,
       "  1",
       0},
      {"the largest count", {"999\r"}, 999, "999", 0},
  };
  for (const Case& c : cases) {
    Prompt prompt;
    EXPECT_EQ(prompt.run(c.keys), platform::TestPlatform::RunEnd::kExited) << c.what;
    EXPECT_EQ(prompt.outcome, CountOutcome::kCountSet) << c.what;
    EXPECT_EQ(prompt.labelCount, c.count) << c.what;
    EXPECT_EQ(prompt.field(), c.field) << c.what;
    EXPECT_EQ(prompt.cues(), c.cues) << c.what;
  }
}

TEST(LabelCountPrompt, DigitsStandRightAlignedAsTheyAreTyped) {
  Prompt first;
  // Without Enter the run ends at the wait for the next key, with the field as the last digit left
  // it.
  EXPECT_EQ(first.run({"4"}), platform::TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(first.field(), "  4");
  Prompt second;
  second.run({"4", "2"});
  EXPECT_EQ(second.field(), " 42");
  EXPECT_TRUE(testing_support::matchesFixture(second.machine.screen(), "count_prompt_42"));
}

TEST(LabelCountPrompt, FourthDigitSoundsTheCueAndLeavesTheField) {
  Prompt prompt;
  // The refused digit must neither replace a shown one nor end the prompt, which is still waiting
  // when the keys run out.
  EXPECT_EQ(prompt.run({"999", "9"}), platform::TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(prompt.field(), "999");
  EXPECT_EQ(prompt.cues(), 1u);
}

// Digits have to be gone before Escape leaves: in the second case the first Escape empties "12"
// and the second one starts over. None of these paths sounds the cue.
TEST(LabelCountPrompt, EscapeOnAnEmptyFieldStartsOverWithoutACount) {
  struct Case {
    const char* what;
    std::vector<KeyStep> keys;
  } cases[] = {
      {"at once", {"\x1b"}},
      {"after digits, a second Escape", {"12\x1b\x1b"}},
      {"after Delete", {"7", testing::kDelete, "\x1b"}},
  };
  for (const Case& c : cases) {
    Prompt prompt;
    EXPECT_EQ(prompt.run(c.keys), platform::TestPlatform::RunEnd::kExited) << c.what;
    EXPECT_EQ(prompt.outcome, CountOutcome::kStartOver) << c.what;
    EXPECT_EQ(prompt.labelCount, -5) << c.what;
    EXPECT_EQ(prompt.cues(), 0u) << c.what;
  }
}

TEST(LabelCountPrompt, EndsWithTheNormalColoursAndTheCursorHidden) {
  Prompt prompt;
  prompt.machine.screen().showCursor(6, 7);
  // A lone zero takes the longest way out, where the field is redrawn as 1 after Enter, so the
  // colours are checked after that last draw.
  prompt.run({"0\r"});
  EXPECT_FALSE(prompt.machine.screen().cursor().visible);
  EXPECT_EQ(prompt.colours.currentBackground, prompt.colours.normalBackground);
  EXPECT_EQ(prompt.colours.currentForeground, prompt.colours.normalForeground);
  // The field itself keeps the highlight background 5, although the current colours are back to
  // normal.
  EXPECT_EQ(prompt.machine.screen().cell(13, 37).attribute, platform::makeAttribute(15, 5));
}

}  // namespace
}  // namespace entry
