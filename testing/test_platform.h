#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/platform.h"

namespace platform {

/// LPT1 for tests: captures every byte, and fails at chosen bytes with chosen codes.
class CapturePrinterPort : public PrinterPort {
 public:
  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  void finishJob() override;
  std::uint64_t bytesDelivered() const override;
  std::uint64_t bytesFarEndMayHave() const override {
    return countedAhead_ + bytes_.size() - heldUnread_ + mayHaveUnread_;
  }
  std::uint64_t closeDeadChannelAndCountReaching() override {
    return countedAhead_ + bytes_.size();
  }
  /// Appended as every byte is; counted apart in `bytesBeforeEnd`.
  void sendBeforeEnd(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override;
  bool spoolsWholeJobs() const override { return spoolsWholeJobs_; }
  void close() override { ++closeCount_; }

  /// The send that reaches byte `byteIndex` (counted from 0 over everything sent) delivers
  /// the bytes before it and fails with `code`, and with `detail` as the system's words when
  /// given. Each failure happens once.
  void failAtByte(std::uint64_t byteIndex, ErrorCode code, std::string detail = {});
  /// At the next planned failure the far end may also have had up to `bytes` more than it read,
  /// as a network printer that took them into its buffer and then reset. They are not in
  /// `bytes()`; from the next send on, the counts go on after them, as a new channel's do.
  void mayHaveUnreadAtFailure(std::uint64_t bytes) { unreadAtFailure_ = bytes; }
  /// The send that reaches byte `byteIndex` stalls: it fails with a time-out while the channel
  /// keeps up to `held` bytes more for the printer, which reads `readPerLook` of them each time
  /// the program looks at how far it is, as a printer that wakes while its dialog is answered.
  void stallAtByte(std::uint64_t byteIndex, std::uint64_t held, std::uint64_t readPerLook);
  /// The next `finishJob` fails with `code` before the job counts as printed.
  void failNextFinish(ErrorCode code);
  /// The send that reaches byte `byteIndex` delivers the bytes before it, then a signal that
  /// ends the program is held, as the terminal's handler holds it while a job sends.
  void endAtByte(std::uint64_t byteIndex, int signalNumber);
  std::size_t bytesBeforeEnd() const { return bytesBeforeEnd_; }
  /// The printer reads no more than the first `bytes`, as a slow one that has the rest on its
  /// way to it; it still takes all.
  void readsUpTo(std::uint64_t bytes) { readsUpTo_ = bytes; }
  void setSpoolsWholeJobs(bool spools) { spoolsWholeJobs_ = spools; }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  const std::vector<std::string>& jobTitles() const { return jobTitles_; }
  int finishedJobs() const { return finishedJobs_; }
  int closeCount() const { return closeCount_; }
  /// Largest number of bytes handed over in one send.
  std::size_t largestSend() const { return largestSend_; }
  int sendCount() const { return sendCount_; }

 private:
  struct PlannedFailure {
    std::uint64_t byteIndex;
    ErrorCode code;
    std::string detail;
    std::uint64_t held = 0;
    std::uint64_t readPerLook = 0;
  };
  std::vector<std::uint8_t> bytes_;
  std::vector<PlannedFailure> plannedFailures_;
  std::optional<ErrorCode> finishFailure_;
  std::optional<std::pair<std::uint64_t, int>> plannedEnd_;
  std::size_t bytesBeforeEnd_ = 0;
  std::uint64_t unreadAtFailure_ = 0;
  std::uint64_t mayHaveUnread_ = 0;
  // Bytes the far end may have had and dropped, which the counts hold and `bytes_` does not.
  std::uint64_t countedAhead_ = 0;
  mutable std::uint64_t heldUnread_ = 0;
  std::uint64_t readPerLook_ = 0;
  std::uint64_t readsUpTo_ = UINT64_MAX;
  std::vector<std::string> jobTitles_;
  int finishedJobs_ = 0;
  int closeCount_ = 0;
  int sendCount_ = 0;
  std::size_t largestSend_ = 0;
  bool spoolsWholeJobs_ = false;
};

/// The platform of scripted runs: keys come from a script, time is a virtual clock (waits and
/// tones take none), and tones, exits and restarts are logged.
class TestPlatform : public Platform {
 public:
  /// How a scripted run ended.
  enum class RunEnd { kExited, kRestarted, kKeysRanOut };

  TextScreen& screen() override { return screen_; }
  /// Tests read the screen itself, which is always before them.
  void showScreen() override {}
  bool isMonochrome() override { return monochrome_; }
  std::uint16_t videoModeWord() override { return videoModeWord_; }
  std::optional<Key> pollKey() override;
  Key waitKey() override;
  void playTones(std::span<const Tone> tones) override;
  void waitSeconds(int seconds) override;
  PrinterPort& printer() override { return printer_; }
  void setEndReport(const std::string& line) override { endReport_ = line; }
  // Its screen is what tests read at the end anyway.
  void keepScreenAtEnd() override {}
  [[noreturn]] void endProgram(int exitStatus) override;
  [[noreturn]] void restartProgram() override;

  /// Display tests; the default is a colour display in mode 3 (5003h).
  void setMonochrome(bool monochrome) { monochrome_ = monochrome; }
  void setVideoModeWord(std::uint16_t word) { videoModeWord_ = word; }

  /// Keys that are already waiting now.
  void typeAhead(std::string_view text);
  void typeAhead(Key key);
  /// A burst of keys that arrives the next time the program waits for a key with none
  /// waiting; bursts arrive in the order they were added. Text is UTF-8 with PC glyphs.
  void type(std::string_view text);
  void press(Key key);
  void press(std::initializer_list<Key> keys);

  /// Runs `body` until the program ends, restarts or waits for a key the script lacks.
  RunEnd run(const std::function<void()>& body);

  CapturePrinterPort& capture() { return printer_; }
  std::uint64_t nowMs() const { return nowMs_; }
  /// The virtual time at which each played tone sequence began.
  const std::vector<std::uint64_t>& cueTimes() const { return cueTimes_; }
  const std::vector<std::vector<Tone>>& toneLog() const { return toneLog_; }
  std::optional<int> exitStatus() const { return exitStatus_; }
  int restartCount() const { return restartCount_; }
  const std::string& endReport() const { return endReport_; }
  /// Restarting fails with this code instead of starting the program anew.
  void failRestart(ErrorCode code) { restartFailure_ = code; }
  std::size_t keysWaiting() const { return waiting_.size(); }
  std::size_t burstsLeft() const { return bursts_.size(); }

 private:
  struct ProgramEnded {};
  struct KeysRanOut {};

  TextScreen screen_;
  CapturePrinterPort printer_;
  bool monochrome_ = false;
  std::uint16_t videoModeWord_ = 0x5003;
  std::deque<Key> waiting_;
  std::deque<std::vector<Key>> bursts_;
  std::uint64_t nowMs_ = 0;
  std::vector<std::uint64_t> cueTimes_;
  std::vector<std::vector<Tone>> toneLog_;
  std::optional<int> exitStatus_;
  int restartCount_ = 0;
  std::string endReport_;
  std::optional<ErrorCode> restartFailure_;
  bool restarting_ = false;
};

}  // namespace platform
