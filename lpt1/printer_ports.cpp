/*
 * Picks the port class that fits an LPT1 setting and hands it to the caller as its owner. With a
 * setting given, openLpt1 goes through openPrinterPort; without one it builds a port from its own
 * copies of the device names.
 */
#include "lpt1/printer_ports.h"

#include <string>
#include <vector>

#include "lpt1/cups_printer_port.h"
#include "lpt1/looked_up_printer_port.h"
#include "lpt1/path_printer_port.h"
#include "lpt1/socket_printer_port.h"
#include "platform/failure.h"

namespace lpt1 {

std::unique_ptr<platform::PrinterPort> openPrinterPort(const Lpt1Setting& setting) {
  switch (setting.kind) {
    case Lpt1Setting::Kind::kPath:
      return std::make_unique<PathPrinterPort>(setting.path);
    case Lpt1Setting::Kind::kSocket:
      return std::make_unique<SocketPrinterPort>(setting.host, setting.port);
    case Lpt1Setting::Kind::kCups:
      return std::make_unique<CupsPrinterPort>(setting.queue);
  }
  // Reached only by a kind that no case above handles, as each case returns.
  platform::raiseFailure(
      platform::error_codes::kDeviceUnavailable,
      "cannot print to " + describeLpt1Setting(setting) + ": no port for this setting");
}

std::unique_ptr<platform::PrinterPort> openLpt1(const std::optional<Lpt1Setting>& given) {
  if (given) {
    return openPrinterPort(*given);
  }
  return std::make_unique<LookedUpPrinterPort>(
      std::vector<std::string>(kPrinterDevices.begin(), kPrinterDevices.end()),
      std::string(kDefaultCaptureFile));
}

}  // namespace lpt1
