#include "print_cli/label_run.h"

#include <algorithm>
#include <thread>

#include "platform/end_request.h"
#include "platform/outside_text.h"
#include "print_cli/checked_run.h"
#include "print_cli/dry_run.h"
#include "print_cli/job_maker.h"
#include "print_cli/progress_line.h"
#include "print_cli/run_report.h"
#include "printer/job_sender.h"

namespace print_cli {

namespace {

using Clock = std::chrono::steady_clock;

// How often a pause between two tries looks whether the program is to end.
constexpr std::chrono::milliseconds kEndCheckInterval{50};

// Waits `pause`, or less once a signal that ends the program is held.
void pauseUnlessEnding(std::chrono::milliseconds pause) {
  const Clock::time_point end = Clock::now() + pause;
  for (Clock::time_point now = Clock::now(); now < end && platform::heldEndSignal() == 0;
       now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kEndCheckInterval));
}

// The jobs of the run's messages from where it starts, made as the sender takes them.
class RunFeed : public printer::JobFeed {
 public:
  RunFeed(CheckedMessages& messages, JobMaker& jobs, const RunStart& start)
      : messages_(messages), jobs_(jobs), start_(start) {}

  void rewind() override {
    messages_.rewind();
    nextFirstLabel_ = 1;
    nextIndex_ = 0;
  }

  std::optional<printer::JobPosition> next() override {
    while (messages_.next(label_)) {
      const std::uint64_t firstLabel = nextFirstLabel_;
      const std::uint64_t index = nextIndex_++;
      nextFirstLabel_ += static_cast<std::uint64_t>(label_.labelCount);
      if (index < start_.job)
        continue;
      const bool first = index == start_.job;
      printer::JobPosition position =
          printer::positionAt(jobs_.make(label_, firstLabel, index), first ? start_.taken : 0);
      if (first && start_.owed)
        position.from.completion = printer::completionOwing(*start_.owed);
      return position;
    }
    return std::nullopt;
  }

 private:
  CheckedMessages& messages_;
  JobMaker& jobs_;
  const RunStart& start_;
  CheckedLabel label_;
  std::uint64_t nextFirstLabel_ = 1;
  std::uint64_t nextIndex_ = 0;
};

// A failure stops the run, or under --wait pauses and tries again until the printer has taken
// no byte for the time given.
class RunControl : public printer::SendControl {
 public:
  RunControl(const RunOptions& options, ProgressLine& progress, std::FILE* messages)
      : options_(options), progress_(progress), messages_(messages) {}

  bool followsThePrinter() const override { return progress_.shown(); }
  void printerHas(std::uint64_t labels, std::uint64_t taken, bool allSent) override {
    progress_.printerHas(labels, taken, allSent);
  }

  bool tryAgain(const platform::Failure& failure, bool printerTookBytes) override {
    progress_.clear();
    if (printerTookBytes)
      giveUpAt_.reset();
    if (!options_.waitSeconds || (giveUpAt_ && Clock::now() >= *giveUpAt_))
      return false;
    // Said once a wait, and again when the printer's trouble changes: the labels that may now
    // print twice among it.
    const std::string detail = platform::escapeControlBytes(failure.detail());
    if (!giveUpAt_) {
      giveUpAt_ = Clock::now() + std::chrono::seconds(*options_.waitSeconds);
      std::fprintf(messages_, "bclbl-print: %s; trying again for up to %d seconds\n",
                   detail.c_str(), *options_.waitSeconds);
    } else if (detail != said_) {
      std::fprintf(messages_, "bclbl-print: %s; trying again\n", detail.c_str());
    }
    said_ = detail;
    pauseUnlessEnding(options_.retryInterval);
    return true;
  }

 private:
  const RunOptions& options_;
  ProgressLine& progress_;
  std::FILE* messages_;
  std::optional<Clock::time_point> giveUpAt_;
  std::string said_;
};

int printRun(CheckedMessages& messages, JobMaker& jobs, const CheckedRun& checked,
             const RunOptions& options, platform::PrinterPort& port, const RunStreams& streams) {
  std::string title = checked.firstMessage;
  if (checked.messages > 1)
    title += " to " + checked.lastMessage;
  // A signal that ends the program is held until the printer is back in step and the run has
  // said how to go on.
  const platform::EndSignalsHeld endSignalsHeld;
  ProgressLine progress(streams.messages, checked.labels - (options.start.label - 1),
                        options.progress);
  const RunReport report(streams.messages, options.command, options.start, checked.labels);
  RunFeed feed(messages, jobs, *checked.start);
  RunControl control(options, progress, streams.messages);
  const printer::SendOutcome outcome =
      printer::sendJobs(port, title, feed, control, printer::StepWrites::kShared);
  progress.clear();
  const int status = report.report(outcome);
  if (status == kPrinted && progress.shown())
    report.reportDone(options.outputName);
  return status;
}

}  // namespace

int runLabels(MessageSource& source, const RunOptions& options, platform::PrinterPort& port,
              const RunStreams& streams) {
  CheckedMessages messages(source, options.settings);
  JobMaker jobs(options.settings);
  const CheckedRun checked = checkRun(messages, options.start, jobs, streams.messages);
  if (checked.refused())
    return kRefused;
  if (options.dryRun)
    return writeDryRun(messages, jobs, checked, options, streams);
  return printRun(messages, jobs, checked, options, port, streams);
}

}  // namespace print_cli
