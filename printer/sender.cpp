#include "printer/sender.h"

#include <algorithm>
#include <utility>

#include "platform/end_request.h"
#include "platform/failure.h"
#include "printer/job_stream.h"

namespace printer {

namespace {

// Location numbers of the steps that the sender writes; starting and finishing the printer
// job are sendJobs' own.
constexpr std::int32_t kCompletingCutLine = 505;
constexpr std::int32_t kSendingOpening = 506;
constexpr std::int32_t kSendingLabels = 507;
constexpr std::int32_t kSendingClosing = 508;

bool whole(const JobPosition& position) {
  return position.from.completion.empty() && position.from.part > closingPart(position.job->job);
}

}  // namespace

Sender::Sender(platform::PrinterPort& port, SendControl& control, StepWrites steps)
    : port_(port), control_(control), steps_(steps) {
  buffer_.reserve(kWriteSize);
}

void Sender::beginTry() {
  buffer_.clear();
  if (!std::exchange(endKnown_, false))
    nextLandsAt_ = nextByteLandsAt(port_);
  allSent_ = false;
  deliveredAtTry_ = port_.bytesDelivered();
}

void Sender::put(const JobPosition& position) {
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
    // A label's last byte may be its own (the feed on to a stock's pitch).
    const std::span<const std::uint8_t> bytes = partBytes(job, part);
    if (!bytes.empty()) {
      const std::uint8_t last = lastByteOf(job, part);
      put(bytes.first(bytes.size() - 1));
      put(std::span(&last, 1));
    }
  }
}

void Sender::flush() {
  if (buffer_.empty())
    return;
  port_.send(buffer_);
  nextLandsAt_ += buffer_.size();
  buffer_.clear();
  forgetWhatThePrinterHas();
  tellWhatThePrinterHas();
}

void Sender::allSent() {
  allSent_ = true;
  tellWhatThePrinterHas();
}

void Sender::tellWhatThePrinterHas() {
  if (!control_.followsThePrinter() || sent_.empty())
    return;
  const auto labelsBefore = [this](std::uint64_t offset) {
    const std::optional<JobPosition> at = positionAtOffset(offset);
    return (at ? placeOf(*at->job, at->taken).label : firstLabel_) - firstLabel_;
  };
  const std::uint64_t read = labelsBefore(port_.bytesDelivered());
  control_.printerHas(read, std::max(read, labelsBefore(port_.bytesFarEndMayHave())), allSent_);
}

std::optional<LabelRange> Sender::mayPrintTwice() {
  const StreamEnds ends = streamEnds();
  return withThoseSaidBefore(mayPrintTwiceBetween(ends.surely, ends.mayBe), ends.surely);
}

std::deque<JobPosition> Sender::positionsAfterFailure() {
  std::deque<JobPosition> positions;
  giveUpStop_.reset();
  giveUpOwed_.reset();
  if (sent_.empty())
    return positions;
  const StreamEnds ends = streamEnds();
  const std::uint64_t end = ends.mayBe;
  nextLandsAt_ = end;
  endKnown_ = true;
  const std::optional<LabelRange> mayHaveDropped = mayPrintTwiceBetween(ends.surely, end);
  std::size_t stopped = 0;
  while (stopped + 1 < sent_.size() && sent_[stopped + 1].begin <= end)
    ++stopped;
  std::size_t from = stopped;
  JobPosition stop = stoppedIn(sent_[stopped], end - std::min(end, sent_[stopped].begin));
  if (end > ends.surely && (mayHaveDropped || !whole(stop)))
    stop.from.completion = completionOwing(owedByAnyCutBetween(ends.surely, end, stopped));
  if (mayHaveDropped) {
    const std::size_t surelyIn = entryHolding(ends.surely, stopped);
    stop = goneBackTo(stoppedIn(sent_[surelyIn], ends.surely - sent_[surelyIn].begin),
                      std::move(stop.from.completion));
    from = surelyIn;
  }
  // A run that ends here goes on from what the far end has: what a channel still holds
  // for it, or a printer's buffer, is lost when the program gives the connection up.
  const std::uint64_t has = port_.bytesDelivered();
  giveUpMayPrintTwice_ = withThoseSaidBefore(mayPrintTwiceBetween(has, end), has);
  mayPrintTwice_ = withThoseSaidBefore(mayHaveDropped, ends.surely);
  saidBefore_ = mayPrintTwice_;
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

std::optional<JobPosition> Sender::bringInStep(const std::optional<JobPosition>& stop) {
  platform::setLocationNumber(kCompletingCutLine);
  const std::vector<std::uint8_t> completion =
      stop ? stop->from.completion : std::vector<std::uint8_t>();
  const std::uint64_t reaching = port_.closeDeadChannelAndCountReaching();
  const std::uint64_t landsAt = nextByteLandsAt(port_);
  port_.sendBeforeEnd(completion, platform::kEndGrace);
  onItsWayUpTo_ = reaching;
  if (!stop)
    return std::nullopt;
  const std::uint64_t completed =
      std::min<std::uint64_t>(nextByteLandsAt(port_) - landsAt, completion.size());
  nextLandsAt_ = landsAt + completed;
  if (completed > 0)
    onItsWayUpTo_ = nextLandsAt_;
  sent_.push_back({*stop, landsAt});
  return stoppedIn(sent_.back(), completed);
}

std::optional<OnItsWay> Sender::onItsWay() const {
  const std::uint64_t has = port_.bytesDelivered();
  if (sent_.empty() || has >= onItsWayUpTo_)
    return std::nullopt;
  return OnItsWay{.surely = positionAtOffset(has),
                  .owed = owedByAnyCutBetween(has, nextLandsAt_, sent_.size() - 1)};
}

void Sender::enterStep(std::int32_t step) {
  if (step == platform::currentLocationNumber())
    return;
  if (steps_ == StepWrites::kOwn)
    flush();
  platform::setLocationNumber(step);
}

void Sender::put(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t count = std::min(kWriteSize - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(),
                   bytes.begin() + static_cast<std::ptrdiff_t>(count));
    bytes = bytes.subspan(count);
    if (buffer_.size() == kWriteSize)
      flush();
  }
}

Sender::StreamEnds Sender::streamEnds() {
  // First, since it gives up a channel whose far end has gone, and the bytes it held.
  const std::uint64_t surely = port_.closeDeadChannelAndCountReaching();
  return {surely, std::max(surely, port_.bytesFarEndMayHave())};
}

std::optional<LabelRange> Sender::mayPrintTwiceBetween(std::uint64_t surely,
                                                       std::uint64_t mayBe) const {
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

// `labels` with those that a failure before said may print twice and that the printer does
// not surely have again up to `surely`: sent again from there, they may still print twice.
std::optional<LabelRange> Sender::withThoseSaidBefore(const std::optional<LabelRange>& labels,
                                                      std::uint64_t surely) const {
  if (!saidBefore_)
    return labels;
  const std::optional<JobPosition> at = positionAtOffset(surely);
  const LabelRange still{std::max(saidBefore_->first, at ? placeOf(*at->job, at->taken).label : 0),
                         saidBefore_->last};
  if (still.first > still.last)
    return labels;
  if (!labels)
    return still;
  return LabelRange{std::min(labels->first, still.first), std::max(labels->last, still.last)};
}

// Sending from the first byte of the label that holds `surely` (with the commands that lead
// up to it in its job), after `completion`.
JobPosition Sender::goneBackTo(const JobPosition& surely, std::vector<std::uint8_t> completion) {
  const RunJob& job = *surely.job;
  const LabelPlace place = placeOf(job, surely.taken);
  const int part =
      place.label <= job.firstLabel ? 0 : static_cast<int>(place.label - job.firstLabel) + 1;
  return {surely.job, job.partStart(part), RetryPoint{std::move(completion), part}};
}

// The most bytes a cut anywhere between `surely` and `mayBe` can owe:
// the precise form for a cut inside one label of one try, else the most any label of the
// tries in between can owe.
std::size_t Sender::owedByAnyCutBetween(std::uint64_t surely, std::uint64_t mayBe,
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
std::size_t Sender::entryHolding(std::uint64_t offset, std::size_t last) const {
  while (last > 0 && sent_[last].begin > offset)
    --last;
  return last;
}

// Where the printer stands once it has the printer's stream up to `offset`; none before the
// first byte put.
std::optional<JobPosition> Sender::positionAtOffset(std::uint64_t offset) const {
  for (auto sent = sent_.rbegin(); sent != sent_.rend(); ++sent) {
    if (sent->begin <= offset)
      return stoppedIn(*sent, offset - sent->begin);
  }
  return std::nullopt;
}

// Jobs that the far end has whole can no longer be cut, and are let go.
void Sender::forgetWhatThePrinterHas() {
  const std::uint64_t delivered = port_.bytesDelivered();
  while (sent_.size() > 1 && sent_[1].begin <= delivered)
    sent_.pop_front();
}

// The position of a printer that has `taken` bytes of what was put for `sent`. Bytes that
// bring the printer back in step stand where the cut bytes stood, so the printer is then in
// step as after as many bytes of the job itself. Blanks and a line end are not the job's
// bytes: stopped among them, the printer stands where it stood before them, and owes the rest.
JobPosition Sender::stoppedIn(const Sent& sent, std::uint64_t taken) {
  const JobPosition& from = sent.position;
  const RunJob& job = *from.job;
  const std::vector<std::uint8_t>& completion = from.from.completion;
  RetryPoint next = retryPointAfter(job.job, from.from, taken);
  if (taken >= completion.size())
    return {from.job, job.partStart(from.from.part) + taken - completion.size(), std::move(next)};
  return {from.job, blanksOwedBy(completion) ? from.taken : from.taken + taken, std::move(next)};
}

}  // namespace printer
