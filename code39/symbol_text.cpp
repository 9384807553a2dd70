#include "code39/symbol_text.h"

#include <cstdint>
#include <cstring>

namespace code39 {

std::string buildSymbolText(std::string_view barCodeMessage) {
  std::string symbolText;
  if (barCodeMessage.empty() || barCodeMessage.front() != kStartStopCharacter) {
    symbolText.push_back(kStartStopCharacter);
  }
  symbolText.append(barCodeMessage);
  if (symbolText.back() != kStartStopCharacter)
    symbolText.push_back(kStartStopCharacter);
  return symbolText;
}

namespace {

// The pattern of a character after the folds; empty for one that Code 39 cannot encode.
std::string_view patternOf(const SymbologyTables& tables, std::uint8_t code) {
  if (code >= 'a' && code <= 'z')
    code -= 32;
  if (code == kSpaceMark)
    code = ' ';
  // Exactly the codes that Code 39 encodes have a pattern.
  if (code < kFirstPatternCode || code > kLastPatternCode)
    return {};
  return (*tables.code39PatternTable)[code - kFirstPatternCode];
}

}  // namespace

bool isCode39Character(const SymbologyTables& tables, std::uint8_t character) {
  return !patternOf(tables, character).empty();
}

bool buildElementSequenceInto(const SymbologyTables& tables, std::string_view symbolText,
                              std::string& elementSequence) {
  elementSequence.clear();
  // "*" is the start and the stop character: anywhere else, or alone, it makes a symbol that
  // no scanner reads.
  if (symbolText.size() < 2)
    return false;
  const std::size_t lastIndex = symbolText.size() - 1;
  elementSequence.resize(kPatternLength * symbolText.size());
  char* elements = elementSequence.data();
  for (std::size_t index = 0; index < symbolText.size(); ++index) {
    auto code = static_cast<std::uint8_t>(symbolText[index]);
    std::string_view pattern = patternOf(tables, code);
    if (pattern.empty() || (code == kStartStopCharacter && index != 0 && index != lastIndex)) {
      elementSequence.clear();
      return false;
    }
    std::memcpy(elements, pattern.data(), kPatternLength);
    elements += kPatternLength;
  }
  return true;
}

std::optional<std::string> buildElementSequence(const SymbologyTables& tables,
                                                std::string_view symbolText) {
  std::string elementSequence;
  if (!buildElementSequenceInto(tables, symbolText, elementSequence))
    return std::nullopt;
  return elementSequence;
}

}  // namespace code39
