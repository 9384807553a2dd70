#include "symbols/symbol_encoding.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace symbols {

namespace {

// The library keeps a symbol's modules as bits, row by row.
bool moduleIsSet(const zint_symbol& symbol, int row, int column) {
  return (symbol.encoded_data[row][column / 8] >> (column % 8)) & 1;
}

// The library's words without its "Error 261: " in front.
std::string reasonOf(const zint_symbol& symbol) {
  std::string_view words = symbol.errtxt;
  const std::size_t colon = words.find(": ");
  if ((words.starts_with("Error ") || words.starts_with("Warning ")) &&
      colon != std::string_view::npos)
    words.remove_prefix(colon + 2);
  return std::string(words);
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8, the character set of a QR Code that names it with its ECI.
constexpr int kUtf8Eci = 26;

}  // namespace

std::variant<SymbolModules, std::string> encodeSymbol(const SymbolRequest& request,
                                                      std::string_view message) {
  const std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(),
                                                                    ZBarcode_Delete);
  if (!symbol)
    return std::string("no memory for the symbol");
  symbol->input_mode = UNICODE_MODE;
  // A warning (a GS1 check digit that is wrong, say) refuses the message: a symbol that does
  // not say what it should is not printed.
  symbol->warn_level = WARN_FAIL_ALL;
  switch (request.symbology) {
    case Symbology::kCode128:
      symbol->symbology = request.gs1 ? BARCODE_GS1_128 : BARCODE_CODE128;
      if (request.gs1)
        symbol->input_mode = GS1_MODE | GS1PARENS_MODE;
      break;
    case Symbology::kQrCode:
      symbol->symbology = BARCODE_QRCODE;
      symbol->option_1 = static_cast<int>(request.qrErrorCorrection);
      // Characters beyond ASCII go as UTF-8, said so in the symbol, so that a reader need not
      // guess their character set.
      if (!isAscii(message))
        symbol->eci = kUtf8Eci;
      break;
  }
  const int status =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(message.data()),
                      static_cast<int>(message.size()));
  if (status != 0)
    return reasonOf(*symbol);

  SymbolModules modules;
  modules.width = symbol->width;
  modules.rows = symbol->rows;
  modules.matrix = request.symbology == Symbology::kQrCode;
  modules.dark.reserve(static_cast<std::size_t>(modules.width) *
                       static_cast<std::size_t>(modules.rows));
  for (int row = 0; row < modules.rows; ++row) {
    for (int column = 0; column < modules.width; ++column)
      modules.dark.push_back(moduleIsSet(*symbol, row, column) ? 1 : 0);
  }
  return modules;
}

}  // namespace symbols
