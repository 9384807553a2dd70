// The real programs on a CUPS queue whose server lets a job down: a job counts only once the
// server has answered its document with success. bclbl-print ends with status 1 and the
// server's reason; bclbl opens the printer dialog, and after Retry the server holds the job
// once.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/entry_screen_probes.h"
#include "testing/ipp_stand_in_server.h"
#include "testing/scratch_folder.h"
#include "testing/terminal_session.h"

namespace {

using testing_support::IppFault;
using testing_support::IppFaultKind;
using testing_support::IppFaultStep;
using testing_support::StandInIppServer;
using testing_support::TemporaryFolder;
using testing_support::TerminalSession;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct PrintEnd {
  int status = -1;
  std::string errors;
};

/// Runs bclbl-print with `arguments` (shell words) and LPT1 on `lpt1`, with libcups pointed
/// at `server`.
PrintEnd printRun(const TemporaryFolder& folder, const std::string& server, const std::string& lpt1,
                  const std::string& arguments) {
  const std::filesystem::path errors = folder.path / "errors.txt";
  const std::string command = "CUPS_SERVER=" + server + " " BCLBL_PRINT_PROGRAM " -o '" + lpt1 +
                              "' " + arguments + " 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(errors)};
}

/// What the same run writes into a capture file.
std::string capturedRun(const std::string& arguments) {
  TemporaryFolder folder;
  const std::filesystem::path capture = folder.path / "run.prn";
  const PrintEnd end = printRun(folder, "127.0.0.1:1", capture.string(), arguments);
  EXPECT_EQ(end.status, 0) << end.errors;
  return fileText(capture);
}

const char* const kRun = "--count 20 --serial ABC0001:ABC0002";

// Wherever the server lets the run down, the run fails with the server's reason, and the job
// that was created is cancelled; never status 0 for a job the server did not confirm.
TEST(CupsFailure, BclblPrintEndsWithStatusOneAndTheServersReason) {
  struct Case {
    const char* name;
    IppFault fault;
    const char* reason;  // empty: whatever the transport says
  };
  const Case cases[] = {
      {"closed after Create-Job", {IppFaultStep::kAfterCreateJob, IppFaultKind::kClose}, ""},
      {"reset inside the document", {IppFaultStep::kInsideDocument, IppFaultKind::kReset}, ""},
      {"closed before the answer", {IppFaultStep::kBeforeDocumentAnswer, IppFaultKind::kClose}, ""},
      {"an error with an escape in its words",
       {.step = IppFaultStep::kBeforeDocumentAnswer,
        .kind = IppFaultKind::kErrorAnswer,
        .errorMessage = "spool \x1b[2Jfull"},
       "server-error-internal-error: spool \\e[2Jfull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInIppServer server(c.fault);
    TemporaryFolder folder;

    const PrintEnd end = printRun(folder, server.address(), "cups:labels", kRun);

    EXPECT_EQ(end.status, 1) << end.errors;
    EXPECT_NE(end.errors.find("CUPS queue labels on " + server.address()), std::string::npos)
        << end.errors;
    EXPECT_NE(end.errors.find(c.reason), std::string::npos) << end.errors;
    EXPECT_EQ(end.errors.find("Success"), std::string::npos) << end.errors;
    EXPECT_EQ(end.errors.find('\x1b'), std::string::npos) << "raw escape on stderr";
    EXPECT_TRUE(server.acceptedDocuments().empty());
    ASSERT_TRUE(server.waitForCancels(server.createdJobs().size()));
    EXPECT_EQ(server.cancelledJobs(), server.createdJobs());
  }
}

// Under --wait the run submits the whole job anew once the server is well: one job whole.
TEST(CupsFailure, BclblPrintWaitingSendsTheWholeJobOnceTheServerIsWell) {
  StandInIppServer server({IppFaultStep::kInsideDocument, IppFaultKind::kClose});
  TemporaryFolder folder;
  auto run = std::async(std::launch::async, [&] {
    return printRun(folder, server.address(), "cups:labels", std::string("--wait 60 ") + kRun);
  });
  ASSERT_TRUE(server.waitForCancels(1)) << "the first try was never cancelled";
  server.heal();
  const PrintEnd end = run.get();

  EXPECT_EQ(end.status, 0) << end.errors;
  const std::vector<std::string> accepted = server.acceptedDocuments();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(accepted[0] == capturedRun(kRun)) << accepted[0].size() << " bytes arrived";
  EXPECT_EQ(server.cancelledJobs(), std::vector<int>{1});
  EXPECT_EQ(server.createdJobs(), (std::vector<int>{1, 2}));
}

constexpr const char* kDialogText = "PRINTER DOES NOT RESPOND -- (R)-Retry  (A)-Abort";

TerminalSession::Options bclblOn(const std::string& lpt1, const std::string& server) {
  TerminalSession::Options options;
  options.environment.push_back("BCLBL_LPT1=" + lpt1);
  options.environment.push_back("CUPS_SERVER=" + server);
  return options;
}

/// Twenty labels of one message on a 9-pin printer, typed from the title screen on.
void printTwentyLabels(TerminalSession& session) {
  ASSERT_TRUE(testing_support::walkToThePrinterMenu(session));
  session.type("9");
  ASSERT_TRUE(session.waitForText("Print a Text Line on Labels"));
  session.type("dd1");
  ASSERT_TRUE(session.waitFor([&] { return testing_support::emptyEntryScreen(session); }));
  session.type("CUPS-20\r");
  ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
  session.type("20\r");
}

// bclbl in a terminal: the server has the whole document and closes instead of answering.
// The dialog opens; Retry, once the server is well, queues the job whole, once.
TEST(CupsFailure, BclblOpensTheDialogAndRetryQueuesTheJobOnce) {
  TemporaryFolder folder;
  const std::filesystem::path capture = folder.path / "clean.prn";
  {
    TerminalSession clean(BCLBL_PROGRAM, bclblOn(capture.string(), "127.0.0.1:1"));
    printTwentyLabels(clean);
    ASSERT_TRUE(clean.waitFor([&] { return testing_support::emptyEntryScreen(clean); }));
  }
  const std::string expected = fileText(capture);
  ASSERT_FALSE(expected.empty());

  StandInIppServer server({IppFaultStep::kBeforeDocumentAnswer, IppFaultKind::kClose});
  TerminalSession session(BCLBL_PROGRAM, bclblOn("cups:labels", server.address()));
  const int bellsBefore = session.bells();
  printTwentyLabels(session);
  ASSERT_TRUE(session.waitFor([&] {
    return session.bells() > bellsBefore &&
           session.screenText().find(kDialogText) != std::string::npos;
  })) << session.screenText();
  EXPECT_NE(session.screenText().find("CUPS queue labels on"), std::string::npos)
      << session.screenText();
  EXPECT_TRUE(server.acceptedDocuments().empty());
  ASSERT_TRUE(server.waitForCancels(1));

  server.heal();
  session.type("r");

  ASSERT_TRUE(session.waitFor([&] { return testing_support::emptyEntryScreen(session); }))
      << session.screenText();
  const std::vector<std::string> accepted = server.acceptedDocuments();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(accepted[0] == expected) << accepted[0].size() << " of " << expected.size();
  EXPECT_EQ(server.cancelledJobs(), std::vector<int>{1});
  EXPECT_EQ(server.createdJobs(), (std::vector<int>{1, 2}));
}

}  // namespace
