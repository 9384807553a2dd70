#pragma once

#include <chrono>

namespace platform {

/// A signal that ends the program (SIGTERM, SIGHUP, SIGINT) while a print job sends is held
/// for the job: the job brings the printer back in step, as Retry would before the cut label,
/// and then ends the program with 128 + the signal. The ports stop waiting once one is held.

/// Holds end signals for as long as it lives, from a print job's first byte to its last; a
/// signal still held when it ends is dropped.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
};

/// Whether a print job holds end signals now. Safe in a signal handler.
bool endSignalsHeld();
/// Holds `signalNumber` for the job that sends; called from a signal handler.
void holdEndSignal(int signalNumber);
/// The signal held for the job, 0 while none is.
int heldEndSignal();

/// How long the printer has, once the program is to end, to take what brings it back in step.
inline constexpr std::chrono::milliseconds kEndGrace{1000};

}  // namespace platform
