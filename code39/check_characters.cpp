/*
 * Looks up each character's value, sums the values and turns the remainder back into a character
 * of the same set. appendCheckCharacter takes its message from the screen and writes the answer
 * back there. loadCheckCharacterSet must have run first, since the lookups follow both pointers it
 * sets.
 */
#include "code39/check_characters.h"

#include <string>

namespace code39 {

namespace {
// Equals the size of CheckCharacterSet, so every remainder is a valid index.
constexpr int kModulus = 43;
}

std::optional<int> checkValueOf(const SymbologyTables& tables, std::uint8_t character) {
  const std::int8_t value = (*tables.checkValues)[character];
  if (value < 0)
    return std::nullopt;
  return value;
}

std::optional<std::uint8_t> computeCheckCharacter(const SymbologyTables& tables,
                                                  std::string_view text,
                                                  menus::CheckCharacterMethod method) {
  const bool weighted = method == menus::CheckCharacterMethod::kWeightedModulus43;
  // 32 bits hold the largest weighted sum, 42 × (1 + ... + 49) = 51,450.
  std::int32_t sum = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t position = 1; position <= length; ++position) {
    std::optional<int> value = checkValueOf(tables, static_cast<std::uint8_t>(text[position - 1]));
    if (!value)
      return std::nullopt;
    // Weights fall from the length at the first character to 1 at the last: "ABC" gives 3 × 10 + 2
    // × 11 + 12 = 64, and 64 modulo 43 is 21, "L".
    std::int32_t weight = weighted ? length - position + 1 : 1;
    sum += weight * *value;
  }
  return (*tables.checkCharacterSet)[sum % kModulus];
}

CheckCharacterOutcome appendCheckCharacter(platform::Platform& machine,
                                           const SymbologyTables& tables,
                                           menus::CheckCharacterMethod method) {
  platform::TextScreen& screen = machine.screen();
  std::string message;
  for (int column = kMessageFirstColumn; column < kMessageFirstColumn + kMessageFieldWidth;
       ++column) {
    message.push_back(static_cast<char>(screen.characterAt(kMessageRow, column)));
  }
  // Trailing blanks are padding; a typed space is on the screen as kSpaceMark, so it survives this
  // trim and counts.
  while (!message.empty() && message.back() == ' ')
    message.pop_back();
  if (message.empty())
    return CheckCharacterOutcome::kCompleted;

  std::optional<std::uint8_t> checkCharacter = computeCheckCharacter(tables, message, method);
  if (!checkCharacter)
    return CheckCharacterOutcome::kIllegalCharacter;
  screen.locate(kMessageRow, kMessageFirstColumn + static_cast<int>(message.size()));
  screen.write(*checkCharacter);
  return CheckCharacterOutcome::kCompleted;
}

}  // namespace code39
