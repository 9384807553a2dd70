/*
 * Maps label numbers to sheets and cell corners by counting cells from the first sheet's first
 * cell, including those skipped before startAt.
 */
#include "preview/sheet_layout.h"

namespace preview {

namespace {

/// Lengths are compared a hundredth of a point generously: 3 × 70 mm is A4's 210 mm.
constexpr double kSlack = 0.01;

}  // namespace

bool SheetLayout::fits() const {
  return gridLeft() >= -kSlack && gridTop() >= -kSlack &&
         gridLeft() + gridWidth() <= paperWidth + kSlack &&
         gridTop() + gridHeight() <= paperHeight + kSlack;
}

SheetCell cellOf(const SheetLayout& layout, std::uint64_t index) {
  const std::uint64_t cell = index + layout.startAt - 1;
  const std::uint64_t onSheet = cell % layout.cellsPerSheet();
  const auto column = static_cast<double>(onSheet % static_cast<std::uint64_t>(layout.columns));
  const auto row = static_cast<double>(onSheet / static_cast<std::uint64_t>(layout.columns));
  return {cell / layout.cellsPerSheet(),
          layout.gridLeft() + column * (layout.cellWidth + layout.gapAcross),
          layout.gridTop() + row * (layout.cellHeight + layout.gapDown)};
}

// The last label sits in cell labels + startAt - 2, counted from 0. With 24 cells, startAt 23 and
// 3 labels, 24 / 24 + 1 = 2 sheets. Zero returns early because the unsigned subtraction could
// wrap.
std::uint64_t sheetsFor(const SheetLayout& layout, std::uint64_t labels) {
  if (labels == 0) {
    return 0;
  }
  return (labels + layout.startAt - 2) / layout.cellsPerSheet() + 1;
}

}  // namespace preview
