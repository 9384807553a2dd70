#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/text_screen.h"

namespace testing_support {

/// The screen as a person reads it: 25 lines of glyphs.
std::string glyphText(const platform::TextScreen& screen);

/// The glyphs, then after a blank line the attribute's high nibble (blink and background) of
/// every cell as one hex digit, then after another blank line its low nibble (foreground).
std::string screenText(const platform::TextScreen& screen);

/// Compares the screen with tests/fixtures/NAME.txt. A fixture holds either the glyphs alone
/// or the glyphs and both attribute grids; only what it holds is compared. On a mismatch the
/// screen is written beside the fixture as NAME.actual, and with BCLBL_UPDATE_FIXTURES=1 the
/// fixture is written anew (to be read by a person before it is committed).
::testing::AssertionResult matchesFixture(const platform::TextScreen& screen,
                                          const std::string& name);

/// True when the screen shows the fixture as `matchesFixture` compares it; writes nothing,
/// so that a test can wait for a screen to come.
bool showsFixture(const platform::TextScreen& screen, const std::string& name);

}  // namespace testing_support
