/*
 * Gives parseCommandLine argument lists and compares its return value, its error text word for
 * word and the CommandLine it fills. The tables pair arguments with the result wanted, and each
 * row is parsed into a fresh CommandLine and error, so nothing read for one row can hide a fault
 * in the next. Because the error texts are compared whole, rewording one, or adding an option that
 * shares a prefix with others, changes the rows here.
 */
#include "print_cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace print_cli {
namespace {

// A long option may be cut short as long as one option fits: --si can only be --size, while --cou
// fits both --count and --count-column and is refused with the candidates named. An error about a
// shortened option gives its full name, as --pin does for --pins.
TEST(ParseCommandLine, ReadsOptionsAsGetoptLongDoesInTheProgramsOwnWords) {
  const struct {
    std::vector<std::string> arguments;
    // Empty where the arguments are to be accepted; the loop takes the expected return value from
    // this too.
    std::string error;
  } cases[] = {
      {{"A"}, ""},
      {{"--count=3", "--pins", "9", "A"}, ""},
      {{"-", "--", "-5", "--count"}, ""},
      {{"-o-", "A"}, ""},
      {{"-qno", "out.prn", "A"}, ""},
      {{"--si", "2", "--dry", "A"}, ""},
      {{"--cou", "2", "A"}, "ambiguous option '--cou': --count or --count-column"},
      {{"-V"}, ""},
      {{}, "no messages: give them as arguments, or a --serial, --lines or --csv"},
      {{"-5"}, "unknown option '-5'"},
      {{"-qx", "A"}, "unknown option '-x'"},
      {{"--colour", "A"}, "unknown option '--colour'"},
      {{"--c", "2", "A"},
       "ambiguous option '--c': --check, --count, --carriage, --csv or --count-column"},
      {{"--s", "A1:A3"}, "ambiguous option '--s': --size, --serial, --start-at or --symbology"},
      {{"A", "--count"}, "option --count needs a value"},
      {{"A", "-qo"}, "option -o needs a value"},
      {{"--header=yes", "--csv", "in"}, "option --header takes no value"},
      {{"--pin", "12", "A"}, "--pins takes 9 or 24, not '12'"},
      {{"--pi", "12", "A"}, "ambiguous option '--pi': --pins or --pitch"},
      {{"-o", "", "A"},
       "-o takes a device, FIFO or file path, socket://HOST[:PORT], cups:QUEUE "
       "or -, not ''"},
      {{"--output=", "A"},
       "--output takes a device, FIFO or file path, socket://HOST[:PORT], "
       "cups:QUEUE or -, not ''"},
      // The first fault in the order given.
      {{"--count", "0", "--colour", "A"}, "--count takes a whole number from 1 to 999, not '0'"},
      {{"--colour", "--count", "0", "A"}, "unknown option '--colour'"},
      {{"--serial", "A1:A3", "B"},
       "one source of messages at a time: arguments, --serial, --lines or --csv"},
      {{"--start-at", "4+196605", "A"}, ""},
      {{"--start-at", "4+0", "A"}, ""},
  };
  const std::string startTakes =
      " takes a label number from 1 up, as N, N:BYTES or N+OWED (OWED at most 196605), not ";
  // Each value breaks the form in its own way: label 0, no number after the colon or plus, no
  // label, both forms at once, a doubled or signed number, and 196606, one past the 196605 that
  // the table above accepts.
  for (const char* value : {"0", "4:", "4+", "+5", "4:2+3", "4+2:3", "4++3", "4+-3", "4+196606"}) {
    std::string error;
    CommandLine commandLine;
    EXPECT_FALSE(parseCommandLine({"bclbl-print", "--start-at", value, "A"}, commandLine, error));
    EXPECT_EQ(error, "--start-at" + startTakes + "'" + value + "'");
  }
  for (const auto& c : cases) {
    // The rows leave out the program name, which parseCommandLine expects first.
    std::vector<std::string> arguments = {"bclbl-print"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CommandLine commandLine;
    std::string error;
    EXPECT_EQ(parseCommandLine(arguments, commandLine, error), c.error.empty())
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.arguments);
  }
}

TEST(ParseCommandLine, KeepsTheMessagesInOrderAndWhatFollowsTwoDashesAsMessages) {
  CommandLine commandLine;
  std::string error;
  ASSERT_TRUE(parseCommandLine(
      {"bclbl-print", "A", "-qo", "out.prn", "-", "--count", "2", "--", "-5", "--count", ""},
      commandLine, error))
      << error;
  // A lone "-" is a message, and so is an empty argument. In -qo the q takes no value, so the o
  // takes the next argument, out.prn, which is therefore missing here.
  EXPECT_EQ(commandLine.messages, (std::vector<std::string>{"A", "-", "-5", "--count", ""}));
  EXPECT_EQ(commandLine.output, "out.prn");
  EXPECT_TRUE(commandLine.quiet);
  // The --count after the two dashes is a message and leaves this 2 alone.
  EXPECT_EQ(commandLine.settings.labelCount, 2);

  // Options after a message are still options where the environment asks for POSIX's order.
  ::setenv("POSIXLY_CORRECT", "1", 1);
  CommandLine posix;
  // The result is kept rather than asserted at once: a failed ASSERT_TRUE leaves the test, and the
  // variable would then stay set for the tests that run after it.
  const bool read = parseCommandLine({"bclbl-print", "A", "-n", "B"}, posix, error);
  ::unsetenv("POSIXLY_CORRECT");
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(posix.messages, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(posix.dryRun);
}

// The way to go on is the command as typed without its --start-at, in any spelling.
TEST(ParseCommandLine, TheCommandToGoOnLeavesOutTheStartItWasGiven) {
  const struct {
    std::vector<std::string> arguments;
    // Quoting is per argument: it's becomes 'it'\''s', where the quotes close, an escaped quote
    // follows and they open again. A --start-at behind the two dashes is a message and stays.
    std::string command;
  } cases[] = {
      {{"bclbl-print", "--start-at", "3", "A"}, "bclbl-print A"},
      {{"bclbl-print", "-q", "--start-at=3:20", "A"}, "bclbl-print -q A"},
      {{"bclbl-print", "--start", "3", "-o-", "A", "--", "--start-at", "B"},
       "bclbl-print -o- A -- --start-at B"},
      {{"bclbl-print", "--count", "2", "-o", "it's", "A"}, "bclbl-print --count 2 -o 'it'\\''s' A"},
  };
  for (const auto& c : cases) {
    CommandLine commandLine;
    std::string error;
    ASSERT_TRUE(parseCommandLine(c.arguments, commandLine, error)) << error;
    EXPECT_EQ(commandLine.commandWithoutStart, c.command);
  }
  // The two forms of a start fill different members: 3:20 sets taken and leaves owed unset, 3+1444
  // sets owed and leaves taken at 0.
  CommandLine started;
  std::string error;
  ASSERT_TRUE(parseCommandLine({"bclbl-print", "--start", "3:20", "A"}, started, error));
  EXPECT_EQ(started.start.label, 3u);
  EXPECT_EQ(started.start.taken, 20u);
  EXPECT_FALSE(started.start.owed);
  CommandLine owing;
  ASSERT_TRUE(parseCommandLine({"bclbl-print", "--start-at=3+1444", "A"}, owing, error));
  EXPECT_EQ(owing.start.label, 3u);
  EXPECT_EQ(owing.start.taken, 0u);
  EXPECT_EQ(owing.start.owed, 1444u);
}

}  // namespace
}  // namespace print_cli
