#pragma once

#include "menus/label_settings.h"
#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace entry {

/// Tells the operator, as the illegal-character report does, that a bar-code label at `size` is
/// `labelInches` tall, taller than the stock's pitch of `pitchInches`, so that nothing was
/// printed: "A SIZE 5 LABEL IS 1.53 IN TALL, THE PITCH 1.50 IN! -- PRESS ANY KEY".
void showTallerThanPitchReport(platform::Platform& machine, screen::ScreenColours& colours,
                               menus::BarCodeSize size, double labelInches, double pitchInches);

}  // namespace entry
