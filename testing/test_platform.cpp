#include "testing/test_platform.h"

#include <algorithm>
#include <utility>

#include "platform/code_page_437.h"
#include "platform/end_request.h"

namespace platform {

void CapturePrinterPort::startJob(std::string_view title) {
  jobTitles_.emplace_back(title);
}

void CapturePrinterPort::send(std::span<const std::uint8_t> bytes) {
  ++sendCount_;
  largestSend_ = std::max(largestSend_, bytes.size());
  countedAhead_ += std::exchange(mayHaveUnread_, 0);
  // What a stalled channel held reaches the printer ahead of these bytes.
  heldUnread_ = 0;
  std::uint64_t first = bytes_.size();
  std::uint64_t end = first + bytes.size();
  // A planned end is looked at before the planned failures, which stay planned if it strikes. It
  // is cleared before raising, so a later send passes this byte.
  if (plannedEnd_ && plannedEnd_->first >= first && plannedEnd_->first < end) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + (plannedEnd_->first - first));
    holdEndSignal(plannedEnd_->second);
    plannedEnd_.reset();
    raiseFailure(error_codes::kDeviceTimeout, "captured printer: the program is ending");
  }
  // If several failures fall within one send, the one planned first strikes, not the one at the
  // lowest byte.
  auto failure = std::find_if(plannedFailures_.begin(), plannedFailures_.end(),
                              [&](const PlannedFailure& planned) {
                                return planned.byteIndex >= first && planned.byteIndex < end;
                              });
  if (failure == plannedFailures_.end()) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return;
  }
  PlannedFailure planned = *failure;
  plannedFailures_.erase(failure);
  // With 100 bytes captured, a send of 50 that stalls at byte 120 with 10 held keeps min(10, 30) =
  // 10, so 30 bytes are appended and at most 20 are left for `mayHaveUnread_`.
  const std::uint64_t kept = std::min(planned.held, end - planned.byteIndex);
  bytes_.insert(bytes_.end(), bytes.begin(),
                bytes.begin() + static_cast<std::ptrdiff_t>(planned.byteIndex - first + kept));
  heldUnread_ = kept;
  readPerLook_ = planned.readPerLook;
  mayHaveUnread_ = std::min(std::exchange(unreadAtFailure_, 0), end - planned.byteIndex - kept);
  if (planned.detail.empty())
    planned.detail = "captured printer failed at byte " + std::to_string(planned.byteIndex);
  raiseFailure(planned.code, planned.detail);
}

// Bypasses the planned failures and the planned end, and leaves `sendCount_` and `largestSend_`
// alone.
void CapturePrinterPort::sendBeforeEnd(std::span<const std::uint8_t> bytes,
                                       std::chrono::milliseconds) {
  countedAhead_ += std::exchange(mayHaveUnread_, 0);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  bytesBeforeEnd_ += bytes.size();
}

void CapturePrinterPort::endAtByte(std::uint64_t byteIndex, int signalNumber) {
  plannedEnd_ = {byteIndex, signalNumber};
}

void CapturePrinterPort::finishJob() {
  if (finishFailure_) {
    ErrorCode code = *finishFailure_;
    // Cleared before raising, so the next finish succeeds.
    finishFailure_.reset();
    raiseFailure(code, "captured printer refused the job");
  }
  ++finishedJobs_;
}

void CapturePrinterPort::failAtByte(std::uint64_t byteIndex, ErrorCode code, std::string detail) {
  plannedFailures_.push_back({byteIndex, code, std::move(detail)});
}

void CapturePrinterPort::stallAtByte(std::uint64_t byteIndex, std::uint64_t held,
                                     std::uint64_t readPerLook) {
  plannedFailures_.push_back(
      {byteIndex, error_codes::kDeviceTimeout, "captured printer took no byte", held, readPerLook});
}

std::uint64_t CapturePrinterPort::bytesDelivered() const {
  // Asking moves the printer on, though the method is const: with 130 bytes captured, 10 of them
  // held and 4 read per look, successive calls give 124, 128 and 130.
  heldUnread_ -= std::min(heldUnread_, readPerLook_);
  return std::min(countedAhead_ + bytes_.size() - heldUnread_, readsUpTo_);
}

void CapturePrinterPort::failNextFinish(ErrorCode code) {
  finishFailure_ = code;
}

std::optional<Key> TestPlatform::pollKey() {
  if (waiting_.empty())
    return std::nullopt;
  Key key = waiting_.front();
  waiting_.pop_front();
  return key;
}

Key TestPlatform::waitKey() {
  // A loop, because a burst typed from empty text adds no key. Bursts move only here, so `pollKey`
  // alone never brings one in.
  while (waiting_.empty()) {
    if (bursts_.empty())
      throw KeysRanOut{};
    waiting_.insert(waiting_.end(), bursts_.front().begin(), bursts_.front().end());
    bursts_.pop_front();
  }
  return *pollKey();
}

void TestPlatform::playTones(std::span<const Tone> tones) {
  cueTimes_.push_back(nowMs_);
  toneLog_.emplace_back(tones.begin(), tones.end());
  for (const Tone& tone : tones)
    nowMs_ += tone.durationMs;
}

void TestPlatform::waitSeconds(int seconds) {
  nowMs_ += 1000ull * seconds;
}

void TestPlatform::endProgram(int exitStatus) {
  printer_.close();
  exitStatus_ = exitStatus;
  throw ProgramEnded{};
}

void TestPlatform::restartProgram() {
  printer_.close();
  // The printer is already closed when a restart fails, and the planned failure stays set for
  // later attempts.
  if (restartFailure_)
    raiseFailure(*restartFailure_, "cannot start the program anew");
  ++restartCount_;
  restarting_ = true;
  throw ProgramEnded{};
}

namespace {
std::vector<Key> keysOf(std::string_view text) {
  std::vector<Key> keys;
  for (char byte : toCodePage437(text))
    keys.push_back(Key::character(static_cast<std::uint8_t>(byte)));
  return keys;
}
}  // namespace

void TestPlatform::typeAhead(std::string_view text) {
  for (Key key : keysOf(text))
    waiting_.push_back(key);
}

void TestPlatform::typeAhead(Key key) {
  waiting_.push_back(key);
}

void TestPlatform::type(std::string_view text) {
  bursts_.push_back(keysOf(text));
}

void TestPlatform::press(Key key) {
  bursts_.push_back({key});
}

void TestPlatform::press(std::initializer_list<Key> keys) {
  bursts_.emplace_back(keys);
}

TestPlatform::RunEnd TestPlatform::run(const std::function<void()>& body) {
  // Only this flag is reset; keys, clock, logs and captured bytes carry over into the next run.
  restarting_ = false;
  try {
    body();
  } catch (const ProgramEnded&) {
    return restarting_ ? RunEnd::kRestarted : RunEnd::kExited;
  } catch (const KeysRanOut&) {
    return RunEnd::kKeysRanOut;
  }
  // A body that simply returns also counts as exited, but leaves `exitStatus_` untouched.
  return RunEnd::kExited;
}

}  // namespace platform
