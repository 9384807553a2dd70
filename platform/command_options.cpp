#include "platform/command_options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// What getopt_long gives back for an option without a letter: past every char.
constexpr int kFirstLongOnlyCode = 256;

int codeOf(const CommandOption& option, std::size_t index) {
  return option.letter != 0 ? static_cast<unsigned char>(option.letter)
                            : kFirstLongOnlyCode + static_cast<int>(index);
}

const CommandOption* optionWithCode(std::span<const CommandOption> options, int code) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (codeOf(options[i], i) == code)
      return &options[i];
  }
  return nullptr;
}

// The option as the argument `typed` gave it: its long name when typed as one, else its letter.
std::string nameAsTyped(const CommandOption& option, std::string_view typed) {
  if (option.name != nullptr && (typed.starts_with("--") || option.letter == 0))
    return std::string("--") + option.name;
  return std::string("-") + option.letter;
}

// A long option that getopt_long did not take: unknown, or the beginning of several names.
std::string longOptionFault(std::span<const CommandOption> options, std::string_view typed) {
  const std::string_view name = typed.substr(2, typed.find('=') - 2);
  std::vector<std::string> candidates;
  for (const CommandOption& option : options) {
    if (option.name != nullptr && std::string_view(option.name).starts_with(name))
      candidates.push_back(std::string("--") + option.name);
  }
  if (name.empty() || candidates.size() < 2)
    return "unknown option '" + std::string(typed) + "'";
  std::string fault = "ambiguous option '--" + std::string(name) + "': " + candidates[0];
  for (std::size_t i = 1; i < candidates.size(); ++i)
    fault += (i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
  return fault;
}

}  // namespace

GivenArguments readOptions(std::span<const std::string> arguments,
                           std::span<const CommandOption> options) {
  // "-": operands come back in their place, as code 1, whatever POSIXLY_CORRECT says, and argv
  // is never reordered. ":": a missing value is told apart from an unknown option.
  std::string letters = "-:";
  std::vector<::option> longOptions;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const CommandOption& each = options[i];
    if (each.letter != 0) {
      letters.push_back(each.letter);
      if (each.takesValue)
        letters.push_back(':');
    }
    if (each.name != nullptr)
      longOptions.push_back(
          {each.name, each.takesValue ? required_argument : no_argument, nullptr, codeOf(each, i)});
  }
  longOptions.push_back({});

  std::vector<std::string> words = {"program"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  GivenArguments read;
  // getopt_long keeps its place between calls in globals, also inside a bundle of letters;
  // optind = 0 has glibc start afresh, so that a second command line (the tests read many) is
  // read from its beginning. The messages are ours: opterr = 0 keeps getopt's own off stderr.
  optind = 0;
  opterr = 0;
  while (true) {
    // The argument being read: a bundle of letters keeps optind on it until its last letter.
    const int at = std::max(optind, 1);
    const int code = getopt_long(argc, argv.data(), letters.c_str(), longOptions.data(), nullptr);
    if (code == -1)
      break;
    const std::size_t argument = static_cast<std::size_t>(at - 1);
    const std::string_view typed = words[static_cast<std::size_t>(at)];
    const std::size_t end = std::max(static_cast<std::size_t>(optind - 1), argument + 1);
    if (code == 1) {
      read.given.push_back({.value = optarg, .firstArgument = argument, .endArgument = end});
      continue;
    }
    read.faultArgument = argument;
    if (code == ':') {
      read.fault = Refusal{"option " + nameAsTyped(*optionWithCode(options, optopt), typed) +
                           " needs a value"};
      return read;
    }
    if (code == '?') {
      if (optopt == 0)
        read.fault = Refusal{longOptionFault(options, typed)};
      else if (const CommandOption* known = optionWithCode(options, optopt))
        read.fault = Refusal{"option " + nameAsTyped(*known, typed) + " takes no value"};
      else
        read.fault = Refusal{"unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"};
      return read;
    }
    const CommandOption& taken = *optionWithCode(options, code);
    read.given.push_back({.option = taken.id,
                          .name = nameAsTyped(taken, typed),
                          .value = optarg != nullptr ? optarg : "",
                          .firstArgument = argument,
                          .endArgument = end});
  }
  for (std::size_t i = static_cast<std::size_t>(optind); i < words.size(); ++i)
    read.given.push_back({.value = words[i], .firstArgument = i - 1, .endArgument = i});
  return read;
}

Refusal valueRefusal(const GivenArgument& given, std::string_view takes) {
  return {given.name + " takes " + std::string(takes) + ", not '" + given.value + "'"};
}

std::optional<std::int64_t> wholeNumberIn(std::string_view text, std::int64_t least,
                                          std::int64_t most) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  if (status != std::errc{} || stop != end || value < least || value > most)
    return std::nullopt;
  return value;
}

std::optional<double> lengthInInches(std::string_view text) {
  double unitsPerInch = 0;
  if (text.ends_with("in"))
    unitsPerInch = 1;
  else if (text.ends_with("mm"))
    unitsPerInch = 25.4;
  else
    return std::nullopt;
  const std::string_view number = text.substr(0, text.size() - 2);
  // Digits first: from_chars would also take "inf", "nan" and a sign; and no exponent.
  if (number.empty() || !((number[0] >= '0' && number[0] <= '9') || number[0] == '.'))
    return std::nullopt;
  double value = 0;
  const char* end = number.data() + number.size();
  const auto [stop, status] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
  if (status != std::errc{} || stop != end || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value / unitsPerInch;
}

int finishStandardOutput(std::string_view program) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    return 0;
  // A write that failed before the flush left its errno; none at all is an I/O error.
  const int error = errno != 0 ? errno : EIO;
  if (error == EPIPE)
    return 0;
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
               std::strerror(error));
  return 1;
}

}  // namespace platform
