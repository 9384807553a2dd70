// Runs of bclbl-print held against bclbl's own print job, cut where the printer dialog's
// Retry table cuts it.
#include "print_cli/label_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "print_cli/serial_run.h"
#include "printer/print_job.h"
#include "testing/printer_stream.h"
#include "testing/test_platform.h"

namespace print_cli {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr platform::ErrorCode kOutOfPaper = platform::error_codes::kOutOfPaper;

RunSettings ninePinSizeOne(int labelCount) {
  RunSettings settings;
  settings.labelSettings.printerKind = menus::PrinterKind::kNinePin;
  settings.labelCount = labelCount;
  return settings;
}

// bclbl's job for `message`, with the printer failing at byte `cut` of it and the operator
// answering with Retry.
Bytes bclblJob(const RunSettings& settings, const std::string& message,
               std::optional<std::uint64_t> cut = std::nullopt) {
  platform::TestPlatform machine;
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  if (cut)
    machine.capture().failAtByte(*cut, kOutOfPaper);
  int retries = 0;
  auto retry = [&](const platform::Failure&) { ++retries; };
  machine.run([&] {
    printer::startPrintJob(machine, retry, settings.labelSettings, tables, message, "",
                           static_cast<std::int16_t>(settings.labelCount));
  });
  EXPECT_EQ(retries, cut ? 1 : 0);
  return machine.capture().bytes();
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, file))
    text.append(buffer, count);
  return text;
}

struct PrintRun {
  platform::CapturePrinterPort port;
  int status = -1;
  std::string messages;

  // The --start-at that the report of a stopped run gives.
  StartPoint startToGoOn() const {
    std::smatch found;
    StartPoint start;
    if (!std::regex_search(messages, found,
                           std::regex("--start-at (\\d+)(:(\\d+)|\\+(\\d+))?( |\n)"))) {
      ADD_FAILURE() << "no way to go on in: " << messages;
      return start;
    }
    start.label = std::stoull(found[1]);
    start.taken = found[3].matched ? std::stoull(found[3]) : 0;
    if (found[4].matched)
      start.owed = std::stoull(found[4]);
    return start;
  }
};

RunOptions optionsFor(const RunSettings& settings) {
  RunOptions options;
  options.settings = settings;
  options.retryInterval = std::chrono::milliseconds(0);
  options.command = "bclbl-print";
  return options;
}

void print(PrintRun& run, MessageSource& source, const RunOptions& options) {
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  run.status = runLabels(source, options, run.port, {.out = out, .messages = errors});
  run.messages = contents(errors);
  std::fclose(out);
  std::fclose(errors);
}

void print(PrintRun& run, const std::vector<std::string>& messages, const RunOptions& options) {
  print(run, *argumentMessages(messages), options);
}

// Five labels of A on 9 pins at size 1, 372 bytes each; the closing ESC "2" at 1860 (the
// layout of bclbl's own Retry table).
constexpr std::uint64_t kLabel = 372;
constexpr std::uint64_t kLabel3 = 2 * kLabel;

struct Cut {
  const char* where;
  std::uint64_t at;
};
constexpr Cut kRetryTable[] = {
    {"graphics data of label 3", kLabel3 + 10 + 5 + 10},
    {"graphics header of label 3", kLabel3 + 10 + 2},
    {"line end of a graphics line", kLabel3 + 80 + 68},
    {"between two graphics lines", kLabel3 + 80},
    {"ESC 3 22 of label 3", kLabel3 + 8},
    {"the text line of label 3", kLabel3 + 5},
    {"the first byte of label 3", kLabel3},
    {"the readable line of label 5", 4 * kLabel + 370},
    {"the first byte of the closing ESC 2", 1860},
    {"the 2 of the closing ESC 2", 1861},
};

TEST(LabelRun, WaitingRetriesACutLabelAsThePrinterDialogDoes) {
  const RunSettings settings = ninePinSizeOne(5);
  for (const Cut& cut : kRetryTable) {
    SCOPED_TRACE(cut.where);
    RunOptions options = optionsFor(settings);
    options.waitSeconds = 60;
    PrintRun run;
    run.port.failAtByte(cut.at, kOutOfPaper);
    print(run, {"A"}, options);
    EXPECT_EQ(run.status, kPrinted) << run.messages;
    EXPECT_EQ(run.port.bytes(), bclblJob(settings, "A", cut.at));
    EXPECT_NE(run.messages.find("trying again for up to 60 seconds"), std::string::npos);
    EXPECT_EQ(run.port.finishedJobs(), 1);
  }
}

TEST(LabelRun, AStoppedRunGoesOnWhereItsReportSays) {
  const RunSettings settings = ninePinSizeOne(5);
  for (const Cut& cut : kRetryTable) {
    SCOPED_TRACE(cut.where);
    PrintRun stopped;
    stopped.port.failAtByte(cut.at, kOutOfPaper);
    print(stopped, {"A"}, optionsFor(settings));
    EXPECT_EQ(stopped.status, kPrinterFailed);
    RunOptions resumed = optionsFor(settings);
    resumed.start = stopped.startToGoOn();
    PrintRun rest;
    print(rest, {"A"}, resumed);
    EXPECT_EQ(rest.status, kPrinted) << rest.messages;
    Bytes both = stopped.port.bytes();
    both.insert(both.end(), rest.port.bytes().begin(), rest.port.bytes().end());
    EXPECT_EQ(both, bclblJob(settings, "A", cut.at));
  }
}

// A signal that ends the program, at each place of the Retry table: the printer gets what brings
// it back in step, the run ends with 128 + the signal, and the way it reports goes on with the
// cut label whole, as the printer dialog's Retry would have printed it.
TEST(LabelRun, ASignalEndsTheRunInStepAndSaysHowToGoOn) {
  const RunSettings settings = ninePinSizeOne(5);
  for (const Cut& cut : kRetryTable) {
    SCOPED_TRACE(cut.where);
    PrintRun ended;
    ended.port.endAtByte(cut.at, 15);
    print(ended, {"A"}, optionsFor(settings));
    EXPECT_EQ(ended.status, kEndedBySignal + 15);
    EXPECT_EQ(ended.port.finishedJobs(), 0);
    EXPECT_TRUE(ended.messages.starts_with("bclbl-print: ended by SIGTERM\n")) << ended.messages;
    Bytes both = ended.port.bytes();
    // A run whose closing the signal cut has nothing left once it is completed.
    if (ended.messages.find("to go on") != std::string::npos) {
      RunOptions resumed = optionsFor(settings);
      resumed.start = ended.startToGoOn();
      PrintRun rest;
      print(rest, {"A"}, resumed);
      EXPECT_EQ(rest.status, kPrinted) << rest.messages;
      both.insert(both.end(), rest.port.bytes().begin(), rest.port.bytes().end());
    }
    EXPECT_EQ(both, bclblJob(settings, "A", cut.at));
  }
}

TEST(LabelRun, TheReportOfASignalSaysWhatWasPrintedAndHowToGoOn) {
  struct Case {
    std::uint64_t at;
    const char* report;
  } cases[] = {
      {kLabel3 + 10 + 5 + 10,
       "the printer has labels 1 to 2 of 5; label 3 (A) was cut; to go on: bclbl-print --start-at "
       "3\n"},
      {kLabel3, "the printer has labels 1 to 2 of 5; to go on: bclbl-print --start-at 3\n"},
      {3, "the printer has no label of 5; label 1 (A) was cut; to go on: bclbl-print\n"},
      {1860, "the printer has labels 1 to 5 of 5; to go on: bclbl-print --start-at 6\n"},
      {1861, "the printer has labels 1 to 5 of 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    PrintRun run;
    run.port.endAtByte(c.at, 1);
    print(run, {"A"}, optionsFor(ninePinSizeOne(5)));
    EXPECT_EQ(run.status, kEndedBySignal + 1);
    EXPECT_EQ(run.messages, std::string("bclbl-print: ended by SIGHUP\nbclbl-print: ") + c.report);
  }
}

// A signal while the printer has read only part of what reached it (a slow network printer, a
// pipe): the report counts what it read and names the labels still on their way. Once those
// have printed, the first way to go on gives the printer what Retry would have; should they not
// reach it, the second gives a printer that has only what it read every label whole.
TEST(LabelRun, ASignalSaysWhichLabelsAreStillOnTheirWayToThePrinter) {
  const RunSettings settings = ninePinSizeOne(5);
  // Cut anywhere in a label, the printer may be just past the ESC of one of its graphics lines:
  // it then still takes "*", m, nL, nH and the line's 63 data bytes.
  const std::string owing = "+" + std::to_string(4 + 63) + "\n";
  const std::string notReached =
      "bclbl-print: should what is on its way not reach the printer, to go on: bclbl-print "
      "--start-at ";
  const std::string cut = "label 3 (A) was cut; to go on: bclbl-print --start-at 3\n";
  const struct {
    std::uint64_t endAt;
    std::uint64_t read;
    std::string report;
  } cases[] = {
      {kLabel3 + 25, kLabel + 100,
       "the printer has label 1 of 5; label 2 is on its way to it; " + cut + notReached + "2" +
           owing},
      {kLabel3 + 25, 10,
       "the printer has no label of 5; labels 1 to 2 are on their way to it; " + cut + notReached +
           "1" + owing},
      {1861, 3 * kLabel,
       "the printer has labels 1 to 3 of 5; labels 4 to 5 are on their way to it\n" + notReached +
           "4" + owing},
  };
  const Bytes clean = bclblJob(settings, "A");
  const Bytes label(clean.begin(), clean.begin() + kLabel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    PrintRun ended;
    ended.port.endAtByte(c.endAt, 15);
    ended.port.readsUpTo(c.read);
    print(ended, {"A"}, optionsFor(settings));
    EXPECT_EQ(ended.status, kEndedBySignal + 15);
    EXPECT_EQ(ended.messages, "bclbl-print: ended by SIGTERM\nbclbl-print: " + c.report);
    const std::size_t second = ended.messages.find(notReached);
    ASSERT_NE(second, std::string::npos);

    Bytes printed = ended.port.bytes();
    if (ended.messages.find("; to go on: ") != std::string::npos) {
      RunOptions resumed = optionsFor(settings);
      resumed.start = ended.startToGoOn();
      PrintRun rest;
      print(rest, {"A"}, resumed);
      printed.insert(printed.end(), rest.port.bytes().begin(), rest.port.bytes().end());
    }
    EXPECT_EQ(printed, bclblJob(settings, "A", c.endAt));

    PrintRun notThere;
    notThere.messages = ended.messages.substr(second);
    RunOptions fromWhatItRead = optionsFor(settings);
    fromWhatItRead.start = notThere.startToGoOn();
    PrintRun rest;
    print(rest, {"A"}, fromWhatItRead);
    Bytes read(ended.port.bytes().begin(), ended.port.bytes().begin() + c.read);
    read.insert(read.end(), rest.port.bytes().begin(), rest.port.bytes().end());
    int cuts = 0;
    EXPECT_EQ(testing_support::misprintIn(read, label, 5, &cuts), "");
    EXPECT_LE(cuts, 1);
  }
}

// A network printer that took bytes into its buffer and then reset may have printed them or
// dropped them: the run goes on from what it surely read, and says which whole labels may then
// print twice.
TEST(LabelRun, TheReportSaysWhichLabelsMayPrintTwiceAfterTheFarEndMayHaveDroppedBytes) {
  constexpr std::uint64_t kCut = kLabel3 + 25;
  const std::string cutAndGoOn = "the printer has labels 1 to 2 of 5; label 3 (A) was cut";
  const std::string goOn = "; to go on: bclbl-print --start-at 3:25\n";
  // Cut anywhere past byte 25 of label 3, the printer may be just past the ESC of one of its
  // graphics lines: it then still takes "*", m, nL, nH and the line's 63 data bytes.
  const std::string goOnOwing =
      "; to go on: bclbl-print --start-at 3+" + std::to_string(4 + 63) + "\n";
  const std::string dropped = " may print twice: the printer may have dropped ";
  struct Case {
    std::uint64_t unread;
    std::string report;
  } cases[] = {
      {0, cutAndGoOn + goOn},
      {kLabel - 25 - 1, cutAndGoOn + goOnOwing},
      {kLabel - 25, cutAndGoOn + "; label 3" + dropped + "it unread" + goOnOwing},
      {2 * kLabel, cutAndGoOn + "; labels 3 to 4" + dropped + "them unread" + goOnOwing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unread);
    PrintRun run;
    run.port.failAtByte(kCut, kOutOfPaper);
    run.port.mayHaveUnreadAtFailure(c.unread);
    print(run, {"A"}, optionsFor(ninePinSizeOne(5)));
    EXPECT_EQ(run.status, kPrinterFailed);
    EXPECT_EQ(run.messages, "bclbl-print: captured printer failed at byte " + std::to_string(kCut) +
                                "\nbclbl-print: " + c.report);
  }
}

// A run that goes on with blanks (`--start-at N+OWED`) and is cut among them: the printer still
// owes the rest of them, wherever it stood before them. The way to go on sends those and the
// line end, then label 3 whole; together the two runs give the printer what the run uncut
// would have, the line end's carriage return perhaps twice.
TEST(LabelRun, ARunCutAmongTheBlanksItBeganWithGoesOnWithTheBlanksLeft) {
  constexpr std::uint64_t kOwed = 67;
  const RunSettings settings = ninePinSizeOne(5);
  RunOptions owing = optionsFor(settings);
  owing.start = {.label = 3, .taken = 0, .owed = kOwed};
  PrintRun uncut;
  print(uncut, {"A"}, owing);
  ASSERT_EQ(uncut.status, kPrinted) << uncut.messages;
  struct Case {
    std::uint64_t cut;
    const char* goOn;
    bool carriageReturnTwice = false;
  } cases[] = {
      {0, "3+67"}, {30, "3+37"}, {kOwed, "3+0"}, {kOwed + 1, "3+0", true}, {kOwed + 2, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    PrintRun cut;
    cut.port.failAtByte(c.cut, kOutOfPaper);
    print(cut, {"A"}, owing);
    EXPECT_EQ(cut.status, kPrinterFailed);
    EXPECT_EQ(cut.messages, "bclbl-print: captured printer failed at byte " +
                                std::to_string(c.cut) +
                                "\nbclbl-print: the printer has labels 1 to 2 of 5; to go on: "
                                "bclbl-print --start-at " +
                                c.goOn + "\n");

    RunOptions resumed = optionsFor(settings);
    resumed.start = cut.startToGoOn();
    PrintRun rest;
    print(rest, {"A"}, resumed);
    EXPECT_EQ(rest.status, kPrinted) << rest.messages;
    Bytes expected = uncut.port.bytes();
    if (c.carriageReturnTwice)
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(kOwed), '\r');
    EXPECT_EQ(joined({cut.port.bytes(), rest.port.bytes()}), expected);
  }
}

// The way to go on names --start-at right after the program, so that it is read as an option
// whatever follows: messages after "--" that begin with "-", a program name in quotes.
TEST(LabelRun, TheWayToGoOnStartsRightAfterTheProgramName) {
  struct Case {
    const char* command;
    const char* goOn;
  } cases[] = {
      {"bclbl-print --count 5 A", "bclbl-print --start-at 3 --count 5 A"},
      {"bclbl-print -- -A --B", "bclbl-print --start-at 3 -- -A --B"},
      {"'/opt/label printer/bclbl-print' A", "'/opt/label printer/bclbl-print' --start-at 3 A"},
      {"'/opt/it'\\''s/bclbl-print' A", "'/opt/it'\\''s/bclbl-print' --start-at 3 A"},
      {"$'/opt/\\e x\\'/bclbl-print' A", "$'/opt/\\e x\\'/bclbl-print' --start-at 3 A"},
      {"bclbl-print", "bclbl-print --start-at 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    PrintRun run;
    run.port.failAtByte(kLabel3, kOutOfPaper);
    RunOptions options = optionsFor(ninePinSizeOne(5));
    options.command = c.command;
    print(run, {"A"}, options);
    EXPECT_TRUE(run.messages.ends_with(std::string("; to go on: ") + c.goOn + "\n"))
        << run.messages;
  }
}

TEST(LabelRun, TheReportSaysWhatWasPrintedAndHowToGoOn) {
  struct Case {
    std::uint64_t cut;
    const char* report;
  } cases[] = {
      {kLabel3 + 10 + 5 + 10,
       "the printer has labels 1 to 2 of 5; label 3 (A) was cut; to go on: bclbl-print --start-at "
       "3:25\n"},
      {kLabel3, "the printer has labels 1 to 2 of 5; to go on: bclbl-print --start-at 3\n"},
      {kLabel + 5,
       "the printer has label 1 of 5; label 2 (A) was cut; to go on: bclbl-print --start-at 2:5\n"},
      {3,
       "the printer has no label of 5; label 1 (A) was cut; to go on: bclbl-print --start-at "
       "1:3\n"},
      {1861, "the printer has labels 1 to 5 of 5; to go on: bclbl-print --start-at 6:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    PrintRun run;
    run.port.failAtByte(c.cut, kOutOfPaper);
    print(run, {"A"}, optionsFor(ninePinSizeOne(5)));
    EXPECT_EQ(run.status, kPrinterFailed);
    EXPECT_EQ(run.messages, "bclbl-print: captured printer failed at byte " +
                                std::to_string(c.cut) + "\nbclbl-print: " + c.report);
  }
}

// A run of three messages of two labels each: each job is bclbl's own, one after the other.
TEST(LabelRun, ARunOfSeveralMessagesIsTheirJobsOneAfterTheOther) {
  const RunSettings settings = ninePinSizeOne(2);
  const Bytes a = bclblJob(settings, "A");
  const Bytes b = bclblJob(settings, "B1");
  const Bytes c = bclblJob(settings, "C22");
  const std::vector<std::string> messages = {"A", "B1", "C22"};
  PrintRun whole;
  print(whole, messages, optionsFor(settings));
  EXPECT_EQ(whole.status, kPrinted);
  EXPECT_EQ(whole.port.bytes(), joined({a, b, c}));
  EXPECT_EQ(whole.port.jobTitles(), std::vector<std::string>{"A to C22"});

  struct Case {
    const char* where;
    std::uint64_t cut;
    Bytes expected;
  } cases[] = {
      {"graphics data of B1's first label", a.size() + 20,
       joined({a, bclblJob(settings, "B1", 20), c})},
      {"the 2 of A's closing ESC 2", a.size() - 1,
       joined({bclblJob(settings, "A", a.size() - 1), b, c})},
      {"the first byte of B1's job", a.size(), joined({a, b, c})},
      {"the readable line of C22's last label", a.size() + b.size() + c.size() - 5,
       joined({a, b, bclblJob(settings, "C22", c.size() - 5)})},
  };
  for (const Case& cut : cases) {
    SCOPED_TRACE(cut.where);
    RunOptions waiting = optionsFor(settings);
    waiting.waitSeconds = 1;
    PrintRun waited;
    waited.port.failAtByte(cut.cut, kOutOfPaper);
    print(waited, messages, waiting);
    EXPECT_EQ(waited.status, kPrinted);
    EXPECT_EQ(waited.port.bytes(), cut.expected);

    PrintRun stopped;
    stopped.port.failAtByte(cut.cut, kOutOfPaper);
    print(stopped, messages, optionsFor(settings));
    RunOptions resumed = optionsFor(settings);
    resumed.start = stopped.startToGoOn();
    PrintRun rest;
    print(rest, messages, resumed);
    Bytes both = stopped.port.bytes();
    both.insert(both.end(), rest.port.bytes().begin(), rest.port.bytes().end());
    EXPECT_EQ(both, cut.expected);
  }
}

TEST(LabelRun, StartsAtTheLabelAsked) {
  const RunSettings settings = ninePinSizeOne(2);
  const std::vector<std::string> messages = {"A", "B1", "C22"};
  const Bytes b = bclblJob(settings, "B1");
  const Bytes c = bclblJob(settings, "C22");
  const Bytes escTwo = {27, 50};
  const std::size_t label = (b.size() - 2) / 2;
  struct Case {
    StartPoint start;
    Bytes expected;
  } cases[] = {
      {{3, 0}, joined({escTwo, b, c})},
      {{3, 2}, joined({b, c})},
      {{4, 0}, joined({Bytes(b.begin() + static_cast<std::ptrdiff_t>(label), b.end()), c})},
      {{7, 0}, escTwo},
      {{7, 1}, {50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.label);
    RunOptions options = optionsFor(settings);
    options.start = c.start;
    PrintRun run;
    print(run, messages, options);
    EXPECT_EQ(run.status, kPrinted) << run.messages;
    EXPECT_EQ(run.port.bytes(), c.expected);
  }
  const struct {
    StartPoint start;
    std::string words;
  } refusals[] = {
      {{8, 0}, "--start-at 8: the run has 6 labels"},
      {{7, 2}, "--start-at 7: the run has 6 labels"},
      {{4, 4000},
       "--start-at 4:4000: the printer can have at most " + std::to_string(label - 1) +
           " bytes of label 4"},
      {{1, 4000},
       "--start-at 1:4000: the printer can have at most " + std::to_string(kLabel - 1) +
           " bytes of label 1"},
  };
  for (const auto& refused : refusals) {
    RunOptions options = optionsFor(settings);
    SCOPED_TRACE(refused.words);
    options.start = refused.start;
    PrintRun run;
    print(run, messages, options);
    EXPECT_EQ(run.status, kRefused);
    EXPECT_EQ(run.messages, "bclbl-print: " + refused.words + "\n");
    EXPECT_TRUE(run.port.bytes().empty());
  }
}

// A serial run is checked from the few messages it needs, since its messages differ only in
// their digits: it must print and refuse what its messages given one by one do.
TEST(LabelRun, ASerialRunDoesWhatItsMessagesGivenOneByOneDo) {
  struct Case {
    const char* serial;
    menus::CheckCharacterMethod check;
    StartPoint start;
  } cases[] = {
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {1, 0}},
      {"A098:A102", menus::CheckCharacterMethod::kWeightedModulus43, {4, 0}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {3, 2}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {6, 100}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {11, 0}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {11, 1}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {11, 2}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {12, 0}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {4, 4000}},
      {"A098:A102", menus::CheckCharacterMethod::kModulus43, {3, 4000}},
      {"a,98:a,99", menus::CheckCharacterMethod::kNone, {1, 0}},
      {"*A1:*A3", menus::CheckCharacterMethod::kNone, {1, 0}},
      {"A*1:A*3", menus::CheckCharacterMethod::kNone, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serial) + " from " + std::to_string(c.start.label) + ":" +
                 std::to_string(c.start.taken));
    const SerialRun serial = std::get<SerialRun>(parseSerialRun(c.serial));
    std::vector<std::string> messages;
    for (std::uint64_t index = 0; index < serial.messageCount; ++index)
      messages.push_back(serial.message(index));
    RunOptions options = optionsFor(ninePinSizeOne(2));
    options.settings.labelSettings.checkMethod = c.check;
    options.start = c.start;
    PrintRun oneByOne;
    print(oneByOne, messages, options);
    PrintRun run;
    print(run, *serialMessages(serial), options);
    EXPECT_EQ(run.status, oneByOne.status);
    EXPECT_EQ(run.port.bytes(), oneByOne.port.bytes());
    EXPECT_EQ(run.port.jobTitles(), oneByOne.port.jobTitles());
    // The faults name their place as the source does.
    std::string faults = oneByOne.messages;
    for (std::size_t number = 1; number <= messages.size(); ++number) {
      faults = std::regex_replace(faults, std::regex("message " + std::to_string(number) + ":"),
                                  "--serial " + messages[number - 1] + ":");
    }
    EXPECT_EQ(run.messages, faults);
  }
}

TEST(LabelRun, ASpoolerGetsTheWholeRunAgain) {
  const RunSettings settings = ninePinSizeOne(2);
  const std::vector<std::string> messages = {"A", "B1"};
  const Bytes run = joined({bclblJob(settings, "A"), bclblJob(settings, "B1")});
  RunOptions waiting = optionsFor(settings);
  waiting.waitSeconds = 1;
  PrintRun waited;
  waited.port.setSpoolsWholeJobs(true);
  waited.port.failAtByte(run.size() - 30, kOutOfPaper);
  print(waited, messages, waiting);
  EXPECT_EQ(waited.status, kPrinted);
  EXPECT_EQ(waited.port.bytes(), joined({Bytes(run.begin(), run.end() - 30), run}));
  EXPECT_EQ(waited.port.jobTitles(), (std::vector<std::string>{"A to B1", "A to B1"}));

  PrintRun stopped;
  stopped.port.setSpoolsWholeJobs(true);
  stopped.port.failAtByte(10, kOutOfPaper);
  print(stopped, messages, optionsFor(settings));
  EXPECT_EQ(stopped.status, kPrinterFailed);
  EXPECT_NE(stopped.messages.find("no label of the run was printed; to go on: bclbl-print\n"),
            std::string::npos)
      << stopped.messages;
}

TEST(LabelRun, ARunThatFailsAtItsEndIsFinishedAgainOrReported) {
  const RunSettings settings = ninePinSizeOne(2);
  const Bytes a = bclblJob(settings, "A");
  RunOptions waiting = optionsFor(settings);
  waiting.waitSeconds = 1;
  PrintRun waited;
  waited.port.failNextFinish(platform::error_codes::kDeviceFault);
  print(waited, {"A"}, waiting);
  EXPECT_EQ(waited.status, kPrinted);
  EXPECT_EQ(waited.port.bytes(), a);
  EXPECT_EQ(waited.port.finishedJobs(), 1);

  PrintRun stopped;
  stopped.port.failNextFinish(platform::error_codes::kDeviceFault);
  print(stopped, {"A"}, optionsFor(settings));
  EXPECT_EQ(stopped.status, kPrinterFailed);
  EXPECT_NE(
      stopped.messages.find("the printer has labels 1 to 2 of 2; the printer failed at the end of "
                            "the run\n"),
      std::string::npos)
      << stopped.messages;
}

}  // namespace
}  // namespace print_cli
