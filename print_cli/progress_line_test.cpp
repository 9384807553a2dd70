#include "print_cli/progress_line.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace print_cli {
namespace {

// What a progress line drew on its terminal, the last drawing after the last carriage return.
std::string lastDrawn(std::FILE* terminal) {
  std::fflush(terminal);
  std::rewind(terminal);
  std::string text;
  for (int c; (c = std::fgetc(terminal)) != EOF;)
    text += static_cast<char>(c);
  const std::size_t start = text.rfind('\r');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Labels that reached a network printer are not yet labels it read: the line says both, and
// counts as read only those it read.
TEST(ProgressLine, SaysTheLabelsAtThePrinterApartFromThoseItRead) {
  const struct {
    const char* what;
    std::uint64_t read;
    std::uint64_t taken;
    std::string drawn;
  } cases[] = {
      {"all read that reached it", 120, 120,
       "bclbl-print: waiting for the printer: 120 of 300 labels\033[K"},
      {"more at the printer than it read", 0, 36,
       "bclbl-print: waiting for the printer: 0 of 300 labels, 36 at the printer\033[K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    ProgressLine line(terminal, 300, true);
    line.printerHas(c.read, c.taken, true);
    EXPECT_EQ(lastDrawn(terminal), c.drawn);
    std::fclose(terminal);
  }

  // While it sends, the rate is that of the labels reaching the printer.
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  ProgressLine line(terminal, 300, true);
  line.printerHas(0, 36, false);
  const std::string drawn = lastDrawn(terminal);
  EXPECT_EQ(drawn.rfind("bclbl-print: 0 of 300 labels, 36 at the printer, ", 0), 0u) << drawn;
  EXPECT_EQ(drawn.find(" 0 labels/s"), std::string::npos) << drawn;
  std::fclose(terminal);
}

}  // namespace
}  // namespace print_cli
