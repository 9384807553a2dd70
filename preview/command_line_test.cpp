/*
 * Tests bclbl-preview at two levels: the option parser is called in process, then the built
 * program is run as a child and judged by its exit status, its streams and the files it leaves.
 * Most program runs go through one helper, which feeds standard input from a file and captures
 * both output streams in a scratch folder that belongs to a single test. The terminal test starts
 * its child itself, because it needs a pseudo-terminal where the helper puts plain files. Expected
 * messages are mostly compared word for word, so rewording one in the program means changing it
 * here too.
 */
#include "preview/command_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "preview/png_image.h"
#include "testing/preview_runs.h"
#include "testing/stream_fixtures.h"

namespace preview {
namespace {

// The command line as main hands it on, the program name first.
bool parseAfterName(std::vector<std::string> arguments, CommandLine& commandLine,
                    std::string& error) {
  // The list is taken by value, so the name goes into a copy and the caller's table stays as
  // written. The parser reads from the second entry on.
  arguments.insert(arguments.begin(), "bclbl-preview");
  return parseCommandLine(arguments, commandLine, error);
}

// One row of the table: for a refused command line `error` is the whole message, for an accepted
// one it is empty.
struct ParseCase {
  std::vector<std::string> arguments;
  bool accepted;
  std::string error;
};

// Covers the ways an option can be spelled: a value after a space, after "=" or joined to a short
// option, short options bundled behind one dash, and long names cut to any unambiguous start.
// "--dp" can only be --dpi, and its errors give the full name; "--p" fits three options and is
// refused. After "--" even "-o" is an INPUT.
TEST(ParseCommandLine, OptionsAndTheirMistakes) {
  // The sheet rows sit on the edges of the paper. Three columns of 70 mm fill the 210 mm of A4
  // exactly, while 71 mm gives 213 and is refused. Eight rows of 37 mm make 296 mm, which fits
  // A4's 297 but not letter's 279.4. The 3x8 grid has 24 cells, so --start-at 24 is the last one
  // allowed.
  const ParseCase cases[] = {
      {{}, true, ""},
      {{"lpt1.prn", "-o", "labels.pdf"}, true, ""},
      {{"--pins=9", "--dpi", "600", "-olabel.png", "-"}, true, ""},
      {{"--pins", "12"}, false, "--pins takes 9 or 24, not '12'"},
      {{"--dpi", "0"}, false, "--dpi takes a whole number from 10 to 2400, not '0'"},
      {{"--dpi", "360x"}, false, "--dpi takes a whole number from 10 to 2400, not '360x'"},
      {{"-o"}, false, "option -o needs a value"},
      {{"-o", "labels.svg"}, false, "the output 'labels.svg' must end in .png or .pdf, or be -"},
      {{"--colour"}, false, "unknown option '--colour'"},
      {{"a.prn", "b.prn"}, false, "only one input can be read: 'b.prn'"},
      {{"--", "-o"}, true, ""},
      {{"--carriage", "13.6"}, true, ""},
      {{"--carriage", "10"}, false, "--carriage takes 8 or 13.6 (inches), not '10'"},
      {{"--sheet", "70x37mm:3x8", "--start-at", "24", "-o", "s.pdf"}, true, ""},
      {{"--sheet", "70x37:3x8", "-o", "s.pdf"},
       false,
       "--sheet takes WIDTHxHEIGHT{mm|in}:COLUMNSxROWS, e.g. 70x37mm:3x8, or a sheet's name, "
       "not '70x37:3x8'"},
      {{"--sheet", "71x37mm:3x8", "-o", "s.pdf"},
       false,
       "the labels of --sheet do not fit on A4 paper"},
      {{"--paper", "letter", "--sheet", "70x37mm:3x8", "-o", "s.pdf"},
       false,
       "the labels of --sheet do not fit on letter paper"},
      {{"--sheet", "70x37mm:3x8", "--start-at", "25", "-o", "s.pdf"},
       false,
       "--start-at 25 is beyond the 24 cells of a sheet"},
      {{"--sheet", "70x37mm:3x8", "-o", "s.png"}, false, "--sheet writes a PDF: give -o NAME.pdf"},
      {{"--gaps", "2x0mm", "-o", "s.pdf"}, false, "--gaps lays out sheets: give --sheet too"},
      {{"--margins", "2x0cm"},
       false,
       "--margins takes ACROSSxDOWN{mm|in}, e.g. 7x15mm, not '2x0cm'"},
      {{"--listen", "0", "-o", "jobs"}, true, ""},
      {{"--listen", "[::1]:9100", "-o", "jobs", "--png", "--idle-timeout", "5"}, true, ""},
      {{"--listen", "9100"}, false, "--listen writes its jobs into a folder: give -o FOLDER"},
      {{"--listen", "65536", "-o", "jobs"},
       false,
       "--listen takes [ADDRESS:]PORT, PORT from 0 to 65535, not '65536'"},
      {{"--listen", "9100", "-o", "jobs", "lpt1.prn"},
       false,
       "--listen reads its jobs from the network, not from 'lpt1.prn'"},
      {{"--png", "-o", "x.pdf"},
       false,
       "--png is for --listen; elsewhere the output's name says the format"},
      {{"--idle-timeout", "5", "-o", "x.pdf"}, false, "--idle-timeout is for --listen"},
      {{"--listen", "0", "-o", "jobs", "--max-job-bytes", "4096", "--max-job-labels", "9"},
       true,
       ""},
      {{"--listen", "0", "-o", "jobs", "--max-job-bytes", "0"},
       false,
       "--max-job-bytes takes a whole number of bytes from 1, not '0'"},
      {{"--listen", "0", "-o", "jobs", "--max-job-labels", "-1"},
       false,
       "--max-job-labels takes a whole number of labels from 1, not '-1'"},
      {{"--max-job-labels", "5", "-o", "x.pdf"}, false, "--max-job-labels is for --listen"},
      {{"-o-", "-V"}, true, ""},
      {{"-ho", "x.pdf"}, true, ""},
      {{"--dp", "600", "--out=x.png"}, true, ""},
      {{"--dp=6"}, false, "--dpi takes a whole number from 10 to 2400, not '6'"},
      {{"--p", "9"}, false, "ambiguous option '--p': --pins, --paper or --png"},
      {{"--png=yes"}, false, "option --png takes no value"},
      {{"--dpi"}, false, "option --dpi needs a value"},
      {{"-ho"}, false, "option -o needs a value"},
      {{"-hx"}, false, "unknown option '-x'"},
      {{"-", "--", "-o"}, false, "only one input can be read: '-o'"},
      {{"--", "--help"}, true, ""},
  };
  // Each row gets a new CommandLine and a new error string, so no option or message carries over
  // from the row before.
  for (const ParseCase& c : cases) {
    CommandLine commandLine;
    std::string error;
    EXPECT_EQ(parseAfterName(c.arguments, commandLine, error), c.accepted)
        << ::testing::PrintToString(c.arguments);
    // Checked for accepted rows too: a successful parse must leave the message empty.
    EXPECT_EQ(error, c.error);
  }
  // The table only tells accepted from refused; from here on the parsed values are checked. This
  // object goes through several parses in a row, so the --listen one further down passes only if
  // the INPUT "-o" of the parse before it no longer counts.
  CommandLine commandLine;
  std::string error;
  ASSERT_TRUE(parseAfterName({"--pins=9", "--dpi", "600", "-olabel.png", "-"}, commandLine, error));
  EXPECT_EQ(commandLine.pins, PinKind::kNinePin);
  EXPECT_EQ(commandLine.dpi, 600);
  EXPECT_EQ(commandLine.output, "label.png");
  EXPECT_EQ(commandLine.input, "-");
  ASSERT_TRUE(parseAfterName({"x.prn", "-o", "x.pdf"}, commandLine, error));
  EXPECT_EQ(commandLine.format, OutputFormat::kPdf);
  ASSERT_TRUE(parseAfterName({"--", "-o"}, commandLine, error));
  EXPECT_EQ(commandLine.input, "-o");
  // A new object, so that kPreview below shows that "--help" behind "--" was taken as a file name
  // and did not set the action.
  CommandLine shortened;
  ASSERT_TRUE(parseAfterName({"--dp", "600", "-ox.pdf", "--", "--help"}, shortened, error));
  EXPECT_EQ(shortened.dpi, 600);
  EXPECT_EQ(shortened.output, "x.pdf");
  EXPECT_EQ(shortened.input, "--help");
  EXPECT_EQ(shortened.action, CommandLine::Action::kPreview);
  // In "-Vo-" the V takes no value, so the parser goes on to o, which takes the rest of the word,
  // "-", as its value.
  CommandLine bundled;
  ASSERT_TRUE(parseAfterName({"-Vo-"}, bundled, error));
  EXPECT_EQ(bundled.action, CommandLine::Action::kVersion);
  EXPECT_EQ(bundled.output, "-");
  // The brackets keep the colons of an IPv6 address apart from the one before the port; the stored
  // address is without them.
  ASSERT_TRUE(
      parseAfterName({"--listen", "[::1]:9100", "-o", "jobs", "--png"}, commandLine, error));
  ASSERT_TRUE(commandLine.listen);
  EXPECT_EQ(commandLine.listen->address, "::1");
  EXPECT_EQ(commandLine.listen->port, 9100);
  EXPECT_EQ(commandLine.format, OutputFormat::kPng);
  // Lengths come out in points, 72 to the inch, whatever unit was typed: 2.625 in becomes 189, the
  // 11 in of letter paper 792 and the 0.125 in gap 9. Three cells and two gaps take 585 of the 612
  // points across.
  CommandLine sheets;
  ASSERT_TRUE(parseAfterName({"--sheet", "2.625x1in:3x10", "--paper", "letter", "--gaps",
                              "0.125x0in", "--start-at", "4", "-o", "s.pdf"},
                             sheets, error));
  ASSERT_TRUE(sheets.sheet);
  EXPECT_DOUBLE_EQ(sheets.sheet->cellWidth, 2.625 * 72);
  EXPECT_DOUBLE_EQ(sheets.sheet->paperHeight, 11 * 72);
  EXPECT_DOUBLE_EQ(sheets.sheet->gapAcross, 9);
  EXPECT_EQ(sheets.sheet->startAt, 4u);
}

// The number goes before the extension, padded with zeros to three digits; a longer one such as
// 1234 is written in full, not cut.
TEST(NumberedPath, NamesEachLabelAfterItsNumber) {
  EXPECT_EQ(numberedPath("labels.png", 1), "labels-001.png");
  EXPECT_EQ(numberedPath("out/job.png", 42), "out/job-042.png");
  EXPECT_EQ(numberedPath("big.png", 1234), "big-1234.png");
}

// What one run left behind. A status of -1 means that the program did not exit normally, and
// cannot be confused with an exit status, which is 0 to 255.
struct BinaryRun {
  int status = -1;
  std::string out;
  std::string errors;
};

/// Runs the binary with `arguments` (shell words) and `input` on its standard input.
BinaryRun runBinary(const testing::ScratchFolder& folder, const std::string& arguments,
                    const testing::Bytes& input = {}) {
  // The three stream files lie in the test's own folder and are overwritten by the next run, which
  // is why tests that list the folder expect stdin, stdout and stderr in it. Without `input` the
  // file is empty, and the program meets the end of its input at once. The temporary stream closes
  // at the end of the statement, so the bytes are on disk before the program starts.
  const std::string in = folder.path("stdin");
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()),
             static_cast<std::streamsize>(input.size()));
  // The shell splits `arguments` as it stands, with no quoting added, so paths passed in must hold
  // no spaces or shell characters.
  const std::string command = std::string(BCLBL_PREVIEW_BINARY) + " " + arguments + " <" + in +
                              " >" + folder.path("stdout") + " 2>" + folder.path("stderr");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::fileText(folder.path("stdout")),
          testing::fileText(folder.path("stderr"))};
}

// Pins down the three exit statuses: 0 for success, 1 for a run that failed on its input or
// output, 2 for a command line that was refused.
TEST(PreviewBinary, ExitStatusesAndMessages) {
  testing::ScratchFolder folder;
  const testing::Bytes oneLabel = testing::StreamBuilder().text("HELLO").lineEnd().bytes();

  const BinaryRun version = runBinary(folder, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("bclbl-preview ") + BCLBL_VERSION + "\n");

  const BinaryRun help = runBinary(folder, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("labels-001.png"), std::string::npos);

  // Every write to /dev/full fails with "no space left". Text this short can sit in a buffer until
  // it is flushed, so the program must check the flush as well as the write to end with 1. The
  // helper cannot be used, as it sends standard output to a file.
  for (const char* argument : {"--help", "--version"}) {
    const std::string errors = folder.path("full-errors");
    const int status = std::system(
        (std::string(BCLBL_PREVIEW_BINARY) + " " + argument + " >/dev/full 2>" + errors).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << argument;
    EXPECT_EQ(testing::fileText(errors), "bclbl-preview: write error: No space left on device\n")
        << argument;
  }

  const BinaryRun badOption = runBinary(folder, "--pins 7");
  EXPECT_EQ(badOption.status, 2);
  EXPECT_EQ(badOption.errors,
            "bclbl-preview: --pins takes 9 or 24, not '7'\n"
            "Try 'bclbl-preview --help' for more information.\n");

  const BinaryRun missing =
      runBinary(folder, folder.path("none.prn") + " -o " + folder.path("x.pdf"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors, "bclbl-preview: cannot open " + folder.path("none.prn") +
                                ": No such file or directory\n");

  // The path names the scratch folder itself. Linux lets a directory be opened for reading and
  // fails only at the read, hence "cannot read" here and "cannot open" for the missing file.
  const BinaryRun directory = runBinary(folder, folder.path("") + " -o " + folder.path("x.pdf"));
  EXPECT_EQ(directory.status, 1);
  EXPECT_NE(directory.errors.find("cannot read"), std::string::npos) << directory.errors;

  const BinaryRun empty = runBinary(folder, "- -o " + folder.path("x.pdf"));
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.errors, "bclbl-preview: no labels in standard input\n");

  // A real label is piped in, so that the run gets past the "no labels" error and fails on the
  // missing folder.
  const BinaryRun unwritable =
      runBinary(folder, "-o " + folder.path("no/such/folder.png"), oneLabel);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.errors.find("cannot write"), std::string::npos) << unwritable.errors;
}

TEST(PreviewBinary, StandardInputToOnePngOnStandardOutput) {
  testing::ScratchFolder folder;
  // "HELLO" and its line end take 7 bytes, offsets 0 to 6, so the ESC added next stands at offset
  // 7, as the warning says. '@' is byte 64. The unknown command costs a warning only: the status
  // stays 0 and the label is drawn.
  testing::Bytes stream = testing::StreamBuilder().text("HELLO").lineEnd().bytes();
  stream.insert(stream.end(), {27, '@'});
  const BinaryRun run = runBinary(folder, "--dpi 200", stream);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "bclbl-preview: warning: unknown command ESC 64 skipped at byte offset 7\n");
  std::ofstream(folder.path("out.png"), std::ios::binary) << run.out;
  const auto image = testing::readPng(folder.path("out.png"));
  // At 200 dpi, 200 pixels are a label one inch wide. PNG stores its resolution per metre: 200 /
  // 0.0254 is 7874 after rounding.
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(image.pixelsPerMetre, 7874u);

  // Several labels do not fit one PNG on standard output, and not a byte of one is written.
  testing::Bytes several;
  // A label here holds six lines, so 241 lines fill 40 labels and start one more.
  for (int line = 0; line < 6 * 40 + 1; ++line) {
    several.insert(several.end(), {'A', 13, 10});
  }
  const BinaryRun refused = runBinary(folder, "-o -", several);
  EXPECT_EQ(refused.status, 1);
  // Nothing may be written before the program knows that no second label follows, so the first
  // image has to be held back until then.
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.errors.find("standard output takes one PNG"), std::string::npos);
}

// A printer stream is never typed: standard input on a terminal is an INPUT left out, which
// would otherwise wait for a stream without a word. An image is never shown on one either.
TEST(PreviewBinary, RefusesATerminalAsTheStreamOrTheImage) {
  testing::ScratchFolder folder;
  const std::string input = folder.path("one.prn");
  std::ofstream(input) << "HELLO\r\n";
  const std::string output = folder.path("labels.pdf");
  const std::string fromTerminal =
      "bclbl-preview: standard input is a terminal: give the printer stream as INPUT, or pipe it "
      "in (bclbl-print -o - ... | bclbl-preview)\n";
  // `onTerminal` is the one descriptor that the child gets on the pseudo-terminal; its other
  // standard stream is inherited from the test.
  const struct {
    const char* name;
    int onTerminal;
    std::vector<std::string> arguments;
    std::string errors;
  } cases[] = {
      {"an image to a terminal",
       STDOUT_FILENO,
       {input},
       "bclbl-preview: standard output is a terminal: give -o NAME.pdf or -o NAME.png\n"},
      {"no INPUT from a terminal", STDIN_FILENO, {"-o", output}, fromTerminal},
      {"- from a terminal", STDIN_FILENO, {"-", "-o", output}, fromTerminal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int terminal = -1;
    int screen = -1;
    // `terminal` is the controlling end, kept by the test, and `screen` is the end that the
    // program sees as its terminal.
    ASSERT_EQ(openpty(&terminal, &screen, nullptr, nullptr, nullptr), 0);
    const std::string errors = folder.path("errors.txt");
    // The argument list is built before the fork and holds pointers into the strings of `c`, which
    // outlive the child's start. execv needs the null pointer at its end.
    std::vector<const char*> argv = {BCLBL_PREVIEW_BINARY};
    for (const std::string& argument : c.arguments)
      argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // If the setup or the exec fails, the child leaves with 126 or 127, which the check for
      // status 2 below reports. _exit keeps the child from flushing buffers and running exit
      // handlers it shares with the test process.
      const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (errorFile < 0 || dup2(screen, c.onTerminal) < 0 || dup2(errorFile, STDERR_FILENO) < 0) {
        _exit(126);
      }
      execv(BCLBL_PREVIEW_BINARY, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // The test lets go of its copy, so that once the child has ended nobody holds this end open.
    close(screen);
    // A program that waits for the terminal never ends by itself.
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs. A thousand looks 10 ms apart give it
    // about ten seconds.
    pid_t ended = 0;
    for (int look = 0; look < 1000 && ended == 0; ++look) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0)
        usleep(10'000);
    }
    // The killed child is waited for as well, so that no zombie stays behind and `status` is
    // filled in for the checks below.
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "still running: it waits for the terminal";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(testing::fileText(errors), c.errors);
    EXPECT_FALSE(std::filesystem::exists(output));
    // Without O_NONBLOCK the read could wait for ever on a silent terminal. Now it returns 1 only
    // if the program wrote something there; an error or end of file gives 0 or less.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_LE(read(terminal, &byte, 1), 0) << "a byte reached the terminal";
    close(terminal);
  }
}

// Names are sorted because a directory is listed in no fixed order, and the tests compare the
// whole list.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PreviewBinary, TheOutputReplacesTheInputOnlyWhenItIsWhole) {
  if (!testing::haveTool("pdfinfo")) {
    GTEST_SKIP() << "pdfinfo (poppler-utils) is needed";
  }
  // 300 labels of distinct text: far more than one read of the input, and pages written as
  // it is read.
  testing::StreamBuilder stream;
  for (int label = 0; label < 300; ++label) {
    stream.text("LABEL " + std::to_string(label)).lineEnd();
    for (int line = 0; line < 5; ++line) {
      stream.text(std::string(80, 'X')).lineEnd();
    }
  }
  // Guards the premise of the test: the five lines of 80 letters alone come to 410 bytes a label
  // with their line ends, or 123,000 for 300 labels.
  ASSERT_GT(stream.bytes().size(), 100'000u);
  testing::ScratchFolder folder;
  const std::string same = folder.path("same.pdf");
  std::ofstream(same, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.bytes().data()),
             static_cast<std::streamsize>(stream.bytes().size()));
  // Input and output are the same file. Were it cut short or overwritten while still being read,
  // later labels would be lost and the page count below would fall under 300.
  const BinaryRun run = runBinary(folder, same + " -o " + same);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(testing::pageSizes(same).size(), 300u);
  // Beside the helper's three files only the PDF may remain, so a temporary file left over would
  // fail here.
  EXPECT_EQ(folderEntries(folder.path("")),
            (std::vector<std::string>{"same.pdf", "stderr", "stdin", "stdout"}));
}

// Each run fails at a different point, one for want of labels and one while making the image, and
// neither may touch the earlier file or leave a new one beside it.
TEST(PreviewBinary, AFailedRunLeavesWhatTheOutputHeldBefore) {
  testing::ScratchFolder folder;
  const std::string earlier = "the labels of yesterday";
  std::ofstream(folder.path("old.pdf")) << earlier;
  std::ofstream(folder.path("old.png")) << earlier;
  // No labels at all, and a label too large for a PNG at 2400 dpi.
  EXPECT_EQ(runBinary(folder, "-o " + folder.path("old.pdf")).status, 1);
  const testing::Bytes tooLarge =
      testing::StreamBuilder().text(std::string(200, 'W')).lineEnd().bytes();
  const BinaryRun large = runBinary(folder, "--dpi 2400 -o " + folder.path("old.png"), tooLarge);
  EXPECT_EQ(large.status, 1);
  EXPECT_NE(large.errors.find("too large for a PNG"), std::string::npos) << large.errors;
  EXPECT_EQ(testing::fileText(folder.path("old.pdf")), earlier);
  EXPECT_EQ(testing::fileText(folder.path("old.png")), earlier);
  EXPECT_EQ(folderEntries(folder.path("")),
            (std::vector<std::string>{"old.pdf", "old.png", "stderr", "stdin", "stdout"}));
}

TEST(PreviewBinary, OneLabelKeepsTheNameSeveralAreNumbered) {
  testing::ScratchFolder folder;
  const testing::Bytes one = testing::StreamBuilder().text("ONE").lineEnd().bytes();
  EXPECT_EQ(runBinary(folder, "-o " + folder.path("one.png"), one).status, 0);
  EXPECT_GT(testing::readPng(folder.path("one.png")).width, 0);
  // A width of 0 means that no image could be read there: a single label must not get a numbered
  // file.
  EXPECT_EQ(testing::readPng(folder.path("one-001.png")).width, 0);

  // At six lines a label, 13 lines make three: 6, 6 and 1.
  testing::Bytes three;
  for (int line = 0; line < 13; ++line) {
    three.insert(three.end(), {'A', 13, 10});
  }
  EXPECT_EQ(runBinary(folder, "-o " + folder.path("three.png"), three).status, 0);
  for (int label = 1; label <= 3; ++label) {
    EXPECT_GT(testing::readPng(numberedPath(folder.path("three.png"), label)).width, 0);
  }
  // With several labels the plain name is not written at all, not even for the first.
  EXPECT_EQ(testing::readPng(folder.path("three.png")).width, 0);
}

}  // namespace
}  // namespace preview
