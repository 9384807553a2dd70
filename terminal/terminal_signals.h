#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>

namespace platform::terminal_signals {

// What the signal handlers share with the program. A signal that arrives while the program
// waits is taken by the wait, which ends the program in order; one that arrives while it
// works (printing, say) gives the terminal back at once from the handler, with system calls
// that are safe there.
inline volatile std::sig_atomic_t waitingForInput = 0;
inline volatile std::sig_atomic_t pendingSignal = 0;
inline volatile std::sig_atomic_t resizePending = 0;
inline int wakePipe[2] = {-1, -1};
inline termios foundTermios{};
inline bool haveFoundTermios = false;
// True while the screen is the program's: only then is there anything to give back.
inline volatile std::sig_atomic_t terminalTaken = 0;
inline std::array<char, 512> restoreBytes{};
inline std::size_t restoreLength = 0;
// The terminal's own cursor shape, to be put back once the program has set one.
inline volatile std::sig_atomic_t cursorShapeChanged = 0;
inline std::array<char, 32> shapeResetBytes{};
inline std::size_t shapeResetLength = 0;
// The end report with its line end, for an end by a signal; written with signals blocked.
inline std::array<char, 2048> endReportBytes{};
inline volatile std::sig_atomic_t endReportLength = 0;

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

}  // namespace platform::terminal_signals
