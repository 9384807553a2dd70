#include "terminal/terminal_signals.h"

#include <unistd.h>

#include <cerrno>

namespace platform::terminal_signals {

void onSignal(int signalNumber) {
  int savedErrno = errno;
  if (signalNumber == SIGWINCH) {
    resizePending = 1;
  } else if (waitingForInput) {
    pendingSignal = signalNumber;
  } else {
    ssize_t ignored = write(STDOUT_FILENO, restoreBytes.data(), restoreLength);
    if (cursorShapeChanged)
      ignored = write(STDOUT_FILENO, shapeResetBytes.data(), shapeResetLength);
    (void)ignored;
    if (haveFoundTermios)
      tcsetattr(STDIN_FILENO, TCSANOW, &foundTermios);
    _exit(128 + signalNumber);
  }
  char wake = 1;
  ssize_t ignored = write(wakePipe[1], &wake, 1);
  (void)ignored;
  errno = savedErrno;
}

}  // namespace platform::terminal_signals
