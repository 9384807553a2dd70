#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lpt1/lpt1_setting.h"
#include "platform/refusal.h"

namespace lpt1 {

/// The refusal of a path that this user cannot print to, found before any work is typed: the
/// path exists and may not be written. Its words name the path, its owner, its group and its
/// mode, and say what to do (for a printer device: join its group, then log in again); for a
/// folder, which no one can print to, they name a file in it instead. None for
/// a path that does not exist yet (a printer switched off), for one that may be written, and for
/// a socket or a CUPS queue. The way to another path names BCLBL_LPT1, or `option` when the
/// setting came with that command-line option.
std::optional<platform::Refusal> lpt1AccessRefusal(const Lpt1Setting& setting,
                                                   std::string_view option = {});

/// The refusal of a path that is the terminal this program runs on (that of a standard stream,
/// or /dev/tty): the labels' bytes would land among what it shows, and their ESC sequences would
/// set its modes. None for any other path, a terminal line of a printer among them.
std::optional<platform::Refusal> ownTerminalRefusal(const Lpt1Setting& setting,
                                                    std::string_view option = {});

}  // namespace lpt1
