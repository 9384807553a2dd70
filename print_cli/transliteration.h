#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "print_cli/message_sources.h"

namespace print_cli {

/// `utf8` spelled in the characters of code page 437 (still as UTF-8): a character the code
/// page lacks becomes its close form where there is one (Ø as O, – as -, … as ...), and is left
/// out where there is none; a letter and its combining mark that are a letter of the code page
/// (e and U+0301) need no spelling. Control characters and bytes that are not UTF-8 stay as they
/// are, for the check to refuse. Returns whether anything was spelled anew.
bool spellInCodePage437(std::string_view utf8, std::string& spelled);

/// The words of the warning that a text line was spelled anew: "the text line 'Ø-ring' is
/// printed as 'O-ring'".
std::string spelledTextLineWords(std::string_view given, std::string_view spelled);

/// The messages of `source`, each text line spelled in code page 437, with one warning line on
/// `warnings` for each message whose text line was spelled anew.
std::unique_ptr<MessageSource> transliteratedMessages(std::unique_ptr<MessageSource> source,
                                                      std::FILE* warnings);

}  // namespace print_cli
