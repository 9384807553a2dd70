#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lpt1/port_wait.h"
#include "platform/printer_port.h"

namespace lpt1 {

/// LPT1 as a raw job on a CUPS queue, on the server that libcups finds (CUPS_SERVER,
/// client.conf, the local socket). A spooler prints a job only once it has it whole, so each
/// job is gathered in an unnamed temporary file and handed to CUPS by `finishJob`; a failure
/// before CUPS has queued the job leaves nothing queued, and the whole job is sent again.
class CupsPrinterPort : public platform::PrinterPort {
 public:
  /// `queue` names a CUPS destination; empty means the default destination. Every request to
  /// the server fails when the server answers nothing for `timeout`.
  explicit CupsPrinterPort(std::string queue, std::chrono::milliseconds timeout = kPrinterTimeout);
  ~CupsPrinterPort() override;
  CupsPrinterPort(const CupsPrinterPort&) = delete;
  CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

  /// Starts gathering a job afresh; `title` (code page 437) goes into the CUPS job name.
  void startJob(std::string_view title) override;
  /// Appends to the gathered job; a failure of the temporary file raises its errno's code.
  void send(std::span<const std::uint8_t> bytes) override;
  /// Submits the gathered job as one raw CUPS job, and returns only once CUPS has answered its
  /// document with success. 25 when the server, the queue or its acceptance of jobs is
  /// missing, 24 when the server answers nothing for the time-out, 57 when it refuses the job
  /// otherwise or ends the connection; a job created before the failure is cancelled.
  void finishJob() override;
  /// Bytes of the jobs that CUPS has confirmed.
  std::uint64_t bytesDelivered() const override { return bytesDelivered_; }
  std::uint64_t bytesFarEndMayHave() const override { return bytesDelivered_; }
  std::uint64_t closeDeadChannelAndCountReaching() override { return bytesDelivered_; }
  bool spoolsWholeJobs() const override { return true; }
  /// Nothing of a job that CUPS has not queued was printed: nothing to bring in step.
  void sendBeforeEnd(std::span<const std::uint8_t>, std::chrono::milliseconds) override {}
  /// Drops a job that was not finished.
  void close() override;

 private:
  void openJobFile();
  void submitJob();

  std::string queue_;
  std::chrono::milliseconds timeout_;
  std::string jobName_;
  int jobFile_ = -1;
  std::uint64_t jobBytes_ = 0;
  std::uint64_t bytesDelivered_ = 0;
};

}  // namespace lpt1
