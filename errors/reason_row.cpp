/*
 * Fits a failure's detail into a fixed number of screen cells. The detail is escaped and mapped to
 * code page 437 first, and only then split, measured and cut, because one byte stands for one cell
 * only after the mapping. The single row and the set of rows go through the same cut, and no state
 * is kept between calls.
 */
#include "errors/reason_row.h"

#include "platform/code_page_437.h"
#include "platform/outside_text.h"

namespace errors {

namespace {

constexpr std::string_view kClauseSeparator = "; ";
constexpr std::string_view kLeftOut = "...";
// How far a cut moves to fall at a space: words stay whole, a long name is cut inside.
constexpr std::size_t kNearSpace = 8;

// `row` within `width` cells, its middle left out where it is too long, cut at spaces where
// they are near.
std::string shortenedInTheMiddle(const std::string& row, std::size_t width) {
  if (row.size() <= width)
    return row;
  // With no room for more than the dots, the row's beginning is shown without them. Past this
  // point `keep` is at least 1, so `headEnd - 1` below stays in range.
  if (width <= kLeftOut.size())
    return row.substr(0, width);
  const std::size_t keep = width - kLeftOut.size();
  std::size_t headEnd = keep - keep / 2;
  if (row[headEnd] != ' ' && row[headEnd - 1] != ' ') {
    const std::size_t space = row.rfind(' ', headEnd);
    if (space != std::string::npos && headEnd - space <= kNearSpace)
      headEnd = space;
  }
  // Cells the head gave up at its space go to the tail. "cannot open /dev/lp0: Permission denied"
  // in 20 cells: `keep` is 17, the head shrinks from 9 to 6, the tail may take 11 and moves on to
  // the space before "denied", giving "cannot... denied".
  const std::size_t tailSize = keep - headEnd;
  std::size_t tailBegin = row.size() - tailSize;
  if (row[tailBegin] != ' ' && row[tailBegin - 1] != ' ') {
    const std::size_t space = row.find(' ', tailBegin);
    if (space != std::string::npos && space - tailBegin <= kNearSpace)
      tailBegin = space;
  }
  return row.substr(0, headEnd) + std::string(kLeftOut) + row.substr(tailBegin);
}

}  // namespace

std::string reasonRow(std::string_view detail, int width) {
  return shortenedInTheMiddle(platform::toCodePage437(platform::escapeControlBytes(detail)),
                              static_cast<std::size_t>(width));
}

void writeReasonRow(platform::Platform& machine, int row, int column, int width,
                    std::string_view detail) {
  machine.screen().locate(row, column);
  machine.screen().write(reasonRow(detail, width));
}

std::vector<std::string> reasonRows(std::string_view detail, int width, int rows) {
  const std::string text = platform::toCodePage437(platform::escapeControlBytes(detail));
  std::vector<std::string> shown;
  std::size_t begin = 0;
  while (begin < text.size() && static_cast<int>(shown.size()) < rows) {
    // The last row takes all that is left, separators included: "a; b; c" on 2 rows gives "a" and
    // "b; c". An empty detail or a `rows` of 0 gives no rows.
    const bool lastRow = static_cast<int>(shown.size()) + 1 == rows;
    std::size_t end = lastRow ? std::string::npos : text.find(kClauseSeparator, begin);
    if (end == std::string::npos)
      end = text.size();
    shown.push_back(
        shortenedInTheMiddle(text.substr(begin, end - begin), static_cast<std::size_t>(width)));
    begin = end + kClauseSeparator.size();
  }
  return shown;
}

}  // namespace errors
