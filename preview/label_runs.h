#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace preview {

/// Notes on single labels, gathered so that a run of labels with the same note is one line:
/// "label 3: ..." or "labels 1 to 999: ...".
class LabelRuns {
 public:
  void add(std::uint64_t number, const std::string& note);
  /// One line per run, in the order of the labels.
  std::vector<std::string> lines() const;

 private:
  struct Run {
    std::uint64_t first;
    std::uint64_t last;
    std::string note;
  };
  std::vector<Run> runs_;
};

}  // namespace preview
