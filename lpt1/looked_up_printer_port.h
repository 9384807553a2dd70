#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lpt1/path_printer_port.h"

namespace lpt1 {

/// LPT1 with BCLBL_LPT1 unset: at the start of each job the first of `printerDevices` that
/// exists, else `captureFile`, so that a printer switched on after the program started gets
/// the next job. Retry stays with the port its job began on.
class LookedUpPrinterPort : public platform::PrinterPort {
 public:
  LookedUpPrinterPort(std::vector<std::string> printerDevices, std::string captureFile);

  void startJob(std::string_view title) override;
  void send(std::span<const std::uint8_t> bytes) override;
  void finishJob() override;
  std::uint64_t bytesDelivered() const override;
  std::uint64_t bytesFarEndMayHave() const override { return bytesDelivered(); }
  std::uint64_t closeDeadChannelAndCountReaching() override;
  bool spoolsWholeJobs() const override { return false; }
  void sendBeforeEnd(std::span<const std::uint8_t> bytes, std::chrono::milliseconds grace) override;
  void close() override;
  void setKeepUp(std::function<void()> keepUp) override;
  /// "labels went to ./lpt1.prn: no printer at /dev/usb/lp0 or /dev/lp0" once a job went to
  /// the capture file, for the operator when the program ends; else empty.
  std::string endNote() const override;

  /// The path the current job goes to; empty before the first job.
  const std::string& currentPath() const { return currentPath_; }

 private:
  PathPrinterPort& port();

  std::vector<std::string> printerDevices_;
  std::string captureFile_;
  std::string currentPath_;
  std::unique_ptr<PathPrinterPort> port_;
  std::uint64_t deliveredBefore_ = 0;  // by the ports of earlier paths
  std::function<void()> keepUp_;
  bool wentToCaptureFile_ = false;
};

}  // namespace lpt1
