/*
 * Holds the geometry shared by the reading and drawing of labels: a table of graphics modes, the
 * pitches derived from them in whole ticks, and the comparison that lets equal labels share a
 * drawing. The functions keep no state, and the mode pointers refer to a constant table that lasts
 * for the whole run.
 */
#include "preview/page_model.h"

#include <algorithm>
#include <array>

namespace preview {

namespace {

constexpr std::array<GraphicsMode, 12> kGraphicsModes{{
    {0, 60, 8},
    {1, 120, 8},
    {2, 120, 8},
    {3, 240, 8},
    {4, 80, 8},
    {5, 72, 8},
    {6, 90, 8},
    {32, 60, 24},
    {33, 120, 24},
    {38, 90, 24},
    {39, 180, 24},
    {40, 360, 24},
}};

}  // namespace

const GraphicsMode* findGraphicsMode(int number) {
  for (const GraphicsMode& mode : kGraphicsModes) {
    if (mode.number == number) {
      return &mode;
    }
  }
  return nullptr;
}

std::int64_t rowPitchOf(const GraphicsMode& mode, PinKind kind) {
  // In ticks the three results are 24 for 24-dot modes, and 60 or 72 for 8-dot modes. All are
  // even, so half a pitch, where a dot centre lies, is whole too.
  if (mode.dotsPerColumn == 24) {
    return kTicksPerInch / 180;
  }
  return kind == PinKind::kNinePin ? kTicksPerInch / 72 : kTicksPerInch / 60;
}

std::int64_t columnPitchOf(const GraphicsMode& mode) {
  // The densities in the table divide 4320 exactly: 360 columns per inch give 12 ticks, 80 give
  // 54.
  return kTicksPerInch / mode.columnsPerInch;
}

std::int64_t lineUnitOf(PinKind kind) {
  return kind == PinKind::kNinePin ? kTicksPerInch / 216 : kTicksPerInch / 180;
}

double dotDiameterOf(std::int64_t columnPitch, std::int64_t rowPitch) {
  // Pitches of 72 and 60 ticks give a diameter of 86.4, which is why this is not an integer.
  return 1.2 * static_cast<double>(std::max(columnPitch, rowPitch));
}

bool sameMarks(const Label& a, const Label& b) {
  auto sameLine = [](const GraphicsLine& x, const GraphicsLine& y) {
    return x.left == y.left && x.top == y.top && x.columnPitch == y.columnPitch &&
           x.rowPitch == y.rowPitch && x.dotsPerColumn == y.dotsPerColumn && x.columns == y.columns;
  };
  auto sameRun = [](const TextRun& x, const TextRun& y) {
    return x.left == y.left && x.top == y.top && x.codePage437 == y.codePage437;
  };
  // Number, byte range and the incomplete flags are left out, as they leave no marks. The lists
  // must agree in length and order.
  return a.width == b.width && a.height == b.height &&
         std::equal(a.graphics.begin(), a.graphics.end(), b.graphics.begin(), b.graphics.end(),
                    sameLine) &&
         std::equal(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(), sameRun);
}

}  // namespace preview
