#include "print_cli/close_forms.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/code_page_437.h"
#include "platform/outside_text.h"

namespace print_cli {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

// "U+00D8", as a failure names the character.
std::string codePoint(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

// Each character of `utf8` is one that code page 437 has, and may be typed.
bool spelledInCodePage437(std::string_view utf8) {
  while (!utf8.empty()) {
    const platform::Utf8Front front = platform::utf8Front(utf8);
    if (front.kind != platform::Utf8Front::Kind::kCharacter ||
        !platform::typedCodePage437Of(front.character))
      return false;
    utf8.remove_prefix(front.length);
  }
  return true;
}

TEST(CloseForms, AreSpelledInCodePage437AndOnlyForCharactersItLacks) {
  for (char32_t character = 0; character <= kLastCodePoint; ++character) {
    const char* closeForm = closeFormOf(character);
    if (closeForm == nullptr)
      continue;
    EXPECT_FALSE(platform::typedCodePage437Of(character)) << codePoint(character);
    EXPECT_TRUE(spelledInCodePage437(closeForm)) << codePoint(character) << ": " << closeForm;
  }
}

// The letter that Unicode's compatibility decomposition gives, without its marks, worked out
// by ICU from Unicode's own data; none where that leaves a character code page 437 lacks.
std::optional<std::string> decomposedWithoutMarks(char32_t character) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decomposition = icu::Normalizer2::getNFKDInstance(status);
  const icu::UnicodeString decomposed =
      decomposition->normalize(icu::UnicodeString(static_cast<UChar32>(character)), status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 each = decomposed.char32At(i);
    if ((U_GET_GC_MASK(each) & U_GC_M_MASK) != 0)
      continue;
    if (!platform::typedCodePage437Of(static_cast<char32_t>(each)))
      return std::nullopt;
    kept.append(each);
  }
  std::string utf8;
  kept.toUTF8String(utf8);
  return utf8;
}

// Latin-1, Latin Extended-A and -B, Latin Extended Additional and the Latin ligatures (ﬁ, ﬂ):
// every letter that code page 437 lacks and that decomposes into characters it has is spelled
// so.
TEST(CloseForms, LatinLettersAreSpelledAsUnicodeDecomposesThemWithoutTheirMarks) {
  // A spacing accent is printed as the ASCII character that looks like it rather than as the
  // blank it decomposes to; the middle dot of Catalan's Ŀ is left out.
  const struct {
    char32_t character;
    const char* spelling;
  } byHand[] = {
      {0x00A8, "\""}, {0x00AF, "-"}, {0x00B4, "'"}, {0x00B8, ","}, {0x013F, "L"}, {0x0140, "l"},
  };
  std::size_t letters = 0;
  const struct {
    char32_t first;
    char32_t last;
  } blocks[] = {{0x00A0, 0x024F}, {0x1E00, 0x1EFF}, {0xFB00, 0xFB06}};
  for (const auto& block : blocks) {
    for (char32_t character = block.first; character <= block.last; ++character) {
      if (platform::typedCodePage437Of(character))
        continue;
      const std::optional<std::string> expected = decomposedWithoutMarks(character);
      if (!expected || expected->empty())
        continue;
      std::string spelling = *expected;
      for (const auto& exception : byHand) {
        if (exception.character == character)
          spelling = exception.spelling;
      }
      const char* closeForm = closeFormOf(character);
      ASSERT_NE(closeForm, nullptr) << codePoint(character);
      EXPECT_EQ(closeForm, spelling) << codePoint(character);
      ++letters;
    }
  }
  // Unicode's data reached the test: the Latin blocks hold hundreds of such letters.
  EXPECT_GT(letters, 400u);
}

}  // namespace
}  // namespace print_cli
