#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/end_request.h"

namespace terminal {

namespace {
// Set up before any code runs, so that a handler never finds it half made.
constinit SignalSharedState sharedState;
}  // namespace

SignalSharedState& signalShared() {
  return sharedState;
}

void writeWithoutWaiting(int fd, const char* bytes, std::size_t length) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0)
    return;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      break;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  // The flag belongs to the open terminal, which the shell shares.
  fcntl(fd, F_SETFL, flags);
}

void giveTerminalBackAtOnce() {
  SignalSharedState& shared = signalShared();
  if (!shared.terminalTaken)
    return;
  shared.terminalTaken = 0;
  writeWithoutWaiting(STDOUT_FILENO, shared.restoreBytes.data(), shared.restoreLength);
  if (shared.cursorShapeChanged)
    writeWithoutWaiting(STDOUT_FILENO, shared.shapeResetBytes.data(), shared.shapeResetLength);
  if (shared.haveFoundTermios)
    tcsetattr(STDIN_FILENO, TCSANOW, &shared.foundTermios);
}

void writeEndReportAtOnce() {
  SignalSharedState& shared = signalShared();
  writeWithoutWaiting(STDERR_FILENO, shared.endReportBytes.data(),
                      static_cast<std::size_t>(shared.endReportLength));
}

void onSignal(int signalNumber) {
  int savedErrno = errno;
  SignalSharedState& shared = signalShared();
  if (signalNumber == SIGWINCH) {
    shared.resizePending = 1;
  } else if (shared.waitingForInput) {
    shared.pendingSignal = signalNumber;
  } else if (platform::endSignalsHeld()) {
    // A print job first brings the printer back in step, then ends the program in order.
    platform::holdEndSignal(signalNumber);
  } else {
    giveTerminalBackAtOnce();
    writeEndReportAtOnce();
    _exit(128 + signalNumber);
  }
  char wake = 1;
  ssize_t ignored = write(shared.wakePipe[1], &wake, 1);
  (void)ignored;
  errno = savedErrno;
}

void onFatalSignal(int signalNumber) {
  giveTerminalBackAtOnce();
  // The handler ran once and is gone: the signal, blocked until the handler returns, then
  // does what it does by default.
  raise(signalNumber);
}

}  // namespace terminal
