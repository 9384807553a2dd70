#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/refusal.h"

namespace platform {

/// An option a program takes: `--name`, `-letter` or both.
struct CommandOption {
  /// The program's own number for it, given back with each use.
  int id;
  /// The long name without its "--"; nullptr for a letter alone.
  const char* name;
  /// The short letter; 0 for a long name alone.
  char letter;
  bool takesValue;
};

/// An option or an operand, in the order they stood on the command line.
struct GivenArgument {
  /// The option's id; none for an operand (a message, a file name).
  std::optional<int> option{};
  /// The option as messages name it, as it was given: "--pins" (also for "--pi"), or "-o".
  std::string name{};
  /// The option's value, or the operand itself.
  std::string value{};
  /// The arguments it was read from, [first, end), counted from 0 after the program name; one
  /// argument for a letter in a bundle such as "-qn".
  std::size_t firstArgument = 0;
  std::size_t endArgument = 0;
};

/// What the options of a command line are, up to the first fault.
struct GivenArguments {
  std::vector<GivenArgument> given;
  /// Why the rest was not read: an unknown or ambiguous option, one without its value, or a
  /// value given to one that takes none. The words are the program's, without its name.
  std::optional<Refusal> fault;
  /// The argument the fault stands in.
  std::size_t faultArgument = 0;
};

/// Reads `arguments`, those after the program name, as getopt_long(3) does: letters bundle
/// ("-qn", "-qo FILE", "-oFILE"), a value follows its option as the next argument or after
/// "=" ("--count=3"), a long name may be shortened to any beginning that names one option
/// alone, "-" is an operand, and "--" ends the options. Options and operands may come in any
/// order, also when POSIXLY_CORRECT is set.
GivenArguments readOptions(std::span<const std::string> arguments,
                           std::span<const CommandOption> options);

/// A value refused in the wording every program shares: "--pins takes 9 or 24, not '12'";
/// `takes` says what the option takes.
Refusal valueRefusal(const GivenArgument& given, std::string_view takes);

/// `text` as a whole number of decimal digits alone (no sign, no blanks) from `least` to
/// `most`; none for anything else.
std::optional<std::int64_t> wholeNumberIn(std::string_view text, std::int64_t least,
                                          std::int64_t most);

/// One value that an option takes by its name.
template <typename Value>
struct NamedValue {
  std::string_view name;
  Value value;
};

/// The value that `text` names; none when no entry has that name.
template <typename Value>
std::optional<Value> valueNamed(std::string_view text, std::span<const NamedValue<Value>> names) {
  for (const NamedValue<Value>& named : names) {
    if (named.name == text)
      return named.value;
  }
  return std::nullopt;
}

/// The names as a refusal lists them: "9 or 24", "none, mod43 or weighted".
template <typename Value>
std::string namesOf(std::span<const NamedValue<Value>> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      list += i + 1 == names.size() ? " or " : ", ";
    list += names[i].name;
  }
  return list;
}

/// One row of a program's option table: the option, and what its use does to `Target`, the
/// program's reading of its command line. `take` gives back the refusal, if any, as it is to be
/// shown. A row with neither a name nor a letter takes the operands.
template <typename Target>
struct OptionRule {
  CommandOption option;
  std::optional<Refusal> (*take)(Target& target, const GivenArgument& given);
};

/// Reads `arguments` (those after the program name) by the table: each option and operand in
/// the order given, up to the first refusal, which is given back. A fault of the command line
/// itself (an unknown option, a missing value) counts after the refusals of the options before
/// it.
template <typename Target>
std::optional<Refusal> takeOptions(std::span<const std::string> arguments,
                                   std::span<const OptionRule<Target>> rules, Target& target) {
  std::vector<CommandOption> options;
  const OptionRule<Target>* operands = nullptr;
  for (const OptionRule<Target>& rule : rules) {
    if (rule.option.name == nullptr && rule.option.letter == 0)
      operands = &rule;
    else
      options.push_back(rule.option);
  }
  const GivenArguments read = readOptions(arguments, options);
  for (const GivenArgument& given : read.given) {
    const OptionRule<Target>* taker = given.option ? nullptr : operands;
    for (const OptionRule<Target>& rule : rules) {
      if (given.option && rule.option.id == *given.option && &rule != operands)
        taker = &rule;
    }
    if (taker == nullptr)
      return Refusal{"no operand is taken: '" + given.value + "'"};
    if (std::optional<Refusal> refusal = taker->take(target, given))
      return refusal;
  }
  return read.fault;
}

/// A length written as a decimal number and its unit, "1.5in" or "38mm", in inches; none when
/// it is not one, or is not above zero.
std::optional<double> lengthInInches(std::string_view text);

/// Ends --help or --version: 0 when standard output took the whole text, or when its reader
/// left (`| head -1`), quietly, as GNU tools end; 1 when it did not take it (a full disk,
/// `> /dev/full`), said on stderr as "PROGRAM: write error: ...".
int finishStandardOutput(std::string_view program);

}  // namespace platform
