/*
 * Pins down what checkLabel and parseSerialRun make of given texts, each by a table of accepted
 * cases and a table of refused ones. Accepted cases compare the resulting message, text line or
 * series; refused ones compare the whole wording, so a changed word in a refusal fails here. Each
 * label check loads its own tables, and the settings start from the defaults of RunSettings with
 * just the check method and size chosen.
 */
#include "print_cli/label_check.h"

#include <gtest/gtest.h>

#include <variant>

#include "print_cli/serial_run.h"

namespace print_cli {
namespace {

using menus::CheckCharacterMethod;

// Both tables are needed: the patterns to build a symbol, the character set to work out check
// characters.
code39::SymbologyTables tables() {
  code39::SymbologyTables loaded;
  code39::loadPatternTable(loaded);
  code39::loadCheckCharacterSet(loaded);
  return loaded;
}

// The rest stays at its default: Code 39, one label of each message, no text line, no pitch and
// the narrow carriage.
RunSettings settingsWith(CheckCharacterMethod method, menus::BarCodeSize size = 1) {
  RunSettings settings;
  settings.labelSettings.checkMethod = method;
  settings.labelSettings.barCodeSize = size;
  return settings;
}

TEST(CheckLabel, TakesAMessageAsTheEntryScreenTakesItTyped) {
  struct Case {
    std::string message;
    CheckCharacterMethod method;
    menus::BarCodeSize size;
    // The expected check characters follow from the values A = 10 to Z = 35 and space = 38. "ABC"
    // sums to 33, X; weighted 3, 2, 1 it makes 64, which leaves 21 after 43, L. "A B" makes 59,
    // which leaves 16, G. 49 times Q, 26, is 1274, which leaves 27, R: the result is then one
    // longer than the field.
    std::string barCodeMessage;
  } cases[] = {
      {"abc", CheckCharacterMethod::kModulus43, 1, "ABCX"},
      {"abc", CheckCharacterMethod::kWeightedModulus43, 1, "ABCL"},
      {"A B", CheckCharacterMethod::kModulus43, 1, "A BG"},
      {" 1 ", CheckCharacterMethod::kNone, 1, " 1 "},
      {"*ABC*", CheckCharacterMethod::kNone, 3, "*ABC*"},
      // Value 38 is the space mark, read back as a space at the end of the message.
      {"Z3", CheckCharacterMethod::kModulus43, 1, "Z3 "},
      // Labels without bar codes take any character of code page 437 without a check.
      {"Größe 5,ü", CheckCharacterMethod::kNone, menus::kLabelsWithoutBarCodes,
       "GR\x94\xE1"
       "E 5,\x81"},
      {std::string(49, 'Q'), CheckCharacterMethod::kModulus43, 1, std::string(49, 'Q') + "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CheckedLabel label;
    // On a wide carriage, which takes the longest message at size 1.
    RunSettings settings = settingsWith(c.method, c.size);
    settings.carriageTenths = platform::kWideCarriageTenths;
    std::optional<platform::Refusal> fault =
        checkLabel(tables(), settings, {.message = c.message}, label);
    // Stops the test at a refusal and shows its words, since the label then holds nothing to
    // compare.
    ASSERT_FALSE(fault) << fault->words;
    EXPECT_EQ(label.barCodeMessage, c.barCodeMessage);
  }
}

TEST(CheckLabel, KeepsTheTextLineAsTypedAndDropsItsTrailingBlanks) {
  RunSettings settings = settingsWith(CheckCharacterMethod::kNone);
  // Blanks stand at both ends, but only those at the end may go. The "é" is two bytes here and the
  // single byte 0x82 once typed.
  settings.textLine = "  Lot 7 é  ";
  settings.labelCount = 4;
  CheckedLabel label;
  ASSERT_FALSE(checkLabel(tables(), settings, {.message = "A"}, label));
  EXPECT_EQ(label.textLine, "  Lot 7 \x82");
  EXPECT_EQ(label.labelCount, 4);

  // The same label checked again holds only what the second request makes of it.
  ASSERT_FALSE(
      checkLabel(tables(), settings, {.message = "A", .textLine = "x", .labelCount = "12"}, label));
  // The request's own text line and count win over the run's "Lot 7 é" and 4, and nothing of the
  // longer first line is left behind.
  EXPECT_EQ(label.textLine, "x");
  EXPECT_EQ(label.labelCount, 12);
}

TEST(CheckLabel, RefusesWhatTheEntryScreenOrThePrintJobWouldRefuse) {
  struct Case {
    LabelRequest request;
    CheckCharacterMethod method;
    menus::BarCodeSize size;
    // "A,B" stands twice because two steps can refuse it: the symbol's build without a check
    // method, the check character with one. Of the bytes that are not UTF-8, 0xC0 0xAF is an
    // overlong form, 0xED 0xA0 0x80 a surrogate and 0xE2 0x82 a character cut short; the words
    // name the first byte of each.
    std::string fault;
  } cases[] = {
      {{.message = "A,B"}, CheckCharacterMethod::kNone, 1, "',' is not a Code 39 character"},
      {{.message = "A,B"}, CheckCharacterMethod::kModulus43, 1, "',' is not a Code 39 character"},
      {{.message = "A@B"},
       CheckCharacterMethod::kWeightedModulus43,
       5,
       "'@' is not a Code 39 character"},
      {{.message = "é"}, CheckCharacterMethod::kNone, 2, "'é' is not a Code 39 character"},
      {{.message = "é"},
       CheckCharacterMethod::kModulus43,
       menus::kLabelsWithoutBarCodes,
       "'é' is not a Code 39 character"},
      {{.message = "A*B"},
       CheckCharacterMethod::kModulus43,
       1,
       "'*' takes no check character: leave it out, or give --check none"},
      {{.message = "€"},
       CheckCharacterMethod::kNone,
       menus::kLabelsWithoutBarCodes,
       "'€' is not in code page 437, the printer's characters"},
      {{.message = "A\tB"},
       CheckCharacterMethod::kNone,
       menus::kLabelsWithoutBarCodes,
       "the message holds a control character (U+0009), which cannot be typed"},
      {{.message = "A♪"},
       CheckCharacterMethod::kNone,
       menus::kLabelsWithoutBarCodes,
       "the message holds a control character (U+266A), which cannot be typed"},
      {{.message = "AB\xFF"},
       CheckCharacterMethod::kNone,
       1,
       "the message is not UTF-8 (byte 0xFF)"},
      {{.message = "\xC0\xAF"},
       CheckCharacterMethod::kNone,
       1,
       "the message is not UTF-8 (byte 0xC0)"},
      {{.message = "\xED\xA0\x80"},
       CheckCharacterMethod::kNone,
       1,
       "the message is not UTF-8 (byte 0xED)"},
      {{.message = "A\xE2\x82"},
       CheckCharacterMethod::kNone,
       1,
       "the message is not UTF-8 (byte 0xE2)"},
      {{.message = ""}, CheckCharacterMethod::kNone, 1, "the message is empty"},
      {{.message = std::string(50, '1')},
       CheckCharacterMethod::kNone,
       1,
       "the message has 50 characters; its field takes 49"},
      {{.message = "A", .textLine = std::string(50, 't')},
       CheckCharacterMethod::kNone,
       1,
       "the text line has 50 characters; its field takes 49"},
      {{.message = "A", .textLine = "\xFE"},
       CheckCharacterMethod::kNone,
       1,
       "the text line is not UTF-8 (byte 0xFE)"},
      {{.message = "A", .labelCount = "0"},
       CheckCharacterMethod::kNone,
       1,
       "the count must be a whole number from 1 to 999, not '0'"},
      {{.message = "A", .labelCount = "1000"},
       CheckCharacterMethod::kNone,
       1,
       "the count must be a whole number from 1 to 999, not '1000'"},
      {{.message = "A", .labelCount = " 5"},
       CheckCharacterMethod::kNone,
       1,
       "the count must be a whole number from 1 to 999, not ' 5'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    CheckedLabel label;
    // These run on the narrow carriage. The message of 50 characters is still refused for its
    // length, because that is tested before the symbol's width.
    std::optional<platform::Refusal> fault =
        checkLabel(tables(), settingsWith(c.method, c.size), c.request, label);
    // Must hold before `fault` is dereferenced below.
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->words, c.fault);
  }
}

// LAST is a limit that the steps need not meet: "X1:X8:4" ends at X5, since the next would be X9.
// Only the last group of digits counts, so the 2 in "R2-08/X" stays, and so does what follows the
// digits. Leading zeros keep the width, as from ABC0099 to ABC0100.
TEST(SerialRun, CountsUpTheDigitsAtTheEndWithTheirWidthKept) {
  struct Case {
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {"ABC0098:ABC0101", {"ABC0098", "ABC0099", "ABC0100", "ABC0101"}},
      {"X1:X9:4", {"X1", "X5", "X9"}},
      {"X1:X8:4", {"X1", "X5"}},
      {"7:7", {"7"}},
      {"lot-00:lot-02", {"lot-00", "lot-01", "lot-02"}},
      {"PART-0009A:PART-0011A", {"PART-0009A", "PART-0010A", "PART-0011A"}},
      {"R2-08/X:R2-10/X:2", {"R2-08/X", "R2-10/X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseSerialRun(c.text);
    // The refusal's words are read only when the assertion fails, which is when `parsed` holds
    // one.
    ASSERT_TRUE(std::holds_alternative<SerialRun>(parsed))
        << std::get<platform::Refusal>(parsed).words;
    const SerialRun& run = std::get<SerialRun>(parsed);
    std::vector<std::string> messages;
    // Messages are numbered from 0, which is FIRST, to messageCount - 1.
    for (std::uint64_t i = 0; i < run.messageCount; ++i)
      messages.push_back(run.message(i));
    EXPECT_EQ(messages, c.messages);
  }
}

// The text around the digits must agree on both sides, so "A1B:A2" fails for its missing B. An
// empty step after a second colon is refused and not taken as a step left out. Digits that would
// grow, as from 98 to 100, are refused with a way to write them: 098 to 100 keeps the width.
TEST(SerialRun, RefusesARunThatIsNotOne) {
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"ABC98:ABC100",
       "the digits would grow from 2 to 3: give FIRST as wide as LAST, with "
       "leading zeros"},
      {"ABC1:ABD2", "FIRST and LAST must be the same before and after their last digits"},
      {"A1B:A2C", "FIRST and LAST must be the same before and after their last digits"},
      {"A1B:A2", "FIRST and LAST must be the same before and after their last digits"},
      {"A98B:A100B",
       "the digits would grow from 2 to 3: give FIRST as wide as LAST, with leading zeros"},
      {"ABC:ABD", "FIRST and LAST must hold the digits that count up"},
      {"A5:A1", "LAST must not come before FIRST"},
      {"A1:A5:0", "the step must be a whole number from 1 up, not '0'"},
      {"A1:A5:", "the step must be a whole number from 1 up, not ''"},
      {"A1", "a serial run is FIRST:LAST or FIRST:LAST:STEP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseSerialRun(c.text);
    // Checked first, because std::get throws when the variant holds a run instead.
    ASSERT_TRUE(std::holds_alternative<platform::Refusal>(parsed));
    EXPECT_EQ(std::get<platform::Refusal>(parsed).words, c.fault);
  }
}

}  // namespace
}  // namespace print_cli
