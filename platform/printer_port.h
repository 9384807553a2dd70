#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

/// The parallel printer LPT1 as a raw byte stream. Abstract so that tests can capture what a
/// job sends and make it fail at a chosen byte; the real ports go to devices, files, sockets
/// and print servers.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;

  /// Begins a print job. A spooling port gathers the job until `finishJob`.
  virtual void startJob(std::string_view title) = 0;
  /// Sends the bytes unchanged, or raises a failure for the first byte it could not send.
  virtual void send(std::span<const std::uint8_t> bytes) = 0;
  /// Ends the job; a spooling port hands it to its spooler here, and may fail here.
  virtual void finishJob() = 0;
  /// Bytes the printer has taken since the port was made, for telling how far a cut job got.
  virtual std::uint64_t bytesTaken() const = 0;
  /// True for a spooler that prints a job only once it is whole: after a failure the job is
  /// sent again from its first label, since none of it was printed.
  virtual bool spoolsWholeJobs() const = 0;
  /// Closes the channel; the next job opens it again.
  virtual void close() = 0;
};

}  // namespace platform
