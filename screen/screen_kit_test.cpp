/*
 * Checks the colour rules, the clearing of the work area, the error tone and the blinking box
 * against a TestPlatform, which lets a test read back cells, attributes, tones and the clock. Each
 * test starts from a new platform and default ScreenColours, so no state passes between them.
 * Expected attributes are PC text bytes: blink in bit 7, background in bits 4 to 6, foreground in
 * bits 0 to 3.
 */
#include "screen/screen_kit.h"

#include <gtest/gtest.h>

#include "screen/frames.h"
#include "testing/test_platform.h"

namespace screen {
namespace {

TEST(ApplyColours, ColourDisplayKeepsTheFieldsAsTheyStand) {
  platform::TestPlatform machine;
  ScreenColours colours;
  colours.currentForeground = 31;
  colours.currentBackground = 5;
  colours.currentBorder = 1;
  applyColours(machine, colours);
  // The second call shows that a colour display leaves the fields alone however often they are
  // applied.
  applyColours(machine, colours);
  EXPECT_EQ(colours.currentForeground, 31);
  EXPECT_EQ(colours.currentBackground, 5);
  // Foreground 31 is 15 with blink, and background 5 gives 0x50: 0x80 + 0x50 + 0x0F = 0xDF.
  EXPECT_EQ(machine.screen().currentAttribute(), 0xDF);
}

TEST(ApplyColours, MonochromeRewritesTheFields) {
  struct Case {
    int foreground, background;
    int wantForeground, wantBackground;
    std::uint8_t wantAttribute;
  } cases[] = {
      {15, 1, 0, 1, 0x10},   // normal text
      {15, 5, 0, 7, 0x70},   // highlight: reverse video
      {15, 4, 0, 7, 0x70},   // the red printer dialog: reverse video
      {31, 1, 26, 1, 0x9A},  // blinking stays blinking
      {7, 0, 0, 1, 0x10},
  };
  for (const Case& c : cases) {
    // A new platform and new fields for each case, because applyColours would otherwise start from
    // the fields it rewrote for the case before.
    platform::TestPlatform machine;
    machine.setMonochrome(true);
    ScreenColours colours;
    colours.currentForeground = c.foreground;
    colours.currentBackground = c.background;
    applyColours(machine, colours);
    EXPECT_EQ(colours.currentForeground, c.wantForeground) << c.foreground << "/" << c.background;
    EXPECT_EQ(colours.currentBackground, c.wantBackground) << c.foreground << "/" << c.background;
    EXPECT_EQ(colours.currentBorder, 1);
    EXPECT_EQ(machine.screen().currentAttribute(), c.wantAttribute);
  }
}

TEST(ApplyColours, MonochromeSecondCallTreatsSevenAsAnOrdinaryBackground) {
  platform::TestPlatform machine;
  machine.setMonochrome(true);
  ScreenColours colours;
  colours.currentBackground = colours.highlightBackground;
  applyColours(machine, colours);
  EXPECT_EQ(colours.currentBackground, 7);
  // The fields now hold 7, which is neither the highlight's 5 nor 4, so this call falls back to 1.
  applyColours(machine, colours);
  EXPECT_EQ(colours.currentBackground, 1);
}

TEST(ClearWorkArea, LeavesBannerAndFrameAndBlanksRowsFourToTwentyFour) {
  platform::TestPlatform machine;
  ScreenColours colours;
  applyColours(machine, colours);
  machine.screen().clear();
  drawScreenFrame(machine);
  drawMenuHeader(machine, colours);
  writeAt(machine, 24, 2, "leftover");
  // Leaves the highlight current, so that the test fails unless clearWorkArea itself returns to
  // the normal background.
  colours.currentBackground = colours.highlightBackground;
  clearWorkArea(machine, colours);
  EXPECT_EQ(colours.currentBackground, colours.normalBackground);
  // The banner starts in column 22 and its first R is the tenth glyph, hence column 31.
  EXPECT_EQ(machine.screen().characterAt(3, 31), 'R');
  EXPECT_EQ(machine.screen().characterAt(5, 15), ' ');
  EXPECT_EQ(machine.screen().characterAt(24, 2), ' ');
  EXPECT_EQ(machine.screen().characterAt(24, 1), 186);
  EXPECT_EQ(machine.screen().characterAt(24, 80), 186);
  EXPECT_EQ(machine.screen().characterAt(25, 80), 188);
}

TEST(ErrorCue, PlaysTheFallingTwoNotesForAQuarterSecond) {
  platform::TestPlatform machine;
  errorCue(machine);
  ASSERT_EQ(machine.toneLog().size(), 1u);
  const auto& tones = machine.toneLog()[0];
  ASSERT_EQ(tones.size(), 4u);
  EXPECT_EQ(tones[0].frequencyHz, 622);
  EXPECT_EQ(tones[2].frequencyHz, 262);
  // Two notes of 109 ms and two rests of 16 ms: 109 + 16 + 109 + 16 = 250.
  EXPECT_EQ(machine.nowMs(), 250u);
}

TEST(DrawCountFieldBox, BoxBlinksAndLaterTextDoesNot) {
  platform::TestPlatform machine;
  ScreenColours colours;
  applyColours(machine, colours);
  drawCountFieldBox(machine, colours, 13);
  writeAt(machine, 13, 3, "NUMBER");
  // The field is row 13, columns 35 to 37, so the box has its top left corner at 12, 34 and its
  // bottom right one at 14, 38.
  EXPECT_EQ(machine.screen().cell(12, 34).character, 201);
  EXPECT_EQ(machine.screen().cell(12, 34).attribute, 0x9F);
  EXPECT_EQ(machine.screen().cell(14, 38).character, 188);
  EXPECT_EQ(machine.screen().cell(13, 38).attribute, 0x9F);
  EXPECT_EQ(machine.screen().cell(13, 3).attribute, 0x1F);
  EXPECT_EQ(machine.screen().cell(13, 35).character, ' ');
}

}  // namespace
}  // namespace screen
