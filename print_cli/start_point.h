#pragma once

#include <cstdint>
#include <optional>

#include "platform/refusal.h"
#include "printer/job_sender.h"

namespace print_cli {

/// Where a run begins: at its label `label`, of whose bytes (with the commands that lead up
/// to it from the label before) the printer already has `taken`, as the report of a cut run
/// says. `owed`, when the printer may stand anywhere in what came before the label, is how
/// many blank bytes and a line end it is sent first to be back in step wherever it stands.
struct StartPoint {
  std::uint64_t label = 1;
  std::uint64_t taken = 0;
  std::optional<std::uint64_t> owed{};
};

/// Where printing begins: the run's message `job` (counted from 0), of whose uncut stream the
/// printer already has `taken` bytes.
struct RunStart {
  std::uint64_t job = 0;
  std::uint64_t taken = 0;
  std::optional<std::uint64_t> owed{};
};

/// Where printing begins for `start` in `job`, which holds the start label. `previous` is the
/// job before it, none for the first: its closing command leads up to the start label.
platform::Refusable<RunStart> startInJob(const StartPoint& start, const printer::RunJob& job,
                                         const printer::RunJob* previous);

/// Where printing begins for a `start` past the run's `labels` labels: what the printer lacks of
/// the closing command of `last`, the run's last job.
platform::Refusable<RunStart> startAfterRun(const StartPoint& start, const printer::RunJob& last,
                                            std::uint64_t labels);

}  // namespace print_cli
