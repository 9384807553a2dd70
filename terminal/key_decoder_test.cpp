/*
 * Feeds byte strings to a KeyDecoder and compares the keys that come out with the expected ones.
 * One table pairs bytes with keys and is run both in one piece and byte by byte; two more hold
 * terminal replies, which must yield no key when placed between two typed letters. The remaining
 * tests drive the decoder step by step through held input, added sequences and the encodings other
 * than UTF-8. Keys are always compared as the text that describe makes of them, after drain has
 * emptied the decoder's queue.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_names.h"

namespace terminal {
namespace {

constexpr platform::Key C(std::uint8_t code) {
  return platform::Key::character(code);
}
// The tables give scan codes as plain numbers, 72 for Up or 59 for F1, while the key tables under
// test mostly use the platform's named constants, so a wrong constant shows up as a failure.
constexpr platform::Key S(std::uint8_t scanCode) {
  return platform::Key::scan(scanCode);
}

// Comparing text makes a failure print readable codes. The space after each key keeps codes from
// running together: 1 and 23 give "1 23 ", 12 and 3 give "12 3 ". No keys give an empty string,
// which is what a case of dropped bytes expects.
std::string describe(const std::vector<platform::Key>& keys) {
  std::string text;
  for (platform::Key key : keys)
    text += (key.extended ? "0-" : "") + std::to_string(key.code) + " ";
  return text;
}

// Takes keys in the order the decoder hands them out until it has none left. The decoder is
// changed by this, so a second call returns only what was decoded since the first.
std::vector<platform::Key> drain(KeyDecoder& decoder) {
  std::vector<platform::Key> keys;
  while (std::optional<platform::Key> key = decoder.nextKey())
    keys.push_back(*key);
  return keys;
}

// The input pauses for longer than the Escape delay before each of `afterPauses`, and after
// all the bytes when `pauseAtEnd` says so.
struct Case {
  // The test's name is made from this text, and GoogleTest needs those names to differ within the
  // table.
  const char* what;
  // A std::string with its own length can hold a NUL, as in the case of two bytes "\0q". Literals
  // are split where a hex digit follows an escape, since "\x1b" and "a" written together would be
  // read as one longer escape.
  std::string bytes;
  std::vector<platform::Key> keys;
  // Needed when the last bytes stay undecided: ESC [ 3 $ gives 83 only once the pause comes.
  // Without the flag, the one-piece test demands that nothing is held at the end.
  bool pauseAtEnd = false;
  // The pause can change the result: C3, a pause, then A9 and "e" give only "e", while C3 A9
  // without the pause would be the character 130.
  std::vector<std::string> afterPauses = {};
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
    {"Shift keeps cursor keys",
     "\x1b[1;2A\x1b[1;2H\x1b[3;2~\x1b[7$\x1b[8$\x1b[3$\r",
     {S(72), S(71), S(83), S(71), S(79), S(83), C(13)}},
    {"rxvt's Shift key last, decided by the pause", "\x1b[3$", {S(83)}, true},
    {"C1 controls as UTF-8 open sequences as ESC does",
     "\xc2\x8f"
     "A\xc2\x9b"
     "B\xc2\x9b"
     "3~",
     {S(72), S(80), S(83)}},
    {"other C1 controls as UTF-8 are dropped", "\xc2\x80\xc2\x85\xc2\x9cx\xc2\x8e", {C('x')}},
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
    // Alt with a control key, a slip of the hand, is no Escape: the PC's own codes, which
    // no screen acts on, else nothing.
    {"Alt with Enter, Backspace and Tab",
     "\x1b\r\x1b\n\x1b\x7f\x1b\x08\x1b\t",
     {S(28), S(28), S(14), S(14), S(165)}},
    {"Alt with other control keys has no code", "\x1b\x01\x1b\x03\x1b\x1ax", {C('x')}},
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
    {"sequences cut short are dropped whole at the pause",
     "\x1b[1",
     {C('H'), C('E'), C('L'), C('L'), C('O'), C('A'), C('B'), C('C')},
     true,
     {"HELLO\x1b[1;", "A\x1bO5", "B\x1b[M!", "C\x1b[[", "\x1b[<0;1"}},
    {"a sequence too long for a key is dropped to its end",
     "\x1b[" + std::string(100, '1') + ";" + std::string(100, '2') + "~\x1bO" +
         std::string(40, '5') + "Pz",
     {C('z')}},
    {"X10 mouse reports", "\x1b[M !!\x1b[M\x80\xff\xc3m", {C('m')}},
    {"SGR mouse reports", "\x1b[<0;12;5M\x1b[<64;200;100mz", {C('z')}},
    {"OSC replies ended by BEL or by ESC backslash",
     "\x1b]11;rgb:0000/0000/0000\x07\x1b]10;rgb:ffff/ffff/ffff\x1b\\q",
     {C('q')}},
    {"DCS, APC and PM strings", "\x1bP1$r0m\x1b\\\x1b_Gi=1;OK\x1b\\\x1b^note\x1b\\w", {C('w')}},
    {"a long string, as a clipboard reply",
     "\x1b]52;c;" + std::string(20000, 'A') + "\x07z",
     {C('z')}},
    {"CAN and SUB cancel a string",
     "\x1bPabc\x18\x1b]0;t\x1a"
     "d",
     {C('d')}},
    {"an Escape breaks a string off and starts a key", "\x1b]0;title\x1b[A", {S(72)}},
    {"strings cut short are dropped whole at the pause",
     "\x1b]11;rgb:00",
     {C('o'), C('k')},
     false,
     {"o\x1bPx\x1b", "k"}},
    {"Alt+P alone, decided by the pause", "\x1bP", {S(25)}, true},
    {"Alt with a closing bracket alone has no code", "\x1b]", {}, true},
    {"overlong forms, surrogates and codes beyond U+10FFFF are dropped",
     "\xe0\x80\xaf\xc0\xaf\xed\xa0\x80\xf0\x8f\xbf\xbf\xf4\x90\x80\x80ok",
     {C('o'), C('k')}},
    {"a character cut short is dropped at the pause",
     "\xc3",
     {C('e')},
     false,
     {"\xa9"
      "e"}},
    {"NUL is dropped", std::string("\0q", 2), {C('q')}},
    {"a scanner's burst",
     "ABC-123 ./+%$\r",
     {C('A'), C('B'), C('C'), C('-'), C('1'), C('2'), C('3'), C(' '), C('.'), C('/'), C('+'),
      C('%'), C('$'), C(13)}},
};

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

// Each piece goes in with a single feed, so the decoder has to find the borders between sequences
// itself. Keys are drained once at the end, so the queue must also keep their order across pauses.
TEST_P(KeyDecoderTable, DecodesInOnePiece) {
  const Case& c = GetParam();
  KeyDecoder decoder;
  decoder.feed(c.bytes);
  for (const std::string& piece : c.afterPauses) {
    // Proves that the bytes so far leave something open, so that the pause really decides it. A
    // control string being skipped counts too, even when no bytes are held.
    EXPECT_TRUE(decoder.awaitsPause());
    // The pause has to come before the next piece. Otherwise ESC [ 1 followed by "HELLO" would
    // read as ESC [ 1 H, the Home key, and the text would lose its H.
    decoder.inputPaused();
    decoder.feed(piece);
  }
  if (c.pauseAtEnd) {
    EXPECT_TRUE(decoder.awaitsPause());
    decoder.inputPaused();
  }
  EXPECT_EQ(describe(drain(decoder)), describe(c.keys));
  // Also catches an entry that ends in the middle of a sequence but lacks `pauseAtEnd`.
  EXPECT_FALSE(decoder.awaitsPause());
}

// A read may end anywhere, also inside a sequence or a character: the result is the same.
TEST_P(KeyDecoderTable, DecodesByteByByte) {
  const Case& c = GetParam();
  KeyDecoder decoder;
  std::vector<platform::Key> keys;
  auto feedByteByByte = [&](const std::string& bytes) {
    for (char byte : bytes) {
      decoder.feed(std::string(1, byte));
      // Draining after each byte exposes a key decided too soon: if ESC in ESC [ A were taken at
      // once, an extra 27 would stand before the 72.
      for (platform::Key key : drain(decoder))
        keys.push_back(key);
    }
  };
  feedByteByByte(c.bytes);
  for (const std::string& piece : c.afterPauses) {
    // Pauses fall only between pieces, never between the bytes of one, so a sequence inside a
    // piece must still be joined.
    decoder.inputPaused();
    feedByteByByte(piece);
  }
  if (c.pauseAtEnd)
    decoder.inputPaused();
  // Picks up keys that only the final pause decides, such as 27 for a lone Escape.
  for (platform::Key key : drain(decoder))
    keys.push_back(key);
  EXPECT_EQ(describe(keys), describe(c.keys));
}

INSTANTIATE_TEST_SUITE_P(TerminalBytes, KeyDecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, while the descriptions contain spaces, commas and brackets.
                           return testing_support::caseName(info.param.what);
                         });

// What terminals send when asked (reports of modes, attributes, version, cursor position,
// colours), in their 7-bit forms and with C1 controls as UTF-8: none is a key, and none leaves
// a byte behind that would type a character or move in a field.
struct Reply {
  const char* what;
  // A control string must include its BEL or ST here, or the letter placed after it would be
  // skipped as part of its body.
  std::string bytes;
};
// Several replies come close to a key. ESC [ 3 $ p starts like rxvt's Shift+Delete, ESC [ 3 $, and
// only the p tells them apart. ESC [ 1 ; 1 R ends like F3, which csiKey accepts only without
// parameters.
const Reply kUtf8Replies[] = {
    {"DECRPM of a private mode", "\x1b[?2026;2$y"},
    {"DECRPM of a mode", "\x1b[1;2$y"},
    {"DECRPM of mode 4", "\x1b[4;2$y"},
    {"DECRQM of a private mode", "\x1b[?12$p"},
    {"DECRQM of a mode", "\x1b[3$p"},
    {"DA1 of xterm", "\x1b[?64;1;2;6;9;15;18;21;22c"},
    {"DA1 of the Linux console", "\x1b[?6c"},
    {"DA2 of xterm", "\x1b[>41;354;0c"},
    {"DA2 of tmux", "\x1b[>84;0;0c"},
    {"DA3", "\x1bP!|00000000\x1b\\"},
    {"XTVERSION of xterm", "\x1bP>|xterm(388)\x1b\\"},
    {"XTVERSION of tmux", "\x1bP>|tmux 3.3a\x1b\\"},
    {"DECRQSS", "\x1bP1$r0;1m\x1b\\"},
    {"XTGETTCAP", "\x1bP1+r544e=787465726d\x1b\\"},
    {"cursor position at the top left", "\x1b[1;1R"},
    {"cursor position at the bottom right", "\x1b[25;80R"},
    {"DECXCPR", "\x1b[?25;80;1R"},
    {"device status", "\x1b[0n"},
    {"window size in characters", "\x1b[8;25;80t"},
    {"keyboard flags", "\x1b[?0u"},
    {"focus in and out", "\x1b[I\x1b[O"},
    {"background colour ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
    {"foreground colour ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
    {"palette colour", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\"},
    {"window title", "\x1b]lbclbl \xc3\xa9\x1b\\"},
    {"DA1 with C1 CSI", "\xc2\x9b?64;1;2c"},
    {"DA2 with C1 CSI", "\xc2\x9b>41;354;0c"},
    {"DECRPM with C1 CSI", "\xc2\x9b?2026;2$y"},
    {"cursor position with C1 CSI",
     "\xc2\x9b"
     "1;1R"},
    {"colour with C1 OSC and ST",
     "\xc2\x9d"
     "11;rgb:0000/0000/0000\xc2\x9c"},
    {"colour with C1 OSC and BEL",
     "\xc2\x9d"
     "10;rgb:ffff/ffff/ffff\x07"},
    {"colour with C1 OSC and ESC backslash",
     "\xc2\x9d"
     "4;1;rgb:cdcd/0000/0000\x1b\\"},
    {"XTVERSION with C1 DCS and ST", "\xc2\x90>|xterm(388)\xc2\x9c"},
    {"APC and PM with C1 controls", "\xc2\x9fGi=1;OK\xc2\x9c\xc2\x9enote\xc2\x9c"},
    {"a text with a character ending in 9C",
     "\xc2\x9d"
     "l\xc3\x9c\xc2\x9c"},
};

// The same with the 8-bit controls themselves, as a terminal sends them outside UTF-8.
const Reply kEightBitReplies[] = {
    {"DA1", "\x9b?64;1;2c"},
    {"DECRPM", "\x9b?2026;2$y"},
    {"cursor position",
     "\x9b"
     "1;1R"},
    {"colour with ST",
     "\x9d"
     "11;rgb:0000/0000/0000\x9c"},
    {"colour with BEL",
     "\x9d"
     "11;rgb:0000/0000/0000\x07"},
    {"XTVERSION", "\x90>|xterm(388)\x9c"},
};

// The letter after the reply shows that it ended at the right byte: ended too late, the y is lost;
// ended too early, the remaining bytes appear as keys between x and y.
std::vector<platform::Key> keysBetweenTwoLetters(KeyDecoder::Encoding encoding,
                                                 const std::string& reply, bool byteByByte) {
  KeyDecoder decoder(encoding);
  std::vector<platform::Key> keys;
  const std::string bytes = "x" + reply + "y";
  // The step is one byte or the whole length, which makes a single pass. The length is never zero
  // because of the two letters, so the loop always advances.
  for (std::size_t at = 0; at < bytes.size(); at += byteByByte ? 1 : bytes.size()) {
    decoder.feed(bytes.substr(at, byteByByte ? 1 : bytes.size()));
    for (platform::Key key : drain(decoder))
      keys.push_back(key);
  }
  // Brings out anything still undecided, so that a leftover Escape would appear as a key and fail
  // the comparison.
  decoder.inputPaused();
  for (platform::Key key : drain(decoder))
    keys.push_back(key);
  return keys;
}

TEST(KeyDecoder, NoReplyOfATerminalIsAKey) {
  const std::string typed = describe({C('x'), C('y')});
  for (bool byteByByte : {false, true}) {
    for (const Reply& reply : kUtf8Replies) {
      EXPECT_EQ(
          describe(keysBetweenTwoLetters(KeyDecoder::Encoding::kUtf8, reply.bytes, byteByByte)),
          typed)
          << reply.what << (byteByByte ? ", byte by byte" : ", whole");
    }
    // The 8-bit forms are tried only outside UTF-8, where 9B is a whole control by itself; in
    // UTF-8 a byte from 80 to BF can only continue a character.
    for (KeyDecoder::Encoding encoding :
         {KeyDecoder::Encoding::kLatin1, KeyDecoder::Encoding::kAscii}) {
      for (const Reply& reply : kEightBitReplies) {
        EXPECT_EQ(describe(keysBetweenTwoLetters(encoding, reply.bytes, byteByByte)), typed)
            << reply.what << (encoding == KeyDecoder::Encoding::kAscii ? " (ASCII)" : " (Latin-1)")
            << (byteByByte ? ", byte by byte" : ", whole");
      }
    }
  }
}

// In an ASCII locale the UTF-8 form's lead byte is no character, and the control after it is
// taken as an 8-bit one.
TEST(KeyDecoder, C1ControlsAsUtf8AreNoKeysInAnAsciiLocaleEither) {
  // In C2 9B 1;1R, for example, C2 yields nothing, 9B opens a control sequence and R ends it,
  // leaving only x and y.
  for (const Reply& reply : kUtf8Replies) {
    EXPECT_EQ(describe(keysBetweenTwoLetters(KeyDecoder::Encoding::kAscii, reply.bytes, false)),
              describe({C('x'), C('y')}))
        << reply.what;
  }
}

// Checks only that the bytes are held and then released. What the pause makes of them differs, a
// key for ESC or ESC O and nothing for ESC [, and is covered by the table.
TEST(KeyDecoder, HoldsACutSequenceUntilTheRestArrivesOrThePause) {
  for (std::string first :
       {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1bO5", "\x1b[[", "\x1b[M ", "\x1b]11;",
        "\x1bP1$r0m\x1b", "\xe2\x88", "\x1b[?2026;2$", "\x1b[1;2$", "\xc2", "\xc2\x9b?64",
        "\xc2\x9d"
        "11;rgb:00\xc2"}) {
    KeyDecoder decoder;
    decoder.feed(first);
    // The streamed part is evaluated only on failure, so a passing check does not drain the
    // decoder.
    EXPECT_FALSE(decoder.hasKey()) << describe(drain(decoder));
    EXPECT_TRUE(decoder.awaitsPause());
    decoder.inputPaused();
    EXPECT_FALSE(decoder.awaitsPause());
  }
  // Without a pause the two pieces join into the number 15, which is F5 with scan code 63; neither
  // 1 nor 5 is taken by itself.
  KeyDecoder decoder;
  decoder.feed("\x1b[1");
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
  // The built-in tables have no key for the final byte G, so End can only come from this entry.
  decoder.addSequence("\x1b[G", S(platform::scan_codes::kEnd));
  // Overrides a built-in key: ESC O w is otherwise the keypad's 7. ESC O x, which is not added,
  // must still give 8.
  decoder.addSequence("\x1bOw", S(platform::scan_codes::kHome));
  decoder.feed("\x1b[G\x1bOw\x1bOx");
  EXPECT_EQ(describe(drain(decoder)), describe({S(79), S(71), C('8')}));
}

TEST(KeyDecoder, Latin1InputInLatin1Locales) {
  KeyDecoder decoder(KeyDecoder::Encoding::kLatin1);
  // E9 and C4 come to 130 and 142, the same codes as their UTF-8 forms. 80 is a control and A4 a
  // character that code page 437 lacks, so both are dropped.
  decoder.feed(
      "\xe9\xc4"
      "a\x80\xa4");
  EXPECT_EQ(describe(drain(decoder)), describe({C(130), C(142), C('a')}));
}

// In an ASCII locale (LANG=C) the terminal's bytes above 127 may be UTF-8 or anything else:
// read as Latin-1, a typed ü (C3 BC) would put ├ and ¼ on the label.
TEST(KeyDecoder, NoCharacterBeyondAsciiInOtherLocales) {
  KeyDecoder decoder(KeyDecoder::Encoding::kAscii);
  // The ESC before C3 must vanish with it: it may neither become Escape, 27, nor combine with the
  // later b into Alt+B, scan code 48.
  decoder.feed(
      "\xc3\xbc"
      "a\xe9\x1b\xc3\xa9"
      "b");
  EXPECT_EQ(describe(drain(decoder)), describe({C('a'), C('b')}));
}

}  // namespace
}  // namespace terminal
