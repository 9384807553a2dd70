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

// The blanks a completion still owes when it is blanks and a line end, as `completionOwing`
// makes it (or a cut graphics line's data does), or the line end's last byte alone; none for
// any other completion.
std::optional<std::size_t> blanksOwedBy(const std::vector<std::uint8_t>& completion) {
  if (completion.size() == 1 && completion.front() == kLineFeed)
    return 0;
  const std::size_t blanks = completion.size() - std::min<std::size_t>(completion.size(), 2);
  if (completion.size() < 2 || completion[blanks] != kCarriageReturn ||
      completion.back() != kLineFeed ||
      !std::all_of(completion.begin(), completion.begin() + static_cast<std::ptrdiff_t>(blanks),
                   [](std::uint8_t byte) { return byte == 0; })) {
    return std::nullopt;
  }
  return blanks;
}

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
    allSent_ = false;
    deliveredAtTry_ = port_.bytesDelivered();
  }

  void put(const JobPosition& position) {
    const PrintJob& job = position.job->job;
    if (!firstLabelKnown_) {
      firstLabel_ = placeOf(*position.job, position.taken).label;
      firstLabelKnown_ = true;
    }
    sent_.push_back({position, nextLandsAt_ + buffer_.size()});
    if (!position.from.completion.empty()) {
      enterStep(kCompletingCutLine);
      put(position.from.completion);
    }
    for (int part = position.from.part; part <= closingPart(job); ++part) {
      const bool label = part > 0 && part < closingPart(job);
      enterStep(part == 0 ? kSendingOpening : label ? kSendingLabels : kSendingClosing);
      const std::span<const std::uint8_t> bytes = partBytes(job, part);
      if (label && !job.lastByteOfEachLabel.empty()) {
        const std::uint8_t last = lastByteOf(job, part);
        put(bytes.first(bytes.size() - 1));
        put(std::span(&last, 1));
      } else {
        put(bytes);
      }
    }
  }

  void flush() {
    if (buffer_.empty())
      return;
    port_.send(buffer_);
    nextLandsAt_ += buffer_.size();
    buffer_.clear();
    forgetWhatThePrinterHas();
    tellWhatThePrinterHas();
  }

  // Every byte is handed to the port: what is left is waiting for the printer to read it.
  void allSent() {
    allSent_ = true;
    tellWhatThePrinterHas();
  }

  // The labels the printer has whole, for a control that follows it.
  void tellWhatThePrinterHas() {
    if (!control_.followsThePrinter() || sent_.empty())
      return;
    const std::optional<JobPosition> at = positionAtOffset(port_.bytesDelivered());
    const LabelPlace place = at ? placeOf(*at->job, at->taken) : LabelPlace{firstLabel_, 0};
    control_.printerHas(place.label - firstLabel_, allSent_);
  }

  // The labels that may print twice when sending goes back to the first label the far end may
  // not have read: those it may have had whole past what it surely read, which a channel that
  // ended in a reset or a close may have dropped. Gives up a channel whose far end has gone.
  std::optional<LabelRange> mayPrintTwice() {
    const StreamEnds ends = streamEnds();
    return mayPrintTwiceBetween(ends.surely, ends.mayBe);
  }

  const std::optional<LabelRange>& mayPrintTwiceAfterFailure() const { return mayPrintTwice_; }

  // Where the printer stopped, asked after a failure: the position it will be in step with once
  // the channel has given the far end what it holds, and the jobs after it that were put. Bytes
  // that a channel held and lost can take the stop back into an earlier try.
  //
  // When a channel that ended may have left the far end more than it surely read, the
  // printer is brought back in step as one that kept what it took, and sending goes back to
  // the first label it may not have read, so that none is skipped if it dropped the rest.
  std::deque<JobPosition> positionsAfterFailure() {
    std::deque<JobPosition> positions;
    giveUpStop_.reset();
    giveUpOwed_.reset();
    if (sent_.empty())
      return positions;
    const StreamEnds ends = streamEnds();
    const std::uint64_t end = ends.mayBe;
    nextLandsAt_ = end;
    endKnown_ = true;
    mayPrintTwice_ = mayPrintTwiceBetween(ends.surely, end);
    std::size_t stopped = 0;
    while (stopped + 1 < sent_.size() && sent_[stopped + 1].begin <= end)
      ++stopped;
    std::size_t from = stopped;
    JobPosition stop = stoppedIn(sent_[stopped], end - std::min(end, sent_[stopped].begin));
    if (end > ends.surely && (mayPrintTwice_ || !whole(stop)))
      stop.from.completion = completionOwing(owedByAnyCutBetween(ends.surely, end, stopped));
    if (mayPrintTwice_) {
      const std::size_t surelyIn = entryHolding(ends.surely, stopped);
      stop = goneBackTo(stoppedIn(sent_[surelyIn], ends.surely - sent_[surelyIn].begin),
                        std::move(stop.from.completion));
      from = surelyIn;
    }
    // A run that ends here goes on from what the far end has: what a channel still holds
    // for it, or a printer's buffer, is lost when the program gives the connection up.
    const std::uint64_t has = port_.bytesDelivered();
    giveUpMayPrintTwice_ = mayPrintTwiceBetween(has, end);
    if (has < end && positionAtOffset(has)) {
      const std::size_t hasIn = entryHolding(has, stopped);
      giveUpStop_ = stoppedIn(sent_[hasIn], has - sent_[hasIn].begin);
      giveUpOwed_ = owedByAnyCutBetween(has, end, stopped);
    }
    if (!whole(stop))
      positions.push_back(stop);
    // A job put again in a later try stands once, from its first byte.
    std::uint64_t lastJob = stop.job->index;
    for (std::size_t later = from + 1; later < sent_.size(); ++later) {
      const SharedJob& job = sent_[later].position.job;
      if (job->index <= lastJob)
        continue;
      lastJob = job->index;
      positions.push_back(positionAt(job, 0));
    }
    sent_.erase(sent_.begin() + static_cast<std::ptrdiff_t>(stopped) + 1, sent_.end());
    return positions;
  }

  // Where a run that stops at the failure goes on from, when that is not where it would go
  // on itself: what the far end has; and the labels that may then print twice.
  const std::optional<JobPosition>& giveUpStop() const { return giveUpStop_; }
  const std::optional<LabelRange>& giveUpMayPrintTwice() const { return giveUpMayPrintTwice_; }
  // What a run that goes on from giveUpStop must send first, when the printer may stand
  // anywhere from there to what was sent: the most bytes a cut in that stretch owes.
  const std::optional<std::size_t>& giveUpOwed() const { return giveUpOwed_; }

  // Sends what brings the printer back in step at `stop` before the program ends, and where
  // the printer then stands.
  JobPosition bringInStep(const JobPosition& stop) {
    platform::setLocationNumber(kCompletingCutLine);
    const std::vector<std::uint8_t>& completion = stop.from.completion;
    const std::uint64_t landsAt = nextByteLandsAt(port_);
    port_.sendBeforeEnd(completion, platform::kEndGrace);
    const std::uint64_t completed =
        std::min<std::uint64_t>(nextByteLandsAt(port_) - landsAt, completion.size());
    sent_.push_back({stop, landsAt});
    return stoppedIn(sent_.back(), completed);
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

  // What the far end surely has, with what a channel kept open holds for it, and where its
  // stream may end: past that, when a channel that ended may have left it bytes it took but
  // had not read.
  struct StreamEnds {
    std::uint64_t surely;
    std::uint64_t mayBe;
  };

  StreamEnds streamEnds() {
    // First, since it gives up a channel whose far end has gone, and the bytes it held.
    const std::uint64_t surely = port_.closeDeadChannelAndCountReaching();
    return {surely, std::max(surely, port_.bytesFarEndMayHave())};
  }

  std::optional<LabelRange> mayPrintTwiceBetween(std::uint64_t surely, std::uint64_t mayBe) const {
    if (mayBe <= surely)
      return std::nullopt;
    const std::optional<JobPosition> from = positionAtOffset(surely);
    const std::optional<JobPosition> to = positionAtOffset(mayBe);
    if (!from || !to)
      return std::nullopt;
    const std::uint64_t first = placeOf(*from->job, from->taken).label;
    const std::uint64_t past = placeOf(*to->job, to->taken).label;
    if (past <= first)
      return std::nullopt;
    return LabelRange{first, past - 1};
  }

  // Sending from the first byte of the label that holds `surely` (with the commands that lead
  // up to it in its job), after `completion`.
  static JobPosition goneBackTo(const JobPosition& surely, std::vector<std::uint8_t> completion) {
    const RunJob& job = *surely.job;
    const LabelPlace place = placeOf(job, surely.taken);
    const int part =
        place.label <= job.firstLabel ? 0 : static_cast<int>(place.label - job.firstLabel) + 1;
    return {surely.job, job.partStart(part), RetryPoint{std::move(completion), part}};
  }

  // The most bytes a cut anywhere between `surely` and `mayBe` can owe:
  // the precise form for a cut inside one label of one try, else the most any label of the
  // tries in between can owe.
  std::size_t owedByAnyCutBetween(std::uint64_t surely, std::uint64_t mayBe,
                                  std::size_t last) const {
    const std::size_t first = entryHolding(surely, last);
    const Sent& sent = sent_[first];
    const RunJob& job = *sent.position.job;
    if (first == last && surely >= sent.begin + sent.position.from.completion.size()) {
      const std::uint64_t labelsBegin = job.partStart(1);
      const std::uint64_t from = stoppedIn(sent, surely - sent.begin).taken;
      const std::uint64_t to = stoppedIn(sent, mayBe - sent.begin).taken;
      const std::uint64_t size = job.labelSize();
      if (from >= labelsBegin && to < job.partStart(closingPart(job.job)) &&
          (from - labelsBegin) / size == (to - labelsBegin) / size) {
        return job.job.label.mostOwedByACutBetween(
            static_cast<std::size_t>((from - labelsBegin) % size),
            static_cast<std::size_t>((to - labelsBegin) % size));
      }
    }
    std::size_t owed = 0;
    for (std::size_t entry = first; entry <= last; ++entry) {
      owed = std::max({owed, mostOwedByACutIn(sent_[entry].position.job->job),
                       sent_[entry].position.from.completion.size()});
    }
    return owed;
  }

  // The last entry up to `last` whose first byte lands at or before `offset`.
  std::size_t entryHolding(std::uint64_t offset, std::size_t last) const {
    while (last > 0 && sent_[last].begin > offset)
      --last;
    return last;
  }

  // Where the printer stands once it has the printer's stream up to `offset`; none before the
  // first byte put.
  std::optional<JobPosition> positionAtOffset(std::uint64_t offset) const {
    for (auto sent = sent_.rbegin(); sent != sent_.rend(); ++sent) {
      if (sent->begin <= offset)
        return stoppedIn(*sent, offset - sent->begin);
    }
    return std::nullopt;
  }

  // Jobs that the far end has whole can no longer be cut, and are let go.
  void forgetWhatThePrinterHas() {
    const std::uint64_t delivered = port_.bytesDelivered();
    while (sent_.size() > 1 && sent_[1].begin <= delivered)
      sent_.pop_front();
  }

  // The position of a printer that has `taken` bytes of what was put for `sent`. Bytes that
  // bring the printer back in step stand where the cut bytes stood, so the printer is then in
  // step as after as many bytes of the job itself. Blanks and a line end are not the job's
  // bytes: stopped among them, the printer stands where it stood before them, and owes the rest.
  static JobPosition stoppedIn(const Sent& sent, std::uint64_t taken) {
    const JobPosition& from = sent.position;
    const RunJob& job = *from.job;
    const std::vector<std::uint8_t>& completion = from.from.completion;
    RetryPoint next = retryPointAfter(job.job, from.from, taken);
    if (taken >= completion.size())
      return {from.job, job.partStart(from.from.part) + taken - completion.size(), std::move(next)};
    return {from.job, blanksOwedBy(completion) ? from.taken : from.taken + taken, std::move(next)};
  }

  platform::PrinterPort& port_;
  SendControl& control_;
  StepWrites steps_;
  std::vector<std::uint8_t> buffer_;
  std::deque<Sent> sent_;
  std::uint64_t nextLandsAt_ = 0;
  std::uint64_t deliveredAtTry_ = 0;
  bool endKnown_ = false;
  bool allSent_ = false;
  std::optional<LabelRange> mayPrintTwice_;
  std::optional<JobPosition> giveUpStop_;
  std::optional<LabelRange> giveUpMayPrintTwice_;
  std::optional<std::size_t> giveUpOwed_;
  // The first label sent, from which the labels the printer has are counted.
  std::uint64_t firstLabel_ = 1;
  bool firstLabelKnown_ = false;
};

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
  return which + " may print twice: the printer may have dropped what it had not read";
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
        std::optional<JobPosition> inStep;
        if (stop)
          inStep = sender.bringInStep(*stop);
        const std::optional<std::size_t> owed = blanksOwedAt(inStep);
        return {.end = SendOutcome::End::kEndedBySignal,
                .signal = signal,
                .stop = std::move(inStep),
                .lastPut = std::move(lastPut),
                .cut = std::move(stop),
                .mayPrintTwice = sender.mayPrintTwiceAfterFailure(),
                .owed = owed};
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
