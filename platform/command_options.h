#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
  std::optional<std::string> fault;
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

}  // namespace platform
