#include "print_cli/composed_letters.h"

#include <optional>

#include "platform/code_page_437.h"

namespace print_cli {

namespace {

struct ComposedLetter {
  char32_t letter;
  char32_t base;
  char32_t mark;
};

// The letters of code page 437 that Unicode decomposes into a base letter and one combining
// mark, by code point.
// clang-format off
constexpr ComposedLetter kComposedLetters[] = {
    {0x00C4, U'A', 0x0308},  // Ä
    {0x00C5, U'A', 0x030A},  // Å
    {0x00C7, U'C', 0x0327},  // Ç
    {0x00C9, U'E', 0x0301},  // É
    {0x00D1, U'N', 0x0303},  // Ñ
    {0x00D6, U'O', 0x0308},  // Ö
    {0x00DC, U'U', 0x0308},  // Ü
    {0x00E0, U'a', 0x0300},  // à
    {0x00E1, U'a', 0x0301},  // á
    {0x00E2, U'a', 0x0302},  // â
    {0x00E4, U'a', 0x0308},  // ä
    {0x00E5, U'a', 0x030A},  // å
    {0x00E7, U'c', 0x0327},  // ç
    {0x00E8, U'e', 0x0300},  // è
    {0x00E9, U'e', 0x0301},  // é
    {0x00EA, U'e', 0x0302},  // ê
    {0x00EB, U'e', 0x0308},  // ë
    {0x00EC, U'i', 0x0300},  // ì
    {0x00ED, U'i', 0x0301},  // í
    {0x00EE, U'i', 0x0302},  // î
    {0x00EF, U'i', 0x0308},  // ï
    {0x00F1, U'n', 0x0303},  // ñ
    {0x00F2, U'o', 0x0300},  // ò
    {0x00F3, U'o', 0x0301},  // ó
    {0x00F4, U'o', 0x0302},  // ô
    {0x00F6, U'o', 0x0308},  // ö
    {0x00F9, U'u', 0x0300},  // ù
    {0x00FA, U'u', 0x0301},  // ú
    {0x00FB, U'u', 0x0302},  // û
    {0x00FC, U'u', 0x0308},  // ü
    {0x00FF, U'y', 0x0308},  // ÿ
};
// clang-format on

// The grave and acute tone marks are the same marks as grave and acute, to Unicode.
constexpr char32_t kGraveToneMark = 0x0340;
constexpr char32_t kAcuteToneMark = 0x0341;
constexpr char32_t kGrave = 0x0300;
constexpr char32_t kAcute = 0x0301;

std::optional<char32_t> composedLetter(char32_t base, char32_t mark) {
  if (mark == kGraveToneMark)
    mark = kGrave;
  else if (mark == kAcuteToneMark)
    mark = kAcute;
  for (const ComposedLetter& composed : kComposedLetters) {
    if (composed.base == base && composed.mark == mark)
      return composed.letter;
  }
  return std::nullopt;
}

}  // namespace

std::string composedForCodePage437(std::string_view utf8) {
  std::string composed;
  // The character written last and where it starts, while a mark may still join it.
  std::optional<char32_t> last;
  std::size_t lastAt = 0;
  while (!utf8.empty()) {
    const platform::Utf8Front front = platform::utf8Front(utf8);
    const std::string_view bytes = utf8.substr(0, front.length);
    utf8.remove_prefix(front.length);
    if (front.kind != platform::Utf8Front::Kind::kCharacter) {
      composed += bytes;
      last.reset();
      continue;
    }
    if (last) {
      if (const std::optional<char32_t> letter = composedLetter(*last, front.character)) {
        composed.erase(lastAt);
        platform::appendUtf8(composed, *letter);
        last.reset();
        continue;
      }
    }
    lastAt = composed.size();
    composed += bytes;
    last = front.character;
  }
  return composed;
}

}  // namespace print_cli
