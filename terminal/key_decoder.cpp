#include "terminal/key_decoder.h"

#include <algorithm>
#include <cstdint>

#include "platform/code_page_437.h"
#include "terminal/key_sequences.h"

namespace terminal {

namespace {

constexpr char kEscape = '\x1B';
constexpr platform::Key kEscapeKey = platform::Key::character(27);
constexpr platform::Key kEnterKey = platform::Key::character(13);
constexpr platform::Key kBackspaceKey = platform::Key::character(8);
constexpr platform::Key kAltO = platform::Key::scan(24);
constexpr std::size_t kLongestSequence = 32;

// The second bytes of ESC ] (OSC), ESC P (DCS), ESC _ (APC) and ESC ^ (PM): control strings,
// which terminals send as replies to queries, never for a key.
bool opensControlString(char second) {
  return second == ']' || second == 'P' || second == '_' || second == '^';
}

bool opensControlString(std::uint8_t c1Code) {
  return c1Code == c1::kOsc || c1Code == c1::kDcs || c1Code == c1::kApc || c1Code == c1::kPm ||
         c1Code == c1::kSos;
}

std::optional<platform::Key> typedCharacter(char32_t character) {
  std::optional<std::uint8_t> code = platform::typedCodePage437Of(character);
  if (!code)
    return std::nullopt;
  return platform::Key::character(*code);
}

}  // namespace

void KeyDecoder::addSequence(std::string_view bytes, platform::Key key) {
  if (bytes.empty())
    return;
  terminalSequences_.emplace_back(bytes, key);
}

void KeyDecoder::feed(std::string_view bytes) {
  held_.append(bytes);
  decodeHeld(false);
}

void KeyDecoder::inputPaused() {
  decodeHeld(true);
}

std::optional<platform::Key> KeyDecoder::nextKey() {
  if (keys_.empty())
    return std::nullopt;
  platform::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

KeyDecoder::Step KeyDecoder::cutShort(std::string_view held, bool paused) {
  return paused ? Step{held.size(), std::nullopt} : Step{};
}

void KeyDecoder::decodeHeld(bool paused) {
  std::size_t start = 0;
  for (;;) {
    std::string_view rest = std::string_view(held_).substr(start);
    if (skipping_ != Skipping::kNothing) {
      SkipEnd skipped = skip(rest);
      start += skipped.consumed;
      if (!skipped.ended && !paused)
        break;
      skipping_ = Skipping::kNothing;
      if (!skipped.ended) {  // cut short: what is held of its terminator goes with it
        start = held_.size();
        break;
      }
      continue;
    }
    if (rest.empty())
      break;
    Step step = decodeFront(rest, paused);
    if (step.consumed == 0)
      break;
    if (step.key)
      keys_.push_back(*step.key);
    skipping_ = step.skipsAfter;
    start += step.consumed;
  }
  held_.erase(0, start);
}

SkipEnd KeyDecoder::skip(std::string_view held) const {
  if (skipping_ == Skipping::kSequenceRest)
    return sequenceRestEnd(held);
  return controlStringEnd(held, encoding_);
}

KeyDecoder::Step KeyDecoder::decodeFront(std::string_view held, bool paused) const {
  if (held[0] == kEscape)
    return decodeEscape(held, paused);
  return decodeCharacter(held, paused);
}

KeyDecoder::Step KeyDecoder::decodeEscape(std::string_view held, bool paused) const {
  for (const auto& [sequence, key] : terminalSequences_) {
    if (held.starts_with(sequence))
      return {sequence.size(), key};
    if (!paused && std::string_view(sequence).starts_with(held))
      return {};
  }
  if (held.size() == 1)
    return paused ? Step{1, kEscapeKey} : Step{};
  char second = held[1];
  if (second == '[') {
    if (held.size() == 2 && paused)
      return {2, std::nullopt};  // Alt+[ has no code
    return decodeCsi(held, 2, paused);
  }
  if (second == 'O')
    return decodeSs3(held, 2, paused, kAltO);
  // Alone before a pause, the opener of a control string is Alt with its character.
  if (opensControlString(second)) {
    if (held.size() == 2)
      return paused ? Step{2, altKey(second)} : Step{};
    return {2, std::nullopt, Skipping::kControlString};
  }
  if (second == kEscape)
    return {1, kEscapeKey};
  if (static_cast<unsigned char>(second) >= 0x80) {
    // Alt with a character beyond ASCII has no code; a C1 control after the Escape opens what
    // it opens.
    Step character = decodeCharacter(held.substr(1), paused);
    if (character.consumed == 0)
      return {};
    return {1 + character.consumed, std::nullopt, character.skipsAfter};
  }
  if (second < 0x20 || second == 0x7F)
    return {2, altControlKey(second)};
  return {2, altKey(second)};
}

KeyDecoder::Step KeyDecoder::decodeC1(std::uint8_t code, std::string_view held, std::size_t start,
                                      bool paused) const {
  if (code == c1::kCsi)
    return decodeCsi(held, start, paused);
  if (code == c1::kSs3)
    return decodeSs3(held, start, paused, std::nullopt);
  if (opensControlString(code))
    return {start, std::nullopt, Skipping::kControlString};
  return {start, std::nullopt};  // a control of its own, or a terminator without its string
}

KeyDecoder::Step KeyDecoder::decodeCsi(std::string_view held, std::size_t start, bool paused) {
  if (held.size() <= start)
    return cutShort(held, paused);
  if (held[start] == 'M') {  // an X10 mouse report: CSI M and three bytes of any value
    const std::size_t mouseReport = start + 4;
    return held.size() < mouseReport ? cutShort(held, paused) : Step{mouseReport, std::nullopt};
  }
  if (held[start] == '[') {  // Linux console F1 to F5: CSI [ A to CSI [ E
    if (held.size() < start + 2)
      return cutShort(held, paused);
    return {start + 2, linuxConsoleFunctionKey(held[start + 1])};
  }
  const SequenceBody body = sequenceBody(held, start);
  const std::string_view parameters = held.substr(start, body.parametersEnd - start);
  const std::string_view intermediates =
      held.substr(body.parametersEnd, body.intermediatesEnd - body.parametersEnd);
  // rxvt ends a Shift key with '$', where a reply (DECRPM, say) has its final byte next: it is
  // the key when nothing of a sequence follows, or nothing before the pause.
  const bool rxvtShifted = intermediates == "$" && !parameters.empty();
  if (body.intermediatesEnd == held.size()) {
    if (held.size() > kLongestSequence)
      return {held.size(), std::nullopt, Skipping::kSequenceRest};
    if (paused && rxvtShifted)
      return {held.size(), rxvtShiftedKey(parameters)};
    return cutShort(held, paused);
  }
  const char next = held[body.intermediatesEnd];
  if (isFinalByte(next)) {
    if (!intermediates.empty())
      return {body.intermediatesEnd + 1, std::nullopt};
    return {body.intermediatesEnd + 1, csiKey(parameters, next)};
  }
  if (rxvtShifted)
    return {body.intermediatesEnd, rxvtShiftedKey(parameters)};
  // A parameter byte after an intermediate one: no sequence of any terminal, skipped to its
  // end as terminals skip it.
  if (isParameterByte(next))
    return {body.intermediatesEnd, std::nullopt, Skipping::kSequenceRest};
  return {body.intermediatesEnd, std::nullopt};  // broken off: the byte starts what follows
}

KeyDecoder::Step KeyDecoder::decodeSs3(std::string_view held, std::size_t start, bool paused,
                                       std::optional<platform::Key> alone) {
  if (held.size() == start)
    return paused ? Step{start, alone} : Step{};
  std::size_t end = start;
  int modifier = 0;
  while (end < held.size() && held[end] >= '0' && held[end] <= '9') {
    modifier = std::min(modifier * 10 + (held[end++] - '0'), 10000);
  }
  if (end >= held.size()) {
    if (held.size() > kLongestSequence)
      return {held.size(), std::nullopt, Skipping::kSequenceRest};
    return cutShort(held, paused);
  }
  char final = held[end];
  if (!isFinalByte(final))
    return end == start ? Step{start, alone} : Step{end, std::nullopt};
  return {end + 1, ss3Key(modifier, final)};
}

KeyDecoder::Step KeyDecoder::decodeCharacter(std::string_view held, bool paused) const {
  unsigned char lead = static_cast<unsigned char>(held[0]);
  if (lead == 0x7F || lead == 0x08)
    return {1, kBackspaceKey};
  if (lead == '\r' || lead == '\n')
    return {1, kEnterKey};
  if (lead == 0)
    return {1, std::nullopt};
  if (lead < 0x80)
    return {1, platform::Key::character(lead)};
  C1Front control = c1Front(held, encoding_);
  if (control.kind == C1Front::Kind::kCutShort)
    return cutShort(held, paused);
  if (control.kind == C1Front::Kind::kControl)
    return decodeC1(control.code, held, control.length, paused);
  switch (encoding_) {
    case Encoding::kLatin1:
      return {1, typedCharacter(lead)};
    case Encoding::kAscii:
      return {1, std::nullopt};
    case Encoding::kUtf8:
      break;
  }
  platform::Utf8Front front = platform::utf8Front(held);
  switch (front.kind) {
    case platform::Utf8Front::Kind::kCutShort:
      return cutShort(held, paused);
    case platform::Utf8Front::Kind::kMalformed:
      return {1, std::nullopt};
    case platform::Utf8Front::Kind::kCharacter:
      break;
  }
  return {front.length, typedCharacter(front.character)};
}

}  // namespace terminal
