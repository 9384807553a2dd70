#include "printer/print_job.h"

#include <algorithm>
#include <cstring>

#include "code39/symbol_text.h"
#include "platform/failure.h"
#include "printer/job_stream.h"

namespace printer {

namespace {

// Location numbers of the steps before the first byte is sent.
constexpr std::int32_t kBuildingSymbolText = 501;
constexpr std::int32_t kCheckingMessage = 502;
constexpr std::int32_t kBuildingLabel = 503;

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kLineSpacing = '3';
constexpr std::uint8_t kSixthInchSpacing = '2';
constexpr std::uint8_t kBitImage = '*';
constexpr std::uint8_t kBar = 255;
constexpr std::uint8_t kSpace = 0;
constexpr std::size_t kGraphicsHeaderSize = 5;

// The widest run of dot bytes, a wide space at size 5 on 24 pins (10 columns of 3 bytes), fits
// in one block of this many; a run is written as a whole block, the rest of which the next run
// overwrites.
constexpr std::size_t kRunBlock = 32;
constexpr std::array<std::uint8_t, kRunBlock> kBarBlock = [] {
  std::array<std::uint8_t, kRunBlock> block{};
  block.fill(kBar);
  return block;
}();
constexpr std::array<std::uint8_t, kRunBlock> kSpaceBlock{};

// One graphics line of the symbol, header and line end included, into `line`; the same for
// every pass.
void writeGraphicsLine(std::span<std::uint8_t> line, std::string_view elementSequence,
                       const BarCodeSizeProfile& profile, const PrinterKindConstants& constants,
                       int columnCount) {
  line[0] = kEscape;
  line[1] = kBitImage;
  line[2] = constants.graphicsMode;
  line[3] = static_cast<std::uint8_t>(columnCount % 256);
  line[4] = static_cast<std::uint8_t>(columnCount / 256);
  // Bytes of a narrow and a wide bar, and of a narrow and a wide space.
  const std::size_t widths[2][2] = {
      {static_cast<std::size_t>(profile.narrowColumns * constants.bytesPerColumn),
       static_cast<std::size_t>(profile.wideColumns * constants.bytesPerColumn)},
      {static_cast<std::size_t>((profile.narrowColumns + profile.spaceExtraColumns) *
                                constants.bytesPerColumn),
       static_cast<std::size_t>((profile.wideColumns + profile.spaceExtraColumns) *
                                constants.bytesPerColumn)}};
  std::uint8_t* data = line.data() + kGraphicsHeaderSize;
  const std::uint8_t* const dataEnd = line.data() + line.size() - 2;
  // Elements alternate from a bar; the first digit (index 0) is a bar. Whole blocks, two
  // at a time while both fit before the line end, then one at a time; the last few runs
  // exactly.
  std::size_t index = 0;
  for (; index + 1 < elementSequence.size() &&
         static_cast<std::size_t>(dataEnd - data) >= 2 * kRunBlock;
       index += 2) {
    std::memcpy(data, kBarBlock.data(), kRunBlock);
    data += widths[0][elementSequence[index] == '1' ? 1 : 0];
    std::memcpy(data, kSpaceBlock.data(), kRunBlock);
    data += widths[1][elementSequence[index + 1] == '1' ? 1 : 0];
  }
  for (; index < elementSequence.size() && static_cast<std::size_t>(dataEnd - data) >= kRunBlock;
       ++index) {
    const std::size_t space = index % 2;
    std::memcpy(data, space ? kSpaceBlock.data() : kBarBlock.data(), kRunBlock);
    data += widths[space][elementSequence[index] == '1' ? 1 : 0];
  }
  for (; index < elementSequence.size(); ++index) {
    const std::size_t space = index % 2;
    const std::size_t width = widths[space][elementSequence[index] == '1' ? 1 : 0];
    std::memset(data, space ? kSpace : kBar, width);
    data += width;
  }
  *data++ = kCarriageReturn;
  *data = kLineFeed;
}

void buildBarCodeJob(PrintJob& job, const menus::LabelSettings& settings,
                     std::string_view elementSequence, int columnCount,
                     std::string_view barCodeMessage, std::string_view textLine,
                     std::int16_t labelCount) {
  platform::setLocationNumber(kBuildingLabel);
  // The channel never wraps lines, so turning line wrapping off needs no byte.
  const BarCodeSizeProfile profile = barCodeSizeProfile(settings.barCodeSize, settings.printerKind);
  const PrinterKindConstants& constants = printerKindConstants(settings.printerKind);
  const std::size_t graphicsLineSize =
      kGraphicsHeaderSize +
      static_cast<std::size_t>(columnCount) * static_cast<std::size_t>(constants.bytesPerColumn) +
      2;

  job.opening.clear();
  job.label.clear();
  // Four commands, three text lines and the graphics lines.
  job.label.reserve(4 * 3 + textLine.size() + 2 + 1 + 2 + barCodeMessage.size() + 2 +
                        static_cast<std::size_t>(profile.passCount) * graphicsLineSize,
                    4 + 3 + static_cast<std::size_t>(profile.passCount));
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingAfterTextLine});
  job.label.addTextLine(textLine);
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingBetweenPasses});
  writeGraphicsLine(job.label.addGraphicsLine(graphicsLineSize), elementSequence, profile,
                    constants, columnCount);
  job.label.repeatLastPiece(profile.passCount - 1);
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingAfterLastPass});
  job.label.addTextLine(" ");
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingAfterReadableLine});
  job.label.addTextLine(barCodeMessage);
  job.labelCount = labelCount;
  job.closing.assign({kEscape, kSixthInchSpacing});
}

void buildTextOnlyJob(PrintJob& job, std::string_view barCodeMessage, std::string_view textLine,
                      std::int16_t labelCount) {
  platform::setLocationNumber(kBuildingLabel);
  job.opening.assign({kEscape, kSixthInchSpacing});
  job.label.clear();
  job.label.addTextLine(textLine);
  job.label.addTextLine(" ");
  job.label.addTextLine(" ");
  job.label.addTextLine(barCodeMessage);
  job.label.addTextLine(" ");
  job.label.addTextLine(" ");
  job.labelCount = labelCount;
  job.closing.clear();
}

}  // namespace

BarCodeSizeProfile barCodeSizeProfile(menus::BarCodeSize size, menus::PrinterKind kind) {
  const BarCodeSizeRow& row = kBarCodeSizes[static_cast<std::size_t>(size - 1)];
  return {row.narrowColumns, row.wideColumns, row.spaceExtraColumns,
          kind == menus::PrinterKind::kTwentyFourPin ? row.passCountTwentyFourPin
                                                     : row.passCountNinePin};
}

const PrinterKindConstants& printerKindConstants(menus::PrinterKind kind) {
  return kind == menus::PrinterKind::kTwentyFourPin ? kTwentyFourPinConstants : kNinePinConstants;
}

int columnCount(std::string_view elementSequence, const BarCodeSizeProfile& profile) {
  // "1" and "0" differ in their lowest bit, so the wide elements of eight digits at once are
  // the sum of the low bits of one word's bytes, which the multiplication gathers in its top
  // byte.
  constexpr std::uint64_t kLowBits = 0x0101010101010101;
  std::size_t at = 0;
  int wide = 0;
  for (; at + sizeof(std::uint64_t) <= elementSequence.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t digits;
    std::memcpy(&digits, elementSequence.data() + at, sizeof digits);
    wide += static_cast<int>(((digits & kLowBits) * kLowBits) >> 56);
  }
  for (; at < elementSequence.size(); ++at)
    wide += elementSequence[at] == '1' ? 1 : 0;
  const int narrow = static_cast<int>(elementSequence.size()) - wide;
  return narrow * profile.narrowColumns + wide * profile.wideColumns +
         static_cast<int>(elementSequence.size() / 2) * profile.spaceExtraColumns;
}

void buildPrintJob(PrintJob& job, const menus::LabelSettings& settings,
                   std::string_view elementSequence, std::string_view barCodeMessage,
                   std::string_view textLine, std::int16_t labelCount) {
  // The line above the symbol, or the first line of a text-only label, always goes out.
  const std::string_view lineAbove = textLine.empty() ? std::string_view("  ") : textLine;
  if (settings.barCodeSize > 5)
    return buildTextOnlyJob(job, barCodeMessage, lineAbove, labelCount);
  const BarCodeSizeProfile profile = barCodeSizeProfile(settings.barCodeSize, settings.printerKind);
  buildBarCodeJob(job, settings, elementSequence, columnCount(elementSequence, profile),
                  barCodeMessage, lineAbove, labelCount);
}

std::optional<PrintJob> printJobFor(const menus::LabelSettings& settings,
                                    const code39::SymbologyTables& tables,
                                    std::string_view barCodeMessage, std::string_view textLine,
                                    std::int16_t labelCount) {
  platform::setLocationNumber(kBuildingSymbolText);
  PrintJob job;
  if (settings.barCodeSize > 5) {
    buildPrintJob(job, settings, {}, barCodeMessage, textLine, labelCount);
    return job;
  }
  const std::string symbolText = code39::buildSymbolText(barCodeMessage);
  platform::setLocationNumber(kCheckingMessage);
  std::optional<std::string> elementSequence = code39::buildElementSequence(tables, symbolText);
  if (!elementSequence)
    return std::nullopt;
  buildPrintJob(job, settings, *elementSequence, barCodeMessage, textLine, labelCount);
  return job;
}

void printBarCodeLabels(platform::Platform& machine, const ErrorTrap& trap,
                        const menus::LabelSettings& settings, std::string_view elementSequence,
                        int columnCount, std::string_view barCodeMessage, std::string_view textLine,
                        std::int16_t labelCount) {
  PrintJob job;
  buildBarCodeJob(job, settings, elementSequence, columnCount, barCodeMessage, textLine,
                  labelCount);
  sendPrintJob(machine, trap, job, barCodeMessage);
}

void printTextOnlyLabels(platform::Platform& machine, const ErrorTrap& trap,
                         std::string_view barCodeMessage, std::string_view textLine,
                         std::int16_t labelCount) {
  PrintJob job;
  buildTextOnlyJob(job, barCodeMessage, textLine, labelCount);
  sendPrintJob(machine, trap, job, barCodeMessage);
}

PrintJobOutcome startPrintJob(platform::Platform& machine, const ErrorTrap& trap,
                              const menus::LabelSettings& settings,
                              const code39::SymbologyTables& tables,
                              const std::string& barCodeMessage, const std::string& textLine,
                              std::int16_t labelCount) {
  std::optional<PrintJob> job = printJobFor(settings, tables, barCodeMessage, textLine, labelCount);
  if (!job)
    return PrintJobOutcome::kIllegalCharacter;
  sendPrintJob(machine, trap, *job, barCodeMessage);
  return PrintJobOutcome::kDone;
}

}  // namespace printer
