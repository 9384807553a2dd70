// Whole runs in which the printer stops in the middle of a job: the captured stream must hold
// every label once, the cut one cut, the bytes that bring the printer back in step, and then
// the cut label whole.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/code_page_437.h"
#include "testing/printer_stream.h"
#include "testing/test_names.h"
#include "testing/test_platform.h"

namespace {

using platform::Key;
using platform::TestPlatform;
using RunEnd = platform::TestPlatform::RunEnd;
using testing_support::append;
using testing_support::Bytes;
using testing_support::describe;
using testing_support::graphicsLineStart;
using testing_support::insideGraphicsLine;
using testing_support::prefix;
using testing_support::resyncAfter;

constexpr platform::ErrorCode kPrinterCodes[] = {24, 25, 27, 57};

// The resync the runs below are held against, itself held against a label worked out by hand
// from the ESC/P commands: bit-image data bytes of 13 and 27 are dots, not a line end or a
// command, and a cut command is completed with its own bytes.
TEST(ResyncExpectation, CompletesWhatTheCutLeftOpenAsAnEscpPrinterReadsIt) {
  const Bytes label = {
      27,  '3', 24,                            // 0: ESC "3" 24
      'A', 'B', 13, 10,                        // 3: a text line
      27,  '*', 1,  2,  0, 13, 27, 13, 10,     // 7: two 8-dot columns
      27,  '*', 33, 1,  0, 1,  2,  3,  13, 10  // 16: one 24-dot column of three bytes
  };
  const struct {
    std::size_t taken;
    Bytes resync;
    const char* cut;
  } cases[] = {
      {0, {}, "before the label"},
      {1, {'3', 24}, "after the ESC of ESC \"3\""},
      {2, {24}, "before its n"},
      {3, {}, "after ESC \"3\" n"},
      {4, {13, 10}, "inside the text"},
      {6, {10}, "after the text's CR"},
      {7, {}, "after the text's line end"},
      {8, {'*', 1, 2, 0, 0, 0, 13, 10}, "after the ESC of a bit image"},
      {10, {2, 0, 0, 0, 13, 10}, "after its density"},
      {12, {0, 0, 13, 10}, "after its header"},
      {13, {0, 13, 10}, "after a data byte of 13"},
      {14, {13, 10}, "after a data byte of 27, the last"},
      {15, {13, 10}, "after its CR"},
      {16, {}, "after its line end"},
      {22, {0, 0, 13, 10}, "inside a 24-dot column"},
      {26, {}, "after the label"},
  };
  for (const auto& cut : cases)
    EXPECT_EQ(resyncAfter(label, cut.taken), cut.resync) << "a cut " << cut.cut;
  EXPECT_EQ(graphicsLineStart(label, 0), 7u);
  EXPECT_EQ(graphicsLineStart(label, 1), 16u);
}

/// A job as the operator asks for it: the menu hot keys, the keys of the entry screen and the
/// label count.
struct JobScript {
  const char* name;
  const char* menuKeys;
  const char* entryKeys;
  int labelCount;
  bool barCode;
};

const JobScript kBarCodeJob = {"9-pin, text line, size 1", "9pd1", "AB\rTOP\r", 3, true};
const JobScript kWideBarCodeJob = {"24-pin, no text line, size 5", "2dw5", "A1\r", 4, true};
const JobScript kTextOnlyJob = {"24-pin, text line, no bar code", "2pdp", "A*B\rTEXT\r", 3, false};

/// Types the opening screens, the menus, the entry and the count, then `afterwards` (one burst
/// for each key the dialog will be asked), and runs the program until it waits for more.
RunEnd runJob(TestPlatform& machine, const JobScript& job, int labelCount,
              const std::vector<Key>& afterwards = {}) {
  machine.type("x");
  machine.type("x");
  machine.type(job.menuKeys);
  machine.type(job.entryKeys);
  machine.type(std::to_string(labelCount) + "\r");
  for (Key key : afterwards)
    machine.press(key);
  return machine.run([&] { app::runProgram(machine); });
}

Bytes cleanStream(const JobScript& job, int labelCount) {
  TestPlatform machine;
  EXPECT_EQ(runJob(machine, job, labelCount), RunEnd::kKeysRanOut);
  return machine.capture().bytes();
}

/// A job's stream in its pieces: the opening and closing ESC "2" and one label's bytes, taken
/// from a clean run of one label and checked against a clean run of the job's own count.
struct JobPieces {
  Bytes opening;
  Bytes label;
  Bytes closing;

  Bytes labels(int count) const {
    Bytes out;
    for (int i = 0; i < count; ++i)
      out.insert(out.end(), label.begin(), label.end());
    return out;
  }
};

JobPieces piecesOf(const JobScript& job) {
  const Bytes one = cleanStream(job, 1);
  const Bytes sixthInch = {27, '2'};
  JobPieces pieces;
  EXPECT_GT(one.size(), 4u);
  if (job.barCode) {
    pieces.closing = sixthInch;
    EXPECT_EQ(Bytes(one.end() - 2, one.end()), sixthInch);
    pieces.label.assign(one.begin(), one.end() - 2);
  } else {
    pieces.opening = sixthInch;
    EXPECT_EQ(Bytes(one.begin(), one.begin() + 2), sixthInch);
    pieces.label.assign(one.begin() + 2, one.end());
  }
  Bytes whole = pieces.opening;
  Bytes labels = pieces.labels(job.labelCount);
  whole.insert(whole.end(), labels.begin(), labels.end());
  whole.insert(whole.end(), pieces.closing.begin(), pieces.closing.end());
  EXPECT_EQ(cleanStream(job, job.labelCount), whole) << "a clean job is its labels in a row";
  return pieces;
}

/// Where the printer stops: a byte of the opening, of a label, or of the closing ESC "2".
struct Cut {
  enum Part { kOpening, kLabel, kClosing };
  const char* name;
  Part part;
  int label;  // from 1, for a cut in a label
  std::size_t (*offset)(const Bytes& label);
};

std::size_t firstByte(const Bytes&) {
  return 0;
}
std::size_t secondByte(const Bytes&) {
  return 1;
}
std::size_t inFirstGraphicsLine(const Bytes& label) {
  return insideGraphicsLine(label, 0, 7);
}
std::size_t inThirdGraphicsLine(const Bytes& label) {
  return insideGraphicsLine(label, 2, 40);
}
std::size_t inGraphicsHeader(const Bytes& label) {
  return graphicsLineStart(label, 1) + 2;
}
// The first graphics line ends in its last data byte, 13 and 10.
std::size_t lastGraphicsDataByte(const Bytes& label) {
  return graphicsLineStart(label, 1) - 3;
}
std::size_t inSpacingCommand(const Bytes&) {
  return 1;
}
std::size_t inReadableLine(const Bytes& label) {
  return label.size() - 3;
}
std::size_t lastByte(const Bytes& label) {
  return label.size() - 1;
}

struct JobCase {
  const JobScript* job;
  Cut cut;
};

void PrintTo(const JobCase& c, std::ostream* out) {
  *out << c.job->name << ", " << c.cut.name;
}

const JobCase kJobCases[] = {
    {&kBarCodeJob, {"first byte of the first label", Cut::kLabel, 1, firstByte}},
    {&kBarCodeJob, {"first byte of label 2", Cut::kLabel, 2, firstByte}},
    {&kBarCodeJob, {"inside the ESC 3 that opens label 2", Cut::kLabel, 2, inSpacingCommand}},
    {&kBarCodeJob, {"inside a graphics line of label 2", Cut::kLabel, 2, inThirdGraphicsLine}},
    {&kBarCodeJob, {"inside an ESC * header of label 3", Cut::kLabel, 3, inGraphicsHeader}},
    {&kBarCodeJob, {"last data byte of a graphics line", Cut::kLabel, 2, lastGraphicsDataByte}},
    {&kBarCodeJob, {"inside the readable line of label 3", Cut::kLabel, 3, inReadableLine}},
    {&kBarCodeJob, {"last byte of the last label", Cut::kLabel, 3, lastByte}},
    {&kBarCodeJob, {"first byte of the closing ESC 2", Cut::kClosing, 0, firstByte}},
    {&kBarCodeJob, {"second byte of the closing ESC 2", Cut::kClosing, 0, secondByte}},
    {&kWideBarCodeJob,
     {"24-pin size 5, inside a graphics line", Cut::kLabel, 3, inFirstGraphicsLine}},
    {&kWideBarCodeJob, {"24-pin size 5, last byte of label 1", Cut::kLabel, 1, lastByte}},
    {&kTextOnlyJob, {"first byte of the opening ESC 2", Cut::kOpening, 0, firstByte}},
    {&kTextOnlyJob, {"second byte of the opening ESC 2", Cut::kOpening, 0, secondByte}},
    {&kTextOnlyJob, {"first byte of label 2", Cut::kLabel, 2, firstByte}},
    {&kTextOnlyJob, {"inside the message of label 2", Cut::kLabel, 2, inReadableLine}},
    {&kTextOnlyJob, {"last byte of the last label", Cut::kLabel, 3, lastByte}},
};

class PrinterStops : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override { pieces = piecesOf(job()); }
  const JobScript& job() const { return *GetParam().job; }
  const Cut& cut() const { return GetParam().cut; }
  int labelCount() const { return job().labelCount; }

  /// The byte of the whole stream at which the printer stops.
  std::uint64_t cutIndex() const {
    std::size_t offset = cut().offset(pieces.label);
    switch (cut().part) {
      case Cut::kOpening:
        return offset;
      case Cut::kLabel:
        return pieces.opening.size() + pieces.label.size() * (cut().label - 1) + offset;
      case Cut::kClosing:
        break;
    }
    return pieces.opening.size() + pieces.label.size() * labelCount() + offset;
  }

  /// The stream up to the byte that failed.
  Bytes cutStream() const {
    Bytes whole = pieces.opening;
    append(whole, pieces.labels(labelCount()));
    append(whole, pieces.closing);
    return prefix(whole, cutIndex());
  }

  /// The stream after one Retry: up to the cut, what brings the printer back in step, then the
  /// cut label whole and what follows it. A cut opening or closing ESC "2" just gets its rest.
  Bytes retriedStream() const {
    Bytes out = cutStream();
    std::size_t offset = cut().offset(pieces.label);
    switch (cut().part) {
      case Cut::kOpening:
        append(out, Bytes(pieces.opening.begin() + offset, pieces.opening.end()));
        append(out, pieces.labels(labelCount()));
        break;
      case Cut::kLabel:
        append(out, resyncAfter(pieces.label, offset));
        append(out, pieces.labels(labelCount() - cut().label + 1));
        break;
      case Cut::kClosing:
        append(out, Bytes(pieces.closing.begin() + offset, pieces.closing.end()));
        return out;
    }
    append(out, pieces.closing);
    return out;
  }

  JobPieces pieces;
};

INSTANTIATE_TEST_SUITE_P(Cuts, PrinterStops, ::testing::ValuesIn(kJobCases),
                         [](const ::testing::TestParamInfo<JobCase>& info) {
                           return testing_support::caseName(std::string(info.param.job->name) +
                                                            " " + info.param.cut.name);
                         });

TEST_P(PrinterStops, RetryPrintsTheCutLabelAgainAfterBringingThePrinterBackInStep) {
  for (platform::ErrorCode code : kPrinterCodes) {
    SCOPED_TRACE(code);
    TestPlatform machine;
    machine.capture().failAtByte(cutIndex(), code);
    ASSERT_EQ(runJob(machine, job(), labelCount(), {Key::character('r')}), RunEnd::kKeysRanOut);
    const Bytes want = retriedStream();
    EXPECT_TRUE(machine.capture().bytes() == want) << describe(want, machine.capture().bytes());
    EXPECT_EQ(machine.burstsLeft(), 0u) << "the dialog took its key";
    EXPECT_FALSE(machine.exitStatus());
    EXPECT_EQ(machine.capture().finishedJobs(), 1);
  }
}

TEST_P(PrinterStops, RetryAgainAfterASecondFailure) {
  TestPlatform machine;
  machine.capture().failAtByte(cutIndex(), 27);
  Bytes want = retriedStream();
  if (cut().part == Cut::kLabel) {
    // The retried label stops again inside its first graphics line, or its first text line.
    std::size_t offset = cut().offset(pieces.label);
    Bytes firstResync = resyncAfter(pieces.label, offset);
    std::size_t secondOffset = job().barCode ? insideGraphicsLine(pieces.label, 0, 3) : 5;
    machine.capture().failAtByte(cutIndex() + firstResync.size() + secondOffset, 24);
    want = cutStream();
    append(want, firstResync);
    append(want, prefix(pieces.label, secondOffset));
    append(want, resyncAfter(pieces.label, secondOffset));
    append(want, pieces.labels(labelCount() - cut().label + 1));
    append(want, pieces.closing);
  } else {
    // The rest of the ESC "2" fails again as it goes out.
    machine.capture().failAtByte(cutIndex(), 24);
  }
  ASSERT_EQ(runJob(machine, job(), labelCount(), {Key::character('R'), Key::character(13)}),
            RunEnd::kKeysRanOut);
  EXPECT_TRUE(machine.capture().bytes() == want) << describe(want, machine.capture().bytes());
  EXPECT_EQ(machine.burstsLeft(), 0u) << "the dialog came back for the second failure";
}

TEST_P(PrinterStops, AbortEndsWithWhatWentOut) {
  TestPlatform machine;
  machine.capture().failAtByte(cutIndex(), 27);
  ASSERT_EQ(runJob(machine, job(), labelCount(), {Key::character('a')}), RunEnd::kExited);
  EXPECT_EQ(machine.exitStatus(), 0);
  EXPECT_TRUE(machine.capture().bytes() == cutStream())
      << describe(cutStream(), machine.capture().bytes());
  EXPECT_EQ(machine.screen().characterAt(16, 20), ' ') << "the screen is cleared";
  EXPECT_EQ(machine.screen().cell(16, 20).attribute, 0x07);
}

TEST_P(PrinterStops, EscapeStartsTheProgramAnewWithoutSendingMore) {
  TestPlatform machine;
  machine.capture().failAtByte(cutIndex(), 57);
  ASSERT_EQ(runJob(machine, job(), labelCount(), {Key::character(27)}), RunEnd::kRestarted);
  EXPECT_EQ(machine.restartCount(), 1);
  EXPECT_FALSE(machine.exitStatus());
  EXPECT_TRUE(machine.capture().bytes() == cutStream())
      << describe(cutStream(), machine.capture().bytes());
}

TEST(PrinterStops, AFailureInsideTheResyncIsCompletedBeforeTheLabelGoesAgain) {
  const JobPieces pieces = piecesOf(kBarCodeJob);
  const std::size_t offset = insideGraphicsLine(pieces.label, 1, 10);
  const Bytes resync = resyncAfter(pieces.label, offset);
  ASSERT_GT(resync.size(), 20u);
  TestPlatform machine;
  machine.capture().failAtByte(pieces.label.size() + offset, 27);
  machine.capture().failAtByte(pieces.label.size() + offset + 20, 27);
  ASSERT_EQ(runJob(machine, kBarCodeJob, 3, {Key::character('r'), Key::character('r')}),
            RunEnd::kKeysRanOut);
  Bytes want = pieces.labels(1);
  append(want, prefix(pieces.label, offset));
  append(want, resync);
  append(want, pieces.labels(2));
  append(want, pieces.closing);
  EXPECT_TRUE(machine.capture().bytes() == want) << describe(want, machine.capture().bytes());
}

TEST(PrinterStops, ManyRetriesLoseNoLabel) {
  const JobPieces pieces = piecesOf(kBarCodeJob);
  TestPlatform machine;
  // The printer stops at the first byte of label 2 five times over.
  for (int attempt = 0; attempt < 5; ++attempt) {
    machine.capture().failAtByte(pieces.label.size(), 27);
  }
  std::vector<Key> keys(5, Key::scan(platform::scan_codes::kDown));
  ASSERT_EQ(runJob(machine, kBarCodeJob, 3, keys), RunEnd::kKeysRanOut);
  Bytes want = pieces.labels(3);
  append(want, pieces.closing);
  EXPECT_TRUE(machine.capture().bytes() == want) << describe(want, machine.capture().bytes());
  EXPECT_EQ(machine.burstsLeft(), 0u);
}

TEST(PrinterStops, ASpoolerGetsTheWholeJobAgain) {
  const JobPieces pieces = piecesOf(kBarCodeJob);
  const std::size_t offset = insideGraphicsLine(pieces.label, 2, 5);
  TestPlatform machine;
  machine.capture().setSpoolsWholeJobs(true);
  machine.capture().failAtByte(pieces.label.size() + offset, 25);
  ASSERT_EQ(runJob(machine, kBarCodeJob, 3, {Key::character('r')}), RunEnd::kKeysRanOut);
  Bytes want = pieces.labels(1);
  append(want, prefix(pieces.label, offset));
  append(want, pieces.labels(3));
  append(want, pieces.closing);
  EXPECT_TRUE(machine.capture().bytes() == want) << describe(want, machine.capture().bytes());
  EXPECT_EQ(machine.capture().finishedJobs(), 1);
}

TEST(PrinterStops, AJobRefusedAtItsEndIsFinishedAgainWithoutRepeatingIt) {
  const JobPieces pieces = piecesOf(kTextOnlyJob);
  Bytes whole = pieces.opening;
  append(whole, pieces.labels(3));
  for (bool spools : {false, true}) {
    SCOPED_TRACE(spools ? "spooler" : "printer");
    TestPlatform machine;
    machine.capture().setSpoolsWholeJobs(spools);
    machine.capture().failNextFinish(57);
    ASSERT_EQ(runJob(machine, kTextOnlyJob, 3, {Key::character('r')}), RunEnd::kKeysRanOut);
    Bytes want = whole;
    // A spooler dropped the refused job, so it gets the whole of it again.
    if (spools)
      append(want, whole);
    EXPECT_TRUE(machine.capture().bytes() == want) << describe(want, machine.capture().bytes());
    EXPECT_EQ(machine.capture().finishedJobs(), 1);
  }
}

TEST(PrinterStops, EveryOtherCodeEndsTheRunOnTheTerminationScreen) {
  const JobPieces pieces = piecesOf(kBarCodeJob);
  TestPlatform machine;
  machine.capture().failAtByte(pieces.label.size() + 4, 61);
  ASSERT_EQ(runJob(machine, kBarCodeJob, 3, {Key::character('r')}), RunEnd::kExited);
  EXPECT_EQ(machine.exitStatus(), 1);
  EXPECT_EQ(machine.burstsLeft(), 1u) << "no key is read";
  EXPECT_TRUE(machine.capture().bytes() == prefix(pieces.labels(2), pieces.label.size() + 4));
  std::string row6;
  for (int column = 31; column <= 44; ++column)
    row6.push_back(machine.screen().characterAt(6, column));
  EXPECT_EQ(row6, "  DISK FULL!  ");
  EXPECT_EQ(machine.endReport().rfind("bclbl: error 61 at location 5", 0), 0u)
      << machine.endReport();
}

}  // namespace
