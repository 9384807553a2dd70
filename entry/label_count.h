#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace entry {

/// How the label count prompt ended: a count was given, or Escape on an empty field.
enum class CountOutcome { kCountSet, kStartOver };

/// Asks for the number of labels below the entry screen's fields. On Enter `labelCount` is the
/// number typed, 1 to 999 (nothing or only zeros give 1).
CountOutcome runLabelCountPrompt(platform::Platform& machine, screen::ScreenColours& colours,
                                 std::int16_t& labelCount);

}  // namespace entry
