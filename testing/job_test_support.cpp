/*
 * Builds inputs and expected bytes for print-job tests and takes printed streams apart again. The
 * append helpers grow a vector in place, and labelOfMessageA uses them to spell out a label
 * without calling any printing code. In the other direction, readEscP turns a stream into items,
 * from which paperAdvance sums the paper movement.
 */
#include "testing/job_test_support.h"

#include <gtest/gtest.h>

namespace testing_support {

code39::SymbologyTables loadedTables() {
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  return tables;
}

menus::LabelSettings settingsFor(menus::PrinterKind kind, menus::BarCodeSize size) {
  menus::LabelSettings settings;
  settings.printerKind = kind;
  settings.barCodeSize = size;
  return settings;
}

void append(Bytes& bytes, std::initializer_list<int> values) {
  for (int value : values)
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void append(Bytes& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void appendRuns(Bytes& bytes, std::initializer_list<std::pair<int, int>> runs, int bytesPerColumn) {
  for (auto [count, value] : runs) {
    // One value fills all bytes of a column, which suits full-height bars and blanks: {3, 255} at
    // 3 bytes per column adds 9 bytes of 255.
    bytes.insert(bytes.end(), static_cast<std::size_t>(count * bytesPerColumn),
                 static_cast<std::uint8_t>(value));
  }
}

Bytes labelOfMessageA(menus::PrinterKind kind) {
  const bool twentyFourPin = kind == menus::PrinterKind::kTwentyFourPin;
  const int bytesPerColumn = twentyFourPin ? 3 : 1;
  Bytes label;
  append(label, {27, 51, 28, 32, 32, 13, 10});
  append(label, {27, 51, twentyFourPin ? 24 : 22});
  for (int pass = 0; pass < (twentyFourPin ? 4 : 5); ++pass) {
    // The 63 columns, low byte first, are three characters of 21 each. With the 5 header bytes and
    // the line end, a 9-pin pass takes 70 bytes, a 24-pin one 5 + 189 + 2 = 196.
    append(label, {27, 42, twentyFourPin ? 33 : 1, 63, 0});
    // "*": narrow bar, wide space, narrow bar, narrow space, wide bar, narrow space, wide bar,
    // narrow space, narrow bar, gap; at size 1 bars are 1 or 3 columns, spaces 2 or 4.
    appendRuns(
        label,
        {{1, 255}, {4, 0}, {1, 255}, {2, 0}, {3, 255}, {2, 0}, {3, 255}, {2, 0}, {1, 255}, {2, 0}},
        bytesPerColumn);
    // "A", 1000010010.
    appendRuns(
        label,
        {{3, 255}, {2, 0}, {1, 255}, {2, 0}, {1, 255}, {4, 0}, {1, 255}, {2, 0}, {3, 255}, {2, 0}},
        bytesPerColumn);
    appendRuns(
        label,
        {{1, 255}, {4, 0}, {1, 255}, {2, 0}, {3, 255}, {2, 0}, {3, 255}, {2, 0}, {1, 255}, {2, 0}},
        bytesPerColumn);
    append(label, {13, 10});
  }
  append(label, {27, 51, 4, 32, 13, 10});
  append(label, {27, 51, twentyFourPin ? 52 : 74, 65, 13, 10});
  return label;
}

std::vector<EscPItem> readEscP(std::span<const std::uint8_t> stream) {
  std::vector<EscPItem> items;
  std::size_t at = 0;
  auto has = [&](std::size_t count) { return at + count <= stream.size(); };
  while (at < stream.size()) {
    if (stream[at] == 27) {
      if (has(3) && stream[at + 1] == '3') {
        items.push_back({EscPItem::Kind::kLineSpacing, stream[at + 2], 0, {}});
        at += 3;
      } else if (has(3) && stream[at + 1] == 'J') {
        items.push_back({EscPItem::Kind::kPaperFeed, stream[at + 2], 0, {}});
        at += 3;
      } else if (has(2) && stream[at + 1] == '2') {
        items.push_back({EscPItem::Kind::kSixthInchSpacing, 0, 0, {}});
        at += 2;
      } else if (has(5) && stream[at + 1] == '*' &&
                 (stream[at + 2] == 1 || stream[at + 2] == 5 || stream[at + 2] == 33 ||
                  stream[at + 2] == 39)) {
        // Modes 1 and 5 are 8 dots high, 33 and 39 are 24.
        int mode = stream[at + 2];
        int columns = stream[at + 3] + 256 * stream[at + 4];
        // The data is measured by this length, not searched for an end, because dot bytes may be
        // 27 or 13 too. For 63 columns mode 1 takes 63 bytes, mode 33 takes 189.
        std::size_t dataSize = static_cast<std::size_t>(columns) * (mode >= 32 ? 3 : 1);
        at += 5;
        if (!has(dataSize + 2) || stream[at + dataSize] != 13 || stream[at + dataSize + 1] != 10) {
          // ADD_FAILURE marks the test failed without ending it, so the return is what stops the
          // reading; the caller gets the items read so far.
          ADD_FAILURE() << "graphics line without its data and line end at byte " << at;
          return items;
        }
        items.push_back({EscPItem::Kind::kGraphicsLine, mode, columns,
                         Bytes(stream.begin() + at, stream.begin() + at + dataSize)});
        at += dataSize + 2;
      } else {
        ADD_FAILURE() << "unknown escape command at byte " << at;
        return items;
      }
      continue;
    }
    std::size_t end = at;
    while (end < stream.size() && stream[end] != 13 && stream[end] != 27)
      ++end;
    // The bound on end + 1 comes first since a CR may be the last byte. Text that runs into an ESC
    // before its CR fails here as well.
    if (!(end + 1 < stream.size() && stream[end] == 13 && stream[end + 1] == 10)) {
      ADD_FAILURE() << "text without a line end at byte " << at;
      return items;
    }
    items.push_back(
        {EscPItem::Kind::kTextLine, 0, 0, Bytes(stream.begin() + at, stream.begin() + end)});
    at = end + 2;
  }
  return items;
}

// For labelOfMessageA this gives 28 + 5 * 22 + 4 + 74 = 216 on a 9-pin printer and 28 + 4 * 24 + 4
// + 52 = 180 on a 24-pin one. Lines before the first ESC "3" add 0.
int paperAdvance(const std::vector<EscPItem>& items) {
  int spacing = 0;
  int advance = 0;
  for (const EscPItem& item : items) {
    if (item.kind == EscPItem::Kind::kLineSpacing)
      spacing = item.value;
    if (item.kind == EscPItem::Kind::kGraphicsLine || item.kind == EscPItem::Kind::kTextLine) {
      advance += spacing;
    }
    if (item.kind == EscPItem::Kind::kPaperFeed)
      advance += item.value;
  }
  return advance;
}

}  // namespace testing_support
