#pragma once

#include <string>

#include "platform/text_screen.h"

namespace docs {

/// Draws the text screen as the PC showed it, with the CGA palette, the border around it and
/// the cursor, and writes it as a PNG file. Blinking text is drawn in its visible phase.
/// Returns false if the file could not be written.
bool writeScreenPicture(const platform::TextScreen& screen, const std::string& path);

}  // namespace docs
