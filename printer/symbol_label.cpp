/*
 * Turns the light and dark modules of a symbol into the ESC/P bytes of one label. buildSymbolJob
 * writes the text line, then the symbol through one of two paths, and leaves the end of the label
 * to finishBarCodeJob. A bar code becomes a single graphics line that is repeated; a matrix symbol
 * becomes a stack of bands, each worked out dot row by dot row. The measuring functions share
 * symbolColumnCount and bandCount with the drawing code, so a change to either moves the drawn
 * symbol and its stated size together.
 */
#include "printer/symbol_label.h"

#include <algorithm>
#include <cstring>

#include "platform/failure.h"
#include "printer/print_job.h"

namespace printer {

namespace {

constexpr std::int32_t kBuildingLabel = 503;

// A band of a matrix symbol is the print head's height; the next one starts right under it
// (24/216 inch on 9 pins, 24/180 on 24).
constexpr std::uint8_t kSpacingBetweenBands = 24;

bool twentyFourPin(const menus::LabelSettings& settings) {
  return settings.printerKind == menus::PrinterKind::kTwentyFourPin;
}

// Sizes count from 1, so size 1 takes entry 0. The tables have five entries and nothing here
// checks the range: the size must be 1 to 5.
std::size_t sizeIndex(const menus::LabelSettings& settings) {
  return static_cast<std::size_t>(settings.barCodeSize - 1);
}

int dotsPerModule(const symbols::SymbolModules& modules, const menus::LabelSettings& settings) {
  if (!modules.matrix)
    return kBarCodeModuleColumns[sizeIndex(settings)];
  return (twentyFourPin(settings) ? kMatrixModuleDotsTwentyFourPin
                                  : kMatrixModuleDotsNinePin)[sizeIndex(settings)];
}

int quietModules(const symbols::SymbolModules& modules) {
  return modules.matrix ? kMatrixQuietModules : kBarCodeQuietModules;
}

// ESC "*" m nL nH, for the caller to fill with the data and the line end.
std::uint8_t* writeGraphicsHeader(std::span<std::uint8_t> line, std::uint8_t mode, int columns) {
  line[0] = kEscape;
  line[1] = kBitImage;
  line[2] = mode;
  // The column count goes low byte first: 300 columns are sent as 44 and 1.
  line[3] = static_cast<std::uint8_t>(columns % 256);
  line[4] = static_cast<std::uint8_t>(columns / 256);
  return line.data() + kGraphicsHeaderSize;
}

void writeLineEnd(std::uint8_t* data) {
  data[0] = kCarriageReturn;
  data[1] = kLineFeed;
}

// The bar code's one graphics line: every pin of a column fires for a dark module.
void addBarCodeLine(LabelBytes& label, const symbols::SymbolModules& modules,
                    const menus::LabelSettings& settings, int columns) {
  const PrinterKindConstants& constants = printerKindConstants(settings.printerKind);
  const std::size_t bytesPerColumn = static_cast<std::size_t>(constants.bytesPerColumn);
  const std::size_t moduleBytes =
      static_cast<std::size_t>(dotsPerModule(modules, settings)) * bytesPerColumn;
  const std::size_t quietBytes = static_cast<std::size_t>(quietModules(modules)) * moduleBytes;
  // The pieces written below must add up to exactly this size. A symbol 4 modules wide at size 1
  // on 9 pins has 20 quiet bytes, 8 of modules and 20 quiet: 48 columns of one byte, between the
  // header and the two bytes of the line end.
  std::span<std::uint8_t> line = label.addGraphicsLine(
      kGraphicsHeaderSize + static_cast<std::size_t>(columns) * bytesPerColumn + 2);
  std::uint8_t* data = writeGraphicsHeader(line, constants.graphicsMode, columns);
  std::memset(data, 0, quietBytes);
  data += quietBytes;
  for (int column = 0; column < modules.width; ++column) {
    std::memset(data, modules.isDark(0, column) ? 0xFF : 0, moduleBytes);
    data += moduleBytes;
  }
  std::memset(data, 0, quietBytes);
  writeLineEnd(data + quietBytes);
}

// Graphics lines of a matrix symbol, quiet zones included.
int bandCount(const symbols::SymbolModules& modules, const menus::LabelSettings& settings) {
  const int pins = twentyFourPin(settings) ? 24 : 8;
  // Rounded up, so a last band only partly used is still sent. 21 rows at 2 dots on 9 pins make
  // (21 + 8) * 2 = 58 dot rows, which take 8 bands of 8.
  return ((modules.rows + 2 * kMatrixQuietModules) * dotsPerModule(modules, settings) + pins - 1) /
         pins;
}

// Graphics lines of the matrix, each as high as the head, from the top quiet zone down to the
// bottom one. The top pin of a column is the highest bit of its first byte.
void addMatrixBands(LabelBytes& label, const symbols::SymbolModules& modules,
                    const menus::LabelSettings& settings, int columns) {
  const int pins = twentyFourPin(settings) ? 24 : 8;
  const std::uint8_t mode = twentyFourPin(settings) ? kMatrixModeTwentyFourPin : kMatrixModeNinePin;
  const std::size_t bytesPerColumn = static_cast<std::size_t>(pins / 8);
  const int dots = dotsPerModule(modules, settings);
  const int quiet = quietModules(modules);
  for (int band = 0; band < bandCount(modules, settings); ++band) {
    const int top = band * pins;
    std::span<std::uint8_t> line = label.addGraphicsLine(
        kGraphicsHeaderSize + static_cast<std::size_t>(columns) * bytesPerColumn + 2);
    std::uint8_t* data = writeGraphicsHeader(line, mode, columns);
    // Light modules, quiet zones and pins below the symbol stay at this zero; the loops only add
    // dark dots.
    std::memset(data, 0, static_cast<std::size_t>(columns) * bytesPerColumn);
    for (int pin = 0; pin < pins; ++pin) {
      // The quiet zone is taken off after the division, while the dividend is not negative. At 2
      // dots, dot row 7 gives 7 / 2 - 4 = -1, still quiet; (7 - 8) / 2 would truncate to 0 and
      // draw row 0 too early.
      const int row = (top + pin) / dots - quiet;
      if (row < 0 || row >= modules.rows)
        continue;
      // On 24 pins, pin 20 is bit 0x08 of the column's third byte.
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (pin % 8));
      std::uint8_t* pinBytes = data + pin / 8;
      for (int column = 0; column < modules.width; ++column) {
        if (!modules.isDark(row, column))
          continue;
        const int firstDot = (quiet + column) * dots;
        for (int dot = firstDot; dot < firstDot + dots; ++dot)
          pinBytes[static_cast<std::size_t>(dot) * bytesPerColumn] |= bit;
      }
    }
    writeLineEnd(data + static_cast<std::size_t>(columns) * bytesPerColumn);
  }
}

}  // namespace

int symbolColumnCount(const symbols::SymbolModules& modules, const menus::LabelSettings& settings) {
  return (modules.width + 2 * quietModules(modules)) * dotsPerModule(modules, settings);
}

int symbolLabelAdvance(const symbols::SymbolModules& modules,
                       const menus::LabelSettings& settings) {
  if (!modules.matrix)
    return labelAdvance(settings);
  const PrinterKindConstants& constants = printerKindConstants(settings.printerKind);
  // Must match the line spacings the label is built with, since the feed to the stock's pitch is
  // worked out from it. A 21-row matrix at size 1 on 9 pins feeds 28 + 8 * 24 + 4 + 74 = 298
  // units.
  return constants.spacingAfterTextLine + bandCount(modules, settings) * kSpacingBetweenBands +
         constants.spacingAfterLastPass + constants.spacingAfterReadableLine;
}

int symbolWidthInGraphicsColumns(const symbols::SymbolModules& modules,
                                 const menus::LabelSettings& settings) {
  const int columns = symbolColumnCount(modules, settings);
  if (!modules.matrix)
    return columns;
  const int columnsPerInch =
      twentyFourPin(settings) ? kMatrixColumnsPerInchTwentyFourPin : kMatrixColumnsPerInchNinePin;
  // 20 columns at 72 an inch are 33.3 at 120, given as 34.
  return (columns * kGraphicsColumnsPerInch + columnsPerInch - 1) / columnsPerInch;
}

void buildSymbolJob(PrintJob& job, const menus::LabelSettings& settings,
                    const symbols::SymbolModules& modules, std::string_view readableLine,
                    std::string_view textLine, std::int16_t labelCount) {
  platform::setLocationNumber(kBuildingLabel);
  const PrinterKindConstants& constants = printerKindConstants(settings.printerKind);
  const int columns = symbolColumnCount(modules, settings);
  // A job used before may hold an earlier label and its feeds. As this clears them, feedToPitch
  // has to come after this call.
  job.opening.clear();
  job.label.clear();
  job.lastByteOfEachLabel.clear();
  job.label.addCommand({kEscape, kLineSpacing, constants.spacingAfterTextLine});
  // An empty text still prints a line, because its feed is counted in the label's advance.
  job.label.addTextLine(textLine.empty() ? std::string_view("  ") : textLine);
  if (modules.matrix) {
    job.label.addCommand({kEscape, kLineSpacing, kSpacingBetweenBands});
    addMatrixBands(job.label, modules, settings, columns);
  } else {
    job.label.addCommand({kEscape, kLineSpacing, constants.spacingBetweenPasses});
    addBarCodeLine(job.label, modules, settings, columns);
    // One pass is already in the label, hence one less here. The graphics line must still be the
    // last piece added, or something else would be repeated.
    job.label.repeatLastPiece(
        barCodeSizeProfile(settings.barCodeSize, settings.printerKind).passCount - 1);
  }
  finishBarCodeJob(job, constants, readableLine, labelCount);
}

}  // namespace printer
