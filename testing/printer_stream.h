#pragma once

// A printer stream read as an ESC/P printer reads it, for tests that cut a job short: the
// pieces of a label, and what a printer needs to be back in step after a cut.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

/// One piece of a label as the printer reads it: a command, a text line or a graphics line.
struct LabelPiece {
  enum Kind { kCommand, kText, kGraphics } kind;
  std::size_t begin;
  std::size_t end;
};

/// Reads a label as an ESC/P printer does: ESC "3" n, ESC "*" m nL nH with its data bytes and
/// line end, and text up to CR LF.
inline std::vector<LabelPiece> readLabel(const Bytes& label) {
  std::vector<LabelPiece> pieces;
  std::size_t at = 0;
  while (at < label.size()) {
    if (label[at] == 27 && label.at(at + 1) == '3') {
      pieces.push_back({LabelPiece::kCommand, at, at + 3});
    } else if (label[at] == 27 && label.at(at + 1) == '*') {
      std::size_t columns = label.at(at + 3) + 256u * label.at(at + 4);
      std::size_t bytesPerColumn = label.at(at + 2) == 33 ? 3 : 1;
      pieces.push_back({LabelPiece::kGraphics, at, at + 5 + columns * bytesPerColumn + 2});
    } else {
      std::size_t end = at;
      while (!(label.at(end) == 13 && label.at(end + 1) == 10))
        ++end;
      pieces.push_back({LabelPiece::kText, at, end + 2});
    }
    at = pieces.back().end;
  }
  EXPECT_EQ(at, label.size());
  return pieces;
}

/// What a printer needs after the first `taken` bytes of a label to be back in step: the rest
/// of a cut command, or the rest of a cut graphics header, the missing columns blank and the
/// line end, or the rest of a cut text line's line end.
inline Bytes resyncAfter(const Bytes& label, std::size_t taken) {
  for (const LabelPiece& piece : readLabel(label)) {
    if (taken <= piece.begin || taken >= piece.end)
      continue;
    if (piece.kind == LabelPiece::kText)
      return taken + 1 == piece.end ? Bytes{10} : Bytes{13, 10};
    if (piece.kind == LabelPiece::kCommand)
      return Bytes(label.begin() + taken, label.begin() + piece.end);
    Bytes resync;
    std::size_t dataBegin = piece.begin + 5;
    if (taken < dataBegin)
      resync.assign(label.begin() + taken, label.begin() + dataBegin);
    std::size_t dataEnd = piece.end - 2;
    resync.insert(resync.end(), dataEnd - std::clamp(taken, dataBegin, dataEnd), 0);
    resync.insert(resync.end(), {13, 10});
    return resync;
  }
  return {};
}

inline void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

inline Bytes prefix(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + count);
}

/// The offset in a label of its `line`th graphics line (from 0).
inline std::size_t graphicsLineStart(const Bytes& label, int line) {
  int seen = 0;
  for (const LabelPiece& piece : readLabel(label)) {
    if (piece.kind == LabelPiece::kGraphics && seen++ == line)
      return piece.begin;
  }
  ADD_FAILURE() << "no graphics line " << line;
  return 0;
}

/// The offset in a label of the `byte`th data byte of its `line`th graphics line.
inline std::size_t insideGraphicsLine(const Bytes& label, int line, std::size_t byte) {
  return graphicsLineStart(label, line) + 5 + byte;
}

/// Reads `stream` as `count` labels and the closing ESC "2": each label whole, or first cut
/// after some bytes, brought back in step and then whole (`cuts` counts those). Gives what is
/// wrong, or nothing.
inline std::string misprintIn(const Bytes& stream, const Bytes& label, int count,
                              int* cuts = nullptr) {
  auto holds = [&](std::size_t at, const Bytes& bytes) {
    return at + bytes.size() <= stream.size() &&
           std::equal(bytes.begin(), bytes.end(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::size_t at = 0;
  int whole = 0;
  int cutsSeen = 0;
  while (whole < count) {
    if (holds(at, label)) {
      at += label.size();
      ++whole;
      continue;
    }
    std::size_t common = 0;
    while (common < label.size() && at + common < stream.size() &&
           stream[at + common] == label[common])
      ++common;
    bool cut = false;
    for (std::size_t taken = common; taken > 0 && !cut; --taken) {
      const Bytes resync = testing_support::resyncAfter(label, taken);
      cut = holds(at + taken, resync) && holds(at + taken + resync.size(), label);
      if (cut)
        at += taken + resync.size();
    }
    if (!cut) {
      return "label " + std::to_string(whole + 1) + " at byte " + std::to_string(at) + " of " +
             std::to_string(stream.size()) +
             " is neither whole nor cut and brought back in step before it";
    }
    ++cutsSeen;
  }
  if (cuts != nullptr)
    *cuts = cutsSeen;
  if (!(at + 2 == stream.size() && holds(at, Bytes{27, '2'})))
    return "after the last label at byte " + std::to_string(at) + " of " +
           std::to_string(stream.size()) + " comes something else than ESC 2 alone";
  return "";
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
