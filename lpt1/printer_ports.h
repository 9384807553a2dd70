#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lpt1/lpt1_setting.h"
#include "platform/failure.h"
#include "platform/printer_port.h"

namespace lpt1 {

/// How long the far end may take no byte before the byte being sent fails with a time-out.
inline constexpr std::chrono::milliseconds kPrinterTimeout{10'000};

/// A time-out as the failures name it: "10 seconds", "300 ms".
std::string describeTimeout(std::chrono::milliseconds timeout);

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
/// file or FIFO for its length, so that two programs never interleave their labels there.
class PathPrinterPort : public platform::PrinterPort {
 public:
  explicit PathPrinterPort(std::string path, std::chrono::milliseconds timeout = kPrinterTimeout);
  ~PathPrinterPort() override;
  PathPrinterPort(const PathPrinterPort&) = delete;
  PathPrinterPort& operator=(const PathPrinterPort&) = delete;

  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  /// A FIFO's job ends once its reader has read the pipe empty.
  void finishJob() override;
  /// A FIFO's reader has what it has read out of the pipe; a file or a device has what write
  /// accepted (a printer driver's write in flight finishes while the device stays open).
  std::uint64_t bytesDelivered() const override;
  std::uint64_t bytesInChannel() override;
  bool spoolsWholeJobs() const override { return false; }
  /// A printer closed after a failure is opened once more for it; one that is not there has
  /// nothing to bring in step.
  void sendBeforeEnd(std::span<const std::uint8_t> bytes, std::chrono::milliseconds grace) override;
  void close() override;
  void setKeepUp(std::function<void()> keepUp) override { keepUp_ = std::move(keepUp); }

 private:
  void open();
  void lockForJob();
  /// Counts what the far end has of the open channel and closes it.
  void giveUpChannel();
  /// Bytes of the open channel that its far end has.
  std::uint64_t channelDelivered() const;
  [[noreturn]] void failWriting(platform::ErrorCode code, const std::string& reason);

  std::string path_;
  std::chrono::milliseconds timeout_;
  std::function<void()> keepUp_;
  int fd_ = -1;
  bool regularFile_ = false;
  bool fifo_ = false;
  bool printerDevice_ = false;
  bool locked_ = false;
  std::uint64_t deliveredBefore_ = 0;  // by channels closed before this one
  std::uint64_t channelWritten_ = 0;
};

/// LPT1 as raw TCP to a network printer or print server (AppSocket). Connects when the first
/// byte of a job goes out; each job is one connection. A stall keeps the connection open, so
/// that a printer that wakes up gets its bytes; a connection that fails, or that a Retry finds
/// gone, is given up with a reset, so that nothing stale arrives later, and the next byte
/// connects anew.
class SocketPrinterPort : public platform::PrinterPort {
 public:
  SocketPrinterPort(std::string host, std::uint16_t port,
                    std::chrono::milliseconds timeout = kPrinterTimeout);
  ~SocketPrinterPort() override;
  SocketPrinterPort(const SocketPrinterPort&) = delete;
  SocketPrinterPort& operator=(const SocketPrinterPort&) = delete;

  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  /// Ends the connection once the printer has acknowledged every byte of the job; one that
  /// fails here is given up, and the job's next bytes go on a new connection.
  void finishJob() override;
  /// The bytes the printer's TCP acknowledged (which a reset does not take back).
  std::uint64_t bytesDelivered() const override;
  std::uint64_t bytesInChannel() override;
  bool spoolsWholeJobs() const override { return false; }
  /// A connection ended here is closed as a finished job's is, so that the bytes go on.
  void sendBeforeEnd(std::span<const std::uint8_t> bytes, std::chrono::milliseconds grace) override;
  void close() override;
  void setKeepUp(std::function<void()> keepUp) override { keepUp_ = std::move(keepUp); }

 private:
  void connect(std::chrono::milliseconds timeout);
  std::uint64_t channelDelivered() const;
  /// Counts what the printer acknowledged and resets the connection.
  void giveUpConnection();
  [[noreturn]] void failAndGiveUp(int errorNumber, std::string_view doing);
  [[noreturn]] void failStalled();

  std::string host_;
  std::uint16_t port_;
  std::string name_;
  std::chrono::milliseconds timeout_;
  std::function<void()> keepUp_;
  int fd_ = -1;
  std::uint64_t deliveredBefore_ = 0;  // by connections ended before this one
  std::uint64_t channelWritten_ = 0;
};

/// The port for `setting`. Opens nothing: a port that is not there is a failure of the job
/// that sends to it. Raises a failure (68, device unavailable) for a setting that this build
/// has no port for. Every port, once made, keeps SIGPIPE ignored, so that a reader or a
/// connection that goes away is a failure, not the end of the program.
std::unique_ptr<platform::PrinterPort> openPrinterPort(const Lpt1Setting& setting);

}  // namespace lpt1
