#include "platform/outside_text.h"

#include "platform/code_page_437.h"

namespace platform {

namespace {

void appendEscaped(std::string& shown, unsigned char byte) {
  if (byte == 0x1B) {
    shown += "\\e";
    return;
  }
  constexpr char kHexDigits[] = "0123456789abcdef";
  shown += "\\x";
  shown += kHexDigits[byte >> 4];
  shown += kHexDigits[byte & 15];
}

}  // namespace

std::string escapeControlBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    Utf8Front front = utf8Front(text.substr(at));
    // Below 32, 127, and 128 to 159: the C0 and C1 controls, which a terminal obeys.
    bool control = front.character < 0x20 || (front.character >= 0x7F && front.character < 0xA0);
    if (front.kind != Utf8Front::Kind::kCharacter || control) {
      appendEscaped(shown, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    shown += text.substr(at, front.length);
    at += front.length;
  }
  return shown;
}

}  // namespace platform
