/*
 * Checks the value lookup first, then the sum and the modulus on plain strings, and last the whole
 * step on a TestPlatform screen. Expected texts are written as UTF-8 glyphs and converted to code
 * page 437, where each character is one byte and so one screen cell. Each screen test draws its
 * own MessageField and reads the screen back after the call, so no state passes from one test to
 * the next.
 */
#include "code39/check_characters.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page_437.h"
#include "testing/test_platform.h"

namespace code39 {
namespace {

using menus::CheckCharacterMethod;

// The check-character functions use only the pointers that loadCheckCharacterSet sets; the pattern
// table is loaded first to follow the start-up order.
SymbologyTables loadedTables() {
  SymbologyTables tables;
  loadPatternTable(tables);
  loadCheckCharacterSet(tables);
  return tables;
}

TEST(CheckValueOf, FindsEveryCharacterOfTheSetAndNothingElse) {
  SymbologyTables tables = loadedTables();
  // After conversion "∙" is the single byte 249, so an index in this string equals the character's
  // value, 38 for the space mark.
  const std::string set = platform::toCodePage437("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.∙$/+%");
  for (int code = 0; code < 256; ++code) {
    std::size_t position = set.find(static_cast<char>(code));
    std::optional<int> value = checkValueOf(tables, static_cast<std::uint8_t>(code));
    if (position == std::string::npos) {
      EXPECT_FALSE(value) << code;
    } else {
      EXPECT_EQ(value, static_cast<int>(position)) << code;
    }
  }
}

struct CheckCase {
  const char* text;  // glyphs, "∙" for a typed space
  CheckCharacterMethod method;
  const char* expected;  // glyph of the check character; "" for the illegal-character outcome
};

// The two "12345" rows: 1 + 2 + 3 + 4 + 5 = 15, "F"; weighted 5 × 1 + 4 × 2 + 3 × 3 + 2 × 4 + 1 ×
// 5 = 35, "Z". In the rows that expect "", a plain blank and lower-case letters are illegal, as
// checkValueOf folds neither.
const CheckCase kCheckCases[] = {
    {"CODE39", CheckCharacterMethod::kModulus43, "W"},          // sum 75
    {"CODE39", CheckCharacterMethod::kWeightedModulus43, "0"},  // sum 301
    {"ABC", CheckCharacterMethod::kModulus43, "X"},             // sum 33
    {"ABC", CheckCharacterMethod::kWeightedModulus43, "L"},     // sum 64
    {"A∙B", CheckCharacterMethod::kModulus43, "G"},             // sum 59
    {"A∙B", CheckCharacterMethod::kWeightedModulus43, "V"},     // sum 117
    {"12345", CheckCharacterMethod::kModulus43, "F"},
    {"12345", CheckCharacterMethod::kWeightedModulus43, "Z"},
    {"0", CheckCharacterMethod::kModulus43, "0"},
    {"0", CheckCharacterMethod::kWeightedModulus43, "0"},
    {"1%", CheckCharacterMethod::kModulus43, "0"},          // 1 + 42 = 43
    {"1+", CheckCharacterMethod::kWeightedModulus43, "0"},  // 2 × 1 + 41 = 43
    {"1+", CheckCharacterMethod::kModulus43, "%"},          // 42
    {"Z3", CheckCharacterMethod::kModulus43, "∙"},          // 35 + 3 = 38, the space
    // 42 × (1 + ... + 49) = 51,450, past 16 bits; 42 ≡ −1 and 1,225 ≡ 21, so −21 ≡ 22: "M".
    {"%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%", CheckCharacterMethod::kWeightedModulus43,
     "M"},
    // 49 × 42 ≡ −49 ≡ 37.
    {"%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%", CheckCharacterMethod::kModulus43, "."},
    {"AB*", CheckCharacterMethod::kModulus43, ""},
    {"A B", CheckCharacterMethod::kModulus43, ""},
    {" AB", CheckCharacterMethod::kWeightedModulus43, ""},
    {"abc", CheckCharacterMethod::kModulus43, ""},
    {"A#", CheckCharacterMethod::kWeightedModulus43, ""},
};

TEST(ComputeCheckCharacter, GivesTheCharacterOfEachMethod) {
  SymbologyTables tables = loadedTables();
  for (const CheckCase& c : kCheckCases) {
    std::optional<std::uint8_t> got =
        computeCheckCharacter(tables, platform::toCodePage437(c.text), c.method);
    // An empty string stands for no result and cannot equal a glyph; toUtf8 makes 249 comparable
    // with "∙".
    std::string gotGlyph = got ? platform::toUtf8(std::string(1, static_cast<char>(*got))) : "";
    EXPECT_EQ(gotGlyph, c.expected) << c.text << " method " << static_cast<int>(c.method);
  }
}

// The entry screen's message field as the operator left it: row 8 from column 26 in the field's
// colours, which are still current when the entry screen asks for the check character.
struct MessageField {
  explicit MessageField(std::string_view glyphs) { show(glyphs, kMessageFirstColumn); }
  void show(std::string_view glyphs, int firstColumn) {
    machine.screen().setColours(14, 5, 1);
    machine.screen().locate(kMessageRow, firstColumn);
    machine.screen().write(platform::toCodePage437(glyphs));
  }
  // Row 8 as code page 437.
  std::string row() {
    std::string row;
    // The whole row is read, not just the field, so a character written anywhere else on it fails
    // the comparison.
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      row.push_back(static_cast<char>(machine.screen().characterAt(kMessageRow, column)));
    }
    return row;
  }

  platform::TestPlatform machine;
};

std::string rowWith(std::string_view glyphs) {
  // Converted before padding, so that resize counts cells, not UTF-8 bytes.
  std::string row = std::string(kMessageFirstColumn - 1, ' ') + platform::toCodePage437(glyphs);
  row.resize(platform::kScreenColumns, ' ');
  return row;
}

TEST(AppendCheckCharacter, ShowsTheCharacterRightAfterTheMessageInTheFieldColours) {
  SymbologyTables tables = loadedTables();
  struct Case {
    const char* message;
    CheckCharacterMethod method;
    const char* shown;
  } cases[] = {
      {"ABC", CheckCharacterMethod::kModulus43, "ABCX"},
      {"ABC", CheckCharacterMethod::kWeightedModulus43, "ABCL"},
      {"A∙B", CheckCharacterMethod::kModulus43, "A∙BG"},
      {"Z3", CheckCharacterMethod::kModulus43, "Z3∙"},
      {"∙A", CheckCharacterMethod::kModulus43, "∙A5"},  // a typed space in front: 38 + 10 = 48
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MessageField field(c.message);
    // The colours change after the message is drawn, so the attribute check below can tell the
    // current colours from those of the message.
    field.machine.screen().setColours(12, 3, 1);
    EXPECT_EQ(appendCheckCharacter(field.machine, tables, c.method),
              CheckCharacterOutcome::kCompleted);
    EXPECT_EQ(field.row(), rowWith(c.shown));
    // "A∙B" is five bytes of UTF-8 but three cells, so the converted size gives column 26 + 3 =
    // 29.
    int checkColumn =
        kMessageFirstColumn + static_cast<int>(platform::toCodePage437(c.message).size());
    EXPECT_EQ(field.machine.screen().cell(kMessageRow, checkColumn).attribute,
              platform::makeAttribute(12, 3));
  }
}

TEST(AppendCheckCharacter, AFullFieldPutsTheCharacterInColumn75) {
  SymbologyTables tables = loadedTables();
  // Fills columns 26 to 74, leaving no blank to trim.
  MessageField field(std::string(49, '%'));
  EXPECT_EQ(appendCheckCharacter(field.machine, tables, CheckCharacterMethod::kWeightedModulus43),
            CheckCharacterOutcome::kCompleted);
  EXPECT_EQ(field.row(), rowWith(std::string(49, '%') + "M"));
  EXPECT_EQ(field.machine.screen().characterAt(kMessageRow, 75), 'M');
}

TEST(AppendCheckCharacter, ReadsOnlyTheFieldColumns) {
  SymbologyTables tables = loadedTables();
  MessageField field("ABC");
  // This glyph is outside the set, so reading column 25 as well would give kIllegalCharacter.
  field.show("║", kMessageFirstColumn - 1);
  EXPECT_EQ(appendCheckCharacter(field.machine, tables, CheckCharacterMethod::kModulus43),
            CheckCharacterOutcome::kCompleted);
  EXPECT_EQ(field.machine.screen().characterAt(kMessageRow, 29), 'X');
}

// Without the early return for an empty field the sum would be 0 and a "0" would appear in column
// 26.
TEST(AppendCheckCharacter, AnEmptyFieldShowsNothing) {
  SymbologyTables tables = loadedTables();
  MessageField field("");
  // A separate object, not a reference, so a later write to the row shows as a difference.
  const platform::TextScreen before = field.machine.screen();
  EXPECT_EQ(appendCheckCharacter(field.machine, tables, CheckCharacterMethod::kModulus43),
            CheckCharacterOutcome::kCompleted);
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    EXPECT_EQ(field.machine.screen().cell(kMessageRow, column), before.cell(kMessageRow, column));
  }
}

TEST(AppendCheckCharacter, AnIllegalCharacterShowsNothing) {
  SymbologyTables tables = loadedTables();
  // Only trailing blanks are trimmed, so the blanks inside and in front of these messages reach
  // the lookup and have no value.
  const char* messages[] = {"AB*", "A  B", " AB", "AB#", "ab"};
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    MessageField field(message);
    EXPECT_EQ(appendCheckCharacter(field.machine, tables, CheckCharacterMethod::kWeightedModulus43),
              CheckCharacterOutcome::kIllegalCharacter);
    // The check character is computed before anything is written, so a refused message leaves the
    // row as it was.
    EXPECT_EQ(field.row(), rowWith(message));
  }
}

}  // namespace
}  // namespace code39
