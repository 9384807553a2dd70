#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

/// Turns the bytes a terminal sends for keys into PC keys: the escape sequences of xterm,
/// tmux, rxvt and the Linux console, Alt with a letter or digit, and UTF-8 (or Latin-1)
/// characters as code page 437 bytes. Bytes may arrive in pieces of any size; a sequence cut
/// short is held until the rest arrives. Only a pause in the input tells a lone Escape from
/// the start of a sequence, so the reader reports pauses.
class KeyDecoder {
 public:
  enum class Encoding { kUtf8, kLatin1 };

  explicit KeyDecoder(Encoding encoding = Encoding::kUtf8) : encoding_(encoding) {}

  /// A sequence the terminal's description names for a key, decoded ahead of the built-in ones.
  void addSequence(std::string_view bytes, Key key);

  void feed(std::string_view bytes);
  /// The input has paused: held bytes that a pause decides (a lone Escape) become keys.
  void inputPaused();
  /// True while held bytes wait for a pause to decide them.
  bool awaitsPause() const;

  std::optional<Key> nextKey();
  bool hasKey() const { return !keys_.empty(); }

 private:
  // What the bytes at the front of the held input come to: `consumed` bytes taken, with or
  // without a key; nothing taken means the bytes so far are the start of something longer.
  struct Step {
    std::size_t consumed = 0;
    std::optional<Key> key;
  };

  void decodeHeld(bool paused);
  Step decodeFront(std::string_view held, bool paused) const;
  Step decodeEscape(std::string_view held, bool paused) const;
  Step decodeCsi(std::string_view held) const;
  Step decodeSs3(std::string_view held, bool paused) const;
  Step decodeCharacter(std::string_view held) const;

  Encoding encoding_;
  std::vector<std::pair<std::string, Key>> terminalSequences_;
  std::string held_;
  std::deque<Key> keys_;
};

}  // namespace platform
