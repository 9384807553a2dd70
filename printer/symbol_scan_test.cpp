/*
 * Prints messages through startPrintJob on a test platform and has the external program zbarimg
 * read the graphics lines back as pictures. The captured printer bytes pass through readEscP into
 * items; writeImage turns a graphics line into a PGM file, and readWithZbar returns the text found
 * in it, which must equal the message. One file serves line after line, so each line is written
 * and scanned before the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "printer/print_job.h"
#include "testing/job_test_support.h"
#include "testing/test_platform.h"

namespace printer {
namespace {

using menus::PrinterKind;
using testing_support::EscPItem;

constexpr int kPixelsPerColumn = 3;
constexpr int kQuietColumns = 30;
constexpr int kHeight = 60;

// A graphics line as paper shows it: a dot column is a bar when all its pins fire.
void writeImage(const EscPItem& line, const std::string& path) {
  // The bytes hold the columns one after another: 300 bytes for 100 columns mean 3 bytes, or 24
  // pins, a column. The line must have at least one column.
  const std::size_t bytesPerColumn = line.bytes.size() / static_cast<std::size_t>(line.columns);
  std::string row;
  // A scanner needs white on both sides of the bars. 30 columns of 3 pixels make 90, so a line of
  // 100 columns gives a row of 90 + 300 + 90 = 480 pixels.
  for (int quiet = 0; quiet < kQuietColumns * kPixelsPerColumn; ++quiet)
    row.push_back('\xFF');
  for (int column = 0; column < line.columns; ++column) {
    bool bar = true;
    for (std::size_t pin = 0; pin < bytesPerColumn; ++pin) {
      std::uint8_t byte = line.bytes[column * bytesPerColumn + pin];
      ASSERT_TRUE(byte == 0 || byte == 255) << "column " << column << " is partly printed";
      bar = bar && byte == 255;
    }
    row.append(kPixelsPerColumn, bar ? '\0' : '\xFF');
  }
  for (int quiet = 0; quiet < kQuietColumns * kPixelsPerColumn; ++quiet)
    row.push_back('\xFF');
  std::ofstream image(path, std::ios::binary);
  image << "P5\n" << row.size() << " " << kHeight << "\n255\n";
  for (int y = 0; y < kHeight; ++y)
    image << row;
}

std::string readWithZbar(const std::string& path) {
  const std::string command = "zbarimg --raw -q '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
    output += buffer;
  // One newline ends each symbol found. A second symbol would leave a newline inside the text, and
  // the comparison with the message would fail.
  if (!output.empty() && output.back() == '\n')
    output.pop_back();
  return output;
}

TEST(PrintedSymbol, EveryGraphicsLineScansAsTheMessage) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "zbarimg (Debian package zbar-tools) is not installed";
  }
  // Every Code 39 character, a message ending in a check character, and one character.
  const char* messages[] = {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", "CODE39W", "A"};
  // One file per process, so that builds testing side by side do not share it.
  const std::string path =
      ::testing::TempDir() + "bclbl_symbol_scan_" + std::to_string(getpid()) + ".pgm";
  for (PrinterKind kind : {PrinterKind::kNinePin, PrinterKind::kTwentyFourPin}) {
    for (menus::BarCodeSize size = 1; size <= 5; ++size) {
      // "CODE39W" carries its Modulus 43 check: 12 + 24 + 13 + 14 + 3 + 9 = 75, which leaves 32,
      // the value of W.
      for (const char* message : messages) {
        SCOPED_TRACE(testing::Message() << "size " << size << " kind " << static_cast<int>(kind)
                                        << " message " << message);
        platform::TestPlatform machine;
        code39::SymbologyTables tables = testing_support::loadedTables();
        ASSERT_EQ(startPrintJob(machine, testing_support::rethrowFailure,
                                testing_support::settingsFor(kind, size), tables, message, "", 1),
                  PrintJobOutcome::kDone);
        int lines = 0;
        for (const EscPItem& item : testing_support::readEscP(machine.capture().bytes())) {
          if (item.kind != EscPItem::Kind::kGraphicsLine)
            continue;
          ++lines;
          writeImage(item, path);
          EXPECT_EQ(readWithZbar(path), message) << "graphics line " << lines;
        }
        // Without this, a job that printed no graphics line would pass, as the loop would have
        // compared nothing.
        EXPECT_GE(lines, 4);
      }
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace printer
