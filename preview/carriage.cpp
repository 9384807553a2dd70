/*
 * Judges a label's width against the two printer carriages and cuts a label to a given one.
 * Lengths are whole ticks; the note can be made without knowing the carriage, while the cut needs
 * one.
 */
#include "preview/carriage.h"

#include <algorithm>

namespace preview {

std::string inchesOf(std::int64_t ticks) {
  return platform::inchesText(static_cast<double>(ticks) / kTicksPerInch);
}

std::optional<std::string> carriageNoteOf(std::int64_t width,
                                          std::optional<std::int64_t> carriage) {
  std::string note = inchesOf(width) + " wide, ";
  if (width > kWideCarriage) {
    note += "wider than any carriage (13.6 in)";
  } else if (width > kNarrowCarriage && carriage.value_or(kNarrowCarriage) == kNarrowCarriage) {
    // An unknown carriage counts as narrow, so this warning appears, but the ending on how the
    // label is drawn does not.
    note += "wider than a narrow carriage (8 in): needs a 13.6-inch carriage";
  } else {
    return std::nullopt;
  }
  if (carriage && width > *carriage) {
    note += *carriage == kNarrowCarriage ? "; drawn as the 8-inch carriage prints it"
                                         : "; drawn as the 13.6-inch carriage prints it";
  }
  return note;
}

void cutToCarriage(Label& label, std::int64_t carriage) {
  label.width = 0;
  for (GraphicsLine& line : label.graphics) {
    // Whole columns that end within the carriage: with 100 ticks left and a pitch of 30, three. A
    // line that starts beyond the edge keeps none.
    const std::int64_t fit = std::max<std::int64_t>(0, (carriage - line.left) / line.columnPitch);
    if (static_cast<std::int64_t>(line.columns.size()) > fit) {
      line.columns.resize(static_cast<std::size_t>(fit));
    }
    if (!line.columns.empty()) {
      label.width = std::max(label.width, line.right());
    }
  }
  for (TextRun& run : label.text) {
    const std::int64_t fit = std::max<std::int64_t>(0, (carriage - run.left) / kCharacterPitch);
    if (static_cast<std::int64_t>(run.codePage437.size()) > fit) {
      run.codePage437.resize(static_cast<std::size_t>(fit));
    }
    if (!run.codePage437.empty()) {
      label.width = std::max(label.width, run.right());
    }
  }
}

}  // namespace preview
