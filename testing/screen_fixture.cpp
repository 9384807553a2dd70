/*
 * Turns a text screen into plain text and compares that text with a stored fixture. The glyph rows
 * come first, and two grids of hex digits can follow them. The number of lines in the stored file
 * decides which form is compared, so a test can leave colours out by storing glyphs alone. The
 * yes-or-no check can run again and again while a test waits; the full check also writes files and
 * lists the lines that differ.
 */
#include "testing/screen_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/code_page_437.h"

namespace testing_support {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The shift picks the nibble: an attribute of 0x1F gives '1' with shift 4 and 'F' with shift 0.
std::string nibbleGrid(const platform::TextScreen& screen, int shift) {
  std::string out;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      out.push_back(kHexDigits[(screen.cell(row, column).attribute >> shift) & 15]);
    }
    out.push_back('\n');
  }
  return out;
}

// A newline at the end of the text adds no empty line, so 25 rows each ended by a newline count as
// 25 lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string fixturePath(const std::string& name, const char* ending) {
  return std::string(BCLBL_FIXTURE_DIR) + "/" + name + ending;
}

}  // namespace

std::string glyphText(const platform::TextScreen& screen) {
  std::string out;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      platform::appendUtf8(out, platform::glyphOf(screen.cell(row, column).character));
    }
    out.push_back('\n');
  }
  return out;
}

std::string screenText(const platform::TextScreen& screen) {
  return glyphText(screen) + "\n" + nibbleGrid(screen, 4) + "\n" + nibbleGrid(screen, 0);
}

bool showsFixture(const platform::TextScreen& screen, const std::string& name) {
  std::ifstream in(fixturePath(name, ".txt"));
  if (!in) return false;
  std::stringstream stored;
  stored << in.rdbuf();
  // Glyphs alone make 25 lines; the full form makes three blocks of 25 and two blank lines, 77 in
  // all.
  bool withAttributes = linesOf(stored.str()).size() > platform::kScreenRows;
  return (withAttributes ? screenText(screen) : glyphText(screen)) == stored.str();
}

::testing::AssertionResult matchesFixture(const platform::TextScreen& screen,
                                          const std::string& name) {
  std::ifstream in(fixturePath(name, ".txt"));
  std::stringstream stored;
  stored << in.rdbuf();
  bool withAttributes = linesOf(stored.str()).size() > platform::kScreenRows;
  std::string actual = withAttributes ? screenText(screen) : glyphText(screen);
  const char* update = std::getenv("BCLBL_UPDATE_FIXTURES");
  if (update != nullptr && std::string(update) == "1") {
    // An existing fixture keeps its form; a new one is written in full, with both attribute grids.
    std::string full = in ? actual : screenText(screen);
    std::ofstream(fixturePath(name, ".txt")) << full;
    return ::testing::AssertionSuccess() << "fixture " << name << " written anew";
  }
  if (!in) {
    std::ofstream(fixturePath(name, ".actual")) << screenText(screen);
    return ::testing::AssertionFailure() << "no fixture " << fixturePath(name, ".txt")
                                         << "; the screen is in " << name << ".actual";
  }
  if (actual == stored.str()) return ::testing::AssertionSuccess();
  std::ofstream(fixturePath(name, ".actual")) << actual;
  std::vector<std::string> want = linesOf(stored.str());
  std::vector<std::string> got = linesOf(actual);
  auto failure = ::testing::AssertionFailure();
  failure << "screen differs from fixture " << name << " (whole screen in " << name
          << ".actual):\n";
  // The shorter text is padded with empty lines, so that lines found on one side only are listed
  // too.
  for (std::size_t line = 0; line < std::max(want.size(), got.size()); ++line) {
    std::string wanted = line < want.size() ? want[line] : "";
    std::string gotten = line < got.size() ? got[line] : "";
    if (wanted != gotten) {
      failure << "line " << line + 1 << "\n  fixture: " << wanted << "\n  screen:  " << gotten
              << "\n";
    }
  }
  return failure;
}

}  // namespace testing_support
