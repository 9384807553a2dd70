/*
 * Checks the constant tables themselves, then the two loaders. The pattern tests index by code
 * minus 32, and the set test holds kCheckCharacters and kCheckValues against one string, so the
 * two directions must agree.
 */
#include "code39/symbology_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace code39 {
namespace {

TEST(Code39PatternTable, EmptyEntriesAreExactlyThePunctuationCode39Lacks) {
  // These are 15 of the 59 entries, which leaves 44 patterns.
  const std::set<int> emptyCodes = {33, 34, 35, 38, 39, 40, 41, 44, 58, 59, 60, 61, 62, 63, 64};
  ASSERT_EQ(kCode39Patterns.size(), 59u);
  for (int code = 32; code <= 90; ++code) {
    EXPECT_EQ(kCode39Patterns[code - 32].empty(), emptyCodes.count(code) == 1) << code;
  }
}

TEST(Code39PatternTable, EveryPatternHasThreeWideOfNineAndANarrowGap) {
  std::set<std::string_view> seen;
  for (std::string_view pattern : kCode39Patterns) {
    if (pattern.empty())
      continue;
    ASSERT_EQ(pattern.size(), 10u);
    EXPECT_EQ(std::count(pattern.begin(), pattern.end(), '1'), 3) << pattern;
    EXPECT_EQ(pattern.find_first_not_of("01"), std::string_view::npos) << pattern;
    EXPECT_EQ(pattern.back(), '0') << pattern;
    // insert reports false for a pattern already seen; two characters with one pattern could not
    // be told apart.
    EXPECT_TRUE(seen.insert(pattern).second) << "twice: " << pattern;
  }
  // The 43 characters of the check set and "*".
  EXPECT_EQ(seen.size(), 44u);
}

TEST(Code39PatternTable, HoldsTheStartStopSpaceAndA) {
  EXPECT_EQ(kCode39Patterns['*' - 32], "0100101000");
  EXPECT_EQ(kCode39Patterns[' ' - 32], "0110001000");
  EXPECT_EQ(kCode39Patterns['A' - 32], "1000010010");
}

TEST(CheckCharacterSet, HoldsTheValueOrderWithTheSpaceMark) {
  // \xF9 is 249, kSpaceMark; the escape ends at "$", which is no hex digit.
  const std::string expected = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.\xF9$/+%";
  ASSERT_EQ(expected.size(), 43u);
  for (std::size_t value = 0; value < expected.size(); ++value) {
    EXPECT_EQ(kCheckCharacters[value], static_cast<std::uint8_t>(expected[value])) << value;
  }
  for (int character = 0; character < 256; ++character) {
    // The position found is the value; 213 of the 256 codes are not found and must hold -1.
    const std::size_t at = expected.find(static_cast<char>(character));
    EXPECT_EQ(kCheckValues[static_cast<std::size_t>(character)],
              at == std::string::npos ? -1 : static_cast<int>(at))
        << character;
  }
}

TEST(SymbologyTables, TheTwoStartUpStepsEachFillTheirTable) {
  SymbologyTables tables;
  loadPatternTable(tables);
  EXPECT_EQ(tables.code39PatternTable, &kCode39Patterns);
  // The first step must leave the check set alone.
  EXPECT_EQ(tables.checkCharacterSet, nullptr);
  loadCheckCharacterSet(tables);
  EXPECT_EQ(tables.checkCharacterSet, &kCheckCharacters);
  EXPECT_EQ(tables.checkValues, &kCheckValues);
}

}  // namespace
}  // namespace code39
