/*
 * Checks how raw ESC/P bytes become labels: where a label starts and ends, how high it is, which
 * printer kind its units follow, and what is kept or dropped when the stream is damaged. Streams
 * are put together with StreamBuilder or small byte helpers, read through readStream, and judged
 * by the labels and warnings that come back. Expected byte offsets follow from the layout of each
 * stream, so a change to its bytes moves them too. Lengths are compared as whole ticks with no
 * tolerance.
 */
#include "preview/stream_reader.h"

#include <gtest/gtest.h>

#include "testing/stream_fixtures.h"

namespace preview {
namespace {

using testing::Bytes;
using testing::ModeCase;
using testing::readStream;
using testing::StreamBuilder;

// Fractions of this are compared exactly, so the pitches used must divide it. The heights below
// take 1/216 inch as 20 ticks and 1/180 inch as 24, which makes an inch 4320 ticks.
constexpr std::int64_t kInch = kTicksPerInch;

class ModeGeometry : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeGeometry, ColumnLandsWhereThePrinterPutsIt) {
  const ModeCase& c = GetParam();
  // Modes of 8 dots other than 1 and 5 do not tell the printer kind, so the kind passed here
  // decides for them. Where the graphics do tell it, the same kind raises no kPinsOverridden,
  // which the check for no warnings relies on.
  const auto result = readStream(testing::oneColumnStream(c), {c.pins});

  ASSERT_EQ(result.labels.size(), 1u);
  EXPECT_TRUE(result.warnings.empty());
  const Label& label = result.labels[0];
  EXPECT_EQ(label.pinKind, c.pins);
  ASSERT_EQ(label.graphics.size(), 1u);
  const GraphicsLine& line = label.graphics[0];
  // A fifth of an inch is two characters at ten to the inch: graphics start where the head stands,
  // not at the margin.
  EXPECT_EQ(line.left, kInch / 5);
  EXPECT_EQ(line.top, 0);
  EXPECT_EQ(line.columnPitch, kInch / c.columnsPerInch);
  EXPECT_EQ(line.rowPitch, kInch / c.rowsPerInch);
  EXPECT_EQ(line.dotsPerColumn, c.dotsPerColumn);
  ASSERT_EQ(line.columns.size(), 3u);
  // The top and bottom pins of the last column are set and the pin below the top is not, so data
  // bytes taken in the wrong order, or a column shifted by one, would show here.
  EXPECT_FALSE(line.dotAt(1, 0));
  EXPECT_TRUE(line.dotAt(2, 0));
  EXPECT_FALSE(line.dotAt(2, 1));
  EXPECT_TRUE(line.dotAt(2, c.dotsPerColumn - 1));
  // The right edge lies a full pitch past the start of the third column, and blank columns count
  // towards it like printed ones.
  EXPECT_EQ(label.width, kInch / 5 + 3 * kInch / c.columnsPerInch);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ModeGeometry, ::testing::ValuesIn(testing::kModeCases),
                         [](const auto& info) { return testing::nameOf(info.param); });

TEST(LineSpacing, UnitsFollowThePrinterKind) {
  // ESC "3" 30 is 30/216 inch on 9 pins and 30/180 inch on 24; ESC "2" is 1/6 inch on both.
  for (PinKind pins : {PinKind::kNinePin, PinKind::kTwentyFourPin}) {
    StreamBuilder stream;
    // A spacing of 30 opens no bar-code label, since 28 alone does that, so ESC "2" is what closes
    // the first label here. That label belongs to job 0, where a short plain label is not raised
    // to a full inch, and so its height stays at one feed of 30 units.
    stream.spacing(30).text("A").lineEnd().sixthInchSpacing().text("B").lineEnd().text("C");
    const auto result = readStream(stream.bytes(), {pins});
    ASSERT_EQ(result.labels.size(), 2u);
    const std::int64_t unit = pins == PinKind::kNinePin ? kInch / 216 : kInch / 180;
    EXPECT_EQ(result.labels[0].height, 30 * unit);
    ASSERT_EQ(result.labels[1].text.size(), 2u);
    // Feeds after ESC "2" are counted in sixths, apart from the units, so this position is the
    // same for both printer kinds.
    EXPECT_EQ(result.labels[1].text[1].top, kInch / 6);
  }
}

TEST(Text, PrintsAtTenCharactersPerInchAndCarriageReturnGoesBack) {
  StreamBuilder stream;
  // The carriage return puts the head back at 0 while the run "AB" ends at 2/10 inch. A character
  // joins a run only where that run ends, so "C" starts a second one on the same line.
  stream.text("AB").raw({13}).text("C\x82").lineEnd();
  const auto result = readStream(stream.bytes());
  ASSERT_EQ(result.labels.size(), 1u);
  const auto& text = result.labels[0].text;
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].codePage437, "AB");
  EXPECT_EQ(text[1].codePage437, "C\x82");
  EXPECT_EQ(text[1].left, 0);
  // The two runs lie over each other, so the width is that of the wider one and not their sum.
  EXPECT_EQ(result.labels[0].width, 2 * kInch / 10);
}

TEST(Text, NulIsIgnoredAsAPrinterIgnoresIt) {
  // The blank bytes that bring a printer cut somewhere in a range back in step fall in text
  // when the cut was in a text line: they neither move the head nor warn.
  StreamBuilder stream;
  stream.text("AB").raw(Bytes(40, 0)).text("C").lineEnd();
  const auto result = readStream(stream.bytes());
  ASSERT_EQ(result.labels.size(), 1u);
  const auto& text = result.labels[0].text;
  // One run proves that the head stood still: had the NULs moved it, "C" would not have continued
  // "AB" and would have started a run of its own.
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].codePage437, "ABC");
  EXPECT_EQ(result.labels[0].width, 3 * kInch / 10);
  EXPECT_TRUE(result.warnings.empty());
}

TEST(PinDetection, GraphicsModeTellsThePrinterKindOfTheWholeLabel) {
  // The text line comes before the graphics, yet follows their printer kind.
  const auto nine = readStream(StreamBuilder().barCodeLabel(PinKind::kNinePin, 5, 4, "A").bytes());
  // The option contradicts the stream on purpose. Graphics of 24 dots win over it, at the price of
  // one kPinsOverridden warning.
  const auto tall =
      readStream(StreamBuilder().barCodeLabel(PinKind::kTwentyFourPin, 4, 4, "A").bytes(),
                 {PinKind::kNinePin});
  ASSERT_EQ(nine.labels.size(), 1u);
  ASSERT_EQ(tall.labels.size(), 1u);
  EXPECT_EQ(nine.labels[0].pinKind, PinKind::kNinePin);
  EXPECT_EQ(nine.labels[0].height, kInch);
  EXPECT_EQ(tall.labels[0].pinKind, PinKind::kTwentyFourPin);
  EXPECT_EQ(tall.labels[0].height, kInch);
  EXPECT_EQ(tall.warnings.count(WarningKind::kPinsOverridden), 1);
  // Text alone does not tell: 24-pin unless --pins says otherwise.
  const Bytes text = StreamBuilder().spacing(36).text("A").lineEnd().bytes();
  // With neither graphics nor a neighbour in the job to tell the kind, 36 units come to 1/5 inch
  // by default and to 1/6 inch when 9 pins are asked for.
  EXPECT_EQ(readStream(text).labels[0].height, 36 * kInch / 180);
  EXPECT_EQ(readStream(text, {PinKind::kNinePin}).labels[0].height, 36 * kInch / 216);
}

std::vector<std::int64_t> heightsOf(const std::vector<Label>& labels) {
  std::vector<std::int64_t> heights;
  for (const Label& label : labels) {
    heights.push_back(label.height);
  }
  return heights;
}

TEST(LabelBoundaries, AppendedJobsOfBothKindsAndTextOnlyLabels) {
  StreamBuilder stream;
  stream.barCodeLabel(PinKind::kNinePin, 7, 6, "NINE")
      .barCodeLabel(PinKind::kNinePin, 7, 6, "NINE");
  stream.sixthInchSpacing();
  stream.barCodeLabel(PinKind::kTwentyFourPin, 8, 6, "TALL").sixthInchSpacing();
  // A second ESC "2" in a row finds an empty label, which closeLabel passes over: the job number
  // goes up, but no blank label or warning comes of it.
  stream.sixthInchSpacing();
  for (int label = 0; label < 2; ++label) {
    // A line holding a single space is still stored as a text run, which is why six runs are
    // expected below. The sixth line feed closes the label and opens the next in the same job.
    stream.text("LINE").lineEnd().text(" ").lineEnd().text(" ").lineEnd();
    stream.text("MESSAGE").lineEnd().text(" ").lineEnd().text(" ").lineEnd();
  }
  const auto result = readStream(stream.bytes());

  ASSERT_EQ(result.labels.size(), 5u);
  // The stream ends right after a sixth line feed, so the label then open is empty and finish
  // neither emits it nor reports it as incomplete.
  EXPECT_TRUE(result.warnings.empty());
  // 9-pin size 4 is 260/216 inch, 24-pin size 5 276/180 inch, text-only six 1/6 inch lines.
  EXPECT_EQ(heightsOf(result.labels),
            (std::vector<std::int64_t>{260 * 20, 260 * 20, 276 * 24, kInch, kInch}));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(result.labels[static_cast<std::size_t>(i)].number, i + 1);
    EXPECT_FALSE(result.labels[static_cast<std::size_t>(i)].incomplete);
  }
  EXPECT_EQ(result.labels[1].pinKind, PinKind::kNinePin);
  EXPECT_EQ(result.labels[2].pinKind, PinKind::kTwentyFourPin);
  const Label& textOnly = result.labels[4];
  ASSERT_EQ(textOnly.text.size(), 6u);
  EXPECT_EQ(textOnly.text[0].top, 0);
  EXPECT_EQ(textOnly.text[3].codePage437, "MESSAGE");
  // "MESSAGE" is the fourth line, so three feeds of 1/6 inch lie above it.
  EXPECT_EQ(textOnly.text[3].top, kInch / 2);
}

TEST(LabelBoundaries, CutLabelSentAgainKeepsTheHeightOfItsJobsLabels) {
  // Label 2 fails in its second graphics line: the job completes that line with blank
  // columns and a line end, then sends label 2 again whole.
  const PinKind kind = PinKind::kTwentyFourPin;
  StreamBuilder stream;
  stream.barCodeLabel(kind, 4, 5, "A");
  stream.spacing(28).text("  ").lineEnd().spacing(24);
  stream.graphics(33, 5, {255, 255, 255}).lineEnd();
  // Five columns of three bytes need 15 data bytes: 4 were sent before the failure and the 11
  // zeros make up the rest. With fewer, the line end and the next ESC would be swallowed as
  // graphics data.
  stream.raw({27, '*', 33, 5, 0, 255, 255, 255, 255}).raw(Bytes(11, 0)).lineEnd();
  // The size so far is the offset of the ESC that opens the label sent again, and that label must
  // report it as its first byte.
  const std::uint64_t retry = stream.bytes().size();
  stream.barCodeLabel(kind, 4, 5, "A").barCodeLabel(kind, 4, 5, "A").sixthInchSpacing();
  const auto result = readStream(stream.bytes());

  ASSERT_EQ(result.labels.size(), 4u);
  // The cut label fed 28 + 24 + 24 = 76 units, against 180 for a whole one. The reader holds a
  // label back until the next one closes, so it can raise the short one to the height of its
  // neighbour.
  EXPECT_EQ(heightsOf(result.labels), (std::vector<std::int64_t>(4, kInch)));
  EXPECT_TRUE(result.labels[1].incomplete);
  EXPECT_EQ(result.labels[1].graphics.size(), 2u);
  EXPECT_FALSE(result.labels[2].incomplete);
  EXPECT_EQ(result.labels[2].firstByte, retry);
  EXPECT_EQ(result.warnings.count(WarningKind::kIncompleteLabel), 1);
  EXPECT_EQ(result.warnings.firstDetail(WarningKind::kIncompleteLabel), "label 2 is incomplete");
}

TEST(LabelBoundaries, LabelCutByTheEndOfTheStreamIsDrawnAsFarAsItGoes) {
  StreamBuilder stream;
  stream.barCodeLabel(PinKind::kNinePin, 5, 4, "A");
  // The header promises four columns and the stream stops after two. The two are kept, and mode 1
  // still tells that the label is for 9 pins.
  stream.spacing(28).text("  ").lineEnd().spacing(22).raw({27, '*', 1, 4, 0, 255, 255});
  const auto result = readStream(stream.bytes());

  ASSERT_EQ(result.labels.size(), 2u);
  EXPECT_TRUE(result.labels[1].incomplete);
  // No label follows to compare with, so the height comes from the one emitted before it in the
  // same job. The label's own single feed is just 28/216 inch.
  EXPECT_EQ(result.labels[1].height, kInch);
  EXPECT_EQ(result.labels[1].pinKind, PinKind::kNinePin);
  ASSERT_EQ(result.labels[1].graphics.size(), 1u);
  EXPECT_EQ(result.labels[1].graphics[0].columns.size(), 2u);
  EXPECT_EQ(result.warnings.count(WarningKind::kCutGraphicsLine), 1);
}

// One damaged stream and the warning it must cause. `count` is how often that kind is raised,
// while `firstOffset` and `detail` belong to its first occurrence. The offset is that of the ESC
// for a command, and of the byte itself for text, control bytes and line feeds.
struct MalformedCase {
  const char* name;
  Bytes stream;
  WarningKind kind;
  std::uint64_t count;
  std::uint64_t firstOffset;
  const char* detail;
};

Bytes longText(std::size_t characters) {
  return Bytes(characters, 'A');
}

// Lines of equal columns printed over each other: the carriage return keeps them in one label. A
// column like the one before adds no run of dots, so the limit on columns is reached first. Each
// line takes 5 + 6000 + 1 = 6006 bytes.
Bytes overprintedGraphics(int lines) {
  StreamBuilder stream;
  for (int line = 0; line < lines; ++line) {
    stream.graphics(40, 2000, {1, 2, 3}).raw({13});
  }
  return stream.bytes();
}

Bytes repeated(const Bytes& piece, int times) {
  Bytes bytes;
  for (int i = 0; i < times; ++i) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

/// Columns of every other pin, alternating between the odd and the even pins: twelve runs
/// of one dot in each column.
Bytes alternatingDots(int lines, int columns) {
  StreamBuilder stream;
  for (int line = 0; line < lines; ++line) {
    // The column count is sent low byte first: 1400 goes out as 120 and 5, since 5 * 256 + 120 =
    // 1400.
    stream.raw({27, '*', 40, static_cast<std::uint8_t>(columns % 256),
                static_cast<std::uint8_t>(columns / 256)});
    for (int c = 0; c < columns; ++c) {
      // Neighbouring columns must differ, because a repeated column adds nothing to the count of
      // runs.
      stream.raw(c % 2 == 0 ? Bytes{0xAA, 0xAA, 0xAA} : Bytes{0x55, 0x55, 0x55});
    }
    stream.raw({13});
  }
  return stream.bytes();
}

Bytes overprintedText(int lines, std::size_t characters) {
  Bytes line = longText(characters);
  line.push_back(13);
  return repeated(line, lines);
}

// 220 characters fill 22 inches and the head moves on for the ten that are dropped, so the
// graphics start at 23 inches and are dropped as well. That makes two warnings of the same kind,
// the text's first.
Bytes graphicsAfterTextBeyondTheEdge() {
  return StreamBuilder().raw(longText(230)).raw({27, '*', 1, 2, 0, 255, 255}).bytes();
}

Bytes tallLabel() {
  StreamBuilder stream;
  // Spacing 28 opens a bar-code label, which six line feeds do not end; a plain label would close
  // long before it was a page long. The second command then sets the largest spacing one byte can
  // hold.
  stream.spacing(28).spacing(255);
  for (int line = 0; line < 20; ++line) {
    stream.lineEnd();
  }
  return stream.bytes();
}

/// `label` followed by `feeds` paper feeds ESC "J" 255.
Bytes withPaperFeeds(Bytes label, int feeds) {
  const Bytes fed = repeated({27, 'J', 255}, feeds);
  label.insert(label.end(), fed.begin(), fed.end());
  return label;
}

class MalformedStream : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStream, IsReadWithOneWarningPerKind) {
  const MalformedCase& c = GetParam();
  // No printer kind is passed, so units that the stream does not settle are read as 1/180 inch.
  const auto result = readStream(c.stream);
  EXPECT_EQ(result.warnings.count(c.kind), c.count);
  EXPECT_EQ(result.warnings.firstOffset(c.kind), c.firstOffset);
  EXPECT_EQ(result.warnings.firstDetail(c.kind), c.detail);
  for (const Label& label : result.labels) {
    std::size_t columns = 0;
    for (const GraphicsLine& line : label.graphics) {
      columns += line.columns.size();
    }
    EXPECT_LE(columns, StreamReader::kMaxColumnsPerLabel);
    EXPECT_LE(label.graphics.size(), StreamReader::kMaxGraphicsLinesPerLabel);
    EXPECT_LE(label.text.size(), StreamReader::kMaxTextRunsPerLabel);
    EXPECT_LE(label.width, StreamReader::kMaxLabelExtent);
    // A label is split after the feed that makes it too long, so it may pass the limit by part of
    // a feed. Sixteen feeds of 255/180 inch give 22.67 inches, within the inch allowed here.
    EXPECT_LE(label.height, StreamReader::kMaxLabelExtent + kInch);
  }
}

TEST(MalformedStream, WhatIsKeptBelowALimitIsKeptWhole) {
  // The runs of dots stop at the last column that fits; the label keeps what came before.
  const auto dots = readStream(alternatingDots(2, 1400));
  ASSERT_EQ(dots.labels.size(), 1u);
  // The first line uses up the runs, so the second loses its very first column. A graphics line
  // left without columns is not handed on, hence one line and not two.
  ASSERT_EQ(dots.labels[0].graphics.size(), 1u);
  // At twelve runs a column, 1365 columns make 16380 runs, and one more would pass 16384.
  EXPECT_EQ(dots.labels[0].graphics[0].columns.size(), 16384u / 12);
  // Line feeds alone make no page at all.
  EXPECT_TRUE(readStream(repeated({10}, 600)).labels.empty());
  // Each piece is 7 bytes and prints one column, with a carriage return so that no feed ends the
  // label. The last 4 of the 4100 lines are dropped.
  const auto lines = readStream(repeated({27, '*', 1, 1, 0, 255, 13}, 4100));
  ASSERT_EQ(lines.labels.size(), 1u);
  EXPECT_EQ(lines.labels[0].graphics.size(), 4096u);
}

// The offsets are written as sums that show where a limit is hit. For 200 characters a line, 327
// lines hold 65400 characters and 136 more reach 65536, so the first one dropped is at 327 * 201 +
// 136; that line and the two after it each warn once.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedStream,
    ::testing::Values(
        MalformedCase{"UnknownCommand",
                      {'A', 'B', 27, '@', 'C', 13, 10},
                      WarningKind::kUnknownCommand,
                      1,
                      2,
                      "unknown command ESC 64 skipped"},
        MalformedCase{"UnknownCommandsCounted",
                      {27, 'E', 27, 'F', 27, 27, 'x'},
                      WarningKind::kUnknownCommand,
                      3,
                      0,
                      "unknown command ESC 69 skipped"},
        MalformedCase{"ControlByte",
                      {'A', 12, 'B'},
                      WarningKind::kUnknownControlByte,
                      1,
                      1,
                      "unknown control byte 12 skipped"},
        MalformedCase{"UnknownModeSkipsItsData",
                      {27, '*', 9, 2, 0, 27, '@', 'A'},
                      WarningKind::kUnknownGraphicsMode,
                      1,
                      0,
                      "unknown graphics mode ESC * 9 skipped"},
        MalformedCase{"CutGraphicsLine",
                      {'A', 27, '*', 33, 10, 0, 255, 255, 255, 255, 255, 255, 1},
                      WarningKind::kCutGraphicsLine,
                      1,
                      1,
                      "graphics line cut short by the end of the stream after 3 of 10 columns"},
        MalformedCase{"CountLargerThanTheStream",
                      {27, '*', 1, 255, 255, 255},
                      WarningKind::kCutGraphicsLine,
                      1,
                      0,
                      "graphics line cut short by the end of the stream after 1 of 65535 columns"},
        MalformedCase{"EndsAfterEscape",
                      {'A', 27},
                      WarningKind::kCutCommand,
                      1,
                      1,
                      "command cut short by the end of the stream"},
        MalformedCase{"EndsInsideGraphicsHeader",
                      {27, '*', 33, 4},
                      WarningKind::kCutCommand,
                      1,
                      0,
                      "command cut short by the end of the stream"},
        MalformedCase{"TextBeyondTheRightEdge", longText(300), WarningKind::kBeyondRightEdge, 1,
                      220, "text beyond 22 inches dropped"},
        MalformedCase{"GraphicsAfterTextBeyondTheRightEdge", graphicsAfterTextBeyondTheEdge(),
                      WarningKind::kBeyondRightEdge, 2, 220, "text beyond 22 inches dropped"},
        MalformedCase{"LabelLongerThanAPage", tallLabel(), WarningKind::kLabelTooLong, 1,
                      5 + 2 * 16, "label longer than 22 inches split"},
        // 16 feeds of 255/180 inch are more than 22 inches.
        MalformedCase{"PaperFeedsLongerThanAPage", withPaperFeeds({'A'}, 20),
                      WarningKind::kLabelTooLong, 1, 1 + 15 * 3,
                      "label longer than 22 inches split"},
        // A plain label of an inch is a page long after 15 more.
        MalformedCase{"PaperFedOnAfterAPlainLabelBeyondAPage",
                      withPaperFeeds({'A', 10, 10, 10, 10, 10, 10}, 20), WarningKind::kLabelTooLong,
                      1, 7 + 14 * 3, "label longer than 22 inches split"},
        MalformedCase{"OverprintingBeyondTheColumnsOfALabel", overprintedGraphics(140),
                      WarningKind::kTooManyColumns, 9, 131 * 6006,
                      "graphics beyond 262144 columns in one label dropped"},
        MalformedCase{"GraphicsLinesBeyondWhatALabelHolds",
                      repeated({27, '*', 1, 1, 0, 255, 13}, 4100),
                      WarningKind::kTooManyGraphicsLines, 4, 4096 * 7,
                      "graphics lines beyond 4096 in one label dropped"},
        MalformedCase{"RunsOfDotsBeyondWhatALabelHolds", alternatingDots(2, 1400),
                      WarningKind::kTooManyDotRuns, 2, 0,
                      "graphics beyond 16384 runs of dots in one label dropped"},
        MalformedCase{"TextRunsBeyondWhatALabelHolds", repeated({'A', 13}, 4100),
                      WarningKind::kTooManyTextRuns, 4, 4096 * 2,
                      "text beyond 4096 runs in one label dropped"},
        MalformedCase{"CharactersBeyondWhatALabelHolds", overprintedText(330, 200),
                      WarningKind::kTooManyCharacters, 3, 327 * 201 + 136,
                      "text beyond 65536 characters in one label dropped"},
        MalformedCase{"LineFeedsAlone", repeated({10}, 600000), WarningKind::kBlankLabel, 100000, 0,
                      "label that prints nothing skipped"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      // GoogleTest needs these names to be unique and made of letters, digits or underscores.
      return std::string(info.param.name);
    });

TEST(MalformedStream, GraphicsBeyondTheRightEdgeAreDroppedOncePerLine) {
  StreamBuilder stream;
  stream.graphics(1, 3000, {255}).lineEnd().graphics(1, 3000, {255}).lineEnd();
  const auto result = readStream(stream.bytes());
  ASSERT_EQ(result.labels.size(), 1u);
  // Mode 1 sets 120 columns to the inch, so 2640 of the 3000 fit. The rest are still read as data,
  // or their bytes would be taken for text.
  EXPECT_EQ(result.labels[0].graphics[0].columns.size(), 22u * 120u);
  EXPECT_EQ(result.warnings.count(WarningKind::kBeyondRightEdge), 2);
  EXPECT_EQ(result.warnings.firstDetail(WarningKind::kBeyondRightEdge),
            "graphics beyond 22 inches dropped");
}

TEST(MalformedStream, LineFeedsWithoutSpacingStillGiveAPageAsHighAsItsText) {
  StreamBuilder stream;
  stream.spacing(0);
  // The sixth of these feeds closes a plain label of no height, which is dropped without a warning
  // or a number. The seventh falls into the label that holds the text.
  for (int line = 0; line < 7; ++line) {
    stream.lineEnd();
  }
  stream.text("A").lineEnd().lineEnd();
  const auto result = readStream(stream.bytes());
  ASSERT_EQ(result.labels.size(), 1u);
  EXPECT_EQ(result.labels[0].number, 1);
  // Feeds of zero add no height, so it is taken from the text itself: one line of 1/6 inch at the
  // top.
  EXPECT_EQ(result.labels[0].height, kInch / 6);
}

TEST(Warnings, OneLinePerKindWithItsCount) {
  // The two unknown commands share one line, which gives the offset of the first and the total. A
  // kind met once carries no total.
  const auto result = readStream({27, 'E', 'A', 27, 'F', 12});
  EXPECT_EQ(result.warnings.lines(),
            (std::vector<std::string>{"unknown command ESC 69 skipped at byte offset 0 (2 in all)",
                                      "unknown control byte 12 skipped at byte offset 5"}));
}

}  // namespace
}  // namespace preview
