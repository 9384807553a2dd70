#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "code39/symbology_tables.h"

namespace code39 {

/// The message with the start/stop character "*" in front and at the end, each added only
/// where the message does not already have it.
std::string buildSymbolText(std::string_view barCodeMessage);

/// True for a character that Code 39 encodes: the 43 Code 39 characters and "*" (which the
/// message check takes only first and last), a lower-case letter as its capital and "∙" as the
/// space.
bool isCode39Character(const SymbologyTables& tables, std::uint8_t character);

/// The message check and the element sequence in one pass: ten wide/narrow digits per
/// character (odd digits bars, even digits spaces, "1" wide). Lower-case letters count as
/// capitals and "∙" as the space. None as soon as a character that Code 39 cannot encode
/// is met, and none for a "*" anywhere but first and last or for a lone "*": the start/stop
/// character there makes a symbol that no scanner reads.
std::optional<std::string> buildElementSequence(const SymbologyTables& tables,
                                                std::string_view symbolText);

/// `buildElementSequence` into `elementSequence`, in the memory it holds; false, with
/// `elementSequence` cleared, where that gives none.
bool buildElementSequenceInto(const SymbologyTables& tables, std::string_view symbolText,
                              std::string& elementSequence);

}  // namespace code39
