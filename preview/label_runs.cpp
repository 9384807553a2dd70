/*
 * Joins consecutive label numbers that carry the same note into runs as they are added, and words
 * each run as one line.
 */
#include "preview/label_runs.h"

namespace preview {

void LabelRuns::add(std::uint64_t number, const std::string& note) {
  // Only the newest run can grow: 1, 2, 4 with one note give two runs.
  if (!runs_.empty() && runs_.back().note == note && runs_.back().last + 1 == number) {
    runs_.back().last = number;
  } else {
    runs_.push_back({number, number, note});
  }
}

std::vector<std::string> LabelRuns::lines() const {
  std::vector<std::string> lines;
  for (const Run& run : runs_) {
    lines.push_back(run.first == run.last ? "label " + std::to_string(run.first) + ": " + run.note
                                          : "labels " + std::to_string(run.first) + " to " +
                                                std::to_string(run.last) + ": " + run.note);
  }
  return lines;
}

}  // namespace preview
