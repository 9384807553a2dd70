#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The character that code page 437 byte `code` shows on the PC screen; control bytes have
/// their glyphs (1 is ☺, 25 is ↓, 127 is ⌂) and 0 shows as a blank.
char32_t glyphOf(std::uint8_t code);

/// The code page 437 byte of a character, if the code page has it.
std::optional<std::uint8_t> codePage437Of(char32_t character);

/// The code page 437 byte that a typed character becomes, if the code page has it. The glyphs
/// of the control bytes (♪ is 13, ← is 27) give none: typed, they would act as Enter or Escape.
std::optional<std::uint8_t> typedCodePage437Of(char32_t character);

/// Code page 437 text from UTF-8 text written with the PC's glyphs ("╔═╗", "∙", "↓").
/// Characters the code page lacks are dropped.
std::string toCodePage437(std::string_view utf8);

/// UTF-8 text showing the glyphs of code page 437 bytes.
std::string toUtf8(std::string_view codePage437);

/// What the bytes at the front of a text hold as UTF-8: a well-formed character of `length`
/// bytes, the start of one cut short by the end of the text, or a malformed byte (a stray
/// continuation byte, an overlong form, a surrogate, a code beyond U+10FFFF) of length 1.
struct Utf8Front {
  enum class Kind { kCharacter, kCutShort, kMalformed };
  Kind kind = Kind::kMalformed;
  std::size_t length = 1;
  char32_t character = 0;
};
Utf8Front utf8Front(std::string_view text);

/// Appends the UTF-8 form of one character.
void appendUtf8(std::string& out, char32_t character);

}  // namespace platform
