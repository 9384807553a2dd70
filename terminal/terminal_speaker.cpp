// Plays tones against a running deadline that moves on by each tone's length, so small delays do
// not add up over a tune.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "terminal/terminal_platform.h"

#include <curses.h>
#include <linux/kd.h>
#include <sys/ioctl.h>

namespace terminal {

void TerminalPlatform::playTones(std::span<const platform::Tone> tones) {
  show();
  Clock::time_point end = Clock::now();
  if (!consoleSpeaker_)
    beep();
  for (const platform::Tone& tone : tones) {
    if (consoleSpeaker_ && tone.frequencyHz > 0) {
      // The console's tone generator counts a 1193180 Hz clock and stops by itself.
      unsigned long period = 1193180 / static_cast<unsigned long>(tone.frequencyHz);
      // 440 Hz for 200 ms gives 200 << 16 | 2711: length in the high half, period in the low.
      unsigned long request =
          (static_cast<unsigned long>(tone.durationMs) << 16) | (period & 0xFFFF);
      if (ioctl(STDOUT_FILENO, KDMKTONE, request) != 0) {
        consoleSpeaker_ = false;
        beep();
      }
    }
    end += std::chrono::milliseconds(tone.durationMs);
    pump(end, false);
  }
}

}  // namespace terminal
