#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "preview/stream_reader.h"

namespace preview::testing {

using Bytes = std::vector<std::uint8_t>;

/// Builds small printer streams byte by byte.
class StreamBuilder {
 public:
  StreamBuilder& text(std::string_view text);
  StreamBuilder& lineEnd();
  StreamBuilder& spacing(int units);
  StreamBuilder& sixthInchSpacing();
  /// ESC "*" m nL nH with `columns` copies of `column` (1 or 3 bytes each by the mode).
  StreamBuilder& graphics(int mode, int columns, Bytes column);
  StreamBuilder& raw(Bytes bytes);
  /// One bar-code label as a job lays it out, with bars of all pins `columns` wide.
  StreamBuilder& barCodeLabel(PinKind kind, int passes, int columns, std::string_view message);
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

/// One mode of ESC "*" on one printer kind, with the geometry it must have.
struct ModeCase {
  int mode;
  PinKind pins;
  int columnsPerInch;
  int rowsPerInch;
  int dotsPerColumn;
};

/// "Mode33TwentyFourPin".
std::string nameOf(const ModeCase& mode);

inline const std::vector<ModeCase> kModeCases = {
    {0, PinKind::kNinePin, 60, 72, 8},           {1, PinKind::kNinePin, 120, 72, 8},
    {2, PinKind::kNinePin, 120, 72, 8},          {3, PinKind::kNinePin, 240, 72, 8},
    {4, PinKind::kNinePin, 80, 72, 8},           {6, PinKind::kNinePin, 90, 72, 8},
    {0, PinKind::kTwentyFourPin, 60, 60, 8},     {3, PinKind::kTwentyFourPin, 240, 60, 8},
    {32, PinKind::kTwentyFourPin, 60, 180, 24},  {33, PinKind::kTwentyFourPin, 120, 180, 24},
    {38, PinKind::kTwentyFourPin, 90, 180, 24},  {39, PinKind::kTwentyFourPin, 180, 180, 24},
    {40, PinKind::kTwentyFourPin, 360, 180, 24},
};

/// Two characters move the head 1/5 inch; then a graphics line of two blank columns and one
/// with only the top and bottom pins.
Bytes oneColumnStream(const ModeCase& mode);

struct ReadResult {
  std::vector<Label> labels;
  Warnings warnings;
};

/// Reads a whole stream, in chunks of `chunk` bytes to show that feeding is incremental.
ReadResult readStream(const Bytes& bytes, StreamReader::Options options = {},
                      std::size_t chunk = 7);

}  // namespace preview::testing
