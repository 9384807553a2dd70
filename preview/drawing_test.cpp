#include "preview/label_drawing.h"
#include "preview/pdf_document.h"
#include "preview/png_writer.h"
#include "preview/sheet_document.h"

#include <gtest/gtest.h>

#include <cmath>

#include "preview/png_image.h"
#include "testing/stream_fixtures.h"

namespace preview {
namespace {

using testing::Bytes;
using testing::ModeCase;
using testing::readStream;
using testing::renderLabel;
using testing::StreamBuilder;

Label onlyLabel(const Bytes& stream, StreamReader::Options options = {}) {
  auto result = readStream(stream, options);
  EXPECT_EQ(result.labels.size(), 1u);
  return result.labels.empty() ? Label{} : std::move(result.labels[0]);
}

class DotGeometry : public ::testing::TestWithParam<ModeCase> {};

// At 1440 dpi a pixel is 3 ticks. The dot of column 2 (after two blank ones, 1/5 inch from
// the margin) is inked at its centre and a little beyond half its pitch, and not beyond its
// radius.
TEST_P(DotGeometry, RoundDotsALittleWiderThanTheirPitch) {
  const ModeCase& c = GetParam();
  const Label label = onlyLabel(testing::oneColumnStream(c), {c.pins});
  const auto image = renderLabel(label, 1440);
  ASSERT_GT(image.width, 0);

  const double columnPitch = static_cast<double>(kTicksPerInch) / c.columnsPerInch / 3;
  const double rowPitch = static_cast<double>(kTicksPerInch) / c.rowsPerInch / 3;
  const double radius = 0.6 * std::max(columnPitch, rowPitch);
  const double centreX =
      static_cast<double>(kPageMargin + kTicksPerInch / 5) / 3 + 2.5 * columnPitch;
  const double topY = 0.5 * rowPitch;
  const double bottomY = (c.dotsPerColumn - 0.5) * rowPitch;
  auto ink = [&](double x, double y) {
    return image.isInk(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  };
  EXPECT_TRUE(ink(centreX, topY));
  EXPECT_TRUE(ink(centreX, bottomY));
  EXPECT_TRUE(ink(centreX + std::max(columnPitch / 2, radius - 2), bottomY));
  EXPECT_TRUE(ink(centreX, bottomY - std::max(rowPitch / 2, radius - 2)));
  EXPECT_FALSE(ink(centreX - radius - 2, topY));
  EXPECT_FALSE(ink(centreX + radius + 2, topY));
  EXPECT_FALSE(ink(centreX, topY + radius + 2));
  EXPECT_FALSE(ink(centreX, bottomY + radius + 2));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, DotGeometry, ::testing::ValuesIn(testing::kModeCases),
                         [](const auto& info) { return testing::nameOf(info.param); });

struct StackCase {
  const char* name;
  PinKind pins;
  int spacing;
  int passes;
  bool solid;
};

class StackedPasses : public ::testing::TestWithParam<StackCase> {};

// Down the middle of a bar and down the seam between two of its columns, from the first
// pin row of the first pass to the last of the last, at 720 dpi (6 ticks a pixel).
TEST_P(StackedPasses, MakeSolidBarsAtTheJobsSpacing) {
  const StackCase& c = GetParam();
  const bool nine = c.pins == PinKind::kNinePin;
  StreamBuilder stream;
  stream.spacing(c.spacing);
  for (int pass = 0; pass < c.passes; ++pass) {
    stream.graphics(nine ? 1 : 33, 6, nine ? Bytes{255} : Bytes{255, 255, 255}).lineEnd();
  }
  stream.spacing(24).lineEnd();
  const auto image = renderLabel(onlyLabel(stream.bytes()), 720);
  ASSERT_GT(image.width, 0);

  const std::int64_t unit = lineUnitOf(c.pins);
  const std::int64_t rowPitch = nine ? kTicksPerInch / 72 : kTicksPerInch / 180;
  const std::int64_t columnPitch = kTicksPerInch / 120;
  const int dots = nine ? 8 : 24;
  const std::int64_t firstRow = rowPitch / 2;
  const std::int64_t lastRow =
      (c.passes - 1) * c.spacing * unit + (dots - 1) * rowPitch + rowPitch / 2;
  bool solid = true;
  for (std::int64_t seam :
       {kPageMargin + 3 * columnPitch, kPageMargin + 3 * columnPitch + columnPitch / 2}) {
    for (std::int64_t y = firstRow / 6; y <= lastRow / 6; ++y) {
      solid = solid && image.isInk(static_cast<int>(seam / 6), static_cast<int>(y));
    }
  }
  EXPECT_EQ(solid, c.solid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StackedPasses,
    ::testing::Values(StackCase{"NinePinOverlapping", PinKind::kNinePin, 22, 5, true},
                      StackCase{"TwentyFourPinMeeting", PinKind::kTwentyFourPin, 24, 4, true},
                      StackCase{"NinePinTooFarApart", PinKind::kNinePin, 26, 5, false},
                      StackCase{"TwentyFourPinTooFarApart", PinKind::kTwentyFourPin, 28, 4, false}),
    [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

// Vertical ink runs across one pixel row, as (first, last) columns.
std::vector<std::pair<int, int>> inkRuns(const testing::GreyImage& image, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < image.width; ++x) {
    if (!image.isInk(x, y)) {
      continue;
    }
    if (!runs.empty() && runs.back().second == x - 1) {
      runs.back().second = x;
    } else {
      runs.emplace_back(x, x);
    }
  }
  return runs;
}

// At 360 dpi a character cell is 36 pixels wide; the strokes of "I" sit in the middle of
// their cells, 36 pixels apart, and capitals hang from the top of the line.
TEST(TextRendering, TenCharactersPerInchHangingFromTheLineTop) {
  const Label label = onlyLabel(StreamBuilder().text("I I").lineEnd().bytes());
  const auto image = renderLabel(label, 360);
  ASSERT_GT(image.width, 0);
  const auto runs = inkRuns(image, 15);
  ASSERT_EQ(runs.size(), 2u);
  const double first = (runs[0].first + runs[0].second) / 2.0;
  const double second = (runs[1].first + runs[1].second) / 2.0;
  EXPECT_NEAR(first, 90 + 18, 1.5);
  EXPECT_NEAR(second - first, 72, 1.0);
  int top = 0;
  while (top < image.height && inkRuns(image, top).empty()) {
    ++top;
  }
  EXPECT_LE(top, 1);
}

TEST(PngOutput, PageIsTrueSizeWithTheResolutionRecorded) {
  const Label label = onlyLabel(StreamBuilder().spacing(30).text("ABCD").lineEnd().bytes());
  for (int dpi : {72, 360, 600}) {
    const auto image = renderLabel(label, dpi);
    // 0.4 inch of text and two margins of 1/4 inch; 30/180 inch of advance.
    EXPECT_EQ(image.width, static_cast<int>(std::ceil(0.9 * dpi)));
    EXPECT_EQ(image.height, static_cast<int>(std::ceil(dpi / 6.0)));
    EXPECT_EQ(image.pixelsPerMetre, static_cast<std::uint32_t>(std::lround(dpi / 0.0254)));
  }
}

TEST(PngOutput, RefusesAnImageTooLargeToHoldInMemory) {
  Label label;
  label.width = 20 * kTicksPerInch;
  label.height = 20 * kTicksPerInch;
  const LabelFont font;
  std::string error;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  ASSERT_NE(sink, nullptr);
  EXPECT_FALSE(PngWriter(font, 2400).write(label, sink, error));
  std::fclose(sink);
  EXPECT_EQ(error, "label 0 is too large for a PNG at 2400 dpi");
}

TEST(LabelFontChoice, IsDejaVuSansMonoAtTenPerInch) {
  const LabelFont font;
  EXPECT_EQ(font.family(), "DejaVu Sans Mono");
  // DejaVu Sans Mono advances 1233/2048 of its size.
  EXPECT_NEAR(font.size() * 1233.0 / 2048.0, static_cast<double>(kCharacterPitch), 0.5);
}

}  // namespace
}  // namespace preview
