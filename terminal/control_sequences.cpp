/*
 * Finds where control sequences and control strings begin and end in bytes from a terminal. The
 * functions keep no state: they return lengths and offsets, and KeyDecoder holds the bytes and
 * decides what to drop. Input may stop anywhere, so an undecided end is reported as kCutShort or
 * as `ended` false, and the caller asks again when more has come.
 */
#include "terminal/control_sequences.h"

namespace terminal {

namespace {

constexpr char kEscape = '\x1B';
constexpr unsigned char kUtf8LeadOfC1 = 0xC2;

bool isC1(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F;
}

}  // namespace

// The code is the same in either form, only the length differs: C2 9B in UTF-8 gives 0x9B with
// length 2, a lone 9B in Latin-1 gives it with length 1. C2 A9 is an ordinary character and gives
// kNone.
C1Front c1Front(std::string_view bytes, InputEncoding encoding) {
  if (bytes.empty())
    return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (encoding == InputEncoding::kUtf8 && lead == kUtf8LeadOfC1) {
    if (bytes.size() == 1)
      return {C1Front::Kind::kCutShort};
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (isC1(second))
      return {C1Front::Kind::kControl, second, 2};
    return {};
  }
  if (encoding != InputEncoding::kUtf8 && isC1(lead))
    return {C1Front::Kind::kControl, lead, 1};
  return {};
}

// For ESC [ 1 ; 5 C read from 2, both ends are 5, the place of the C. An `intermediatesEnd` equal
// to the size means that the sequence may still go on.
SequenceBody sequenceBody(std::string_view bytes, std::size_t start) {
  std::size_t end = start;
  while (end < bytes.size() && isParameterByte(bytes[end]))
    ++end;
  SequenceBody body{end, end};
  while (body.intermediatesEnd < bytes.size() && isIntermediateByte(bytes[body.intermediatesEnd]))
    ++body.intermediatesEnd;
  return body;
}

SkipEnd controlStringEnd(std::string_view bytes, InputEncoding encoding) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '\x07' || byte == '\x18' || byte == '\x1A')
      return {at + 1, true};
    if (byte == kEscape) {
      // The ESC is not counted as consumed, so it is still held when the byte that decides its
      // meaning arrives.
      if (at + 1 == bytes.size())
        return {at, false};  // perhaps the string terminator, ESC backslash
      return {bytes[at + 1] == '\\' ? at + 2 : at, true};
    }
    // In UTF-8 a lone 0x9C may be the last byte of a character of the string's text.
    if (encoding == InputEncoding::kUtf8 && byte == kUtf8LeadOfC1) {
      // C2 may be the first half of ST, so it too stays held.
      if (at + 1 == bytes.size())
        return {at, false};
      if (static_cast<unsigned char>(bytes[at + 1]) == c1::kSt)
        return {at + 2, true};
    } else if (encoding != InputEncoding::kUtf8 && byte == c1::kSt) {
      return {at + 1, true};
    }
  }
  // The text is consumed even without a terminator, so a long string need not be held whole.
  return {bytes.size(), false};
}

SkipEnd sequenceRestEnd(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (isFinalByte(bytes[at]))
      return {at + 1, true};
    // An ESC or a byte beyond ASCII ends the skip unconsumed. At the very front that gives 0
    // consumed but `ended` true, which lets the caller go on.
    if (!isParameterByte(bytes[at]) && !isIntermediateByte(bytes[at]))
      return {at, true};
  }
  return {bytes.size(), false};
}

}  // namespace terminal
