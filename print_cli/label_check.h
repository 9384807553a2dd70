#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "code39/symbology_tables.h"
#include "menus/label_settings.h"
#include "platform/carriage.h"
#include "platform/refusal.h"
#include "symbols/symbol_encoding.h"

namespace print_cli {

/// The symbol of every label of a run: Code 39 as bclbl prints it, Code 39 Full ASCII, Code
/// 128 (or GS1-128) or QR Code.
enum class Symbology { kCode39, kCode39FullAscii, kCode128, kQrCode };

/// The settings of a run, as the four menus and the text-line field would give them.
struct RunSettings {
  menus::LabelSettings labelSettings{.printerKind = menus::PrinterKind::kTwentyFourPin,
                                     .textLineChoice = menus::TextLineChoice::kNoTextLine,
                                     .checkMethod = menus::CheckCharacterMethod::kNone,
                                     .barCodeSize = 1};
  /// The text line of every label that names none of its own (UTF-8); empty: none.
  std::string textLine;
  /// Labels of each message that names no count of its own.
  int labelCount = 1;
  Symbology symbology = Symbology::kCode39;
  /// Code 128 as GS1-128.
  bool gs1 = false;
  symbols::QrErrorCorrection qrErrorCorrection = symbols::QrErrorCorrection::kMedium;
  /// How far the printer prints, in tenths of an inch (platform/carriage.h).
  int carriageTenths = platform::kNarrowCarriageTenths;
  /// The stock's pitch in units of ESC "J" n (printer/stock_pitch.h), not necessarily whole; 0
  /// without --pitch. A QR Code's label is as tall as its symbol, so each is held to it, and fed
  /// on to it, on its own.
  double pitchUnits = 0;
};

/// One message as a source gives it: UTF-8 texts, not yet checked.
struct LabelRequest {
  std::string message;
  /// The message's own text line and count; none where the run's settings hold.
  std::optional<std::string> textLine{};
  std::optional<std::string> labelCount{};
};

/// A message as bclbl's entry screen, check-character step and label count take it: the
/// `BarCodeMessage` (check character included) and `TextLine` in code page 437. For the other
/// symbologies the message is the readable line, as it was given.
struct CheckedLabel {
  std::string barCodeMessage;
  std::string textLine;
  int labelCount = 1;
  /// The element sequence of a Code 39 symbol (Full ASCII too), built by the check; empty for
  /// a label without a bar code.
  std::string elementSequence{};
  /// The modules of a symbol of another symbology, built by the check.
  std::optional<symbols::SymbolModules> modules{};
};

inline constexpr int kLargestLabelCount = 999;

/// Checks a request as the entry screen would take it typed, and as the print job would take
/// it, into `label`, whose memory is used again; refused with the words that say what is wrong
/// with it, and `label` then holds nothing of use.
std::optional<platform::Refusal> checkLabel(const code39::SymbologyTables& tables,
                                            const RunSettings& settings,
                                            const LabelRequest& request, CheckedLabel& label);

/// Builds again the symbol of a label that the check took, from its message: what printing
/// needs of it besides what was kept of the label.
void rebuildSymbol(const code39::SymbologyTables& tables, const RunSettings& settings,
                   CheckedLabel& label);
/// Dot columns of a checked label's symbol at `size` on the run's printer; 0 for a label
/// without a bar code.
int symbolColumns(const RunSettings& settings, const CheckedLabel& label, menus::BarCodeSize size);

/// Whether `checkLabel` refused a message or text line for bytes that are not UTF-8.
bool isNotUtf8Refusal(const platform::Refusal& refusal);

/// A text line given for the whole run, checked as the text-line field takes it.
std::optional<platform::Refusal> textLineFault(std::string_view textLine);

/// A label count as written, 1 to 999; none when it is not one.
std::optional<int> parseLabelCount(std::string_view text);

}  // namespace print_cli
