#pragma once

namespace menus {

enum class PrinterKind { kNinePin = 1, kTwentyFourPin = 2 };
enum class TextLineChoice { kPrintTextLine = 1, kNoTextLine = 2 };
enum class CheckCharacterMethod { kNone = 1, kModulus43 = 2, kWeightedModulus43 = 3 };

/// Bar code size 1 to 5, or `kLabelsWithoutBarCodes`.
using BarCodeSize = int;
inline constexpr BarCodeSize kLabelsWithoutBarCodes = 6;

/// Whether labels of `size` carry a symbol: every size past 5 means labels without bar codes.
constexpr bool hasBarCodes(BarCodeSize size) {
  return size <= 5;
}

/// The four menu choices. A field keeps its value until its menu is accepted again.
struct LabelSettings {
  PrinterKind printerKind = PrinterKind::kNinePin;
  TextLineChoice textLineChoice = TextLineChoice::kPrintTextLine;
  CheckCharacterMethod checkMethod = CheckCharacterMethod::kNone;
  BarCodeSize barCodeSize = 1;
};

}  // namespace menus
