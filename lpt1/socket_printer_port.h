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
/// byte of a job goes out; each job is one connection. A byte counts as delivered once the
/// printer has surely read it, not once its TCP acknowledged it: the right edge of the window
/// it advertises moves on only as it makes room, past all it can hold (a few windows of a
/// printer whose window stays as it began, the largest buffer a connection may grow to when it
/// grows), and once it closes its side in order after the job's end, it has read the job
/// whole. A stall keeps the connection open on every path,
/// so that a printer that wakes up gets its bytes; a connection that fails, or that a Retry
/// finds gone, is given up with a reset, so that nothing stale arrives later, and the next
/// byte connects anew.
class SocketPrinterPort : public platform::PrinterPort {
 public:
  SocketPrinterPort(std::string host, std::uint16_t port,
                    std::chrono::milliseconds timeout = kPrinterTimeout);
  ~SocketPrinterPort() override;
  SocketPrinterPort(const SocketPrinterPort&) = delete;
  SocketPrinterPort& operator=(const SocketPrinterPort&) = delete;

  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  /// Sends the job's end and ends the job once the printer has read every byte of it: it
  /// closes its side in order after the job's end. A stall here keeps the connection, and the
  /// next finishJob waits on over it; a reset after the printer read everything is no failure.
  void finishJob() override;
  /// What the printer has surely read: a lower bound while a connection is open, which a
  /// connection that ends in a reset leaves as it was.
  std::uint64_t bytesDelivered() const override;
  /// What left this machine for the printer, acknowledged or not: a printer may read bytes
  /// whose acknowledgement never came back, as when it resets the connection after reading.
  std::uint64_t bytesFarEndMayHave() const override;
  std::uint64_t closeDeadChannelAndCountReaching() override;
  bool spoolsWholeJobs() const override { return false; }
  /// Ends the job on an open connection: the printer has what is left of `grace` to read it
  /// all; then the connection is closed as a finished job's is, so that the bytes go on.
  void sendBeforeEnd(std::span<const std::uint8_t> bytes, std::chrono::milliseconds grace) override;
  /// Sends the job's end and gives the printer a moment (a second without progress) to read
  /// what the connection holds; then closes it, with a reset unless the printer read it all.
  void close() override;
  void setKeepUp(std::function<void()> keepUp) override { keepUp_ = std::move(keepUp); }

  /// What the printer has of the open connection.
  struct ConnectionCount {
    std::uint64_t acknowledged = 0;
    std::uint64_t read = 0;
    std::uint64_t transmitted = 0;  ///< sent at least once; the most the printer may have
  };

 private:
  void connect(std::chrono::milliseconds timeout);
  /// Looks at the connection as the kernel knows it now: what the printer acknowledged and read,
  /// whether it failed, whether it ended in order.
  ConnectionCount lookAtConnection() const;
  /// Reads and drops what the printer sends, so that its end of the connection shows.
  void drainReplies();
  /// Sends the job's end, if it has not gone yet, and lets the printer read what the connection
  /// holds for as long as `wait` goes on; what it has then.
  ConnectionCount endJobAndLetThePrinterRead(ProgressWait& wait);
  /// Counts what the printer read and may have, and resets the connection.
  void giveUpConnection();
  /// Adds `count` to what ended connections brought and closes this one, with a reset or in
  /// order.
  void endConnection(const ConnectionCount& count, bool reset);
  [[noreturn]] void failAndGiveUp(int errorNumber, std::string_view doing);
  [[noreturn]] void failSending(std::string_view reason);
  /// Fails for a wait that ended stalled or for a held end signal; the connection stays.
  [[noreturn]] void failWaiting(WaitState state);

  std::string host_;
  std::uint16_t port_;
  std::string name_;
  std::chrono::milliseconds timeout_;
  std::function<void()> keepUp_;
  int fd_ = -1;
  // Read by the printer on connections ended before this one, counted on from what the ones
  // before those may have left it.
  std::uint64_t deliveredBefore_ = 0;
  std::uint64_t mayHaveBefore_ = 0;  // transmitted on connections ended before this one
  std::uint64_t channelWritten_ = 0;
  bool endSent_ = false;  // the port shut down its side: the job's bytes are all written
  // What the kernel has told of the open connection, kept as it is told only once.
  mutable std::uint32_t largestWindow_ = 0;
  mutable std::uint32_t firstWindow_ = 0;
  mutable int failedWith_ = 0;           // the connection's error, once it had one
  mutable bool peerEndedFirst_ = false;  // the printer closed its side before the port did
  mutable bool endedInOrder_ = false;    // and after: every byte acknowledged, no reset
  bool peerEndSeen_ = false;             // recv has read the printer's end
};

}  // namespace lpt1
