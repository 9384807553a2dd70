/*
 * Runs `escapeControlBytes` over a table of inputs and compares each result with the exact text
 * expected. The table pairs what must be escaped with what must stay, so a rule made too wide
 * fails as well as one made too narrow.
 */
#include "platform/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct Case {
  const char* what;
  // A string rather than a pointer, so that a case can hold a NUL: the line-end case gives its
  // length, 9, to keep the bytes after it.
  std::string text;
  std::string shown;
};

// A literal is split where a hex escape would run on into the text: \x9b followed by 31m would be
// read as \x9b31. In the last case U+2010, U+202F and U+2070 each lie one past an escaped range.
const Case kCases[] = {
    {"plain text stays", "socket://printer.local:9100", "socket://printer.local:9100"},
    {"a colour sequence", "socket://\x1b[31mRED", "socket://\\e[31mRED"},
    {"a retitling string ended by BEL", "\x1b]2;owned\x07", "\\e]2;owned\\x07"},
    {"line ends, tab, NUL, DEL", std::string("a\r\nb\tc\0d\x7f", 9),
     "a\\x0d\\x0ab\\x09c\\x00d\\x7f"},
    {"UTF-8 stays", "/srv/\xc3\xa9tiquettes \xe2\x88\x99", "/srv/\xc3\xa9tiquettes \xe2\x88\x99"},
    {"C1 controls as UTF-8 (CSI is U+009B)",
     "\xc2\x9b"
     "31m\xc2\xa0",
     "\\xc2\\x9b31m\xc2\xa0"},
    {"bytes that are not UTF-8", "\x9b\xff\xc3", "\\x9b\\xff\\xc3"},
    {"overlong forms and surrogates", "\xe0\x80\xaf\xed\xa0\x80", "\\xe0\\x80\\xaf\\xed\\xa0\\x80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"a backslash stays", "C:\\LABELS", "C:\\LABELS"},
    // With the override, "lpt1\u202Enrp.txt" shows as "lpt1txt.prn".
    {"the right-to-left override and the other bidirectional controls",
     "a\xe2\x80\xae"
     "b\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
     "a\\xe2\\x80\\xaeb\\xe2\\x80\\xaa\\xe2\\x80\\xac\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xd8\\x9c"},
    {"zero-width characters, marks and separators",
     "\xe2\x80\x8b\xe2\x80\x8d\xe2\x80\x8f\xe2\x80\xa8\xe2\x81\xa0",
     "\\xe2\\x80\\x8b\\xe2\\x80\\x8d\\xe2\\x80\\x8f\\xe2\\x80\\xa8\\xe2\\x81\\xa0"},
    {"a byte order mark inside text, a soft hyphen, a tag",
     "lp\xef\xbb\xbft\xc2\xad\xf3\xa0\x80\x81", "lp\\xef\\xbb\\xbft\\xc2\\xad\\xf3\\xa0\\x80\\x81"},
    {"characters beside them stay", "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0\xef\xbb\xbc",
     "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0\xef\xbb\xbc"},
};

TEST(EscapeControlBytes, ShowsEveryControlByteAsAnEscape) {
  for (const Case& c : kCases) {
    EXPECT_EQ(escapeControlBytes(c.text), c.shown) << c.what;
    // Escapes are printable ASCII and a backslash is left alone, so the four characters \x07 come
    // through a second pass unchanged.
    EXPECT_EQ(escapeControlBytes(c.shown), c.shown) << c.what << ", escaped twice";
  }
}

}  // namespace
}  // namespace platform
