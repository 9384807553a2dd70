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
inline std::array<char, 512> restoreBytes{};
inline std::size_t restoreLength = 0;
// The terminal's own cursor shape, to be put back once the program has set one.
inline volatile std::sig_atomic_t cursorShapeChanged = 0;
inline std::array<char, 32> shapeResetBytes{};
inline std::size_t shapeResetLength = 0;

/// The handler of SIGTERM, SIGHUP, SIGINT and SIGWINCH.
void onSignal(int signalNumber);

}  // namespace platform::terminal_signals
