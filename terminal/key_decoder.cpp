#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/code_page_437.h"

namespace platform {

namespace {

constexpr char kEscape = '\x1B';
constexpr Key kEscapeKey = Key::character(27);
constexpr Key kEnterKey = Key::character(13);
constexpr Key kBackspaceKey = Key::character(8);
constexpr std::size_t kLongestSequence = 32;

// A key that an escape sequence names. Cursor and editing keys keep their code with Shift
// held, as on the PC; any other modifier makes a key the program does not know.
struct NamedKey {
  Key key;
  bool shiftKeepsIt = false;
};

constexpr NamedKey editing(std::uint8_t scanCode) {
  return {Key::scan(scanCode), true};
}
constexpr NamedKey function(std::uint8_t scanCode) {
  return {Key::scan(scanCode), false};
}

// ESC [ n ~: the numbered keys of xterm, rxvt, tmux and the Linux console.
struct NumberedKey {
  int number;
  NamedKey named;
};
constexpr std::array<NumberedKey, 20> kNumberedKeys = {{
    {1, editing(scan_codes::kHome)},  // tmux, Linux console
    {2, editing(scan_codes::kInsert)},
    {3, editing(scan_codes::kDelete)},
    {4, editing(scan_codes::kEnd)},  // tmux, Linux console
    {5, editing(scan_codes::kPageUp)},
    {6, editing(scan_codes::kPageDown)},
    {7, editing(scan_codes::kHome)},  // rxvt
    {8, editing(scan_codes::kEnd)},   // rxvt
    {11, function(59)},               // rxvt F1 to F4
    {12, function(60)},
    {13, function(61)},
    {14, function(62)},
    {15, function(63)},
    {17, function(64)},
    {18, function(65)},
    {19, function(66)},
    {20, function(67)},
    {21, function(68)},
    {23, function(scan_codes::kF11)},
    {24, function(scan_codes::kF12)},
}};

// The final byte of ESC [ ... X and of ESC O X for cursor keys and F1 to F4.
std::optional<NamedKey> letterKey(char final) {
  switch (final) {
    case 'A':
      return editing(scan_codes::kUp);
    case 'B':
      return editing(scan_codes::kDown);
    case 'C':
      return editing(scan_codes::kRight);
    case 'D':
      return editing(scan_codes::kLeft);
    case 'H':
      return editing(scan_codes::kHome);
    case 'F':
      return editing(scan_codes::kEnd);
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
std::optional<Key> keypadKey(char final) {
  switch (final) {
    case 'M':
      return kEnterKey;
    case 'X':
      return Key::character('=');
    case 'j':
      return Key::character('*');
    case 'k':
      return Key::character('+');
    case 'l':
      return Key::character(',');
    case 'm':
      return Key::character('-');
    case 'n':
      return Key::character('.');
    case 'o':
      return Key::character('/');
    default:
      if (final >= 'p' && final <= 'y')
        return Key::character(static_cast<std::uint8_t>('0' + final - 'p'));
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

std::optional<Key> altKey(char character) {
  if (character >= 'a' && character <= 'z')
    return Key::scan(kAltLetterScanCodes[character - 'a']);
  if (character >= 'A' && character <= 'Z')
    return Key::scan(kAltLetterScanCodes[character - 'A']);
  if (character >= '0' && character <= '9')
    return Key::scan(kAltDigitScanCodes[character - '0']);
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
std::optional<Key> withModifier(std::optional<NamedKey> named, int modifier) {
  if (!named)
    return std::nullopt;
  if (modifier <= 1 || (modifier == 2 && named->shiftKeepsIt))
    return named->key;
  return std::nullopt;
}

std::optional<Key> csiKey(std::string_view parameters, char final) {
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
      return Key::scan(15);  // Shift+Tab
    default:
      return withModifier(letterKey(final), modifier);
  }
}

// Length of the UTF-8 sequence that starts with `lead`, 0 for a byte that cannot start one.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 0;
}

// A typed character as a code page 437 byte. The glyphs of the control bytes (♪ is 13, ← is
// 27) are dropped: typed, they would act as Enter or Escape.
std::optional<Key> typedCharacter(char32_t character) {
  std::optional<std::uint8_t> code = codePage437Of(character);
  if (!code || *code < 32 || *code == 127)
    return std::nullopt;
  return Key::character(*code);
}

}  // namespace

void KeyDecoder::addSequence(std::string_view bytes, Key key) {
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

bool KeyDecoder::awaitsPause() const {
  return !held_.empty() && decodeFront(held_, true).consumed > 0;
}

std::optional<Key> KeyDecoder::nextKey() {
  if (keys_.empty())
    return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::decodeHeld(bool paused) {
  std::size_t start = 0;
  while (start < held_.size()) {
    Step step = decodeFront(std::string_view(held_).substr(start), paused);
    if (step.consumed == 0)
      break;
    if (step.key)
      keys_.push_back(*step.key);
    start += step.consumed;
  }
  held_.erase(0, start);
}

KeyDecoder::Step KeyDecoder::decodeFront(std::string_view held, bool paused) const {
  if (held[0] == kEscape)
    return decodeEscape(held, paused);
  return decodeCharacter(held);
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
    return decodeCsi(held);
  }
  if (second == 'O')
    return decodeSs3(held, paused);
  if (second == kEscape)
    return {1, kEscapeKey};
  if (static_cast<unsigned char>(second) >= 0x80) {
    Step character = decodeCharacter(held.substr(1));
    if (character.consumed == 0)
      return {};
    return {1 + character.consumed, std::nullopt};  // Alt with a character beyond ASCII
  }
  if (second < 0x20 || second == 0x7F)
    return {1, kEscapeKey};
  return {2, altKey(second)};
}

KeyDecoder::Step KeyDecoder::decodeCsi(std::string_view held) const {
  if (held.size() < 3)
    return {};
  if (held[2] == '[') {  // Linux console F1 to F5: ESC [ [ A to ESC [ [ E
    if (held.size() < 4)
      return {};
    if (held[3] >= 'A' && held[3] <= 'E')
      return {4, Key::scan(static_cast<std::uint8_t>(59 + held[3] - 'A'))};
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
    return held.size() > kLongestSequence ? Step{held.size(), std::nullopt} : Step{};
  }
  char final = held[end];
  if (!isFinalByte(final) && final != '$')
    return {end, std::nullopt};  // broken off
  if (end != parametersEnd)
    return {end + 1, std::nullopt};
  return {end + 1, csiKey(held.substr(2, parametersEnd - 2), final)};
}

KeyDecoder::Step KeyDecoder::decodeSs3(std::string_view held, bool paused) const {
  constexpr Key kAltO = Key::scan(24);
  if (held.size() == 2)
    return paused ? Step{2, kAltO} : Step{};
  std::size_t end = 2;
  int modifier = 0;
  while (end < held.size() && held[end] >= '0' && held[end] <= '9') {
    modifier = std::min(modifier * 10 + (held[end++] - '0'), 10000);
  }
  if (end >= held.size()) {
    return held.size() > kLongestSequence ? Step{held.size(), std::nullopt} : Step{};
  }
  char final = held[end];
  if (!isFinalByte(final))
    return end == 2 ? Step{2, kAltO} : Step{end, std::nullopt};
  if (std::optional<Key> keypad = keypadKey(final)) {
    return {end + 1, modifier <= 1 ? keypad : std::nullopt};
  }
  return {end + 1, withModifier(letterKey(final), modifier)};
}

KeyDecoder::Step KeyDecoder::decodeCharacter(std::string_view held) const {
  unsigned char lead = static_cast<unsigned char>(held[0]);
  if (lead == 0x7F || lead == 0x08)
    return {1, kBackspaceKey};
  if (lead == '\r' || lead == '\n')
    return {1, kEnterKey};
  if (lead == 0)
    return {1, std::nullopt};
  if (lead < 0x80)
    return {1, Key::character(lead)};
  if (encoding_ == Encoding::kLatin1)
    return {1, typedCharacter(lead)};
  std::size_t length = utf8Length(lead);
  if (length == 0)
    return {1, std::nullopt};
  char32_t character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= held.size())
      return {};
    unsigned char next = static_cast<unsigned char>(held[i]);
    if ((next & 0xC0) != 0x80)
      return {1, std::nullopt};
    character = (character << 6) | (next & 0x3F);
  }
  return {length, typedCharacter(character)};
}

}  // namespace platform
