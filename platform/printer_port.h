#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// How often a port that is sending or waiting for its printer lets the rest of the machine
/// keep up (the screen shows a resize within this time).
inline constexpr std::chrono::milliseconds kKeepUpInterval{100};

/// The parallel printer LPT1 as a raw byte stream. Abstract so that tests can capture what a
/// job sends and make it fail at a chosen byte; the real ports go to devices, files, sockets
/// and print servers.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  /// Begins a print job. A spooling port gathers the job until `finishJob`.
  virtual void startJob(std::string_view title) = 0;
  /// Sends the bytes unchanged, or raises a failure for the first byte it could not send, or
  /// once a signal that ends the program is held (platform/end_request.h).
  virtual void send(std::span<const std::uint8_t> bytes) = 0;
  /// Ends the job; a spooling port hands it to its spooler here, and may fail here.
  virtual void finishJob() = 0;
  /// Bytes sent since the port was made that the far end has: the printer, the reader of a
  /// FIFO, the network printer that has read them (acknowledged is not enough). Bytes still in
  /// a pipe, a send queue or a write in flight are not counted; those of a channel that was
  /// given up never arrive.
  virtual std::uint64_t bytesDelivered() const = 0;
  /// Bytes sent since the port was made that the far end may have: those it has
  /// (`bytesDelivered`) and those it took but may not have read, as a network printer's
  /// receive buffer holds them. A channel that ended in a reset, or closed while bytes may be
  /// unread, may have printed those or dropped them: sent again from `bytesDelivered`, they
  /// may print twice. Never less than `bytesDelivered`; equal to it on a channel whose far end
  /// reads what it takes. The bytes of a channel opened after such a one count on from here,
  /// where the printer's stream goes on for a far end that kept them, so that every count
  /// places them alike.
  virtual std::uint64_t bytesFarEndMayHave() const = 0;
  /// Looks whether the far end of a channel kept open after a stall is still there, and gives
  /// it up if it has gone (what it held is lost). Then gives the bytes sent since the port was
  /// made that reach the far end: those it has, and those a channel kept open still holds for
  /// it, ahead of any byte sent next. One count from one look: a far end that reads meanwhile
  /// moves bytes from the one to the other, and a sum of two looks would count them twice.
  virtual std::uint64_t closeDeadChannelAndCountReaching() = 0;
  /// True for a spooler that prints a job only once it is whole: after a failure the job is
  /// sent again from its first label, since none of it was printed.
  virtual bool spoolsWholeJobs() const = 0;
  /// Sends what brings the printer back in step before the program ends (none, to end the job
  /// as it stands): within `grace`, whatever the time-out and a signal that ends the program;
  /// never fails. What is left of `grace` lets the far end read what the channel holds; what
  /// it has not read by then goes on after the program where the channel keeps it (a pipe, a
  /// connection closed in order). A printer that takes nothing in that time is left as it is.
  virtual void sendBeforeEnd(std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds grace) = 0;
  /// Closes the channel, giving up what it still holds; the next job opens it again.
  virtual void close() = 0;
  /// While a job that failed waits for Retry, `completion` gives what brings the printer back
  /// in step, should the program end there instead (Abort, a restart): a port that other
  /// programs share sends it, as `sendBeforeEnd` would, when it is closed, before it lets them
  /// at the printer. An empty function takes it back once the job goes on.
  virtual void setCompletionBeforeClose(std::function<std::vector<std::uint8_t>()> completion) {
    (void)completion;
  }
  /// `keepUp` is called at least every `kKeepUpInterval` while the port sends or waits for
  /// its printer. A port that never waits long may leave it uncalled.
  virtual void setKeepUp(std::function<void()> keepUp) { (void)keepUp; }
  /// A line for the operator when the program ends (where the labels went, say); empty for
  /// none.
  virtual std::string endNote() const { return {}; }
};

}  // namespace platform
