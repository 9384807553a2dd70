// The real program in a terminal emulator along the road of two label jobs, with LPT1 going
// to a capture file of the test's own.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/code_page_437.h"
#include "testing/entry_screen_probes.h"
#include "testing/label_bytes.h"
#include "testing/scratch_folder.h"
#include "testing/terminal_session.h"

namespace {

using testing_support::Bytes;
using testing_support::fileBytes;
using testing_support::TemporaryFolder;
using testing_support::TerminalSession;

using testing_support::emptyEntryScreen;
using testing_support::messageField;
using testing_support::walkToThePrinterMenu;

TEST(TerminalLabelRoad, TwoJobsWithOtherSettingsReachTheCaptureFileWhole) {
  TemporaryFolder folder;
  std::filesystem::path capture = folder.path / "lpt1.prn";
  TerminalSession::Options options;
  options.environment.push_back("BCLBL_LPT1=" + capture.string());
  options.workingDirectory = folder.path.string();
  TerminalSession session(BCLBL_PROGRAM, options);

  ASSERT_TRUE(walkToThePrinterMenu(session));
  session.type("2");
  ASSERT_TRUE(session.waitForText("Print a Text Line on Labels"));
  session.type("pm1");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));

  // A scanner's burst: the message and Enter at once; the check character shows at once.
  session.type("abc\r");
  ASSERT_TRUE(session.waitFor([&] { return messageField(session).starts_with("ABCX "); }));
  session.type("Lot 7\r");
  ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
  session.type("3\r");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));

  // Other settings: back to the menus, 9 pins, no text line, no check character.
  session.type("\x1b");
  ASSERT_TRUE(session.waitForText("9-Pin Printer"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("9");
  ASSERT_TRUE(session.waitForText("Don't Print a Text Line on Labels"));
  session.type("dd1");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  session.type("cab3\r");
  ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
  session.type("\r");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));

  // Escape to the menus, then twice in the printer menu: Quit/DOS.
  session.type("\x1b");
  ASSERT_TRUE(session.waitForText("9-Pin Printer"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("\x1b");
  ASSERT_TRUE(session.waitFor([&] { return session.cell(10, 61).background == 5; }))
      << "the highlight on Quit/DOS";
  session.type("\x1b");
  EXPECT_EQ(session.waitForExit(), 0);

  Bytes expected =
      testing_support::sizeOneJob(testing_support::kTwentyFourPin, "Lot 7", "ABCX", "*ABCX*", 3);
  Bytes second = testing_support::sizeOneJob(testing_support::kNinePin, "  ", "CAB3", "*CAB3*", 1);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(fileBytes(capture), expected);
}

}  // namespace
