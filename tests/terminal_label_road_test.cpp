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
#include "testing/preview_runs.h"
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

/// The program in a folder of the test's own, LPT1 going to the file `capture` there, on stock
/// of the pitch that BCLBL_PITCH gives.
struct CaptureRun {
  explicit CaptureRun(const std::string& pitch) : session(BCLBL_PROGRAM, options(pitch)) {}

  TerminalSession::Options options(const std::string& pitch) const {
    TerminalSession::Options given;
    given.environment.push_back("BCLBL_LPT1=" + capture.string());
    given.environment.push_back("BCLBL_PITCH=" + pitch);
    given.workingDirectory = folder.path.string();
    return given;
  }

  TemporaryFolder folder;
  std::filesystem::path capture = folder.path / "lpt1.prn";
  TerminalSession session;
};

TEST(TerminalLabelRoad, TwoJobsWithOtherSettingsReachTheCaptureFileWhole) {
  // Empty is unset: each label its own height, byte for byte.
  CaptureRun run("");
  TerminalSession& session = run.session;
  const std::filesystem::path& capture = run.capture;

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

// The operator looks at the capture file between jobs, then moves it aside or removes it: the
// next job goes to the file the path names when the job starts, never into the one that left.
TEST(TerminalLabelRoad, AJobAfterTheCaptureFileWasMovedOrRemovedLandsInANewFile) {
  CaptureRun run("");
  TerminalSession& session = run.session;
  const std::filesystem::path& capture = run.capture;
  const std::filesystem::path movedAside = run.folder.path / "yesterday.prn";

  ASSERT_TRUE(walkToThePrinterMenu(session));
  session.type("2dd1");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  const auto printOne = [&](const std::string& message) {
    session.type(message + "\r");
    ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
    session.type("\r");
    ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  };
  const auto jobOf = [](const std::string& message) {
    return testing_support::sizeOneJob(testing_support::kTwentyFourPin, "  ", message,
                                       "*" + message + "*", 1);
  };

  printOne("A1");
  std::filesystem::rename(capture, movedAside);
  printOne("B2");
  EXPECT_EQ(fileBytes(movedAside), jobOf("A1")) << "the file moved aside keeps its own job";
  EXPECT_EQ(fileBytes(capture), jobOf("B2")) << "a new file at the path has the next job";

  std::filesystem::remove(capture);
  printOne("C3");
  EXPECT_EQ(fileBytes(capture), jobOf("C3")) << "the job after a removal is not lost";

  session.type("\x1b");
  ASSERT_TRUE(session.waitForText("9-Pin Printer"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("\x1b\x1b");
  EXPECT_EQ(session.waitForExit(), 0);
}

// On 36 mm stock (255.12 units of 1/180 in on 24 pins) each label as bclbl-preview draws it is
// a page of its share of the stock, and label k of the session starts within half a unit of k
// pitches, over two jobs at sizes that fit it. A size 5 label, 1.53 in, does not: its job sends
// nothing and the screen says why.
TEST(TerminalLabelRoad, LabelsOnStockOfAPitchArePagesOfThePitchInThePreview) {
  if (!preview::testing::haveTool("pdfinfo"))
    GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  CaptureRun run("36mm");
  TerminalSession& session = run.session;
  const std::filesystem::path& capture = run.capture;

  ASSERT_TRUE(walkToThePrinterMenu(session));
  session.type("2dd1");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  session.type("A1\r");
  ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
  session.type("3\r");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  const std::size_t firstJob = fileBytes(capture).size();

  for (const char* size : {"5", "4"}) {
    session.type("\x1b");
    ASSERT_TRUE(session.waitForText("9-Pin Printer"));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    session.type(std::string("2dd") + size);
    ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
    session.type("B2\r");
    ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
    session.type("2\r");
    if (std::string(size) == "5") {
      ASSERT_TRUE(session.waitForText(
          "A SIZE 5 LABEL IS 1.53 IN TALL, THE PITCH 1.42 IN! -- PRESS ANY KEY"));
      EXPECT_TRUE(session.cell(19, 7).blink);
      EXPECT_EQ(fileBytes(capture).size(), firstJob) << "nothing sent";
      ASSERT_TRUE(session.waitUntilWaitingForKey());
      session.type("x");
    }
    ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  }
  session.type("\x1b");
  ASSERT_TRUE(session.waitForText("9-Pin Printer"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("\x1b\x1b");
  EXPECT_EQ(session.waitForExit(), 0);

  const std::string pdf = (run.folder.path / "labels.pdf").string();
  ASSERT_EQ(std::system((std::string(BCLBL_PREVIEW_PROGRAM) + " " + capture.string() + " -o " +
                         pdf + " 2>/dev/null")
                            .c_str()),
            0);
  const std::vector<preview::testing::PageSize> pages = preview::testing::pageSizes(pdf);
  ASSERT_EQ(pages.size(), 3u + 2);
  constexpr double kPitchPoints = 36 / 25.4 * 72;
  // Half of the printer's unit, and what pdfinfo's two places may lose on each page.
  constexpr double kHalfUnitPoints = 72 * 0.5 / 180;
  double top = 0;
  for (std::size_t label = 0; label < pages.size(); ++label) {
    top += pages[label].height;
    EXPECT_NEAR(top, (label + 1) * kPitchPoints, kHalfUnitPoints + 0.005 * (label + 1))
        << "label " << label;
  }
}

}  // namespace
