#pragma once

#include <cstdint>
#include <optional>

namespace preview {

/// Sheets of sticky labels for an office printer: a grid of cells of one size on paper of
/// one size. Lengths are in points (1/72 inch), as on a PDF page.
struct SheetLayout {
  double paperWidth = 0;
  double paperHeight = 0;
  double cellWidth = 0;
  double cellHeight = 0;
  int columns = 1;
  int rows = 1;
  /// Between neighbouring cells, across and down.
  double gapAcross = 0;
  double gapDown = 0;
  /// The top left corner of the first cell; the grid is centred on the paper when unset.
  std::optional<double> marginLeft;
  std::optional<double> marginTop;
  /// The cell of the first sheet that takes the first label, from 1, for a sheet already
  /// partly used.
  std::uint64_t startAt = 1;

  std::uint64_t cellsPerSheet() const { return static_cast<std::uint64_t>(columns) * rows; }
  double gridWidth() const { return columns * cellWidth + (columns - 1) * gapAcross; }
  double gridHeight() const { return rows * cellHeight + (rows - 1) * gapDown; }
  double gridLeft() const { return marginLeft.value_or((paperWidth - gridWidth()) / 2); }
  double gridTop() const { return marginTop.value_or((paperHeight - gridHeight()) / 2); }
  /// The grid lies on the paper.
  bool fits() const;
};

/// Where a label goes: its sheet (from 0) and the top left corner of its cell.
struct SheetCell {
  std::uint64_t sheet = 0;
  double left = 0;
  double top = 0;
};

/// The cell of label `index` (from 0): the cells fill each row left to right, the rows top
/// to bottom, from the start cell on.
SheetCell cellOf(const SheetLayout& layout, std::uint64_t index);

/// Sheets that `labels` labels fill.
std::uint64_t sheetsFor(const SheetLayout& layout, std::uint64_t labels);

}  // namespace preview
