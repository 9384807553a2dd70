#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>

namespace terminal {

/// What the signal handlers share with the terminal platform, which owns it: the platform
/// fills it as it takes the terminal and empties it as it gives the terminal back; a handler
/// only reads it, apart from the flags that tell the platform what arrived. A signal that
/// arrives while the program waits is taken by the wait, which ends the program in order; one
/// that arrives while it works (printing, say) gives the terminal back at once from the
/// handler, with system calls that are safe there.
struct SignalSharedState {
  // Set by the handlers, taken by the platform.
  volatile std::sig_atomic_t waitingForInput = 0;
  volatile std::sig_atomic_t pendingSignal = 0;
  volatile std::sig_atomic_t resizePending = 0;
  // The handler writes a byte to the write end to wake the wait in poll().
  int wakePipe[2] = {-1, -1};

  // The terminal as it was found, to be given back.
  termios foundTermios{};
  bool haveFoundTermios = false;
  // True while the screen is the program's: only then is there anything to give back.
  volatile std::sig_atomic_t terminalTaken = 0;
  std::array<char, 512> restoreBytes{};
  std::size_t restoreLength = 0;
  // The terminal's own cursor shape, to be put back once the program has set one.
  volatile std::sig_atomic_t cursorShapeChanged = 0;
  std::array<char, 32> shapeResetBytes{};
  std::size_t shapeResetLength = 0;

  // The end report with its line end, for an end by a signal; written with signals blocked.
  std::array<char, 2048> endReportBytes{};
  volatile std::sig_atomic_t endReportLength = 0;
};

/// The one state, as there is one terminal platform at a time.
SignalSharedState& signalShared();

/// Writes as much of the bytes as `fd` takes now, safe in a signal handler: a terminal that
/// reads nothing (its output stopped, its window frozen) would hold a blocking write for ever,
/// and the program with it.
void writeWithoutWaiting(int fd, const char* bytes, std::size_t length);
/// Gives the terminal back with calls that are safe in a signal handler and never wait: the
/// restoring bytes go out as far as the terminal takes them now, the rest is dropped, and the
/// terminal's modes are set back.
void giveTerminalBackAtOnce();
/// Writes the end report on the error stream in the same way.
void writeEndReportAtOnce();

/// The handler of SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGWINCH.
void onSignal(int signalNumber);
/// The handler of SIGSEGV, SIGBUS, SIGFPE, SIGABRT and every other signal that ends the
/// program by default, installed to run once: gives the terminal back, then lets the signal
/// end the program as it would have (a core included).
void onFatalSignal(int signalNumber);

}  // namespace terminal
