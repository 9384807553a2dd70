/*
 * Checks print jobs by the bytes that reach a test platform, either against literal sequences or
 * after readEscP has split them into commands, text lines and graphics lines. The StartPrintJob
 * tests run the whole path from message to captured output, each through a JobRun with a machine
 * of its own. The last two tests send nothing: they build jobs in used memory or with a used
 * builder and compare them with jobs built afresh, to show that nothing kept from earlier labels
 * leaks into later ones.
 */
#include "printer/print_job.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "code39/symbol_text.h"
#include "platform/code_page_437.h"
#include "printer/job_stream.h"
#include "testing/job_test_support.h"
#include "testing/test_platform.h"

namespace printer {
namespace {

using menus::PrinterKind;
using testing_support::append;
using testing_support::Bytes;
using testing_support::EscPItem;

// Each run has its own machine, so what is captured comes from that run alone and the offsets and
// counts in the tests start from zero.
struct JobRun {
  PrintJobOutcome print(const menus::LabelSettings& settings, const std::string& message,
                        const std::string& textLine = "", std::int16_t labelCount = 1) {
    // Uses the overload without a stock, so the labels are not fed on to a pitch and the bytes are
    // those of the label layout alone.
    return startPrintJob(machine, testing_support::rethrowFailure, settings, tables, message,
                         textLine, labelCount);
  }
  const Bytes& bytes() { return machine.capture().bytes(); }

  platform::TestPlatform machine;
  code39::SymbologyTables tables = testing_support::loadedTables();
};

// Keeps the order of sending, so the front is the first pass of the first label.
std::vector<EscPItem> graphicsLines(const std::vector<EscPItem>& items) {
  std::vector<EscPItem> lines;
  for (const EscPItem& item : items) {
    if (item.kind == EscPItem::Kind::kGraphicsLine)
      lines.push_back(item);
  }
  return lines;
}

// The size is 7 for spacing and text line, 3 for the next spacing, 5 * (5 + 63 + 2) = 350 for the
// passes, 6 + 6 for the blank and the readable line, and 2 for the closing. The 63 columns are
// three characters of 21, the message between its start and stop characters.
TEST(StartPrintJob, MessageAOnANinePinPrinterIs374Bytes) {
  JobRun run;
  EXPECT_EQ(run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), "A"),
            PrintJobOutcome::kDone);
  Bytes expected = testing_support::labelOfMessageA(PrinterKind::kNinePin);
  // ESC "2", since 50 is the code of the digit 2.
  append(expected, {27, 50});
  ASSERT_EQ(expected.size(), 374u);
  EXPECT_EQ(run.bytes(), expected);
  EXPECT_EQ(run.machine.capture().jobTitles(), std::vector<std::string>{"A"});
  EXPECT_EQ(run.machine.capture().finishedJobs(), 1);
}

TEST(StartPrintJob, MessageAOnATwentyFourPinPrinterSendsFourPassesOfThreeBytesAColumn) {
  JobRun run;
  run.print(testing_support::settingsFor(PrinterKind::kTwentyFourPin, 1), "A");
  Bytes expected = testing_support::labelOfMessageA(PrinterKind::kTwentyFourPin);
  append(expected, {27, 50});
  // The same 63 columns take three bytes each here, hence 189 data bytes a pass and 808 bytes in
  // all.
  ASSERT_EQ(expected.size(), 7u + 3u + 4u * (5u + 189u + 2u) + 6u + 6u + 2u);
  EXPECT_EQ(run.bytes(), expected);
}

// The spacing is reset once, after the last label, and the three labels are a single job for the
// port.
TEST(StartPrintJob, ThreeLabelsRepeatTheLabelAndCloseOnce) {
  JobRun run;
  run.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), "A", "", 3);
  Bytes label = testing_support::labelOfMessageA(PrinterKind::kNinePin);
  Bytes expected;
  for (int count = 0; count < 3; ++count)
    expected.insert(expected.end(), label.begin(), label.end());
  append(expected, {27, 50});
  EXPECT_EQ(run.bytes(), expected);
  EXPECT_EQ(run.machine.capture().finishedJobs(), 1);
}

// The symbol is two characters longer than the message because of its start and stop characters.
// At size 1 a character is 21 columns, so 13 of them make 273 = 1 * 256 + 17; at size 5 it is 48,
// so 51 of them make 2448 = 9 * 256 + 144.
TEST(StartPrintJob, ColumnCountGoesOutAsLowAndHighByte) {
  struct Case {
    int symbolLength;
    menus::BarCodeSize size;
    PrinterKind kind;
    int columns, low, high, passes;
  } cases[] = {
      {13, 1, PrinterKind::kNinePin, 273, 17, 1, 5},
      {25, 1, PrinterKind::kNinePin, 525, 13, 2, 5},  // a count byte of 13 is no line end
      {25, 1, PrinterKind::kTwentyFourPin, 525, 13, 2, 4},
      {51, 5, PrinterKind::kTwentyFourPin, 2448, 144, 9, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbolLength);
    JobRun run;
    // Leaves out the start and stop characters, which the symbol text adds.
    const std::string message(c.symbolLength - 2, 'M');
    run.print(testing_support::settingsFor(c.kind, c.size), message);
    const int bytesPerColumn = c.kind == PrinterKind::kTwentyFourPin ? 3 : 1;
    const Bytes header = {27, 42, static_cast<std::uint8_t>(bytesPerColumn == 3 ? 33 : 1),
                          static_cast<std::uint8_t>(c.low), static_cast<std::uint8_t>(c.high)};
    // Parsing the stream proves more than finding the header: a wrong count would make the reader
    // take the wrong number of data bytes and lose its place.
    std::vector<EscPItem> lines = graphicsLines(testing_support::readEscP(run.bytes()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.passes));
    for (const EscPItem& line : lines) {
      EXPECT_EQ(line.columns, c.columns);
      EXPECT_EQ(line.bytes.size(), static_cast<std::size_t>(c.columns * bytesPerColumn));
    }
    auto firstHeader =
        std::search(run.bytes().begin(), run.bytes().end(), header.begin(), header.end());
    // After ESC "3" 28, the two spaces of the empty text line, CR LF and ESC "3" s.
    EXPECT_EQ(firstHeader - run.bytes().begin(), 10);
  }
}

// The advance column is the sum of the spacings in one label: size 4 on 9 pins is 28 + 7 * 22 + 4
// + 74 = 260. These are the values that labelAdvance has to give for the same settings, so a
// change of spacing or pass count concerns both.
TEST(StartPrintJob, EachSizeHasItsPassesSpacingsAndLabelAdvance) {
  struct Case {
    menus::BarCodeSize size;
    PrinterKind kind;
    int passes, spacingBetweenPasses, spacingAfterMessage, columnsPerCharacter, advance;
  } cases[] = {
      {1, PrinterKind::kNinePin, 5, 22, 74, 21, 216},
      {2, PrinterKind::kNinePin, 5, 22, 74, 29, 216},
      {3, PrinterKind::kNinePin, 5, 22, 74, 34, 216},
      {4, PrinterKind::kNinePin, 7, 22, 74, 42, 260},
      {5, PrinterKind::kNinePin, 8, 22, 74, 48, 282},
      {1, PrinterKind::kTwentyFourPin, 4, 24, 52, 21, 180},
      {2, PrinterKind::kTwentyFourPin, 4, 24, 52, 29, 180},
      {3, PrinterKind::kTwentyFourPin, 4, 24, 52, 34, 180},
      {4, PrinterKind::kTwentyFourPin, 7, 24, 52, 42, 252},
      {5, PrinterKind::kTwentyFourPin, 8, 24, 52, 48, 276},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " kind " << static_cast<int>(c.kind));
    JobRun run;
    run.print(testing_support::settingsFor(c.kind, c.size), "AB");
    std::vector<EscPItem> items = testing_support::readEscP(run.bytes());
    // Besides the passes there are four spacing commands, three text lines and the closing
    // command.
    ASSERT_EQ(items.size(), 8u + static_cast<std::size_t>(c.passes));
    // Items 0 and 1 are the first spacing and the text line, so item 2 is the spacing that holds
    // for the passes.
    EXPECT_EQ(items[2].kind, EscPItem::Kind::kLineSpacing);
    EXPECT_EQ(items[2].value, c.spacingBetweenPasses);
    EXPECT_EQ(graphicsLines(items).size(), static_cast<std::size_t>(c.passes));
    // "AB" is drawn as four characters, with a start and a stop character around it.
    EXPECT_EQ(graphicsLines(items).front().columns, 4 * c.columnsPerCharacter);
    // Counted from the end, the closing is last, the readable line before it and that line's
    // spacing third, whatever the number of passes.
    EXPECT_EQ(items[items.size() - 3].value, c.spacingAfterMessage);
    EXPECT_EQ(testing_support::paperAdvance(items), c.advance);
  }
}

// The symbol may be drawn from an altered text, but the readable line must be the message byte for
// byte, including a typed "*" and a space at the end. An empty text line goes out as two spaces.
TEST(StartPrintJob, LabelLinesCarryTheTextLineAndTheMessageAsTyped) {
  struct Case {
    std::string textLine, message;
    std::string sentTextLine;
  } cases[] = {
      {"", "A", "  "},
      {"Bin 12 \x82", "*AB", "Bin 12 \x82"},  // the typed "*" stays in the readable line
      {"x", "AB ", "x"},                      // a check value of 38 ends the message in a space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    JobRun run;
    run.print(testing_support::settingsFor(PrinterKind::kNinePin, 2), c.message, c.textLine);
    std::vector<EscPItem> items = testing_support::readEscP(run.bytes());
    ASSERT_GE(items.size(), 4u);
    // Building Bytes from the characters turns a negative char into its byte value, so 0x82
    // compares as 130 where char is signed.
    EXPECT_EQ(items[1].bytes, Bytes(c.sentTextLine.begin(), c.sentTextLine.end()));
    EXPECT_EQ(items[items.size() - 2].bytes, Bytes(c.message.begin(), c.message.end()));
  }
}

// Comparing the first pass is enough, as the other passes are copies of it.
TEST(StartPrintJob, AStartStopCharacterTypedAtAnEndIsNotDrawnTwice) {
  JobRun typed;
  typed.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), "*AB*");
  JobRun plain;
  plain.print(testing_support::settingsFor(PrinterKind::kNinePin, 1), "AB");
  EXPECT_EQ(graphicsLines(testing_support::readEscP(typed.bytes())).front().bytes,
            graphicsLines(testing_support::readEscP(plain.bytes())).front().bytes);
}

// The message is refused while the job is being built, before sendPrintJob is called. The titles
// and the send count are checked too, because a job that was opened and left empty would not show
// in the bytes.
TEST(StartPrintJob, AnIllegalCharacterSendsNothing) {
  for (const char* message : {"AB#", "a!", "\x82"}) {
    SCOPED_TRACE(message);
    JobRun run;
    EXPECT_EQ(run.print(testing_support::settingsFor(PrinterKind::kTwentyFourPin, 3), message),
              PrintJobOutcome::kIllegalCharacter);
    EXPECT_TRUE(run.bytes().empty());
    EXPECT_TRUE(run.machine.capture().jobTitles().empty());
    EXPECT_EQ(run.machine.capture().sendCount(), 0);
  }
}

// "#" is refused in a bar-code job but goes through here, since text-only labels skip the Code 39
// check. The "é" becomes the single byte 130 of code page 437.
TEST(StartPrintJob, TextOnlyLabelsPrintAnyMessageAsSixLines) {
  JobRun run;
  const std::string message = platform::toCodePage437("ab#é*");
  EXPECT_EQ(
      run.print(testing_support::settingsFor(PrinterKind::kNinePin, menus::kLabelsWithoutBarCodes),
                message, "", 2),
      PrintJobOutcome::kDone);
  // ESC "2" opens the job once, ahead of both labels, and nothing follows the last one.
  Bytes expected = {27, 50};
  for (int label = 0; label < 2; ++label) {
    append(expected, {32, 32, 13, 10, 32, 13, 10, 32, 13, 10});
    append(expected, {'a', 'b', '#', 130, '*', 13, 10});
    append(expected, {32, 13, 10, 32, 13, 10});
  }
  EXPECT_EQ(run.bytes(), expected);
  // The job is called by the message; the port makes its own job title of it.
  EXPECT_EQ(run.machine.capture().jobTitles(), std::vector<std::string>{message});
}

// The text line takes the place of the two spaces and no line is added, so the label is still six
// lines long.
TEST(StartPrintJob, TextOnlyLabelsSendTheTextLine) {
  JobRun run;
  run.print(
      testing_support::settingsFor(PrinterKind::kTwentyFourPin, menus::kLabelsWithoutBarCodes),
      "A1", "Shelf 4");
  Bytes expected = {27, 50};
  append(expected, "Shelf 4");
  append(expected, {13, 10, 32, 13, 10, 32, 13, 10, 'A', '1', 13, 10, 32, 13, 10, 32, 13, 10});
  EXPECT_EQ(run.bytes(), expected);
}

// A label here is 58878 bytes, less than one write of 65536. Sending label by label would take at
// least 999 writes, while the bound allows 58819124 / 65536 + 2 = 899, so the test fails unless
// writes run across label boundaries.
TEST(StartPrintJob, ALongJobGoesOutInLargeWrites) {
  JobRun run;
  const std::string message(49, 'Q');
  run.print(testing_support::settingsFor(PrinterKind::kTwentyFourPin, 5), message, "", 999);
  // 51 characters of 48 columns at three bytes each are 7344 data bytes a pass.
  const std::size_t labelSize = 7 + 3 + 8 * (5 + 7344 + 2) + 6 + 3 + 49 + 2;
  ASSERT_EQ(run.bytes().size(), 999 * labelSize + 2);
  EXPECT_LE(run.machine.capture().largestSend(), kWriteSize);
  EXPECT_LE(static_cast<std::size_t>(run.machine.capture().sendCount()),
            run.bytes().size() / kWriteSize + 2);
}

// A run builds each job in the memory of the one before: what the earlier label left there
// must not show in the next, in its bytes or in where a cut label is completed.
TEST(BuildPrintJob, AJobBuiltOverAnotherIsTheJobBuiltAfresh) {
  struct Label {
    menus::LabelSettings settings;
    std::string message;
    std::string textLine;
    std::int16_t labelCount;
  };
  // The labels differ in size, printer kind, layout and count, so the pairs go from long to short,
  // from bar code to text-only and back. Each is also built over itself.
  const Label labels[] = {
      {testing_support::settingsFor(PrinterKind::kTwentyFourPin, 5), std::string(49, 'W'), "Lot 7",
       3},
      {testing_support::settingsFor(PrinterKind::kNinePin, 1), "A", "", 1},
      {testing_support::settingsFor(PrinterKind::kTwentyFourPin, menus::kLabelsWithoutBarCodes),
       "A1", "Shelf 4", 2},
      {testing_support::settingsFor(PrinterKind::kTwentyFourPin, 2), "ABC-12", "x", 1},
  };
  const code39::SymbologyTables tables = testing_support::loadedTables();
  for (const Label& earlier : labels) {
    for (const Label& later : labels) {
      SCOPED_TRACE(earlier.message + " then " + later.message);
      PrintJob reused = *printJobFor(earlier.settings, tables, earlier.message, earlier.textLine,
                                     earlier.labelCount);
      const PrintJob fresh =
          *printJobFor(later.settings, tables, later.message, later.textLine, later.labelCount);
      // The sequence is built and dereferenced even for the text-only label, which never reads it,
      // so that label's message must be one that Code 39 can encode as well.
      buildPrintJob(reused, later.settings,
                    *code39::buildElementSequence(tables, code39::buildSymbolText(later.message)),
                    later.message, later.textLine, later.labelCount);
      // Has to hold before the loop, which uses the fresh job's part numbers on both jobs.
      ASSERT_EQ(closingPart(reused), closingPart(fresh));
      for (int part = 0; part <= closingPart(fresh); ++part) {
        const std::span<const std::uint8_t> bytes = partBytes(fresh, part);
        const std::span<const std::uint8_t> reusedBytes = partBytes(reused, part);
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), reusedBytes.begin(), reusedBytes.end()))
            << "part " << part;
      }
      // Piece boundaries left over from the earlier label would not show in the bytes, only in
      // what completes a cut, so each possible cut short of the whole label is tried.
      for (std::size_t taken = 0; taken < fresh.label.bytes().size(); ++taken)
        ASSERT_EQ(reused.label.completionAfter(taken), fresh.label.completionAfter(taken)) << taken;
    }
  }
}

// A builder keeps what it drew of each character for the jobs after it: every job it builds
// must be the job of a builder that drew nothing before.
TEST(PrintJobBuilder, AJobOfAManyTimesUsedBuilderIsTheJobOfAFreshOne) {
  const code39::SymbologyTables tables = testing_support::loadedTables();
  // The first four messages hold all 43 Code 39 characters between them, so the last one, which
  // has them all in one symbol, is drawn entirely from what the builder kept. "ZZ" repeats a
  // character within one symbol.
  const std::string messages[] = {"0123456789",
                                  "ABCDEFGHIJKLM",
                                  "NOPQRSTUVWXYZ",
                                  "-. $/+%",
                                  "A",
                                  "ZZ",
                                  "*Q-7*",
                                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"};
  for (PrinterKind kind : {PrinterKind::kNinePin, PrinterKind::kTwentyFourPin}) {
    for (menus::BarCodeSize size = 1; size <= 5; ++size) {
      const menus::LabelSettings settings = testing_support::settingsFor(kind, size);
      // One builder for each setting, because the drawn bytes depend on the widths and the bytes
      // per column fixed when it is made.
      PrintJobBuilder builder(settings);
      PrintJob job;
      for (const std::string& message : messages) {
        SCOPED_TRACE(message + " at size " + std::to_string(size));
        const std::string elements =
            *code39::buildElementSequence(tables, code39::buildSymbolText(message));
        // The job is reused along with the builder, as in a run of many labels.
        builder.build(job, elements, message, "", 1);
        // printJobFor makes a new builder for each call, so this job owes nothing to earlier
        // drawing.
        const PrintJob fresh = *printJobFor(settings, tables, message, "", 1);
        const std::span<const std::uint8_t> bytes = job.label.bytes();
        const std::span<const std::uint8_t> freshBytes = fresh.label.bytes();
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), freshBytes.begin(), freshBytes.end()));
      }
    }
  }
}

}  // namespace
}  // namespace printer
