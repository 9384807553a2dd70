#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/printer_port.h"
#include "platform/text_screen.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_signals.h"

namespace terminal {

/// The PC in a terminal: the text screen shown through ncursesw, centred in the border
/// colour; keys decoded from the terminal's bytes; tones on a Linux console's speaker, else
/// the bell; LPT1 through the given port. Waits block in poll(). SIGTERM, SIGHUP, SIGINT,
/// SIGQUIT and a terminal that goes away end the program with the terminal given back, without
/// waiting on a terminal that reads nothing; a crash gives it back before the signal ends the
/// program. One at a time.
class TerminalPlatform : public platform::Platform {
 public:
  /// Takes over the terminal on standard input and output. `arguments` is main's argv, to
  /// start the program anew with.
  TerminalPlatform(char** arguments, std::unique_ptr<platform::PrinterPort> printer);
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  platform::TextScreen& screen() override { return screen_; }
  void showScreen() override { show(); }
  bool isMonochrome() override { return monochrome_; }
  std::uint16_t videoModeWord() override { return monochrome_ ? 0x5007 : 0x5003; }
  std::optional<platform::Key> pollKey() override;
  platform::Key waitKey() override;
  void playTones(std::span<const platform::Tone> tones) override;
  void waitSeconds(int seconds) override;
  platform::PrinterPort& printer() override { return *printer_; }
  void setEndReport(const std::string& line) override;
  void keepScreenAtEnd() override { keepScreenAtEnd_ = true; }
  [[noreturn]] void endProgram(int exitStatus) override;
  [[noreturn]] void restartProgram() override;

 private:
  using Clock = std::chrono::steady_clock;

  void setUpColours();
  void setUpKeys();
  void show();
  /// Shows the screen while LPT1 works, when a resize waits or `kKeepUpInterval` has passed.
  void keepScreenShown();
  /// Sets the cursor's shape (DECSCUSR) where the terminal's description says how.
  void setCursorShape(int shape);
  void showTooSmallNotice();
  void drawBorder(int top, int left);
  void drawRow(int row, int top, int left);
  short colourPair(int foreground, int background);
  /// Reads and decodes input until a key is decoded (`untilKey`) or the deadline passes;
  /// redraws on resize and ends the program on a signal or a lost terminal.
  void pump(std::optional<Clock::time_point> deadline, bool untilKey);
  void readInput();
  void takeSignals();
  /// Ends the program for a signal without waiting on the terminal.
  [[noreturn]] void endOnSignal(int signalNumber);
  void giveTerminalBack();
  /// The bytes that put the screen's text on the terminal given back, where it was drawn:
  /// the terminal cleared, the rows up to the last one that holds anything, and the cursor on
  /// the line below them.
  std::string screenLeftBehind() const;

  // Filled as the terminal is taken, emptied as it is given back.
  SignalSharedState& shared_ = signalShared();
  platform::TextScreen screen_;
  std::unique_ptr<platform::PrinterPort> printer_;
  char** arguments_;
  KeyDecoder decoder_;
  std::chrono::milliseconds escapeDelay_{25};
  Clock::time_point lastInput_{};
  Clock::time_point lastShown_{};
  bool inCurses_ = false;
  bool utf8_ = true;
  bool bulletDrawn_ = false;  // the terminal's line-drawing set has the bullet
  bool monochrome_ = false;
  bool brightColours_ = false;
  bool consoleSpeaker_ = false;
  bool redrawAll_ = true;
  bool tooSmall_ = false;
  bool keepScreenAtEnd_ = false;
  int shownBorder_ = -1;
  // ncurses counts cells in shorts and keeps several grids of the whole terminal: a larger
  // terminal is drawn as if it were this large, the 80 x 25 screen centred in that part of it.
  static constexpr int kLargestShownSide = 1000;
  static constexpr int kTerminalsOwnShape = 0;
  static constexpr int kBlinkingBlock = 1;
  static constexpr int kBlinkingUnderline = 3;
  int cursorShape_ = kTerminalsOwnShape;
  std::vector<short> colourPairs_ = std::vector<short>(256, -1);  // -1: none yet
  short nextColourPair_ = 1;
  std::string endReport_;
};

}  // namespace terminal
