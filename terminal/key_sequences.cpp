#include "terminal/key_sequences.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace terminal {

namespace {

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
      return platform::Key::character(13);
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

std::optional<platform::Key> numberedKey(std::string_view parameters, int modifierFromFinal) {
  std::optional<std::vector<int>> numbers = numbersOf(parameters);
  if (!numbers)
    return std::nullopt;
  int first = (*numbers)[0];
  auto found = std::find_if(kNumberedKeys.begin(), kNumberedKeys.end(),
                            [&](const NumberedKey& numbered) { return numbered.number == first; });
  if (found == kNumberedKeys.end())
    return std::nullopt;
  int modifier = modifierFromFinal != 0 ? modifierFromFinal
                 : numbers->size() > 1  ? (*numbers)[1]
                                        : 1;
  return withModifier(found->named, modifier);
}

}  // namespace

std::optional<platform::Key> csiKey(std::string_view parameters, char final) {
  constexpr int kCtrl = 5;
  switch (final) {
    case '~':
      return numberedKey(parameters, 0);
    case '^':  // rxvt: with Ctrl
    case '@':  // rxvt: with Ctrl and Shift
      return numberedKey(parameters, kCtrl);
    case 'Z':
      return platform::Key::scan(15);  // Shift+Tab
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1 to F4 in this form have no parameters: with them, R is also the cursor position
      // report a terminal sends when asked.
      return parameters.empty() ? withModifier(letterKey(final), 1) : std::nullopt;
    default: {
      std::optional<std::vector<int>> numbers = numbersOf(parameters);
      if (!numbers)
        return std::nullopt;
      return withModifier(letterKey(final), numbers->size() > 1 ? (*numbers)[1] : 1);
    }
  }
}

std::optional<platform::Key> rxvtShiftedKey(std::string_view parameters) {
  if (parameters.empty() || parameters.find(';') != std::string_view::npos)
    return std::nullopt;
  constexpr int kShift = 2;
  return numberedKey(parameters, kShift);
}

std::optional<platform::Key> ss3Key(int modifier, char final) {
  if (std::optional<platform::Key> keypad = keypadKey(final))
    return modifier <= 1 ? keypad : std::nullopt;
  return withModifier(letterKey(final), modifier);
}

std::optional<platform::Key> linuxConsoleFunctionKey(char final) {
  if (final >= 'A' && final <= 'E')
    return platform::Key::scan(static_cast<std::uint8_t>(platform::scan_codes::kF1 + final - 'A'));
  return std::nullopt;
}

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

std::optional<platform::Key> altKey(char character) {
  if (character >= 'a' && character <= 'z')
    return platform::Key::scan(kAltLetterScanCodes[character - 'a']);
  if (character >= 'A' && character <= 'Z')
    return platform::Key::scan(kAltLetterScanCodes[character - 'A']);
  if (character >= '0' && character <= '9')
    return platform::Key::scan(kAltDigitScanCodes[character - '0']);
  return std::nullopt;
}

}  // namespace terminal
