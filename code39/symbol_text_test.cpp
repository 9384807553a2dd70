/*
 * Tests the two steps from a message to its wide/narrow digits: buildSymbolText adds the asterisks
 * and buildElementSequence joins one ten-digit pattern per character. The second step adds no
 * asterisks itself, so these tests write them into its input. Its result is compared digit by
 * digit, by length or just for being there.
 */
#include "code39/symbol_text.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/code_page_437.h"

namespace code39 {
namespace {

SymbologyTables loadedTables() {
  SymbologyTables tables;
  loadPatternTable(tables);
  loadCheckCharacterSet(tables);
  return tables;
}

// A lone "*" is both the first and the last character, so nothing is added; buildElementSequence
// refuses that text later.
TEST(BuildSymbolText, AddsEachStartStopCharacterOnlyWhereItIsMissing) {
  struct Case {
    const char* message;
    const char* symbolText;
  } cases[] = {
      {"A", "*A*"}, {"ABCX", "*ABCX*"}, {"*A", "*A*"},    {"A*", "*A*"},    {"*A*", "*A*"},
      {"*", "*"},   {"**", "**"},       {"A*B", "*A*B*"}, {"AB ", "*AB *"},  // a check value of 38
                                                                             // ends the message in
                                                                             // a space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildSymbolText(c.message), c.symbolText) << c.message;
  }
}

TEST(BuildElementSequence, JoinsThePatternsOfEveryCharacter) {
  SymbologyTables tables = loadedTables();
  EXPECT_EQ(buildElementSequence(tables, "*A*"),
            "0100101000"
            "1000010010"
            "0100101000");
  EXPECT_EQ(buildElementSequence(tables, "* *"),
            "0100101000"
            "0110001000"
            "0100101000");
}

TEST(BuildElementSequence, FoldsLowerCaseAndTheSpaceMark) {
  SymbologyTables tables = loadedTables();
  EXPECT_EQ(buildElementSequence(tables, "*abcxyz*"), buildElementSequence(tables, "*ABCXYZ*"));
  EXPECT_EQ(buildElementSequence(tables, platform::toCodePage437("*A∙B*")),
            buildElementSequence(tables, "*A B*"));
}

TEST(BuildElementSequence, AcceptsExactlyTheCode39CharactersOfAll256Codes) {
  // Code 249 is the space mark, which takes the pattern of 32. The blank, the six signs, the
  // digits and the capitals make 43.
  SymbologyTables tables = loadedTables();
  // "*" has a pattern, but only as the start and stop character (below).
  std::set<int> accepted = {32, 36, 37, 43, 45, 46, 47, 249};
  for (int code = 48; code <= 57; ++code)
    accepted.insert(code);
  for (int code = 65; code <= 90; ++code)
    accepted.insert(code);
  for (int code = 97; code <= 122; ++code)
    accepted.insert(code);
  ASSERT_EQ(accepted.size(), 43u + 26u + 1u);
  for (int code = 0; code < 256; ++code) {
    // The tested code sits at index 2, so its digits are 20 to 29 and the checks below read "A"
    // before it and "B" after it; "*" is refused at this place.
    const std::string symbolText = std::string("*A") + static_cast<char>(code) + "B*";
    std::optional<std::string> sequence = buildElementSequence(tables, symbolText);
    if (accepted.count(code)) {
      ASSERT_TRUE(sequence) << code;
      EXPECT_EQ(sequence->size(), 50u) << code;
      EXPECT_EQ(sequence->substr(10, 10), "1000010010") << code;
      EXPECT_EQ(sequence->substr(30, 10), "0010010010") << code;
    } else {
      EXPECT_FALSE(sequence) << code;
    }
  }
}

TEST(BuildElementSequence, TakesTheStartStopCharacterOnlyFirstAndLast) {
  SymbologyTables tables = loadedTables();
  // Two asterisks are the shortest text accepted: one at index 0, one at the last index, and
  // nothing between.
  struct Case {
    const char* symbolText;
    bool encoded;
  } cases[] = {
      {"*ABC*", true}, {"**", true},    {"*A*B*", false},
      {"**A*", false}, {"*A**", false}, {"*", false},
  };
  for (const Case& c : cases) {
    std::optional<std::string> sequence = buildElementSequence(tables, c.symbolText);
    EXPECT_EQ(sequence.has_value(), c.encoded) << c.symbolText;
  }
  EXPECT_EQ(buildElementSequence(tables, "*ABC*")->substr(0, 10), "0100101000");
}

TEST(BuildElementSequence, StopsAtTheFirstIllegalCharacter) {
  SymbologyTables tables = loadedTables();
  // "!" lies within the table's range but has an empty entry, as "@" does.
  EXPECT_FALSE(buildElementSequence(tables, "*!ABC*"));
  EXPECT_FALSE(buildElementSequence(tables, "*ABC@*"));
  // The explicit length keeps the characters after the zero byte; code 0 lies below
  // kFirstPatternCode.
  EXPECT_FALSE(buildElementSequence(tables, std::string("*AB\0C*", 6)));
}

}  // namespace
}  // namespace code39
