/*
 * Feeds one text in three encodings through ToUtf8 in pieces of different sizes and expects the
 * same UTF-8 each time, then no converter for an unknown name.
 */
#include "print_cli/input_encoding.h"

#include <gtest/gtest.h>

namespace print_cli {
namespace {

// The file comes in pieces of any size: a character cut by a piece's end waits for the next.
TEST(ToUtf8, TurnsAFileReadInPiecesOfAnySizeIntoUtf8) {
  // UTF-16 text holds zero bytes, so its lengths are given: 9 characters of 2 bytes make 18, and
  // the byte-order mark makes it 20.
  const struct {
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"windows-1252",
       "Gr\xF6\xDF"
       "e \x96 \x80"},
      {"utf-16le", std::string("G\0r\0\xF6\0\xDF\0e\0 \0\x13\x20 \0\xAC\x20", 18)},
      {"utf-16", std::string("\xFF\xFEG\0r\0\xF6\0\xDF\0e\0 \0\x13\x20 \0\xAC\x20", 20)},
  };
  for (const auto& c : cases) {
    // Pieces of 1 byte cut each UTF-16 character in half, pieces of 3 cut some of them, and the
    // last size cuts none.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.encoding) + ", pieces of " + std::to_string(piece));
      std::unique_ptr<ToUtf8> toUtf8 = ToUtf8::from(c.encoding);
      ASSERT_NE(toUtf8, nullptr);
      std::string utf8;
      for (std::size_t at = 0; at < c.bytes.size(); at += piece)
        EXPECT_EQ(toUtf8->convert(std::string_view(c.bytes).substr(at, piece), utf8), std::nullopt);
      EXPECT_EQ(toUtf8->finish(), std::nullopt);
      EXPECT_EQ(utf8, "Größe – €");
    }
  }
  EXPECT_EQ(ToUtf8::from("no such encoding"), nullptr);
}

}  // namespace
}  // namespace print_cli
