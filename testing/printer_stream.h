#pragma once

// A printer stream read as an ESC/P printer reads it, for tests that cut a job short: where a
// label's graphics lines are, and what a printer needs to be back in step after a cut. It is
// worked out from the commands' meaning, a byte at a time, not from how the print job marks
// out its labels, so that a fault in that marking does not pass unseen.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

/// An ESC/P printer reading a stream, as far as a cut needs: the command it is inside, the
/// bit-image data it still takes as dots, and what is on its line. A label holds no commands
/// but ESC "2", ESC "3" n and ESC "*" m nL nH; any other fails the test that reads it, unless
/// the reading only tries whether a stream fits (`kTrying`), which notes it in `lost()`.
/// Outside commands, NUL is ignored, as printers ignore it in text; an ESC that a cut left
/// without its letter takes a NUL after it as a letter that does nothing.
class PrinterReading {
 public:
  enum class Unknown { kFails, kTrying };
  explicit PrinterReading(Unknown unknown = Unknown::kFails) : unknown_(unknown) {}

  /// Reads `bytes` from `from` to `to`; bit-image data is taken a run at a time, whatever its
  /// values.
  void read(const Bytes& bytes, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to;) {
      if (state_ == State::kBitImageData) {
        const std::size_t taken = std::min(dataLeft_, to - at);
        dataLeft_ -= taken;
        at += taken;
        if (dataLeft_ == 0)
          state_ = State::kBetween;
        continue;
      }
      read(bytes[at++]);
    }
  }

  void read(std::uint8_t byte) {
    switch (state_) {
      case State::kBetween:
        readBetweenCommands(byte);
        break;
      case State::kEscape:
        readCommandLetter(byte);
        break;
      case State::kLineSpacing:
        state_ = State::kBetween;
        break;
      case State::kBitImageHeader:
        header_[headerRead_++] = byte;
        if (headerRead_ == header_.size())
          beginBitImageData();
        break;
      case State::kBitImageData:
        if (--dataLeft_ == 0)
          state_ = State::kBetween;
        break;
    }
  }

  /// Between commands, with nothing on its line: where a label begins.
  bool inStep() const { return state_ == State::kBetween && line_ == Line::kEmpty; }
  /// Inside a command's letter or parameters, which only the command's own bytes complete.
  bool readsParameters() const {
    return state_ == State::kEscape || state_ == State::kLineSpacing ||
           state_ == State::kBitImageHeader;
  }
  /// Bit-image bytes the printer still takes as dots before it reads commands again.
  std::size_t dataLeft() const { return state_ == State::kBitImageData ? dataLeft_ : 0; }
  /// What ends the line: nothing on an empty line, the LF alone after a text line's CR, else
  /// CR LF. A bit-image line gets its line end whole even after its CR, which moves nothing
  /// once the carriage is home.
  Bytes lineEnd() const {
    switch (line_) {
      case Line::kEmpty:
        return {};
      case Line::kTextReturned:
        return {10};
      case Line::kText:
      case Line::kBitImage:
        break;
    }
    return {13, 10};
  }
  /// How many bit images the printer has begun (read their ESC "*").
  int bitImagesBegun() const { return bitImagesBegun_; }
  /// A command that no label holds was read while trying.
  bool lost() const { return lost_; }

 private:
  enum class State { kBetween, kEscape, kLineSpacing, kBitImageHeader, kBitImageData };
  enum class Line { kEmpty, kText, kTextReturned, kBitImage };

  void readBetweenCommands(std::uint8_t byte) {
    switch (byte) {
      case 27:
        state_ = State::kEscape;
        return;
      case 13:
        if (line_ == Line::kText)
          line_ = Line::kTextReturned;
        return;
      case 10:
        line_ = Line::kEmpty;
        return;
      case 0:
        return;
      default:
        line_ = Line::kText;
    }
  }

  void readCommandLetter(std::uint8_t letter) {
    switch (letter) {
      case '2':
        state_ = State::kBetween;
        return;
      case '3':
        state_ = State::kLineSpacing;
        return;
      case '*':
        state_ = State::kBitImageHeader;
        headerRead_ = 0;
        ++bitImagesBegun_;
        return;
      case 0:
        state_ = State::kBetween;
        return;
      default:
        unknown("ESC " + std::to_string(letter) + " is no command of a label");
        state_ = State::kBetween;
    }
  }

  // ESC "*" m nL nH: nL + 256 nH columns of 1 byte each in the 8-dot densities, 3 in the
  // 24-dot ones and 6 in the 48-dot ones.
  void beginBitImageData() {
    const std::uint8_t density = header_[0];
    std::size_t bytesPerColumn = 1;
    if (density == 32 || density == 33 || density == 38 || density == 39 || density == 40) {
      bytesPerColumn = 3;
    } else if (density >= 71 && density <= 73) {
      bytesPerColumn = 6;
    } else if (density > 6 || density == 5) {
      unknown("ESC \"*\" " + std::to_string(density) + " is no bit-image density");
    }
    dataLeft_ = (header_[1] + 256u * header_[2]) * bytesPerColumn;
    line_ = Line::kBitImage;
    state_ = dataLeft_ == 0 ? State::kBetween : State::kBitImageData;
  }

  void unknown(const std::string& what) {
    if (unknown_ == Unknown::kFails)
      ADD_FAILURE() << what;
    lost_ = true;
  }

  Unknown unknown_;
  bool lost_ = false;
  State state_ = State::kBetween;
  Line line_ = Line::kEmpty;
  std::array<std::uint8_t, 3> header_{};
  std::size_t headerRead_ = 0;
  std::size_t dataLeft_ = 0;
  int bitImagesBegun_ = 0;
};

/// What a printer needs after the first `taken` bytes of a label to be back in step: the rest
/// of the command it was cut in (a bit image's header from the label, its missing columns
/// blank), then the end of a line that was begun.
inline Bytes resyncAfter(const Bytes& label, std::size_t taken) {
  PrinterReading whole;
  whole.read(label, 0, label.size());
  EXPECT_TRUE(whole.inStep()) << "a label read whole leaves the printer in step";

  PrinterReading printer;
  printer.read(label, 0, taken);
  Bytes resync;
  for (std::size_t at = taken; printer.readsParameters() && at < label.size(); ++at) {
    resync.push_back(label[at]);
    printer.read(label[at]);
  }
  const std::size_t blankFrom = resync.size();
  resync.insert(resync.end(), printer.dataLeft(), 0);
  printer.read(resync, blankFrom, resync.size());
  const Bytes lineEnd = printer.lineEnd();
  resync.insert(resync.end(), lineEnd.begin(), lineEnd.end());
  printer.read(lineEnd, 0, lineEnd.size());
  EXPECT_TRUE(printer.inStep()) << "after the resync of a cut at byte " << taken;
  return resync;
}

inline void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

inline Bytes prefix(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + count);
}

/// The offset in a label of its `line`th graphics line (from 0): where its ESC "*" begins.
inline std::size_t graphicsLineStart(const Bytes& label, int line) {
  PrinterReading printer;
  for (std::size_t at = 0; at < label.size();) {
    const std::size_t next =
        at + std::max<std::size_t>(1, std::min(printer.dataLeft(), label.size() - at));
    printer.read(label, at, next);
    at = next;
    if (printer.bitImagesBegun() == line + 1)
      return at - 2;
  }
  ADD_FAILURE() << "no graphics line " << line;
  return 0;
}

/// The offset in a label of the `byte`th data byte of its `line`th graphics line.
inline std::size_t insideGraphicsLine(const Bytes& label, int line, std::size_t byte) {
  return graphicsLineStart(label, line) + 5 + byte;
}

/// Where `label` begins again in `stream` after `from`, when the bytes in between bring a
/// printer left as `cut` back in step: the rest of a command, blank bit-image columns, NULs and
/// a line end, as the resync of a cut or of a cut known only within a range sends them. 0 when
/// they do not.
inline std::size_t resumedLabelAt(const Bytes& stream, std::size_t from, PrinterReading cut,
                                  const Bytes& label) {
  auto labelAt = [&](std::size_t at) {
    return at + label.size() <= stream.size() &&
           std::equal(label.begin(), label.end(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  };
  for (std::size_t at = from; at < stream.size() && !cut.lost();) {
    if (cut.inStep()) {
      if (labelAt(at))
        return at;
      // In step, only what a resync sends may still come before the label.
      if (stream[at] != 0 && stream[at] != 13 && stream[at] != 10)
        return 0;
    }
    const std::size_t next =
        at + std::max<std::size_t>(1, std::min(cut.dataLeft(), stream.size() - at));
    cut.read(stream, at, next);
    at = next;
  }
  return 0;
}

/// Reads `labels` in a row from `stream`, from `at` on: each whole, or first cut after some
/// bytes, brought back in step and then whole (`cuts` counts those). Moves `at` past them;
/// gives what is wrong, or nothing.
inline std::string misprintInLabels(const Bytes& stream, std::size_t& at,
                                    const std::vector<Bytes>& labels, int* cuts = nullptr) {
  auto holds = [&](std::size_t from, const Bytes& bytes) {
    return from + bytes.size() <= stream.size() &&
           std::equal(bytes.begin(), bytes.end(),
                      stream.begin() + static_cast<std::ptrdiff_t>(from));
  };
  int cutsSeen = 0;
  for (std::size_t index = 0; index < labels.size(); ++index) {
    const Bytes& label = labels[index];
    if (holds(at, label)) {
      at += label.size();
      continue;
    }
    std::size_t common = 0;
    while (common < label.size() && at + common < stream.size() &&
           stream[at + common] == label[common])
      ++common;
    bool cut = false;
    PrinterReading cutLabel(PrinterReading::Unknown::kTrying);
    for (std::size_t taken = 0; taken <= common && !cut; ++taken) {
      if (taken > 0)
        cutLabel.read(label[taken - 1]);
      const std::size_t resumed = resumedLabelAt(stream, at + taken, cutLabel, label);
      cut = resumed != 0;
      if (cut)
        at = resumed + label.size();
    }
    if (!cut) {
      return "label " + std::to_string(index + 1) + " at byte " + std::to_string(at) + " of " +
             std::to_string(stream.size()) +
             " is neither whole nor cut and brought back in step before it";
    }
    ++cutsSeen;
  }
  if (cuts != nullptr)
    *cuts = cutsSeen;
  return "";
}

/// Reads `stream` as `count` labels and the closing ESC "2": each label whole, or first cut
/// after some bytes, brought back in step and then whole (`cuts` counts those). Gives what is
/// wrong, or nothing.
inline std::string misprintIn(const Bytes& stream, const Bytes& label, int count,
                              int* cuts = nullptr) {
  std::size_t at = 0;
  const std::vector<Bytes> labels(static_cast<std::size_t>(count), label);
  if (std::string wrong = misprintInLabels(stream, at, labels, cuts); !wrong.empty())
    return wrong;
  if (!(at + 2 == stream.size() && stream[at] == 27 && stream[at + 1] == '2'))
    return "after the last label at byte " + std::to_string(at) + " of " +
           std::to_string(stream.size()) + " comes something else than ESC 2 alone";
  return "";
}

/// As `misprintIn`, for printers that may have printed up to `twice` of the labels twice:
/// nothing once the stream holds the labels with some number of those again, else what is
/// wrong with the most of them.
inline std::string misprintInAllowingTwice(const Bytes& stream, const Bytes& label, int count,
                                           int twice, int* cuts = nullptr) {
  std::string misprint;
  for (int extra = 0; extra <= twice; ++extra) {
    misprint = misprintIn(stream, label, count + extra, cuts);
    if (misprint.empty())
      break;
  }
  return misprint;
}

/// Where two streams part, for a failure message.
inline std::string describe(const Bytes& want, const Bytes& got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at])
    ++at;
  return "streams of " + std::to_string(want.size()) + " and " + std::to_string(got.size()) +
         " bytes first differ at byte " + std::to_string(at);
}

}  // namespace testing_support
