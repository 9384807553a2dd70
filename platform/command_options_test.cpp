/*
 * Checks digit parsing, named values and the table-driven reading of a command line. The last uses
 * a small table whose handlers append to a list of steps, so one comparison shows both what was
 * taken and in which order. A refused option leaves no step, and the steps before it stay.
 */
#include "platform/command_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(WholeNumberIn, TakesDecimalDigitsAloneWithinTheRange) {
  // The range is 10 to 2400, so 9 and 2401 fall just outside it. Leading zeros are accepted; the
  // last number overflows 64 bits and is refused for that.
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"10", 10},
      {"2400", 2400},
      {"0010", 10},
      {"9", std::nullopt},
      {"2401", std::nullopt},
      {"", std::nullopt},
      {"+10", std::nullopt},
      {"-10", std::nullopt},
      {" 10", std::nullopt},
      {"10 ", std::nullopt},
      {"1e3", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeNumberIn(c.text, 10, 2400), c.value) << "'" << c.text << "'";
  }
}

constexpr NamedValue<int> kChecks[] = {{"none", 0}, {"mod43", 1}, {"weighted", 2}};

TEST(NamedValues, AreFoundByTheirWholeNameAndListedAsARefusalSaysThem) {
  // The type is spelled out because a span parameter cannot be deduced from an array.
  EXPECT_EQ(valueNamed<int>("mod43", kChecks), 1);
  EXPECT_EQ(valueNamed<int>("mod4", kChecks), std::nullopt);
  EXPECT_EQ(valueNamed<int>("MOD43", kChecks), std::nullopt);
  EXPECT_EQ(namesOf<int>(kChecks), "none, mod43 or weighted");
  EXPECT_EQ(namesOf<int>(std::span(kChecks).first(2)), "none or mod43");
  EXPECT_EQ(namesOf<int>(std::span(kChecks).first(1)), "none");
}

/// What a table of rules made of a command line, in the order it was taken.
struct Taken {
  std::vector<std::string> steps;
};

// kOperand only fills the id of its row: takeOptions finds that row by its missing name and
// letter.
enum Option { kOperand, kCount, kQuiet };

// Lambdas without captures convert to the plain function pointers that OptionRule holds, so their
// results go through `taken`.
constexpr OptionRule<Taken> kRules[] = {
    {{kOperand, nullptr, 0, true},
     [](Taken& taken, const GivenArgument& given) -> std::optional<Refusal> {
       taken.steps.push_back("operand " + given.value);
       return std::nullopt;
     }},
    {{kCount, "count", 'c', true},
     [](Taken& taken, const GivenArgument& given) -> std::optional<Refusal> {
       // Checked before the step is recorded, so a refused count leaves no trace.
       if (!wholeNumberIn(given.value, 1, 999))
         return valueRefusal(given, "a whole number from 1 to 999");
       taken.steps.push_back("count " + given.value);
       return std::nullopt;
     }},
    {{kQuiet, "quiet", 'q', false},
     [](Taken& taken, const GivenArgument&) -> std::optional<Refusal> {
       taken.steps.push_back("quiet");
       return std::nullopt;
     }},
};

TEST(TakeOptions, TakesEachInOrderAndGivesBackTheFirstRefusal) {
  // Where --colour comes before the bad count, reading stops at the unknown option: that count is
  // never judged, and only the operand's step remains.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> steps;
    std::optional<std::string> refusal;
  } cases[] = {
      {{"A", "--count=3", "-q", "B"}, {"operand A", "count 3", "quiet", "operand B"}, std::nullopt},
      {{"-qc", "7"}, {"quiet", "count 7"}, std::nullopt},
      // The refusal is in the option's name as it was typed.
      {{"--co", "0"}, {}, "--count takes a whole number from 1 to 999, not '0'"},
      {{"-c", "x"}, {}, "-c takes a whole number from 1 to 999, not 'x'"},
      // A refused value before a fault of the command line is the one said.
      {{"--count", "0", "--colour"}, {}, "--count takes a whole number from 1 to 999, not '0'"},
      {{"A", "--colour", "--count", "0"}, {"operand A"}, "unknown option '--colour'"},
      {{"--count"}, {}, "option --count needs a value"},
  };
  for (const auto& c : cases) {
    Taken taken;
    const std::optional<Refusal> refusal = takeOptions<Taken>(c.arguments, kRules, taken);
    EXPECT_EQ(refusal ? std::optional(refusal->words) : std::nullopt, c.refusal)
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(taken.steps, c.steps) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace platform
