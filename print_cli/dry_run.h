#pragma once

#include "print_cli/checked_run.h"
#include "print_cli/job_maker.h"
#include "print_cli/label_run.h"

namespace print_cli {

/// The account of a dry run on `streams.out`: each message's labels, then the number of
/// messages, labels and bytes that printing from the run's start would send. Returns the exit
/// status: an account that cannot be written is no check done.
int writeDryRun(CheckedMessages& messages, JobMaker& jobs, const CheckedRun& checked,
                const RunOptions& options, const RunStreams& streams);

}  // namespace print_cli
