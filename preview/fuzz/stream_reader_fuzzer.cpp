// libFuzzer target over the stream reader: any bytes, fed in two pieces, must be read without
// a crash, within every limit of a label, and give labels numbered one after another, each
// marking the paper.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "preview/stream_reader.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

/// Runs of dots as the renderer makes shapes of them: one per stretch of set pins in each
/// column unlike the column before it.
std::size_t dotRunsOf(const preview::GraphicsLine& line) {
  std::size_t runs = 0;
  for (std::size_t c = 0; c < line.columns.size(); ++c) {
    if (c > 0 && line.columns[c] == line.columns[c - 1]) {
      continue;
    }
    for (int row = 0; row < line.dotsPerColumn; ++row) {
      runs += line.dotAt(c, row) && (row == 0 || !line.dotAt(c, row - 1)) ? 1 : 0;
    }
  }
  return runs;
}

}  // namespace

// The first byte picks --pins, the second where the stream is split, the third how often it
// is fed again, so that short inputs reach the limits of a label.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  using preview::StreamReader;
  StreamReader::Options options;
  if (data[0] % 3 == 1) {
    options.pins = preview::PinKind::kNinePin;
  } else if (data[0] % 3 == 2) {
    options.pins = preview::PinKind::kTwentyFourPin;
  }
  const std::span<const std::uint8_t> stream(data + 3, size - 3);
  const std::size_t split = stream.empty() ? 0 : data[1] % (stream.size() + 1);
  const int feeds = 1 + data[2] % 64;
  const std::uint64_t streamSize = stream.size() * static_cast<std::uint64_t>(feeds);

  std::uint64_t expectedNumber = 1;
  StreamReader reader(options, [&](preview::Label&& label) {
    require(label.number == expectedNumber++);
    require(label.width >= 0 && label.width <= StreamReader::kMaxLabelExtent);
    require(label.height > 0 && label.height <= 2 * StreamReader::kMaxLabelExtent);
    require(label.firstByte <= label.endByte && label.endByte <= streamSize);
    require(label.graphics.size() <= StreamReader::kMaxGraphicsLinesPerLabel);
    require(label.text.size() <= StreamReader::kMaxTextRunsPerLabel);
    std::size_t columns = 0;
    std::size_t runs = 0;
    bool marks = false;
    for (const preview::GraphicsLine& line : label.graphics) {
      columns += line.columns.size();
      runs += dotRunsOf(line);
      marks = marks || runs > 0;
      require(line.columnPitch > 0 && line.rowPitch > 0);
    }
    require(columns <= StreamReader::kMaxColumnsPerLabel);
    require(runs <= StreamReader::kMaxDotRunsPerLabel);
    std::size_t characters = 0;
    for (const preview::TextRun& run : label.text) {
      characters += run.codePage437.size();
      marks = marks || run.codePage437.find_first_not_of(' ') != std::string::npos;
    }
    require(characters <= StreamReader::kMaxCharactersPerLabel);
    require(marks);
  });
  for (int feed = 0; feed < feeds; ++feed) {
    reader.feed(stream.first(split));
    reader.feed(stream.subspan(split));
  }
  reader.finish();
  require(reader.labelCount() == expectedNumber - 1);
  return 0;
}
