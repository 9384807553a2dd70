#include "errors/error_trap.h"

#include "errors/printer_dialog.h"
#include "errors/termination_screen.h"

namespace errors {

namespace {

bool isPrinterGroup(platform::ErrorCode code) {
  using namespace platform::error_codes;
  return code == kDeviceIoError || code == kDeviceFault || code == kOutOfPaper ||
         code == kDeviceTimeout;
}

}  // namespace

void errorTrap(platform::Platform& machine, screen::ScreenColours& colours,
               const platform::Failure& failure) {
  if (!isPrinterGroup(failure.code()))
    terminationScreen(machine, colours, failure);
  showPrinterDialog(machine, colours);
  // The interrupted step goes on: a failure before it records its next step reports it.
  platform::setLocationNumber(failure.locationNumber());
}

}  // namespace errors
