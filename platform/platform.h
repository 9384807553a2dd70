#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/printer_port.h"
#include "platform/text_screen.h"

namespace platform {

/// One key as the PC keyboard reports it: a character code, or for an extended key a zero
/// byte followed by its scan code.
struct Key {
  std::uint8_t code = 0;
  bool extended = false;

  static constexpr Key character(std::uint8_t code) { return Key{code, false}; }
  static constexpr Key scan(std::uint8_t scanCode) { return Key{scanCode, true}; }
  bool operator==(const Key&) const = default;
};

/// Character codes of the ordinary keys that the screens give a meaning of their own.
namespace character_codes {
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kSpace = 32;
}  // namespace character_codes

/// PC scan codes of the extended keys the program tells apart.
namespace scan_codes {
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
}  // namespace scan_codes

/// One note of the speaker; a frequency of 0 is a rest.
struct Tone {
  int frequencyHz = 0;
  int durationMs = 0;
};

/// The PC behind the program: the only way the program reaches the machine. Abstract so that
/// whole runs can be scripted in tests; the real one is the terminal platform.
class Platform {
 public:
  virtual ~Platform() = default;

  /// The text screen the program writes into and reads back from.
  virtual TextScreen& screen() = 0;
  /// Puts what the screen holds before the operator now, ahead of work that may take a while
  /// (a print job); waiting for a key, sounding a tone and timed waits show it themselves.
  virtual void showScreen() = 0;

  /// Display tests: a monochrome adapter, and the video mode word (AH columns, AL mode).
  virtual bool isMonochrome() = 0;
  virtual std::uint16_t videoModeWord() = 0;

  /// The next key if one is waiting, without waiting.
  virtual std::optional<Key> pollKey() = 0;
  /// Waits, without a time-out, until a key arrives; the screen is shown meanwhile.
  virtual Key waitKey() = 0;

  /// Plays the notes one after another and returns when all have sounded.
  virtual void playTones(std::span<const Tone> tones) = 0;
  /// Waits the given whole seconds; keys pressed meanwhile stay unread.
  virtual void waitSeconds(int seconds) = 0;

  /// LPT1.
  virtual PrinterPort& printer() = 0;

  /// A line for the operator that outlives the screen: shown on the terminal's error stream
  /// once the terminal has been given back at the end of the program.
  virtual void setEndReport(const std::string& line) = 0;
  /// The screen as it stands when the program ends stays before the operator, as the PC's
  /// screen outlives the program: on a terminal it stays in place of what the terminal showed
  /// before (the shell's lines behind an alternate screen).
  virtual void keepScreenAtEnd() = 0;
  /// Closes every open channel, gives the machine back and ends the program.
  [[noreturn]] virtual void endProgram(int exitStatus) = 0;
  /// Closes every open channel and starts the running program anew in its place; raises a
  /// failure if it cannot be started.
  [[noreturn]] virtual void restartProgram() = 0;
};

}  // namespace platform
