#pragma once

#include <memory>
#include <optional>

#include "lpt1/lpt1_setting.h"
#include "platform/printer_port.h"

namespace lpt1 {

/// The port for `setting`. Opens nothing: a port that is not there is a failure of the job
/// that sends to it. Raises a failure (68, device unavailable) for a setting that this build
/// has no port for. Every port, once made, keeps SIGPIPE ignored, so that a reader or a
/// connection that goes away is a failure, not the end of the program.
std::unique_ptr<platform::PrinterPort> openPrinterPort(const Lpt1Setting& setting);

/// LPT1 as a program opens it: the port of the setting it was given, or, with none given, a
/// port that looks at each job for the first printer device there (kPrinterDevices), else
/// goes to the capture file in the current directory, so that a printer switched on later
/// gets the next job. Fails as openPrinterPort does.
std::unique_ptr<platform::PrinterPort> openLpt1(const std::optional<Lpt1Setting>& given);

}  // namespace lpt1
