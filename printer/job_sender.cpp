#include "printer/job_sender.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/end_request.h"
#include "printer/sender.h"

namespace printer {

namespace {

// Location numbers of starting and finishing the printer job; the steps between are the
// sender's writes (505 to 508).
constexpr std::int32_t kStartingJob = 504;
constexpr std::int32_t kFinishingJob = 509;

// The blanks a run that goes on from `stop` sends first: those a printer stopped among blanks
// still owes, which its cut alone (`--start-at N:BYTES`) would not give back; none when it
// would.
std::optional<std::size_t> blanksOwedAt(const std::optional<JobPosition>& stop) {
  if (!stop)
    return std::nullopt;
  const RetryPoint byItsCut = positionAt(stop->job, stop->taken).from;
  if (byItsCut.part == stop->from.part && byItsCut.completion == stop->from.completion)
    return std::nullopt;
  return blanksOwedBy(stop->from.completion);
}

// The failure, with the labels that may print twice when sending goes on: the far end may
// have dropped what it had not read. They follow the cause, as what comes of it.
platform::Failure sayingWhatMayPrintTwice(const platform::Failure& failure,
                                          const std::optional<LabelRange>& labels) {
  if (!labels)
    return failure;
  return {failure.code(), failure.locationNumber(), failure.codePosition(),
          std::string(failure.detail()) + "; " + mayPrintTwiceWords(*labels)};
}

// The port's keep-up while the sender sends, for a control that follows the printer.
class FollowingThePrinter {
 public:
  FollowingThePrinter(platform::PrinterPort& port, const SendControl& control, Sender& sender)
      : port_(control.followsThePrinter() ? &port : nullptr) {
    if (port_ != nullptr)
      port_->setKeepUp([&sender] { sender.tellWhatThePrinterHas(); });
  }
  ~FollowingThePrinter() {
    if (port_ != nullptr)
      port_->setKeepUp({});
  }
  FollowingThePrinter(const FollowingThePrinter&) = delete;
  FollowingThePrinter& operator=(const FollowingThePrinter&) = delete;

 private:
  platform::PrinterPort* port_;
};

// The one job of bclbl's print job.
class OneJob : public JobFeed {
 public:
  OneJob(const PrintJob& job, std::string_view title)
      : job_(std::make_shared<const RunJob>(RunJob{.job = job, .message = std::string(title)})) {}

  void rewind() override { sent_ = false; }
  std::optional<JobPosition> next() override {
    if (std::exchange(sent_, true))
      return std::nullopt;
    return positionAt(job_, 0);
  }

 private:
  SharedJob job_;
  bool sent_ = false;
};

// Tells the port, for as long as it lives, what brings the printer back in step should the
// program end before the sending goes on.
class CompletionBeforeClose {
 public:
  CompletionBeforeClose(platform::PrinterPort& port,
                        std::function<std::vector<std::uint8_t>()> completion)
      : port_(port) {
    port_.setCompletionBeforeClose(std::move(completion));
  }
  ~CompletionBeforeClose() { port_.setCompletionBeforeClose(nullptr); }
  CompletionBeforeClose(const CompletionBeforeClose&) = delete;
  CompletionBeforeClose& operator=(const CompletionBeforeClose&) = delete;

 private:
  platform::PrinterPort& port_;
};

// The operator sees the count, the message and a dialog's Retry while the job prints, and
// answers each failure in the printer dialog.
class TrapControl : public SendControl {
 public:
  TrapControl(platform::Platform& machine, const ErrorTrap& trap)
      : machine_(machine), trap_(trap) {}

  void beforeTry() override { machine_.showScreen(); }
  bool tryAgain(const platform::Failure& failure, bool) override {
    trap_(failure);
    return true;
  }

 private:
  platform::Platform& machine_;
  const ErrorTrap& trap_;
};

}  // namespace

std::uint64_t RunJob::partStart(int part) const {
  if (part == 0)
    return 0;
  if (part > closingPart(job))
    return size();
  return job.opening.size() + static_cast<std::uint64_t>(part - 1) * labelSize();
}

std::uint64_t RunJob::size() const {
  return job.opening.size() + labelCount() * labelSize() + job.closing.size();
}

LabelPlace placeOf(const RunJob& job, std::uint64_t taken) {
  const std::uint64_t previousClosing = job.index > 0 ? job.job.closing.size() : 0;
  const std::uint64_t labelsEnd = job.partStart(closingPart(job.job));
  if (taken >= labelsEnd)
    return {job.lastLabel() + 1, taken - labelsEnd};
  if (taken < job.partStart(1))
    return {job.firstLabel, previousClosing + taken};
  const std::uint64_t label = (taken - job.partStart(1)) / job.labelSize();
  const std::uint64_t inLabel = taken - job.partStart(static_cast<int>(label) + 1);
  const std::uint64_t lead = label == 0 ? previousClosing + job.partStart(1) : 0;
  return {job.firstLabel + label, lead + inLabel, inLabel > 0, job.message};
}

std::string mayPrintTwiceWords(const LabelRange& labels) {
  const std::string which = labels.first == labels.last ? "label " + std::to_string(labels.first)
                                                        : "labels " + std::to_string(labels.first) +
                                                              " to " + std::to_string(labels.last);
  return which + " may print twice: the printer may have dropped " +
         (labels.first == labels.last ? "it" : "them") + " unread";
}

JobPosition positionAt(SharedJob job, std::uint64_t taken) {
  RetryPoint from = retryPointAfter(job->job, {}, taken);
  return {std::move(job), taken, std::move(from)};
}

SendOutcome sendJobs(platform::PrinterPort& port, std::string_view title, JobFeed& feed,
                     SendControl& control, StepWrites steps) {
  Sender sender(port, control, steps);
  const FollowingThePrinter following(port, control, sender);
  // What a failed try had put that the printer lacks, to go out first in the next try.
  std::deque<JobPosition> resend;
  SharedJob lastPut;
  bool started = false;
  bool fromTheStart = true;
  for (;;) {
    control.beforeTry();
    std::size_t resendPut = 0;
    try {
      if (!started) {
        platform::setLocationNumber(kStartingJob);
        port.startJob(title);
        started = true;
      }
      sender.beginTry();
      if (fromTheStart) {
        feed.rewind();
        resend.clear();
        lastPut.reset();
        fromTheStart = false;
      }
      for (const JobPosition& position : resend) {
        ++resendPut;
        sender.put(position);
      }
      while (std::optional<JobPosition> next = feed.next()) {
        // A port that never waits does not look for the signal itself.
        if (platform::heldEndSignal() != 0)
          platform::raiseFailure(platform::error_codes::kDeviceTimeout, "the program is ending");
        lastPut = next->job;
        sender.put(*next);
      }
      sender.flush();
      sender.allSent();
      platform::setLocationNumber(kFinishingJob);
      port.finishJob();
      return {.end = SendOutcome::End::kDone,
              .signal = platform::heldEndSignal(),
              .lastPut = std::move(lastPut)};
    } catch (const platform::Failure& failure) {
      bool again = false;
      bool announced = false;
      if (platform::heldEndSignal() == 0) {
        // Should the program end while the control has the failure (Abort, a restart), the
        // port first completes the command or line that was cut.
        std::function<std::vector<std::uint8_t>()> completion;
        if (!port.spoolsWholeJobs()) {
          completion = [&] {
            const std::deque<JobPosition> positions = sender.positionsAfterFailure();
            const bool resendLeft = resendPut < resend.size();
            return !positions.empty() ? positions.front().from.completion
                   : resendLeft       ? resend[resendPut].from.completion
                                      : std::vector<std::uint8_t>();
          };
        }
        const CompletionBeforeClose inStepAtEnd(port, std::move(completion));
        const platform::Failure said = sayingWhatMayPrintTwice(failure, sender.mayPrintTwice());
        announced = said.detail() != std::string_view(failure.detail());
        again = control.tryAgain(said, sender.printerTookBytes());
      }
      std::optional<JobPosition> stop;
      if (port.spoolsWholeJobs()) {
        // The spooler printed none of it: everything goes again from the first label.
        started = false;
        fromTheStart = true;
        lastPut.reset();
      } else {
        std::deque<JobPosition> positions = sender.positionsAfterFailure();
        positions.insert(positions.end(), resend.begin() + static_cast<std::ptrdiff_t>(resendPut),
                         resend.end());
        resend = std::move(positions);
        if (!resend.empty())
          stop = resend.front();
        // The far end went away while the failure was answered: trying again goes back, and
        // says so first.
        if (again && sender.mayPrintTwiceAfterFailure() && !announced) {
          again = control.tryAgain(
              sayingWhatMayPrintTwice(failure, sender.mayPrintTwiceAfterFailure()), false);
        }
      }
      if (const int signal = platform::heldEndSignal()) {
        // The printer first gets what brings it back in step before the cut label, so that
        // the next job's first bytes are not read as part of this one.
        std::optional<JobPosition> inStep = sender.bringInStep(stop);
        const std::optional<std::size_t> owed = blanksOwedAt(inStep);
        return {.end = SendOutcome::End::kEndedBySignal,
                .signal = signal,
                .stop = std::move(inStep),
                .lastPut = std::move(lastPut),
                .cut = std::move(stop),
                .mayPrintTwice = sender.mayPrintTwiceAfterFailure(),
                .owed = owed,
                .onItsWay = sender.onItsWay()};
      }
      if (again)
        continue;
      std::optional<std::size_t> owed = blanksOwedAt(stop);
      if (sender.giveUpStop()) {
        stop = sender.giveUpStop();
        owed = sender.giveUpOwed();
      }
      return {.end = SendOutcome::End::kStopped,
              .failure = failure,
              .stop = std::move(stop),
              .lastPut = std::move(lastPut),
              .mayPrintTwice = sender.giveUpMayPrintTwice(),
              .owed = owed};
    }
  }
}

void sendPrintJob(platform::Platform& machine, const ErrorTrap& trap, const PrintJob& job,
                  std::string_view title) {
  const platform::EndSignalsHeld endSignalsHeld;
  OneJob feed(job, title);
  TrapControl control(machine, trap);
  const SendOutcome outcome = sendJobs(machine.printer(), title, feed, control, StepWrites::kOwn);
  if (outcome.signal != 0)
    machine.endProgram(128 + outcome.signal);
}

}  // namespace printer
