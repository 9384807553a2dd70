// Labels laid out on sheets of an office printer: where each cell is, how many pages a run of
// labels fills, and the symbols read back from a printed sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "preview/png_image.h"
#include "preview/sheet_layout.h"
#include "testing/preview_runs.h"

namespace preview {
namespace {

using menus::PrinterKind;
using testing::ScratchFolder;

constexpr double kPointsPerMillimetre = 72 / 25.4;

// No margins are set, so the grid is centred: 3 x 70 mm leave nothing of 210 across, and 8 x 37 =
// 296 leave 0.5 mm above and below of 297. `startAt` counts cells from 1.
SheetLayout a4Sheet(std::uint64_t startAt) {
  SheetLayout layout;
  layout.paperWidth = 210 * kPointsPerMillimetre;
  layout.paperHeight = 297 * kPointsPerMillimetre;
  layout.cellWidth = 70 * kPointsPerMillimetre;
  layout.cellHeight = 37 * kPointsPerMillimetre;
  layout.columns = 3;
  layout.rows = 8;
  layout.startAt = startAt;
  return layout;
}

// The grid is 3 x 2.625 + 2 x 0.125 = 8.125 inches wide, which leaves 0.1875 on either side of
// 8.5; ten rows of an inch leave 0.5 above and below.
SheetLayout letterSheet() {
  SheetLayout layout;
  layout.paperWidth = 8.5 * 72;
  layout.paperHeight = 11 * 72;
  layout.cellWidth = 2.625 * 72;
  layout.cellHeight = 72;
  layout.columns = 3;
  layout.rows = 10;
  layout.gapAcross = 0.125 * 72;
  return layout;
}

// `index` and `sheet` count from 0, while the layout's startAt counts from 1. Starting at cell 22,
// index 2 lands on the 24th cell, in the third column and eighth row: 140 mm across and 0.5 + 7 x
// 37 = 259.5 mm down. Index 3 is then the first cell of sheet 1.
struct CellCase {
  const char* name;
  SheetLayout layout;
  std::uint64_t index;
  std::uint64_t sheet;
  /// The cell's top left corner in inches.
  double left;
  double top;
};

class SheetCells : public ::testing::TestWithParam<CellCase> {};

// The table is in inches and cellOf answers in points, hence the factor of 72.
TEST_P(SheetCells, EachLabelHasItsCellAtTrueSize) {
  const CellCase& c = GetParam();
  const SheetCell cell = cellOf(c.layout, c.index);
  EXPECT_EQ(cell.sheet, c.sheet);
  EXPECT_NEAR(cell.left, c.left * 72, 1e-6);
  EXPECT_NEAR(cell.top, c.top * 72, 1e-6);
}

// Takes its layout by value, so a case can be derived from a4Sheet in place. With a top margin of
// 10 mm the second row starts at 47 mm, not at the centred 37.5.
SheetLayout withMargins(SheetLayout layout, double left, double top) {
  layout.marginLeft = left * kPointsPerMillimetre;
  layout.marginTop = top * kPointsPerMillimetre;
  return layout;
}

constexpr double kInchesPerMillimetre = 1 / 25.4;

// 3 × 70 mm fill A4's 210 mm across; 8 × 37 mm leave half a millimetre above and below.
INSTANTIATE_TEST_SUITE_P(
    Table, SheetCells,
    ::testing::Values(
        CellCase{"FirstCell", a4Sheet(1), 0, 0, 0, 0.5 * kInchesPerMillimetre},
        CellCase{"SecondRowMiddle", a4Sheet(1), 4, 0, 70 * kInchesPerMillimetre,
                 37.5 * kInchesPerMillimetre},
        CellCase{"LastCellFromStartCell22", a4Sheet(22), 2, 0, 140 * kInchesPerMillimetre,
                 259.5 * kInchesPerMillimetre},
        CellCase{"NextSheetAfterTheLastCell", a4Sheet(22), 3, 1, 0, 0.5 * kInchesPerMillimetre},
        CellCase{"LetterWithGapsIsCentred", letterSheet(), 5, 0, 0.1875 + 2 * 2.75, 1.5},
        CellCase{"MarginsPlaceTheGrid", withMargins(a4Sheet(1), 0, 10), 3, 0, 0,
                 47 * kInchesPerMillimetre}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// Cells skipped before the start count towards the first sheet: from cell 22, 3 labels end exactly
// on cell 24, and a fourth needs a second sheet. From cell 24, 23 + 49 = 72 cells are exactly
// three sheets. No labels need no sheet.
TEST(SheetLayout, PagesForARunOfLabels) {
  EXPECT_EQ(sheetsFor(a4Sheet(1), 0), 0u);
  EXPECT_EQ(sheetsFor(a4Sheet(1), 24), 1u);
  EXPECT_EQ(sheetsFor(a4Sheet(1), 25), 2u);
  EXPECT_EQ(sheetsFor(a4Sheet(22), 3), 1u);
  EXPECT_EQ(sheetsFor(a4Sheet(22), 4), 2u);
  EXPECT_EQ(sheetsFor(a4Sheet(24), 49), 3u);
  EXPECT_TRUE(a4Sheet(1).fits());
  // Three cells of 71 mm are 213 mm, wider than the paper's 210.
  SheetLayout tooWide = a4Sheet(1);
  tooWide.cellWidth = 71 * kPointsPerMillimetre;
  EXPECT_FALSE(tooWide.fits());
}

/// Page `page` of a PDF as a grey PNG at `dpi`, as a printer at 100 % would put it on paper.
testing::GreyImage printedPage(const ScratchFolder& folder, const std::string& pdf, int page,
                               int dpi, const std::string& name) {
  // -singlefile makes pdftoppm write `prefix`.png with no page number added, so the name read back
  // is known. Pages count from 1. A failed run gives an empty image, which is why callers check
  // the width first.
  const std::string prefix = folder.path(name);
  const std::string number = std::to_string(page);
  if (std::system(("pdftoppm -r " + std::to_string(dpi) + " -gray -png -singlefile -f " + number +
                   " -l " + number + " " + pdf + " " + prefix)
                      .c_str()) != 0) {
    return {};
  }
  return testing::readPng(prefix + ".png");
}

/// The smallest box of ink in an area of the image, in pixels; empty when it has none.
struct InkBox {
  // Both edges are set together at the first ink, so empty() needs to look at only one of them.
  int left = -1;
  int top = -1;
  bool empty() const { return left < 0; }
};

// The right and bottom limits are excluded. Only the left and top edges of the ink are kept,
// enough to tell where a label was placed.
InkBox inkIn(const testing::GreyImage& image, int left, int top, int width, int height) {
  InkBox box;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      if (image.isInk(x, y)) {
        box.left = box.left < 0 ? x : std::min(box.left, x);
        box.top = box.top < 0 ? y : std::min(box.top, y);
      }
    }
  }
  return box;
}

TEST(SheetOutput, LabelsFillTheirCellsFromTheStartCellAndScanFromThePrintedSheet) {
  if (!testing::haveTool("pdfinfo") || !testing::haveTool("pdftoppm") ||
      !testing::haveTool("zbarimg")) {
    GTEST_SKIP() << "pdfinfo, pdftoppm (poppler-utils) and zbarimg (zbar-tools) are needed";
  }
  ScratchFolder folder;
  std::vector<std::uint8_t> stream;
  // Five labels from cell 22 fill the last three cells of the first sheet and the first two of the
  // second, so the run crosses a page break.
  for (int label = 1; label <= 5; ++label) {
    const auto job = testing::printJob(
        {PrinterKind::kNinePin, 1, "SHEET-" + std::to_string(label), 1, std::nullopt});
    stream.insert(stream.end(), job.begin(), job.end());
  }
  const testing::Preview run = testing::runPreview(
      folder, stream, "--sheet 70x37mm:3x8 --start-at 22 -o " + folder.path("sheets.pdf"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const auto pages = testing::pageSizes(folder.path("sheets.pdf"));
  ASSERT_EQ(pages.size(), 2u);
  for (const testing::PageSize& page : pages) {
    EXPECT_NEAR(page.width, 210 * kPointsPerMillimetre, 0.01);
    EXPECT_NEAR(page.height, 297 * kPointsPerMillimetre, 0.01);
  }

  // At 100 dpi: the label's page is its symbol of 9 characters of 21 columns at 120 columns
  // per inch and a quarter inch either side, one inch high, centred in its cell.
  constexpr double kDpi = 100;
  // 189 columns at 120 per inch are 1.575 inches, 2.075 with the margins, in a cell of 2.756
  // inches.
  const double labelWidth = 9 * 21 / 120.0 + 0.5;
  const double cellWidth = 70 * kInchesPerMillimetre;
  const double cellHeight = 37 * kInchesPerMillimetre;
  for (int page = 1; page <= 2; ++page) {
    const auto image =
        printedPage(folder, folder.path("sheets.pdf"), page, 100, "page" + std::to_string(page));
    ASSERT_GT(image.width, 0);
    for (int cell = 0; cell < 24; ++cell) {
      // Cells run left to right, then down: the remainder by 3 is the column, the quotient the
      // row. The extra half millimetre is the centring of the grid on A4.
      const double left = (cell % 3) * cellWidth;
      const double top = 0.5 * kInchesPerMillimetre + (cell / 3) * cellHeight;
      // The area is drawn in by a pixel on each side, so that rounding to whole pixels does not
      // bring in ink from a neighbouring cell.
      const InkBox ink =
          inkIn(image, static_cast<int>(std::lround(left * kDpi)) + 1,
                static_cast<int>(std::lround(top * kDpi)) + 1,
                static_cast<int>(cellWidth * kDpi) - 2, static_cast<int>(cellHeight * kDpi) - 2);
      // `cell` counts from 0, so start cell 22 is 21 here. Empty cells are checked as well, which
      // catches a label printed where none belongs.
      const bool filled = page == 1 ? cell >= 21 : cell < 2;
      ASSERT_EQ(!ink.empty(), filled) << "page " << page << ", cell " << cell + 1;
      if (filled) {
        // Ink starts after half the free width and the quarter inch margin: 0.34 + 0.25 inches,
        // about 59 pixels into the cell. The tolerance is 2 pixels, or 0.02 inch.
        EXPECT_NEAR(ink.left, (left + (cellWidth - labelWidth) / 2 + 0.25) * kDpi, 2)
            << "page " << page << ", cell " << cell + 1;
        // The label is an inch high, so half of what the cell's 1.457 inches leave lies above it.
        EXPECT_NEAR(ink.top, (top + (cellHeight - 1) / 2) * kDpi, 3)
            << "page " << page << ", cell " << cell + 1;
      }
    }
  }

  // Rendered again at 300 dpi for the scanner, under another name than the 100 dpi images used for
  // measuring.
  for (int page = 1; page <= 2; ++page) {
    const std::string printed = "printed" + std::to_string(page);
    ASSERT_GT(printedPage(folder, folder.path("sheets.pdf"), page, 300, printed).width, 0);
    std::istringstream read(testing::scan(folder.path(printed + ".png")));
    std::vector<std::string> symbols;
    for (std::string symbol; std::getline(read, symbol);) {
      symbols.push_back(symbol);
    }
    // The order in which the scanner reports symbols is not what is tested, so they are sorted;
    // the check is which symbols are on which page.
    std::sort(symbols.begin(), symbols.end());
    const std::vector<std::string> onPage1 = {"SHEET-1", "SHEET-2", "SHEET-3"};
    const std::vector<std::string> onPage2 = {"SHEET-4", "SHEET-5"};
    EXPECT_EQ(symbols, page == 1 ? onPage1 : onPage2);
  }
}

// Avery L7160 is an alias of 7160 in avery-iso-templates.xml: A4, labels 181.4 x 108 pt in 3
// columns of 7, the first at 21.2, 43.9 pt, each 187.2 pt right of the one before.
TEST(SheetOutput, ASheetNamedFromTheTemplatesLaysLabelsWhereItsTemplateSays) {
  // No zbarimg here, as this test measures positions and scans nothing.
  if (!testing::haveTool("pdfinfo") || !testing::haveTool("pdftoppm")) {
    GTEST_SKIP() << "pdfinfo and pdftoppm (poppler-utils) are needed";
  }
  ScratchFolder folder;
  std::vector<std::uint8_t> stream;
  // Four labels fill the first row of three and begin the second, so the step across and the step
  // down both take part.
  for (int label = 1; label <= 4; ++label) {
    const auto job = testing::printJob(
        {PrinterKind::kNinePin, 1, "SHEET-" + std::to_string(label), 1, std::nullopt});
    stream.insert(stream.end(), job.begin(), job.end());
  }
  // The inner quotes keep the name, with its blank, one argument of the shell.
  const testing::Preview run =
      testing::runPreview(folder, stream, "--sheet 'avery l7160' -o " + folder.path("named.pdf"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const auto pages = testing::pageSizes(folder.path("named.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NEAR(pages[0].width, 210 * kPointsPerMillimetre, 0.01);
  EXPECT_NEAR(pages[0].height, 297 * kPointsPerMillimetre, 0.01);

  constexpr double kDpi = 100;
  const double labelWidth = 9 * 21 / 120.0 + 0.5;
  const double cellWidth = 181.4 / 72;
  const double cellHeight = 108.0 / 72;
  const auto image = printedPage(folder, folder.path("named.pdf"), 1, 100, "named");
  ASSERT_GT(image.width, 0);
  // Two rows of cells, of which the last two must stay empty.
  for (int cell = 0; cell < 6; ++cell) {
    // The step of 187.2 points includes the gap of 5.8, so the third column starts at 395.6
    // points; labels laid edge to edge would be 11.6 points, some 16 pixels, too far left there.
    const double left = (21.2 + (cell % 3) * 187.2) / 72;
    const double top = (43.9 + (cell / 3) * 108.0) / 72;
    const InkBox ink =
        inkIn(image, static_cast<int>(std::lround(left * kDpi)) + 1,
              static_cast<int>(std::lround(top * kDpi)) + 1, static_cast<int>(cellWidth * kDpi) - 2,
              static_cast<int>(cellHeight * kDpi) - 2);
    ASSERT_EQ(!ink.empty(), cell < 4) << "cell " << cell + 1;
    if (cell < 4) {
      // Centred in a cell of 2.519 inches: 0.222 inch free on the left and the quarter inch
      // margin, about 47 pixels.
      EXPECT_NEAR(ink.left, (left + (cellWidth - labelWidth) / 2 + 0.25) * kDpi, 2)
          << "cell " << cell + 1;
      EXPECT_NEAR(ink.top, (top + (cellHeight - 1) / 2) * kDpi, 3) << "cell " << cell + 1;
    }
  }
}

TEST(SheetOutput, ALabelLargerThanItsCellIsScaledDownWithAWarning) {
  ScratchFolder folder;
  // 12 characters of 48 columns at 120 per inch: 4.8 inches, in a cell of 70 mm.
  const auto stream = testing::printJob({PrinterKind::kNinePin, 5, "WIDE-LABEL", 2, std::nullopt});
  // No start cell is given, and no outside tool is needed, so nothing here is skipped.
  const testing::Preview run =
      testing::runPreview(folder, stream, "--sheet 70x37mm:3x8 -o " + folder.path("wide.pdf"));
  // Scaling down is a warning, not a failure: the status stays 0. With a quarter inch either side
  // the label is 5.3 inches wide, and 2.756 / 5.3 is just under 52 %, given as 51. One warning
  // covers both labels of the job.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "bclbl-preview: warning: labels 1 to 2: scaled to 51 % to fit its cell of the "
            "sheet: its symbol may no longer scan\n");
}

}  // namespace
}  // namespace preview
