/*
 * Passes a signal number from a handler to the print job through two flags of the type a handler
 * may write.
 */
#include "platform/end_request.h"

#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t held = 0;
volatile std::sig_atomic_t heldSignal = 0;

}  // namespace

EndSignalsHeld::EndSignalsHeld() {
  // Cleared before `held` is set, so that a signal held from then on is not wiped.
  heldSignal = 0;
  held = 1;
}

EndSignalsHeld::~EndSignalsHeld() {
  held = 0;
  heldSignal = 0;
}

bool endSignalsHeld() {
  return held != 0;
}

void holdEndSignal(int signalNumber) {
  heldSignal = signalNumber;
}

int heldEndSignal() {
  return heldSignal;
}

}  // namespace platform
