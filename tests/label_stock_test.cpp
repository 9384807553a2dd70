// Whole runs of the program on label stock of a pitch: where each label lands on the stock, as
// a printer reading the stream feeds the paper, over the jobs of a run and after Retry, and the
// report of a label taller than the pitch.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/code_page_437.h"
#include "platform/failure.h"
#include "testing/job_test_support.h"
#include "testing/test_platform.h"

namespace {

using platform::TestPlatform;
using testing_support::EscPItem;

// Every job's labels carry this text line, so that a label's first line shows where it starts.
constexpr char kTextLine[] = "TOP";

/// A run of the program from its start: past the opening screens, the menus by their hot keys,
/// then a job of `count` labels for each message, each followed by the keys given for the
/// printer dialog, if any.
struct StockRun {
  struct Job {
    const char* message;
    int count;
    const char* dialogKeys = nullptr;
  };

  TestPlatform machine;

  StockRun(const char* menuKeys, const std::vector<Job>& jobs) {
    machine.type("x");
    machine.type("x");
    machine.type(menuKeys);
    for (const Job& job : jobs) {
      machine.type(std::string(job.message) + "\r" + kTextLine + "\r");
      machine.type(std::to_string(job.count) + "\r");
      if (job.dialogKeys != nullptr)
        machine.type(job.dialogKeys);
    }
  }

  TestPlatform::RunEnd run(std::optional<double> pitchInches) {
    return machine.run([&] { app::runProgram(machine, pitchInches); });
  }

  /// Where on the paper each label starts, in units of ESC "3" n, as an ESC/P printer moves
  /// it: ESC "3" n sets the line spacing to n units and ESC "2" to a sixth of an inch, each line
  /// end feeds the spacing and ESC "J" n feeds n units at once. The last entry is where the
  /// paper stands after the run.
  std::vector<int> labelStarts(int unitsPerInch) {
    std::vector<int> starts;
    int spacing = unitsPerInch / 6;
    int paper = 0;
    for (const EscPItem& item : testing_support::readEscP(machine.capture().bytes())) {
      switch (item.kind) {
        case EscPItem::Kind::kLineSpacing:
          spacing = item.value;
          break;
        case EscPItem::Kind::kSixthInchSpacing:
          spacing = unitsPerInch / 6;
          break;
        case EscPItem::Kind::kPaperFeed:
          paper += item.value;
          break;
        case EscPItem::Kind::kTextLine:
          if (platform::toUtf8(std::string(item.bytes.begin(), item.bytes.end())) == kTextLine)
            starts.push_back(paper);
          paper += spacing;
          break;
        case EscPItem::Kind::kGraphicsLine:
          paper += spacing;
          break;
      }
    }
    starts.push_back(paper);
    return starts;
  }
};

/// The unit nearest to `labels` pitches down the stock: where label `labels` is to start.
int placeOfLabel(int labels, double pitchUnits) {
  return static_cast<int>(std::floor(labels * pitchUnits + 0.5));
}

// Label k of the run starts k pitches down the stock, to the nearest unit the printer feeds,
// whatever the pitch, the printer and the size, and over the jobs of the run: the second job
// goes on from where the first left the stock.
TEST(LabelStock, EachLabelOfARunStartsItsNumberOfPitchesDownTheStock) {
  const struct {
    const char* what;
    const char* menuKeys;
    int unitsPerInch;
    double pitchInches;
  } cases[] = {
      {"36 mm on 9 pins at size 1: 306.14 units", "9pd1", 216, 36 / 25.4},
      {"50 mm on 24 pins at size 1: 354.33 units", "2pd1", 180, 50 / 25.4},
      {"2 in on 24 pins at size 5, whole", "2pd5", 180, 2},
      {"1.4 in on 24 pins at size 4: the label's own height", "2pd4", 180, 1.4},
      {"1 7/16 in on 9 pins, labels without bar codes: 310.5 units", "9pdp", 216, 1.4375},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StockRun run(c.menuKeys, {{"A1", 5}, {"B2", 6}});
    ASSERT_EQ(run.run(c.pitchInches), TestPlatform::RunEnd::kKeysRanOut);
    const std::vector<int> starts = run.labelStarts(c.unitsPerInch);
    ASSERT_EQ(starts.size(), 5u + 6 + 1);
    const double pitchUnits = c.pitchInches * c.unitsPerInch;
    for (std::size_t label = 0; label < starts.size(); ++label) {
      EXPECT_LE(std::abs(starts[label] - static_cast<double>(label) * pitchUnits), 0.5 + 1e-9)
          << "label " << label;
    }
  }
}

// Without a pitch the labels follow one another at their own height, in the bytes they always
// had; a pitch of the label's own height feeds nothing more.
TEST(LabelStock, WithoutAPitchOrAtTheLabelsOwnHeightTheBytesAreTheLabelsAlone) {
  StockRun unpitched("2pd4", {{"A1", 2}, {"B2", 1}});
  ASSERT_EQ(unpitched.run(std::nullopt), TestPlatform::RunEnd::kKeysRanOut);
  StockRun ownHeight("2pd4", {{"A1", 2}, {"B2", 1}});
  ASSERT_EQ(ownHeight.run(1.4), TestPlatform::RunEnd::kKeysRanOut);
  const testing_support::Bytes& bytes = unpitched.machine.capture().bytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(ownHeight.machine.capture().bytes(), bytes);
  for (const EscPItem& item : testing_support::readEscP(bytes))
    EXPECT_NE(item.kind, EscPItem::Kind::kPaperFeed);
  EXPECT_EQ(unpitched.labelStarts(180), (std::vector<int>{0, 252, 504, 756}));
}

// Where the stream's `n`th ESC "J" (from 0) begins. The labels' bit images hold only bytes 0 and
// 255, and their text no ESC, so the two bytes are a command wherever they stand.
std::size_t paperFeedAt(const testing_support::Bytes& bytes, int n) {
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    if (bytes[at] == 27 && bytes[at + 1] == 'J' && n-- == 0)
      return at;
  }
  ADD_FAILURE() << "no ESC J number " << n;
  return 0;
}

// A label cut in its feed on to the pitch is completed with its own feed, and printed again
// with it after Retry; every label after it, of that job and of the next, takes its own share
// of the stock. At 36 mm on 9 pins the labels take 306 units but for labels 3 and 10, which
// take 307, so that a label fed as another would show.
TEST(LabelStock, RetryPrintsTheCutLabelAgainWithItsOwnFeed) {
  constexpr double kPitchInches = 36 / 25.4;
  constexpr double kPitchUnits = kPitchInches * 216;
  const auto share = [&](int label) {
    return placeOfLabel(label + 1, kPitchUnits) - placeOfLabel(label, kPitchUnits);
  };
  ASSERT_EQ(share(3), 307);
  ASSERT_EQ(share(2), 306);
  StockRun clean("9pd1", {{"A1", 5}, {"B2", 6}});
  ASSERT_EQ(clean.run(kPitchInches), TestPlatform::RunEnd::kKeysRanOut);
  const std::size_t feedOfLabel3 = paperFeedAt(clean.machine.capture().bytes(), 3);
  for (std::size_t cut : {feedOfLabel3 + 1, feedOfLabel3 + 2}) {
    SCOPED_TRACE(cut == feedOfLabel3 + 1 ? "cut before the J" : "cut before the n");
    StockRun run("9pd1", {{"A1", 5, "r"}, {"B2", 6}});
    run.machine.capture().failAtByte(cut, platform::error_codes::kOutOfPaper);
    ASSERT_EQ(run.run(kPitchInches), TestPlatform::RunEnd::kKeysRanOut);
    const std::vector<int> starts = run.labelStarts(216);
    // The cut copy of label 3, and label 3 again.
    std::vector<int> shares = {share(0), share(1), share(2), share(3)};
    for (int label = 3; label < 11; ++label)
      shares.push_back(share(label));
    ASSERT_EQ(starts.size(), shares.size() + 1);
    for (std::size_t at = 0; at < shares.size(); ++at)
      EXPECT_EQ(starts[at + 1] - starts[at], shares[at]) << "label " << at;
  }
}

std::string rowText(const platform::TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column)
    text.push_back(static_cast<char>(screen.characterAt(row, column)));
  return platform::toUtf8(text);
}

// A size 5 label on 24 pins is 1.53 in, taller than 1.5 in stock: the job sends nothing and
// says why; after any key a new entry screen follows, and a job at a size that fits starts the
// stock where the operator put it.
TEST(LabelStock, ALabelTallerThanThePitchIsReportedAndNothingIsSent) {
  StockRun refused("2pd5", {{"A1", 3}});
  ASSERT_EQ(refused.run(1.5), TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(rowText(refused.machine.screen(), 19),
            "║     A SIZE 5 LABEL IS 1.53 IN TALL, THE PITCH 1.50 IN! -- PRESS ANY KEY      ║");
  EXPECT_EQ(refused.machine.screen().cell(19, 7).attribute, platform::makeAttribute(31, 1));
  EXPECT_EQ(refused.machine.toneLog().size(), 1u);
  EXPECT_TRUE(refused.machine.capture().bytes().empty());

  StockRun after("2pd5", {{"A1", 3, "x\x1b"}});
  after.machine.type("2pd3");
  after.machine.type(std::string("C3\r") + kTextLine + "\r2\r");
  ASSERT_EQ(after.run(1.5), TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(after.labelStarts(180), (std::vector<int>{0, 270, 540}));
  const std::string entryRow = rowText(after.machine.screen(), 8);
  EXPECT_NE(entryRow.find("ENTER/SCAN BAR CODE:" + std::string(51, ' ')), std::string::npos)
      << "a new entry screen, empty: " << entryRow;
}

}  // namespace
