#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "lpt1/port_wait.h"
#include "platform/failure.h"
#include "platform/printer_port.h"

namespace lpt1 {

/// What a printer's status lines (LPGETSTATUS) tell after a write that failed or stalled:
/// paper out, else an error, else off-line; nothing for a printer that is ready.
struct PrinterStatusFailure {
  platform::ErrorCode code;
  std::string_view reason;
};
std::optional<PrinterStatusFailure> failureOfPrinterStatus(int statusLines);

/// LPT1 on a path: a printer device or any character device (raw), a FIFO, or a regular file
/// that is appended to and made if missing (a path in /dev is never made: it is a printer not
/// plugged in yet). Opens at the first byte it sends. A job holds an exclusive lock (flock) on a
/// file or FIFO from its first byte to its end, through a failure, the dialog and Retry, so
/// that two programs never interleave their labels there, nor land inside a cut line. A
/// terminal line (a serial printer, a pty) takes a job's bytes unchanged, with its output
/// processing off, and gets its own settings back when the job ends or the port closes.
class PathPrinterPort : public platform::PrinterPort {
 public:
  explicit PathPrinterPort(std::string path, std::chrono::milliseconds timeout = kPrinterTimeout);
  ~PathPrinterPort() override;
  PathPrinterPort(const PathPrinterPort&) = delete;
  PathPrinterPort& operator=(const PathPrinterPort&) = delete;

  /// A channel kept open since the last job that the path no longer names is given up: the
  /// job opens what the path names now.
  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  /// A FIFO's job ends once its reader has read the pipe empty; a file's job closes it, so that
  /// each job appends to the file that the path names when it starts.
  void finishJob() override;
  /// A FIFO's reader has what it has read out of the pipe; a file or a device has what write
  /// accepted (a printer driver's write in flight finishes while the device stays open).
  std::uint64_t bytesDelivered() const override;
  /// What a FIFO's reader or a file or a device has taken is what it has.
  std::uint64_t bytesFarEndMayHave() const override { return bytesDelivered(); }
  std::uint64_t closeDeadChannelAndCountReaching() override;
  bool spoolsWholeJobs() const override { return false; }
  /// A printer closed after a failure is opened once more for it; one that is not there has
  /// nothing to bring in step.
  void sendBeforeEnd(std::span<const std::uint8_t> bytes, std::chrono::milliseconds grace) override;
  /// Closes the channel and lets go of the lock: the job is over. A job that failed and is
  /// still cut is first brought back in step.
  void close() override;
  void setCompletionBeforeClose(std::function<std::vector<std::uint8_t>()> completion) override {
    completionBeforeClose_ = std::move(completion);
  }
  void setKeepUp(std::function<void()> keepUp) override { keepUp_ = std::move(keepUp); }

 private:
  void open();
  void lockForJob();
  void releaseLock();
  /// Turns a terminal line's output processing off for a job, keeping its own settings.
  void takeTerminalLine();
  /// Gives a terminal line the settings it had before the job.
  void giveBackTerminalLine();
  /// Counts what the far end has of the open channel and closes it; the job keeps its lock.
  void closeChannel();
  /// Empties a FIFO whose reader went away.
  void dropUnreadBytes();
  /// Bytes of the open channel that its far end has.
  std::uint64_t channelDelivered() const;
  [[noreturn]] void failWriting(platform::ErrorCode code, std::string_view reason);

  std::string path_;
  std::chrono::milliseconds timeout_;
  std::function<void()> keepUp_;
  std::function<std::vector<std::uint8_t>()> completionBeforeClose_;
  int fd_ = -1;
  bool regularFile_ = false;
  bool fifo_ = false;
  bool printerDevice_ = false;
  bool terminalLine_ = false;
  std::optional<termios> terminalSettings_;  // a terminal line's own, while a job has it
  int lockHolder_ = -1;                // a descriptor of the locked file, while a job holds it
  std::uint64_t deliveredBefore_ = 0;  // by channels closed before this one
  std::uint64_t channelWritten_ = 0;
};

}  // namespace lpt1
