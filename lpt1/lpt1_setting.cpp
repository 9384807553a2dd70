#include "lpt1/lpt1_setting.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/outside_text.h"

namespace lpt1 {

namespace {

constexpr std::string_view kSocketPrefix = "socket://";
constexpr std::string_view kCupsPrefix = "cups:";
constexpr std::string_view kForms =
    "a device, FIFO or file path, socket://HOST[:PORT], or cups:QUEUE";

// The value and the suggestion repeat outside text: escaped, so that the message cannot
// colour or retitle the terminal it is shown on. The value is named where it was given: in
// BCLBL_LPT1, or with `option` on the command line.
platform::Refusal refusal(std::string_view value, std::string_view option,
                          std::string_view reason) {
  // Callers pass value and reason raw: escaping happens once, over the finished message, which
  // also covers a suggestion inside the reason.
  std::string message;
  if (option.empty()) {
    message = "BCLBL_LPT1=\"" + std::string(value) + "\": ";
  } else {
    message = std::string(option) + " '" + std::string(value) + "': ";
  }
  message += reason;
  message += " (LPT1 takes ";
  message += kForms;
  message += ")";
  return {platform::escapeControlBytes(message)};
}

std::string didYouMean(std::string_view suggestion) {
  return "; did you mean \"" + std::string(suggestion) + "\"?";
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed,
// whatever the locale.
bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Schemes ignore case, as in URIs.
bool startsWithIgnoringCase(std::string_view value, std::string_view prefix) {
  // Only the value is folded to lower case, so the prefix must be given in lower case.
  if (value.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = value[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) {
      return false;
    }
  }
  return true;
}

// "scheme://" with a scheme as URIs spell it: a letter, then letters, digits, "+", "-", ".".
bool startsWithUriScheme(std::string_view value) {
  const auto end = value.find("://");
  if (end == std::string_view::npos || end == 0) {
    return false;
  }
  if (!isLetter(value[0])) {
    return false;
  }
  for (char c : value.substr(1, end - 1)) {
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// A value that starts like a scheme is taken for a slip in one, never for a file name.
bool startsWithLettersAndColon(std::string_view value) {
  // "labels:1.prn" matches; "./a:b" does not, as it starts with a dot, nor does "lp1:x", where the
  // digit ends the run of letters.
  std::size_t end = 0;
  while (end < value.size() && isLetter(value[end])) {
    ++end;
  }
  return end > 0 && end < value.size() && value[end] == ':';
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// A value that starts with letters and a colon but is neither socket:// nor cups:, with the
// form it was probably meant to have.
platform::Refusal nearMissRefusal(std::string_view value, std::string_view option) {
  // The caller has already found a colon after the leading scheme, so find cannot come back
  // empty-handed here.
  const std::size_t scheme = value.find(':');
  const std::string name = lowerCase(value.substr(0, scheme));
  std::string_view rest = value.substr(scheme + 1);
  while (rest.starts_with('/')) {
    rest.remove_prefix(1);
  }
  if (name.starts_with("sock") || name == "tcp" || name == "raw") {
    return refusal(
        value, option,
        "not a form LPT1 takes" + didYouMean(std::string(kSocketPrefix) + std::string(rest)));
  }
  // Besides "cup:", this catches "cups:" followed by a slash, which parseLpt1Setting does not take
  // as a queue.
  if (name.starts_with("cup")) {
    return refusal(
        value, option,
        "not a form LPT1 takes" + didYouMean(std::string(kCupsPrefix) + std::string(rest)));
  }
  const std::string unknown = "unknown scheme \"" + std::string(value.substr(0, scheme)) + "\"";
  if (startsWithUriScheme(value)) {
    return refusal(value, option, unknown);
  }
  return refusal(
      value, option,
      unknown + "; a file of that name is written" + didYouMean("./" + std::string(value)));
}

platform::Refusable<Lpt1Setting> parseSocket(std::string_view value, std::string_view option) {
  std::string_view rest = value.substr(kSocketPrefix.size());
  Lpt1Setting setting{.kind = Lpt1Setting::Kind::kSocket, .port = kAppSocketPort};
  std::string_view host;
  std::string_view portText;
  bool hasPort = false;
  // Brackets keep the address's own colons apart from the one before the port:
  // "[fe80::1%eth0]:9102" splits into "fe80::1%eth0" and ":9102".
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
      return refusal(value, option, "the IPv6 address lacks its closing \"]\"");
    }
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        return refusal(value, option, "only \":PORT\" may follow the host");
      }
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = rest.substr(colon + 1);
      if (portText.find(':') != std::string_view::npos) {
        return refusal(value, option, "an IPv6 address is written in brackets, as [::1]");
      }
    }
  }
  if (host.empty()) {
    return refusal(value, option, "socket:// needs a host");
  }
  // Refuses the marks of a URI's path, query, fragment and user part, stray brackets, blanks and
  // control bytes. Without the cast, bytes above 0x7F would be negative where char is signed and
  // count as control bytes.
  for (char c : host) {
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']' ||
        static_cast<unsigned char>(c) <= ' ') {
      return refusal(value, option, "the host is not a host name or address");
    }
  }
  if (hasPort) {
    unsigned port = 0;
    // from_chars takes neither a sign nor a leading blank for an unsigned number, and stops at the
    // first non-digit, so comparing end with the end of the text is what refuses "91x". The range
    // check makes the narrowing below lossless.
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port == 0 || port > 65535) {
      return refusal(value, option, "the port must be a number from 1 to 65535");
    }
    setting.port = static_cast<std::uint16_t>(port);
  }
  setting.host = host;
  return setting;
}

}  // namespace

platform::Refusable<Lpt1Setting> parseLpt1Setting(const char* value, std::string_view option) {
  // Unset and empty differ: only a null pointer selects the default.
  if (value == nullptr) {
    return defaultLpt1Setting();
  }
  const std::string_view text = value;
  if (text.empty()) {
    return refusal(text, option, "the value is empty");
  }
  // Blanks are reported before the forms are tried; otherwise " /dev/usb/lp0" would pass as a
  // path. Blanks inside a value, as in "/tmp/label fifo", are kept.
  if (isBlank(text.front()) || isBlank(text.back())) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && isBlank(trimmed.front())) {
      trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && isBlank(trimmed.back())) {
      trimmed.remove_suffix(1);
    }
    if (trimmed.empty()) {
      return refusal(text, option, "the value is blank");
    }
    return refusal(text, option, "blanks around the value" + didYouMean(trimmed));
  }
  if (startsWithIgnoringCase(text, kSocketPrefix)) {
    return parseSocket(text, option);
  }
  if (startsWithIgnoringCase(text, kCupsPrefix) &&
      !text.substr(kCupsPrefix.size()).starts_with('/')) {
    return Lpt1Setting{.kind = Lpt1Setting::Kind::kCups,
                       .queue = std::string(text.substr(kCupsPrefix.size()))};
  }
  if (startsWithUriScheme(text) || startsWithLettersAndColon(text)) {
    return nearMissRefusal(text, option);
  }
  return Lpt1Setting{.kind = Lpt1Setting::Kind::kPath, .path = std::string(text)};
}

Lpt1Setting defaultLpt1Setting(std::span<const std::string_view> printerDevices) {
  for (std::string_view device : printerDevices) {
    // With an error_code, exists answers false instead of throwing when a path cannot be examined,
    // so that device is passed over.
    std::error_code ignored;
    if (std::filesystem::exists(device, ignored)) {
      return Lpt1Setting{.kind = Lpt1Setting::Kind::kPath, .path = std::string(device)};
    }
  }
  return Lpt1Setting{.kind = Lpt1Setting::Kind::kPath, .path = std::string(kDefaultCaptureFile)};
}

std::string describeLpt1Setting(const Lpt1Setting& setting) {
  switch (setting.kind) {
    case Lpt1Setting::Kind::kPath:
      return setting.path;
    case Lpt1Setting::Kind::kSocket: {
      const bool bracketed = setting.host.find(':') != std::string::npos;
      return std::string(kSocketPrefix) + (bracketed ? "[" : "") + setting.host +
             (bracketed ? "]" : "") + ":" + std::to_string(setting.port);
    }
    case Lpt1Setting::Kind::kCups:
      return std::string(kCupsPrefix) + setting.queue;
  }
  // Reached only if kind holds a value outside the enumerators, each of which returns above.
  return setting.path;
}

}  // namespace lpt1
