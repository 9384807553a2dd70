#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "code39/symbology_tables.h"
#include "menus/label_settings.h"

namespace code39 {

/// The Code 39 characters that spell `message` in Full ASCII, where each ASCII character is
/// one Code 39 character or a pair led by "$", "%", "/" or "+"; and after them its check
/// character by `method` over those characters; none for a message with a character beyond
/// ASCII.
std::optional<std::string> fullAsciiSymbolCharacters(const SymbologyTables& tables,
                                                     std::string_view message,
                                                     menus::CheckCharacterMethod method);

}  // namespace code39
