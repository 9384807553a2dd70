// libFuzzer target over the stream reader: any bytes, fed in two pieces, must be read without
// a crash, within the reader's limits, and give labels numbered one after another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "preview/stream_reader.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  using preview::StreamReader;
  StreamReader::Options options;
  if (data[0] % 3 == 1) {
    options.pins = preview::PinKind::kNinePin;
  } else if (data[0] % 3 == 2) {
    options.pins = preview::PinKind::kTwentyFourPin;
  }
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const std::size_t split = stream.empty() ? 0 : data[1] % (stream.size() + 1);

  int expectedNumber = 1;
  StreamReader reader(options, [&](preview::Label&& label) {
    require(label.number == expectedNumber++);
    require(label.width >= 0 && label.width <= StreamReader::kMaxLabelExtent);
    require(label.height > 0 && label.height <= 2 * StreamReader::kMaxLabelExtent);
    require(label.firstByte <= label.endByte && label.endByte <= stream.size());
    std::size_t columns = 0;
    for (const preview::GraphicsLine& line : label.graphics) {
      columns += line.columns.size();
      require(line.columnPitch > 0 && line.rowPitch > 0);
    }
    require(columns <= StreamReader::kMaxColumnsPerLabel);
  });
  reader.feed(stream.first(split));
  reader.feed(stream.subspan(split));
  reader.finish();
  require(reader.labelCount() == expectedNumber - 1);
  return 0;
}
