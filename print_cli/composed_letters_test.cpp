#include "print_cli/composed_letters.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>

#include "platform/code_page_437.h"

namespace print_cli {
namespace {

std::string utf8Of(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

// Every printable ASCII character with every combining diacritical mark after it composes as
// Unicode's NFC composes it where that gives one letter of code page 437, and stays as it is
// everywhere else; and every letter of the code page that Unicode decomposes into such a pair
// is composed back from it.
TEST(ComposedLetters, AreUnicodesCanonicalCompositionsIntoCodePage437) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (UChar32 base = 0x20; base < 0x7F; ++base) {
    for (UChar32 mark = 0x0300; mark <= 0x036F; ++mark) {
      const icu::UnicodeString pair = icu::UnicodeString(base).append(mark);
      const icu::UnicodeString composed = nfc->normalize(pair, status);
      const bool oneLetter = composed.countChar32() == 1 &&
                             platform::codePage437Of(static_cast<char32_t>(composed.char32At(0)));
      EXPECT_EQ(composedForCodePage437(utf8Of(pair)), utf8Of(oneLetter ? composed : pair))
          << "U+" << std::hex << base << " U+" << mark;
    }
  }
  int decomposedLetters = 0;
  for (UChar32 letter = 0x80; letter <= 0xFFFF; ++letter) {
    if (!platform::codePage437Of(static_cast<char32_t>(letter)))
      continue;
    const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(letter), status);
    if (decomposed.countChar32() != 2)
      continue;
    ++decomposedLetters;
    EXPECT_EQ(composedForCodePage437(utf8Of(decomposed)), utf8Of(icu::UnicodeString(letter)))
        << "U+" << std::hex << letter;
  }
  EXPECT_GT(decomposedLetters, 0) << "ICU decomposed no letter of the code page";
  ASSERT_TRUE(U_SUCCESS(status));
}

TEST(ComposedLetters, LeaveTheRestOfTheTextAsItIs) {
  const struct {
    std::string given;
    std::string composed;
  } cases[] = {
      {"Cafe\xCC\x81 au lait", "Caf\xC3\xA9 au lait"},
      {"e\xCC\x81\xCC\x81", "\xC3\xA9\xCC\x81"},  // one mark joins the letter, the next stays
      {"\xCC\x81"
       "e",
       "\xCC\x81"
       "e"},  // a mark with no letter before it
      {"\xFF"
       "e\xCC\x81",
       "\xFF\xC3\xA9"},                                  // a byte that is not UTF-8 stays
      {"\xE2\x82\xAC\xCC\x81", "\xE2\x82\xAC\xCC\x81"},  // € has no accented form
  };
  for (const auto& c : cases)
    EXPECT_EQ(composedForCodePage437(c.given), c.composed) << c.given;
}

}  // namespace
}  // namespace print_cli
