#include "print_cli/job_maker.h"

#include <utility>

#include "printer/print_job.h"
#include "printer/stock_pitch.h"
#include "printer/symbol_label.h"

namespace print_cli {

printer::SharedJob JobMaker::make(const CheckedLabel& label, std::uint64_t firstLabel,
                                  std::uint64_t index) {
  std::shared_ptr<printer::RunJob> job;
  if (!made_.empty() && made_.front().use_count() == 1) {
    job = std::move(made_.front());
    made_.pop_front();
  } else {
    // The oldest is still held, so a printer that is slow to take jobs whole cannot make this
    // keep more than a few.
    if (made_.size() == kMostKept)
      made_.pop_front();
    job = std::make_shared<printer::RunJob>();
  }
  // The check built the symbol's element sequence as the print job builds it, or the modules
  // of another symbology.
  const auto labelCount = static_cast<std::int16_t>(label.labelCount);
  if (label.modules) {
    printer::buildSymbolJob(job->job, labelSettings_, *label.modules, label.barCodeMessage,
                            label.textLine, labelCount);
  } else {
    builder_.build(job->job, label.elementSequence, label.barCodeMessage, label.textLine,
                   labelCount);
  }
  if (pitchUnits_ > 0) {
    // A QR Code's label is as tall as its symbol, so its feed on to the pitch is its own.
    const int advance = label.modules && label.modules->matrix
                            ? printer::symbolLabelAdvance(*label.modules, labelSettings_)
                            : printer::labelAdvance(labelSettings_);
    printer::feedToPitch(job->job, pitchUnits_, advance, firstLabel - 1);
  }
  job->message = label.barCodeMessage;
  job->firstLabel = firstLabel;
  job->index = index;
  made_.push_back(job);
  return job;
}

}  // namespace print_cli
