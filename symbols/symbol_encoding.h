#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace symbols {

/// The symbologies that the library encodes for us.
enum class Symbology { kCode128, kQrCode };

/// QR Code's four error-correction levels, as the symbology names them.
enum class QrErrorCorrection { kLow = 1, kMedium = 2, kQuartile = 3, kHigh = 4 };

/// What is to be encoded besides the message.
struct SymbolRequest {
  Symbology symbology = Symbology::kCode128;
  /// Code 128 as GS1-128: the message gives its Application Identifiers in parentheses.
  bool gs1 = false;
  QrErrorCorrection qrErrorCorrection = QrErrorCorrection::kMedium;
};

/// The modules of a symbol, row by row from the top, without its quiet zones: a bar code is
/// one row, a matrix symbol as many as it is high.
struct SymbolModules {
  int width = 0;
  int rows = 0;
  bool matrix = false;
  /// `rows` × `width` values, 1 for a dark module.
  std::vector<std::uint8_t> dark;

  bool isDark(int row, int column) const {
    return dark[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(column)] != 0;
  }
};

/// The symbol of `message` (UTF-8), checked as its symbology demands; otherwise the library's
/// words for what is wrong with the message.
std::variant<SymbolModules, std::string> encodeSymbol(const SymbolRequest& request,
                                                      std::string_view message);

}  // namespace symbols
