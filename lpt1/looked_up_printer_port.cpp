/*
 * Chooses a path for each job and forwards the job to a PathPrinterPort opened on it. startJob
 * does the lookup; send, finishJob and the other calls go to the port chosen then, so a job never
 * changes path midway. The port is replaced only when the path changes, and its byte count is
 * carried over first.
 */
#include "lpt1/looked_up_printer_port.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace lpt1 {

LookedUpPrinterPort::LookedUpPrinterPort(std::vector<std::string> printerDevices,
                                         std::string captureFile)
    : printerDevices_(std::move(printerDevices)), captureFile_(std::move(captureFile)) {}

PathPrinterPort& LookedUpPrinterPort::port() {
  std::string path = captureFile_;
  for (const std::string& device : printerDevices_) {
    std::error_code ignored;
    // The overload with an error code does not throw, so a path that cannot be examined counts as
    // absent and the next one is tried.
    if (std::filesystem::exists(device, ignored)) {
      path = device;
      break;
    }
  }
  if (port_ == nullptr || path != currentPath_) {
    if (port_ != nullptr) {
      // Must happen before the old port is destroyed, or its bytes drop out of the total. Three
      // bytes to the capture file and three to a printer give 3 + 3 = 6.
      deliveredBefore_ += port_->bytesDelivered();
    }
    port_ = std::make_unique<PathPrinterPort>(path);
    port_->setKeepUp(keepUp_);
    currentPath_ = path;
  }
  return *port_;
}

void LookedUpPrinterPort::startJob(std::string_view title) {
  port().startJob(title);
  // Reached only if startJob did not throw; once true, it stays true for endNote.
  wentToCaptureFile_ = wentToCaptureFile_ || currentPath_ == captureFile_;
}

void LookedUpPrinterPort::send(std::span<const std::uint8_t> bytes) {
  if (port_ == nullptr) {
    port();
  }
  port_->send(bytes);
}

void LookedUpPrinterPort::finishJob() {
  if (port_ != nullptr) {
    port_->finishJob();
  }
}

std::uint64_t LookedUpPrinterPort::bytesDelivered() const {
  return deliveredBefore_ + (port_ != nullptr ? port_->bytesDelivered() : 0);
}

void LookedUpPrinterPort::sendBeforeEnd(std::span<const std::uint8_t> bytes,
                                        std::chrono::milliseconds grace) {
  // Only the port the cut job went to has a printer to bring back in step.
  if (port_ != nullptr) {
    port_->sendBeforeEnd(bytes, grace);
  }
}

std::uint64_t LookedUpPrinterPort::closeDeadChannelAndCountReaching() {
  return deliveredBefore_ + (port_ != nullptr ? port_->closeDeadChannelAndCountReaching() : 0);
}

void LookedUpPrinterPort::close() {
  if (port_ != nullptr) {
    port_->close();
  }
}

void LookedUpPrinterPort::setKeepUp(std::function<void()> keepUp) {
  keepUp_ = std::move(keepUp);
  if (port_ != nullptr) {
    port_->setKeepUp(keepUp_);
  }
}

std::string LookedUpPrinterPort::endNote() const {
  if (!wentToCaptureFile_) {
    return {};
  }
  const bool bare = captureFile_.find('/') == std::string::npos;
  std::string note =
      "labels went to " + (bare ? "./" : std::string()) + captureFile_ + ": no printer at ";
  for (std::size_t i = 0; i < printerDevices_.size(); ++i) {
    // Joins three devices as "a, b or c" and two as "a or b".
    note += (i == 0 ? "" : i + 1 == printerDevices_.size() ? " or " : ", ") + printerDevices_[i];
  }
  return note;
}

}  // namespace lpt1
