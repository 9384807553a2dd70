// Crafted streams that once took gigabytes, drawn by the real binary under an address-space
// limit: every one must finish with the warnings of what it cut.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "preview/png_image.h"

namespace preview {
namespace {

constexpr rlim_t kAddressSpaceLimit = 64 * 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

using Writer = std::function<void(std::ostream&)>;

// The piece is captured by value, so the writer stays valid after the call, and it is sent copy by
// copy without building the whole stream in memory.
Writer repeat(std::string piece, int times) {
  return [piece, times](std::ostream& out) {
    for (int i = 0; i < times; ++i) {
      out << piece;
    }
  };
}

/// 24-pin graphics lines at 360 columns per inch whose columns set every other pin, the odd
/// and the even pins by turns, overprinted at the left margin.
Writer alternatingDots(int lines, int columns) {
  return [=](std::ostream& out) {
    for (int line = 0; line < lines; ++line) {
      out << "\x1b*\x28" << static_cast<char>(columns % 256) << static_cast<char>(columns / 256);
      for (int c = 0; c < columns; ++c) {
        // No dot has a neighbour in its row or column, so nothing joins into longer runs: 2560
        // columns of 12 dots are 30720 runs, beyond 16384 in the first line already.
        out << (c % 2 == 0 ? "\xaa\xaa\xaa" : "\x55\x55\x55");
      }
      // A carriage return without a line feed keeps the lines on the same strip of paper, in one
      // label.
      out << '\r';
    }
  };
}

/// A bar-code label 22 inches wide and high: a line of text, 21 inches of paper and a
/// graphics line as wide as the text.
void largestPage(std::ostream& out) {
  out << "\x1b\x33\x1c" << std::string(220, 'A') << "\r\x1b\x33\xff" << std::string(14, '\n');
  // 0x60 0x0F, low byte first, announces 0x0F60 = 3936 columns. With fewer in the loop, the bytes
  // after it would be taken as dots.
  out << "\x1b*\x27\x60\x0f";
  for (int c = 0; c < 0x0f60; ++c) {
    out << "\xaa\x55\xaa";
  }
  out << "\r\n\x1b\x32";
}

struct CraftedCase {
  const char* name;
  Writer stream;
  std::string options;
  int status;
  std::vector<std::string> messages;
};

struct LimitedRun {
  int status = -1;
  std::string errors;
};

// Runs the preview in a child process and returns its exit status and its errors. These go to a
// file that is read after the child has ended, so no pipe can fill up and block it.
LimitedRun runLimited(const testing::ScratchFolder& folder,
                      const std::vector<std::string>& arguments) {
  const std::string errors = folder.path("errors.txt");
  std::vector<char*> argv;
  std::string binary = BCLBL_PREVIEW_BINARY;
  argv.push_back(binary.data());
  // A copy that can be written to, since execv takes char* pointers. argv points into these
  // strings, so they must stay unchanged until execv.
  std::vector<std::string> words = arguments;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Soft and hard limit alike, set in the child so that the test process stays unlimited; the
    // limit lasts through execv.
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nothing = open("/dev/null", O_RDWR);
    if (setrlimit(RLIMIT_AS, &limit) != 0 || errorFile < 0 || nothing < 0 ||
        dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0 ||
        dup2(errorFile, STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and stream buffers copied from the test process. Both 126
      // here and 127 below differ from the statuses the table expects.
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Death by a signal becomes 128 plus its number, such as 134 for SIGABRT (6), so it cannot pass
  // for an expected 0 or 1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          testing::fileText(errors)};
}

class CraftedStream : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedStream, IsDrawnWithin64MiBWithTheWarningsOfWhatItCut) {
  if (kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  }
  const CraftedCase& c = GetParam();
  testing::ScratchFolder folder;
  {
    // The block closes the file, and so flushes it, before the preview opens it.
    std::ofstream input(folder.path("crafted.prn"), std::ios::binary);
    c.stream(input);
  }
  std::vector<std::string> arguments{folder.path("crafted.prn")};
  std::istringstream options(c.options);
  for (std::string word; options >> word;) {
    // Only a word that begins with "out." moves into the scratch folder; -o passes unchanged.
    arguments.push_back(word.rfind("out.", 0) == 0 ? folder.path(word) : word);
  }
  const LimitedRun run = runLimited(folder, arguments);
  EXPECT_EQ(run.status, c.status) << run.errors;
  for (const std::string& message : c.messages) {
    EXPECT_NE(run.errors.find("bclbl-preview: " + message), std::string::npos)
        << "missing: " << message << "\nin:\n"
        << run.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CraftedStream,
    ::testing::Values(
        CraftedCase{"OneColumnGraphicsLinesWithoutALineFeed",
                    repeat(std::string("\x1b*\x01\x01\x00\xff\r", 7), 3'000'000),
                    "-o out.pdf",
                    0,
                    {"warning: graphics lines beyond 4096 in one label dropped at byte offset "
                     "28672 (2995904 in all)"}},
        CraftedCase{"AlternatingDotsOn24Pins",
                    alternatingDots(780, 2560),
                    "-o out.png",
                    0,
                    {"warning: graphics beyond 16384 runs of dots in one label dropped at byte "
                     "offset 0 (780 in all)"}},
        CraftedCase{"FullWidthLinesOverprinted",
                    repeat("\x1b*\x28\xf0\x1e" + std::string(3 * 7920, '\xff') + "\r", 40),
                    "-o out.pdf",
                    0,
                    {"warning: graphics beyond 262144 columns in one label dropped at byte "
                     "offset " +
                     std::to_string(33 * (5 + 3 * 7920 + 1)) + " (7 in all)"}},
        CraftedCase{"CharactersOneOnTopOfTheOther",
                    repeat("A\r", 1'000'000),
                    "-o out.png",
                    0,
                    {"warning: text beyond 4096 runs in one label dropped at byte offset 8192 "
                     "(995904 in all)"}},
        CraftedCase{"LinesOfTextOverprinted",
                    repeat(std::string(220, 'A') + "\r", 10'000),
                    "-o out.pdf",
                    0,
                    {"warning: text beyond 65536 characters in one label dropped at byte "
                     "offset " +
                     std::to_string(297 * 221 + 196) + " (9703 in all)"}},
        CraftedCase{"LabelsLongerThan22Inches",
                    [](std::ostream& out) {
                      // Six bytes of spacing, then two a line: offset 37 is the line feed after
                      // the sixteenth A. The newline ending the expected message rules out a
                      // longer offset or a count after it.
                      out << "\x1b\x33\x1c\x1b\x33\xff";
                      repeat("A\n", 200'000)(out);
                    },
                    "-o out.pdf",
                    0,
                    {"warning: label longer than 22 inches split at byte offset 37\n"}},
        CraftedCase{"LargestPageAsAPng", largestPage, "--dpi 700 -o out.png", 0, {}},
        CraftedCase{"LineFeedsAlone",
                    repeat("\n", 600'000),
                    "-o out.pdf",
                    1,
                    {"warning: label that prints nothing skipped at byte offset 0 (100000 in all)",
                     "no labels in "}}),
    [](const ::testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace preview
