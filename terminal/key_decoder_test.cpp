#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_names.h"

namespace platform {
namespace {

constexpr Key C(std::uint8_t code) {
  return Key::character(code);
}
constexpr Key S(std::uint8_t scanCode) {
  return Key::scan(scanCode);
}

std::string describe(const std::vector<Key>& keys) {
  std::string text;
  for (Key key : keys)
    text += (key.extended ? "0-" : "") + std::to_string(key.code) + " ";
  return text;
}

std::vector<Key> drain(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (std::optional<Key> key = decoder.nextKey())
    keys.push_back(*key);
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
  bool pauseAtEnd = false;  // the input pauses after the bytes
};

// What xterm, tmux (TERM=screen or tmux), rxvt and the Linux console send, and what the PC
// keyboard gives for the same keys.
const Case kCases[] = {
    {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {S(72), S(80), S(75), S(77)}},
    {"arrows in application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {S(72), S(80), S(75), S(77)}},
    {"xterm Home End", "\x1b[H\x1b[F", {S(71), S(79)}},
    {"xterm Home End, application mode", "\x1bOH\x1bOF", {S(71), S(79)}},
    {"tmux and Linux console Home End", "\x1b[1~\x1b[4~", {S(71), S(79)}},
    {"rxvt Home End", "\x1b[7~\x1b[8~", {S(71), S(79)}},
    {"Insert Delete", "\x1b[2~\x1b[3~", {S(82), S(83)}},
    {"Page Up Page Down", "\x1b[5~\x1b[6~", {S(73), S(81)}},
    {"xterm F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {S(59), S(60), S(61), S(62)}},
    {"rxvt F1 to F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {S(59), S(60), S(61), S(62)}},
    {"Linux console F1 to F5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {S(59), S(60), S(61), S(62), S(63)}},
    {"F5 to F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {S(63), S(64), S(65), S(66), S(67), S(68)}},
    {"F11 F12", "\x1b[23~\x1b[24~", {S(133), S(134)}},
    {"Shift keeps cursor keys", "\x1b[1;2A\x1b[1;2H\x1b[3;2~\x1b[7$", {S(72), S(71), S(83), S(71)}},
    {"Ctrl, Alt and shifted F keys are not PC keys here",
     "\x1b[1;5C\x1b[1;3A\x1b[1;2P\x1b[7^\x1b[15;2~x",
     {C('x')}},
    {"Shift+Tab", "\x1b[Z", {S(15)}},
    {"unknown sequences are dropped", "\x1b[99~\x1b[?1;2c\x1b[200~\x1bOz!", {C('!')}},
    {"keypad in application mode", "\x1bOM\x1bOp\x1bOy\x1bOk", {C(13), C('0'), C('9'), C('+')}},
    {"Backspace as 127 and as 8", "\x7f\x08", {C(8), C(8)}},
    {"Enter as CR and as LF", "\r\n", {C(13), C(13)}},
    {"Ctrl-C is the key 3, Tab is 9", "\x03\t", {C(3), C(9)}},
    {"Escape alone, decided by the pause", "\x1b", {C(27)}, true},
    {"Escape twice", "\x1b\x1b", {C(27), C(27)}, true},
    {"Escape before a sequence", "\x1b\x1b[A", {C(27), S(72)}},
    {"Escape before Enter", "\x1b\r", {C(27), C(13)}},
    {"Alt with letters",
     "\x1b"
     "a\x1bQ\x1bm\x1bz",
     {S(30), S(16), S(50), S(44)}},
    {"Alt with digits",
     "\x1b"
     "1\x1b"
     "9\x1b"
     "0",
     {S(120), S(128), S(129)}},
    {"Alt+O, decided by the pause", "\x1bO", {S(24)}, true},
    {"Alt with other characters has no code",
     "\x1b-\x1b\xc3\xa9"
     "b",
     {C('b')}},
    {"Alt+[ alone has no code", "\x1b[", {}, true},
    {"letters, digits, space", "Az 9", {C('A'), C('z'), C(' '), C('9')}},
    {"UTF-8 letters as code page 437",
     "\xc3\xa9\xc3\x84\xc3\x9f\xc2\xa3",
     {C(130), C(142), C(225), C(156)}},
    {"UTF-8 glyphs of code page 437", "\xe2\x88\x99\xe2\x96\x88\xce\xb1", {C(249), C(219), C(224)}},
    {"characters code page 437 lacks are dropped",
     "\xe2\x82\xac"
     "a\xf0\x9f\x98\x80"
     "b",
     {C('a'), C('b')}},
    {"glyphs of control bytes are not control keys",
     "\xe2\x99\xaa\xe2\x86\x90"
     "c",
     {C('c')}},
    {"broken UTF-8 is dropped byte by byte",
     "\xc3"
     "a\xff\x80"
     "b",
     {C('a'), C('b')}},
    {"a sequence broken off by a control byte", "\x1b[1\r", {C(13)}},
    {"NUL is dropped", std::string("\0q", 2), {C('q')}},
    {"a scanner's burst",
     "ABC-123 ./+%$\r",
     {C('A'), C('B'), C('C'), C('-'), C('1'), C('2'), C('3'), C(' '), C('.'), C('/'), C('+'),
      C('%'), C('$'), C(13)}},
};

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesInOnePiece) {
  const Case& c = GetParam();
  KeyDecoder decoder;
  decoder.feed(c.bytes);
  if (c.pauseAtEnd) {
    EXPECT_TRUE(decoder.awaitsPause());
    decoder.inputPaused();
  }
  EXPECT_EQ(describe(drain(decoder)), describe(c.keys));
  EXPECT_FALSE(decoder.awaitsPause());
}

// A read may end anywhere, also inside a sequence or a character: the result is the same.
TEST_P(KeyDecoderTable, DecodesByteByByte) {
  const Case& c = GetParam();
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (char byte : c.bytes) {
    decoder.feed(std::string(1, byte));
    for (Key key : drain(decoder))
      keys.push_back(key);
  }
  if (c.pauseAtEnd)
    decoder.inputPaused();
  for (Key key : drain(decoder))
    keys.push_back(key);
  EXPECT_EQ(describe(keys), describe(c.keys));
}

INSTANTIATE_TEST_SUITE_P(TerminalBytes, KeyDecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return testing_support::caseName(info.param.what);
                         });

TEST(KeyDecoder, HoldsACutSequenceUntilTheRestArrives) {
  for (std::string first : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[[", "\xe2\x88"}) {
    KeyDecoder decoder;
    decoder.feed(first);
    EXPECT_FALSE(decoder.hasKey()) << describe(drain(decoder));
  }
  KeyDecoder decoder;
  decoder.feed("\x1b[1");
  EXPECT_FALSE(decoder.awaitsPause());  // only a terminal sends this much in one go
  decoder.inputPaused();
  decoder.feed("5~");
  EXPECT_EQ(describe(drain(decoder)), describe({S(63)}));
}

TEST(KeyDecoder, EscapeWithoutAPauseWaitsForWhatFollows) {
  KeyDecoder decoder;
  decoder.feed("\x1b");
  EXPECT_TRUE(decoder.awaitsPause());
  EXPECT_FALSE(decoder.hasKey());
  decoder.feed("[B");
  EXPECT_EQ(describe(drain(decoder)), describe({S(80)}));
}

TEST(KeyDecoder, SequencesOfTheTerminalDescriptionComeFirst) {
  KeyDecoder decoder;
  decoder.addSequence("\x1b[G", S(scan_codes::kEnd));
  decoder.addSequence("\x1bOw", S(scan_codes::kHome));
  decoder.feed("\x1b[G\x1bOw\x1bOx");
  EXPECT_EQ(describe(drain(decoder)), describe({S(79), S(71), C('8')}));
}

TEST(KeyDecoder, Latin1InputInOtherLocales) {
  KeyDecoder decoder(KeyDecoder::Encoding::kLatin1);
  decoder.feed(
      "\xe9\xc4"
      "a\x80\xa4");
  EXPECT_EQ(describe(drain(decoder)), describe({C(130), C(142), C('a')}));
}

}  // namespace
}  // namespace platform
