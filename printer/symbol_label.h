#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "menus/label_settings.h"
#include "printer/job_stream.h"
#include "symbols/symbol_encoding.h"

namespace printer {

/// Dot columns of one module of a bar code at sizes 1 to 5, at the 120 columns an inch of
/// the Code 39 symbol: 0.42 mm to 1.27 mm. A module of one column would not print as a gap
/// between two bars.
inline constexpr std::array<int, 5> kBarCodeModuleColumns = {2, 3, 4, 5, 6};

/// Dots of one module's side of a matrix symbol at sizes 1 to 5, drawn with square dots: at
/// 72 an inch on 9 pins and at 180 an inch on 24, 0.7 mm to 2.1 mm either way.
inline constexpr std::array<int, 5> kMatrixModuleDotsNinePin = {2, 3, 4, 5, 6};
inline constexpr std::array<int, 5> kMatrixModuleDotsTwentyFourPin = {5, 7, 10, 12, 15};

/// Modules of light around a symbol: ten beside a bar code, four around a matrix symbol.
inline constexpr int kBarCodeQuietModules = 10;
inline constexpr int kMatrixQuietModules = 4;

/// The ESC "*" modes of a matrix symbol, whose dots are as far apart across as down the
/// print head: 72 an inch on 9 pins (1/72 inch apart), 180 on 24 (1/180 inch apart).
inline constexpr std::uint8_t kMatrixModeNinePin = 5;
inline constexpr std::uint8_t kMatrixModeTwentyFourPin = 39;
inline constexpr int kMatrixColumnsPerInchNinePin = 72;
inline constexpr int kMatrixColumnsPerInchTwentyFourPin = 180;

/// Dot columns of one graphics line of the symbol, quiet zones included.
int symbolColumnCount(const symbols::SymbolModules& modules, const menus::LabelSettings& settings);

/// The symbol's width, quiet zones included, in the dot columns of 120 an inch that every bar
/// code line has (`kGraphicsColumnsPerInch`), rounded up: what the carriage must hold.
int symbolWidthInGraphicsColumns(const symbols::SymbolModules& modules,
                                 const menus::LabelSettings& settings);

/// How far a label of the symbol feeds the paper, in units of ESC "3" n: a bar code's as far as
/// a Code 39 label's, a matrix symbol's by its bands.
int symbolLabelAdvance(const symbols::SymbolModules& modules, const menus::LabelSettings& settings);

/// The job of `labelCount` labels of a symbol, laid out as a Code 39 label is: the text line,
/// the symbol, the readable line (all code page 437), and ESC "2" at the end. A bar code is one
/// graphics line stacked as the size's passes are for Code 39; a matrix symbol is drawn in
/// bands of the print head's height that meet exactly.
void buildSymbolJob(PrintJob& job, const menus::LabelSettings& settings,
                    const symbols::SymbolModules& modules, std::string_view readableLine,
                    std::string_view textLine, std::int16_t labelCount);

}  // namespace printer
