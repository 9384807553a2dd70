#include <algorithm>

#include <gtest/gtest.h>

#include "printer/print_job.h"
#include "testing/job_test_support.h"
#include "testing/printer_stream.h"
#include "testing/test_platform.h"

namespace printer {
namespace {

using menus::PrinterKind;
using testing_support::append;
using testing_support::Bytes;

constexpr platform::ErrorCode kOutOfPaper = platform::error_codes::kOutOfPaper;

// Five labels of the message A on a 9-pin printer at size 1, 372 bytes each. Within a label:
// ESC "3" 28 at 0, the text line at 3, ESC "3" 22 at 7, five graphics lines of 70 bytes from
// 10 (header 5, data 63, CR LF), ESC "3" 4 at 360, the space at 363, ESC "3" 74 at 366, the
// readable line at 369. The closing ESC "2" is at 1860.
constexpr std::size_t kLabelSize = 372;
constexpr std::size_t kLabel3 = 2 * kLabelSize;

Bytes fiveLabelJob() {
  Bytes label = testing_support::labelOfMessageA(PrinterKind::kNinePin);
  Bytes job;
  for (int count = 0; count < 5; ++count)
    job.insert(job.end(), label.begin(), label.end());
  append(job, {27, 50});
  return job;
}

// What the printer receives when the job is cut at byte `cut`, brought back in step with
// `completion`, and carried on from byte `resume` of the uncut job.
Bytes cutJob(const Bytes& job, std::size_t cut, const Bytes& completion, std::size_t resume) {
  Bytes bytes(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(cut));
  bytes.insert(bytes.end(), completion.begin(), completion.end());
  bytes.insert(bytes.end(), job.begin() + static_cast<std::ptrdiff_t>(resume), job.end());
  return bytes;
}

Bytes zerosThenLineEnd(std::size_t zeros) {
  Bytes bytes(zeros, 0);
  append(bytes, {13, 10});
  return bytes;
}

struct RetryRun {
  // Prints the job with the operator answering every failure with Retry.
  void print(const menus::LabelSettings& settings, int failures) {
    int trapped = 0;
    auto retry = [&](const platform::Failure&) { ++trapped; };
    platform::TestPlatform::RunEnd end =
        machine.run([&] { outcome = startPrintJob(machine, retry, settings, tables, "A", "", 5); });
    EXPECT_EQ(end, platform::TestPlatform::RunEnd::kExited);
    EXPECT_EQ(trapped, failures) << "a failure did not reach the trap";
  }

  platform::TestPlatform machine;
  code39::SymbologyTables tables = testing_support::loadedTables();
  PrintJobOutcome outcome = PrintJobOutcome::kIllegalCharacter;
};

TEST(Retry, PrintsTheCutLabelAgainAfterBringingThePrinterBackInStep) {
  const Bytes job = fiveLabelJob();
  Bytes header1630 = {1, 63, 0};
  const Bytes blankLine = zerosThenLineEnd(63);
  header1630.insert(header1630.end(), blankLine.begin(), blankLine.end());
  struct Case {
    const char* where;
    std::size_t cut;
    Bytes completion;
    std::size_t resume;
  } cases[] = {
      {"graphics data of label 3", kLabel3 + 10 + 5 + 10, zerosThenLineEnd(53), kLabel3},
      {"graphics header of label 3", kLabel3 + 10 + 2, header1630, kLabel3},
      {"line end of a graphics line", kLabel3 + 80 + 68, zerosThenLineEnd(0), kLabel3},
      {"between two graphics lines", kLabel3 + 80, {}, kLabel3},
      {"ESC 3 22 of label 3", kLabel3 + 8, {51, 22}, kLabel3},
      {"the text line of label 3", kLabel3 + 5, {13, 10}, kLabel3},
      {"between CR and LF of the text line", kLabel3 + 6, {10}, kLabel3},
      {"the first byte of label 3", kLabel3, {}, kLabel3},
      {"the readable line of label 5", 4 * kLabelSize + 370, {13, 10}, 4 * kLabelSize},
      {"the first byte of the closing ESC 2", 1860, {}, 1860},
      {"the 2 of the closing ESC 2", 1861, {50}, 1862},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RetryRun run;
    run.machine.capture().failAtByte(c.cut, kOutOfPaper);
    run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 1);
    EXPECT_EQ(run.outcome, PrintJobOutcome::kDone);
    EXPECT_EQ(run.machine.capture().bytes(), cutJob(job, c.cut, c.completion, c.resume));
    EXPECT_EQ(run.machine.capture().jobTitles().size(), 1u);
    EXPECT_EQ(run.machine.capture().finishedJobs(), 1);
  }
}

// A network printer that took bytes into its buffer and reset may have printed them or dropped
// them: Retry goes on from what it surely read, and the dialog's reason says, after the cause,
// which whole labels may print twice.
TEST(Retry, TheDialogSaysWhichLabelsMayPrintTwiceWhenThePrinterMayHaveDroppedBytes) {
  const Bytes job = fiveLabelJob();
  constexpr std::size_t kCut = kLabel3 + 25;
  const std::string failed = "captured printer failed at byte " + std::to_string(kCut);
  const std::string dropped = " may print twice: the printer may have dropped ";
  struct Case {
    std::uint64_t unread;
    std::string reason;
  } cases[] = {
      {0, failed},
      {kLabelSize - 25 - 1, failed},
      {kLabelSize - 25, failed + "; label 3" + dropped + "it unread"},
      {2 * kLabelSize, failed + "; labels 3 to 4" + dropped + "them unread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unread);
    platform::TestPlatform machine;
    code39::SymbologyTables tables;
    code39::loadPatternTable(tables);
    code39::loadCheckCharacterSet(tables);
    machine.capture().failAtByte(kCut, kOutOfPaper);
    machine.capture().mayHaveUnreadAtFailure(c.unread);
    std::vector<std::string> reasons;
    auto retry = [&](const platform::Failure& failure) { reasons.push_back(failure.detail()); };
    machine.run([&] {
      startPrintJob(machine, retry, testing_support::settingsFor(PrinterKind::kNinePin, 1), tables,
                    "A", "", 5);
    });
    EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
    // Label 3 goes again, so that none is lost if the printer dropped the rest, after bytes
    // that bring it back in step wherever it stopped between what it surely read and what it
    // may have: the exact resync when the two agree.
    const Bytes& sent = machine.capture().bytes();
    const std::size_t resumedAt = sent.size() - (job.size() - kLabel3);
    ASSERT_GE(resumedAt, kCut);
    EXPECT_EQ(testing_support::prefix(sent, kCut), testing_support::prefix(job, kCut));
    EXPECT_TRUE(std::equal(job.begin() + kLabel3, job.end(), sent.begin() + resumedAt));
    const Bytes completion(sent.begin() + kCut, sent.begin() + resumedAt);
    if (c.unread == 0) {
      const Bytes label = testing_support::labelOfMessageA(PrinterKind::kNinePin);
      EXPECT_EQ(completion, testing_support::resyncAfter(label, kCut % kLabelSize));
    }
    for (std::size_t stopped = kCut; stopped <= std::min(kCut + c.unread, job.size()); ++stopped) {
      testing_support::PrinterReading printer;
      printer.read(job, 0, stopped);
      printer.read(completion, 0, completion.size());
      EXPECT_TRUE(printer.inStep()) << "stopped at byte " << stopped;
    }
  }
}

// A printer that stalls with bytes still in the channel, and reads them while its dialog is
// answered: Retry goes on after the last byte the channel held, however far the printer has
// read of them by the time the program looks.
TEST(Retry, AStalledPrinterThatReadsOnWhileLookedAtGoesOnAfterWhatTheChannelHeld) {
  const Bytes job = fiveLabelJob();
  constexpr std::size_t kStall = kLabel3 + 10 + 5 + 10;
  constexpr std::size_t kLabel4 = 3 * kLabelSize;
  struct Case {
    const char* where;
    std::size_t held;
    std::size_t readPerLook;
    Bytes completion;
    std::size_t resume;
  } cases[] = {
      {"held up to the same place in label 4", kLabelSize, 1, zerosThenLineEnd(53), kLabel4},
      {"held into ESC 3 22 of label 4", kLabel4 + 8 - kStall, 40, {51, 22}, kLabel4},
      {"held up to the first byte of label 5", 4 * kLabelSize - kStall, 100, {}, 4 * kLabelSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RetryRun run;
    run.machine.capture().stallAtByte(kStall, c.held, c.readPerLook);
    run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 1);
    EXPECT_EQ(run.outcome, PrintJobOutcome::kDone);
    EXPECT_EQ(run.machine.capture().bytes(), cutJob(job, kStall + c.held, c.completion, c.resume));
  }
}

// A network printer that reset with bytes it may not have read, and fails again on the next
// connection: the second cut is found where the printer is, whether it dropped those bytes
// or kept them. Here it dropped them, and every label prints whole once after its cut.
TEST(Retry, AFailureAfterAPrinterMayHaveDroppedBytesIsFoundWhereThePrinterIs) {
  const Bytes label = testing_support::labelOfMessageA(PrinterKind::kNinePin);
  for (const std::size_t secondCut : {4 * kLabelSize + 30, 4 * kLabelSize + 200}) {
    SCOPED_TRACE(secondCut);
    RetryRun run;
    run.machine.capture().failAtByte(kLabel3 + 25, platform::error_codes::kDeviceTimeout);
    run.machine.capture().mayHaveUnreadAtFailure(kLabelSize);
    run.machine.capture().failAtByte(secondCut, kOutOfPaper);
    run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 2);
    int cuts = 0;
    EXPECT_EQ(testing_support::misprintIn(run.machine.capture().bytes(), label, 5, &cuts), "");
    EXPECT_EQ(cuts, 2);
  }
}

// A network printer that reset with labels 3 and 4 perhaps unread, and then fails again: the
// next failures still say which of those may print twice until the printer surely has them
// again. Counted over what is sent, the tries after the first begin at byte kCut.
TEST(Retry, LabelsThatMayPrintTwiceAreSaidAgainUntilThePrinterSurelyHasThem) {
  constexpr std::size_t kCut = kLabel3 + 25;
  const std::string twice = " may print twice: the printer may have dropped ";
  const std::string labels3To4 = "; labels 3 to 4" + twice + "them unread";
  const std::string label4 = "; label 4" + twice + "it unread";
  const auto failedAt = [](std::size_t byte) {
    return "captured printer failed at byte " + std::to_string(byte);
  };
  struct Case {
    const char* what;
    std::vector<std::size_t> laterCuts;
    std::vector<std::string> reasons;
  } cases[] = {
      {"a new connection refused: nothing sent",
       {kCut, kCut},
       {failedAt(kCut) + labels3To4, failedAt(kCut) + labels3To4, failedAt(kCut) + labels3To4}},
      // The blanks that bring the printer in step are fewer than 300 bytes: the cut falls in
      // label 4, once label 3 is read again.
      {"label 3 read again",
       {kCut + kLabelSize + 300},
       {failedAt(kCut) + labels3To4, failedAt(kCut + kLabelSize + 300) + label4}},
      {"labels 3 and 4 read again",
       {kCut + 3 * kLabelSize},
       {failedAt(kCut) + labels3To4, failedAt(kCut + 3 * kLabelSize)}},
  };
  const Bytes label = testing_support::labelOfMessageA(PrinterKind::kNinePin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetryRun run;
    run.machine.capture().failAtByte(kCut, kOutOfPaper);
    run.machine.capture().mayHaveUnreadAtFailure(2 * kLabelSize);
    for (const std::size_t cut : c.laterCuts)
      run.machine.capture().failAtByte(cut, kOutOfPaper);
    std::vector<std::string> reasons;
    auto retry = [&](const platform::Failure& failure) { reasons.push_back(failure.detail()); };
    run.machine.run([&] {
      startPrintJob(run.machine, retry, testing_support::settingsFor(PrinterKind::kNinePin, 1),
                    run.tables, "A", "", 5);
    });
    EXPECT_EQ(reasons, c.reasons);
    // The printer dropped what it may have had: every label whole after its cuts.
    EXPECT_EQ(testing_support::misprintIn(run.machine.capture().bytes(), label, 5), "");
  }
}

TEST(Retry, AFailureWhileBringingThePrinterBackInStepSendsTheRestOfIt) {
  const Bytes job = fiveLabelJob();
  RetryRun run;
  const std::size_t cut = kLabel3 + 10 + 5 + 10;
  run.machine.capture().failAtByte(cut, kOutOfPaper);
  run.machine.capture().failAtByte(cut + 20, platform::error_codes::kDeviceTimeout);
  run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 2);
  EXPECT_EQ(run.machine.capture().bytes(), cutJob(job, cut, zerosThenLineEnd(53), kLabel3));
}

TEST(Retry, TwoFailuresInOneJobEachPrintTheirLabelAgain) {
  const Bytes job = fiveLabelJob();
  RetryRun run;
  run.machine.capture().failAtByte(kLabelSize + 3, kOutOfPaper);
  // ESC "3" 74 of label 5, counted over what was sent: 3 bytes of label 2 went out twice.
  const std::size_t secondCut = 4 * kLabelSize + 3 + 366;
  run.machine.capture().failAtByte(secondCut, kOutOfPaper);
  run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 2);
  Bytes expected = cutJob(job, kLabelSize + 3, {}, kLabelSize);
  expected = cutJob(expected, secondCut, {}, 4 * kLabelSize + 3);
  EXPECT_EQ(run.machine.capture().bytes(), expected);
}

TEST(Retry, TheOpeningEscTwoOfATextOnlyJobIsCompletedOnce) {
  for (std::size_t cut : {0u, 1u}) {
    SCOPED_TRACE(cut);
    RetryRun run;
    run.machine.capture().failAtByte(cut, kOutOfPaper);
    run.print(testing_support::settingsFor(PrinterKind::kNinePin, menus::kLabelsWithoutBarCodes),
              1);
    Bytes label = {32, 32, 13, 10, 32, 13, 10, 32, 13, 10, 65, 13, 10, 32, 13, 10, 32, 13, 10};
    Bytes expected = {27, 50};
    for (int count = 0; count < 5; ++count)
      expected.insert(expected.end(), label.begin(), label.end());
    EXPECT_EQ(run.machine.capture().bytes(), expected);
  }
}

TEST(Retry, ASpoolerGetsTheWholeJobAgain) {
  const Bytes job = fiveLabelJob();
  RetryRun run;
  run.machine.capture().setSpoolsWholeJobs(true);
  const std::size_t cut = kLabel3 + 100;
  run.machine.capture().failAtByte(cut, kOutOfPaper);
  run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 1);
  EXPECT_EQ(run.machine.capture().bytes(), cutJob(job, cut, {}, 0));
  EXPECT_EQ(run.machine.capture().jobTitles(), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(run.machine.capture().finishedJobs(), 1);
}

TEST(Retry, AJobThatFailsAtItsEndIsFinishedAgainOrSpooledAgain) {
  const Bytes job = fiveLabelJob();
  for (bool spools : {false, true}) {
    SCOPED_TRACE(spools);
    RetryRun run;
    run.machine.capture().setSpoolsWholeJobs(spools);
    run.machine.capture().failNextFinish(platform::error_codes::kDeviceFault);
    run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), 1);
    Bytes expected = job;
    if (spools)
      expected.insert(expected.end(), job.begin(), job.end());
    EXPECT_EQ(run.machine.capture().bytes(), expected);
    EXPECT_EQ(run.machine.capture().finishedJobs(), 1);
    EXPECT_EQ(run.machine.capture().jobTitles().size(), spools ? 2u : 1u);
  }
}

}  // namespace
}  // namespace printer

namespace printer {
namespace {

// SIGTERM, or SIGHUP from a terminal that went away, in the middle of a label: the printer gets
// what brings it back in step, and nothing more, before the program ends with 128 + 15.
TEST(Retry, ASignalThatEndsTheProgramBringsThePrinterBackInStepFirst) {
  const Bytes job = fiveLabelJob();
  const struct {
    const char* where;
    std::size_t cut;
    Bytes completion;
  } cases[] = {
      {"graphics data of label 3", kLabel3 + 10 + 5 + 10, zerosThenLineEnd(53)},
      {"ESC 3 22 of label 3", kLabel3 + 8, {51, 22}},
      {"the text line of label 3", kLabel3 + 5, {13, 10}},
      {"the first byte of label 3", kLabel3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    RetryRun run;
    run.machine.capture().endAtByte(c.cut, 15);
    int trapped = 0;
    auto trap = [&](const platform::Failure&) { ++trapped; };
    const menus::LabelSettings settings = testing_support::settingsFor(PrinterKind::kNinePin, 1);
    EXPECT_EQ(run.machine.run(
                  [&] { startPrintJob(run.machine, trap, settings, run.tables, "A", "", 5); }),
              platform::TestPlatform::RunEnd::kExited);
    EXPECT_EQ(trapped, 0) << "the dialog opened for a program that ends";
    EXPECT_EQ(run.machine.exitStatus(), 128 + 15);
    Bytes expected(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(c.cut));
    expected.insert(expected.end(), c.completion.begin(), c.completion.end());
    EXPECT_EQ(run.machine.capture().bytes(), expected);
    EXPECT_EQ(run.machine.capture().bytesBeforeEnd(), c.completion.size());
    EXPECT_EQ(run.machine.capture().finishedJobs(), 0);
  }
}

}  // namespace
}  // namespace printer
