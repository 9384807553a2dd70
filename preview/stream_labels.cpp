// The labels of a stream: where one ends, how high it is, and how each is handed on once the
// next one shows whether its job went on.
#include <algorithm>
#include <utility>

#include "preview/stream_reader.h"

namespace preview {

namespace {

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
  // A bar-code label ends where the next begins or its job does (ESC "2"); a plain one with its
  // sixth line.
  current_.endedInside =
      !current_.empty() && (current_.barCode || current_.cut || state_ != State::kText ||
                            current_.lineFeeds < kLinesPerTextLabel);
  endedInsideLabel_ = current_.endedInside;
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

std::int64_t StreamReader::fedOf(const RawLabel& raw, PinKind kind) {
  return raw.fedUnits * lineUnitOf(kind);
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
  } else if (raw.fedUnits > 0) {
    // ESC "J" n is n/216 inch on 9 pins and n/180 on 24: a label of text alone fed on to the
    // stock's pitch does not tell which, and its page is that much too tall on a 9-pin printer.
    warnings_.add(WarningKind::kFeedReadAsTwentyFourPin, raw.firstByte,
                  "paper feed ESC J n of a label of text alone read as n/180 inch, a 24-pin "
                  "printer's (--pins 9 for n/216)");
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
  label.endedInside = raw.endedInside;
  std::int64_t fed = fedOf(raw, kind);
  std::int64_t lines = label.height - fed;
  if (raw.barCode) {
    // A label whose lines are fewer than its neighbour's in the job was cut. The feeds on to the
    // stock's pitch may differ by a unit from label to label, so they are left out of the
    // comparison.
    std::int64_t wholeLines = 0;
    std::int64_t wholeFed = 0;
    if (nextInJob && next->barCode) {
      wholeFed = fedOf(*next, kind);
      wholeLines = heightOf(*next, kind) - wholeFed;
    } else if (previousInJob && previous_->barCode) {
      wholeLines = previous_->linesHeight;
      wholeFed = previous_->fed;
    }
    if (wholeLines > lines) {
      lines = wholeLines;
      fed = std::max(fed, wholeFed);
      label.height = lines + fed;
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
  previous_ = Emitted{raw.barCode, raw.job, kind, lines, fed};
  ++labelsEmitted_;
  sink_(std::move(label));
}

}  // namespace preview
