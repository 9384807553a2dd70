#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal {

// The framing of what a terminal sends besides characters, by ECMA-48: a control sequence is
// CSI, parameter bytes, intermediate bytes and one final byte; a control string (OSC, DCS,
// APC, PM, SOS) runs to its terminator. The C1 controls that open them come as ESC and a
// letter, or as one of U+0080 to U+009F.

/// How the terminal sends characters beyond ASCII.
enum class InputEncoding { kUtf8, kLatin1, kAscii };

namespace c1 {
inline constexpr std::uint8_t kDcs = 0x90;
inline constexpr std::uint8_t kSs3 = 0x8F;
inline constexpr std::uint8_t kSos = 0x98;
inline constexpr std::uint8_t kCsi = 0x9B;
inline constexpr std::uint8_t kSt = 0x9C;
inline constexpr std::uint8_t kOsc = 0x9D;
inline constexpr std::uint8_t kPm = 0x9E;
inline constexpr std::uint8_t kApc = 0x9F;
}  // namespace c1

constexpr bool isParameterByte(char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
constexpr bool isIntermediateByte(char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool isFinalByte(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

/// A C1 control at the front of the bytes: U+0080 to U+009F in UTF-8 (a byte of 0x80 to 0x9F
/// alone is malformed there, and no opener: it may be what is left of a broken character); that
/// byte itself in the other encodings.
struct C1Front {
  enum class Kind { kNone, kCutShort, kControl };
  Kind kind = Kind::kNone;
  std::uint8_t code = 0;
  std::size_t length = 0;
};
C1Front c1Front(std::string_view bytes, InputEncoding encoding);

/// Where the parameter bytes and then the intermediate bytes of a control sequence end, read
/// from `start`; the byte at `intermediatesEnd` (if any is held) is the one after them.
struct SequenceBody {
  std::size_t parametersEnd = 0;
  std::size_t intermediatesEnd = 0;
};
SequenceBody sequenceBody(std::string_view bytes, std::size_t start);

/// How far a skip over what is held went, and whether what it skipped has ended.
struct SkipEnd {
  std::size_t consumed = 0;
  bool ended = false;
};
/// The rest of a control string: up to and with its terminator (ST, BEL in xterm's way, or
/// CAN and SUB, which cancel it), or up to an ESC that breaks it off and starts what follows.
SkipEnd controlStringEnd(std::string_view bytes, InputEncoding encoding);
/// The rest of a control sequence past its parameters: up to and with its final byte, or up
/// to a byte no sequence holds, which starts what follows.
SkipEnd sequenceRestEnd(std::string_view bytes);

}  // namespace terminal
