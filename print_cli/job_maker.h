#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "print_cli/label_check.h"
#include "printer/job_sender.h"
#include "printer/print_job.h"

namespace print_cli {

/// Makes the jobs of a run in the memory of jobs made before, which the sender lets go of once
/// the printer has them whole, oldest first: a run of any length then allocates next to nothing.
class JobMaker {
 public:
  explicit JobMaker(const RunSettings& settings)
      : labelSettings_(settings.labelSettings),
        pitchUnits_(settings.pitchUnits),
        builder_(settings.labelSettings) {}

  /// The job of `label`, the run's message number `index`, whose first label is the run's
  /// label `firstLabel` (from 1), which is fed on to the stock's pitch as the run's labels
  /// before it were.
  printer::SharedJob make(const CheckedLabel& label, std::uint64_t firstLabel, std::uint64_t index);

 private:
  static constexpr std::size_t kMostKept = 64;

  menus::LabelSettings labelSettings_;
  double pitchUnits_;
  printer::PrintJobBuilder builder_;
  std::deque<std::shared_ptr<printer::RunJob>> made_;
};

}  // namespace print_cli
