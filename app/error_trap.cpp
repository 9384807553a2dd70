#include "app/error_trap.h"

#include "app/quit_program.h"
#include "errors/printer_dialog.h"
#include "errors/termination_screen.h"

namespace app {

namespace {

bool isPrinterGroup(platform::ErrorCode code) {
  using namespace platform::error_codes;
  return code == kDeviceIoError || code == kDeviceFault || code == kOutOfPaper ||
         code == kDeviceTimeout;
}

// Returns only when the operator chose Retry.
void actOnPrinterDialog(platform::Platform& machine, screen::ScreenColours& colours,
                        const platform::Failure& failure) {
  errors::PrinterDialogChoice choice =
      errors::showPrinterDialog(machine, colours, failure.detail());
  if (choice == errors::PrinterDialogChoice::kRestart) {
    try {
      machine.restartProgram();
    } catch (const platform::Failure& failure) {
      // Whatever the system's cause (a refused exec reads as a write-protected disk by its
      // code), a program that cannot start anew is the general end of the program.
      if (!isPrinterGroup(failure.code()))
        errors::terminationScreen(machine, colours, failure, errors::kProgramTerminating);
      throw;
    }
  }
  if (choice == errors::PrinterDialogChoice::kAbort)
    quitProgram(machine, colours);
}

}  // namespace

void errorTrap(platform::Platform& machine, screen::ScreenColours& colours,
               const platform::Failure& failure) {
  if (!isPrinterGroup(failure.code()))
    errors::terminationScreen(machine, colours, failure);
  try {
    actOnPrinterDialog(machine, colours, failure);
  } catch (const platform::Failure& dialogFailure) {
    // The trap cleared its failure before the dialog, so this one is trapped afresh: a restart
    // that cannot start ends on the termination screen; a printer code opens the dialog again.
    errorTrap(machine, colours, dialogFailure);
  }
  // The interrupted step goes on: a failure before it records its next step reports it.
  platform::setLocationNumber(failure.locationNumber());
}

}  // namespace app
