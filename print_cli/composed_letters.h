#pragma once

#include <string>
#include <string_view>

namespace print_cli {

/// `utf8` with each letter and combining mark that Unicode's canonical composition makes a
/// letter of code page 437 written as that letter (e and U+0301 as é), so that text saved
/// decomposed (NFD), as some systems save it, prints as it reads. Everything else is left as
/// it is, bytes that are not UTF-8 among them.
std::string composedForCodePage437(std::string_view utf8);

}  // namespace print_cli
