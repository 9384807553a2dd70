#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lpt1/lpt1_setting.h"

namespace lpt1 {

/// Why this user cannot print to the path that `setting` names, found before any work is
/// typed: the path exists and may not be written. The message names the path, its owner, its
/// group and its mode, and says what to do (for a printer device: join its group, then log in
/// again). None for a path that does not exist yet (a printer switched off), for one that may
/// be written, and for a socket or a CUPS queue. The way to another path names BCLBL_LPT1, or
/// `option` when the setting came with that command-line option.
std::optional<std::string> lpt1AccessRefusal(const Lpt1Setting& setting,
                                             std::string_view option = {});

}  // namespace lpt1
