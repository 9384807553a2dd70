#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "terminal/control_sequences.h"

namespace terminal {

/// Turns the bytes a terminal sends for keys into PC keys: the escape sequences of xterm,
/// tmux, rxvt and the Linux console, Alt with a letter or digit, and UTF-8 (or Latin-1)
/// characters as code page 437 bytes. Sequences are framed by ECMA-48's grammar, opened by ESC
/// or by a C1 control (also as UTF-8), and every one comes to one key or to nothing: the
/// terminal's replies (reports, control strings), mouse reports, unknown sequences and
/// malformed UTF-8 are dropped whole. rxvt's Shift keys (CSI n $) end where a reply's `$`
/// would go on, so they are decided by the byte after them or by the pause. Bytes may arrive in
/// pieces of any size; a sequence cut short is held until the rest arrives or the input pauses,
/// which drops it. Only a pause tells a lone Escape from the start of a sequence, so the reader
/// reports pauses.
class KeyDecoder {
 public:
  /// How the terminal sends characters beyond ASCII; with kAscii, no byte above 127 is a
  /// character.
  using Encoding = InputEncoding;

  explicit KeyDecoder(Encoding encoding = Encoding::kUtf8) : encoding_(encoding) {}

  /// A sequence the terminal's description names for a key, decoded ahead of the built-in ones.
  void addSequence(std::string_view bytes, platform::Key key);

  void feed(std::string_view bytes);
  /// The input has paused: held bytes are decided, a lone Escape becoming a key and a
  /// sequence cut short nothing.
  void inputPaused();
  /// True while held bytes wait for the rest of their sequence or for a pause.
  bool awaitsPause() const { return !held_.empty() || skipping_ != Skipping::kNothing; }

  std::optional<platform::Key> nextKey();
  bool hasKey() const { return !keys_.empty(); }

 private:
  // What the bytes at the front of the held input come to: `consumed` bytes taken, with or
  // without a key; nothing taken means the bytes so far are the start of something longer.
  // What is skipped as it arrives, however long it grows: the body of a control string (OSC,
  // DCS, APC, PM), or the rest of a sequence too long to be a key's.
  enum class Skipping { kNothing, kControlString, kSequenceRest };

  struct Step {
    std::size_t consumed = 0;
    std::optional<platform::Key> key;
    Skipping skipsAfter = Skipping::kNothing;
  };

  /// Bytes held for a sequence that the input cut short: a pause drops them whole.
  static Step cutShort(std::string_view held, bool paused);
  void decodeHeld(bool paused);
  /// Skips what `skipping_` names.
  SkipEnd skip(std::string_view held) const;
  Step decodeFront(std::string_view held, bool paused) const;
  Step decodeEscape(std::string_view held, bool paused) const;
  /// The control opened by the C1 control `code`, whose introducer is `start` bytes long.
  Step decodeC1(std::uint8_t code, std::string_view held, std::size_t start, bool paused) const;
  /// A control sequence whose body begins at `start`.
  static Step decodeCsi(std::string_view held, std::size_t start, bool paused);
  /// SS3 and what follows it from `start`; `alone` is what SS3 with no final byte comes to.
  static Step decodeSs3(std::string_view held, std::size_t start, bool paused,
                        std::optional<platform::Key> alone);
  Step decodeCharacter(std::string_view held, bool paused) const;

  Encoding encoding_;
  std::vector<std::pair<std::string, platform::Key>> terminalSequences_;
  std::string held_;
  Skipping skipping_ = Skipping::kNothing;
  std::deque<platform::Key> keys_;
};

}  // namespace terminal
