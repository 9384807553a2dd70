/*
 * Draws double-line boxes from code page 437 line characters, at rows and columns counted from 1.
 * The boxes take the colours in effect on the screen; drawCountFieldBox alone changes these,
 * around its call of drawFieldBox. The screen and band frames lay runs over their full width and
 * then put the corners over the ends, so a run drawn after its corners would erase them.
 */
#include "screen/frames.h"

#include <string>

namespace screen {

namespace {

constexpr std::uint8_t kTopLeft = 201;
constexpr std::uint8_t kTopRight = 187;
constexpr std::uint8_t kBottomLeft = 200;
constexpr std::uint8_t kBottomRight = 188;
constexpr std::uint8_t kHorizontal = 205;
constexpr std::uint8_t kVertical = 186;

void put(platform::Platform& machine, int row, int column, std::uint8_t character) {
  machine.screen().locate(row, column);
  machine.screen().write(character);
}

// `count` must not be negative: std::string would take it as a huge size and throw.
void putRun(platform::Platform& machine, int row, int column, int count, std::uint8_t character) {
  machine.screen().locate(row, column);
  machine.screen().write(std::string(count, static_cast<char>(character)));
}

}  // namespace

void drawScreenFrame(platform::Platform& machine) {
  putRun(machine, 1, 1, 80, kHorizontal);
  putRun(machine, 25, 1, 80, kHorizontal);
  put(machine, 1, 1, kTopLeft);
  put(machine, 1, 80, kTopRight);
  for (int row = 2; row <= 24; ++row) {
    put(machine, row, 1, kVertical);
    put(machine, row, 80, kVertical);
  }
  put(machine, 25, 1, kBottomLeft);
  put(machine, 25, 80, kBottomRight);
}

// 76 cells from column 3 end at column 78. The middle row gets only its two sides, so what stands
// between them is kept.
void drawBandFrame(platform::Platform& machine, int topRow) {
  putRun(machine, topRow, 3, 76, kHorizontal);
  putRun(machine, topRow + 2, 3, 76, kHorizontal);
  put(machine, topRow, 3, kTopLeft);
  put(machine, topRow, 78, kTopRight);
  put(machine, topRow + 1, 3, kVertical);
  put(machine, topRow + 1, 78, kVertical);
  put(machine, topRow + 2, 3, kBottomLeft);
  put(machine, topRow + 2, 78, kBottomRight);
}

// For row 13, left column 34 and width 3, the corners fall in columns 34 and 38 of rows 12 and 14,
// and the runs fill columns 35 to 37. The field's own cells are not written.
void drawFieldBox(platform::Platform& machine, int fieldRow, int leftColumn, int fieldWidth) {
  put(machine, fieldRow - 1, leftColumn, kTopLeft);
  putRun(machine, fieldRow - 1, leftColumn + 1, fieldWidth, kHorizontal);
  put(machine, fieldRow - 1, leftColumn + fieldWidth + 1, kTopRight);
  put(machine, fieldRow, leftColumn, kVertical);
  put(machine, fieldRow, leftColumn + fieldWidth + 1, kVertical);
  put(machine, fieldRow + 1, leftColumn, kBottomLeft);
  putRun(machine, fieldRow + 1, leftColumn + 1, fieldWidth, kHorizontal);
  put(machine, fieldRow + 1, leftColumn + fieldWidth + 1, kBottomRight);
}

void drawCountFieldBox(platform::Platform& machine, ScreenColours& colours, int fieldRow) {
  colours.currentForeground = colours.normalForeground + colours.blinkOffset;
  colours.currentBackground = colours.normalBackground;
  applyColours(machine, colours);
  drawFieldBox(machine, fieldRow, 34, 3);
  // Ends the blinking for whatever is written next; the background is already the normal one.
  colours.currentForeground = colours.normalForeground;
  applyColours(machine, colours);
}

}  // namespace screen
