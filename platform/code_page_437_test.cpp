/*
 * Checks both directions of the code page lookup and the text conversions built on them, with
 * expected glyphs written as literals.
 */
#include "platform/code_page_437.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage437, GlyphsOfTheBytesTheProgramDraws) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {
      {1, U'☺'},   {25, U'↓'},  {32, U' '},  {65, U'A'},  {127, U'⌂'}, {130, U'é'},
      {179, U'│'}, {186, U'║'}, {201, U'╔'}, {205, U'═'}, {219, U'█'}, {221, U'▌'},
      {249, U'∙'}, {250, U'·'}, {0, U' '},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphOf(c.code), c.glyph) << int(c.code);
}

TEST(CodePage437, EveryByteButTheBlanksRoundTrips) {
  for (int code = 1; code < 256; ++code) {
    // Skips a byte other than 32 drawn as a plain space, since a space maps back to 32.
    if (code != 32 && glyphOf(code) == U' ') continue;
    EXPECT_EQ(codePage437Of(glyphOf(code)), code) << code;
  }
  EXPECT_EQ(codePage437Of(U' '), 32);
}

TEST(CodePage437, ConvertsUtf8TextAndDropsWhatItLacks) {
  EXPECT_EQ(toCodePage437("╔═╗"), std::string("\xC9\xCD\xBB"));
  // The literal is split because the hex escape would otherwise take in the digit 1.
  EXPECT_EQ(toCodePage437("ABC∙1"), std::string("ABC\xF9" "1"));
  EXPECT_EQ(toCodePage437("a€b"), "ab");
  EXPECT_EQ(toUtf8("\xC9\x19\xF9"), "╔↓∙");
}

}  // namespace
}  // namespace platform
