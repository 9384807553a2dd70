/*
 * Drives errorTrap with a paper-out failure and checks what the printer dialog draws and what each
 * kind of key leads to. A run without keys stops with the box still on the screen, which is how
 * its look is compared with the fixtures. Retry shows as kExited with no exit status, Abort as
 * status 0, and Escape as kRestarted. Elapsed time counts only the machine's own clock, so the
 * length of the cue can be checked exactly.
 */
#include <gtest/gtest.h>

#include "app/error_trap.h"
#include "platform/code_page_437.h"
#include "screen/frames.h"
#include "testing/screen_fixture.h"
#include "testing/test_platform.h"

namespace app {
namespace {

using platform::Failure;
using platform::Key;
using platform::TestPlatform;

// Collects the whole row as code page 437 bytes and converts it once at the end. The result can be
// longer than 80 bytes, so it is compared as a whole and not indexed by column.
std::string rowGlyphs(const platform::TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    text.push_back(static_cast<char>(screen.characterAt(row, column)));
  }
  return platform::toUtf8(text);
}

// A busy screen in the normal colours: the frame and every inner cell shaded, so that the
// fixtures show which cells the dialog covers and which it leaves.
void drawBusyScreen(TestPlatform& machine, screen::ScreenColours& colours) {
  // The colours have to be selected before the clear, so that the cleared cells carry them.
  screen::selectNormalColours(machine, colours);
  machine.screen().clear();
  screen::drawScreenFrame(machine);
  for (int row = 2; row <= 24; ++row) {
    machine.screen().locate(row, 2);
    // Fills columns 2 to 79, leaving the frame's sides in place. The shade is given as its code
    // page 437 byte because write is called on the screen directly.
    machine.screen().write(std::string(78, '\xB0'));  // ░
  }
}

// Code 27 is in the printer group, so errorTrap goes to the dialog. The location 507 differs from
// the one a failed restart reports, which keeps the two failures apart.
Failure paperOut() {
  return Failure(27, 507, 120, "captured printer failed at byte 7");
}

TEST(PrinterDialog, DrawsTheBoxOverTheScreenAndBlanksItOnRetry) {
  TestPlatform machine;
  screen::ScreenColours colours;
  drawBusyScreen(machine, colours);
  EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, paperOut()); }),
            TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_TRUE(testing_support::matchesFixture(machine.screen(), "printer_dialog"));
  EXPECT_EQ(machine.screen().border(), 1) << "the border stays";

  // A fresh machine, since the first run ended inside the dialog. The colours are shared with it,
  // but drawBusyScreen selects the normal ones again.
  TestPlatform retried;
  drawBusyScreen(retried, colours);
  retried.type("r");
  EXPECT_EQ(retried.run([&] { errorTrap(retried, colours, paperOut()); }),
            TestPlatform::RunEnd::kExited);
  EXPECT_FALSE(retried.exitStatus()) << "Retry returns to the print job";
  EXPECT_TRUE(testing_support::matchesFixture(retried.screen(), "printer_dialog_after_retry"));
  // The dialog uses colours of its own, and the interrupted step goes on drawing after Retry, so
  // the current pair must be the normal one again.
  EXPECT_EQ(colours.currentForeground, colours.normalForeground);
  EXPECT_EQ(colours.currentBackground, colours.normalBackground);
}

TEST(PrinterDialog, MonochromeShowsTheBoxInReverseVideo) {
  TestPlatform machine;
  // Set before the busy screen is drawn, so that the background is monochrome as well as the box.
  machine.setMonochrome(true);
  screen::ScreenColours colours;
  drawBusyScreen(machine, colours);
  machine.run([&] { errorTrap(machine, colours, paperOut()); });
  EXPECT_TRUE(testing_support::matchesFixture(machine.screen(), "printer_dialog_monochrome"));
}

TEST(PrinterDialog, TypedAheadKeysAreDiscarded) {
  TestPlatform machine;
  screen::ScreenColours colours;
  // Each of these three would abort or restart if the dialog read it. Only the "r" typed later may
  // count, so no exit status, no restart and an empty key queue together show that they were
  // dropped.
  machine.typeAhead("a");
  machine.typeAhead(Key::character(27));
  machine.typeAhead("A");
  machine.type("r");
  EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, paperOut()); }),
            TestPlatform::RunEnd::kExited);
  EXPECT_FALSE(machine.exitStatus());
  EXPECT_EQ(machine.restartCount(), 0);
  EXPECT_EQ(machine.keysWaiting(), 0u);
  ASSERT_EQ(machine.cueTimes().size(), 1u);
}

TEST(PrinterDialog, EveryKeyButEscapeAndAbortRetries) {
  // The scan entries carry numbers that would mean Escape or a letter as characters: 27, and 'a',
  // which is 97. They must retry all the same, so the dialog has to look at the extended flag and
  // not at the code alone.
  const Key retryKeys[] = {
      Key::character('r'),
      Key::character('R'),
      Key::character(13),
      Key::character('5'),
      Key::character(' '),
      Key::scan(platform::scan_codes::kUp),
      Key::scan(platform::scan_codes::kF1),
      Key::scan(27),  // Alt-]: scan code 27 is no Escape
      Key::scan(30),  // Alt-A: scan code 30 is no "A"
      Key::scan('a'),
  };
  for (Key key : retryKeys) {
    SCOPED_TRACE(testing::Message() << int(key.code) << (key.extended ? " extended" : ""));
    TestPlatform machine;
    screen::ScreenColours colours;
    machine.press(key);
    EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, paperOut()); }),
              TestPlatform::RunEnd::kExited);
    EXPECT_FALSE(machine.exitStatus());
    EXPECT_EQ(machine.restartCount(), 0);
    // Row 16 held the prompt of the box; a blank row shows that Retry took it away.
    EXPECT_EQ(rowGlyphs(machine.screen(), 16), std::string(80, ' '));
  }
}

TEST(PrinterDialog, AbortEndsTheProgramCleanly) {
  for (const char* key : {"a", "A"}) {
    SCOPED_TRACE(key);
    TestPlatform machine;
    screen::ScreenColours colours;
    machine.type(key);
    EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, paperOut()); }),
              TestPlatform::RunEnd::kExited);
    EXPECT_EQ(machine.exitStatus(), 0);
    EXPECT_EQ(machine.restartCount(), 0);
    EXPECT_EQ(machine.capture().closeCount(), 1);
    // Abort also leaves a cleared screen in plain attribute 0x07, and the time below shows that it
    // does so without the three seconds of the termination screen.
    EXPECT_EQ(rowGlyphs(machine.screen(), 16), std::string(80, ' '));
    EXPECT_EQ(machine.screen().cell(16, 40).attribute, 0x07);
    EXPECT_EQ(machine.nowMs(), 250u) << "only the cue took time";
  }
}

TEST(PrinterDialog, EscapeStartsTheProgramAnew) {
  TestPlatform machine;
  screen::ScreenColours colours;
  machine.press(Key::character(27));
  EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, paperOut()); }),
            TestPlatform::RunEnd::kRestarted);
  EXPECT_EQ(machine.restartCount(), 1);
  EXPECT_FALSE(machine.exitStatus());
}

TEST(PrinterDialog, RestartThatCannotStartEndsOnTheTerminationScreen) {
  // Program file not found, permission denied (by its code a write-protected disk), device
  // unavailable: each is the general end of the program here.
  for (platform::ErrorCode code : {53, 70, 68}) {
    SCOPED_TRACE(code);
    TestPlatform machine;
    screen::ScreenColours colours;
    // Makes restartProgram raise this code, so the restart is attempted but not counted.
    machine.failRestart(code);
    machine.press(Key::character(27));
    EXPECT_EQ(machine.run([&] { errorTrap(machine, colours, paperOut()); }),
              TestPlatform::RunEnd::kExited);
    EXPECT_EQ(machine.restartCount(), 0);
    EXPECT_EQ(machine.exitStatus(), 1);
    const platform::TextScreen& screen = machine.screen();
    // Inserts the 11 blanks first, so that the fill is worked out from the full length. Counting
    // bytes is enough here because the expected texts are plain ASCII.
    auto fromColumn12 = [](std::string text) {
      text.insert(0, 11, ' ');
      return text + std::string(80 - text.size(), ' ');
    };
    const std::string number = std::to_string(code);
    // On their own, codes 70 and 68 have messages about a protected disk and an unavailable
    // device. Here the general message must stand, because the dialog's caller passes it in
    // explicitly. Row 10 shows 613, the location of the failed restart, and not the 507 of the
    // paper-out failure.
    EXPECT_EQ(rowGlyphs(screen, 6),
              fromColumn12("->   ->   ->   ->  PROGRAM TERMINATING  <-   <-   <-   <-"));
    EXPECT_EQ(rowGlyphs(screen, 8),
              fromColumn12("->   ->   ->   ->   Error #: " + number + " - L  <-   <-   <-   <-"));
    EXPECT_EQ(rowGlyphs(screen, 10),
              fromColumn12("->   ->   ->   ->   ->  613  <-   <-   <-   <-   <-"));
    // The dialog's cue comes first, then the wait of the termination screen.
    EXPECT_EQ(machine.nowMs(), 250u + 3000u);
    EXPECT_EQ(machine.endReport().rfind("bclbl: error " + number + " at location 613, ", 0), 0u)
        << machine.endReport();
  }
}

TEST(PrinterDialog, APrinterThatKeepsFailingBringsTheDialogBackEachTime) {
  TestPlatform machine;
  screen::ScreenColours colours;
  // Each key is typed as a burst of its own, because a dialog discards what is already waiting
  // when it opens. Five dialogs take an "r" each and the sixth takes the "A", which ends the
  // program inside the loop. Hence six cues and no burst left.
  for (int attempt = 0; attempt < 5; ++attempt)
    machine.type("r");
  machine.type("A");
  machine.run([&] {
    for (int attempt = 0; attempt < 6; ++attempt)
      errorTrap(machine, colours, paperOut());
  });
  EXPECT_EQ(machine.exitStatus(), 0);
  EXPECT_EQ(machine.cueTimes().size(), 6u);
  EXPECT_EQ(machine.burstsLeft(), 0u);
}

}  // namespace
}  // namespace app
