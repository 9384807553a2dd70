// Whole print jobs, as the print job sends them to LPT1, previewed by the real binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "preview/command_line.h"
#include "preview/png_image.h"
#include "testing/preview_runs.h"

namespace preview {
namespace {

using menus::PrinterKind;
using testing::haveTool;
using testing::Job;
using testing::pageSizes;
using testing::Preview;
using testing::printJob;
using testing::runPreview;
using testing::scan;
using testing::ScratchFolder;

// Page heights in points, 72 to the inch, in the order pageSizes() gives them.
std::vector<double> pageHeights(const std::string& pdf) {
  std::vector<double> heights;
  for (const testing::PageSize& size : pageSizes(pdf)) {
    heights.push_back(size.height);
  }
  return heights;
}

/// Label advances in inches.
double advanceOf(PrinterKind kind, menus::BarCodeSize size) {
  if (size == menus::kLabelsWithoutBarCodes || size <= 3) {
    return 1.0;
  }
  // Advances are counted in 1/216 inch for nine pins and 1/180 inch for twenty-four: size 4 gives
  // 260/216, about 1.204 inches, on the first and 252/180 = 1.4 inches on the second.
  if (kind == PrinterKind::kNinePin) {
    return (size == 4 ? 260 : 282) / 216.0;
  }
  return (size == 4 ? 252 : 276) / 180.0;
}

struct JobCase {
  const char* name;
  PrinterKind kind;
  menus::BarCodeSize size;
};

class WholeJob : public ::testing::TestWithParam<JobCase> {};

// Previews the same stream twice, as PNG files and as a PDF. The job has two labels because a
// single one would keep the plain name labels.png, and numberedPath() would find nothing.
TEST_P(WholeJob, EverySymbolScansAsItsMessageAndEveryPageIsOneLabelAdvance) {
  if (!haveTool("zbarimg") || !haveTool("pdfinfo")) {
    GTEST_SKIP() << "zbarimg (zbar-tools) and pdfinfo (poppler-utils) are needed";
  }
  const JobCase& c = GetParam();
  // The message ends in its Modulus 43 check character W, as the entry screen adds it.
  const std::string message = "BCLBL-42W";
  const auto stream = printJob({c.kind, c.size, message, 2, std::nullopt});
  ScratchFolder folder;

  const Preview png = runPreview(folder, stream, "-o " + folder.path("labels.png"));
  EXPECT_EQ(png.status, 0) << png.errors;
  // No warning may appear either, so the symbol has to fit a narrow carriage: at size 5 the nine
  // characters take (9 + 2) × 48 / 120 = 4.4 inches.
  EXPECT_EQ(png.errors, "");
  for (int label = 1; label <= 2; ++label) {
    const std::string path = numberedPath(folder.path("labels.png"), label);
    const auto image = testing::readPng(path);
    ASSERT_GT(image.width, 0) << path;
    // PNG heights round up to whole pixels at 360 dpi: 260/216 inch is 433.3 pixels and gives 434.
    // The 1e-9 keeps an advance that is a whole number of pixels, such as 282/216 inch or 470
    // pixels, from becoming 471 through floating-point error.
    EXPECT_EQ(image.height, static_cast<int>(std::ceil(advanceOf(c.kind, c.size) * 360 - 1e-9)));
    if (c.size != menus::kLabelsWithoutBarCodes) {
      EXPECT_EQ(scan(path), message) << path;
    }
  }

  const Preview pdf = runPreview(folder, stream, "-o " + folder.path("labels.pdf"));
  EXPECT_EQ(pdf.status, 0) << pdf.errors;
  const auto heights = pageHeights(folder.path("labels.pdf"));
  ASSERT_EQ(heights.size(), 2u);
  for (double height : heights) {
    // A PDF page is not rounded to pixels, so the advance itself is compared: 276/180 inch is
    // 110.4 points.
    EXPECT_NEAR(height, advanceOf(c.kind, c.size) * 72, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EverySizeAndPrinterKind, WholeJob,
    ::testing::Values(JobCase{"NinePinSize1", PrinterKind::kNinePin, 1},
                      JobCase{"NinePinSize2", PrinterKind::kNinePin, 2},
                      JobCase{"NinePinSize3", PrinterKind::kNinePin, 3},
                      JobCase{"NinePinSize4", PrinterKind::kNinePin, 4},
                      JobCase{"NinePinSize5", PrinterKind::kNinePin, 5},
                      JobCase{"NinePinTextOnly", PrinterKind::kNinePin, 6},
                      JobCase{"TwentyFourPinSize1", PrinterKind::kTwentyFourPin, 1},
                      JobCase{"TwentyFourPinSize2", PrinterKind::kTwentyFourPin, 2},
                      JobCase{"TwentyFourPinSize3", PrinterKind::kTwentyFourPin, 3},
                      JobCase{"TwentyFourPinSize4", PrinterKind::kTwentyFourPin, 4},
                      JobCase{"TwentyFourPinSize5", PrinterKind::kTwentyFourPin, 5},
                      JobCase{"TwentyFourPinTextOnly", PrinterKind::kTwentyFourPin, 6}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

// The single quotes hand the raw ESC and BEL bytes to the program unchanged, and 2>&1 puts its
// messages into the captured output. Printed raw, these sequences would colour a terminal's text
// and set its title.
TEST(PreviewMessages, AFileNameWithControlBytesIsShownEscaped) {
  const std::string output = preview::testing::commandOutput(
      std::string(BCLBL_PREVIEW_BINARY) + " '/nonexistent/\x1b[31mred\x1b]2;title\x07' 2>&1");
  EXPECT_NE(output.find("cannot open /nonexistent/\\e[31mred\\e]2;title\\x07: "), std::string::npos)
      << output;
  // Looks through the whole output, not just the file name, for a raw ESC or BEL.
  EXPECT_EQ(output.find_first_of("\x1b\x07"), std::string::npos);
}

// Three labels are ordered and the second is cut, so the stream must show four: the cut one as
// number 2, and three whole ones that scan.
TEST(CutAndRetriedJob, ShowsTheCutLabelAndThenEveryLabelWhole) {
  if (!haveTool("zbarimg")) {
    GTEST_SKIP() << "zbarimg (zbar-tools) is needed";
  }
  // Out of paper in the middle of the second graphics line of label 2 of three.
  const auto whole = printJob({PrinterKind::kTwentyFourPin, 2, "CUT-2", 3, std::nullopt});
  // The job is three labels of equal length and two bytes more. The cut falls 13 + 196 + 100 = 309
  // bytes past labelSize, yet the warning expected below names labelSize itself.
  const std::uint64_t labelSize = (whole.size() - 2) / 3;
  const auto stream =
      printJob({PrinterKind::kTwentyFourPin, 2, "CUT-2", 3, labelSize + 13 + 196 + 100});
  // Makes sure that the job really was cut and retried: the stream then holds the cut part on top
  // of the whole labels.
  ASSERT_GT(stream.size(), whole.size());
  ScratchFolder folder;

  const Preview png = runPreview(folder, stream, "-o " + folder.path("job.png"));
  // A cut label is a warning, not an error, so the status stays 0.
  EXPECT_EQ(png.status, 0);
  EXPECT_NE(
      png.errors.find("warning: label 2 is incomplete at byte offset " + std::to_string(labelSize)),
      std::string::npos)
      << png.errors;
  for (int label = 1; label <= 4; ++label) {
    const std::string path = numberedPath(folder.path("job.png"), label);
    const auto image = testing::readPng(path);
    // The cut label too is drawn a full inch high, 360 pixels; what it lacks shows in the scan,
    // which must find nothing.
    EXPECT_EQ(image.height, 360) << path;
    EXPECT_EQ(scan(path), label == 2 ? "" : "CUT-2") << path;
  }
  // readPng() gives width 0 for a file that is not there, so this checks that no fifth label was
  // written.
  EXPECT_EQ(testing::readPng(numberedPath(folder.path("job.png"), 5)).width, 0);
}

TEST(AppendedJobs, OneFileOfSeveralJobsGivesEveryLabel) {
  if (!haveTool("zbarimg")) {
    GTEST_SKIP() << "zbarimg (zbar-tools) is needed";
  }
  // The jobs switch between nine and twenty-four pins, and no option names the printer kind, so
  // the preview has to tell it anew within one stream.
  auto stream = printJob({PrinterKind::kNinePin, 3, "FIRST", 1, std::nullopt});
  for (const auto& next : {printJob({PrinterKind::kTwentyFourPin, 1, "SECOND", 1, std::nullopt}),
                           printJob({PrinterKind::kNinePin, 6, "THIRD", 1, std::nullopt}),
                           printJob({PrinterKind::kTwentyFourPin, 5, "FOURTH", 1, std::nullopt})}) {
    stream.insert(stream.end(), next.begin(), next.end());
  }
  ScratchFolder folder;
  const Preview png = runPreview(folder, stream, "-o " + folder.path("all.png"));
  EXPECT_EQ(png.status, 0) << png.errors;
  EXPECT_EQ(scan(numberedPath(folder.path("all.png"), 1)), "FIRST");
  EXPECT_EQ(scan(numberedPath(folder.path("all.png"), 2)), "SECOND");
  // The text-only label has no symbol to scan, so its height of one inch stands for it.
  EXPECT_EQ(testing::readPng(numberedPath(folder.path("all.png"), 3)).height, 360);
  EXPECT_EQ(scan(numberedPath(folder.path("all.png"), 4)), "FOURTH");
  // Size 5 advances 276/180 inch where the job before it advanced one inch, so this fails if an
  // earlier job's advance is carried over.
  EXPECT_EQ(testing::readPng(numberedPath(folder.path("all.png"), 4)).height,
            static_cast<int>(std::ceil(276 / 180.0 * 360)));
}

// On an error this returns the largest std::uintmax_t instead of throwing, so a missing file on
// the left of EXPECT_LT fails the check.
std::uintmax_t fileSize(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::file_size(path, ignored);
}

// Takes the size of a one-label PDF as the measure for twenty copies and one label of another job.
// The allowance is 19 × 1000 bytes for the further pages and 4000 for the other job, 23,000 in
// all, so drawing each copy afresh should overrun it.
TEST(PdfOutput, AJobsLabelsShareOneDrawingAndAnotherJobGetsItsOwn) {
  if (!haveTool("zbarimg") || !haveTool("pdftoppm")) {
    GTEST_SKIP() << "zbarimg (zbar-tools) and pdftoppm (poppler-utils) are needed";
  }
  ScratchFolder folder;
  const Job size5 = {PrinterKind::kTwentyFourPin, 5, "SAME-LABEL-TWENTY-TIMES", 1, std::nullopt};
  ASSERT_EQ(runPreview(folder, printJob(size5), "-o " + folder.path("one.pdf")).status, 0);
  // Only the count differs from the one-label job, so that the twenty labels are alike and can
  // share a drawing.
  Job twenty = size5;
  twenty.labelCount = 20;
  auto stream = printJob(twenty);
  const auto other = printJob({PrinterKind::kNinePin, 2, "OTHER", 1, std::nullopt});
  stream.insert(stream.end(), other.begin(), other.end());
  ASSERT_EQ(runPreview(folder, stream, "-o " + folder.path("all.pdf")).status, 0);

  // Each further page of the same label costs its page object, not the label's drawing.
  EXPECT_LT(fileSize(folder.path("all.pdf")), fileSize(folder.path("one.pdf")) + 19 * 1000 + 4000);
  EXPECT_EQ(pageHeights(folder.path("all.pdf")).size(), 21u);
  // The first and last of the twenty copies and the other job's page: a small file is no use if a
  // later page shows nothing or the wrong label.
  for (int page : {1, 20, 21}) {
    const std::string prefix = folder.path("page" + std::to_string(page));
    // With -singlefile, pdftoppm adds no page number to the prefix, so the picture is found at
    // prefix + ".png" below.
    const std::string render = "pdftoppm -r 300 -png -singlefile -f " + std::to_string(page) +
                               " -l " + std::to_string(page) + " " + folder.path("all.pdf") + " " +
                               prefix;
    ASSERT_EQ(std::system(render.c_str()), 0) << render;
    EXPECT_EQ(scan(prefix + ".png"), page == 21 ? "OTHER" : "SAME-LABEL-TWENTY-TIMES") << page;
  }
}

struct CarriageCase {
  const char* name;
  PrinterKind kind;
  menus::BarCodeSize size;
  std::size_t messageLength;
  const char* options;
  /// The warning for the job's two labels; empty when there is none.
  std::string warning;
  /// How wide the labels are drawn, without the page's margins.
  double drawnInches;
};

class CarriageWidth : public ::testing::TestWithParam<CarriageCase> {};

// Runs a job of two equal labels and checks both the warning and the width of the PDF pages, since
// a cut must change the page but not the width that the warning tells.
TEST_P(CarriageWidth, ALabelTooWideForTheCarriageIsToldAndDrawnAsItPrints) {
  if (!haveTool("pdfinfo")) {
    GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  }
  const CarriageCase& c = GetParam();
  std::string message;
  // Repeats the digits 0 to 9 up to the length asked for, so 12 gives "012345678901"; the length
  // is what sets the width.
  while (message.size() < c.messageLength) {
    message += static_cast<char>('0' + message.size() % 10);
  }
  ScratchFolder folder;
  const Preview run = runPreview(folder, printJob({c.kind, c.size, message, 2, std::nullopt}),
                                 std::string(c.options) + " -o " + folder.path("labels.pdf"));
  EXPECT_EQ(run.status, 0);
  // Compares everything written to the error output, so a second message would fail too. The same
  // note on both labels must come as one line, "labels 1 to 2".
  EXPECT_EQ(run.errors,
            c.warning.empty() ? "" : "bclbl-preview: warning: labels 1 to 2: " + c.warning + "\n");
  const auto pages = pageSizes(folder.path("labels.pdf"));
  ASSERT_EQ(pages.size(), 2u);
  for (const testing::PageSize& page : pages) {
    // The half inch is the two side margins of 1/4 inch: a label drawn 8 inches wide gives a page
    // of 8.5 × 72 = 612 points.
    EXPECT_NEAR(page.width, (c.drawnInches + 0.5) * 72, 0.01);
  }
}

// Symbols are (message + 2) × 21, 34 or 48 columns at sizes 1, 3 and 5, at 120 columns per inch
// on both printer kinds; each pair of rows stands on either side of an edge.
INSTANTIATE_TEST_SUITE_P(
    EdgesOfTheCarriages, CarriageWidth,
    ::testing::Values(
        CarriageCase{"NinePinSize1At7Point875", PrinterKind::kNinePin, 1, 43, "", "", 7.875},
        CarriageCase{"NinePinSize1At8Point05", PrinterKind::kNinePin, 1, 44, "",
                     "8.05 in wide, wider than a narrow carriage (8 in): needs a 13.6-inch "
                     "carriage",
                     8.05},
        CarriageCase{"NinePinSize5At8", PrinterKind::kNinePin, 5, 18, "", "", 8},
        CarriageCase{"NinePinSize5At8Point4", PrinterKind::kNinePin, 5, 19, "",
                     "8.4 in wide, wider than a narrow carriage (8 in): needs a 13.6-inch "
                     "carriage",
                     8.4},
        CarriageCase{"NinePinSize5At13Point6", PrinterKind::kNinePin, 5, 32, "",
                     "13.6 in wide, wider than a narrow carriage (8 in): needs a 13.6-inch "
                     "carriage",
                     13.6},
        CarriageCase{"NinePinSize5At14", PrinterKind::kNinePin, 5, 33, "",
                     "14 in wide, wider than any carriage (13.6 in)", 14},
        CarriageCase{"TwentyFourPinSize3At7Point93", PrinterKind::kTwentyFourPin, 3, 26, "", "",
                     952 / 120.0},
        CarriageCase{"TwentyFourPinSize3At8Point22", PrinterKind::kTwentyFourPin, 3, 27, "",
                     "8.22 in wide, wider than a narrow carriage (8 in): needs a 13.6-inch "
                     "carriage",
                     986 / 120.0},
        CarriageCase{"TwentyFourPinSize3At13Point6", PrinterKind::kTwentyFourPin, 3, 46, "",
                     "13.6 in wide, wider than a narrow carriage (8 in): needs a 13.6-inch "
                     "carriage",
                     13.6},
        CarriageCase{"TwentyFourPinSize3At13Point88", PrinterKind::kTwentyFourPin, 3, 47, "",
                     "13.88 in wide, wider than any carriage (13.6 in)", 1666 / 120.0},
        CarriageCase{"NarrowCarriageCutsWhatItCannotPrint", PrinterKind::kNinePin, 5, 19,
                     "--carriage 8",
                     "8.4 in wide, wider than a narrow carriage (8 in): needs a 13.6-inch "
                     "carriage; drawn as the 8-inch carriage prints it",
                     8},
        CarriageCase{"NarrowCarriageTakesALabelOfExactly8Inches", PrinterKind::kTwentyFourPin, 5,
                     18, "--carriage 8", "", 8},
        CarriageCase{"WideCarriageTakesALabelPast8Inches", PrinterKind::kNinePin, 5, 19,
                     "--carriage 13.6", "", 8.4},
        CarriageCase{"WideCarriageCutsALabelPast13Point6", PrinterKind::kNinePin, 5, 33,
                     "--carriage 13.6",
                     "14 in wide, wider than any carriage (13.6 in); drawn as the 13.6-inch "
                     "carriage prints it",
                     13.6}),
    [](const ::testing::TestParamInfo<CarriageCase>& info) {
      // GoogleTest allows no dots in these names, hence "8Point05" for 8.05, and they must differ
      // from row to row.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace preview
