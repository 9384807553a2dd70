// The entry screen of the real program in a terminal emulator: the message field holds what
// the operator typed, whatever else the terminal sends meanwhile, and shows it in every locale.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/entry_screen_probes.h"
#include "testing/scratch_folder.h"
#include "testing/terminal_session.h"

namespace {

using testing_support::messageField;
using testing_support::TemporaryFolder;
using testing_support::TerminalSession;

TerminalSession::Options entryOptions(const TemporaryFolder& folder,
                                      std::vector<std::string> environment) {
  TerminalSession::Options options;
  options.environment = std::move(environment);
  options.environment.push_back("BCLBL_LPT1=" + (folder.path / "lpt1.prn").string());
  options.workingDirectory = folder.path.string();
  return options;
}

/// From start-up to an empty entry screen for a 9-pin printer without a text line, with the
/// check-character menu's hot key `checkKey` and bar code size 1.
::testing::AssertionResult walkToTheEntryScreen(TerminalSession& session, const char* checkKey) {
  if (auto walked = testing_support::walkToThePrinterMenu(session); !walked)
    return walked;
  session.type("9");
  if (!session.waitForText("Don't Print a Text Line on Labels"))
    return ::testing::AssertionFailure() << "no text-line menu\n" << session.screenText();
  session.type(std::string("d") + checkKey + "1");
  if (!session.waitFor([&] { return testing_support::emptyEntryScreen(session); }))
    return ::testing::AssertionFailure() << "no entry screen\n" << session.screenText();
  return ::testing::AssertionSuccess();
}

// Replies a terminal sends when asked, each as one write: mode reports (of which the old
// reading typed Y and P or moved to End), attributes with a C1 CSI as UTF-8, a colour with a
// C1 OSC and ST, a cursor position report (once F3), the version string.
const char* const kReplies[] = {
    "\x1b[?2026;2$y",
    "\x1b[1;2$y",
    "\x1b[?12$p",
    "\x1b[3$p",
    "\x1b[4;2$y",
    "\xc2\x9b?64;1;2c",
    "\xc2\x9d"
    "11;rgb:0000/0000/0000\xc2\x9c",
    "\x1b[1;1R",
    "\x1bP>|xterm(388)\x1b\\",
    "\x1b]10;rgb:ffff/ffff/ffff\x07",
};

TEST(TerminalEntry, RepliesOfTheTerminalTypeNothingAndMoveNothing) {
  TemporaryFolder folder;
  TerminalSession session(BCLBL_PROGRAM,
                          entryOptions(folder, {"TERM=xterm-256color", "LANG=C.UTF-8"}));
  ASSERT_TRUE(walkToTheEntryScreen(session, "d"));
  session.type("A");
  ASSERT_TRUE(session.waitFor([&] { return messageField(session).starts_with("A "); }));
  for (const char* reply : kReplies)
    session.type(reply);
  session.type("B");

  ASSERT_TRUE(session.waitFor([&] { return messageField(session).find('B') != std::string::npos; }))
      << session.screenText();
  EXPECT_EQ(messageField(session), "AB" + std::string(48, ' ')) << session.screenText();
  EXPECT_EQ(session.cursorRow(), 8);
  EXPECT_EQ(session.cursorColumn(), 28) << "right after the B";
  EXPECT_EQ(session.bells(), 0) << "no key was refused either";
}

// The space mark where the locale has ∙ and where it has not: a typed space, a "." and a space
// as the check character (A, space, B, ".", C, G sum to 124, which is 38 modulo 43: the space)
// are three cells, the space's two alike and unlike the "." and the blank.
struct SpaceMarkCase {
  const char* what;
  std::vector<std::string> environment;
  char32_t spaceMark;
};

const SpaceMarkCase kSpaceMarkCases[] = {
    {"UTF-8", {"TERM=xterm-256color", "LANG=C.UTF-8"}, U'\u2219'},
    {"C locale, the terminal's bullet", {"TERM=screen", "LANG=C"}, U'\u00B7'},
    {"C locale, a terminal without line drawing", {"TERM=sun", "LANG=C"}, U'_'},
};

TEST(TerminalEntry, TheSpaceMarkIsNoCode39CharacterInAnyLocale) {
  for (const SpaceMarkCase& c : kSpaceMarkCases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder;
    TerminalSession session(BCLBL_PROGRAM, entryOptions(folder, c.environment));
    ASSERT_TRUE(walkToTheEntryScreen(session, "m"));
    session.type("A B.CG\r");
    ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:")) << session.screenText();
    auto glyphAt = [&](int column) { return session.cell(8, column).glyph; };
    EXPECT_EQ(glyphAt(26), U'A');
    EXPECT_EQ(glyphAt(27), c.spaceMark) << "the typed space";
    EXPECT_EQ(glyphAt(29), U'.');
    EXPECT_EQ(glyphAt(32), c.spaceMark) << "the check character";
    EXPECT_EQ(glyphAt(33), U' ');
  }
}

}  // namespace
