#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/code_page_437.h"

namespace terminal {

namespace {

constexpr char kEscape = '\x1B';
constexpr platform::Key kEscapeKey = platform::Key::character(27);
constexpr platform::Key kEnterKey = platform::Key::character(13);
constexpr platform::Key kBackspaceKey = platform::Key::character(8);
constexpr std::size_t kLongestSequence = 32;

// A key that an escape sequence names. Cursor and editing keys keep their code with Shift
// held, as on the PC; any other modifier makes a key the program does not know.
struct NamedKey {
  platform::Key key;
  bool shiftKeepsIt = false;
};

constexpr NamedKey editing(std::uint8_t scanCode) {
  return {platform::Key::scan(scanCode), true};
}
constexpr NamedKey function(std::uint8_t scanCode) {
  return {platform::Key::scan(scanCode), false};
}

// ESC [ n ~: the numbered keys of xterm, rxvt, tmux and the Linux console.
struct NumberedKey {
  int number;
  NamedKey named;
};
constexpr std::array<NumberedKey, 20> kNumberedKeys = {{
    {1, editing(platform::scan_codes::kHome)},  // tmux, Linux console
    {2, editing(platform::scan_codes::kInsert)},
    {3, editing(platform::scan_codes::kDelete)},
    {4, editing(platform::scan_codes::kEnd)},  // tmux, Linux console
    {5, editing(platform::scan_codes::kPageUp)},
    {6, editing(platform::scan_codes::kPageDown)},
    {7, editing(platform::scan_codes::kHome)},  // rxvt
    {8, editing(platform::scan_codes::kEnd)},   // rxvt
    {11, function(59)},                         // rxvt F1 to F4
    {12, function(60)},
    {13, function(61)},
    {14, function(62)},
    {15, function(63)},
    {17, function(64)},
    {18, function(65)},
    {19, function(66)},
    {20, function(67)},
    {21, function(68)},
    {23, function(platform::scan_codes::kF11)},
    {24, function(platform::scan_codes::kF12)},
}};

// The final byte of ESC [ ... X and of ESC O X for cursor keys and F1 to F4.
std::optional<NamedKey> letterKey(char final) {
  switch (final) {
    case 'A':
      return editing(platform::scan_codes::kUp);
    case 'B':
      return editing(platform::scan_codes::kDown);
    case 'C':
      return editing(platform::scan_codes::kRight);
    case 'D':
      return editing(platform::scan_codes::kLeft);
    case 'H':
      return editing(platform::scan_codes::kHome);
    case 'F':
      return editing(platform::scan_codes::kEnd);
    case 'P':
      return function(59);
    case 'Q':
      return function(60);
    case 'R':
      return function(61);
    case 'S':
      return function(62);
    default:
      return std::nullopt;
  }
}

// ESC O X from the numeric keypad in application mode: the characters on its keys.
std::optional<platform::Key> keypadKey(char final) {
  switch (final) {
    case 'M':
      return kEnterKey;
    case 'X':
      return platform::Key::character('=');
    case 'j':
      return platform::Key::character('*');
    case 'k':
      return platform::Key::character('+');
    case 'l':
      return platform::Key::character(',');
    case 'm':
      return platform::Key::character('-');
    case 'n':
      return platform::Key::character('.');
    case 'o':
      return platform::Key::character('/');
    default:
      if (final >= 'p' && final <= 'y')
        return platform::Key::character(static_cast<std::uint8_t>('0' + final - 'p'));
      return std::nullopt;
  }
}

// PC scan codes of Alt with a letter (A to Z) and with a digit (0 to 9).
constexpr std::array<std::uint8_t, 26> kAltLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
};
constexpr std::array<std::uint8_t, 10> kAltDigitScanCodes = {129, 120, 121, 122, 123,
                                                             124, 125, 126, 127, 128};

std::optional<platform::Key> altKey(char character) {
  if (character >= 'a' && character <= 'z')
    return platform::Key::scan(kAltLetterScanCodes[character - 'a']);
  if (character >= 'A' && character <= 'Z')
    return platform::Key::scan(kAltLetterScanCodes[character - 'A']);
  if (character >= '0' && character <= '9')
    return platform::Key::scan(kAltDigitScanCodes[character - '0']);
  return std::nullopt;
}

bool isParameterByte(char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool isFinalByte(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// The numbers of a parameter string "1;5"; empty fields are 0. Private forms ("?1") give none.
std::optional<std::vector<int>> numbersOf(std::string_view parameters) {
  std::vector<int> numbers{0};
  for (char byte : parameters) {
    if (byte == ';') {
      numbers.push_back(0);
    } else if (byte >= '0' && byte <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (byte - '0'), 10000);
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

// The key a sequence names with the xterm modifier number `modifier` (1 none, 2 Shift).
std::optional<platform::Key> withModifier(std::optional<NamedKey> named, int modifier) {
  if (!named)
    return std::nullopt;
  if (modifier <= 1 || (modifier == 2 && named->shiftKeepsIt))
    return named->key;
  return std::nullopt;
}

std::optional<platform::Key> csiKey(std::string_view parameters, char final) {
  std::optional<std::vector<int>> numbers = numbersOf(parameters);
  if (!numbers)
    return std::nullopt;
  int first = (*numbers)[0];
  int modifier = numbers->size() > 1 ? (*numbers)[1] : 1;
  switch (final) {
    case '~':
    case '$':    // rxvt: with Shift
    case '^':    // rxvt: with Ctrl
    case '@': {  // rxvt: with Ctrl and Shift
      auto found =
          std::find_if(kNumberedKeys.begin(), kNumberedKeys.end(),
                       [&](const NumberedKey& numbered) { return numbered.number == first; });
      if (found == kNumberedKeys.end())
        return std::nullopt;
      if (final == '$')
        modifier = 2;
      if (final == '^' || final == '@')
        modifier = 5;
      return withModifier(found->named, modifier);
    }
    case 'Z':
      return platform::Key::scan(15);  // Shift+Tab
    default:
      return withModifier(letterKey(final), modifier);
  }
}

// Alt with Enter, Backspace and Tab: the PC's own extended codes, which no screen acts on.
// Alt with any other control key has no code.
std::optional<platform::Key> altControlKey(char control) {
  switch (control) {
    case '\r':
    case '\n':
      return platform::Key::scan(28);
    case '\x7f':
    case '\x08':
      return platform::Key::scan(14);
    case '\t':
      return platform::Key::scan(165);
    default:
      return std::nullopt;
  }
}

// The second bytes of ESC ] (OSC), ESC P (DCS), ESC _ (APC) and ESC ^ (PM): control strings,
// which terminals send as replies to queries, never for a key.
bool opensControlString(char second) {
  return second == ']' || second == 'P' || second == '_' || second == '^';
}

std::optional<platform::Key> typedCharacter(char32_t character) {
  std::optional<std::uint8_t> code = platform::typedCodePage437Of(character);
  if (!code)
    return std::nullopt;
  return platform::Key::character(*code);
}

}  // namespace

void KeyDecoder::addSequence(std::string_view bytes, platform::Key key) {
  if (bytes.empty())
    return;
  terminalSequences_.emplace_back(bytes, key);
}

void KeyDecoder::feed(std::string_view bytes) {
  held_.append(bytes);
  decodeHeld(false);
}

void KeyDecoder::inputPaused() {
  decodeHeld(true);
}

std::optional<platform::Key> KeyDecoder::nextKey() {
  if (keys_.empty())
    return std::nullopt;
  platform::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

KeyDecoder::Step KeyDecoder::cutShort(std::string_view held, bool paused) {
  return paused ? Step{held.size(), std::nullopt} : Step{};
}

void KeyDecoder::decodeHeld(bool paused) {
  std::size_t start = 0;
  for (;;) {
    std::string_view rest = std::string_view(held_).substr(start);
    if (skipping_ != Skipping::kNothing) {
      auto [skipped, ended] = skip(rest);
      start += skipped;
      if (!ended && !paused)
        break;
      skipping_ = Skipping::kNothing;
      if (!ended) {  // cut short: what is held of its terminator goes with it
        start = held_.size();
        break;
      }
      continue;
    }
    if (rest.empty())
      break;
    Step step = decodeFront(rest, paused);
    if (step.consumed == 0)
      break;
    if (step.key)
      keys_.push_back(*step.key);
    skipping_ = step.skipsAfter;
    start += step.consumed;
  }
  held_.erase(0, start);
}

std::pair<std::size_t, bool> KeyDecoder::skip(std::string_view held) const {
  if (skipping_ == Skipping::kSequenceRest) {
    for (std::size_t at = 0; at < held.size(); ++at) {
      if (isFinalByte(held[at]))
        return {at + 1, true};
      if (held[at] < 0x20 || held[at] > 0x3F)
        return {at, true};  // broken off: the byte starts what follows
    }
    return {held.size(), false};
  }
  for (std::size_t at = 0; at < held.size(); ++at) {
    char byte = held[at];
    // BEL ends an OSC string in xterm's way; CAN and SUB cancel any string.
    if (byte == '\x07' || byte == '\x18' || byte == '\x1A')
      return {at + 1, true};
    if (byte == kEscape) {
      if (at + 1 == held.size())
        return {at, false};  // perhaps the string terminator, ESC backslash
      // ESC backslash ends the string; an ESC with anything else breaks it off and starts
      // what follows.
      return {held[at + 1] == '\\' ? at + 2 : at, true};
    }
  }
  return {held.size(), false};
}

KeyDecoder::Step KeyDecoder::decodeFront(std::string_view held, bool paused) const {
  if (held[0] == kEscape)
    return decodeEscape(held, paused);
  return decodeCharacter(held, paused);
}

KeyDecoder::Step KeyDecoder::decodeEscape(std::string_view held, bool paused) const {
  for (const auto& [sequence, key] : terminalSequences_) {
    if (held.starts_with(sequence))
      return {sequence.size(), key};
    if (!paused && std::string_view(sequence).starts_with(held))
      return {};
  }
  if (held.size() == 1)
    return paused ? Step{1, kEscapeKey} : Step{};
  char second = held[1];
  if (second == '[') {
    if (held.size() == 2 && paused)
      return {2, std::nullopt};  // Alt+[ has no code
    return decodeCsi(held, paused);
  }
  if (second == 'O')
    return decodeSs3(held, paused);
  // Alone before a pause, the opener of a control string is Alt with its character.
  if (opensControlString(second)) {
    if (held.size() == 2)
      return paused ? Step{2, altKey(second)} : Step{};
    return {2, std::nullopt, Skipping::kControlString};
  }
  if (second == kEscape)
    return {1, kEscapeKey};
  if (static_cast<unsigned char>(second) >= 0x80) {
    Step character = decodeCharacter(held.substr(1), paused);
    if (character.consumed == 0)
      return {};
    return {1 + character.consumed, std::nullopt};  // Alt with a character beyond ASCII
  }
  if (second < 0x20 || second == 0x7F)
    return {2, altControlKey(second)};
  return {2, altKey(second)};
}

KeyDecoder::Step KeyDecoder::decodeCsi(std::string_view held, bool paused) const {
  if (held.size() < 3)
    return cutShort(held, paused);
  if (held[2] == 'M') {  // an X10 mouse report: ESC [ M and three bytes of any value
    constexpr std::size_t kMouseReport = 6;
    return held.size() < kMouseReport ? cutShort(held, paused) : Step{kMouseReport, std::nullopt};
  }
  if (held[2] == '[') {  // Linux console F1 to F5: ESC [ [ A to ESC [ [ E
    if (held.size() < 4)
      return cutShort(held, paused);
    if (held[3] >= 'A' && held[3] <= 'E')
      return {4, platform::Key::scan(static_cast<std::uint8_t>(59 + held[3] - 'A'))};
    return {4, std::nullopt};
  }
  std::size_t end = 2;
  while (end < held.size() && isParameterByte(held[end]))
    ++end;
  std::size_t parametersEnd = end;
  // rxvt ends a Shift key with '$', which elsewhere would be an intermediate byte.
  if (end < held.size() && held[end] != '$') {
    while (end < held.size() && held[end] >= 0x20 && held[end] <= 0x2F)
      ++end;
  }
  if (end >= held.size()) {
    if (held.size() > kLongestSequence)
      return {held.size(), std::nullopt, Skipping::kSequenceRest};
    return cutShort(held, paused);
  }
  char final = held[end];
  if (!isFinalByte(final) && final != '$')
    return {end, std::nullopt};  // broken off
  if (end != parametersEnd)
    return {end + 1, std::nullopt};
  return {end + 1, csiKey(held.substr(2, parametersEnd - 2), final)};
}

KeyDecoder::Step KeyDecoder::decodeSs3(std::string_view held, bool paused) const {
  constexpr platform::Key kAltO = platform::Key::scan(24);
  if (held.size() == 2)
    return paused ? Step{2, kAltO} : Step{};
  std::size_t end = 2;
  int modifier = 0;
  while (end < held.size() && held[end] >= '0' && held[end] <= '9') {
    modifier = std::min(modifier * 10 + (held[end++] - '0'), 10000);
  }
  if (end >= held.size()) {
    if (held.size() > kLongestSequence)
      return {held.size(), std::nullopt, Skipping::kSequenceRest};
    return cutShort(held, paused);
  }
  char final = held[end];
  if (!isFinalByte(final))
    return end == 2 ? Step{2, kAltO} : Step{end, std::nullopt};
  if (std::optional<platform::Key> keypad = keypadKey(final)) {
    return {end + 1, modifier <= 1 ? keypad : std::nullopt};
  }
  return {end + 1, withModifier(letterKey(final), modifier)};
}

KeyDecoder::Step KeyDecoder::decodeCharacter(std::string_view held, bool paused) const {
  unsigned char lead = static_cast<unsigned char>(held[0]);
  if (lead == 0x7F || lead == 0x08)
    return {1, kBackspaceKey};
  if (lead == '\r' || lead == '\n')
    return {1, kEnterKey};
  if (lead == 0)
    return {1, std::nullopt};
  if (lead < 0x80)
    return {1, platform::Key::character(lead)};
  switch (encoding_) {
    case Encoding::kLatin1:
      return {1, typedCharacter(lead)};
    case Encoding::kAscii:
      return {1, std::nullopt};
    case Encoding::kUtf8:
      break;
  }
  platform::Utf8Front front = platform::utf8Front(held);
  switch (front.kind) {
    case platform::Utf8Front::Kind::kCutShort:
      return cutShort(held, paused);
    case platform::Utf8Front::Kind::kMalformed:
      return {1, std::nullopt};
    case platform::Utf8Front::Kind::kCharacter:
      break;
  }
  return {front.length, typedCharacter(front.character)};
}

}  // namespace terminal
