#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "code39/symbology_tables.h"
#include "menus/label_settings.h"
#include "platform/failure.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

/// The error trap of a job that must not fail: the failure goes on out of the job, and so
/// fails the test.
inline void rethrowFailure(const platform::Failure& failure) {
  throw failure;
}

code39::SymbologyTables loadedTables();
menus::LabelSettings settingsFor(menus::PrinterKind kind, menus::BarCodeSize size);

void append(Bytes& bytes, std::initializer_list<int> values);
void append(Bytes& bytes, std::string_view text);
/// Appends runs of (count, byte), each count multiplied by `bytesPerColumn`.
void appendRuns(Bytes& bytes, std::initializer_list<std::pair<int, int>> runs, int bytesPerColumn);

/// One label of the message A at size 1 with an empty text line, byte for byte as the
/// printer manual's commands spell it out: 372 bytes on a 9-pin printer.
Bytes labelOfMessageA(menus::PrinterKind kind);

/// One command or line of an ESC/P stream as a printer reads it.
struct EscPItem {
  enum class Kind { kLineSpacing, kSixthInchSpacing, kGraphicsLine, kTextLine, kPaperFeed };
  Kind kind;
  /// n of ESC "3" n or ESC "J" n, or m of ESC "*" m.
  int value = 0;
  /// Dot columns of a graphics line.
  int columns = 0;
  /// The graphics data, or the text bytes without the line end.
  Bytes bytes;
};

/// Reads the stream the way the printer would: ESC "3" n, ESC "2", ESC "*" m nL nH with its
/// data and line end, ESC "J" n, text lines ending in CR LF. Anything else fails the test.
std::vector<EscPItem> readEscP(std::span<const std::uint8_t> stream);

/// Paper advance of the stream in line-spacing units: at each line end, the spacing last set
/// (ESC "3" n; only ESC "3" is counted, not ESC "2"), and n at each ESC "J" n.
int paperAdvance(const std::vector<EscPItem>& items);

}  // namespace testing_support
