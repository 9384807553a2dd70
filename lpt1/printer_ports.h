#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lpt1/lpt1_setting.h"
#include "platform/failure.h"
#include "platform/printer_port.h"

namespace platform {

/// How long a printer may take no byte before the byte it was sending fails with a time-out.
inline constexpr std::chrono::milliseconds kPrinterTimeout{10'000};

/// What a printer's status lines (LPGETSTATUS) tell after a write that failed or stalled:
/// paper out, else an error, else off-line; nothing for a printer that is ready.
struct PrinterStatusFailure {
  ErrorCode code;
  std::string_view reason;
};
std::optional<PrinterStatusFailure> failureOfPrinterStatus(int statusLines);

/// LPT1 on a path: a printer device or any character device (raw), a FIFO, or a regular file
/// that is appended to and made if missing (a path in /dev is never made: it is a printer not
/// plugged in yet). Opens at the first byte it sends, and again after a failure.
class PathPrinterPort : public PrinterPort {
 public:
  explicit PathPrinterPort(std::string path, std::chrono::milliseconds timeout = kPrinterTimeout);
  ~PathPrinterPort() override;
  PathPrinterPort(const PathPrinterPort&) = delete;
  PathPrinterPort& operator=(const PathPrinterPort&) = delete;

  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  void finishJob() override;
  std::uint64_t bytesTaken() const override { return bytesTaken_; }
  bool spoolsWholeJobs() const override { return false; }
  void close() override;

 private:
  void open();

  std::string path_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  bool regularFile_ = false;
  bool printerDevice_ = false;
  std::uint64_t bytesTaken_ = 0;
};

/// LPT1 as raw TCP to a network printer or print server (AppSocket). Connects when the first
/// byte of a job goes out, and again after a failure; each job is one connection.
class SocketPrinterPort : public PrinterPort {
 public:
  SocketPrinterPort(std::string host, std::uint16_t port,
                    std::chrono::milliseconds timeout = kPrinterTimeout);
  ~SocketPrinterPort() override;
  SocketPrinterPort(const SocketPrinterPort&) = delete;
  SocketPrinterPort& operator=(const SocketPrinterPort&) = delete;

  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  /// Ends the connection once the printer has acknowledged every byte of the job.
  void finishJob() override;
  std::uint64_t bytesTaken() const override { return bytesTaken_; }
  bool spoolsWholeJobs() const override { return false; }
  void close() override;

 private:
  void connect();
  [[noreturn]] void failAndClose(int errorNumber, std::string_view doing);

  std::string host_;
  std::uint16_t port_;
  std::string name_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  std::uint64_t bytesTaken_ = 0;
};

/// The port for `setting`. Opens nothing: a port that is not there is a failure of the job
/// that sends to it. Raises a failure (68, device unavailable) for a setting that this build
/// has no port for. Every port, once made, keeps SIGPIPE ignored, so that a reader or a
/// connection that goes away is a failure, not the end of the program.
std::unique_ptr<PrinterPort> openPrinterPort(const Lpt1Setting& setting);

}  // namespace platform
