#include "printer/job_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// Gathers bytes into writes of `kWriteSize`.
class WriteBuffer {
 public:
  explicit WriteBuffer(platform::PrinterPort& port) : port_(port) { buffer_.reserve(kWriteSize); }

  void put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      std::size_t room = kWriteSize - buffer_.size();
      std::size_t count = std::min(room, bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + count);
      bytes = bytes.subspan(count);
      if (buffer_.size() == kWriteSize)
        flush();
    }
  }

  void flush() {
    if (buffer_.empty())
      return;
    port_.send(buffer_);
    buffer_.clear();
  }

 private:
  platform::PrinterPort& port_;
  std::vector<std::uint8_t> buffer_;
};

// Steps change only between writes, so that a failure reports the step of its byte.
void sendFrom(platform::PrinterPort& port, const PrintJob& job, const RetryPoint& retryPoint) {
  WriteBuffer buffer(port);
  if (!retryPoint.completion.empty()) {
    platform::setLocationNumber(kCompletingCutLine);
    buffer.put(retryPoint.completion);
    buffer.flush();
  }
  for (int part = retryPoint.part; part <= closingPart(job); ++part) {
    std::int32_t step = part == 0                  ? kSendingOpening
                        : part == closingPart(job) ? kSendingClosing
                                                   : kSendingLabels;
    if (step != platform::currentLocationNumber()) {
      buffer.flush();
      platform::setLocationNumber(step);
    }
    buffer.put(partBytes(job, part));
  }
  buffer.flush();
}

// One try at sending the job: where in the printer's stream its first byte lands, and where in
// the job it starts.
struct Attempt {
  std::uint64_t landsAt;
  RetryPoint from;
};

// Where to go on when the printer's stream ends at `end`. Bytes that a channel held and lost
// can take the end back into an earlier try; the tries after it never arrived and are dropped.
RetryPoint retryPointAt(const PrintJob& job, std::vector<Attempt>& attempts, std::uint64_t end) {
  while (attempts.size() > 1 && attempts.back().landsAt > end)
    attempts.pop_back();
  const Attempt& last = attempts.back();
  return retryPointAfter(job, last.from, end - std::min(end, last.landsAt));
}

}  // namespace

int closingPart(const PrintJob& job) {
  return job.labelCount + 1;
}

std::span<const std::uint8_t> partBytes(const PrintJob& job, int part) {
  if (part == 0)
    return job.opening;
  if (part == closingPart(job))
    return job.closing;
  return job.label.bytes();
}

RetryPoint retryPointAfter(const PrintJob& job, const RetryPoint& retryPoint, std::uint64_t taken) {
  if (taken < retryPoint.completion.size()) {
    return {{retryPoint.completion.begin() + static_cast<std::ptrdiff_t>(taken),
             retryPoint.completion.end()},
            retryPoint.part};
  }
  taken -= retryPoint.completion.size();
  for (int part = retryPoint.part; part <= closingPart(job); ++part) {
    std::span<const std::uint8_t> bytes = partBytes(job, part);
    if (taken >= bytes.size()) {
      taken -= bytes.size();
      continue;
    }
    if (taken == 0)
      return {{}, part};
    if (part == 0 || part == closingPart(job)) {
      // The opening and closing are one command each: complete it and carry on after it.
      return {{bytes.begin() + static_cast<std::ptrdiff_t>(taken), bytes.end()}, part + 1};
    }
    return {job.label.completionAfter(static_cast<std::size_t>(taken)), part};
  }
  return {{}, closingPart(job) + 1};
}

std::uint64_t nextByteLandsAt(platform::PrinterPort& port) {
  // First, since it gives up a channel whose far end has gone, and the bytes it held.
  const std::uint64_t inChannel = port.closeDeadChannelAndCountHeld();
  return port.bytesDelivered() + inChannel;
}

void LabelBytes::addCommand(std::initializer_list<std::uint8_t> command) {
  std::memcpy(grow(command.size()), command.begin(), command.size());
  pieces_.emplace_back(PieceKind::kCommand, bytes_.size() - command.size(), bytes_.size());
}

std::uint8_t* LabelBytes::grow(std::size_t size) {
  const std::size_t begin = bytes_.size();
  bytes_.resize(begin + size);
  return bytes_.data() + begin;
}

void LabelBytes::reserve(std::size_t size, std::size_t pieces) {
  bytes_.reserve(size);
  pieces_.reserve(pieces);
}

void LabelBytes::addTextLine(std::string_view text) {
  const std::size_t begin = bytes_.size();
  std::uint8_t* line = grow(text.size() + 2);
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = kCarriageReturn;
  line[text.size() + 1] = kLineFeed;
  pieces_.emplace_back(PieceKind::kText, begin, bytes_.size());
}

std::span<std::uint8_t> LabelBytes::addGraphicsLine(std::size_t size) {
  const std::size_t begin = bytes_.size();
  std::uint8_t* line = grow(size);
  pieces_.emplace_back(PieceKind::kGraphicsLine, begin, bytes_.size());
  return {line, size};
}

void LabelBytes::repeatLastPiece(int times) {
  const Piece last = pieces_.back();
  const std::size_t size = last.end - last.begin;
  std::size_t begin = bytes_.size();
  // Grown first, so that the copies read from where the bytes now are.
  bytes_.resize(begin + static_cast<std::size_t>(times) * size);
  for (int time = 0; time < times; ++time, begin += size) {
    std::memcpy(bytes_.data() + begin, bytes_.data() + last.begin, size);
    pieces_.emplace_back(last.kind, begin, begin + size);
  }
}

void LabelBytes::clear() {
  bytes_.clear();
  pieces_.clear();
}

std::vector<std::uint8_t> LabelBytes::completionAfter(std::size_t taken) const {
  auto cut = std::find_if(pieces_.begin(), pieces_.end(),
                          [&](const Piece& piece) { return taken < piece.end; });
  if (cut == pieces_.end() || taken == cut->begin)
    return {};
  std::size_t offset = taken - cut->begin;
  auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(taken);
  switch (cut->kind) {
    case PieceKind::kText:
      // The rest of its line end, so that the label printed again starts on a line of its own.
      if (taken + 1 == cut->end)
        return {kLineFeed};
      return {kCarriageReturn, kLineFeed};
    case PieceKind::kCommand:
      return {first, bytes_.begin() + static_cast<std::ptrdiff_t>(cut->end)};
    case PieceKind::kGraphicsLine:
      break;
  }
  // The printer takes the header's column count of data bytes whatever they are: blank
  // ones leave no mark, and the line end then prints the line and moves on.
  std::size_t dataSize = cut->end - cut->begin - kGraphicsHeaderSize - 2;
  std::vector<std::uint8_t> completion;
  if (offset < kGraphicsHeaderSize) {
    completion.assign(
        first, bytes_.begin() + static_cast<std::ptrdiff_t>(cut->begin + kGraphicsHeaderSize));
  }
  std::size_t dataTaken =
      std::clamp(offset, kGraphicsHeaderSize, kGraphicsHeaderSize + dataSize) - kGraphicsHeaderSize;
  completion.insert(completion.end(), dataSize - dataTaken, 0);
  completion.push_back(kCarriageReturn);
  completion.push_back(kLineFeed);
  return completion;
}

// Ends the program on `signal` once the printer is back in step, as Retry would bring it
// before the cut label, so that the next job's first bytes are not read as part of this one.
[[noreturn]] void endInStep(platform::Platform& machine, const PrintJob& job,
                            std::vector<Attempt>& attempts, bool started, int signal) {
  platform::PrinterPort& port = machine.printer();
  if (started && !port.spoolsWholeJobs()) {
    platform::setLocationNumber(kCompletingCutLine);
    const RetryPoint inStep = retryPointAt(job, attempts, nextByteLandsAt(port));
    port.sendBeforeEnd(inStep.completion, platform::kEndGrace);
  }
  machine.endProgram(128 + signal);
  // endProgram does not return, but GCC cannot see that through a virtual call.
  std::abort();
}

void sendPrintJob(platform::Platform& machine, const ErrorTrap& trap, const PrintJob& job,
                  std::string_view title) {
  platform::PrinterPort& port = machine.printer();
  std::vector<Attempt> attempts;
  bool started = false;
  const platform::EndSignalsHeld endSignalsHeld;
  for (;;) {
    // The operator sees the count, the message and a dialog's Retry while the job prints.
    machine.showScreen();
    try {
      if (!started) {
        platform::setLocationNumber(kStartingJob);
        port.startJob(title);
        started = true;
        attempts = {{nextByteLandsAt(port), RetryPoint{}}};
      }
      sendFrom(port, job, attempts.back().from);
      platform::setLocationNumber(kFinishingJob);
      port.finishJob();
      if (const int signal = platform::heldEndSignal())
        machine.endProgram(128 + signal);
      return;
    } catch (const platform::Failure& failure) {
      if (const int signal = platform::heldEndSignal())
        endInStep(machine, job, attempts, started, signal);
      trap(failure);
      if (port.spoolsWholeJobs()) {
        // The spooler printed none of it: the job starts again from its first label.
        started = false;
      } else if (started) {
        // Asked after the dialog: the far end may have taken more, or gone, while it was up.
        const std::uint64_t landsAt = nextByteLandsAt(port);
        RetryPoint retryPoint = retryPointAt(job, attempts, landsAt);
        attempts.push_back({landsAt, std::move(retryPoint)});
      }
    }
  }
}

}  // namespace printer
