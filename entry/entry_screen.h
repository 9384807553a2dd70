#pragma once

#include <cstdint>
#include <string>

#include "menus/label_settings.h"
#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace code39 {
struct SymbologyTables;
}

namespace entry {

/// How the entry screen ended: fields read back, Escape at the start of the message field, or
/// a message character that the check-character step cannot take.
enum class EntryOutcome { kCompleted, kEscape, kIllegalCharacter };

/// Draws the entry screen with empty fields and edits them in the screen cells until Enter
/// reads them back into `barCodeMessage` and `textLine` (code page 437), Escape leaves, or the
/// check-character step meets an illegal character. The two texts are set only on completion.
EntryOutcome runEntryScreen(platform::Platform& machine, screen::ScreenColours& colours,
                            const menus::LabelSettings& settings,
                            const code39::SymbologyTables& tables, std::string& barCodeMessage,
                            std::string& textLine);

}  // namespace entry
