#include "code39/full_ascii.h"

#include <gtest/gtest.h>

#include "testing/job_test_support.h"

namespace code39 {
namespace {

using menus::CheckCharacterMethod;

// Worked out from the Full ASCII table of the Code 39 standard, and the check characters by
// hand: "+A+B" is 41 + 10 + 41 + 11 = 103, 17 modulo 43, "H"; weighted 4, 3, 2, 1 it is 287,
// 29 modulo 43, "T"; "SA" is 28 + 10 = 38, the space.
TEST(FullAscii, SpellsEveryAsciiCharacterInCode39Characters) {
  const SymbologyTables tables = testing_support::loadedTables();
  struct Case {
    std::string message;
    CheckCharacterMethod method;
    std::string characters;
  } cases[] = {
      {"Part-no. a1", CheckCharacterMethod::kNone, "P+A+R+T-+N+O. +A1"},
      {"!\"#$%&'()*+,/:", CheckCharacterMethod::kNone, "/A/B/C/D/E/F/G/H/I/J/K/L/O/Z"},
      {";<=>?@[\\]^_`{|}~", CheckCharacterMethod::kNone, "%F%G%H%I%J%V%K%L%M%N%O%W%P%Q%R%S"},
      {std::string("\0\x01\x1A\x1B\x1F\x7F", 6), CheckCharacterMethod::kNone, "%U$A$Z%A%E%T"},
      {"ab", CheckCharacterMethod::kModulus43, "+A+BH"},
      {"ab", CheckCharacterMethod::kWeightedModulus43, "+A+BT"},
      {"SA", CheckCharacterMethod::kModulus43, "SA "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fullAsciiSymbolCharacters(tables, c.message, c.method), c.characters) << c.message;
  }
}

TEST(FullAscii, HoldsNothingBeyondAscii) {
  const SymbologyTables tables = testing_support::loadedTables();
  EXPECT_EQ(fullAsciiSymbolCharacters(tables, "A\x82", CheckCharacterMethod::kNone), std::nullopt);
}

}  // namespace
}  // namespace code39
