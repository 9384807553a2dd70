#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace preview {

/// Positions on paper are whole ticks of 1/4320 inch: every pitch of the printers (1/216 and
/// 1/180 inch line units, 60 to 360 columns per inch, 1/72 and 1/60 inch pin rows, 10
/// characters per inch) and the centre of every dot fall on a tick.
inline constexpr std::int64_t kTicksPerInch = 4320;
inline constexpr std::int64_t kCharacterPitch = kTicksPerInch / 10;
/// Points (1/72 inch, the unit of a PDF page) in one tick.
inline constexpr double kPointsPerTick = 72.0 / static_cast<double>(kTicksPerInch);
/// The page margin left and right of the widest line.
inline constexpr std::int64_t kPageMargin = kTicksPerInch / 4;

enum class PinKind { kNinePin = 9, kTwentyFourPin = 24 };

/// One mode of ESC "*": its column density and whether a column is 8 or 24 dots high.
struct GraphicsMode {
  int number;
  int columnsPerInch;
  int dotsPerColumn;
};

/// The modes the preview draws; nullptr for any other m.
const GraphicsMode* findGraphicsMode(int number);

/// Ticks between pin rows: 1/72 inch in the 8-dot modes of a 9-pin printer, 1/60 inch in
/// those of a 24-pin one, 1/180 inch in the 24-dot modes.
std::int64_t rowPitchOf(const GraphicsMode& mode, PinKind kind);
std::int64_t columnPitchOf(const GraphicsMode& mode);
/// Ticks of one ESC "3" unit: 1/216 inch on a 9-pin printer, 1/180 inch on a 24-pin one.
std::int64_t lineUnitOf(PinKind kind);
/// A dot is round and a fifth wider than the larger of its two pitches, so that neighbouring
/// dots run together into solid bars as the ink does on paper.
double dotDiameterOf(std::int64_t columnPitch, std::int64_t rowPitch);

/// One graphics line as the head printed it. `left` and `top` are the head position; dot
/// (column c, row r) is centred at left + (c + 1/2) columnPitch, top + (r + 1/2) rowPitch.
/// Bit 23 - r of a column is row r (the top pin is the high bit of the first byte); an 8-dot
/// column uses bits 23 to 16.
struct GraphicsLine {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t columnPitch = 0;
  std::int64_t rowPitch = 0;
  int dotsPerColumn = 8;
  std::vector<std::uint32_t> columns;

  bool dotAt(std::size_t column, int row) const { return (columns[column] >> (23 - row)) & 1u; }
  std::int64_t right() const {
    return left + static_cast<std::int64_t>(columns.size()) * columnPitch;
  }
};

/// Code page 437 text printed from `left` at 10 characters per inch on the line whose top
/// (the top pin row) is `top`.
struct TextRun {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::string codePage437;

  std::int64_t right() const {
    return left + static_cast<std::int64_t>(codePage437.size()) * kCharacterPitch;
  }
};

/// What one label advance of the paper holds, measured from the top of its first line.
struct Label {
  std::uint64_t number = 0;
  PinKind pinKind = PinKind::kTwentyFourPin;
  /// Width of the widest line and the label's advance, in ticks.
  std::int64_t width = 0;
  std::int64_t height = 0;
  /// The stream's bytes from `firstByte` up to `endByte` made this label.
  std::uint64_t firstByte = 0;
  std::uint64_t endByte = 0;
  /// Cut short by a printer failure (the same label follows again) or by the end of the
  /// stream; its page keeps the height of a whole label of its job.
  bool incomplete = false;
  /// The stream ended inside this label: the sender left, or was cut off, before its end.
  bool endedInside = false;
  std::vector<GraphicsLine> graphics;
  std::vector<TextRun> text;
};

/// Whether two labels put the same marks on paper, wherever they came from in the stream.
bool sameMarks(const Label& a, const Label& b);

}  // namespace preview
