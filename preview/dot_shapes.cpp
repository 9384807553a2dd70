#include "preview/dot_shapes.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace preview {

namespace {

void addDotShapes(const GraphicsLine& line, std::vector<DotShape>& shapes) {
  const double diameter = dotDiameterOf(line.columnPitch, line.rowPitch);
  auto centreX = [&](std::size_t c) {
    return line.left + static_cast<std::int64_t>(c) * line.columnPitch + line.columnPitch / 2;
  };
  auto centreY = [&](int r) { return line.top + r * line.rowPitch + line.rowPitch / 2; };
  // Adjacent columns and rows only touch where their dots do.
  const bool columnsTouch = static_cast<double>(line.columnPitch) < diameter;
  const bool rowsTouch = static_cast<double>(line.rowPitch) < diameter;
  // The pins of a column from the top one in the high bit, the rows beyond its dots clear.
  const std::uint32_t rows = ~std::uint32_t{0} << (32 - line.dotsPerColumn);
  std::size_t first = 0;
  while (first < line.columns.size()) {
    std::size_t last = first;
    while (last + 1 < line.columns.size() && line.columns[last + 1] == line.columns[first]) {
      ++last;
    }
    for (std::uint32_t pins = (line.columns[first] << 8) & rows; pins != 0;) {
      const int row = std::countl_zero(pins);
      const int count = rowsTouch ? std::countl_one(pins << row) : 1;
      const int endRow = row + count - 1;
      if (columnsTouch) {
        shapes.push_back({diameter, centreX(first), centreX(last), centreY(row), centreY(endRow)});
      } else {
        for (std::size_t c = first; c <= last; ++c) {
          shapes.push_back({diameter, centreX(c), centreX(c), centreY(row), centreY(endRow)});
        }
      }
      pins = endRow >= 31 ? 0 : pins & (~std::uint32_t{0} >> (endRow + 1));
    }
    first = last + 1;
  }
}

bool inOrder(const DotShape& a, const DotShape& b) {
  return std::tie(a.diameter, a.left, a.right, a.top) <
         std::tie(b.diameter, b.left, b.right, b.top);
}

/// Joins shapes of the same columns whose dots overlap from one line to the next, so that
/// stacked passes make one bar. Each line's shapes, from `ends[i - 1]` to `ends[i]`, come in
/// order already: they are merged, not sorted.
std::vector<DotShape> joinStackedShapes(std::vector<DotShape> shapes,
                                        std::vector<std::size_t> ends) {
  for (std::size_t width = 1; width < ends.size(); width *= 2) {
    for (std::size_t first = 0; first + width < ends.size(); first += 2 * width) {
      const std::size_t begin = first == 0 ? 0 : ends[first - 1];
      const std::size_t end = ends[std::min(first + 2 * width, ends.size()) - 1];
      std::inplace_merge(shapes.begin() + static_cast<std::ptrdiff_t>(begin),
                         shapes.begin() + static_cast<std::ptrdiff_t>(ends[first + width - 1]),
                         shapes.begin() + static_cast<std::ptrdiff_t>(end), inOrder);
    }
  }
  std::vector<DotShape> joined;
  for (const DotShape& shape : shapes) {
    if (!joined.empty()) {
      DotShape& last = joined.back();
      if (last.diameter == shape.diameter && last.left == shape.left && last.right == shape.right &&
          static_cast<double>(shape.top - last.bottom) < shape.diameter) {
        last.bottom = std::max(last.bottom, shape.bottom);
        continue;
      }
    }
    joined.push_back(shape);
  }
  return joined;
}

}  // namespace

std::vector<DotShape> dotShapesOf(const Label& label) {
  std::vector<DotShape> shapes;
  std::vector<std::size_t> ends;
  for (const GraphicsLine& line : label.graphics) {
    addDotShapes(line, shapes);
    ends.push_back(shapes.size());
  }
  return joinStackedShapes(std::move(shapes), std::move(ends));
}

}  // namespace preview
