#pragma once

#include <cstdint>

#include "code39/symbology_tables.h"

namespace code39 {

/// Characters the message field and the text-line field each hold.
inline constexpr int kFieldWidth = 49;

/// What a typed character becomes in the message field: a letter its capital, a space the
/// space mark, any other character itself.
constexpr std::uint8_t messageFieldCharacter(std::uint8_t typed) {
  if (typed >= 'a' && typed <= 'z')
    return static_cast<std::uint8_t>(typed - ('a' - 'A'));
  if (typed == ' ')
    return kSpaceMark;
  return typed;
}

}  // namespace code39
