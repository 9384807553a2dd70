#include "preview/stream_reader.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace preview {

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::int64_t kSixthOfAnInch = kTicksPerInch / 6;
/// ESC "3" 28 is the first command of every label of a bar-code job.
constexpr std::uint8_t kLabelStartSpacing = 28;
constexpr std::uint64_t kLinesPerTextLabel = 6;

bool isPrintable(std::uint8_t byte) {
  return (byte >= 32 && byte < 127) || byte >= 128;
}

std::string byteName(std::uint8_t byte) {
  return std::to_string(byte);
}

/// Runs of set pins in a column: each starts at a pin whose neighbour above is not set (row r
/// is bit 23 - r).
int dotRunsOf(std::uint32_t column) {
  return std::popcount(column & ~(column >> 1));
}

bool marksPaper(const Label& label) {
  for (const GraphicsLine& line : label.graphics) {
    if (std::any_of(line.columns.begin(), line.columns.end(),
                    [](std::uint32_t column) { return column != 0; })) {
      return true;
    }
  }
  return std::any_of(label.text.begin(), label.text.end(), [](const TextRun& run) {
    return run.codePage437.find_first_not_of(' ') != std::string::npos;
  });
}

}  // namespace

StreamReader::StreamReader(Options options, LabelSink sink)
    : options_(options), sink_(std::move(sink)) {}

void StreamReader::feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    readByte(byte);
    ++offset_;
  }
}

void StreamReader::readByte(std::uint8_t byte) {
  switch (state_) {
    case State::kText:
      readTextByte(byte);
      return;
    case State::kEscape:
      readEscapeByte(byte);
      return;
    case State::kLineSpacing:
      if (byte == kLabelStartSpacing) {
        closeLabel(commandOffset_);
        openLabel(true, commandOffset_);
      }
      spacingInUnits_ = true;
      spacingUnits_ = byte;
      state_ = State::kText;
      return;
    case State::kGraphicsMode:
      modeNumber_ = byte;
      state_ = State::kCountLow;
      return;
    case State::kCountLow:
      countLow_ = byte;
      state_ = State::kCountHigh;
      return;
    case State::kCountHigh:
      beginGraphics(static_cast<std::uint64_t>(countLow_) + 256u * byte);
      return;
    case State::kData:
      readDataByte(byte);
      return;
  }
}

void StreamReader::readTextByte(std::uint8_t byte) {
  if (byte == kEscape) {
    commandOffset_ = offset_;
    state_ = State::kEscape;
  } else if (byte == kCarriageReturn) {
    headLeft_ = 0;
    textDropped_ = false;
  } else if (byte == kLineFeed) {
    lineFeed();
  } else if (!isPrintable(byte)) {
    warnings_.add(WarningKind::kUnknownControlByte, offset_,
                  "unknown control byte " + byteName(byte) + " skipped");
  } else {
    printCharacter(byte);
  }
}

void StreamReader::printCharacter(std::uint8_t byte) {
  const std::int64_t left = headLeft_;
  headLeft_ += kCharacterPitch;
  // Once a character of a line is dropped, so are the rest: none of them can be stored.
  if (textDropped_) {
    return;
  }
  RawText* run = nullptr;
  if (!current_.text.empty()) {
    RawText& last = current_.text.back();
    if (last.top.units == current_.advance.units && last.top.sixths == current_.advance.sixths &&
        last.left + static_cast<std::int64_t>(last.codePage437.size()) * kCharacterPitch == left) {
      run = &last;
    }
  }
  auto drop = [&](WarningKind kind, const std::string& detail) {
    textDropped_ = true;
    warnings_.add(kind, offset_, detail);
  };
  if (headLeft_ > kMaxLabelExtent) {
    drop(WarningKind::kBeyondRightEdge, "text beyond 22 inches dropped");
  } else if (current_.storedCharacters >= kMaxCharactersPerLabel) {
    drop(WarningKind::kTooManyCharacters, "text beyond " + std::to_string(kMaxCharactersPerLabel) +
                                              " characters in one label dropped");
  } else if (run == nullptr && current_.text.size() >= kMaxTextRunsPerLabel) {
    drop(WarningKind::kTooManyTextRuns,
         "text beyond " + std::to_string(kMaxTextRunsPerLabel) + " runs in one label dropped");
  } else {
    ++current_.storedCharacters;
    if (run != nullptr) {
      run->codePage437.push_back(static_cast<char>(byte));
    } else {
      current_.text.push_back({left, current_.advance, std::string(1, static_cast<char>(byte))});
    }
  }
}

void StreamReader::readEscapeByte(std::uint8_t byte) {
  state_ = State::kText;
  if (byte == '3') {
    state_ = State::kLineSpacing;
  } else if (byte == '2') {
    closeLabel(commandOffset_);
    ++job_;
    openLabel(false, commandOffset_);
    spacingInUnits_ = false;
  } else if (byte == '*') {
    state_ = State::kGraphicsMode;
  } else {
    warnings_.add(WarningKind::kUnknownCommand, commandOffset_,
                  "unknown command ESC " + byteName(byte) + " skipped");
  }
}

void StreamReader::beginGraphics(std::uint64_t columns) {
  state_ = State::kText;
  mode_ = findGraphicsMode(modeNumber_);
  line_ = nullptr;
  lineDropped_ = false;
  bytesInColumn_ = 0;
  column_ = 0;
  if (mode_ == nullptr) {
    warnings_.add(WarningKind::kUnknownGraphicsMode, commandOffset_,
                  "unknown graphics mode ESC * " + std::to_string(modeNumber_) + " skipped");
    skipGraphicsData(columns * (modeNumber_ < 32 ? 1 : modeNumber_ < 64 ? 3 : 6));
    return;
  }
  if (columns == 0) {
    return;
  }
  if (current_.graphics.size() >= kMaxGraphicsLinesPerLabel) {
    warnings_.add(WarningKind::kTooManyGraphicsLines, commandOffset_,
                  "graphics lines beyond " + std::to_string(kMaxGraphicsLinesPerLabel) +
                      " in one label dropped");
    // The head still moves across the line it does not print.
    headLeft_ += static_cast<std::int64_t>(columns) * columnPitchOf(*mode_);
    skipGraphicsData(columns * static_cast<std::uint64_t>(mode_->dotsPerColumn / 8));
    return;
  }
  if (mode_->dotsPerColumn == 24) {
    current_.ownKind = PinKind::kTwentyFourPin;
  } else if (mode_->number == 1 && !current_.ownKind) {
    current_.ownKind = PinKind::kNinePin;
  }
  current_.graphics.push_back({headLeft_, current_.advance, mode_, {}});
  line_ = &current_.graphics.back();
  lineColumns_ = columns;
  columnsLeft_ = columns;
  bytesPerColumn_ = mode_->dotsPerColumn / 8;
  state_ = State::kData;
}

void StreamReader::skipGraphicsData(std::uint64_t bytes) {
  dataLeft_ = bytes;
  if (dataLeft_ > 0) {
    state_ = State::kData;
  }
}

void StreamReader::readDataByte(std::uint8_t byte) {
  if (line_ == nullptr) {
    if (--dataLeft_ == 0) {
      state_ = State::kText;
    }
    return;
  }
  column_ |= static_cast<std::uint32_t>(byte) << (8 * (2 - bytesInColumn_));
  if (++bytesInColumn_ == bytesPerColumn_) {
    endColumn();
  }
}

void StreamReader::endColumn() {
  const std::int64_t pitch = columnPitchOf(*mode_);
  const std::int64_t left = headLeft_;
  headLeft_ += pitch;
  if (!lineDropped_ && !dropsColumn(left, pitch)) {
    line_->columns.push_back(column_);
    ++current_.storedColumns;
  }
  column_ = 0;
  bytesInColumn_ = 0;
  if (--columnsLeft_ == 0) {
    line_ = nullptr;
    state_ = State::kText;
  }
}

bool StreamReader::dropsColumn(std::int64_t left, std::int64_t pitch) {
  const bool sameAsBefore = !line_->columns.empty() && line_->columns.back() == column_;
  const std::size_t runs = sameAsBefore ? 0 : static_cast<std::size_t>(dotRunsOf(column_));
  auto drop = [&](WarningKind kind, const std::string& detail) {
    // The rest of the line goes too, so that no column lands beside a gap it did not leave.
    lineDropped_ = true;
    warnings_.add(kind, commandOffset_, detail);
    return true;
  };
  if (left + pitch > kMaxLabelExtent) {
    return drop(WarningKind::kBeyondRightEdge, "graphics beyond 22 inches dropped");
  }
  if (current_.storedColumns >= kMaxColumnsPerLabel) {
    return drop(
        WarningKind::kTooManyColumns,
        "graphics beyond " + std::to_string(kMaxColumnsPerLabel) + " columns in one label dropped");
  }
  if (current_.storedDotRuns + runs > kMaxDotRunsPerLabel) {
    return drop(WarningKind::kTooManyDotRuns, "graphics beyond " +
                                                  std::to_string(kMaxDotRunsPerLabel) +
                                                  " runs of dots in one label dropped");
  }
  current_.storedDotRuns += runs;
  return false;
}

void StreamReader::lineFeed() {
  // An ESC/P line feed also returns the head to the left margin.
  headLeft_ = 0;
  textDropped_ = false;
  if (spacingInUnits_) {
    current_.advance.units += spacingUnits_;
  } else {
    ++current_.advance.sixths;
  }
  ++current_.lineFeeds;
  const std::int64_t longestUnit = kTicksPerInch / 180;
  if (current_.advance.units * longestUnit + current_.advance.sixths * kSixthOfAnInch >=
      kMaxLabelExtent) {
    warnings_.add(WarningKind::kLabelTooLong, offset_, "label longer than 22 inches split");
    closeLabel(offset_ + 1);
    openLabel(false, offset_ + 1);
  } else if (!current_.barCode && current_.lineFeeds == kLinesPerTextLabel) {
    closeLabel(offset_ + 1);
    openLabel(false, offset_ + 1);
  }
}

void StreamReader::closeLabel(std::uint64_t endByte) {
  if (current_.empty()) {
    return;
  }
  current_.endByte = endByte;
  if (pending_) {
    emit(*pending_, &current_);
  }
  pending_ = std::move(current_);
  current_ = RawLabel{};
}

void StreamReader::openLabel(bool barCode, std::uint64_t firstByte) {
  current_ = RawLabel{};
  current_.barCode = barCode;
  current_.job = job_;
  current_.firstByte = firstByte;
}

void StreamReader::finish() {
  if (state_ == State::kData && line_ != nullptr) {
    if (bytesInColumn_ > 0) {
      const std::uint64_t left = columnsLeft_;
      endColumn();
      columnsLeft_ = left - 1;
    }
    warnings_.add(WarningKind::kCutGraphicsLine, commandOffset_,
                  "graphics line cut short by the end of the stream after " +
                      std::to_string(lineColumns_ - columnsLeft_) + " of " +
                      std::to_string(lineColumns_) + " columns");
    current_.cut = true;
  } else if (state_ != State::kText) {
    warnings_.add(WarningKind::kCutCommand, commandOffset_,
                  "command cut short by the end of the stream");
  }
  state_ = State::kText;
  line_ = nullptr;
  closeLabel(offset_);
  if (pending_) {
    emit(*pending_, nullptr);
    pending_.reset();
  }
}

std::int64_t StreamReader::heightOf(const RawLabel& raw, PinKind kind) const {
  const std::int64_t unit = lineUnitOf(kind);
  auto depth = [&](const Depth& d) { return d.units * unit + d.sixths * kSixthOfAnInch; };
  if (depth(raw.advance) > 0) {
    return depth(raw.advance);
  }
  // A stream that never feeds the paper still gets a page as high as what it printed.
  std::int64_t height = 0;
  for (const RawGraphics& graphics : raw.graphics) {
    height = std::max(height, depth(graphics.top) +
                                  graphics.mode->dotsPerColumn * rowPitchOf(*graphics.mode, kind));
  }
  for (const RawText& text : raw.text) {
    height = std::max(height, depth(text.top) + kSixthOfAnInch);
  }
  return height;
}

Label StreamReader::resolve(RawLabel&& raw, PinKind kind) const {
  const std::int64_t unit = lineUnitOf(kind);
  auto depth = [&](const Depth& d) { return d.units * unit + d.sixths * kSixthOfAnInch; };
  Label label;
  label.pinKind = kind;
  label.firstByte = raw.firstByte;
  label.endByte = raw.endByte;
  label.height = heightOf(raw, kind);
  for (RawGraphics& graphics : raw.graphics) {
    if (graphics.columns.empty()) {
      continue;
    }
    GraphicsLine line;
    line.left = graphics.left;
    line.top = depth(graphics.top);
    line.columnPitch = columnPitchOf(*graphics.mode);
    line.rowPitch = rowPitchOf(*graphics.mode, kind);
    line.dotsPerColumn = graphics.mode->dotsPerColumn;
    line.columns = std::move(graphics.columns);
    label.width = std::max(label.width, line.right());
    label.graphics.push_back(std::move(line));
  }
  for (RawText& text : raw.text) {
    TextRun run{text.left, depth(text.top), std::move(text.codePage437)};
    label.width = std::max(label.width, run.right());
    label.text.push_back(std::move(run));
  }
  return label;
}

void StreamReader::emit(RawLabel& raw, const RawLabel* next) {
  const bool nextInJob = next != nullptr && next->job == raw.job;
  const bool previousInJob = previous_ && previous_->job == raw.job;
  PinKind kind = PinKind::kTwentyFourPin;
  if (raw.ownKind) {
    kind = *raw.ownKind;
    if (options_.pins && *options_.pins != kind) {
      warnings_.add(WarningKind::kPinsOverridden, raw.firstByte,
                    "--pins " + std::to_string(static_cast<int>(*options_.pins)) +
                        " overridden by graphics for a " + std::to_string(static_cast<int>(kind)) +
                        "-pin printer");
    }
  } else if (nextInJob && next->ownKind) {
    kind = *next->ownKind;
  } else if (previousInJob && raw.barCode && previous_->barCode) {
    kind = previous_->kind;
  } else if (options_.pins) {
    kind = *options_.pins;
  }

  Label label = resolve(std::move(raw), kind);
  if (label.height == 0) {
    // Line feeds of no spacing and nothing printed: no paper, no label.
    return;
  }
  if (!marksPaper(label)) {
    // Paper fed and nothing printed on it is no label to look at: a stream of line feeds
    // must not become pages by the thousand.
    warnings_.add(WarningKind::kBlankLabel, raw.firstByte, "label that prints nothing skipped");
    return;
  }
  label.number = labelsEmitted_ + 1;
  label.incomplete = raw.cut;
  if (raw.barCode) {
    std::int64_t whole = 0;
    if (nextInJob && next->barCode) {
      whole = heightOf(*next, kind);
    } else if (previousInJob && previous_->barCode) {
      whole = previous_->height;
    }
    if (whole > label.height) {
      label.height = whole;
      label.incomplete = true;
    }
  } else if (raw.job > 0 && raw.lineFeeds < kLinesPerTextLabel) {
    // After ESC "2" six lines of 1/6 inch are a whole label.
    label.height = std::max(label.height, kTicksPerInch);
    label.incomplete = true;
  }
  if (label.incomplete) {
    warnings_.add(WarningKind::kIncompleteLabel, raw.firstByte,
                  "label " + std::to_string(label.number) + " is incomplete");
  }
  previous_ = Emitted{raw.barCode, raw.job, kind, label.height};
  ++labelsEmitted_;
  sink_(std::move(label));
}

}  // namespace preview
