#include "print_cli/transliteration.h"

#include <gtest/gtest.h>

namespace print_cli {
namespace {

// The close forms are what a reader of the label takes for the same word; the expectations
// are written from the characters' meaning, not from the table.
TEST(SpellInCodePage437, GivesTheCloseFormOrLeavesTheCharacterOut) {
  const struct {
    const char* text;
    const char* spelled;
    bool changed;
  } cases[] = {
      {"Hex bolt M8", "Hex bolt M8", false},
      // é, ü, Æ, ß, ½, ° and the no-break space are characters of code page 437.
      {"Café Dübel Æ ß ½ 5°\u00A0C", "Café Dübel Æ ß ½ 5°\u00A0C", false},
      {"Ø-ring – 5 mm", "O-ring - 5 mm", true},
      {"Łódź", "Lódz", true},
      {"Œuvre “quoted” ‘single’ — …", "OEuvre \"quoted\" 'single' - ...", true},
      {"Škoda Ærø", "Skoda Æro", true},
      {"5 € × 3 ™", "5 EUR x 3 TM", true},
      // A letter and a combining mark that the code page has as one letter need no spelling;
      // with a mark it does not have on that letter, the letter is kept.
      {"e\u0301", "\u00E9", false},
      {"q\u0301", "q", true},
      // No close form: left out.
      {"漢字 A", " A", true},
      {"soft\u00ADhyphen", "softhyphen", true},
      // A glyph whose byte is a control (♪ is 13) would act as one: left out.
      {"♪A", "A", true},
      // Controls and bytes that are not UTF-8 are for the check to refuse.
      {"tab\there", "tab\there", false},
      {"Caf\xE9", "Caf\xE9", false},
      {"Ø\xE9", "O\xE9", true},
  };
  for (const auto& c : cases) {
    std::string spelled;
    EXPECT_EQ(spellInCodePage437(c.text, spelled), c.changed) << c.text;
    EXPECT_EQ(spelled, c.spelled) << c.text;
  }
}

}  // namespace
}  // namespace print_cli
