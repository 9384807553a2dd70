/*
 * Turns the text of a serial run into a prefix, a number range, a step and a suffix, and later
 * builds single messages from these, so that no list of messages is held. Parsing does the
 * checking: both numbers are equally wide, the last is not below the first, and the step is at
 * least 1. Building a message relies on this and checks nothing itself.
 */
#include "print_cli/serial_run.h"

#include <charconv>
#include <iterator>

namespace print_cli {

namespace {

// The longest run of digits that still fits a count.
constexpr std::size_t kWidestNumber = 18;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where the last run of digits of `text` stands.
struct DigitRun {
  std::size_t begin = 0;
  std::size_t size = 0;
};

// Scans back from the end, first over what follows the digits, then over the digits: PART-0001A
// gives begin 5 and size 4. Text without a digit gives size 0.
DigitRun lastDigitRun(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && !isDigit(text[end - 1]))
    --end;
  std::size_t begin = end;
  while (begin > 0 && isDigit(text[begin - 1]))
    --begin;
  return {begin, end - begin};
}

// Takes the whole text or fails: an empty text, a stray character after the digits or a number too
// big for 64 bits gives false.
bool parseNumber(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  return !text.empty() && isDigit(text[0]) && status == std::errc{} && stop == end;
}

}  // namespace

// `index` must be below `messageCount`. In a parsed run the number is then no wider than `width`,
// so the count of zeros cannot wrap round: width 4, first 1, step 4 and index 2 give 9, padded to
// 0009.
std::string SerialRun::message(std::uint64_t index) const {
  char digits[24];
  const std::to_chars_result written =
      std::to_chars(std::begin(digits), std::end(digits), first + index * step);
  const auto digitCount = static_cast<std::size_t>(written.ptr - digits);
  std::string text;
  text.reserve(prefix.size() + static_cast<std::size_t>(width) + suffix.size());
  text = prefix;
  text.append(static_cast<std::size_t>(width) - digitCount, '0');
  text.append(digits, digitCount);
  text += suffix;
  return text;
}

platform::Refusable<SerialRun> parseSerialRun(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return platform::Refusal{"a serial run is FIRST:LAST or FIRST:LAST:STEP"};
  const std::string_view first = text.substr(0, colon);
  std::string_view last = text.substr(colon + 1);
  std::string_view stepText;
  if (const std::size_t second = last.find(':'); second != std::string_view::npos) {
    stepText = last.substr(second + 1);
    last = last.substr(0, second);
  }
  SerialRun run;
  // The length tells an empty step from an absent one: "1:9:" is longer than its two numbers and
  // one colon, so it is refused instead of getting step 1.
  if (!stepText.empty() || text.size() > first.size() + 1 + last.size()) {
    if (!parseNumber(stepText, run.step) || run.step == 0)
      return platform::Refusal{"the step must be a whole number from 1 up, not '" +
                               std::string(stepText) + "'"};
  }
  const DigitRun firstDigits = lastDigitRun(first);
  const DigitRun lastDigits = lastDigitRun(last);
  if (firstDigits.size == 0 || lastDigits.size == 0)
    return platform::Refusal{"FIRST and LAST must hold the digits that count up"};
  if (firstDigits.size > kWidestNumber || lastDigits.size > kWidestNumber)
    return platform::Refusal{"the digits that count up are at most " +
                             std::to_string(kWidestNumber) + " wide"};
  run.prefix = first.substr(0, firstDigits.begin);
  run.suffix = first.substr(firstDigits.begin + firstDigits.size);
  if (run.prefix != last.substr(0, lastDigits.begin) ||
      run.suffix != last.substr(lastDigits.begin + lastDigits.size))
    return platform::Refusal{"FIRST and LAST must be the same before and after their last digits"};
  if (firstDigits.size < lastDigits.size) {
    return platform::Refusal{"the digits would grow from " + std::to_string(firstDigits.size) +
                             " to " + std::to_string(lastDigits.size) +
                             ": give FIRST as wide as LAST, with leading zeros"};
  }
  if (firstDigits.size > lastDigits.size) {
    return platform::Refusal{"FIRST's digits are " + std::to_string(firstDigits.size) +
                             " wide and LAST's " + std::to_string(lastDigits.size) +
                             ": give LAST as wide as FIRST, with leading zeros"};
  }
  std::uint64_t lastNumber = 0;
  // Neither call can fail here: both texts are 1 to 18 digits and nothing else.
  parseNumber(first.substr(firstDigits.begin, firstDigits.size), run.first);
  parseNumber(last.substr(lastDigits.begin, lastDigits.size), lastNumber);
  if (lastNumber < run.first)
    return platform::Refusal{"LAST must not come before FIRST"};
  run.width = static_cast<int>(firstDigits.size);
  // LAST is printed only if a step lands on it: 0001:0010:4 gives 9 / 4 + 1 = 3 messages, 1, 5 and
  // 9.
  run.messageCount = (lastNumber - run.first) / run.step + 1;
  return run;
}

}  // namespace print_cli
