// Symbols drawn as bit-image graphics, read back as the printer reads them.
#include "printer/symbol_label.h"

#include <gtest/gtest.h>

#include "testing/job_test_support.h"

namespace printer {
namespace {

using menus::PrinterKind;
using testing_support::Bytes;
using testing_support::EscPItem;

symbols::SymbolModules modulesOf(std::vector<std::string> rows, bool matrix) {
  symbols::SymbolModules modules{.width = static_cast<int>(rows[0].size()),
                                 .rows = static_cast<int>(rows.size()),
                                 .matrix = matrix,
                                 .dark = {}};
  for (const std::string& row : rows) {
    for (char module : row)
      modules.dark.push_back(module == '1');
  }
  return modules;
}

Bytes jobStream(const PrintJob& job) {
  Bytes stream = job.opening;
  for (int label = 0; label < job.labelCount; ++label)
    stream.insert(stream.end(), job.label.bytes().begin(), job.label.bytes().end());
  stream.insert(stream.end(), job.closing.begin(), job.closing.end());
  return stream;
}

std::vector<EscPItem> itemsOf(const menus::LabelSettings& settings,
                              const symbols::SymbolModules& modules) {
  PrintJob job;
  buildSymbolJob(job, settings, modules, "READ", "", 1);
  return testing_support::readEscP(jobStream(job));
}

// Runs of (count, byte) of one dot column's bytes each.
Bytes runs(std::initializer_list<std::pair<int, int>> columns, int bytesPerColumn) {
  Bytes bytes;
  testing_support::appendRuns(bytes, columns, bytesPerColumn);
  return bytes;
}

TEST(SymbolLabel, BarCodeIsOneLineStackedAsCode39IsWithItsQuietZones) {
  const symbols::SymbolModules modules = modulesOf({"1011"}, false);
  for (PrinterKind kind : {PrinterKind::kNinePin, PrinterKind::kTwentyFourPin}) {
    const bool nine = kind == PrinterKind::kNinePin;
    const std::vector<EscPItem> items = itemsOf(testing_support::settingsFor(kind, 1), modules);
    // ESC 3 28, the blank text line, ESC 3 s, the passes, ESC 3 4, a space, ESC 3 t, the
    // readable line, ESC 2.
    const std::size_t passes = nine ? 5 : 4;
    ASSERT_EQ(items.size(), 3 + passes + 5);
    EXPECT_EQ(items[0].value, 28);
    EXPECT_EQ(items[1].bytes, Bytes({' ', ' '}));
    EXPECT_EQ(items[2].value, nine ? 22 : 24);
    // Ten modules of two columns on each side, then 1, 0, 1, 1 at two columns a module.
    const Bytes line = runs({{20, 0}, {2, 255}, {2, 0}, {4, 255}, {20, 0}}, nine ? 1 : 3);
    for (std::size_t pass = 0; pass < passes; ++pass) {
      EXPECT_EQ(items[3 + pass].kind, EscPItem::Kind::kGraphicsLine);
      EXPECT_EQ(items[3 + pass].value, nine ? 1 : 33);
      EXPECT_EQ(items[3 + pass].columns, 48);
      EXPECT_EQ(items[3 + pass].bytes, line);
    }
    EXPECT_EQ(items[3 + passes].value, 4);
    EXPECT_EQ(items[5 + passes].value, nine ? 74 : 52);
    EXPECT_EQ(items[6 + passes].bytes, Bytes({'R', 'E', 'A', 'D'}));
    EXPECT_EQ(items[7 + passes].kind, EscPItem::Kind::kSixthInchSpacing);
  }
}

// A 2 × 2 diagonal with four modules of light around it, the top pin in the highest bit.
TEST(SymbolLabel, MatrixIsDrawnInBandsOfTheHeadsHeightWithSquareDots) {
  const symbols::SymbolModules modules = modulesOf({"10", "01"}, true);
  struct Case {
    PrinterKind kind;
    int mode;
    int columns;  // (2 + 8) modules of 2 dots at 72 an inch, or of 5 dots at 180
    std::vector<Bytes> bands;
  } cases[] = {
      // Dot rows 8 and 9 are module row 0, rows 10 and 11 row 1: the second band's pins 1, 2
      // and 3, 4.
      {PrinterKind::kNinePin,
       5,
       20,
       {runs({{20, 0}}, 1), runs({{8, 0}, {2, 0xC0}, {2, 0x30}, {8, 0}}, 1), runs({{20, 0}}, 1)}},
      // Dot rows 20 to 24 are module row 0, 25 to 29 row 1: the first band's last four pins,
      // the second band's first pin and its next five.
      {PrinterKind::kTwentyFourPin,
       39,
       50,
       {[] {
          Bytes band = runs({{50, 0}}, 3);
          for (int column = 20; column < 25; ++column)
            band[column * 3 + 2] = 0x0F;
          return band;
        }(),
        [] {
          Bytes band = runs({{50, 0}}, 3);
          for (int column = 20; column < 25; ++column)
            band[column * 3] = 0x80;
          for (int column = 25; column < 30; ++column)
            band[column * 3] = 0x7C;
          return band;
        }(),
        runs({{50, 0}}, 3)}},
  };
  for (const Case& c : cases) {
    const std::vector<EscPItem> items = itemsOf(testing_support::settingsFor(c.kind, 1), modules);
    ASSERT_EQ(items.size(), 3 + c.bands.size() + 5);
    EXPECT_EQ(items[2].value, 24) << "bands meet exactly";
    for (std::size_t band = 0; band < c.bands.size(); ++band) {
      const EscPItem& line = items[3 + band];
      EXPECT_EQ(line.value, c.mode);
      EXPECT_EQ(line.columns, c.columns);
      EXPECT_EQ(line.bytes, c.bands[band]) << "band " << band;
    }
  }
}

// What a label feeds, as the printer adds up its line spacings, against what the pitch of the
// stock is held to.
TEST(SymbolLabel, AdvanceIsWhatTheLabelsLineSpacingsFeed) {
  const symbols::SymbolModules barCode = modulesOf({"1011"}, false);
  const symbols::SymbolModules matrix =
      modulesOf(std::vector<std::string>(21, std::string(21, '0')), true);
  for (PrinterKind kind : {PrinterKind::kNinePin, PrinterKind::kTwentyFourPin}) {
    for (menus::BarCodeSize size = 1; size <= 5; ++size) {
      const menus::LabelSettings settings = testing_support::settingsFor(kind, size);
      for (const symbols::SymbolModules* modules : {&barCode, &matrix}) {
        EXPECT_EQ(symbolLabelAdvance(*modules, settings),
                  testing_support::paperAdvance(itemsOf(settings, *modules)))
            << "size " << size << (modules->matrix ? ", matrix" : ", bar code");
      }
    }
  }
}

}  // namespace
}  // namespace printer
