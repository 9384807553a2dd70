/*
 * Converts between UTF-8 text, Unicode characters and code page 437 bytes. One glyph table,
 * indexed by byte, gives the characters; the other direction searches a sorted table derived from
 * it at the first lookup, so a changed glyph reaches both. The text converters build on these
 * lookups but are not exact inverses: toCodePage437 passes characters below 128 through as they
 * are, while toUtf8 turns control bytes into their glyphs. utf8Front is a stricter decoder that
 * uses neither table and reports malformed and incomplete sequences.
 */
#include "platform/code_page_437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

// The glyphs of the IBM PC character set, byte by byte.
constexpr std::array<char32_t, 256> kGlyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Characters sorted for lookup; byte 0 and the second blank are left out so that a space
// is always byte 32. Alternative spellings that keyboards send are added.
struct ReverseTable {
  // Codes 1 to 255 give at most 255 entries and the added spellings three more, so 260 places
  // suffice. Only the first `size` are in use.
  std::array<std::pair<char32_t, std::uint8_t>, 256 + 4> entries{};
  std::size_t size = 0;
};

ReverseTable makeReverseTable() {
  ReverseTable table;
  for (int code = 1; code < 256; ++code) {
    // Code 32 is kept by its number; another code that shows an ordinary space would be skipped.
    // Byte 255 holds U+00A0, a different character, so it gets its own entry.
    if (code == 32 || kGlyphs[code] != U' ') {
      table.entries[table.size++] = {kGlyphs[code], static_cast<std::uint8_t>(code)};
    }
  }
  table.entries[table.size++] = {U'β', 225};  // beta, drawn as the sharp s
  table.entries[table.size++] = {U'\u2126', 234};  // ohm sign, drawn as omega
  table.entries[table.size++] = {U'\u03BC', 230};  // Greek mu, drawn as the micro sign
  // Sorts the filled part alone: the unused zero entries would otherwise move to the front and
  // push real ones past `size`.
  std::sort(table.entries.begin(), table.entries.begin() + table.size);
  return table;
}

const ReverseTable& reverseTable() {
  // Built at the first lookup; C++ runs this initialization once even when several threads arrive
  // together.
  static const ReverseTable table = makeReverseTable();
  return table;
}

}  // namespace

char32_t glyphOf(std::uint8_t code) { return kGlyphs[code]; }

std::optional<std::uint8_t> codePage437Of(char32_t character) {
  const ReverseTable& table = reverseTable();
  auto end = table.entries.begin() + table.size;
  // Code 0 sorts before every code in the table, so the search lands on the character's first
  // entry. A miss lands on a greater character or the end, hence both checks below.
  auto found = std::lower_bound(table.entries.begin(), end, std::pair<char32_t, std::uint8_t>{character, 0});
  if (found != end && found->first == character) return found->second;
  return std::nullopt;
}

std::optional<std::uint8_t> typedCodePage437Of(char32_t character) {
  std::optional<std::uint8_t> code = codePage437Of(character);
  if (!code || *code < 32 || *code == 127) return std::nullopt;
  return code;
}

std::string toCodePage437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte's high bits give the length; a byte that fits no pattern counts as one
    // character by itself. The mask below keeps the payload bits: for length 3 it is 0x0F, so E2
    // leaves 2.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      character = (character << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    // ASCII skips the table, so a newline stays byte 10 and NUL stays 0, which has no entry there.
    if (character < 0x80) {
      out.push_back(static_cast<char>(character));
    } else if (auto code = codePage437Of(character)) {
      out.push_back(static_cast<char>(*code));
    }
  }
  return out;
}

Utf8Front utf8Front(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The text must not be empty: its first byte is read without a check.
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return {Utf8Front::Kind::kCharacter, 1, lead};
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  // Leads 80 to C1 and F5 to FF start no well-formed character. The default result means malformed
  // with length 1, so a caller can step over one byte.
  if (length == 0)
    return {};
  // The second byte's range shuts out overlong forms (E0, F0), surrogates (ED) and codes
  // beyond U+10FFFF (F4).
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  char32_t character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    // Checked before each byte is read: E2 94 at the end of the text gives kCutShort with length
    // 2, while E2 41 is malformed.
    if (i >= text.size())
      return {Utf8Front::Kind::kCutShort, i, 0};
    const bool inRange = i == 1 ? byte(i) >= low && byte(i) <= high : (byte(i) & 0xC0) == 0x80;
    if (!inRange)
      return {};
    character = (character << 6) | (byte(i) & 0x3F);
  }
  return {Utf8Front::Kind::kCharacter, length, character};
}

void appendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out.push_back(static_cast<char>(character));
  } else if (character < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (character >> 6)));
    out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else if (character < 0x10000) {
    // U+2502 (│) becomes E2 94 82: its top 4 bits, then 6 and 6.
    out.push_back(static_cast<char>(0xE0 | (character >> 12)));
    out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (character >> 18)));
    out.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  }
}

std::string toUtf8(std::string_view codePage437) {
  std::string out;
  // Only a first guess: ASCII takes one byte and box-drawing glyphs three, and the string grows
  // when needed.
  out.reserve(codePage437.size() * 2);
  for (char byte : codePage437) appendUtf8(out, glyphOf(static_cast<std::uint8_t>(byte)));
  return out;
}

}  // namespace platform
