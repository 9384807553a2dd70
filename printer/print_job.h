#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "code39/symbology_tables.h"
#include "menus/label_settings.h"
#include "platform/platform.h"
#include "printer/job_sender.h"

namespace printer {

/// Dot columns of a narrow and a wide element, columns added to every space, and the number
/// of graphics lines stacked to make the bar height.
struct BarCodeSizeProfile {
  int narrowColumns;
  int wideColumns;
  int spaceExtraColumns;
  int passCount;
};

/// One row of the size table: the profile with the pass count of each printer kind.
struct BarCodeSizeRow {
  int narrowColumns;
  int wideColumns;
  int spaceExtraColumns;
  int passCountNinePin;
  int passCountTwentyFourPin;
};

/// Bar code sizes 1 to 5.
inline constexpr std::array<BarCodeSizeRow, 5> kBarCodeSizes = {{
    {1, 3, 1, 5, 4},  // 1
    {1, 4, 2, 5, 4},  // 2
    {2, 5, 1, 5, 4},  // 3
    {2, 6, 2, 7, 7},  // 4
    {2, 8, 2, 8, 8},  // 5
}};

/// What the two printer kinds differ in: the bit-image mode, bytes per dot column, and the
/// ESC "3" n line spacings of a label (units of 1/216 inch on 9 pins, 1/180 on 24).
struct PrinterKindConstants {
  std::uint8_t graphicsMode;
  int bytesPerColumn;
  std::uint8_t spacingAfterTextLine;
  std::uint8_t spacingBetweenPasses;
  std::uint8_t spacingAfterLastPass;
  std::uint8_t spacingAfterReadableLine;
};

inline constexpr PrinterKindConstants kNinePinConstants = {1, 1, 28, 22, 4, 74};
inline constexpr PrinterKindConstants kTwentyFourPinConstants = {33, 3, 28, 24, 4, 52};

/// The profile of bar code size 1 to 5 on the printer kind.
BarCodeSizeProfile barCodeSizeProfile(menus::BarCodeSize size, menus::PrinterKind kind);
const PrinterKindConstants& printerKindConstants(menus::PrinterKind kind);

/// What follows the symbol on every bar-code label: a single space and the readable line,
/// each after its line spacing; and the job's closing ESC "2".
void finishBarCodeJob(PrintJob& job, const PrinterKindConstants& constants,
                      std::string_view readableLine, std::int16_t labelCount);

/// Dot columns of one graphics line of the symbol.
int columnCount(std::string_view elementSequence, const BarCodeSizeProfile& profile);

/// Units an inch of ESC "3" n and ESC "J" n: 1/216 inch on 9 pins, 1/180 on 24.
int feedUnitsPerInch(menus::PrinterKind kind);

/// How far a label of a Code 39 or text-only job feeds the paper, in those units.
int labelAdvance(const menus::LabelSettings& settings);

/// Dot columns an inch of both bit-image modes: ESC "*" 1 (8-dot double density) and ESC "*"
/// 33 (24-dot double density) print 120 an inch alike.
inline constexpr int kGraphicsColumnsPerInch = 120;

/// Done; a message that Code 39 cannot encode; a label taller than the stock's pitch, which
/// would print over the next. Nothing is sent but for done.
enum class PrintJobOutcome { kDone, kIllegalCharacter, kTallerThanPitch };

/// The continuous label stock that the jobs of one run of bclbl print on, one label after
/// another.
struct LabelStock {
  /// Its pitch in inches, each label being fed on to where the next one starts; none: each label
  /// is as long as its own lines, and the bytes are the labels' alone.
  std::optional<double> pitchInches;
  /// The labels printed on it so far, from where the operator put the stock.
  std::uint64_t labelsPrinted = 0;
};

/// The bytes that `startPrintJob` sends for a message; none when a bar-code job's message holds
/// a character that Code 39 cannot encode.
std::optional<PrintJob> printJobFor(const menus::LabelSettings& settings,
                                    const code39::SymbologyTables& tables,
                                    std::string_view barCodeMessage, std::string_view textLine,
                                    std::int16_t labelCount);

/// Builds the jobs of many labels one after another, with the settings it was made with. What
/// it drew of each character of a symbol is kept for the labels after it, since a run draws
/// the same few characters again and again.
class PrintJobBuilder {
 public:
  explicit PrintJobBuilder(const menus::LabelSettings& settings);

  /// Builds into `job` the job of `printJobFor` for a message whose element sequence is
  /// already built, in the memory `job` holds, so that a run of many jobs allocates nothing
  /// once its first few are built. The sequence is not read for a text-only job.
  void build(PrintJob& job, std::string_view elementSequence, std::string_view barCodeMessage,
             std::string_view textLine, std::int16_t labelCount);

  /// The bar-code job for a checked message; `textLine` is never empty here.
  void buildBarCodeJob(PrintJob& job, std::string_view elementSequence, int columnCount,
                       std::string_view barCodeMessage, std::string_view textLine,
                       std::int16_t labelCount);

 private:
  // Where the dot bytes of ten elements, a character and the gap after it, stand in
  // `drawnBytes_`; no bytes until they are first drawn.
  struct Drawn {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
  };

  void writeGraphicsLine(std::span<std::uint8_t> line, std::string_view elementSequence,
                         int columnCount);
  std::span<const std::uint8_t> drawnCharacter(const char* digits);
  std::uint8_t* drawElements(std::uint8_t* data, std::string_view digits) const;

  menus::LabelSettings settings_;
  BarCodeSizeProfile profile_{};
  const PrinterKindConstants& constants_;
  // Bytes of a narrow and a wide bar, and of a narrow and a wide space.
  std::size_t widths_[2][2]{};
  // By the ten digits as a ten-bit number.
  std::array<Drawn, 1024> drawn_{};
  std::vector<std::uint8_t> drawnBytes_;
};

/// `PrintJobBuilder::build` for one job.
void buildPrintJob(PrintJob& job, const menus::LabelSettings& settings,
                   std::string_view elementSequence, std::string_view barCodeMessage,
                   std::string_view textLine, std::int16_t labelCount);

/// The print job: `labelCount` labels of the text line, the symbol and the message, or of
/// the text line and the message alone for `kLabelsWithoutBarCodes`. A message that Code 39
/// cannot encode ends a bar-code job before any byte is sent. Printer failures go to `trap`;
/// on Retry the label that was being printed is printed again.
PrintJobOutcome startPrintJob(platform::Platform& machine, const ErrorTrap& trap,
                              const menus::LabelSettings& settings,
                              const code39::SymbologyTables& tables,
                              const std::string& barCodeMessage, const std::string& textLine,
                              std::int16_t labelCount);

/// `startPrintJob` on `stock`: with a pitch, a label taller than it ends the job before any
/// byte is sent, and otherwise each label is fed on to its place on the stock. The labels of a
/// job that is done count on the stock.
PrintJobOutcome startPrintJob(platform::Platform& machine, const ErrorTrap& trap,
                              const menus::LabelSettings& settings,
                              const code39::SymbologyTables& tables,
                              const std::string& barCodeMessage, const std::string& textLine,
                              std::int16_t labelCount, LabelStock& stock);

}  // namespace printer
