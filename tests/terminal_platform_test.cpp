// The terminal platform in a real terminal emulator, through the terminal probe.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "platform/code_page_437.h"
#include "testing/terminal_probe_screen.h"
#include "testing/terminal_session.h"

namespace testing_support {
namespace {

// The default size is exactly that of the grid, which leaves no border around it.
TerminalSession::Options withEnvironment(std::vector<std::string> environment, int rows = 25,
                                         int columns = 80) {
  TerminalSession::Options options;
  // The list is replaced and not extended, so a case has to name each variable it depends on. One
  // of the cases below leaves TERM out on purpose.
  options.environment = std::move(environment);
  options.rows = rows;
  options.columns = columns;
  return options;
}

// The expected picture is drawn in memory by drawProbeScreen, so a change to that drawing needs no
// second table here.
platform::TextScreen probeScreen() {
  platform::TextScreen screen;
  drawProbeScreen(screen);
  return screen;
}

// The probe screen's cells, without the rows the probe writes its state into.
::testing::AssertionResult showsProbeScreen(TerminalSession& session) {
  platform::TextScreen expected = probeScreen();
  // Each failed try overwrites this, so the failure message describes the last picture seen and
  // not an early, half-drawn one.
  std::string difference;
  auto matches = [&] {
    // The grid is read again on each try, because the output of the probe reaches the emulator in
    // pieces.
    platform::TextScreen shown = gridOf(session);
    // Row 25 is included for its last cell, where writing can make a terminal scroll.
    for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 25}) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        const platform::Cell& want = expected.cell(row, column);
        const platform::Cell& got = shown.cell(row, column);
        // Byte 0 shows as a blank, as on the PC.
        if (platform::glyphOf(want.character) == platform::glyphOf(got.character) &&
            want.attribute == got.attribute) {
          continue;
        }
        difference = "row " + std::to_string(row) + " column " + std::to_string(column) +
                     ": want byte " + std::to_string(want.character) + " attribute " +
                     std::to_string(want.attribute) + ", shown byte " +
                     std::to_string(got.character) + " attribute " + std::to_string(got.attribute);
        return false;
      }
    }
    return true;
  };
  if (session.waitFor(matches))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference << "\n" << session.screenText();
}

// Call this after waitForExit: the state is read at once, with no waiting for output still on its
// way.
void expectTerminalGivenBack(TerminalSession& session) {
  EXPECT_FALSE(session.alternateScreen());
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_FALSE(session.underlineCursor());
  EXPECT_TRUE(session.modesGivenBack());
}

struct DisplayCase {
  // This becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* what;
  // TERM has to come first, because the test looks at element 0 to tell whether the terminal has
  // 256 colours.
  std::vector<std::string> environment;
  int rows;
  int columns;
};

class ProbeDisplay : public ::testing::TestWithParam<DisplayCase> {};

// Every glyph, colour and attribute, the last cell of the terminal, and the border around the
// centred grid, read back cell by cell. On an 8-colour terminal bright colours are bold.
TEST_P(ProbeDisplay, ShowsEveryCellAsTheTextScreenHoldsIt) {
  const DisplayCase& display = GetParam();
  TerminalSession session(BCLBL_TERMINAL_PROBE,
                          withEnvironment(display.environment, display.rows, display.columns));
  ASSERT_TRUE(showsProbeScreen(session));
  EXPECT_TRUE(session.waitForText("mono 0 video 5003"));
  // A 30 by 100 terminal gives offsets 2 and 10. At 31 by 81 they are 3 and 0, so the odd column
  // is left over on the right.
  int top = (display.rows - 25) / 2;
  int left = (display.columns - 80) / 2;
  // Light grey on black is drawn in those colours, not in the terminal's own, where there are
  // pairs enough for every foreground on every background.
  if (display.environment[0].ends_with("256color")) {
    // Attribute 7 on black could also be drawn with the terminal's default colours, which would
    // read as -1 here.
    EXPECT_EQ(session.cell(top + 6, left + 8).foreground, 7);
    EXPECT_EQ(session.cell(top + 6, left + 8).background, 0);
  }
  // Nothing scrolled: row 1 of the grid is where it belongs, also after the last cell.
  EXPECT_EQ(session.cell(top + 1, left + 2).glyph, U'☺');
  // With both offsets 0 the corners belong to the grid itself and there is no border to check.
  if (top > 0 || left > 0) {
    TerminalCell corner = session.cell(1, 1);
    TerminalCell last = session.cell(display.rows, display.columns);
    // Terminals number the colours with the red and blue bits swapped against the PC: cyan is 6
    // here and 3 in a PC attribute.
    EXPECT_EQ(corner.background, 6);  // cyan, in the terminal's own palette
    EXPECT_EQ(last.background, 6);
  }
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
  expectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ProbeDisplay,
    ::testing::Values(DisplayCase{"xterm256", {"TERM=xterm-256color", "LANG=C.UTF-8"}, 25, 80},
                      DisplayCase{"centred", {"TERM=xterm-256color", "LANG=C.UTF-8"}, 30, 100},
                      DisplayCase{"eightColours", {"TERM=xterm", "LANG=C.UTF-8"}, 25, 80},
                      DisplayCase{"tmux", {"TERM=tmux-256color", "LANG=C.UTF-8"}, 31, 81},
                      DisplayCase{"screen", {"TERM=screen", "LANG=C.UTF-8"}, 25, 80}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.what; });

// An empty NO_COLOR counts as not set, as the second case shows. A vt100 has no colours, so it is
// monochrome without the variable.
TEST(TerminalPlatform, DisplayTestsFollowNoColorAndTheTerminal) {
  struct Case {
    std::vector<std::string> environment;
    const char* shown;
  } cases[] = {
      {{"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR=1"}, "mono 1 video 5007"},
      {{"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR="}, "mono 0 video 5003"},
      {{"TERM=vt100", "LANG=C.UTF-8"}, "mono 1 video 5007"},
  };
  for (const Case& c : cases) {
    TerminalSession session(BCLBL_TERMINAL_PROBE, withEnvironment(c.environment));
    EXPECT_TRUE(session.waitForText(c.shown)) << c.shown << "\n" << session.screenText();
    session.type("q");
    EXPECT_EQ(session.waitForExit(), 0);
  }
}

TEST(TerminalPlatform, MonochromeShowsNormalReverseBrightAndBlinkingText) {
  TerminalSession session(BCLBL_TERMINAL_PROBE,
                          withEnvironment({"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR=1"}));
  ASSERT_TRUE(session.waitForText("mono 1"));
  // The column skips three groups of sixteen foregrounds and takes the first of the fourth: 1 + 48
  // + 0 = 49.
  TerminalCell onGrey = session.cell(7, 1 + 3 * 16 + 0);  // black on light grey
  TerminalCell bright = session.cell(1, 1);               // bright white on blue
  TerminalCell blinking = session.cell(8, 1);
  EXPECT_TRUE(onGrey.reverse);
  EXPECT_FALSE(bright.reverse);
  EXPECT_TRUE(bright.bold);
  EXPECT_TRUE(blinking.blink);
  // The emulator reports -1 for its default colour. Bold, reverse and blink have to carry the
  // whole difference here.
  EXPECT_EQ(bright.foreground, -1);  // no colour at all
  EXPECT_EQ(bright.background, -1);
}

TEST(TerminalPlatform, WithoutUtf8BoxesUseLineDrawingAndOtherGlyphsAscii) {
  TerminalSession session(BCLBL_TERMINAL_PROBE, withEnvironment({"TERM=xterm-256color", "LANG=C"}));
  ASSERT_TRUE(session.waitForText("mono 0"));
  // The 256 bytes stand in four rows of 64. Byte 201 is at row 1 + 3 = 4 and column 1 + 9 = 10.
  auto glyphOfByte = [&](int code) { return session.cell(1 + code / 64, 1 + code % 64).glyph; };
  // The terminal's line-drawing set has single lines only, so the double boxes of the code page
  // come out as single ones.
  EXPECT_EQ(glyphOfByte(201), U'┌');  // ╔
  EXPECT_EQ(glyphOfByte(205), U'─');  // ═
  EXPECT_EQ(glyphOfByte(186), U'│');  // ║
  EXPECT_EQ(glyphOfByte(197), U'┼');
  EXPECT_EQ(glyphOfByte(130), U'e');  // é
  // The space mark ∙ as the terminal's bullet, which "." (a Code 39 character) is not.
  EXPECT_EQ(glyphOfByte(249), U'\u00B7');
  EXPECT_EQ(glyphOfByte(46), U'.');
  EXPECT_EQ(glyphOfByte(65), U'A');
  for (int code = 0; code < 256; ++code) {
    char32_t glyph = glyphOfByte(code);
    bool lineDrawing = glyph >= U'\u2500' && glyph <= U'\u259F';
    // Bytes 176 to 223 are the shades, lines and blocks of the code page, the only ones that may
    // use line drawing. Byte 249 alone may be the bullet, and everything else has to be ASCII.
    EXPECT_TRUE(glyph < 0x7F || (lineDrawing && code >= 176 && code <= 223) ||
                (glyph == U'\u00B7' && code == 249))
        << code;
  }
}

TEST(TerminalPlatform, KeysArriveDecoded) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  // In order these are Up, Home, End, F5, F12, Backspace, Enter and Ctrl-C. Home comes in its ESC
  // O form and End in its numbered form, and Delete's byte 127 has to arrive as 8.
  session.type("\x1b[A\x1bOH\x1b[4~\x1b[15~\x1b[24~\x7f\r\x03");
  EXPECT_TRUE(session.waitForText("keys: 0-72 0-71 0-79 0-63 0-134 8 13 3 "));
  // é arrives as its code page byte 130. The euro sign has no place in the code page and gives
  // nothing, and Escape with "d" directly behind it is Alt-D, 0-32. The literal is split because d
  // is also a hex digit.
  session.type(
      "\xc3\xa9\xe2\x82\xac\x1b"
      "d");
  EXPECT_TRUE(session.waitForText("0-134 8 13 3 130 0-32 "));
  // Escape alone comes through once the input pauses, without another key behind it.
  session.type("\x1b");
  EXPECT_TRUE(session.waitForText("130 0-32 27 "));
}

// What the operator did not type never arrives: a slip with Alt, the terminal's reply to a
// query, and in an ASCII locale (LANG=C) bytes above 127, whatever the terminal meant by them.
TEST(TerminalPlatform, NothingArrivesThatWasNotTyped) {
  TerminalSession session(BCLBL_TERMINAL_PROBE, withEnvironment({"TERM=xterm", "LANG=C"}));
  ASSERT_TRUE(session.waitForText("start 1"));
  // Only three keys may come of this: "a", Enter directly behind an Escape as the single key 0-28,
  // and "y". The bytes above 127, the colour reply and the mouse report with its three bytes " !!"
  // are swallowed whole.
  session.type(
      "\xc3\xbc\xe9"
      "a\x1b\r\x1b]11;rgb:0000/0000/0000\x07\x1b[M !!y");
  // The list is matched from its start, so a stray key before or between these three would break
  // it.
  EXPECT_TRUE(session.waitForText("keys: 97 0-28 121 ")) << session.screenText();
}

TEST(TerminalPlatform, AScannersBurstLosesNoKey) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  std::string burst = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-. $/+%ABCDEFG";
  // Fifty characters fill the message field of the entry screen. The check guards the literal
  // against a later edit.
  ASSERT_EQ(burst.size(), 50u);
  session.type(burst + "\r");
  EXPECT_TRUE(session.waitForText(burst + " ")) << session.screenText();
  // 70 and 71 are the F and G that end the burst, so the last keys and the Enter came through in
  // order.
  EXPECT_TRUE(session.waitForText(" 70 71 13"));
}

TEST(TerminalPlatform, CursorIsShownWhereTheScreenHasItOrHidden) {
  TerminalSession session(BCLBL_TERMINAL_PROBE,
                          withEnvironment({"TERM=xterm-256color", "LANG=C.UTF-8"}, 27, 90));
  ASSERT_TRUE(session.waitForText("start 1"));
  EXPECT_FALSE(session.cursorVisible());
  session.type("c");
  // Visibility, shape and position are awaited together, since they may reach the emulator one
  // after another. On 27 by 90 the offsets are 1 and 5, which puts grid position 20, 10 at 21, 15.
  EXPECT_TRUE(session.waitFor([&] {
    return session.cursorVisible() && session.underlineCursor() && session.cursorRow() == 1 + 20 &&
           session.cursorColumn() == 5 + 10;
  }));
  session.type("h");
  EXPECT_TRUE(session.waitFor([&] { return !session.cursorVisible(); }));
}

TEST(TerminalPlatform, ASmallTerminalShowsANoticeUntilItGrows) {
  TerminalSession session(BCLBL_TERMINAL_PROBE,
                          withEnvironment({"TERM=xterm-256color", "LANG=C.UTF-8"}, 20, 60));
  ASSERT_TRUE(session.waitForText("at least 80 × 25")) << session.screenText();
  EXPECT_TRUE(session.waitForText("this one is 60 × 20."));
  EXPECT_TRUE(session.waitForText("Keys wait for a larger terminal."));
  // A key that the operator cannot see the effect of is refused with the bell.
  session.type("x");
  EXPECT_TRUE(session.waitFor([&] { return session.bells() == 1; }));
  // One row is still missing, so the extra width does not help. resize takes rows first, while the
  // notice names columns first.
  session.resize(24, 100);
  EXPECT_TRUE(session.waitForText("this one is 100 × 24."));
  session.resize(25, 80);
  EXPECT_TRUE(showsProbeScreen(session));
  // The "x" typed during the notice was refused and not stored. Had it been kept, its "mark" would
  // show now.
  EXPECT_EQ(session.screenText().find("mark"), std::string::npos);
  session.type("x");
  EXPECT_TRUE(session.waitForText("mark"));
  // The count stays at 1, so the second "x" was taken without a bell.
  EXPECT_EQ(session.bells(), 1);
  session.resize(30, 100);
  EXPECT_TRUE(showsProbeScreen(session));
  // The offsets are now 2 and 10, so the glyph from grid position 1, 2 has moved with the grid.
  EXPECT_EQ(session.cell(2 + 1, 10 + 2).glyph, U'☺');
}

TEST(TerminalPlatform, TonesRingTheBellOnceAndTakeTheirTime) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  // The clock starts before the key is sent, and only lower limits are checked, so a slow machine
  // cannot fail the test.
  auto before = std::chrono::steady_clock::now();
  session.type("b");
  ASSERT_TRUE(session.waitForText("tones done"));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
  // The key plays more than one tone, yet the bell rings a single time.
  EXPECT_EQ(session.bells(), 1);
  session.type("w");
  ASSERT_TRUE(session.waitForText("waited"));
  // This is measured from the same start, so it covers the 250 ms of the tones and a further
  // second of waiting.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 1250ms);
}

TEST(TerminalPlatform, EndProgramGivesTheTerminalBackThenReports) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  // Seen here first, so that finding the alternate screen gone at the end proves it was left.
  EXPECT_TRUE(session.alternateScreen());
  session.type("e");
  EXPECT_EQ(session.waitForExit(), 3);
  // The whole error output is compared, so nothing besides the report may be written there.
  EXPECT_EQ(session.errorOutput(), "probe end report\n");
  expectTerminalGivenBack(session);
}

TEST(TerminalPlatform, RestartRunsTheProgramAnewInItsPlace) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  session.type("x");
  ASSERT_TRUE(session.waitForText("mark"));
  session.type("r");
  ASSERT_TRUE(session.waitForText("start 2"));
  EXPECT_TRUE(showsProbeScreen(session));
  // The mark was drawn before the restart, so it must not survive into the second start's screen.
  EXPECT_EQ(session.screenText().find("mark"), std::string::npos);
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
  expectTerminalGivenBack(session);
}

TEST(TerminalPlatform, ARestartThatCannotStartTakesTheScreenBackAndFails) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  session.type("#");
  ASSERT_TRUE(session.waitForText("restart failed 5"));
  EXPECT_TRUE(showsProbeScreen(session));
  EXPECT_TRUE(session.alternateScreen());
  // A key typed after the failure shows that keyboard input was taken back along with the screen.
  session.type("\x1b[B");
  EXPECT_TRUE(session.waitForText("keys: 0-80 "));
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
  expectTerminalGivenBack(session);
}

TEST(TerminalPlatform, SignalsGiveTheTerminalBack) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    TerminalSession session(BCLBL_TERMINAL_PROBE);
    ASSERT_TRUE(session.waitForText("start 1"));
    session.sendSignal(signalNumber);
    // The program catches these four and exits by itself with the number a shell would show:
    // SIGTERM is 15, so 143.
    EXPECT_EQ(session.waitForExit(), 128 + signalNumber) << signalNumber;
    EXPECT_FALSE(session.killedBySignal());
    expectTerminalGivenBack(session);
  }
}

// A crash, or one sent from outside, still gives the terminal back; the signal then ends the
// program as it would have, a core dump included. So does every other signal whose default is
// to end a program: a timer's, a user's, a file grown past its limit.
TEST(TerminalPlatform, ACrashGivesTheTerminalBackAndDiesByItsSignal) {
  // Each signal ends the program, so each one needs a session of its own.
  for (int signalNumber :
       {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGUSR1,
        SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    TerminalSession session(BCLBL_TERMINAL_PROBE);
    ASSERT_TRUE(session.waitForText("start 1"));
    session.sendSignal(signalNumber);
    EXPECT_EQ(session.waitForExit(), 128 + signalNumber) << signalNumber;
    // The exit number is 128 plus the signal here as well, so only this tells a death by the
    // signal from an ordinary exit with the same number.
    EXPECT_TRUE(session.killedBySignal()) << signalNumber;
    expectTerminalGivenBack(session);
  }
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  session.type("m");  // an exception nothing catches: abort
  EXPECT_EQ(session.waitForExit(), 128 + SIGABRT);
  EXPECT_TRUE(session.killedBySignal());
  expectTerminalGivenBack(session);
}

TEST(TerminalPlatform, ASignalWhileBusyGivesTheTerminalBackAtOnce) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  session.type("z");
  ASSERT_TRUE(session.waitForText("busy"));
  // The program is at work and not waiting for a key, so the signal has to take effect without the
  // next key wait.
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  expectTerminalGivenBack(session);
}

TEST(TerminalPlatform, ATerminalTypeItCannotDrawOnIsRefusedWithoutTouchingTheScreen) {
  const struct {
    // The first case sets no TERM at all, and the message then names an empty type.
    std::vector<std::string> environment;
    const char* message;
  } cases[] = {
      {{"LANG=C.UTF-8"}, "cannot use the terminal type \"\""},
      {{"TERM=no-such-terminal", "LANG=C.UTF-8"}, "cannot use the terminal type"},
      {{"TERM=dumb", "LANG=C.UTF-8"}, "cannot place the cursor on the terminal type \"dumb\""},
  };
  for (const auto& c : cases) {
    TerminalSession session(BCLBL_TERMINAL_PROBE, withEnvironment(c.environment));
    // No key is sent, so the refusal has to come at start-up and end the program by itself.
    EXPECT_EQ(session.waitForExit(), 2);
    EXPECT_NE(session.errorOutput().find(c.message), std::string::npos) << session.errorOutput();
    EXPECT_FALSE(session.alternateScreen());
    EXPECT_TRUE(session.modesGivenBack());
  }
}

TEST(TerminalPlatform, AHangUpEndsTheProgram) {
  TerminalSession session(BCLBL_TERMINAL_PROBE);
  ASSERT_TRUE(session.waitForText("start 1"));
  session.hangUp();
  // The terminal itself is gone after a hang-up, so only the exit status is checked, not the state
  // given back.
  EXPECT_EQ(session.waitForExit(), 128 + SIGHUP);
}

}  // namespace
}  // namespace testing_support
