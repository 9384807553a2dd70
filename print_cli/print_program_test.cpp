// The real bclbl-print, its streams held against bclbl's own: the same labels typed through
// bclbl's menus and entry screen on the test platform.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "print_cli/command_line.h"
#include "printer/print_job.h"
#include "testing/cups_test_server.h"
#include "testing/job_test_support.h"
#include "testing/loopback_listener.h"
#include "testing/printer_stream.h"
#include "testing/scratch_folder.h"
#include "testing/test_platform.h"
#include "testing/unprivileged_run.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::fileBytes;
using testing_support::TemporaryFolder;

// One message as the operator types it into bclbl: message, text line, label count.
struct Typed {
  std::string message;
  std::string textLine = "";
  std::string count = "";
};

// What bclbl prints for the messages, typed after the four menu keys `menus` (printer, text
// line, check character, size as their hot keys).
Bytes bclblPrints(const std::string& menus, const std::vector<Typed>& messages) {
  platform::TestPlatform machine;
  machine.type("x");
  machine.type("x");
  machine.type(menus);
  const bool textLine = menus[1] == 'p';
  for (const Typed& typed : messages) {
    machine.type(typed.message + "\r");
    if (textLine)
      machine.type(typed.textLine + "\r");
    machine.type(typed.count + "\r");
  }
  EXPECT_EQ(machine.run([&] { app::runProgram(machine); }),
            platform::TestPlatform::RunEnd::kKeysRanOut);
  EXPECT_EQ(machine.burstsLeft(), 0u);
  return machine.capture().bytes();
}

struct Result {
  int status = -1;
  std::string errors;
  Bytes printed;
  // Standard output.
  std::string said;
};

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Runs bclbl-print with -o a file of the folder's own, then `arguments`, standard input from
// `input`.
Result printRun(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
                const std::string& input = "") {
  const std::string output = (folder.path / "lpt1.prn").string();
  const std::string errors = (folder.path / "errors.txt").string();
  const std::string in = (folder.path / "input.txt").string();
  const std::string said = (folder.path / "said.txt").string();
  std::remove(output.c_str());
  std::ofstream(in, std::ios::binary) << input;
  std::string command = "cd '" + folder.path.string() + "' && " BCLBL_PRINT_PROGRAM " -o " +
                        print_cli::shellQuoted(output);
  for (const std::string& argument : arguments)
    command += " " + print_cli::shellQuoted(argument);
  command += " <'" + in + "' 2>'" + errors + "' >'" + said + "'";
  const int status = std::system(command.c_str());
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.errors = fileText(errors);
  result.printed = fileBytes(output);
  result.said = fileText(said);
  return result;
}

void writeFile(const TemporaryFolder& folder, const std::string& name, const std::string& text) {
  std::ofstream(folder.path / name, std::ios::binary) << text;
}

TEST(PrintProgram, PrintsBclblsOwnJobsByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string menus;
    std::vector<Typed> typed;
    std::string input = "";
    std::string csv = "";
    // The warnings on standard error.
    std::string errors = "";
  } cases[] = {
      {"the defaults: 24 pins, no text line, no check character, size 1, one label",
       {"ABC"},
       "2dd1",
       {{"ABC"}}},
      {"9 pins", {"--pins", "9", "ABC"}, "9dd1", {{"ABC"}}},
      {"a text line", {"--text", "Lot 7 é", "ABC"}, "2pd1", {{"ABC", "Lot 7 é"}}},
      {"Modulus 43", {"--check", "mod43", "abc", "A B"}, "2dm1", {{"abc"}, {"A B"}}},
      {"Weighted Modulus 43", {"--check", "weighted", "CODE39"}, "2dw1", {{"CODE39"}}},
      {"each size", {"--size", "5", "--pins", "9", "X-1"}, "9dd5", {{"X-1"}}},
      {"size 3 on 24 pins", {"--size", "3", "12345"}, "2dd3", {{"12345"}}},
      {"labels without bar codes",
       {"--size", "text", "--text", "top", "a,b é"},
       "2pdp",
       {{"a,b é", "top"}}},
      {"a count", {"--count", "3", "A", "B"}, "2dd1", {{"A", "", "3"}, {"B", "", "3"}}},
      {"a serial run across a carry",
       {"--check", "mod43", "--serial", "ABC0099:ABC0101"},
       "2dm1",
       {{"ABC0099"}, {"ABC0100"}, {"ABC0101"}}},
      {"a serial run with a step",
       {"--serial", "7-08:7-14:3"},
       "2dd1",
       {{"7-08"}, {"7-11"}, {"7-14"}}},
      {"a CSV with quotes, commas and a header",
       {"--header", "--csv", "labels.csv", "--text", "run", "--size", "text"},
       "2pdp",
       {{"A,1", "say \"hi\"", "2"}, {"B", "run", "1"}, {"C", " x ", "1"}},
       "",
       "message,text,count\r\n\"A,1\",\"say \"\"hi\"\"\",2\r\nB,,\r\nC, x \r\n"},
      {"a CSV as a spreadsheet writes it, with a byte order mark",
       {"--csv", "labels.csv", "--size", "text"},
       "2ddp",
       {{"A,1", "", "2"}, {"B"}},
       "",
       "\xEF\xBB\xBF\"A,1\",,2\r\nB\r\n"},
      {"messages that begin with a dash, after --",
       {"--count=2", "-", "--", "-5", "--text"},
       "2dd1",
       {{"-", "", "2"}, {"-5", "", "2"}, {"--TEXT", "", "2"}}},
      {"options shortened and bundled", {"--ch", "mod43", "-qo", "lpt1.prn", "A"}, "2dm1", {{"A"}}},
      {"Code 39 asked for by name",
       {"--symbology", "code39", "--check", "weighted", "--pins", "9", "--size", "4", "abc"},
       "9dw4",
       {{"abc"}}},
      {"lines from standard input",
       {"--check", "mod43", "--lines", "-"},
       "2dm1",
       {{"A1"}, {"B 2"}, {"C3"}},
       "A1\nB 2\r\nC3"},
      {"an exported list with blank lines between and at its end",
       {"--lines", "-"},
       "2dd1",
       {{"A1"}, {"A2"}},
       "\nA1\r\n\r\nA2\n\n\n"},
      {"a stock system's export, its columns picked by name in another order",
       {"--csv", "labels.csv", "--header", "--message-column", "SKU", "--text-column",
        "description", "--count-column", "qty"},
       "2pd1",
       {{"AB-100", "Hex bolt M8", "2"}, {"AB-101", "", "1"}},
       "",
       "price,qty,description,sku,bin\r\n4.50,2,Hex bolt M8,AB-100,7\r\n0.10,,,AB-101,8\r\n"},
      {"columns picked by number, the rest left out",
       {"--csv", "labels.csv", "--message-column", "3", "--text-column", "1"},
       "2pd1",
       {{"X1", "first"}, {"X2", "second"}},
       "",
       "first,9.99,X1,extra\nsecond,1.00,X2,extra\n"},
      {"a semicolon CSV as a spreadsheet writes it in much of Europe",
       {"--csv", "labels.csv", "--delimiter", ";", "--header", "--message-column", "Artikel",
        "--text-column", "Bezeichnung"},
       "2pd1",
       {{"4711", "Dübel 8,0 mm"}, {"4712", "Schraube; lang"}},
       "",
       "Artikel;Bezeichnung;Preis\n4711;Dübel 8,0 mm;0,12\n4712;\"Schraube; lang\";0,30\n"},
      {"a tab CSV",
       {"--csv", "-", "--delimiter", "tab", "--check", "mod43"},
       "2pm1",
       {{"A 1", "one, two", "2"}, {"B2", "", ""}},
       "A 1\tone, two\t2\nB2\n"},
      {"descriptions with Ø, é and –, spelled in code page 437",
       {"--csv", "labels.csv", "--transliterate", "--text", "Größe – M"},
       "2pd1",
       {{"R1", "O-ring - 5 mm, é"}, {"R2", "Größe - M"}, {"R3", "Café"}},
       "",
       "R1,\"Ø-ring – 5 mm, é\"\nR2\nR3,Café\n",
       "bclbl-print: --text: the text line 'Größe – M' is printed as 'Größe - M'\n"
       "bclbl-print: labels.csv:1: the text line 'Ø-ring – 5 mm, é' is printed as 'O-ring - 5 "
       "mm, é'\n"},
      // Windows-1252 has ö at F6, ß at DF, Ø at D8 and – at 96.
      {"a Windows-1252 export, as a spreadsheet saves its CSV",
       {"--csv", "labels.csv", "--delimiter", ";", "--header", "--message-column", "sku",
        "--text-column", "description", "--encoding", "windows-1252", "--transliterate"},
       "2pd1",
       {{"4711", "Größe M"}, {"4712", "O 8 mm - NBR"}},
       "",
       "sku;description\r\n4711;Gr\xF6\xDF"
       "e M\r\n4712;\xD8 8 mm \x96 NBR\r\n",
       "bclbl-print: labels.csv:3: the text line 'Ø 8 mm – NBR' is printed as 'O 8 mm - "
       "NBR'\n"},
      {"a UTF-16 list with its byte order mark",
       {"--lines", "labels.csv", "--encoding", "utf-16", "--text", "Größe"},
       "2pd1",
       {{"A1", "Größe"}, {"B2", "Größe"}},
       "",
       std::string("\xFF\xFE"
                   "A\0"
                   "1\0"
                   "\n\0"
                   "B\0"
                   "2\0"
                   "\n\0",
                   14)},
      // As some systems save text (NFD): each accent a combining mark after its letter.
      {"a text line of letters and combining marks that code page 437 has as letters",
       {"--text", "Cafe\xCC\x81 N\xCC\x83", "ABC"},
       "2pd1",
       {{"ABC", "Café Ñ"}}},
      {"a CSV's decomposed text line, with nothing to transliterate",
       {"--csv", "labels.csv", "--transliterate"},
       "2pd1",
       {{"A1", "Crème brûlée"}},
       "",
       "A1,Cre\xCC\x80me bru\xCC\x82le\xCC\x81"
       "e\n"},
      // A spreadsheet's "Unicode text": UTF-16 little-endian, tabs between the fields.
      {"a UTF-16 export known by its byte order mark alone",
       {"--csv", "labels.csv", "--delimiter", "tab", "--header", "--message-column", "sku",
        "--text-column", "description"},
       "2pd1",
       {{"A1", "Größe"}},
       "",
       std::string("\xFF\xFE"
                   "s\0k\0u\0\t\0d\0e\0s\0c\0r\0i\0p\0t\0i\0o\0n\0\r\0\n\0"
                   "A\0"
                   "1\0\t\0G\0r\0\xF6\0\xDF\0"
                   "e\0\r\0\n\0",
                   56)},
      {"a big-endian UTF-16 list known by its byte order mark alone",
       {"--lines", "labels.csv"},
       "2dd1",
       {{"A1"}, {"B2"}},
       "",
       std::string("\xFE\xFF\0"
                   "A\0"
                   "1\0\n\0"
                   "B\0"
                   "2",
                   12)},
      {"a serial run with a suffix, across a carry",
       {"--serial", "PART-0099A:PART-0101A"},
       "2dd1",
       {{"PART-0099A"}, {"PART-0100A"}, {"PART-0101A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    if (!c.csv.empty())
      writeFile(folder, "labels.csv", c.csv);
    Result result = printRun(folder, c.arguments, c.input);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.printed, bclblPrints(c.menus, c.typed));
  }
}

// The dot columns of the first ESC "*" m nL nH of a printer stream; none without one.
std::optional<int> firstGraphicsColumns(const Bytes& bytes) {
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) {
    if (bytes[i] == 27 && bytes[i + 1] == '*')
      return bytes[i + 3] + 256 * bytes[i + 4];
  }
  return std::nullopt;
}

// Both bit-image modes print 120 columns an inch, so an 8-inch line holds 960 and a 13.6-inch
// one 1632; the widest messages are the characters of the symbol that fit, less its two '*'.
TEST(PrintProgram, ALabelWiderThanTheCarriageIsRefusedBeforeAByte) {
  const struct {
    const char* pins;
    const char* size;
    const char* carriage;
    std::size_t widest;
    int carriageColumns;
  } cases[] = {
      {"9", "1", "8", 43, 960},      {"24", "1", "8", 43, 960},    {"9", "2", "8", 31, 960},
      {"24", "2", "8", 31, 960},     {"9", "3", "8", 26, 960},     {"24", "3", "8", 26, 960},
      {"9", "4", "8", 20, 960},      {"24", "4", "8", 20, 960},    {"9", "5", "8", 18, 960},
      {"24", "5", "8", 18, 960},     {"9", "3", "13.6", 46, 1632}, {"24", "4", "13.6", 36, 1632},
      {"24", "5", "13.6", 32, 1632},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pins) + " pins, size " + c.size + ", " + c.carriage + " in");
    TemporaryFolder folder;
    const std::vector<std::string> options = {"--pins", c.pins,       "--size",
                                              c.size,   "--carriage", c.carriage};
    std::vector<std::string> widest = options;
    widest.push_back(std::string(c.widest, 'A'));
    const Result fits = printRun(folder, widest);
    EXPECT_EQ(fits.status, 0) << fits.errors;
    const std::optional<int> columns = firstGraphicsColumns(fits.printed);
    ASSERT_TRUE(columns);
    EXPECT_LE(*columns, c.carriageColumns);

    std::vector<std::string> wider = options;
    wider.push_back(std::string(c.widest + 1, 'A'));
    const Result refused = printRun(folder, wider);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.printed.empty()) << "bytes were sent";
    EXPECT_NE(refused.errors.find(std::string("wider than the ") + c.carriage + "-inch carriage"),
              std::string::npos)
        << refused.errors;
  }

  // Without --carriage, the narrow one; --carriage 13.6 takes what it refuses.
  TemporaryFolder folder;
  const std::string longest(49, 'A');
  EXPECT_EQ(printRun(folder, {longest}).status, 2);
  const Result wide = printRun(folder, {"--carriage", "13.6", longest});
  EXPECT_EQ(wide.status, 0) << wide.errors;
  EXPECT_EQ(wide.printed, bclblPrints("2dd1", {{longest}}));
}

TEST(PrintProgram, StartsAtTheLabelAsked) {
  TemporaryFolder folder;
  // The run's labels 1 to 6: A twice, B twice, C twice. Label 3 begins B's job, after the
  // ESC "2" that ends A's, which the printer does not have yet at label 3.
  Result result = printRun(folder, {"--count", "2", "--start-at", "3", "A", "B", "C"});
  EXPECT_EQ(result.status, 0) << result.errors;
  Bytes expected = {27, 50};
  Bytes rest = bclblPrints("2dd1", {{"B", "", "2"}, {"C", "", "2"}});
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(result.printed, expected);

  Result fromStdin =
      printRun(folder, {"--count", "2", "--start-at", "3:2", "--lines", "-"}, "A\nB\nC\n");
  EXPECT_EQ(fromStdin.printed, rest);

  // Owing 5 bytes of a cut, the printer gets 5 blank bytes and a line end before what remains.
  Result owing = printRun(folder, {"--count", "2", "--start-at", "5+5", "A", "B", "C"});
  EXPECT_EQ(owing.status, 0) << owing.errors;
  Bytes owed = {0, 0, 0, 0, 0, 13, 10, 27, 50};
  Bytes lastJob = bclblPrints("2dd1", {{"C", "", "2"}});
  owed.insert(owed.end(), lastJob.begin(), lastJob.end());
  EXPECT_EQ(owing.printed, owed);
}

TEST(PrintProgram, RefusesFaultyInputAndSendsNothing) {
  const std::string kTryHelp = "Try 'bclbl-print --help' for more information.\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string fault;
    std::string file = "";
  } cases[] = {
      {"an illegal character without a check character",
       {"OK", "A:B"},
       "bclbl-print: message 2: ':' is not a Code 39 character\n"},
      {"an illegal character with Modulus 43",
       {"--check", "mod43", "A*B"},
       "bclbl-print: message 1: '*' takes no check character: leave it out, or give --check "
       "none\n"},
      {"an illegal character with Weighted Modulus 43",
       {"--check", "weighted", "--lines", "in"},
       "bclbl-print: in:2: 'ä' is not a Code 39 character\n",
       "OK\nAä\n"},
      {"a message of 50 characters",
       {std::string(50, 'A')},
       "bclbl-print: message 1: the message has 50 characters; its field takes 49\n"},
      {"a count of 0 in a CSV",
       {"--csv", "in"},
       "bclbl-print: in:1: the count must be a whole number from 1 to 999, not '0'\n",
       "A,,0\n"},
      {"a count of 1000 in a CSV",
       {"--csv", "in"},
       "bclbl-print: in:2: the count must be a whole number from 1 to 999, not '1000'\n",
       "A\nB,t,1000\n"},
      {"a CSV row with too many fields",
       {"--csv", "in"},
       "bclbl-print: in:2: the row has 4 fields; a row is a message, then a text line and a count "
       "if wanted (--message-column, --text-column and --count-column pick others)\n",
       "A\nB,t,1,x\n"},
      {"a file's bytes that are not UTF-8, with a word on how to name its encoding",
       {"--lines", "in"},
       "bclbl-print: in:3: the message is not UTF-8 (byte 0xE9)\n"
       "bclbl-print: in is read as UTF-8: if it was saved in another encoding, name it with "
       "--encoding (a spreadsheet's plain CSV is often windows-1252)\n",
       "A\nB\nCaf\xE9\n"},
      {"a serial run whose digits would grow",
       {"--serial", "A98:A100"},
       "bclbl-print: --serial A98:A100: the digits would grow from 2 to 3: give FIRST as wide as "
       "LAST, with leading zeros\nTry 'bclbl-print --help' for more information.\n"},
      {"a serial run whose LAST is written narrower than FIRST",
       {"--serial", "A0010:A20"},
       "bclbl-print: --serial A0010:A20: FIRST's digits are 4 wide and LAST's 2: give LAST as "
       "wide as FIRST, with leading zeros\n" +
           kTryHelp},
      {"a count of 0 as an option",
       {"--count", "0", "A"},
       "bclbl-print: --count takes a whole number from 1 to 999, not '0'\nTry 'bclbl-print "
       "--help' for more information.\n"},
      {"an unknown option", {"-x", "A"}, "bclbl-print: unknown option '-x'\n" + kTryHelp},
      {"an ambiguous option",
       {"--s", "A1:A3"},
       "bclbl-print: ambiguous option '--s': --size, --serial, --start-at or --symbology\n" +
           kTryHelp},
      {"an option without its value",
       {"A", "--count"},
       "bclbl-print: option --count needs a value\n" + kTryHelp},
      {"a value to an option that takes none",
       {"--dry-run=no", "A"},
       "bclbl-print: option --dry-run takes no value\n" + kTryHelp},
      {"a count of 1000 as an option",
       {"--count", "1000", "A"},
       "bclbl-print: --count takes a whole number from 1 to 999, not '1000'\nTry 'bclbl-print "
       "--help' for more information.\n"},
      {"a label wider than the carriage, which fits at a smaller size",
       {"--size", "5", std::string(40, 'A')},
       "bclbl-print: message 1: '" + std::string(40, 'A') +
           "' is 16.8 in wide at size 5, wider than the 8-inch carriage: it fits at size 1 "
           "(7.35 in)\n"},
      {"a label wider than the carriage at every size",
       {"--check", "mod43", "--csv", "in"},
       "bclbl-print: in:2: '" + std::string(48, 'B') +
           "' is 8.93 in wide at size 1, wider than the 8-inch carriage: it fits at no size; a "
           "wide carriage takes it (--carriage 13.6)\n",
       "A\n" + std::string(48, 'B') + "\n"},
      // 30 characters of set B, a start, a check and a stop of 11 modules, 13 for the stop,
      // and ten modules of light on either side: 385 modules of 4, 3 or 2 columns.
      {"a Code 128 symbol wider than the carriage",
       {"--symbology", "code128", "--size", "3", "abcdefghijklmnopqrstuvwxyzabcd"},
       "bclbl-print: message 1: 'abcdefghijklmnopqrstuvwxyzabcd' is 12.83 in wide at size 3, "
       "wider than the 8-inch carriage: it fits at size 1 (6.42 in)\n"},
      {"a label taller than the pitch",
       {"--size", "4", "--pins", "9", "--pitch", "1.2in", "A"},
       "bclbl-print: --pitch 1.2in: a label at size 4 is 1.2 in tall, taller than the pitch\n" +
           kTryHelp},
      // 21 modules and 8 of light, of 5 dots: 7 bands of 24, 168/180 inch, and the lines
      // around them 84/180 more.
      {"a QR Code whose label is taller than the pitch",
       {"--symbology", "qr", "--pitch", "1in", "HELLO"},
       "bclbl-print: message 1: 'HELLO': its label is 1.4 in tall at size 1, taller than the "
       "pitch of 1 in\n"},
      {"a pitch without its unit",
       {"--pitch", "1.5", "A"},
       "bclbl-print: --pitch takes the stock's pitch in inches or millimetres, as 1.5in or "
       "38.1mm, up to 22 in, not '1.5'\n" +
           kTryHelp},
      // A length as a clerk writes it: 1e1in is no pitch, not ten inches.
      {"a pitch written with an exponent",
       {"--pitch", "1e1in", "A"},
       "bclbl-print: --pitch takes the stock's pitch in inches or millimetres, as 1.5in or "
       "38.1mm, up to 22 in, not '1e1in'\n" +
           kTryHelp},
      {"a label without a bar code taller than the pitch",
       {"--size", "text", "--pitch", "0.9in", "A"},
       "bclbl-print: --pitch 0.9in: a label without a bar code is 1 in tall, taller than the "
       "pitch\n" +
           kTryHelp},
      {"a carriage that is not one",
       {"--carriage", "10", "A"},
       "bclbl-print: --carriage takes 8 or 13.6 (inches), not '10'\n" + kTryHelp},
      {"a text line that its spelling makes too long",
       {"--transliterate", "--text", std::string(47, 'A') + "\u20AC", "X"},
       "bclbl-print: --text: the text line '" + std::string(47, 'A') + "\u20AC' is printed as '" +
           std::string(47, 'A') + "EUR'; the text line has 50 characters; its field takes 49\n" +
           kTryHelp},
      {"an encoding that is not one",
       {"--encoding", "klingon", "--lines", "in"},
       "bclbl-print: --encoding takes a character encoding as iconv names it (iconv -l lists "
       "them), as windows-1252 or latin1, not 'klingon'\n" +
           kTryHelp},
      {"an encoding without a file",
       {"--encoding", "latin1", "A"},
       "bclbl-print: --encoding goes with --csv or --lines\n" + kTryHelp},
      // Windows-1252 leaves 0x81 unassigned.
      {"a byte that is no character of the file's encoding",
       {"--encoding", "windows-1252", "--lines", "in"},
       "bclbl-print: in: the file is not windows-1252: the byte 0x81 at offset 4 is no "
       "character of it\n",
       "A1\nB\x81"
       "2\nC3\n"},
      {"a UTF-16 file that ends inside a character",
       {"--encoding", "utf-16", "--lines", "in"},
       "bclbl-print: in: the file is not utf-16: it ends inside a character\n",
       std::string("\xFF\xFE"
                   "A\0"
                   "1\0"
                   "\n\0"
                   "B",
                   9)},
      {"a text line with a character that code page 437 lacks, without --transliterate",
       {"--csv", "in"},
       "bclbl-print: in:1: 'Ø' is not in code page 437, the printer's characters\n",
       "R1,Ø-ring\n"},
      {"a semicolon CSV read with commas",
       {"--csv", "in"},
       "bclbl-print: in:1: the row is one field that holds ';': is that the file's delimiter? "
       "Give --delimiter ';' (the delimiter now is ',')\n",
       "A1;Bolt;2\n"},
      {"a tab CSV read with semicolons",
       {"--csv", "in", "--delimiter", ";"},
       "bclbl-print: in:2: the row is one field that holds tab: is that the file's delimiter? "
       "Give --delimiter tab (the delimiter now is ';')\n",
       "A1;Bolt\nA2\tBolt\n"},
      {"a semicolon CSV whose fields a spreadsheet quoted, read with commas",
       {"--csv", "in", "--header"},
       "bclbl-print: in:2: not well-formed CSV: a quote beside ';': is that the file's "
       "delimiter? Give --delimiter ';' (the delimiter now is ',')\n",
       "sku;description\n4711;\"Dowel; 8 mm\"\n4712;Nut\n"},
      {"a tab CSV of quoted fields read with semicolons",
       {"--csv", "in", "--delimiter", ";"},
       "bclbl-print: in:1: not well-formed CSV: a quote beside tab: is that the file's "
       "delimiter? Give --delimiter tab (the delimiter now is ';')\n",
       "\"A1\"\t\"Bolt\"\n"},
      {"a quote out of place beside the delimiter itself",
       {"--csv", "in"},
       "bclbl-print: in:1: not well-formed CSV: a quote out of place (a field with quotes, "
       "commas or line breaks is quoted whole, and a quote inside it doubled)\n",
       "A1,\"x\"y,\"z\"\n"},
      {"a semicolon CSV read with commas, its column named",
       {"--csv", "in", "--header", "--message-column", "sku"},
       "bclbl-print: in:1: --message-column sku: the header is one field that holds ';': is that "
       "the file's delimiter? Give --delimiter ';' (the delimiter now is ',')\n",
       "sku;description\nA1;Bolt\n"},
      {"a column the header does not name",
       {"--csv", "in", "--header", "--message-column", "sku"},
       "bclbl-print: in:1: --message-column sku: the header names no such column; it has "
       "'item', 'description' and 'qty'\n",
       "item,description,qty\nA1,Bolt,2\n"},
      {"a message column past the row's last field",
       {"--csv", "in", "--header", "--message-column", "9"},
       "bclbl-print: in:2: the row has 3 fields, none in column 9 for the message\n",
       "item,description,qty\nA1,Bolt,2\n"},
      {"a column named twice in the header",
       {"--csv", "in", "--header", "--text-column", "Name"},
       "bclbl-print: in:1: --text-column Name: the header names two columns so; give its "
       "number\n",
       "sku,name,NAME \nA1,Bolt,x\n"},
      {"a column by name without a header",
       {"--csv", "in", "--count-column", "qty"},
       "bclbl-print: --count-column names a column of the header: give --header\n" + kTryHelp},
      {"a column numbered 0",
       {"--csv", "in", "--text-column", "0"},
       "bclbl-print: --text-column takes a column's name in the header, or its number from 1, "
       "not '0'\n" +
           kTryHelp},
      {"a delimiter of two characters",
       {"--csv", "in", "--delimiter", ";;"},
       "bclbl-print: --delimiter takes one ASCII character other than a quote or a line break, as "
       "';', or tab, not ';;'\n" +
           kTryHelp},
      {"a delimiter that is a quote",
       {"--csv", "in", "--delimiter", "\""},
       "bclbl-print: --delimiter takes one ASCII character other than a quote or a line break, as "
       "';', or tab, not '\"'\n" +
           kTryHelp},
      {"a delimiter that is one character but not one byte",
       {"--csv", "in", "--delimiter", "§"},
       "bclbl-print: --delimiter takes one ASCII character other than a quote or a line break, as "
       "';', or tab, not '§'\n" +
           kTryHelp},
      {"a delimiter without a CSV",
       {"--lines", "in", "--delimiter", ";"},
       "bclbl-print: --delimiter goes with --csv\n" + kTryHelp},
      {"a GS1 check digit that is wrong, in a list",
       {"--symbology", "code128", "--gs1", "--lines", "in"},
       "bclbl-print: in:2: GS1-128 cannot hold it: AI (00) position 18: Bad checksum '0', "
       "expected '5'\n",
       "(00)123456789012345675\n(00)123456789012345670\n"},
      {"a GS1 message without its Application Identifier",
       {"--symbology", "code128", "--gs1", "0123"},
       "bclbl-print: message 1: GS1-128 cannot hold it: Data does not start with an AI\n"},
      {"a character beyond ASCII in Code 39 Full ASCII",
       {"--symbology", "code39-ascii", "ok", "Maß"},
       "bclbl-print: message 2: 'ß' is not an ASCII character, which Code 39 Full ASCII holds\n"},
      {"an unknown symbology",
       {"--symbology", "ean13", "A"},
       "bclbl-print: --symbology takes code39, code39-ascii, code128 or qr, not 'ean13'\n" +
           kTryHelp},
      {"GS1 for a symbol that is not Code 128",
       {"--symbology", "qr", "--gs1", "A"},
       "bclbl-print: --gs1 goes with --symbology code128\n" + kTryHelp},
      {"an error correction level for a symbol that is not QR Code",
       {"--qr-ecc", "H", "A"},
       "bclbl-print: --qr-ecc goes with --symbology qr\n" + kTryHelp},
      {"a check character for Code 128",
       {"--symbology", "code128", "--check", "mod43", "A"},
       "bclbl-print: --check goes with --symbology code39 or code39-ascii: Code 128 and QR Code "
       "carry checks of their own\n" +
           kTryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    writeFile(folder, "in", c.file);
    Result result = printRun(folder, c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, c.fault);
    EXPECT_TRUE(result.printed.empty()) << "bytes were sent";
  }
}

TEST(PrintProgram, ADryRunSaysWhatWouldBePrintedAndSendsNothing) {
  TemporaryFolder folder;
  const std::string output = (folder.path / "lpt1.prn").string();
  Result result = printRun(folder, {"-n", "--check", "mod43", "--count", "2", "--text", "Lot 7",
                                    "--serial", "ABC0099:ABC0100"});
  EXPECT_EQ(result.status, 0) << result.errors;
  const std::size_t bytes =
      bclblPrints("2pm1", {{"ABC0099", "Lot 7", "2"}, {"ABC0100", "Lot 7", "2"}}).size();
  EXPECT_EQ(result.said,
            "labels 1 to 2: ABC00998, text line \"Lot 7\"\n"
            "labels 3 to 4: ABC0100Y, text line \"Lot 7\"\n"
            "symbol width: 1.75 in\n"
            "2 messages, 4 labels, " +
                std::to_string(bytes) + " bytes to " + output + "\n");
  EXPECT_FALSE(std::filesystem::exists(output));

  // A QR Code of 21 modules and four of light around it, at 2 dots of 72 an inch on 9 pins
  // or 5 of 180 on 24.
  for (const char* pins : {"9", "24"}) {
    Result qr = printRun(folder, {"-n", "--symbology", "qr", "--pins", pins, "HELLO"});
    EXPECT_EQ(qr.status, 0) << qr.errors;
    EXPECT_NE(qr.said.find("symbol width: 0.81 in\n"), std::string::npos) << pins << qr.said;
  }

  // After the last label the printer lacks only the closing ESC "2" of the run.
  Result closing = printRun(folder, {"-n", "--start-at", "3", "A", "B"});
  EXPECT_EQ(closing.status, 0) << closing.errors;
  EXPECT_TRUE(closing.said.ends_with("2 messages, 0 labels, 2 bytes to " + output + "\n"))
      << closing.said;

  Result one = printRun(folder, {"-n", "A"});
  EXPECT_EQ(one.status, 0) << one.errors;
  EXPECT_TRUE(one.said.ends_with("1 message, 1 label, " +
                                 std::to_string(bclblPrints("2dd1", {{"A", "", "1"}}).size()) +
                                 " bytes to " + output + "\n"))
      << one.said;
  Result lastByte = printRun(folder, {"-n", "--start-at", "2:1", "A"});
  EXPECT_EQ(lastByte.status, 0) << lastByte.errors;
  EXPECT_TRUE(lastByte.said.ends_with("1 message, 0 labels, 1 byte to " + output + "\n"))
      << lastByte.said;
  Result owing = printRun(folder, {"-n", "--start-at", "2+5", "A"});
  EXPECT_EQ(owing.status, 0) << owing.errors;
  EXPECT_TRUE(owing.said.ends_with("1 message, 0 labels, 9 bytes to " + output + "\n"))
      << owing.said;
}

// A dry run is a check first: with a fault anywhere, it lists no message, only the faults.
TEST(PrintProgram, ADryRunWithAFaultListsOnlyTheFaults) {
  TemporaryFolder folder;
  writeFile(folder, "in.csv", "A\nB\nC,,0\nD\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-n", "A", "B", "C:", "D"},
        std::vector<std::string>{"-n", "--csv", "in.csv"}}) {
    SCOPED_TRACE(arguments.back());
    Result result = printRun(folder, arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.said, "");
    EXPECT_NE(result.errors, "");
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_TRUE(result.printed.empty());
  }
}

std::string readWithZbar(const std::string& path) {
  const std::string command = "zbarimg --raw -q '" + path + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe))
    output += buffer;
  if (pipe)
    pclose(pipe);
  if (!output.empty() && output.back() == '\n')
    output.pop_back();
  return output;
}

TEST(PrintProgram, EverySymbolOfASerialRunScansAsItsMessageAndCheckCharacter) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed";
  TemporaryFolder folder;
  // Through a pipe, as the manual page shows a run previewed.
  const std::string command = std::string("cd '") + folder.path.string() + "' && " +
                              BCLBL_PRINT_PROGRAM + " --check mod43 --size 2 -o - --serial " +
                              "LOT-0097:LOT-0103 | " + BCLBL_PREVIEW_PROGRAM + " -o run.png";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // L, O, T and "-" are worth 21, 24, 29 and 36: LOT-0097 sums to 126, 40 modulo 43, "/".
  const char* expected[] = {"LOT-0097/", "LOT-0098+", "LOT-0099%", "LOT-0100P",
                            "LOT-0101Q", "LOT-0102R", "LOT-0103S"};
  for (int label = 1; label <= 7; ++label) {
    char name[32];
    std::snprintf(name, sizeof name, "run-%03d.png", label);
    EXPECT_EQ(readWithZbar((folder.path / name).string()), expected[label - 1]) << name;
  }
}

// The other symbologies through the real programs: what bclbl-print sends, bclbl-preview draws
// at true size, and zbarimg reads back. zbarimg reads Code 39 Full ASCII as its Code 39
// characters, check character included, and GS1-128 without the parentheses.
TEST(PrintProgram, EverySymbologyScansFromThePreviewAtEverySizeOnBothPrinters) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed";
  struct Case {
    std::vector<std::string> options;
    std::string message;
    std::string read;
    // Drawn from the library's modules, whose widths are whole modules.
    bool modules;
  } cases[] = {
      // P, +, A, ... are worth 25, 41, 10, ...: 506 in all, 33 modulo 43, "X".
      {{"--symbology", "code39-ascii", "--check", "mod43"},
       "Part-no. a1",
       "P+A+R+T-+N+O. +A1X",
       false},
      {{"--symbology", "code39-ascii"}, "a/b", "+A/O+B", false},
      {{"--symbology", "code128"}, "Part-no. a1/42", "Part-no. a1/42", true},
      {{"--symbology", "code128", "--gs1"},
       "(01)09501101530003(10)AB12",
       "010950110153000310AB12",
       true},
      {{"--symbology", "qr"},
       "https://example.org/labels?id=42",
       "https://example.org/labels?id=42",
       false},
      {{"--symbology", "qr", "--qr-ecc", "H"}, "Fach 12 é½", "Fach 12 é½", false},
  };
  // Dot columns of a module at sizes 1 to 5.
  const int moduleColumns[] = {2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    for (const char* pins : {"9", "24"}) {
      for (int size = 1; size <= 5; ++size) {
        SCOPED_TRACE(c.message + ", " + pins + " pins, size " + std::to_string(size));
        TemporaryFolder folder;
        std::vector<std::string> arguments = c.options;
        // The wide carriage holds the largest sizes of them all.
        arguments.insert(arguments.end(), {"--carriage", "13.6", "--pins", pins, "--size",
                                           std::to_string(size), "--text", "Lot 7", c.message});
        const Result result = printRun(folder, arguments);
        ASSERT_EQ(result.status, 0) << result.errors;
        const std::string preview = "cd '" + folder.path.string() + "' && " +
                                    BCLBL_PREVIEW_PROGRAM + " lpt1.prn -o label.png";
        ASSERT_EQ(std::system(preview.c_str()), 0);
        EXPECT_EQ(readWithZbar((folder.path / "label.png").string()), c.read);
        const std::vector<testing_support::EscPItem> items =
            testing_support::readEscP(result.printed);
        EXPECT_EQ(items.back().kind, testing_support::EscPItem::Kind::kSixthInchSpacing);
        if (!c.modules)
          continue;
        // Every bar and space of a graphics line, in dot columns, from the first bar to the
        // last, and the light before and after them.
        const auto line = std::find_if(items.begin(), items.end(), [](const auto& item) {
          return item.kind == testing_support::EscPItem::Kind::kGraphicsLine;
        });
        ASSERT_NE(line, items.end());
        const std::size_t bytesPerColumn =
            line->bytes.size() / static_cast<std::size_t>(line->columns);
        std::vector<int> runs;
        for (int column = 0; column < line->columns; ++column) {
          const bool dark = line->bytes[static_cast<std::size_t>(column) * bytesPerColumn] != 0;
          if (column == 0 ||
              dark != (line->bytes[static_cast<std::size_t>(column - 1) * bytesPerColumn] != 0))
            runs.push_back(0);
          ++runs.back();
        }
        const int module = moduleColumns[size - 1];
        EXPECT_GE(runs.front(), 10 * module) << "quiet zone before";
        EXPECT_GE(runs.back(), 10 * module) << "quiet zone after";
        for (int run : runs)
          EXPECT_EQ(run % module, 0) << run << " columns";
      }
    }
  }
}

// A list is printed from the labels its check kept, a serial run from its messages made again:
// both build each symbol anew.
TEST(PrintProgram, ListsAndSerialRunsOfOtherSymbolsScanLabelByLabel) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> read;
  } cases[] = {
      {{"--symbology", "code128", "--lines", "in"}, {"box a-1", "box b-2", "box c-3"}},
      {{"--symbology", "code39-ascii", "--lines", "in"},
       {"+B+O+X +A-1", "+B+O+X +B-2", "+B+O+X +C-3"}},
      {{"--symbology", "qr", "--serial", "Shelf-08:Shelf-10"},
       {"Shelf-08", "Shelf-09", "Shelf-10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    TemporaryFolder folder;
    writeFile(folder, "in", "box a-1\nbox b-2\nbox c-3\n");
    const Result result = printRun(folder, c.arguments);
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string preview =
        "cd '" + folder.path.string() + "' && " + BCLBL_PREVIEW_PROGRAM + " lpt1.prn -o label.png";
    ASSERT_EQ(std::system(preview.c_str()), 0);
    for (std::size_t label = 0; label < c.read.size(); ++label) {
      char name[32];
      std::snprintf(name, sizeof name, "label-%03zu.png", label + 1);
      EXPECT_EQ(readWithZbar((folder.path / name).string()), c.read[label]) << name;
    }
  }
}

// A printer that is not there when the run starts: no label is spent, and the run says so.
TEST(PrintProgram, APrinterThatIsNotThereStopsTheRunOrIsWaitedFor) {
  TemporaryFolder folder;
  const std::string fifo = (folder.path / "printer").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string errors = (folder.path / "errors.txt").string();
  const std::string base = std::string(BCLBL_PRINT_PROGRAM) + " --count 2 A B -o '" + fifo + "'";
  const int stopped = std::system((base + " 2>'" + errors + "'").c_str());
  EXPECT_EQ(WEXITSTATUS(stopped), 1);
  std::ifstream said(errors);
  const std::string words{std::istreambuf_iterator<char>(said), {}};
  EXPECT_NE(words.find("bclbl-print: the printer has no label of 4; to go on: "), std::string::npos)
      << words;

  // With --wait, the run tries again until the printer is there: a reader that comes only once
  // the run has found none, and says it waits, gets the whole run.
  const std::string received = (folder.path / "received.prn").string();
  const std::string waitErrors = (folder.path / "wait-errors.txt").string();
  auto waited = std::async(std::launch::async, [&] {
    return std::system((base + " --wait 20 2>'" + waitErrors + "'").c_str());
  });
  const bool sawNoReader = testing_support::waitFor(
      [&] { return fileText(waitErrors).find("trying again") != std::string::npos; },
      std::chrono::seconds(20));
  const int catStatus = std::system(("cat '" + fifo + "' > '" + received + "'").c_str());
  EXPECT_EQ(WEXITSTATUS(waited.get()), 0);
  EXPECT_TRUE(sawNoReader) << fileText(waitErrors);
  EXPECT_NE(fileText(waitErrors).find("; trying again for up to 20 seconds\n"), std::string::npos)
      << fileText(waitErrors);
  EXPECT_EQ(catStatus, 0);
  EXPECT_EQ(fileBytes(received), bclblPrints("2dd1", {{"A", "", "2"}, {"B", "", "2"}}));
}

// A target that cannot mean anything is refused in the words of where it was given: -o, or
// BCLBL_LPT1 without it; with -o, BCLBL_LPT1 is not read, nor written to.
TEST(PrintProgram, ARefusedTargetIsNamedWhereItWasGiven) {
  TemporaryFolder folder;
  const std::string lpt1 = (folder.path / "lpt1.prn").string();
  const std::string forms =
      " (LPT1 takes a device, FIFO or file path, socket://HOST[:PORT], or cups:QUEUE)\n";
  const struct {
    const char* name;
    std::string lpt1;
    std::string arguments;
    std::string said;
  } cases[] = {
      {"-o", "", "-o xyz://a", "bclbl-print: -o 'xyz://a': unknown scheme \"xyz\"" + forms},
      {"-o beside a BCLBL_LPT1 of its own", lpt1, "-o socket:/printer",
       "bclbl-print: -o 'socket:/printer': not a form LPT1 takes; did you mean "
       "\"socket://printer\"?" +
           forms},
      {"--output, shortened", "", "--out=socket://a:0",
       "bclbl-print: -o 'socket://a:0': the port must be a number from 1 to 65535" + forms},
      {"-o with control bytes", "", "-o 'xyz://\x1b[31m'",
       "bclbl-print: -o 'xyz://\\e[31m': unknown scheme \"xyz\"" + forms},
      {"BCLBL_LPT1", "xyz://a", "",
       "bclbl-print: BCLBL_LPT1=\"xyz://a\": unknown scheme \"xyz\"" + forms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errors = (folder.path / "errors.txt").string();
    const std::string command = "cd '" + folder.path.string() + "' && env -u BCLBL_LPT1 " +
                                (c.lpt1.empty() ? "" : "BCLBL_LPT1='" + c.lpt1 + "' ") +
                                BCLBL_PRINT_PROGRAM " " + c.arguments + " A 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(fileText(errors), c.said);
    EXPECT_FALSE(std::filesystem::exists(lpt1)) << "bytes were sent";
  }
}

// The tests run as root, who may write anything: the run is made as the user nobody, with a
// printer device node and a file of root's own as its targets.
TEST(PrintProgram, ATargetThisUserMayNotWriteIsRefusedBeforeALabel) {
  TemporaryFolder folder;
  std::filesystem::permissions(folder.path, std::filesystem::perms(0755));
  const std::string device = (folder.path / "lp0").string();
  if (const std::string unable = testing_support::makePrinterDeviceForNobody(device);
      !unable.empty())
    GTEST_SKIP() << unable;
  const std::string file = (folder.path / "labels.prn").string();
  std::ofstream(file).put('x');
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);

  const std::string deviceRefused =
      "bclbl-print: cannot print to " + device +
      ": user nobody may not write to it (owner root, group lp, crw-rw----); a printer device "
      "is for the members of its group: join it with \"sudo usermod -aG lp nobody\", then log "
      "out and in again\n";
  const std::string fileRefused = "bclbl-print: cannot print to " + file +
                                  ": user nobody may not write to it (owner root, group root, "
                                  "-rw-r--r--); ask its owner for write access, or ";
  const struct {
    const char* name;
    std::string lpt1;
    std::string output;
    std::string said;
  } cases[] = {
      {"a device with -o", "", device, deviceRefused},
      {"a device in BCLBL_LPT1", device, "", deviceRefused},
      {"a file with -o", "", file, fileRefused + "give -o another path\n"},
      {"a file in BCLBL_LPT1", file, "", fileRefused + "name another path in BCLBL_LPT1\n"},
      // With -o, BCLBL_LPT1 is not looked at.
      {"a file with -o, BCLBL_LPT1 elsewhere", (folder.path / "free.prn").string(), file,
       fileRefused + "give -o another path\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errors = (folder.path / "errors.txt").string();
    std::string command = "env -u BCLBL_LPT1 " +
                          (c.lpt1.empty() ? "" : "BCLBL_LPT1='" + c.lpt1 + "' ") +
                          testing_support::kSetpriv;
    for (const char* argument : testing_support::kAsNobody)
      command += std::string(" ") + argument;
    command += std::string(" ") + BCLBL_PRINT_PROGRAM +
               (c.output.empty() ? "" : " -o '" + c.output + "'") + " --count 3 A 2>'" + errors +
               "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(fileText(errors), c.said);
    EXPECT_EQ(fileText(file), "x") << "bytes were sent";
  }
}

// What bash makes of `quoted`: the argument it stands for.
std::string bashReads(const std::string& quoted) {
  TemporaryFolder folder;
  const std::string script = (folder.path / "quoted.sh").string();
  const std::string out = (folder.path / "out").string();
  std::ofstream(script, std::ios::binary) << "printf %s " << quoted << " >'" << out << "'\n";
  EXPECT_EQ(std::system(("bash '" + script + "'").c_str()), 0);
  const Bytes read = fileBytes(out);
  return std::string(read.begin(), read.end());
}

// The way to go on is a command to paste: every argument comes back as it was given, and one
// with control bytes shows them escaped, never raw.
TEST(PrintProgram, QuotesTheWayToGoOnSoThatAShellReadsItBackWithNoControlByteShown) {
  const std::string arguments[] = {"ABC0001",
                                   "Lot 7",
                                   "it's",
                                   "a\\b",
                                   "/no\x1b[31m/x",
                                   "bell\a",
                                   "caf\xE9",
                                   "c1\xC2\x9B"
                                   "2J",
                                   "é"};
  for (const std::string& argument : arguments) {
    SCOPED_TRACE(argument);
    const std::string quoted = print_cli::shellQuoted(argument);
    EXPECT_EQ(quoted.find_first_of("\x1b\a\x9b\xE9"), std::string::npos) << quoted;
    EXPECT_EQ(bashReads(quoted), argument);
  }
}

// A target named with escape sequences in it: stderr shows them escaped, never raw.
TEST(PrintProgram, ShowsOutsideTextWithItsControlBytesEscaped) {
  TemporaryFolder folder;
  const std::string errors = (folder.path / "errors.txt").string();
  const std::string target = (folder.path / "no\x1b[31m" / "x.prn").string();
  const int status = std::system(
      (std::string(BCLBL_PRINT_PROGRAM) + " A -o '" + target + "' 2>'" + errors + "'").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream said(errors);
  const std::string words{std::istreambuf_iterator<char>(said), {}};
  EXPECT_EQ(words.find('\x1b'), std::string::npos) << words;
  EXPECT_NE(words.find("no\\e[31m/x.prn"), std::string::npos) << words;
  EXPECT_NE(words.find("$'"), std::string::npos) << words;
}

// /dev/full takes no byte: a printer out of paper for good.
TEST(PrintProgram, APrinterOutOfPaperForGoodEndsTheWaitWithTheWayToGoOn) {
  const auto begun = std::chrono::steady_clock::now();
  TemporaryFolder folder;
  const std::string errors = (folder.path / "errors.txt").string();
  const int status = std::system((std::string(BCLBL_PRINT_PROGRAM) +
                                  " --wait 3 --serial A01:A40 -o /dev/full 2>'" + errors + "'")
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  std::ifstream said(errors);
  const std::string words{std::istreambuf_iterator<char>(said), {}};
  EXPECT_NE(words.find("trying again for up to 3 seconds"), std::string::npos) << words;
  EXPECT_NE(words.find("the printer has no label of 40; to go on: "), std::string::npos) << words;
}

// A printer on a FIFO: it reads up to `limit` bytes and goes away, or with no limit reads
// until the run is over. The read end is opened before the run starts, so that the run never
// finds the FIFO without a reader; a run that never comes ends the reading after a minute.
int openFifoReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

Bytes readFifo(int fd, std::optional<std::size_t> limit, const std::atomic<bool>& runOver) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  Bytes got;
  std::uint8_t buffer[64 * 1024];
  while ((!limit || got.size() < *limit) && std::chrono::steady_clock::now() < deadline) {
    const std::size_t want = limit ? std::min(sizeof buffer, *limit - got.size()) : sizeof buffer;
    const ssize_t count = ::read(fd, buffer, want);
    if (count > 0) {
      got.insert(got.end(), buffer, buffer + count);
      continue;
    }
    // Nothing yet, or no writer: the end once the run is over and the pipe is read empty.
    if (count == 0 && runOver)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return got;
}

// bclbl's job for the message, the printer failing after `cut` bytes and the operator
// answering with Retry.
Bytes bclblRetries(const std::string& message, int labels, std::uint64_t cut) {
  platform::TestPlatform machine;
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  machine.capture().failAtByte(cut, platform::error_codes::kDeviceIoError);
  menus::LabelSettings settings{.printerKind = menus::PrinterKind::kTwentyFourPin,
                                .textLineChoice = menus::TextLineChoice::kNoTextLine,
                                .checkMethod = menus::CheckCharacterMethod::kNone,
                                .barCodeSize = 1};
  machine.run([&] {
    printer::startPrintJob(
        machine, [](const platform::Failure&) {}, settings, tables, message, "",
        static_cast<std::int16_t>(labels));
  });
  return machine.capture().bytes();
}

// A reader that takes 20,000 bytes of a 200-label job and goes away, then one that reads on:
// what the two got together is bclbl's job cut there and printed on after Retry.
TEST(PrintProgram, ARunCutByAFifoReaderGoesOnWhole) {
  constexpr std::size_t kFirstReads = 20'000;
  const Bytes expected = bclblRetries("A1", 200, kFirstReads);
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "--wait" : "--start-at");
    TemporaryFolder folder;
    const std::string fifo = (folder.path / "printer").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string errors = (folder.path / "errors.txt").string();
    const std::string run = std::string(BCLBL_PRINT_PROGRAM) + " --count 200 A1 -o '" + fifo + "'";
    std::atomic<bool> runOver = false;
    Bytes first;
    std::thread firstReader(
        [&, fd = openFifoReader(fifo)] { first = readFifo(fd, kFirstReads, runOver); });
    Bytes second;
    std::thread secondReader;
    if (waiting) {
      auto printed = std::async(std::launch::async, [&] {
        return std::system((run + " --wait 30 2>'" + errors + "'").c_str());
      });
      firstReader.join();
      // The next reader comes once the run has seen the first one go, as a printer put right.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      std::string words;
      while (words.find("trying again") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream said(errors);
        words.assign(std::istreambuf_iterator<char>(said), {});
      }
      secondReader = std::thread(
          [&, fd = openFifoReader(fifo)] { second = readFifo(fd, std::nullopt, runOver); });
      EXPECT_EQ(WEXITSTATUS(printed.get()), 0);
    } else {
      const int stopped = std::system((run + " 2>'" + errors + "'").c_str());
      firstReader.join();
      EXPECT_EQ(WEXITSTATUS(stopped), 1);
      std::ifstream said(errors);
      const std::string words{std::istreambuf_iterator<char>(said), {}};
      std::smatch start;
      ASSERT_TRUE(std::regex_search(words, start, std::regex("--start-at [0-9:]+"))) << words;
      secondReader = std::thread(
          [&, fd = openFifoReader(fifo)] { second = readFifo(fd, std::nullopt, runOver); });
      EXPECT_EQ(WEXITSTATUS(std::system((run + " " + start.str() + " 2>/dev/null").c_str())), 0);
    }
    runOver = true;
    secondReader.join();
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(both.size(), expected.size());
    EXPECT_TRUE(both == expected);
  }
}

// The words after "; to go on: " in what a run said.
std::string wayToGoOn(const std::string& words) {
  const std::size_t goOn = words.find("; to go on: ");
  if (goOn == std::string::npos)
    return "";
  return words.substr(goOn + 12, words.find('\n', goOn) - goOn - 12);
}

// A network printer reads a label's first graphics line up to its data and resets: the run
// says to go on with blanks. That run, on a printer (a FIFO) that reads three of the blanks and
// goes away, says to go on with the blanks left; and that run, read whole, gives the printer
// every label in step after what the first two left it.
TEST(PrintProgram, ARunCutAmongTheBlanksItBeganWithGoesOnWithTheRestOfThem) {
  constexpr int kLabels = 3;
  constexpr std::size_t kBlanksRead = 3;
  TemporaryFolder folder;
  const std::string program = BCLBL_PRINT_PROGRAM;
  const std::string one = (folder.path / "one.prn").string();
  ASSERT_EQ(std::system((program + " --size 5 -o '" + one + "' ABC").c_str()), 0);
  Bytes label = fileBytes(one);
  ASSERT_GT(label.size(), 2u);
  label.resize(label.size() - 2);  // its job's closing ESC "2"
  const Bytes bitImage = {27, '*'};
  const std::size_t graphics = static_cast<std::size_t>(
      std::search(label.begin(), label.end(), bitImage.begin(), bitImage.end()) - label.begin());
  ASSERT_LT(graphics, label.size());
  // ESC "*" m nL nH: the printer then takes the line's data bytes, whatever they are.
  const std::size_t firstReads = graphics + 5;

  const testing_support::LoopbackListener listener = testing_support::listenOnLoopback();
  auto network = std::async(std::launch::async, [&] {
    Bytes got;
    const int fd = ::accept(listener.fd, nullptr, nullptr);
    while (got.size() < firstReads) {
      std::uint8_t buffer[64];
      const ssize_t count = ::recv(fd, buffer, std::min(sizeof buffer, firstReads - got.size()), 0);
      if (count <= 0)
        break;
      got.insert(got.end(), buffer, buffer + count);
    }
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return got;
  });
  const std::string target = "socket://127.0.0.1:" + std::to_string(listener.port);
  const std::string errors = (folder.path / "errors.txt").string();
  const std::string run = program + " --size 5 --count " + std::to_string(kLabels) + " ABC";
  ASSERT_EQ(WEXITSTATUS(std::system((run + " -o " + target + " 2>'" + errors + "'").c_str())), 1);
  ::close(listener.fd);
  Bytes read = network.get();
  const std::string firstWords = fileText(errors);
  std::smatch twice;
  int mayPrintTwice = 0;
  if (std::regex_search(firstWords, twice, std::regex("labels 1 to ([0-9]+) may print twice")))
    mayPrintTwice = std::stoi(twice[1]);
  else if (firstWords.find("label 1 may print twice") != std::string::npos)
    mayPrintTwice = 1;
  std::smatch owing;
  const std::string firstGoOn = wayToGoOn(firstWords);
  ASSERT_TRUE(std::regex_search(firstGoOn, owing, std::regex("--start-at 1\\+([0-9]+) ")))
      << firstWords;
  const std::size_t owed = std::stoull(owing[1]);
  ASSERT_GT(owed, kBlanksRead);

  // The same printer, now behind a FIFO.
  const std::string fifo = (folder.path / "printer").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto onTheFifo = [&](std::string command) {
    return command.replace(command.find(target), target.size(), "'" + fifo + "'");
  };
  std::atomic<bool> runOver = false;
  Bytes blanks;
  std::thread blanksReader(
      [&, fd = openFifoReader(fifo)] { blanks = readFifo(fd, kBlanksRead, runOver); });
  EXPECT_EQ(WEXITSTATUS(std::system((onTheFifo(firstGoOn) + " 2>'" + errors + "'").c_str())), 1);
  blanksReader.join();
  EXPECT_EQ(blanks, Bytes(kBlanksRead, 0));
  const std::string secondWords = fileText(errors);
  const std::string secondGoOn = wayToGoOn(secondWords);
  EXPECT_NE(secondGoOn.find(" --start-at 1+" + std::to_string(owed - kBlanksRead) + " "),
            std::string::npos)
      << secondWords;
  EXPECT_EQ(secondWords.find("was cut"), std::string::npos)
      << "no byte of a label was read: " << secondWords;

  Bytes rest;
  std::thread restReader(
      [&, fd = openFifoReader(fifo)] { rest = readFifo(fd, std::nullopt, runOver); });
  EXPECT_EQ(WEXITSTATUS(std::system((secondGoOn + " 2>/dev/null").c_str())), 0) << secondGoOn;
  runOver = true;
  restReader.join();

  read.insert(read.end(), blanks.begin(), blanks.end());
  read.insert(read.end(), rest.begin(), rest.end());
  int cuts = 0;
  const std::string misprint =
      testing_support::misprintInAllowingTwice(read, label, kLabels, mayPrintTwice, &cuts);
  EXPECT_EQ(misprint, "") << firstWords << secondWords;
  EXPECT_EQ(cuts, 1) << "label 1, cut in its first graphics line";
}

// Messages after "--" may begin with "-": the way to go on, run by the shell as it was printed,
// prints the labels that remain and no others, the cut one again whole after the printer is
// back in step.
TEST(PrintProgram, TheWayToGoOnRunAsPrintedPrintsWhatRemainsWhateverTheMessages) {
  constexpr std::size_t kFirstReads = 20'000;
  constexpr int kLabels = 200;
  TemporaryFolder folder;
  const std::string one = (folder.path / "one.prn").string();
  const std::string program = BCLBL_PRINT_PROGRAM;
  ASSERT_EQ(std::system((program + " -o '" + one + "' -- -AB").c_str()), 0);
  Bytes label = fileBytes(one);
  ASSERT_GT(label.size(), 2u);
  label.resize(label.size() - 2);  // its job's closing ESC "2"

  const std::string fifo = (folder.path / "printer").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string errors = (folder.path / "errors.txt").string();
  std::atomic<bool> runOver = false;
  Bytes first;
  std::thread firstReader(
      [&, fd = openFifoReader(fifo)] { first = readFifo(fd, kFirstReads, runOver); });
  const int stopped = std::system((program + " --count " + std::to_string(kLabels) + " -o '" +
                                   fifo + "' -- -AB 2>'" + errors + "'")
                                      .c_str());
  firstReader.join();
  EXPECT_EQ(WEXITSTATUS(stopped), 1);
  const std::string words = fileText(errors);
  const std::size_t goOn = words.find("; to go on: ");
  ASSERT_NE(goOn, std::string::npos) << words;
  const std::string command = words.substr(goOn + 12, words.find('\n', goOn) - goOn - 12);

  Bytes second;
  std::thread secondReader(
      [&, fd = openFifoReader(fifo)] { second = readFifo(fd, std::nullopt, runOver); });
  EXPECT_EQ(WEXITSTATUS(std::system((command + " 2>/dev/null").c_str())), 0) << command;
  runOver = true;
  secondReader.join();
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  int cuts = 0;
  EXPECT_EQ(testing_support::misprintIn(both, label, kLabels, &cuts), "") << command;
  EXPECT_EQ(cuts, 1) << command;
}

// In a child: becomes bclbl-print with `arguments`.
[[noreturn]] void execPrint(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(BCLBL_PRINT_PROGRAM)};
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(BCLBL_PRINT_PROGRAM, argv.data());
  ::_exit(127);
}

// Starts bclbl-print with `arguments`, standard error into `errors`; its process id. It starts
// as a shell in the foreground starts it, able to be ended by each signal that ends a run: the
// tests may themselves run as a background job, which ignores SIGINT and SIGQUIT, and a run
// keeps a signal ignored that it was started with ignored.
pid_t startPrint(const std::vector<std::string>& arguments, const std::string& errors) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
      ::signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(errorFile, STDERR_FILENO);
    execPrint(arguments);
  }
  return child;
}

// Its exit status, or -1 when it did not exit by itself within the deadline.
// `peakKiB`, if given, gets the largest resident size of it and of the children it waited for.
int exitStatusOf(pid_t child, std::chrono::seconds deadline, long* peakKiB = nullptr) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (peakKiB != nullptr)
    *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A printer on a FIFO that stops reading in the middle of a run, then a signal: the printer,
// reading on, gets the run up to the cut and what brings it back in step, within a second or
// so; the way to go on prints the rest, the cut label again whole, as Retry would have.
TEST(PrintProgram, ASignalMidRunLeavesThePrinterInStepAndSaysHowToGoOn) {
  constexpr std::size_t kFirstReads = 20'000;
  const Bytes clean = bclblPrints("2dd1", {{"A1", "", "200"}});
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sigabbrev_np(signalNumber));
    TemporaryFolder folder;
    const std::string fifo = (folder.path / "printer").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = openFifoReader(fifo);
    const int pipeSize = ::fcntl(reader, F_GETPIPE_SZ);
    const std::string errors = (folder.path / "errors.txt").string();
    const std::vector<std::string> run = {"--count", "200", "A1", "-o", fifo};
    const pid_t child = startPrint(run, errors);

    // The printer reads a little, then stops: the run fills the pipe and waits on it.
    Bytes first;
    int unread = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((first.size() < kFirstReads || unread < pipeSize - 4096) &&
           std::chrono::steady_clock::now() < deadline) {
      std::uint8_t buffer[4096];
      const ssize_t count =
          ::read(reader, buffer, std::min(sizeof buffer, kFirstReads - first.size()));
      if (count > 0)
        first.insert(first.end(), buffer, buffer + count);
      ::ioctl(reader, FIONREAD, &unread);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(unread, pipeSize - 4096) << "the run fills the pipe";
    ::kill(child, signalNumber);
    std::atomic<bool> runOver = false;
    std::thread readingOn([&] {
      const Bytes rest = readFifo(reader, std::nullopt, runOver);
      first.insert(first.end(), rest.begin(), rest.end());
    });
    const int status = exitStatusOf(child, std::chrono::seconds(30));
    runOver = true;
    readingOn.join();
    EXPECT_EQ(status, 128 + signalNumber);
    const std::string words = fileText(errors);
    EXPECT_TRUE(words.starts_with(std::string("bclbl-print: ended by SIG") +
                                  sigabbrev_np(signalNumber) + "\n"))
        << words;
    std::smatch start;
    ASSERT_TRUE(std::regex_search(
        words, start,
        std::regex(
            "of [0-9]+(?:; labels? [0-9]+(?: to [0-9]+)? (?:is|are) on (?:its|their) way to it)?; "
            "label [0-9]+ \\(A1\\) was cut; to go on: \\S+ (--start-at [0-9:]+) ")))
        << words;

    std::atomic<bool> resumedOver = false;
    Bytes second;
    std::thread secondReader(
        [&, fd = openFifoReader(fifo)] { second = readFifo(fd, std::nullopt, resumedOver); });
    std::vector<std::string> resumed = run;
    resumed.push_back(start.str(1).substr(0, start.str(1).find(' ')));
    resumed.push_back(start.str(1).substr(start.str(1).find(' ') + 1));
    EXPECT_EQ(exitStatusOf(startPrint(resumed, errors), std::chrono::seconds(60)), 0)
        << fileText(errors);
    resumedOver = true;
    secondReader.join();

    // Where the first reader's bytes leave the clean run is where Retry would have cut it.
    const std::size_t cut =
        std::mismatch(first.begin(), first.end(), clean.begin(), clean.end()).first - first.begin();
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_TRUE(both == bclblRetries("A1", 200, cut))
        << both.size() << " bytes, Retry's " << bclblRetries("A1", 200, cut).size();
  }
}

// Waits until the file at `path` holds `words`, for half a minute at most.
void waitUntilSaid(const std::string& path, const std::string& words) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fileText(path).find(words) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A signal while the run waits, for a printer to come back or for its input, ends it within
// about a second; waiting, the run says that nothing was printed and how to go on.
TEST(PrintProgram, ASignalWhileTheRunWaitsEndsItAtOnce) {
  TemporaryFolder folder;
  const std::string errors = (folder.path / "errors.txt").string();
  const pid_t waiting =
      startPrint({"--wait", "60", "--serial", "A01:A40", "-o", "/dev/full"}, errors);
  waitUntilSaid(errors, "trying again");
  ::kill(waiting, SIGTERM);
  EXPECT_EQ(exitStatusOf(waiting, std::chrono::seconds(30)), 128 + SIGTERM);
  const std::string words = fileText(errors);
  EXPECT_NE(words.find(
                "bclbl-print: ended by SIGTERM\nbclbl-print: the printer has no label of 40; to go "
                "on: "),
            std::string::npos)
      << words;

  // A FIFO as the list, whose writer writes nothing: the run has sent nothing yet.
  const std::string list = (folder.path / "list").string();
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  const pid_t reading = startPrint({"--lines", list, "-o", "/dev/null"}, errors);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int writer = -1;
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    writer = ::open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(writer, 0) << "the run opens its list";
  ::kill(reading, SIGINT);
  EXPECT_EQ(exitStatusOf(reading, std::chrono::seconds(30)), 128 + SIGINT);
  ::close(writer);
}

// What a network printer does once the run it read part of has ended.
enum class Afterwards { kReadsOn, kResets };

// The labels whose report "the printer has labels 1 to N of ..." names as printed.
std::optional<unsigned> labelsSaidPrinted(const std::string& words) {
  const std::size_t at = words.find("the printer has ");
  if (at == std::string::npos)
    return std::nullopt;
  const char* said = words.c_str() + at;
  unsigned last = 0;
  if (std::sscanf(said, "the printer has labels 1 to %u of", &last) == 1)
    return last;
  if (words.compare(at, 24, "the printer has label 1 ") == 0)
    return 1;
  if (words.compare(at, 25, "the printer has no label ") == 0)
    return 0;
  return std::nullopt;
}

// The command after `lead` up to the end of its line.
std::string commandAfter(const std::string& words, const std::string& lead) {
  const std::size_t at = words.find(lead);
  if (at == std::string::npos)
    return {};
  const std::size_t from = at + lead.size();
  return words.substr(from, words.find('\n', from) - from);
}

// bclbl-print ended by SIGTERM against a network printer with a 4 KiB buffer that read part of
// the run and then reads nothing for a while: the run ends within its grace, says that the
// printer has no more labels than it read and that the rest is on its way, and gives the way to
// go on for either end. A printer that then reads on has every label once the way to go on
// has printed, the cut one brought back in step; one that resets has them once the way to go on
// should the rest not reach it has printed, each label it read twice at most among those said
// to be on their way.
TEST(PrintProgram, ASignalAgainstASlowNetworkPrinterSaysWhatItReadAndWhatIsOnItsWay) {
  const struct {
    const char* what;
    std::vector<std::string> run;
    int labels;
    int readsLabels;
    Afterwards afterwards;
  } cases[] = {
      // About 2 KB a label: what the printer has not read, the last label and the closing,
      // waits in its buffer.
      {"all sent, reads on", {"--count", "30", "A1"}, 30, 29, Afterwards::kReadsOn},
      {"all sent, resets", {"--count", "30", "A1"}, 30, 29, Afterwards::kResets},
      // About 22 KB a label: the run waits to send while the printer reads nothing.
      {"cut, reads on",
       {"--size", "5", "--count", "999", "LOT-0042-ABCDEFGH"},
       999,
       20,
       Afterwards::kReadsOn},
      {"cut, resets",
       {"--size", "5", "--count", "999", "LOT-0042-ABCDEFGH"},
       999,
       20,
       Afterwards::kResets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder;
    std::vector<std::string> one = c.run;
    one[one.size() - 2] = "1";
    const Result single = printRun(folder, one);
    ASSERT_EQ(single.status, 0) << single.errors;
    const Bytes label(single.printed.begin(), single.printed.end() - 2);
    const std::size_t firstReads = label.size() * static_cast<std::size_t>(c.readsLabels);
    const bool allSent = c.labels < 100;

    const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(4096);
    Bytes read;
    std::promise<void> pausedReading;
    std::promise<void> runEnded;
    std::thread printer([&, ended = runEnded.get_future()] {
      std::uint8_t buffer[65536];
      for (int connection = 0;; ++connection) {
        const int fd = ::accept(listener.fd, nullptr, nullptr);
        if (fd < 0)
          return;
        for (ssize_t count;
             (connection > 0 || read.size() < firstReads) &&
             (count = ::recv(fd, buffer,
                             connection > 0 ? sizeof buffer
                                            : std::min(sizeof buffer, firstReads - read.size()),
                             0)) > 0;)
          read.insert(read.end(), buffer, buffer + count);
        if (connection == 0) {
          // A run that sends it all has sent it once the rest is in the printer's buffer.
          const std::size_t rest =
              label.size() * static_cast<std::size_t>(c.labels) + 2 - read.size();
          int unread = 0;
          for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
               allSent &&
               (::ioctl(fd, FIONREAD, &unread) != 0 || static_cast<std::size_t>(unread) < rest) &&
               std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          pausedReading.set_value();
          ended.wait();
          if (c.afterwards == Afterwards::kResets) {
            const linger reset{.l_onoff = 1, .l_linger = 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          }
          for (ssize_t count; c.afterwards == Afterwards::kReadsOn &&
                              (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            read.insert(read.end(), buffer, buffer + count);
        }
        ::close(fd);
      }
    });
    const std::string target = "socket://127.0.0.1:" + std::to_string(listener.port);
    std::vector<std::string> arguments = c.run;
    arguments.insert(arguments.end(), {"-q", "-o", target});
    const std::string errors = (folder.path / "errors.txt").string();
    const pid_t run = startPrint(arguments, errors);
    std::future<void> paused = pausedReading.get_future();
    const bool readSome = paused.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::kill(run, SIGTERM);
    const int status = exitStatusOf(run, std::chrono::seconds(60));
    const std::string words = fileText(errors);
    runEnded.set_value();
    EXPECT_TRUE(readSome) << words;
    EXPECT_EQ(status, 128 + SIGTERM) << words;
    const std::optional<unsigned> printed = labelsSaidPrinted(words);
    ASSERT_TRUE(printed) << words;
    EXPECT_LE(*printed, static_cast<unsigned>(c.readsLabels)) << words;
    EXPECT_EQ(words.find(" was cut") == std::string::npos, allSent) << words;
    EXPECT_NE(words.find(" way to it"), std::string::npos) << words;
    const std::string goOn = commandAfter(words, "; to go on: ");
    const std::string shouldItNotReach =
        commandAfter(words, "should what is on its way not reach the printer, to go on: ");
    EXPECT_NE(shouldItNotReach, "") << words;
    const std::string& next = c.afterwards == Afterwards::kReadsOn ? goOn : shouldItNotReach;
    if (!next.empty()) {
      EXPECT_EQ(WEXITSTATUS(std::system((next + " 2>/dev/null").c_str())), 0) << next;
    }
    ::shutdown(listener.fd, SHUT_RDWR);
    printer.join();
    ::close(listener.fd);

    const int mayBeTwice = c.afterwards == Afterwards::kResets ? c.readsLabels - *printed : 0;
    int cuts = 0;
    const std::string misprint =
        testing_support::misprintInAllowingTwice(read, label, c.labels, mayBeTwice, &cuts);
    EXPECT_EQ(misprint, "") << words;
    EXPECT_LE(cuts, 1) << words;
  }
}

// Under --wait, a signal while a network printer that reset refuses to connect: no connection
// holds anything for it, so the run says that nothing is on its way, names the labels that may
// print twice, and its way to go on gives the printer every label once it is back.
TEST(PrintProgram, ASignalWhileARefusingPrinterIsWaitedForPutsNothingOnItsWay) {
  TemporaryFolder folder;
  const Result single = printRun(folder, {"--size", "5", "--count", "1", "LOT-0042"});
  ASSERT_EQ(single.status, 0) << single.errors;
  const Bytes label(single.printed.begin(), single.printed.end() - 2);
  const testing_support::LoopbackListener listener =
      testing_support::listenOnLoopbackAtAFixedPort();
  Bytes read;
  const auto printerReads = [&](std::size_t limit) {
    const int fd = ::accept(listener.fd, nullptr, nullptr);
    std::uint8_t buffer[65536];
    for (ssize_t count;
         fd >= 0 && read.size() < limit &&
         (count = ::recv(fd, buffer, std::min(sizeof buffer, limit - read.size()), 0)) > 0;)
      read.insert(read.end(), buffer, buffer + count);
    return fd;
  };
  std::thread printer([&] {
    const int fd = printerReads(label.size() * 25 / 2);
    testing_support::refuseConnections(listener);
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  });
  const std::string errors = (folder.path / "errors.txt").string();
  const pid_t run = startPrint({"--size", "5", "--count", "40", "LOT-0042", "-q", "--wait", "60",
                                "-o", "socket://127.0.0.1:" + std::to_string(listener.port)},
                               errors);
  waitUntilSaid(errors, "Connection refused");
  ::kill(run, SIGTERM);
  EXPECT_EQ(exitStatusOf(run, std::chrono::seconds(30)), 128 + SIGTERM);
  printer.join();
  const std::string words = fileText(errors);
  EXPECT_EQ(words.find("on its way"), std::string::npos) << words;
  EXPECT_EQ(words.find("on their way"), std::string::npos) << words;
  const std::string ended = words.substr(words.find("ended by SIGTERM"));
  unsigned first = 0;
  unsigned last = 0;
  const std::size_t twice = ended.find("labels ");
  ASSERT_NE(twice, std::string::npos) << words;
  ASSERT_EQ(std::sscanf(ended.c_str() + twice, "labels %u to %u may print twice", &first, &last), 2)
      << words;

  testing_support::listenAgain(listener);
  std::thread back([&] {
    if (const int fd = printerReads(SIZE_MAX); fd >= 0)
      ::close(fd);
  });
  const std::string goOn = commandAfter(ended, "; to go on: ");
  if (!goOn.empty()) {
    EXPECT_EQ(WEXITSTATUS(std::system((goOn + " 2>/dev/null").c_str())), 0) << goOn;
  }
  ::shutdown(listener.fd, SHUT_RDWR);
  back.join();
  ::close(listener.fd);
  ASSERT_NE(goOn, "") << words;
  EXPECT_EQ(
      testing_support::misprintInAllowingTwice(read, label, 40, static_cast<int>(last - first + 1)),
      "")
      << words;
}

// In a child: runs the shell command, its standard error into `errors`.
pid_t startShell(const std::string& command, const std::string& errors) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(errorFile, STDERR_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// A line or CSV row longer than any message with its text line and count is a fault at its
// line, found without holding it: even one that never ends.
TEST(PrintProgram, AnInputLongerThanAnyMessageIsAFaultFoundInBoundedMemory) {
  constexpr long kMostKiB = 64 * 1024;
  const std::string tooLong =
      "longer than 65536 bytes, more than any message with its text line and count takes; "
      "reading stops there\n";
  const struct {
    const char* name;
    std::string feed;
    std::string arguments;
    std::string fault;
  } cases[] = {
      {"100 MB of NUL bytes with no line end", "head -c 100M /dev/zero | ", "--lines -",
       "bclbl-print: standard input:1: the line is " + tooLong},
      {"/dev/zero", "", "--lines /dev/zero", "bclbl-print: /dev/zero:1: the line is " + tooLong},
      {"a quoted field of 100 MB of lines that never ends",
       "{ echo A; echo 'B,\"x'; yes | head -c 100M; } | ", "--csv -",
       "bclbl-print: standard input:2: the row is " + tooLong},
      {"good lines, then a long one", "", "--lines in",
       "bclbl-print: in:3: the line is " + tooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    writeFile(folder, "in", "A\nB\n" + std::string(200'000, 'C') + "\nD\n");
    const std::string errors = (folder.path / "errors.txt").string();
    const std::string output = (folder.path / "lpt1.prn").string();
    long peakKiB = 0;
    const int status = exitStatusOf(
        startShell("cd '" + folder.path.string() + "' && " + c.feed + BCLBL_PRINT_PROGRAM + " " +
                       c.arguments + " -o '" + output + "'",
                   errors),
        std::chrono::seconds(60), &peakKiB);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(fileText(errors), c.fault);
    EXPECT_LT(peakKiB, kMostKiB);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// Runs the shell command in the folder; its exit status and standard error.
std::pair<int, std::string> shellRun(const TemporaryFolder& folder, const std::string& command) {
  const std::string errors = (folder.path / "errors.txt").string();
  const int status =
      exitStatusOf(startShell("cd '" + folder.path.string() + "' && " + command, errors),
                   std::chrono::seconds(60));
  return {status, fileText(errors)};
}

// A capture file that reaches the size limit of the process (ulimit -f, a service's
// LimitFSIZE) is a printer that failed: the run says what the file has and how to go on, and
// going on gives the file bclbl's job cut there and printed on after Retry. The kernel's
// SIGXFSZ would otherwise end the run at once, with a cut label and not a word.
TEST(PrintProgram, ACaptureFileAtTheFileSizeLimitStopsTheRunWithTheWayToGoOn) {
  if (std::system("command -v prlimit >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "prlimit (util-linux) is needed";
  constexpr std::uint64_t kLimit = 20'000;
  TemporaryFolder folder;
  const std::string run = std::string(BCLBL_PRINT_PROGRAM) + " --count 20 A1 -o lpt1.prn";
  const auto [status, errors] =
      shellRun(folder, "prlimit --fsize=" + std::to_string(kLimit) + " " + run);
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("bclbl-print: cannot write to lpt1.prn: File too large\n"),
            std::string::npos)
      << errors;
  const std::string goOn = wayToGoOn(errors);
  ASSERT_FALSE(goOn.empty()) << errors;
  EXPECT_EQ(shellRun(folder, goOn).first, 0);
  EXPECT_EQ(fileBytes(folder.path / "lpt1.prn"), bclblRetries("A1", 20, kLimit));
}

// A folder given where a file was meant (-o /srv/labels) takes no label: refused before the run,
// with the file in it that would, rather than a printer failure whose way to go on fails again.
TEST(PrintProgram, AFolderAsTheTargetIsRefusedBeforeALabel) {
  TemporaryFolder folder;
  const std::string labels = (folder.path / "labels").string();
  std::filesystem::create_directory(labels);
  const struct {
    const char* name;
    std::string lpt1;
    std::string output;
    std::string said;
  } cases[] = {
      {"-o", "", labels,
       "bclbl-print: cannot print to " + labels +
           ": it is a folder; give -o a file in it, such as " + labels + "/lpt1.prn\n"},
      {"-o with a slash at the end", "", labels + "/",
       "bclbl-print: cannot print to " + labels +
           "/: it is a folder; give -o a file in it, such as " + labels + "/lpt1.prn\n"},
      {"BCLBL_LPT1", labels, "",
       "bclbl-print: cannot print to " + labels +
           ": it is a folder; name a file in it in BCLBL_LPT1, such as " + labels + "/lpt1.prn\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, errors] = shellRun(
        folder, "env -u BCLBL_LPT1 " + (c.lpt1.empty() ? "" : "BCLBL_LPT1='" + c.lpt1 + "' ") +
                    BCLBL_PRINT_PROGRAM + (c.output.empty() ? "" : " -o '" + c.output + "'") +
                    " A");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors, c.said);
    EXPECT_TRUE(std::filesystem::is_empty(labels));
  }
}

// The heights of a PDF's pages in points, as poppler's pdfinfo reads them.
std::vector<double> pageHeights(const TemporaryFolder& folder, const std::string& pdf) {
  std::vector<double> heights;
  if (shellRun(folder, "pdfinfo -f 1 -l 9999 " + pdf + " >pages.txt").first != 0)
    return heights;
  const std::string info = fileText(folder.path / "pages.txt");
  const std::regex pageSize(R"(Page +\d+ size: +[\d.]+ x ([\d.]+) pts)");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), pageSize);
       it != std::sregex_iterator(); ++it)
    heights.push_back(std::stod((*it)[1]));
  return heights;
}

// The stock's pitch as bclbl-preview, a reader of the stream of its own, measures it: label k
// of the run starts within half of the printer's feed unit (1/216 inch on 9 pins, 1/180 on 24)
// of k pitches down the stock, at every size and for labels without bar codes, also for a pitch
// that is not a whole number of units; a pitch of more than 255 units takes two feeds.
TEST(PrintProgram, EachLabelIsFedToThePitchOfTheStock) {
  if (std::system("command -v pdfinfo >/dev/null") != 0)
    GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  const struct {
    const char* pitch;
    double inches;
  } pitches[] = {{"1.6in", 1.6}, {"50mm", 50 / 25.4}, {"2.5in", 2.5}, {"40mm", 40 / 25.4}};
  for (const char* pins : {"9", "24"}) {
    for (const char* size : {"1", "2", "3", "4", "5", "text"}) {
      for (const auto& pitch : pitches) {
        SCOPED_TRACE(std::string(pins) + " pins, size " + size + ", pitch " + pitch.pitch);
        TemporaryFolder folder;
        const auto [status, errors] = shellRun(
            folder, std::string(BCLBL_PRINT_PROGRAM) + " -o - --pins " + pins + " --size " + size +
                        " --pitch " + pitch.pitch + " --count 5 A1 B2 | " + BCLBL_PREVIEW_PROGRAM +
                        " --pins " + pins + " -o labels.pdf");
        ASSERT_EQ(status, 0) << errors;
        EXPECT_EQ(errors, "");
        const std::vector<double> heights = pageHeights(folder, "labels.pdf");
        ASSERT_EQ(heights.size(), 10u);
        const double halfUnit = 72 * 0.5 / (std::string(pins) == "9" ? 216 : 180);
        double top = 0;
        for (double height : heights) {
          top += height;
          EXPECT_NEAR(height, pitch.inches * 72, 2 * halfUnit + 0.01);
        }
        EXPECT_NEAR(top, 10 * pitch.inches * 72, halfUnit + 0.01);
      }
    }
  }

  // Without --pitch, the labels' own height: the bytes bclbl sends.
  TemporaryFolder folder;
  EXPECT_EQ(printRun(folder, {"--size", "4", "--count", "2", "A1"}).printed,
            bclblPrints("2dd4", {{"A1", "", "2"}}));
}

// ESC J n feeds n/216 inch on 9 pins and n/180 on 24, and a label of text alone has no graphics
// to tell which: the preview says how it read the feed, and --pins reads it right. A bar code's
// graphics tell the printer, and need no word.
TEST(PrintProgram, APreviewSaysHowItReadThePitchOfLabelsOfTextAlone) {
  if (std::system("command -v pdfinfo >/dev/null") != 0)
    GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  const std::string warning =
      "bclbl-preview: warning: paper feed ESC J n of a label of text alone read as n/180 inch, a "
      "24-pin printer's (--pins 9 for n/216) at byte offset 0 (2 in all)\n";
  const struct {
    const char* name;
    const char* size;
    const char* previewOptions;
    std::string errors;
    // The page height the feed was read to give, in points.
    double height;
  } cases[] = {
      {"text alone, the printer not told", "text", "", warning,
       // An inch of six lines, then the half inch of 9 pins, 108/216, read as 108/180.
       (1 + 108.0 / 180) * 72},
      {"text alone, the printer told", "text", "--pins 9", "", 1.5 * 72},
      {"a bar code", "1", "", "", 1.5 * 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const auto [status, errors] =
        shellRun(folder, std::string(BCLBL_PRINT_PROGRAM) + " -o - --pins 9 --size " + c.size +
                             " --pitch 1.5in A1 B2 | " + BCLBL_PREVIEW_PROGRAM + " " +
                             c.previewOptions + " -o labels.pdf");
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, c.errors);
    const std::vector<double> heights = pageHeights(folder, "labels.pdf");
    ASSERT_EQ(heights.size(), 2u);
    for (double height : heights)
      EXPECT_NEAR(height, c.height, 0.01);
  }
}

// A run that starts at label N feeds its labels on to the pitch as the whole run does: the
// stream from label N on is the whole run's.
TEST(PrintProgram, ARunStartedPartWayFeedsItsLabelsAsTheWholeRunWould) {
  const std::vector<std::string> run = {"--pins", "9",  "--pitch", "36mm", "--count",
                                        "3",      "A1", "B2",      "C3"};
  TemporaryFolder wholeRun;
  const Result whole = printRun(wholeRun, run);
  ASSERT_EQ(whole.status, 0) << whole.errors;
  std::vector<std::string> fromLabel5 = {"--start-at", "5"};
  fromLabel5.insert(fromLabel5.end(), run.begin(), run.end());
  TemporaryFolder partRun;
  const Result part = printRun(partRun, fromLabel5);
  ASSERT_EQ(part.status, 0) << part.errors;
  ASSERT_LT(part.printed.size(), whole.printed.size());
  EXPECT_EQ(part.printed,
            Bytes(whole.printed.end() - static_cast<std::ptrdiff_t>(part.printed.size()),
                  whole.printed.end()));
}

// The other symbols are fed on to the pitch too: a bar code's label as Code 39's, a QR Code's
// label by its own height, which a longer message makes taller.
TEST(PrintProgram, OtherSymbolsAreFedToThePitchOfTheStock) {
  if (std::system("command -v pdfinfo >/dev/null") != 0)
    GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  for (const char* pins : {"9", "24"}) {
    for (const char* symbology : {"code128", "qr"}) {
      SCOPED_TRACE(std::string(pins) + " pins, " + symbology);
      TemporaryFolder folder;
      const auto [status, errors] = shellRun(
          folder, std::string(BCLBL_PRINT_PROGRAM) + " -o - --pins " + pins + " --symbology " +
                      symbology + " --pitch 2in A1 'a longer message, of a larger QR Code' | " +
                      BCLBL_PREVIEW_PROGRAM + " -o labels.pdf");
      ASSERT_EQ(status, 0) << errors;
      const std::vector<double> heights = pageHeights(folder, "labels.pdf");
      ASSERT_EQ(heights.size(), 2u);
      const double halfUnit = 72 * 0.5 / (std::string(pins) == "9" ? 216 : 180);
      for (double height : heights)
        EXPECT_NEAR(height, 2 * 72, halfUnit + 0.01);
    }
  }
}

// Started without standard input, output or error, the run neither writes labels into the list
// nor messages into the printer, and says so where it would have needed the stream.
TEST(PrintProgram, AStandardStreamItWasStartedWithoutTakesNoLabelsOrMessages) {
  const std::string program = BCLBL_PRINT_PROGRAM;
  const struct {
    const char* name;
    std::string command;
    std::string errors;
  } cases[] = {
      {"-o - without standard output", program + " -o - --lines list >&-",
       "bclbl-print: standard output is closed: give -o TARGET\n"},
      {"-o /dev/stdout without standard output", program + " -o /dev/stdout A >&-",
       "bclbl-print: standard output is closed: give -o TARGET\n"},
      {"-o /dev/stderr without standard error, which has nowhere to say it",
       program + " -o /dev/stderr A 2>&-", ""},
      {"--lines - without standard input", program + " --lines - -o lpt1.prn <&-",
       "bclbl-print: standard input is closed: give the messages in a file\n"},
      {"the list as -o", program + " --lines list -o list",
       "bclbl-print: list: the labels would go into the file the messages are read from\n"},
      {"the list as standard output", program + " --lines list -o - >>list",
       "bclbl-print: list: the labels would go into the file the messages are read from\n"},
      {"the list on standard input as -o", program + " --csv - -o list <list",
       "bclbl-print: standard input: the labels would go into the file the messages are read "
       "from\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    writeFile(folder, "list", "A\nB\n");
    const auto [status, errors] = shellRun(folder, c.command);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(fileText(folder.path / "list"), "A\nB\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "lpt1.prn"));
  }

  // Without standard error, the note of where the labels went is not written into them.
  for (const char* device : {"/dev/usb/lp0", "/dev/lp0"}) {
    if (std::filesystem::exists(device))
      GTEST_SKIP() << device << " exists on this machine";
  }
  TemporaryFolder folder;
  EXPECT_EQ(shellRun(folder, "env -u BCLBL_LPT1 " + program + " ABC 2>&-").first, 0);
  EXPECT_EQ(fileBytes(folder.path / "lpt1.prn"), bclblPrints("2dd1", {{"ABC"}}));
}

// Standard output into a pipe whose reader goes away is a printer that went away: status 1 and
// the way to go on. A dry run whose account cannot be written, on a full disk or a standard
// output the program was started without, is no check either.
TEST(PrintProgram, AReaderOfStandardOutputThatGoesAwayIsAPrinterFailure) {
  TemporaryFolder folder;
  const std::string program = BCLBL_PRINT_PROGRAM;
  const auto [status, errors] =
      shellRun(folder, "{ " + program + " -o - --serial A0001:A0500; echo $? >status; } | " +
                           "head -c 100 >/dev/null; exit $(cat status)");
  EXPECT_EQ(status, 1);
  EXPECT_NE(
      errors.find(
          "bclbl-print: the printer has no label of 500; label 1 (A0001) was cut; to go on: "),
      std::string::npos)
      << errors;

  const struct {
    const char* output;
    std::string errors;
  } accounts[] = {
      {">/dev/full", "bclbl-print: cannot write what would be printed: No space left on device\n"},
      {">&-", "bclbl-print: cannot write what would be printed: Bad file descriptor\n"},
  };
  for (const auto& account : accounts) {
    SCOPED_TRACE(account.output);
    const auto [dryStatus, dryErrors] =
        shellRun(folder, program + " -n --serial A001:A300 " + account.output);
    EXPECT_EQ(dryStatus, 1);
    EXPECT_EQ(dryErrors, account.errors);
  }
}

// As bclbl and bclbl-preview have it, also on a standard output the program was started
// without.
TEST(PrintProgram, HelpAndVersionOnAFullDeviceFailWithAMessage) {
  TemporaryFolder folder;
  const struct {
    const char* output;
    std::string errors;
  } outputs[] = {
      {">/dev/full", "bclbl-print: write error: No space left on device\n"},
      {">&-", "bclbl-print: write error: Bad file descriptor\n"},
  };
  for (const auto& output : outputs) {
    for (const char* argument : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(argument) + " " + output.output);
      const auto [status, errors] =
          shellRun(folder, std::string(BCLBL_PRINT_PROGRAM) + " " + argument + " " + output.output);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(errors, output.errors);
    }
  }
}

// Help and version into a pipe whose reader has gone end quietly, as a dry run's account does:
// the reader had what it wanted (| head -1).
TEST(PrintProgram, HelpAndVersionEndQuietlyWhenTheirReaderHasGone) {
  TemporaryFolder folder;
  const std::string errors = (folder.path / "errors.txt").string();
  for (const char* argument : {"--help", "--version"}) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      execPrint({argument});
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argument << ": " << status;
    EXPECT_EQ(fileText(errors), "") << argument;
  }
}

// The longest serial run there is: checked at once, refused when its labels cannot be counted,
// and a dry run's account of it stops, quietly, where its reader does.
TEST(PrintProgram, TheLongestSerialRunIsCheckedAtOnceAndItsAccountStopsWithItsReader) {
  TemporaryFolder folder;
  const std::string run =
      std::string(BCLBL_PRINT_PROGRAM) + " -n --serial A000000000000000000:A999999999999999999";
  const auto [status, errors] = shellRun(folder, run + " --count 999");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(errors,
            "bclbl-print: --serial A000000000000000000: the run has 1000000000000000000 messages "
            "of 999 labels, more labels than can be counted\n");

  // Every message has the fault of the first: the run is refused at once.
  const auto [refused, faults] = shellRun(
      folder, std::string(BCLBL_PRINT_PROGRAM) +
                  " -n --serial 'A#000000000000000000:A#999999999999999999' 2>&1 | tail -n 2 >&2");
  EXPECT_EQ(refused, 0) << "tail's status";
  EXPECT_EQ(faults,
            "bclbl-print: --serial A#000000000000000019: '#' is not a Code 39 character\n"
            "bclbl-print: 1000000000000000000 faults in all\n");

  const auto [listed, listErrors] =
      shellRun(folder, "{ " + run + "; echo $? >status; } | head -c 100 >said; exit $(cat status)");
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(fileText(folder.path / "said").starts_with("label 1: A000000000000000000\n"));
  EXPECT_EQ(listErrors, "");

  // The reader that leaves after the first line of an account longer than a pipe holds.
  const auto [first, firstErrors] =
      shellRun(folder, "{ " + std::string(BCLBL_PRINT_PROGRAM) +
                           " -n --serial A000001:A999999; echo $? >status; } | head -1 >said; "
                           "exit $(cat status)");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(fileText(folder.path / "said"), "label 1: A000001\n");
  EXPECT_EQ(firstErrors, "");
}

// Without -o and BCLBL_LPT1, the labels go where bclbl's go, and the run says so when that is
// the file in the current folder.
TEST(PrintProgram, WithoutATargetPrintsWhereBclblPrints) {
  for (const char* device : {"/dev/usb/lp0", "/dev/lp0"}) {
    if (std::filesystem::exists(device))
      GTEST_SKIP() << device << " exists on this machine";
  }
  TemporaryFolder folder;
  const std::string errors = (folder.path / "errors.txt").string();
  const int status = std::system(("cd '" + folder.path.string() + "' && env -u BCLBL_LPT1 " +
                                  BCLBL_PRINT_PROGRAM + " ABC 2>'" + errors + "'")
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fileBytes(folder.path / "lpt1.prn"), bclblPrints("2dd1", {{"ABC"}}));
  std::ifstream said(errors);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}),
            "bclbl-print: labels went to ./lpt1.prn: no printer at /dev/usb/lp0 or /dev/lp0\n");
}

// A CUPS queue gets the whole run as one raw job, named after its first and last message.
using PrintProgramCupsTest = testing_support::CupsTest;

TEST_F(PrintProgramCupsTest, ARunIsOneRawJobNamedAfterItsFirstAndLastMessage) {
  TemporaryFolder folder;
  const std::string errors = (folder.path / "errors.txt").string();
  const int status = std::system((std::string(BCLBL_PRINT_PROGRAM) +
                                  " --count 2 --serial ABC0099:ABC0101 -o cups:" + kTestQueue +
                                  " 2>'" + errors + "'")
                                     .c_str());
  std::ifstream said(errors);
  EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(std::istreambuf_iterator<char>(said), {});
  ASSERT_TRUE(listener.waitForJobs(1)) << server.logTail();
  const std::vector<std::string> delivered = listener.jobs();
  ASSERT_EQ(delivered.size(), 1u);
  const Bytes expected =
      bclblPrints("2dd1", {{"ABC0099", "", "2"}, {"ABC0100", "", "2"}, {"ABC0101", "", "2"}});
  EXPECT_TRUE(Bytes(delivered[0].begin(), delivered[0].end()) == expected)
      << delivered[0].size() << " bytes arrived of " << expected.size();
  ASSERT_TRUE(server.waitUntilIdle(kTestQueue));
  const std::vector<testing_support::JobRecord> jobs = server.jobs(kTestQueue);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "bclbl: ABC0099 to ABC0101");
}

// Standard error on a terminal: the progress line, unless --quiet.
std::string errorsOnATerminal(const std::vector<std::string>& arguments) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    execPrint(arguments);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(terminal, buffer, sizeof buffer);
    if (count <= 0)
      break;
    shown.append(buffer, static_cast<std::size_t>(count));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
  return shown;
}

TEST(PrintProgram, ShowsAProgressLineOnATerminalOnly) {
  const std::vector<std::string> run = {"--serial", "A0001:A2000", "-o", "/dev/null"};
  const std::string shown = errorsOnATerminal(run);
  EXPECT_NE(shown.find("\rbclbl-print: 2000 of 2000 labels, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left\x1B[K"), std::string::npos);
  // The line is taken away at the end, and a line says what the printer has.
  EXPECT_TRUE(shown.ends_with(
      "\r\x1B[Kbclbl-print: the printer has labels 1 to 2000 of 2000, at /dev/null\r\n"))
      << shown;

  std::vector<std::string> quiet = run;
  quiet.push_back("--quiet");
  EXPECT_EQ(errorsOnATerminal(quiet), "");
  TemporaryFolder folder;
  EXPECT_EQ(printRun(folder, {"--serial", "A0001:A2000"}).errors, "") << "stderr not a terminal";
}

// A terminal given as the target, as `-o /dev/tty` gives one, is the terminal's own again once
// the run is over: its line feeds go on as CR LF.
TEST(PrintProgram, ATerminalAsTheTargetGetsItsSettingsBack) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  const std::string command =
      std::string(BCLBL_PRINT_PROGRAM) + " -o " + print_cli::shellQuoted(name) + " ABC 2>&1";
  auto run = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
  std::string printed;
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (ssize_t count; (count = ::read(master, buffer, sizeof buffer)) > 0;)
      printed.append(buffer, static_cast<std::size_t>(count));
  }
  const int status = run.get();
  for (ssize_t count; (count = ::read(master, buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<std::size_t>(count));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
  EXPECT_NE(printed.find("ABC"), std::string::npos) << "the label did not reach the terminal";
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  ::close(slave);
  ::close(master);
}

// The terminal the run is started on is no printer: the labels' bytes would land among what
// it shows and their ESC sequences would set its modes, as -o - onto it would. Refused before a
// byte, whichever path names it; a dry run's account still goes there.
TEST(PrintProgram, TheTerminalItRunsOnIsNoTarget) {
  TemporaryFolder folder;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  const std::string errors = (folder.path / "errors.txt").string();
  // Runs bclbl-print with standard output on the terminal; its status, and what the terminal
  // got.
  const auto runOnTerminal = [&](const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {BCLBL_PRINT_PROGRAM};
    for (const std::string& argument : arguments)
      argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errorFile < 0 || ::dup2(slave, STDOUT_FILENO) < 0 || ::dup2(errorFile, STDERR_FILENO) < 0)
        _exit(126);
      ::execv(BCLBL_PRINT_PROGRAM, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string shown;
    char buffer[4096];
    for (ssize_t count; (count = ::read(master, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<std::size_t>(count));
    return std::pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown);
  };
  for (const std::string& target : {std::string("/dev/stdout"), std::string(name)}) {
    SCOPED_TRACE(target);
    const auto [status, shown] = runOnTerminal({"-o", target, "ABC"});
    EXPECT_EQ(status, 2);
    EXPECT_EQ(fileText(errors), "bclbl-print: cannot print to " + target +
                                    ": it is the terminal this program runs on; give -o the "
                                    "printer, or - to pipe the labels on (| bclbl-preview)\n");
    EXPECT_EQ(shown, "") << "bytes reached the terminal";
  }
  const auto [status, shown] = runOnTerminal({"-n", "-o", "-", "ABC"});
  EXPECT_EQ(status, 0) << fileText(errors);
  EXPECT_NE(shown.find("label 1: ABC"), std::string::npos) << shown;
  ::close(slave);
  ::close(master);
}

}  // namespace
