#pragma once

// The printer bytes of labels, composed here from the printer's manual and the label layout
// and not by the program's own print job, so that whole runs can be held against them.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Code 39 characters as the standard draws them: nine elements, bar first, "1" wide.
inline const std::map<char, std::string> kElements = {
    {'*', "010010100"}, {'A', "100001001"}, {'B', "001001001"}, {'C', "101001000"},
    {'X', "010010001"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"},
};

struct Printer {
  int graphicsMode;
  int bytesPerColumn;
  int passSpacing;
  int readableSpacing;
  int passCount;  // size 1
};
inline const Printer kNinePin = {1, 1, 22, 74, 5};
inline const Printer kTwentyFourPin = {33, 3, 24, 52, 4};

inline void append(Bytes& out, std::initializer_list<int> bytes) {
  Bytes narrowed(bytes.begin(), bytes.end());
  out.insert(out.end(), narrowed.begin(), narrowed.end());
}
inline void appendText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  append(out, {13, 10});
}

/// The bytes of a bar-code job at size 1 (narrow 1, wide 3, one more column for a space) for
/// a symbol text, as the printer's manual and the label layout prescribe.
inline Bytes sizeOneJob(const Printer& printer, std::string_view textLine, std::string_view message,
                        std::string_view symbolText, int labels) {
  Bytes graphics;
  int columns = 0;
  for (char character : symbolText) {
    std::string elements = kElements.at(character) + "0";
    for (std::size_t i = 0; i < elements.size(); ++i) {
      bool bar = i % 2 == 0;
      int width = (elements[i] == '1' ? 3 : 1) + (bar ? 0 : 1);
      columns += width;
      graphics.insert(graphics.end(), width * printer.bytesPerColumn, bar ? 255 : 0);
    }
  }
  Bytes job;
  for (int label = 0; label < labels; ++label) {
    append(job, {27, 51, 28});
    appendText(job, textLine);
    append(job, {27, 51, printer.passSpacing});
    for (int pass = 0; pass < printer.passCount; ++pass) {
      append(job, {27, 42, printer.graphicsMode, columns % 256, columns / 256});
      job.insert(job.end(), graphics.begin(), graphics.end());
      append(job, {13, 10});
    }
    append(job, {27, 51, 4});
    appendText(job, " ");
    append(job, {27, 51, printer.readableSpacing});
    appendText(job, message);
  }
  append(job, {27, 50});
  return job;
}

/// The bytes of a job of labels without bar codes.
inline Bytes textOnlyJob(std::string_view textLine, std::string_view message, int labels) {
  Bytes job;
  append(job, {27, 50});
  for (int label = 0; label < labels; ++label) {
    appendText(job, textLine);
    appendText(job, " ");
    appendText(job, " ");
    appendText(job, message);
    appendText(job, " ");
    appendText(job, " ");
  }
  return job;
}

}  // namespace testing_support
