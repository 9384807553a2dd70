#include "platform/outside_text.h"

#include "platform/code_page_437.h"

namespace platform {

namespace {

void appendEscaped(std::string& shown, unsigned char byte) {
  if (byte == 0x1B) {
    shown += "\\e";
    return;
  }
  constexpr char kHexDigits[] = "0123456789abcdef";
  shown += "\\x";
  shown += kHexDigits[byte >> 4];
  shown += kHexDigits[byte & 15];
}

// The invisible format characters, which a terminal does not show but obeys or lets change
// what is shown around them: bidirectional controls (the right-to-left override among them),
// zero-width characters, the line and paragraph separators, the byte order mark, tags.
struct CharacterRange {
  char32_t first;
  char32_t last;
};
constexpr CharacterRange kInvisibleFormatCharacters[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero-width space, non-joiner, joiner; left-to-right, right-to-left mark
    {0x2028, 0x202E},    // line and paragraph separators; embeddings, overrides, their end
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // isolates and their end, deprecated format characters
    {0xFEFF, 0xFEFF},    // byte order mark, zero-width no-break space
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
};

bool isInvisibleFormatCharacter(char32_t character) {
  for (const CharacterRange& range : kInvisibleFormatCharacters) {
    if (character >= range.first && character <= range.last)
      return true;
  }
  return false;
}

}  // namespace

std::string escapeControlBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    Utf8Front front = utf8Front(text.substr(at));
    // Below 32, 127, and 128 to 159: the C0 and C1 controls, which a terminal obeys.
    bool control = front.character < 0x20 || (front.character >= 0x7F && front.character < 0xA0);
    if (front.kind != Utf8Front::Kind::kCharacter || control) {
      appendEscaped(shown, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (isInvisibleFormatCharacter(front.character)) {
      for (std::size_t end = at + front.length; at < end; ++at)
        appendEscaped(shown, static_cast<unsigned char>(text[at]));
      continue;
    }
    shown += text.substr(at, front.length);
    at += front.length;
  }
  return shown;
}

}  // namespace platform
