#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_screen.h"

struct VTerm;
struct VTermScreen;

namespace testing_support {

using namespace std::chrono_literals;

/// How long a terminal test waits for a screen or an exit before it fails.
inline constexpr std::chrono::milliseconds kTerminalDeadline = 10s;

/// One cell of the terminal's screen as the emulator shows it. Colours are the terminal's
/// palette numbers (-1: the terminal's default colour).
struct TerminalCell {
  char32_t glyph = U' ';
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

/// A program running in a pseudo-terminal of its own, whose output a terminal emulator
/// (libvterm) turns into a screen that tests read cell by cell. Nothing here sleeps: every
/// wait reads output until its condition holds or its deadline passes.
class TerminalSession {
 public:
  struct Options {
    int rows = 25;
    int columns = 80;
    /// The whole environment of the program ("NAME=value"); PATH and HOME are added.
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    std::vector<std::string> arguments;
    std::string workingDirectory;
  };

  explicit TerminalSession(const std::string& program, Options options);
  explicit TerminalSession(const std::string& program) : TerminalSession(program, Options{}) {}
  /// Kills the program if it still runs.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Sends bytes as the keyboard would.
  void type(std::string_view bytes);
  /// Resizes the terminal; the program gets SIGWINCH.
  void resize(int rows, int columns);
  void sendSignal(int signalNumber);
  /// Closes the terminal under the program, as a hang-up does.
  void hangUp();

  /// Reads the program's output until `condition` holds or the deadline passes.
  bool waitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kTerminalDeadline);
  /// Waits until the UTF-8 text stands somewhere on the screen.
  bool waitForText(std::string_view text, std::chrono::milliseconds deadline = kTerminalDeadline);
  /// Waits until the program waits for a key and for nothing else (a poll without a
  /// time-out), so that a key typed now comes after everything it has shown. Screens that drop
  /// the keys typed before they stood on the terminal (the printer menu) need it.
  bool waitUntilWaitingForKey(std::chrono::milliseconds deadline = kTerminalDeadline);
  /// Waits until the program ends; its exit status, or 128 + the signal that killed it.
  std::optional<int> waitForExit(std::chrono::milliseconds deadline = kTerminalDeadline);
  /// Waits until the program ends without reading its output, as a terminal whose output is
  /// stopped (Ctrl-S, a frozen window) reads nothing.
  std::optional<int> waitForExitWithoutReading(std::chrono::milliseconds deadline);
  bool killedBySignal() const { return killedBySignal_; }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  /// Rows and columns count from 1.
  TerminalCell cell(int row, int column) const;
  std::string rowText(int row) const;
  std::string screenText() const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  /// True while the cursor has the underline shape (else it has the terminal's block or bar).
  bool underlineCursor() const { return underlineCursor_; }
  bool alternateScreen() const { return alternateScreen_; }
  int bells() const { return bells_; }
  /// What the program wrote on its standard error.
  const std::string& errorOutput() const { return errorOutput_; }
  pid_t pid() const { return pid_; }
  /// True when the terminal's modes are again those the program found.
  bool modesGivenBack() const;

 private:
  bool readOutput(int timeoutMs);
  void reap();

  int rows_;
  int columns_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  int errorPipe_ = -1;
  int processHandle_ = -1;
  VTerm* emulator_ = nullptr;
  VTermScreen* emulatorScreen_ = nullptr;
  termios modesAtStart_{};
  bool cursorVisible_ = true;
  bool underlineCursor_ = false;
  bool alternateScreen_ = false;
  int bells_ = 0;
  std::string errorOutput_;
  std::optional<int> exitStatus_;
  bool killedBySignal_ = false;
  bool outputEnded_ = false;

  friend struct EmulatorCallbacks;
};

/// The 80 × 25 grid the program shows (centred in a larger terminal) read back as a text
/// screen: glyphs back to code page 437, the terminal's colours back to PC attributes (bold
/// with a dark foreground as its bright form, for 8-colour terminals), the cursor. A screen
/// drawn without colours reads back as light grey on black, reverse video as black on grey.
platform::TextScreen gridOf(const TerminalSession& session);

/// Waits until the grid shows tests/fixtures/NAME.txt as `matchesFixture` compares it; at
/// the deadline, the difference.
::testing::AssertionResult waitForFixture(TerminalSession& session, const std::string& name,
                                          std::chrono::milliseconds deadline = kTerminalDeadline);

/// Waits until the grid shows the same cells and attributes as `expected`.
::testing::AssertionResult waitForScreen(TerminalSession& session,
                                         const platform::TextScreen& expected,
                                         std::chrono::milliseconds deadline = kTerminalDeadline);

}  // namespace testing_support
