#include "preview/stream_reader.h"

#include <algorithm>
#include <utility>

namespace preview {

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
/// ESC "3" 28 is the first command of every label of a bar-code job.
constexpr std::uint8_t kLabelStartSpacing = 28;
constexpr const char* kLabelTooLongDetail = "label longer than 22 inches split";

bool isPrintable(std::uint8_t byte) {
  return (byte >= 32 && byte < 127) || byte >= 128;
}

std::string byteName(std::uint8_t byte) {
  return std::to_string(byte);
}

/// Runs of set pins in a column: each starts at a pin whose neighbour above is not set (row r
/// is bit 23 - r).
int dotRunsOf(std::uint32_t column) {
  // Counted a start at a time, which a column of a bar code has one or two of: without the
  // popcnt instruction, which the build may not assume, std::popcount is a library call.
  int runs = 0;
  for (std::uint32_t starts = column & ~(column >> 1); starts != 0; starts &= starts - 1) {
    ++runs;
  }
  return runs;
}

}  // namespace

StreamReader::StreamReader(Options options, LabelSink sink)
    : options_(options), sink_(std::move(sink)) {}

void StreamReader::feed(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Graphics data, nearly all of a bar-code job, is taken a column at a time.
    if (state_ == State::kData && line_ != nullptr && bytesInColumn_ == 0) {
      if (const std::size_t taken = readColumns(bytes.subspan(at)); taken > 0) {
        at += taken;
        offset_ += taken;
        continue;
      }
    }
    readByte(bytes[at]);
    ++offset_;
    ++at;
  }
}

namespace {

/// The column of `perColumn` bytes (1 or 3) at `at`, its top pin in bit 23.
std::uint32_t columnAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t perColumn) {
  if (perColumn == 3) {
    return static_cast<std::uint32_t>(bytes[at]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 8 | bytes[at + 2];
  }
  return static_cast<std::uint32_t>(bytes[at]) << 16;
}

}  // namespace

std::size_t StreamReader::readColumns(std::span<const std::uint8_t> bytes) {
  const auto perColumn = static_cast<std::size_t>(bytesPerColumn_);
  std::size_t taken = 0;
  while (line_ != nullptr && taken + perColumn <= bytes.size()) {
    const std::uint32_t column = columnAt(bytes, taken, perColumn);
    column_ = column;
    taken += perColumn;
    endColumn();
    if (line_ == nullptr || lineDropped_ || line_->columns.empty() ||
        line_->columns.back() != column) {
      continue;
    }
    // The columns after it that are the same, as far as every bound lets them be kept, are
    // kept at once: a bar is many such columns. The line's last goes through endColumn.
    const std::uint64_t withinExtent =
        headLeft_ + columnPitch_ <= kMaxLabelExtent
            ? static_cast<std::uint64_t>((kMaxLabelExtent - headLeft_) / columnPitch_)
            : 0;
    const std::uint64_t most =
        std::min({columnsLeft_ - 1, withinExtent,
                  std::uint64_t{kMaxColumnsPerLabel - current_.storedColumns}});
    std::uint64_t repeats = 0;
    while (repeats < most && taken + perColumn <= bytes.size() &&
           columnAt(bytes, taken, perColumn) == column) {
      taken += perColumn;
      ++repeats;
    }
    line_->columns.resize(line_->columns.size() + repeats, column);
    current_.storedColumns += repeats;
    headLeft_ += static_cast<std::int64_t>(repeats) * columnPitch_;
    columnsLeft_ -= repeats;
    column_ = 0;
  }
  return taken;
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
    case State::kPaperFeed:
      feedPaper(byte);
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
  // Printers ignore NUL in text, as the blank bytes that bring a cut printer back in step.
  if (byte == 0)
    return;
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
  } else if (byte == 'J') {
    state_ = State::kPaperFeed;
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
    // bclbl's 9-pin labels draw their symbols in modes 1 and 5.
  } else if ((mode_->number == 1 || mode_->number == 5) && !current_.ownKind) {
    current_.ownKind = PinKind::kNinePin;
  }
  current_.graphics.push_back({headLeft_, current_.advance, mode_, {}});
  line_ = &current_.graphics.back();
  lineColumns_ = columns;
  columnsLeft_ = columns;
  bytesPerColumn_ = mode_->dotsPerColumn / 8;
  columnPitch_ = columnPitchOf(*mode_);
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
  const std::int64_t pitch = columnPitch_;
  const std::int64_t left = headLeft_;
  headLeft_ += pitch;
  // A column like the one before it starts no run of dots: within the bounds it is kept at once.
  const bool likeTheOneBefore = !line_->columns.empty() && line_->columns.back() == column_;
  if (!lineDropped_ && likeTheOneBefore && left + pitch <= kMaxLabelExtent &&
      current_.storedColumns < kMaxColumnsPerLabel) {
    line_->columns.push_back(column_);
    ++current_.storedColumns;
  } else if (!lineDropped_ && !dropsColumn(left, pitch)) {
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

void StreamReader::feedPaper(std::uint8_t units) {
  // ESC "J" n feeds the paper n units of ESC "3" n at once, as the pitch of the stock asks
  // after a label: part of that label's paper. A plain label ended with its sixth line, so
  // a feed before anything of the next is still the paper of the label before, until that
  // paper is a page long.
  const bool feedsLabelBefore = current_.empty() && !current_.barCode && pending_ &&
                                !pending_->barCode && !isPageLong(pending_->advance);
  RawLabel& label = feedsLabelBefore ? *pending_ : current_;
  label.advance.units += units;
  label.fedUnits += units;
  if (feedsLabelBefore) {
    pending_->endByte = offset_ + 1;
    current_.firstByte = offset_ + 1;
    if (isPageLong(pending_->advance)) {
      warnings_.add(WarningKind::kLabelTooLong, commandOffset_, kLabelTooLongDetail);
    }
  } else if (isPageLong(current_.advance)) {
    splitLongLabel(commandOffset_);
  }
}

bool StreamReader::isPageLong(const Depth& depth) {
  // The printer kind may not be known yet: the longest unit, 1/180 inch, decides.
  const std::int64_t longestUnit = kTicksPerInch / 180;
  return depth.units * longestUnit + depth.sixths * kSixthOfAnInch >= kMaxLabelExtent;
}

void StreamReader::splitLongLabel(std::uint64_t commandOffset) {
  warnings_.add(WarningKind::kLabelTooLong, commandOffset, kLabelTooLongDetail);
  closeLabel(offset_ + 1);
  openLabel(false, offset_ + 1);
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
  if (isPageLong(current_.advance)) {
    splitLongLabel(offset_);
  } else if (!current_.barCode && current_.lineFeeds == kLinesPerTextLabel) {
    closeLabel(offset_ + 1);
    openLabel(false, offset_ + 1);
  }
}

}  // namespace preview
