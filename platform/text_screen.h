#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

/// PC text attribute: foreground 0-15 in the low nibble, background 0-7 above it, bit 7 blink.
/// A foreground of 16 or more is a blinking one.
constexpr std::uint8_t makeAttribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 15) | ((background & 7) << 4) |
                                   (foreground >= 16 ? 0x80 : 0));
}

/// One character cell of the text screen.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = makeAttribute(7, 0);
  bool operator==(const Cell&) const = default;
};

/// The text cursor: position, whether it is shown, and its shape as first and last scan line.
struct Cursor {
  int row = 1;
  int column = 1;
  bool visible = false;
  int startLine = 6;
  int stopLine = 7;
  bool operator==(const Cursor&) const = default;
};

/// The 80 × 25 text screen of the PC, as its video memory holds it: code page 437 cells with
/// their attributes, the border colour and the cursor. Rows and columns count from 1.
/// Writing never scrolls: past column 80 the cursor goes to the next row, and on row 25 it
/// stays in column 80.
class TextScreen {
 public:
  TextScreen();

  /// Colours of all following writing and clearing.
  void setColours(int foreground, int background, int border);
  /// Every cell blank in the current colours; the cursor goes to row 1, column 1.
  void clear();

  void locate(int row, int column);
  void showCursor(int startLine, int stopLine);
  void hideCursor();

  /// Writes code page 437 bytes at the cursor and moves it on.
  void write(std::string_view codePage437);
  void write(std::uint8_t character);

  const Cursor& cursor() const { return cursor_; }
  int cursorColumn() const { return cursor_.column; }
  std::uint8_t currentAttribute() const { return attribute_; }
  int border() const { return border_; }

  const Cell& cell(int row, int column) const;
  std::uint8_t characterAt(int row, int column) const { return cell(row, column).character; }

  /// Bit r - 1 is set for every row r changed since the last call, so that a display can
  /// redraw only those rows. A change of border marks every row.
  std::uint32_t takeChangedRows();

 private:
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_;
  Cursor cursor_;
  std::uint8_t attribute_ = makeAttribute(7, 0);
  int border_ = 0;
  std::uint32_t changedRows_ = (1u << kScreenRows) - 1;
};

}  // namespace platform
