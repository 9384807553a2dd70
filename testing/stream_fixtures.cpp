/*
 * Makes byte streams of ESC printer commands and runs them through a StreamReader. The builder's
 * calls append to one buffer and return the builder, so they chain in print order. Reading feeds
 * the finished bytes in pieces and gathers the labels and warnings.
 */
#include "testing/stream_fixtures.h"

#include <algorithm>

namespace preview::testing {

StreamBuilder& StreamBuilder::text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

StreamBuilder& StreamBuilder::lineEnd() {
  return raw({13, 10});
}

StreamBuilder& StreamBuilder::spacing(int units) {
  return raw({27, '3', static_cast<std::uint8_t>(units)});
}

StreamBuilder& StreamBuilder::sixthInchSpacing() {
  return raw({27, '2'});
}

// The column count goes out low byte first: 300 columns give 44 and then 1, as 44 + 1 * 256 = 300.
StreamBuilder& StreamBuilder::graphics(int mode, int columns, Bytes column) {
  raw({27, '*', static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(columns % 256),
       static_cast<std::uint8_t>(columns / 256)});
  for (int c = 0; c < columns; ++c) {
    raw(column);
  }
  return *this;
}

StreamBuilder& StreamBuilder::raw(Bytes bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

StreamBuilder& StreamBuilder::barCodeLabel(PinKind kind, int passes, int columns,
                                           std::string_view message) {
  const bool nine = kind == PinKind::kNinePin;
  // A line end feeds by the spacing set last, so each spacing stands before the line end it is
  // meant for.
  spacing(28).text("  ").lineEnd().spacing(nine ? 22 : 24);
  for (int pass = 0; pass < passes; ++pass) {
    graphics(nine ? 1 : 33, columns, nine ? Bytes{255} : Bytes{255, 255, 255}).lineEnd();
  }
  return spacing(4).text(" ").lineEnd().spacing(nine ? 74 : 52).text(message).lineEnd();
}

std::string nameOf(const ModeCase& mode) {
  return "Mode" + std::to_string(mode.mode) +
         (mode.pins == PinKind::kNinePin ? "NinePin" : "TwentyFourPin");
}

Bytes oneColumnStream(const ModeCase& mode) {
  const bool tall = mode.dotsPerColumn == 24;
  const Bytes blank = tall ? Bytes{0, 0, 0} : Bytes{0};
  StreamBuilder stream;
  stream.text("AB").raw({27, '*', static_cast<std::uint8_t>(mode.mode), 3, 0});
  // The high bit of a column's first byte is its top pin, the low bit of its last byte its bottom
  // pin.
  stream.raw(blank).raw(blank).raw(tall ? Bytes{0x80, 0, 0x01} : Bytes{0x81});
  return stream.bytes();
}

ReadResult readStream(const Bytes& bytes, StreamReader::Options options, std::size_t chunk) {
  ReadResult result;
  StreamReader reader(options, [&](Label&& label) { result.labels.push_back(std::move(label)); });
  // The chunk must be at least 1 for the loop to advance; 20 bytes in chunks of 7 arrive as 7, 7
  // and 6.
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t size = std::min(chunk, bytes.size() - at);
    reader.feed(std::span(bytes.data() + at, size));
  }
  reader.finish();
  result.warnings = reader.warnings();
  return result;
}

}  // namespace preview::testing
