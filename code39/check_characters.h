#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "code39/symbology_tables.h"
#include "menus/label_settings.h"
#include "platform/platform.h"

namespace code39 {

/// The message field of the entry screen: row 8, columns 26 to 74. The check character may
/// stand in column 75, right of the field.
inline constexpr int kMessageRow = 8;
inline constexpr int kMessageFirstColumn = 26;
inline constexpr int kMessageFieldWidth = 49;

/// The position (0 to 42) of a character in the check-character set, if it is there.
std::optional<int> checkValueOf(const SymbologyTables& tables, std::uint8_t character);

/// The check character of `text` (code page 437, a space shown as "∙") by Modulus 43 or
/// Weighted Modulus 43; none when a character of the text is not in the check-character set.
std::optional<std::uint8_t> computeCheckCharacter(const SymbologyTables& tables,
                                                  std::string_view text,
                                                  menus::CheckCharacterMethod method);

enum class CheckCharacterOutcome {
  /// A check character is shown after the message, or the field was empty.
  kCompleted,
  /// The message holds a character outside the check-character set; nothing is shown.
  kIllegalCharacter,
};

/// The check-character step of the entry screen: reads the message field back from the
/// screen and shows its check character in the cell after the last non-blank character, in
/// the current colours. The cursor is left after the check character.
CheckCharacterOutcome appendCheckCharacter(platform::Platform& machine,
                                           const SymbologyTables& tables,
                                           menus::CheckCharacterMethod method);

}  // namespace code39
