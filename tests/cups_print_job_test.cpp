/*
 * Sends print jobs through the CUPS port to a test server and checks that a listener behind the
 * queue receives the right bytes, once per job. Nothing spells out the expected stream: the same
 * order is printed again on a plain test platform, whose captured bytes are the reference. Both
 * ways go through one helper that runs the job under the error trap, so the two differ only in the
 * printer port. The fixture supplies the server, the listener and the queue, and the tests wait
 * for delivery before they read what arrived.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/error_trap.h"
#include "code39/symbology_tables.h"
#include "lpt1/cups_printer_port.h"
#include "menus/label_settings.h"
#include "printer/print_job.h"
#include "screen/screen_kit.h"
#include "testing/cups_test_server.h"
#include "testing/test_platform.h"

namespace {

using platform::TestPlatform;
using testing_support::JobRecord;

/// The test platform with LPT1 on a CUPS queue, and a hook that runs once when the program
/// next waits for a key (the printer dialog does), before the scripted key arrives.
class CupsTestPlatform : public TestPlatform {
 public:
  explicit CupsTestPlatform(std::string queue) : port_(std::move(queue)) {}

  platform::PrinterPort& printer() override { return port_; }
  platform::Key waitKey() override {
    if (beforeKey) {
      // The hook is emptied before it is called, so a second wait, even one made from inside the
      // hook, goes straight to the scripted keys.
      std::exchange(beforeKey, nullptr)();
    }
    return TestPlatform::waitKey();
  }

  std::function<void()> beforeKey;

 private:
  lpt1::CupsPrinterPort port_;
};

struct JobOrder {
  const char* name;
  menus::PrinterKind printerKind;
  menus::BarCodeSize barCodeSize;
  std::string barCodeMessage;
  std::string textLine;
  std::int16_t labelCount;
};

menus::LabelSettings settingsOf(const JobOrder& order) {
  menus::LabelSettings settings;
  settings.printerKind = order.printerKind;
  settings.barCodeSize = order.barCodeSize;
  return settings;
}

code39::SymbologyTables loadedTables() {
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  return tables;
}

/// Runs the print job on `machine`; says how the run ended.
TestPlatform::RunEnd print(TestPlatform& machine, const JobOrder& order) {
  screen::ScreenColours colours;
  code39::SymbologyTables tables = loadedTables();
  // Starts as a failure value: if the run ends before startPrintJob returns, the kDone check below
  // fails instead of passing by default.
  printer::PrintJobOutcome outcome = printer::PrintJobOutcome::kIllegalCharacter;
  auto trap = [&](const platform::Failure& failure) { app::errorTrap(machine, colours, failure); };
  TestPlatform::RunEnd end = machine.run([&] {
    outcome = printer::startPrintJob(machine, trap, settingsOf(order), tables, order.barCodeMessage,
                                     order.textLine, order.labelCount);
  });
  EXPECT_EQ(outcome, printer::PrintJobOutcome::kDone);
  return end;
}

/// The bytes the same job sends to a captured printer.
std::string capturedJob(const JobOrder& order) {
  TestPlatform machine;
  EXPECT_EQ(print(machine, order), TestPlatform::RunEnd::kExited);
  const auto& bytes = machine.capture().bytes();
  return std::string(bytes.begin(), bytes.end());
}

using CupsPrintJobTest = testing_support::CupsTest;

TEST_F(CupsPrintJobTest, BarCodeAndTextOnlyJobsReachThePrinterByteForByte) {
  const JobOrder orders[] = {
      {"bar code", menus::PrinterKind::kTwentyFourPin, 5, "CUPS-2026", "Shelf 12", 20},
      {"text only", menus::PrinterKind::kNinePin, menus::kLabelsWithoutBarCodes, "NO BARS",
       "Text only", 3},
  };
  // One machine, and so one port, serves both jobs: the second must go out as a job of its own
  // after the first.
  CupsTestPlatform machine(kTestQueue);
  for (const JobOrder& order : orders) {
    SCOPED_TRACE(order.name);
    EXPECT_EQ(print(machine, order), TestPlatform::RunEnd::kExited) << "a printer dialog opened";
  }

  ASSERT_TRUE(listener.waitForJobs(2)) << server.logTail();
  std::vector<std::string> delivered = listener.jobs();
  // An assertion, not an expectation, because the loop below indexes both entries.
  ASSERT_EQ(delivered.size(), 2u);
  for (std::size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(orders[index].name);
    std::string expected = capturedJob(orders[index]);
    // Without this, two empty streams would compare equal and the test would pass with nothing
    // printed.
    ASSERT_FALSE(expected.empty());
    // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes instead of dumping
    // printer bytes.
    EXPECT_TRUE(delivered[index] == expected)
        << delivered[index].size() << " bytes arrived of " << expected.size();
  }
  ASSERT_TRUE(server.waitUntilIdle(kTestQueue));
  std::vector<JobRecord> jobs = server.jobs(kTestQueue);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].title, "bclbl: CUPS-2026");
  EXPECT_EQ(jobs[1].title, "bclbl: NO BARS");
}

TEST_F(CupsPrintJobTest, RetryAfterTheServerComesBackQueuesTheWholeJobOnce) {
  const JobOrder order = {"retry", menus::PrinterKind::kNinePin, 3, "RETRY", "Once", 5};
  CupsTestPlatform machine(kTestQueue);
  server.stop();
  // Stays in place if the hook is not run; otherwise start() overwrites it, with an empty string
  // on success.
  std::string restartTrouble = "the printer dialog did not open";
  // The server comes back only while the dialog waits, after the first attempt has failed and
  // before the "r" for Retry is delivered.
  machine.beforeKey = [&] { restartTrouble = server.start(); };
  machine.type("r");

  EXPECT_EQ(print(machine, order), TestPlatform::RunEnd::kExited);

  ASSERT_EQ(restartTrouble, "");
  EXPECT_EQ(machine.burstsLeft(), 0u) << "Retry was never asked for";
  ASSERT_TRUE(listener.waitForJobs(1)) << server.logTail();
  ASSERT_TRUE(server.waitUntilIdle(kTestQueue));
  std::vector<JobRecord> jobs = server.jobs(kTestQueue);
  // One job record and, below, one delivery equal to the whole capture: the failed attempt left
  // neither a second job nor a partial one.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
  std::vector<std::string> delivered = listener.jobs();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0] == capturedJob(order)) << delivered[0].size() << " bytes arrived";
}

}  // namespace
