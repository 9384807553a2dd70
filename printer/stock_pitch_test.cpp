#include "printer/stock_pitch.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printer/print_job.h"
#include "testing/job_test_support.h"
#include "testing/test_platform.h"

namespace printer {
namespace {

using menus::PrinterKind;
using testing_support::EscPItem;

constexpr platform::ErrorCode kOutOfPaper = platform::error_codes::kOutOfPaper;

// Where each label of a stream starts on the paper, in feed units, as a printer reading it
// moves the paper: at each ESC "3" 28, a label's first command.
std::vector<int> labelStarts(std::span<const std::uint8_t> stream) {
  std::vector<int> starts;
  int spacing = 0;
  int paper = 0;
  for (const EscPItem& item : testing_support::readEscP(stream)) {
    if (item.kind == EscPItem::Kind::kLineSpacing) {
      spacing = item.value;
      if (item.value == 28)
        starts.push_back(paper);
    } else if (item.kind == EscPItem::Kind::kPaperFeed) {
      paper += item.value;
    } else if (item.kind != EscPItem::Kind::kSixthInchSpacing) {
      paper += spacing;
    }
  }
  starts.push_back(paper);
  return starts;
}

struct PitchRun {
  // Prints `counts` jobs of the message A one after another on stock of `pitchUnits`, the
  // labels of each following those before on the stock.
  void print(const menus::LabelSettings& settings, double pitchUnits, std::vector<int> counts,
             const ErrorTrap& trap = testing_support::rethrowFailure) {
    std::uint64_t onStock = 0;
    machine.run([&] {
      for (int count : counts) {
        std::optional<PrintJob> job =
            printJobFor(settings, tables, "A", "", static_cast<std::int16_t>(count));
        feedToPitch(*job, pitchUnits, labelAdvance(settings), onStock);
        sendPrintJob(machine, trap, *job, "A");
        onStock += static_cast<std::uint64_t>(count);
      }
    });
  }

  platform::TestPlatform machine;
  code39::SymbologyTables tables = testing_support::loadedTables();
};

// Label k of the stock starts k pitches down it, to the nearest of the printer's feed units,
// over jobs of any length: a pitch that is not whole never lets the labels drift off the stock.
TEST(StockPitch, EachLabelStartsWithinHalfAUnitOfItsPlaceOverAnyRun) {
  const struct {
    const char* stock;
    PrinterKind kind;
    int size;
    double inches;
  } cases[] = {
      {"1 7/16 in on 9 pins: 310.5 units", PrinterKind::kNinePin, 1, 1.4375},
      {"36 mm on 9 pins: 306.14 units", PrinterKind::kNinePin, 3, 36 / 25.4},
      {"36 mm on 24 pins: 255.12 units", PrinterKind::kTwentyFourPin, 1, 36 / 25.4},
      {"50 mm on 9 pins, over two feeds", PrinterKind::kNinePin, 5, 50 / 25.4},
      {"1.5 in on 24 pins, whole", PrinterKind::kTwentyFourPin, 4, 1.5},
      {"38.1 mm on 9 pins, 1.5 in less a rounding", PrinterKind::kNinePin, 4, 38.1 / 25.4},
      {"a pitch a third of a unit past the label", PrinterKind::kNinePin, 1, (216 + 1 / 3.0) / 216},
      {"the label's own height", PrinterKind::kTwentyFourPin, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stock);
    const menus::LabelSettings settings = testing_support::settingsFor(c.kind, c.size);
    const double pitch = c.inches * (c.kind == PrinterKind::kNinePin ? 216 : 180);
    PitchRun run;
    run.print(settings, pitch, {7, 999, 1, 1});
    const std::vector<int> starts = labelStarts(run.machine.capture().bytes());
    ASSERT_EQ(starts.size(), 7u + 999 + 1 + 1 + 1);
    for (std::size_t label = 0; label < starts.size(); ++label) {
      ASSERT_LE(std::abs(starts[label] - static_cast<double>(label) * pitch), 0.5 + 1e-9)
          << "label " << label;
    }
  }
}

// A label cut inside its feed is brought back in step with its own feed, and printed again with
// it: each label takes its own share of the stock, the one printed twice too.
TEST(StockPitch, RetryCompletesAndPrintsTheCutLabelWithItsOwnFeed) {
  const menus::LabelSettings settings = testing_support::settingsFor(PrinterKind::kNinePin, 1);
  constexpr double kPitch = 310.5;
  constexpr int kAdvance = 216;
  // The share of label k: from where it starts to where the next one does.
  const auto share = [&](int label) {
    return static_cast<int>(std::floor((label + 1) * kPitch + 0.5) -
                            std::floor(label * kPitch + 0.5));
  };
  // A label is 372 bytes of lines and ESC "J" n, n 94 or 95.
  constexpr std::size_t kLabelSize = 375;
  const struct {
    const char* where;
    std::size_t cut;
    // The paper of the cut copy of label 2: its lines, and its feed once begun.
    int cutCopy;
  } cases[] = {
      {"before its feed", 2 * kLabelSize + 372, kAdvance},
      {"the J of its feed", 2 * kLabelSize + 373, share(2)},
      {"the n of its feed", 2 * kLabelSize + 374, share(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    PitchRun run;
    run.machine.capture().failAtByte(c.cut, kOutOfPaper);
    int failures = 0;
    run.print(settings, kPitch, {5}, [&](const platform::Failure&) { ++failures; });
    EXPECT_EQ(failures, 1);
    const std::vector<int> starts = labelStarts(run.machine.capture().bytes());
    ASSERT_EQ(starts.size(), 7u);
    const int papers[] = {share(0), share(1), c.cutCopy, share(2), share(3), share(4)};
    for (std::size_t at = 0; at + 1 < starts.size(); ++at)
      EXPECT_EQ(starts[at + 1] - starts[at], papers[at]) << "label " << at;
  }
}

}  // namespace
}  // namespace printer
