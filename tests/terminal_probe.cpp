// A small program on the terminal platform for the terminal platform's own tests: it draws
// the probe screen, shows every key it gets, and runs the platform's operations on command.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "platform/failure.h"
#include "terminal/terminal_platform.h"
#include "testing/terminal_probe_screen.h"
#include "testing/test_platform.h"

namespace {

// Turns each key press into something that can be read off fixed screen rows. After drawing the
// probe screen, main writes the start number and video state once, then loops on waitKey. A
// command key acts and continues the loop, reporting in row 13 or 14 if it reports at all, while
// other keys are added to the lists in rows 12 and 16. Every row goes through writeLine, which
// keeps the last 80 characters of a long text, so the newest keys stay visible, and pads a short
// one with blanks to erase what stood there.
void writeLine(platform::TextScreen& screen, int row, const std::string& text) {
  screen.locate(row, 1);
  screen.write(text.substr(text.size() > 80 ? text.size() - 80 : 0));
  for (std::size_t column = text.size(); column < 80; ++column)
    screen.write(' ');
}

}  // namespace

int main(int, char** argv) {
  const char* starts = std::getenv("PROBE_STARTS");
  int start = starts == nullptr ? 1 : std::atoi(starts);
  terminal::TerminalPlatform machine(argv, std::make_unique<platform::CapturePrinterPort>());
  platform::TextScreen& screen = machine.screen();
  testing_support::drawProbeScreen(screen);
  char video[64];
  std::snprintf(video, sizeof video, "mono %d video %04X", machine.isMonochrome() ? 1 : 0,
                machine.videoModeWord());
  writeLine(screen, 10, "start " + std::to_string(start));
  writeLine(screen, 11, video);
  std::string keys = "keys:";
  std::string typed;
  for (;;) {
    platform::Key key = machine.waitKey();
    if (!key.extended) {
      switch (key.code) {
        case 'q':
          // With no break here, this relies on endProgram not returning; otherwise control would
          // run on into 'e'.
          machine.endProgram(0);
        case 'e':
          machine.setEndReport("probe end report");
          machine.endProgram(3);
        case 'b': {
          const platform::Tone cue[] = {{622, 109}, {0, 16}, {262, 109}, {0, 16}};
          machine.playTones(cue);
          writeLine(screen, 13, "tones done");
          continue;
        }
        case 'm':
          throw std::bad_alloc();
        case 'w':
          machine.waitSeconds(1);
          writeLine(screen, 13, "waited");
          continue;
        case 'r':
          // Set before the restart so that the next run reads it: from start 1 it becomes "2",
          // shown as "start 2".
          setenv("PROBE_STARTS", std::to_string(start + 1).c_str(), 1);
          machine.restartProgram();
        case '#':
          // An environment too large to start a program with makes the restart fail.
          setenv("PROBE_BIG", std::string(200'000, 'x').c_str(), 1);
          try {
            machine.restartProgram();
          } catch (const platform::Failure& failure) {
            // Removed again so that a later 'r' does not fail for the same reason.
            unsetenv("PROBE_BIG");
            writeLine(screen, 13, "restart failed " + std::to_string(failure.code()));
          }
          continue;
        case 'c':
          screen.locate(20, 10);
          screen.showCursor(6, 7);
          continue;
        case 'h':
          screen.hideCursor();
          continue;
        case 'x':
          writeLine(screen, 14, "mark");
          continue;
        case 'z': {
          // Busy for a while without waiting, as a long print job is.
          writeLine(screen, 13, "busy");
          machine.waitSeconds(0);
          // Being volatile keeps the compiler from dropping the empty loop; the bound needs a
          // 64-bit unsigned long.
          volatile unsigned long spins = 0;
          while (spins < 40'000'000'000ul)
            spins = spins + 1;
          continue;
        }
        default:
          break;
      }
    }
    // Plain code 97 is added as " 97", extended code 72 as " 0-72".
    keys += " " + std::string(key.extended ? "0-" : "") + std::to_string(key.code);
    // Control codes such as 13 for Enter are listed in keys but kept out of typed.
    if (!key.extended && key.code >= 32)
      typed.push_back(static_cast<char>(key.code));
    writeLine(screen, 12, keys);
    writeLine(screen, 16, typed);
  }
}
