#include "printer/job_sender.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/end_request.h"

namespace printer {

namespace {

// Location numbers of the steps of sending a job.
constexpr std::int32_t kStartingJob = 504;
constexpr std::int32_t kCompletingCutLine = 505;
constexpr std::int32_t kSendingOpening = 506;
constexpr std::int32_t kSendingLabels = 507;
constexpr std::int32_t kSendingClosing = 508;
constexpr std::int32_t kFinishingJob = 509;

bool whole(const JobPosition& position) {
  return position.from.completion.empty() && position.from.part > closingPart(position.job->job);
}

// Hands jobs to the port in large writes, and keeps those that the printer may not have whole
// yet, so that a failure can tell where the printer stopped. Places are counted in the
// printer's stream: a byte lands after what the far end has and what a channel kept open still
// holds for it.
class Sender {
 public:
  Sender(platform::PrinterPort& port, SendControl& control, StepWrites steps)
      : port_(port), control_(control), steps_(steps) {
    buffer_.reserve(kWriteSize);
  }

  // Begins a try: what is put from here on lands where the printer's stream ends, as the
  // positions after a failure were worked out from, so that both count from one end.
  void beginTry() {
    buffer_.clear();
    if (!std::exchange(endKnown_, false))
      nextLandsAt_ = nextByteLandsAt(port_);
    deliveredAtTry_ = port_.bytesDelivered();
  }

  void put(const JobPosition& position) {
    const PrintJob& job = position.job->job;
    sent_.push_back({position, nextLandsAt_ + buffer_.size()});
    if (!position.from.completion.empty()) {
      enterStep(kCompletingCutLine);
      put(position.from.completion);
    }
    for (int part = position.from.part; part <= closingPart(job); ++part) {
      const bool label = part > 0 && part < closingPart(job);
      enterStep(part == 0 ? kSendingOpening : label ? kSendingLabels : kSendingClosing);
      put(partBytes(job, part));
      if (label)
        control_.labelPut();
    }
  }

  void flush() {
    if (buffer_.empty())
      return;
    port_.send(buffer_);
    nextLandsAt_ += buffer_.size();
    buffer_.clear();
    forgetWhatThePrinterHas();
  }

  // Where the printer stopped, asked after a failure: the position it will be in step with once
  // the channel has given the far end what it holds, and the jobs after it that were put. Bytes
  // that a channel held and lost can take the stop back into an earlier try.
  std::deque<JobPosition> positionsAfterFailure() {
    std::deque<JobPosition> positions;
    if (sent_.empty())
      return positions;
    const std::uint64_t end = nextByteLandsAt(port_);
    nextLandsAt_ = end;
    endKnown_ = true;
    std::size_t stopped = 0;
    while (stopped + 1 < sent_.size() && sent_[stopped + 1].begin <= end)
      ++stopped;
    const Sent& cut = sent_[stopped];
    JobPosition stop = stoppedIn(cut, end - std::min(end, cut.begin));
    if (!whole(stop))
      positions.push_back(stop);
    // A job put again in a later try stands once, from its first byte.
    std::uint64_t lastJob = stop.job->index;
    for (std::size_t later = stopped + 1; later < sent_.size(); ++later) {
      const SharedJob& job = sent_[later].position.job;
      if (job->index <= lastJob)
        continue;
      lastJob = job->index;
      positions.push_back(positionAt(job, 0));
    }
    sent_.erase(sent_.begin() + static_cast<std::ptrdiff_t>(stopped) + 1, sent_.end());
    return positions;
  }

  // Sends what brings the printer back in step at `stop` before the program ends, and where
  // the printer then stands.
  JobPosition bringInStep(const JobPosition& stop) {
    platform::setLocationNumber(kCompletingCutLine);
    const std::vector<std::uint8_t>& completion = stop.from.completion;
    const std::uint64_t landsAt = nextByteLandsAt(port_);
    port_.sendBeforeEnd(completion, platform::kEndGrace);
    const std::uint64_t completed =
        std::min<std::uint64_t>(nextByteLandsAt(port_) - landsAt, completion.size());
    return stoppedIn({stop, landsAt}, completed);
  }

  bool printerTookBytes() const { return port_.bytesDelivered() > deliveredAtTry_; }

 private:
  struct Sent {
    JobPosition position;
    // Where in the printer's stream the first byte put for the position lands.
    std::uint64_t begin;
  };

  void enterStep(std::int32_t step) {
    if (step == platform::currentLocationNumber())
      return;
    if (steps_ == StepWrites::kOwn)
      flush();
    platform::setLocationNumber(step);
  }

  void put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(kWriteSize - buffer_.size(), bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(count));
      bytes = bytes.subspan(count);
      if (buffer_.size() == kWriteSize)
        flush();
    }
  }

  // Jobs that the far end has whole can no longer be cut, and are let go.
  void forgetWhatThePrinterHas() {
    const std::uint64_t delivered = port_.bytesDelivered();
    while (sent_.size() > 1 && sent_[1].begin <= delivered)
      sent_.pop_front();
  }

  // The position of a printer that has `taken` bytes of what was put for `sent`. Bytes that
  // bring the printer back in step stand where the cut bytes stood, so the printer is then in
  // step as after as many bytes of the job itself.
  static JobPosition stoppedIn(const Sent& sent, std::uint64_t taken) {
    const JobPosition& from = sent.position;
    const RunJob& job = *from.job;
    const std::size_t completion = from.from.completion.size();
    return {from.job,
            taken < completion ? from.taken + taken
                               : job.partStart(from.from.part) + taken - completion,
            retryPointAfter(job.job, from.from, taken)};
  }

  platform::PrinterPort& port_;
  SendControl& control_;
  StepWrites steps_;
  std::vector<std::uint8_t> buffer_;
  std::deque<Sent> sent_;
  std::uint64_t nextLandsAt_ = 0;
  std::uint64_t deliveredAtTry_ = 0;
  bool endKnown_ = false;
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

JobPosition positionAt(SharedJob job, std::uint64_t taken) {
  RetryPoint from = retryPointAfter(job->job, {}, taken);
  return {std::move(job), taken, std::move(from)};
}

SendOutcome sendJobs(platform::PrinterPort& port, std::string_view title, JobFeed& feed,
                     SendControl& control, StepWrites steps) {
  Sender sender(port, control, steps);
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
      platform::setLocationNumber(kFinishingJob);
      port.finishJob();
      return {.end = SendOutcome::End::kDone,
              .signal = platform::heldEndSignal(),
              .lastPut = std::move(lastPut)};
    } catch (const platform::Failure& failure) {
      bool again = false;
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
        again = control.tryAgain(failure, sender.printerTookBytes());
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
        control.goesOnFrom(stop);
      }
      if (const int signal = platform::heldEndSignal()) {
        // The printer first gets what brings it back in step before the cut label, so that
        // the next job's first bytes are not read as part of this one.
        std::optional<JobPosition> inStep;
        if (stop)
          inStep = sender.bringInStep(*stop);
        return {.end = SendOutcome::End::kEndedBySignal,
                .signal = signal,
                .stop = std::move(inStep),
                .lastPut = std::move(lastPut),
                .cut = std::move(stop)};
      }
      if (again)
        continue;
      return {.end = SendOutcome::End::kStopped,
              .failure = failure,
              .stop = std::move(stop),
              .lastPut = std::move(lastPut)};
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
