/*
 * Holds the screen as a grid of cells, a cursor and a mask of changed rows. Writing stores a cell
 * with the current attribute, marks its row and moves the cursor, while moving or showing the
 * cursor marks nothing. Taking the mask empties it, so it suits one reader.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <utility>

namespace platform {

TextScreen::TextScreen() { clear(); }

void TextScreen::setColours(int foreground, int background, int border) {
  attribute_ = makeAttribute(foreground, background);
  // Compared after masking: a border of 17 over 1 counts as no change.
  if (border_ != (border & 15)) changedRows_ = (1u << kScreenRows) - 1;
  border_ = border & 15;
}

void TextScreen::clear() {
  for (auto& row : cells_) row.fill(Cell{' ', attribute_});
  cursor_.row = 1;
  cursor_.column = 1;
  changedRows_ = (1u << kScreenRows) - 1;
}

void TextScreen::locate(int row, int column) {
  cursor_.row = std::clamp(row, 1, kScreenRows);
  cursor_.column = std::clamp(column, 1, kScreenColumns);
}

void TextScreen::showCursor(int startLine, int stopLine) {
  cursor_.visible = true;
  cursor_.startLine = startLine;
  cursor_.stopLine = stopLine;
}

void TextScreen::hideCursor() { cursor_.visible = false; }

void TextScreen::write(std::uint8_t character) {
  cells_[cursor_.row - 1][cursor_.column - 1] = Cell{character, attribute_};
  changedRows_ |= 1u << (cursor_.row - 1);
  // At row 25, column 80 neither branch moves the cursor, so the next byte overwrites that cell.
  if (cursor_.column < kScreenColumns) {
    ++cursor_.column;
  } else if (cursor_.row < kScreenRows) {
    ++cursor_.row;
    cursor_.column = 1;
  }
}

void TextScreen::write(std::string_view codePage437) {
  for (char byte : codePage437) write(static_cast<std::uint8_t>(byte));
}

const Cell& TextScreen::cell(int row, int column) const {
  return cells_[std::clamp(row, 1, kScreenRows) - 1][std::clamp(column, 1, kScreenColumns) - 1];
}

std::uint32_t TextScreen::takeChangedRows() {
  return std::exchange(changedRows_, 0u);
}

}  // namespace platform
