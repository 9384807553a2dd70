/*
 * Turns a start label and the bytes of it already taken into a job and a byte offset in that job's
 * stream. The stretch of a job's first label begins with the closing command of the job before, so
 * the place found can lie in that earlier job. A count that leaves nothing of the stretch to send
 * is refused.
 */
#include "print_cli/start_point.h"

#include <string>

#include "print_cli/run_report.h"

namespace print_cli {

namespace {

platform::Refusal tooManyBytes(const StartPoint& start, std::uint64_t size) {
  return {"--start-at " + std::to_string(start.label) + ":" + std::to_string(start.taken) +
          ": the printer can have at most " + std::to_string(size - 1) + " bytes of label " +
          std::to_string(start.label)};
}

}  // namespace

platform::Refusable<RunStart> startInJob(const StartPoint& start, const printer::RunJob& job,
                                         const printer::RunJob* previous) {
  // The subtraction is unsigned, so the start label must not come before the job's first.
  const std::uint64_t inJob = start.label - job.firstLabel;
  if (inJob > 0) {
    if (start.taken >= job.labelSize())
      return tooManyBytes(start, job.labelSize());
    return RunStart{job.index, job.partStart(static_cast<int>(inJob) + 1) + start.taken};
  }
  std::uint64_t previousClosing = 0;
  if (previous != nullptr) {
    previousClosing = previous->job.closing.size();
    // With 10 closing bytes, taken 4 goes on 4 bytes into the previous job's closing part, and
    // taken 12 at byte 2 of this job.
    if (start.taken < previousClosing) {
      return RunStart{previous->index,
                      previous->partStart(printer::closingPart(previous->job)) + start.taken};
    }
  }
  const std::uint64_t taken = start.taken - previousClosing;
  if (taken >= job.partStart(2))
    return tooManyBytes(start, previousClosing + job.partStart(2));
  return RunStart{job.index, taken};
}

platform::Refusable<RunStart> startAfterRun(const StartPoint& start, const printer::RunJob& last,
                                            std::uint64_t labels) {
  // Only the label right after the last one passes, and only while part of the closing command is
  // still to be sent.
  if (start.label != labels + 1 || start.taken >= last.job.closing.size()) {
    return platform::Refusal{"--start-at " + std::to_string(start.label) + ": the run has " +
                             counted(labels, "label")};
  }
  return RunStart{last.index, last.partStart(printer::closingPart(last.job)) + start.taken};
}

}  // namespace print_cli
