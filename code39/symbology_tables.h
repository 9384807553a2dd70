#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace code39 {

/// Entry k (from 0) is the pattern of code page 437 code k + 32: nine bar/space digits in
/// printing order ("1" wide, "0" narrow) and a "0" for the narrow gap after the character.
/// Codes that Code 39 does not encode have an empty entry.
using Code39PatternTable = std::array<std::string_view, 59>;

/// The 43 check characters in Modulus 43 value order; the space stands as "∙" (249), as the
/// entry screen shows it.
using CheckCharacterSet = std::array<std::uint8_t, 43>;

inline constexpr std::uint8_t kFirstPatternCode = 32;
inline constexpr std::uint8_t kLastPatternCode = 90;
inline constexpr std::uint8_t kSpaceMark = 249;
inline constexpr std::uint8_t kStartStopCharacter = '*';

inline constexpr Code39PatternTable kCode39Patterns = {
    "0110001000",  // 32 space
    "",            // 33 !
    "",            // 34 "
    "",            // 35 #
    "0101010000",  // 36 $
    "0001010100",  // 37 %
    "",            // 38 &
    "",            // 39 '
    "",            // 40 (
    "",            // 41 )
    "0100101000",  // 42 *
    "0100010100",  // 43 +
    "",            // 44 ,
    "0100001010",  // 45 -
    "1100001000",  // 46 .
    "0101000100",  // 47 /
    "0001101000",  // 48 0
    "1001000010",  // 49 1
    "0011000010",  // 50 2
    "1011000000",  // 51 3
    "0001100010",  // 52 4
    "1001100000",  // 53 5
    "0011100000",  // 54 6
    "0001001010",  // 55 7
    "1001001000",  // 56 8
    "0011001000",  // 57 9
    "",            // 58 :
    "",            // 59 ;
    "",            // 60 <
    "",            // 61 =
    "",            // 62 >
    "",            // 63 ?
    "",            // 64 @
    "1000010010",  // 65 A
    "0010010010",  // 66 B
    "1010010000",  // 67 C
    "0000110010",  // 68 D
    "1000110000",  // 69 E
    "0010110000",  // 70 F
    "0000011010",  // 71 G
    "1000011000",  // 72 H
    "0010011000",  // 73 I
    "0000111000",  // 74 J
    "1000000110",  // 75 K
    "0010000110",  // 76 L
    "1010000100",  // 77 M
    "0000100110",  // 78 N
    "1000100100",  // 79 O
    "0010100100",  // 80 P
    "0000001110",  // 81 Q
    "1000001100",  // 82 R
    "0010001100",  // 83 S
    "0000101100",  // 84 T
    "1100000010",  // 85 U
    "0110000010",  // 86 V
    "1110000000",  // 87 W
    "0100100010",  // 88 X
    "1100100000",  // 89 Y
    "0110100000",  // 90 Z
};

/// Every pattern of the table has a digit for each of a character's nine elements and the gap
/// after it.
inline constexpr std::size_t kPatternLength = 10;
static_assert(std::all_of(kCode39Patterns.begin(), kCode39Patterns.end(),
                          [](std::string_view pattern) {
                            return pattern.empty() || pattern.size() == kPatternLength;
                          }));

inline constexpr CheckCharacterSet kCheckCharacters = {
    '0',         // 0
    '1',         // 1
    '2',         // 2
    '3',         // 3
    '4',         // 4
    '5',         // 5
    '6',         // 6
    '7',         // 7
    '8',         // 8
    '9',         // 9
    'A',         // 10
    'B',         // 11
    'C',         // 12
    'D',         // 13
    'E',         // 14
    'F',         // 15
    'G',         // 16
    'H',         // 17
    'I',         // 18
    'J',         // 19
    'K',         // 20
    'L',         // 21
    'M',         // 22
    'N',         // 23
    'O',         // 24
    'P',         // 25
    'Q',         // 26
    'R',         // 27
    'S',         // 28
    'T',         // 29
    'U',         // 30
    'V',         // 31
    'W',         // 32
    'X',         // 33
    'Y',         // 34
    'Z',         // 35
    '-',         // 36
    '.',         // 37
    kSpaceMark,  // 38 the space
    '$',         // 39
    '/',         // 40
    '+',         // 41
    '%',         // 42
};

/// The two symbology tables of the run. They refer to the constant program data once the two
/// The value of each character in the check character set, -1 for a character outside it: the
/// set read the other way, for the check that looks up every character of a message.
using CheckValueTable = std::array<std::int8_t, 256>;

inline constexpr CheckValueTable kCheckValues = [] {
  CheckValueTable values{};
  values.fill(-1);
  for (std::size_t value = 0; value < kCheckCharacters.size(); ++value)
    values[kCheckCharacters[value]] = static_cast<std::int8_t>(value);
  return values;
}();

/// start-up steps have loaded them, and stay unchanged afterwards.
struct SymbologyTables {
  const Code39PatternTable* code39PatternTable = nullptr;
  const CheckCharacterSet* checkCharacterSet = nullptr;
  /// Loaded with the check character set.
  const CheckValueTable* checkValues = nullptr;
};

/// The two start-up steps, pattern table first.
void loadPatternTable(SymbologyTables& tables);
void loadCheckCharacterSet(SymbologyTables& tables);

}  // namespace code39
