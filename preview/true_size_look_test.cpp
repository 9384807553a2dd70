// What a page shows at true size, held against pictures of it kept as fixtures: the PDF as
// poppler rasterises it at 600 dpi and the PNG drawn at 600 dpi. A faster drawing may differ
// from them only along the edges of what is inked, by the shade of an edge pixel, never by a
// bar, a dot, a corner or a character moved, grown or lost; and every symbol still scans.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "preview/png_image.h"
#include "testing/preview_runs.h"

namespace preview {
namespace {

constexpr int kDpi = 600;

struct LookCase {
  const char* name;
  testing::Job job;
  /// What zbarimg reads in it.
  const char* symbol;
};

const LookCase kLookCases[] = {
    {"nine_pins_size_1", {menus::PrinterKind::kNinePin, 1, "ABC-123", 1, std::nullopt}, "ABC-123"},
    {"nine_pins_size_4", {menus::PrinterKind::kNinePin, 4, "Q7", 1, std::nullopt}, "Q7"},
    {"twenty_four_pins_size_2",
     {menus::PrinterKind::kTwentyFourPin, 2, "HELLO", 1, std::nullopt},
     "HELLO"},
    {"twenty_four_pins_size_5",
     {menus::PrinterKind::kTwentyFourPin, 5, "A1", 1, std::nullopt},
     "A1"},
};

void PrintTo(const LookCase& c, std::ostream* out) {
  *out << c.name;
}

std::string fixturePath(const std::string& name) {
  return std::string(BCLBL_SOURCE_DIR) + "/preview/fixtures/" + name;
}

bool ink(const testing::GreyImage& image, int x, int y) {
  return image.isInk(x, y);
}

/// Whether the reference has ink and paper both within one pixel of (x, y): an edge.
bool nearAnEdge(const testing::GreyImage& reference, int x, int y) {
  bool inked = false;
  bool blank = false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (x + dx < 0 || y + dy < 0 || x + dx >= reference.width || y + dy >= reference.height) {
        continue;
      }
      (ink(reference, x + dx, y + dy) ? inked : blank) = true;
    }
  }
  return inked && blank;
}

/// The pixels whose ink differs from the reference away from any edge of it, with the first
/// of them, or the size when the sizes differ.
std::string differences(const testing::GreyImage& reference, const testing::GreyImage& drawn) {
  if (reference.width != drawn.width || reference.height != drawn.height) {
    return "size " + std::to_string(drawn.width) + " x " + std::to_string(drawn.height) + ", not " +
           std::to_string(reference.width) + " x " + std::to_string(reference.height);
  }
  std::uint64_t count = 0;
  std::string first;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      if (ink(drawn, x, y) != ink(reference, x, y) && !nearAnEdge(reference, x, y)) {
        if (count++ == 0) {
          first = " first at " + std::to_string(x) + ", " + std::to_string(y);
        }
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ" + first;
}

class TrueSizeLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(TrueSizeLook, PdfAndPngLookAsTheirPictures) {
  for (const char* tool : {"pdftoppm", "zbarimg"}) {
    if (!testing::haveTool(tool)) {
      GTEST_SKIP() << tool << " is needed";
    }
  }
  const LookCase& c = GetParam();
  testing::ScratchFolder folder;
  const std::vector<std::uint8_t> stream = testing::printJob(c.job);
  const testing::Preview pdf = testing::runPreview(folder, stream, "-o " + folder.path("l.pdf"));
  ASSERT_EQ(pdf.status, 0) << pdf.errors;
  const testing::Preview png =
      testing::runPreview(folder, stream, "--dpi 600 -o " + folder.path("l.png"));
  ASSERT_EQ(png.status, 0) << png.errors;
  ASSERT_EQ(std::system(("pdftoppm -r " + std::to_string(kDpi) + " -gray -png -singlefile " +
                         folder.path("l.pdf") + " " + folder.path("page"))
                            .c_str()),
            0);
  const std::string rasterised = folder.path("page.png");

  const std::string pdfPicture = fixturePath(std::string(c.name) + "-pdf.png");
  const std::string pngPicture = fixturePath(std::string(c.name) + "-png.png");
  if (std::getenv("BCLBL_UPDATE_FIXTURES") != nullptr) {
    std::filesystem::copy_file(rasterised, pdfPicture,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(folder.path("l.png"), pngPicture,
                               std::filesystem::copy_options::overwrite_existing);
  }
  const testing::GreyImage pdfReference = testing::readPng(pdfPicture);
  const testing::GreyImage pngReference = testing::readPng(pngPicture);
  ASSERT_GT(pdfReference.width, 0) << pdfPicture;
  ASSERT_GT(pngReference.width, 0) << pngPicture;
  EXPECT_EQ(differences(pdfReference, testing::readPng(rasterised)), "") << "PDF";
  EXPECT_EQ(differences(pngReference, testing::readPng(folder.path("l.png"))), "") << "PNG";
  EXPECT_EQ(testing::scan(rasterised), c.symbol);
  // The readable line is text in the PDF, to be searched and copied.
  EXPECT_NE(testing::commandOutput("pdftotext " + folder.path("l.pdf") + " -").find(c.symbol),
            std::string::npos);
  EXPECT_EQ(testing::scan(folder.path("l.png")), c.symbol);
}

INSTANTIATE_TEST_SUITE_P(Labels, TrueSizeLook, ::testing::ValuesIn(kLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace preview
