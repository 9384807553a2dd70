#pragma once

#include "menus/label_settings.h"
#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace menus {

/// How the menu screen was left: all four menus accepted, or "Quit/DOS" chosen.
enum class MenuScreenOutcome { kAcceptedAll, kQuit };

/// Opens the printer menu below the header, discarding the keys already waiting, and runs the
/// stack of menus, each accepted one opening the next below it and Escape removing the lowest.
/// `settings` takes every accepted choice. The cursor stays hidden throughout.
MenuScreenOutcome runMenuScreen(platform::Platform& machine, screen::ScreenColours& colours,
                                LabelSettings& settings);

}  // namespace menus
