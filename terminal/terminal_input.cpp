// Turns the terminal's bytes into keys and provides the program's waits. Bytes go from standard
// input through readInput() into decoder_, and pollKey() and waitKey() take the finished keys out.
// waitKey() and waitSeconds() both block in pump(), which also acts on signals, resizes and a lost
// terminal. An Escape that may begin a sequence is settled by time: lastInput_ plus escapeDelay_
// must pass without further bytes.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "terminal/terminal_platform.h"

#include "platform/end_request.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>

#include "terminal/terminal_signals.h"

namespace terminal {

void TerminalPlatform::setUpKeys() {
  struct Capability {
    const char* name;
    platform::Key key;
  };
  static constexpr Capability kCapabilities[] = {
      {"kcuu1", platform::Key::scan(platform::scan_codes::kUp)},
      {"kcud1", platform::Key::scan(platform::scan_codes::kDown)},
      {"kcub1", platform::Key::scan(platform::scan_codes::kLeft)},
      {"kcuf1", platform::Key::scan(platform::scan_codes::kRight)},
      {"khome", platform::Key::scan(platform::scan_codes::kHome)},
      {"kend", platform::Key::scan(platform::scan_codes::kEnd)},
      {"kich1", platform::Key::scan(platform::scan_codes::kInsert)},
      {"kdch1", platform::Key::scan(platform::scan_codes::kDelete)},
      {"kpp", platform::Key::scan(platform::scan_codes::kPageUp)},
      {"knp", platform::Key::scan(platform::scan_codes::kPageDown)},
      {"kf1", platform::Key::scan(59)},
      {"kf2", platform::Key::scan(60)},
      {"kf3", platform::Key::scan(61)},
      {"kf4", platform::Key::scan(62)},
      {"kf5", platform::Key::scan(63)},
      {"kf6", platform::Key::scan(64)},
      {"kf7", platform::Key::scan(65)},
      {"kf8", platform::Key::scan(66)},
      {"kf9", platform::Key::scan(67)},
      {"kf10", platform::Key::scan(68)},
      {"kf11", platform::Key::scan(platform::scan_codes::kF11)},
      {"kf12", platform::Key::scan(platform::scan_codes::kF12)},
  };
  for (const Capability& capability : kCapabilities) {
    char* value = tigetstr(capability.name);
    // tigetstr() gives null for an absent string and -1 for a name that is no string capability. A
    // value not starting with Escape is left out, so that a plain control byte is not bound to a
    // cursor or function key.
    if (value == nullptr || value == reinterpret_cast<char*>(-1) || value[0] != '\x1B')
      continue;
    decoder_.addSequence(value, capability.key);
  }
}

void TerminalPlatform::takeSignals() {
  // One held for a print job that waits now (in the printer dialog) ends the program too.
  if (int signalNumber =
          shared_.pendingSignal != 0 ? shared_.pendingSignal : platform::heldEndSignal();
      signalNumber != 0) {
    shared_.pendingSignal = 0;
    endOnSignal(signalNumber);
  }
}

// Called once poll() has reported something, so that read() does not block. End of file, or an
// error other than EINTR and EAGAIN, ends the program with status 129 (128 + 1).
void TerminalPlatform::readInput() {
  std::array<char, 4096> bytes;
  ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
    lastInput_ = Clock::now();
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN))
    return;
  endProgram(128 + SIGHUP);  // the terminal has gone
}

void TerminalPlatform::pump(std::optional<Clock::time_point> deadline, bool untilKey) {
  for (;;) {
    if (untilKey && decoder_.hasKey())
      return;
    Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline)
      return;
    std::optional<Clock::time_point> wakeAt = deadline;
    if (decoder_.awaitsPause()) {
      Clock::time_point pauseAt = lastInput_ + escapeDelay_;
      if (now >= pauseAt) {
        decoder_.inputPaused();
        // Back to the top, since the pause may have completed a key that untilKey is waiting for.
        continue;
      }
      wakeAt = wakeAt ? std::min(*wakeAt, pauseAt) : pauseAt;
    }
    int timeoutMs = -1;
    if (wakeAt) {
      // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the time came. The cap keeps
      // the value within an int; a longer wait just goes round the loop again.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now);
      timeoutMs = static_cast<int>(std::min<long long>(wait.count(), 60'000));
    }
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {shared_.wakePipe[0], POLLIN, 0}};
    // Raised before the signals are checked, so that one arriving ahead of the flag is still found
    // before poll() blocks.
    shared_.waitingForInput = 1;
    takeSignals();
    int ready = poll(watched, 2, timeoutMs);
    shared_.waitingForInput = 0;
    takeSignals();
    if (ready < 0)
      continue;
    if (watched[1].revents & POLLIN) {
      char drained[64];
      // The pipe is non-blocking, so this stops when it is empty; bytes left in it would wake
      // every later poll() at once.
      while (read(shared_.wakePipe[0], drained, sizeof drained) > 0) {
      }
    }
    if (shared_.resizePending)
      show();
    // Hang-up and errors are read too: the failing read() is what ends the program.
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
      readInput();
  }
}

std::optional<platform::Key> TerminalPlatform::pollKey() {
  // Bounded, so that input arriving without end cannot hold the caller here.
  for (int reads = 0; reads < 64; ++reads) {
    pollfd watched = {STDIN_FILENO, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0 || watched.revents == 0)
      break;
    readInput();
  }
  if (decoder_.awaitsPause() && Clock::now() >= lastInput_ + escapeDelay_)
    decoder_.inputPaused();
  return decoder_.nextKey();
}

platform::Key TerminalPlatform::waitKey() {
  for (;;) {
    // A key already decoded (the rest of a scanner's burst) needs no wait, so the screen is
    // drawn once the burst is taken, not once for every character of it.
    if (!decoder_.hasKey() || shared_.resizePending)
      show();
    pump(std::nullopt, true);
    // Without a deadline pump() returns only when a key is there, so the optional holds one.
    platform::Key key = *decoder_.nextKey();
    // The operator cannot see what a key would do while only the notice shows.
    if (!tooSmall_)
      return key;
    beep();
  }
}

void TerminalPlatform::waitSeconds(int seconds) {
  show();
  // Keys typed meanwhile do not cut the wait short; they stay in the decoder for the next call.
  pump(Clock::now() + std::chrono::seconds(seconds), false);
}

}  // namespace terminal
