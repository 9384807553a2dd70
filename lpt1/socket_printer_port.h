#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lpt1/port_wait.h"
#include "platform/printer_port.h"

namespace lpt1 {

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
  std::uint64_t bytesFarEndMayHave() const override { return bytesDelivered(); }
  std::uint64_t closeDeadChannelAndCountHeld() override;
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
  [[noreturn]] void failSending(std::string_view reason);
  /// Fails for a wait that ended stalled or for a held end signal.
  [[noreturn]] void failWaiting(WaitState state);

  std::string host_;
  std::uint16_t port_;
  std::string name_;
  std::chrono::milliseconds timeout_;
  std::function<void()> keepUp_;
  int fd_ = -1;
  std::uint64_t deliveredBefore_ = 0;  // by connections ended before this one
  std::uint64_t channelWritten_ = 0;
};

}  // namespace lpt1
