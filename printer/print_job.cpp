/*
 * Turns a message, a text line and a label count into the escape commands, text lines and
 * bit-image lines of a print job, and has them sent. startPrintJob checks the label's height
 * against the stock, lets printJobFor translate the message and build the job, has feedToPitch
 * adjust it where the stock has a pitch, and then calls sendPrintJob. The building is
 * PrintJobBuilder's: its constructor fixes the element widths, and build chooses between the
 * text-only and the bar-code layout. Both layouts overwrite all fields of the job they are given,
 * so one job's memory can serve the next.
 */
#include "printer/print_job.h"

#include <algorithm>
#include <cstring>

#include "code39/symbol_text.h"
#include "platform/failure.h"
#include "printer/job_sender.h"
#include "printer/stock_pitch.h"

namespace printer {

namespace {

// Location numbers of the steps before the first byte is sent.
constexpr std::int32_t kBuildingSymbolText = 501;
constexpr std::int32_t kCheckingMessage = 502;
constexpr std::int32_t kBuildingLabel = 503;

constexpr std::uint8_t kBar = 255;
constexpr std::uint8_t kSpace = 0;

// The digits of an element sequence are "0" and "1", which differ in their lowest bit.
std::size_t wideIf(char digit) {
  return static_cast<std::size_t>(digit & 1);
}

// The lowest bit of each byte of a word: eight digits' "wide" at once.
constexpr std::uint64_t kLowBits = 0x0101010101010101;

// A text-only label sends no spacing command of its own, so the opening's ESC "2" holds for the
// whole job and the closing stays empty. labelAdvance relies on the six lines added here: a change
// in their number has to be made there too.
void buildTextOnlyJob(PrintJob& job, std::string_view barCodeMessage, std::string_view textLine,
                      std::int16_t labelCount) {
  platform::setLocationNumber(kBuildingLabel);
  job.opening.assign({kEscape, kSixthInchSpacing});
  job.label.clear();
  // Last bytes left by an earlier job would otherwise replace those of this job's labels.
  job.lastByteOfEachLabel.clear();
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

PrintJobBuilder::PrintJobBuilder(const menus::LabelSettings& settings)
    : settings_(settings), constants_(printerKindConstants(settings.printerKind)) {
  // Without bar codes the widths stay zero, which does no harm because build takes the text-only
  // path on the same test and draws nothing.
  if (!menus::hasBarCodes(settings.barCodeSize))
    return;
  profile_ = barCodeSizeProfile(settings.barCodeSize, settings.printerKind);
  const auto bytes = [&](int columns) {
    return static_cast<std::size_t>(columns * constants_.bytesPerColumn);
  };
  // Widths are in bytes, not columns: size 1 on 24 pins gives bars of 1 * 3 = 3 and 3 * 3 = 9
  // bytes, and spaces of (1 + 1) * 3 = 6 and (3 + 1) * 3 = 12.
  widths_[0][0] = bytes(profile_.narrowColumns);
  widths_[0][1] = bytes(profile_.wideColumns);
  widths_[1][0] = bytes(profile_.narrowColumns + profile_.spaceExtraColumns);
  widths_[1][1] = bytes(profile_.wideColumns + profile_.spaceExtraColumns);
}

// Elements alternate from a bar, which `digits` begins with.
std::uint8_t* PrintJobBuilder::drawElements(std::uint8_t* data, std::string_view digits) const {
  for (std::size_t index = 0; index < digits.size(); ++index) {
    const std::size_t space = index % 2;
    const std::size_t width = widths_[space][wideIf(digits[index])];
    std::memset(data, space ? kSpace : kBar, width);
    data += width;
  }
  // One past the last byte drawn, where the caller goes on with the line end.
  return data;
}

// Draws a pattern the first time it is asked for and answers from drawnBytes_ afterwards. Ten
// digits must be readable at `digits`. The span returned points into drawnBytes_, which a later
// call may reallocate, so it has to be copied out before the next call.
std::span<const std::uint8_t> PrintJobBuilder::drawnCharacter(const char* digits) {
  // The lowest bits of eight bytes, gathered by the multiplication into its top byte, and two
  // more.
  constexpr std::uint64_t kGather = 0x0102040810204080;
  std::uint64_t firstEight;
  std::memcpy(&firstEight, digits, sizeof firstEight);
  // On a little-endian machine digit i becomes bit i: "0100000001" gives 2 + 512 = 514. No two
  // products of the multiplication meet in one bit, so no carry can spoil the key.
  const std::size_t key = static_cast<std::size_t>(((firstEight & kLowBits) * kGather) >> 56) |
                          wideIf(digits[8]) << 8 | wideIf(digits[9]) << 9;
  Drawn& drawn = drawn_[key];
  // Each element is at least one byte wide, so a drawn pattern never has size 0 and the value can
  // stand for "not drawn yet".
  if (drawn.size == 0) {
    const std::size_t begin = drawnBytes_.size();
    std::size_t size = 0;
    for (std::size_t index = 0; index < code39::kPatternLength; ++index)
      size += widths_[index % 2][wideIf(digits[index])];
    drawnBytes_.resize(begin + size);
    drawElements(drawnBytes_.data() + begin, {digits, code39::kPatternLength});
    // An offset is kept instead of a pointer, since the next resize may move the bytes.
    drawn = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(size)};
  }
  return {drawnBytes_.data() + drawn.begin, drawn.size};
}

// One graphics line of the symbol, header and line end included, into `line`; the same for
// every pass.
void PrintJobBuilder::writeGraphicsLine(std::span<std::uint8_t> line,
                                        std::string_view elementSequence, int columnCount) {
  line[0] = kEscape;
  line[1] = kBitImage;
  line[2] = constants_.graphicsMode;
  // The count goes out low byte first: 273 columns are 17 and 1, as 1 * 256 + 17 = 273.
  line[3] = static_cast<std::uint8_t>(columnCount % 256);
  line[4] = static_cast<std::uint8_t>(columnCount / 256);
  std::uint8_t* data = line.data() + kGraphicsHeaderSize;
  std::size_t index = 0;
  for (; index + code39::kPatternLength <= elementSequence.size();
       index += code39::kPatternLength) {
    const std::span<const std::uint8_t> drawn = drawnCharacter(elementSequence.data() + index);
    std::memcpy(data, drawn.data(), drawn.size());
    data += drawn.size();
  }
  // Fewer than ten elements can be left, and none when the sequence is whole characters. `index`
  // is a multiple of ten and therefore even, so the rest begins with a bar as drawElements needs.
  data = drawElements(data, elementSequence.substr(index));
  *data++ = kCarriageReturn;
  *data = kLineFeed;
}

void PrintJobBuilder::buildBarCodeJob(PrintJob& job, std::string_view elementSequence,
                                      int columnCount, std::string_view barCodeMessage,
                                      std::string_view textLine, std::int16_t labelCount) {
  platform::setLocationNumber(kBuildingLabel);
  // The channel never wraps lines, so turning line wrapping off needs no byte.
  const std::size_t graphicsLineSize =
      kGraphicsHeaderSize +
      static_cast<std::size_t>(columnCount) * static_cast<std::size_t>(constants_.bytesPerColumn) +
      2;

  // No opening is needed, as each label sets the spacing for its own lines.
  job.opening.clear();
  job.label.clear();
  job.lastByteOfEachLabel.clear();
  // Four commands, three text lines and the graphics lines.
  job.label.reserve(4 * 3 + textLine.size() + 2 + 1 + 2 + barCodeMessage.size() + 2 +
                        static_cast<std::size_t>(profile_.passCount) * graphicsLineSize,
                    4 + 3 + static_cast<std::size_t>(profile_.passCount));
  // A spacing command governs the line ends that follow it, so each one has to stand before the
  // lines it is meant for.
  job.label.addCommand({kEscape, kLineSpacing, constants_.spacingAfterTextLine});
  job.label.addTextLine(textLine);
  job.label.addCommand({kEscape, kLineSpacing, constants_.spacingBetweenPasses});
  writeGraphicsLine(job.label.addGraphicsLine(graphicsLineSize), elementSequence, columnCount);
  // Copies the piece added last, so the graphics line must be completely filled by now and nothing
  // may be added in between. Five passes are the line above and four copies.
  job.label.repeatLastPiece(profile_.passCount - 1);
  finishBarCodeJob(job, constants_, barCodeMessage, labelCount);
}

// An empty text line is replaced by two spaces before either layout sees it, so buildBarCodeJob
// counts the substitute in its reservation.
void PrintJobBuilder::build(PrintJob& job, std::string_view elementSequence,
                            std::string_view barCodeMessage, std::string_view textLine,
                            std::int16_t labelCount) {
  // The line above the symbol, or the first line of a text-only label, always goes out.
  const std::string_view lineAbove = textLine.empty() ? std::string_view("  ") : textLine;
  if (!menus::hasBarCodes(settings_.barCodeSize))
    return buildTextOnlyJob(job, barCodeMessage, lineAbove, labelCount);
  buildBarCodeJob(job, elementSequence, columnCount(elementSequence, profile_), barCodeMessage,
                  lineAbove, labelCount);
}

// Appends to a label that already holds the text line and the symbol, and clears nothing. The ESC
// "2" of the closing undoes the spacing that the last label leaves set.
void finishBarCodeJob(PrintJob& job, const PrinterKindConstants& constants,
                      std::string_view readableLine, std::int16_t labelCount) {
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingAfterLastPass});
  job.label.addTextLine(" ");
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingAfterReadableLine});
  job.label.addTextLine(readableLine);
  job.labelCount = labelCount;
  job.closing.assign({kEscape, kSixthInchSpacing});
}

int feedUnitsPerInch(menus::PrinterKind kind) {
  return kind == menus::PrinterKind::kTwentyFourPin ? 180 : 216;
}

// Adds up the spacings in force at each line end of a label, and so must match what the builder
// writes. Size 1 on 9 pins: 28 + 5 * 22 + 4 + 74 = 216 units, one inch.
int labelAdvance(const menus::LabelSettings& settings) {
  // A text-only label is six lines of 1/6 inch.
  if (!menus::hasBarCodes(settings.barCodeSize))
    return feedUnitsPerInch(settings.printerKind);
  const PrinterKindConstants& constants = printerKindConstants(settings.printerKind);
  const BarCodeSizeProfile profile = barCodeSizeProfile(settings.barCodeSize, settings.printerKind);
  return constants.spacingAfterTextLine + profile.passCount * constants.spacingBetweenPasses +
         constants.spacingAfterLastPass + constants.spacingAfterReadableLine;
}

BarCodeSizeProfile barCodeSizeProfile(menus::BarCodeSize size, menus::PrinterKind kind) {
  // Sizes count from 1 and rows from 0, so size 4 reads row 3. The size must be 1 to 5; callers
  // here test hasBarCodes first.
  const BarCodeSizeRow& row = kBarCodeSizes[static_cast<std::size_t>(size - 1)];
  return {row.narrowColumns, row.wideColumns, row.spaceExtraColumns,
          kind == menus::PrinterKind::kTwentyFourPin ? row.passCountTwentyFourPin
                                                     : row.passCountNinePin};
}

const PrinterKindConstants& printerKindConstants(menus::PrinterKind kind) {
  return kind == menus::PrinterKind::kTwentyFourPin ? kTwentyFourPinConstants : kNinePinConstants;
}

// Must agree with the widths drawn, because the graphics line is sized by this count. A character
// of 7 narrow and 3 wide elements at size 1 takes 7 * 1 + 3 * 3 + 5 * 1 = 21 columns.
int columnCount(std::string_view elementSequence, const BarCodeSizeProfile& profile) {
  // "1" and "0" differ in their lowest bit, so the wide elements of eight digits at once are
  // the sum of the low bits of one word's bytes, which the multiplication gathers in its top
  // byte.
  std::size_t at = 0;
  int wide = 0;
  for (; at + sizeof(std::uint64_t) <= elementSequence.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t digits;
    std::memcpy(&digits, elementSequence.data() + at, sizeof digits);
    // The sum is at most 8, so it fits the top byte without overflow.
    wide += static_cast<int>(((digits & kLowBits) * kLowBits) >> 56);
  }
  for (; at < elementSequence.size(); ++at)
    wide += static_cast<int>(wideIf(elementSequence[at]));
  const int narrow = static_cast<int>(elementSequence.size()) - wide;
  // Spaces stand at the odd positions, so half the length rounded down is their number, even when
  // the sequence ends in a bar.
  return narrow * profile.narrowColumns + wide * profile.wideColumns +
         static_cast<int>(elementSequence.size() / 2) * profile.spaceExtraColumns;
}

void buildPrintJob(PrintJob& job, const menus::LabelSettings& settings,
                   std::string_view elementSequence, std::string_view barCodeMessage,
                   std::string_view textLine, std::int16_t labelCount) {
  PrintJobBuilder(settings).build(job, elementSequence, barCodeMessage, textLine, labelCount);
}

std::optional<PrintJob> printJobFor(const menus::LabelSettings& settings,
                                    const code39::SymbologyTables& tables,
                                    std::string_view barCodeMessage, std::string_view textLine,
                                    std::int16_t labelCount) {
  // The number is set before the step it belongs to and moves on with each step; building the
  // label sets the next.
  platform::setLocationNumber(kBuildingSymbolText);
  PrintJob job;
  if (!menus::hasBarCodes(settings.barCodeSize)) {
    // Returns before the message is checked, so a text-only label may hold characters that Code 39
    // lacks.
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

PrintJobOutcome startPrintJob(platform::Platform& machine, const ErrorTrap& trap,
                              const menus::LabelSettings& settings,
                              const code39::SymbologyTables& tables,
                              const std::string& barCodeMessage, const std::string& textLine,
                              std::int16_t labelCount) {
  // Has no pitch, so nothing is checked or fed on, and its label count is dropped on return.
  LabelStock unpitched;
  return startPrintJob(machine, trap, settings, tables, barCodeMessage, textLine, labelCount,
                       unpitched);
}

PrintJobOutcome startPrintJob(platform::Platform& machine, const ErrorTrap& trap,
                              const menus::LabelSettings& settings,
                              const code39::SymbologyTables& tables,
                              const std::string& barCodeMessage, const std::string& textLine,
                              std::int16_t labelCount, LabelStock& stock) {
  const int advance = labelAdvance(settings);
  const double pitchUnits = stock.pitchInches.value_or(0) * feedUnitsPerInch(settings.printerKind);
  // Comes before the message is looked at, so a label that is too tall is reported even if its
  // message is illegal as well.
  if (stock.pitchInches && !fitsPitch(advance, pitchUnits))
    return PrintJobOutcome::kTallerThanPitch;
  std::optional<PrintJob> job = printJobFor(settings, tables, barCodeMessage, textLine, labelCount);
  if (!job)
    return PrintJobOutcome::kIllegalCharacter;
  // Needs the count of labels before this job, so it has to run ahead of the addition below.
  if (stock.pitchInches)
    feedToPitch(*job, pitchUnits, advance, stock.labelsPrinted);
  sendPrintJob(machine, trap, *job, barCodeMessage);
  // Reached only when sending returns normally; an exception from it leaves the count as it was.
  stock.labelsPrinted += static_cast<std::uint64_t>(labelCount);
  return PrintJobOutcome::kDone;
}

}  // namespace printer
