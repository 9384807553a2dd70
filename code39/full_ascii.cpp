#include "code39/full_ascii.h"

#include "code39/check_characters.h"

namespace code39 {

namespace {

// Each ASCII character as Code 39 spells it in Full ASCII, by character code.
// clang-format off
constexpr const char* kFullAsciiCharacters[128] = {
    "%U", "$A", "$B", "$C", "$D", "$E", "$F", "$G",  // 0 to 7
    "$H", "$I", "$J", "$K", "$L", "$M", "$N", "$O",  // 8 to 15
    "$P", "$Q", "$R", "$S", "$T", "$U", "$V", "$W",  // 16 to 23
    "$X", "$Y", "$Z", "%A", "%B", "%C", "%D", "%E",  // 24 to 31
    " ", "/A", "/B", "/C", "/D", "/E", "/F", "/G",  // 32 to 39
    "/H", "/I", "/J", "/K", "/L", "-", ".", "/O",  // 40 to 47
    "0", "1", "2", "3", "4", "5", "6", "7",  // 48 to 55
    "8", "9", "/Z", "%F", "%G", "%H", "%I", "%J",  // 56 to 63
    "%V", "A", "B", "C", "D", "E", "F", "G",  // 64 to 71
    "H", "I", "J", "K", "L", "M", "N", "O",  // 72 to 79
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 80 to 87
    "X", "Y", "Z", "%K", "%L", "%M", "%N", "%O",  // 88 to 95
    "%W", "+A", "+B", "+C", "+D", "+E", "+F", "+G",  // 96 to 103
    "+H", "+I", "+J", "+K", "+L", "+M", "+N", "+O",  // 104 to 111
    "+P", "+Q", "+R", "+S", "+T", "+U", "+V", "+W",  // 112 to 119
    "+X", "+Y", "+Z", "%P", "%Q", "%R", "%S", "%T",  // 120 to 127
};
// clang-format on

}  // namespace

std::optional<std::string> fullAsciiSymbolCharacters(const SymbologyTables& tables,
                                                     std::string_view message,
                                                     menus::CheckCharacterMethod method) {
  std::string characters;
  for (char character : message) {
    const auto code = static_cast<unsigned char>(character);
    if (code >= 128)
      return std::nullopt;
    characters += kFullAsciiCharacters[code];
  }
  if (method == menus::CheckCharacterMethod::kNone)
    return characters;
  // The check-character set holds the space as the space mark.
  std::string checked = characters;
  for (char& character : checked) {
    if (character == ' ')
      character = static_cast<char>(kSpaceMark);
  }
  // Every character of the pairs is in the set, so there is always a check character.
  const std::uint8_t check = *computeCheckCharacter(tables, checked, method);
  characters.push_back(check == kSpaceMark ? ' ' : static_cast<char>(check));
  return characters;
}

}  // namespace code39
