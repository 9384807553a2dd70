#include "app/quit_program.h"

#include <cstdlib>

namespace app {

void quitProgram(platform::Platform& machine, screen::ScreenColours& colours) {
  colours.currentForeground = 7;
  colours.currentBackground = 0;
  colours.currentBorder = 0;
  screen::applyColours(machine, colours);
  machine.screen().clear();
  machine.keepScreenAtEnd();
  machine.endProgram(0);
  // endProgram does not return, but GCC cannot see that through a virtual call.
  std::abort();
}

}  // namespace app
