#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "menus/label_settings.h"

namespace bench {

/// The largest job the program prints: 999 labels of size 5 on a 24-pin printer, each with a
/// 49-character text line and a 49-character message that Modulus 43 completes to 50.
inline constexpr std::string_view kLargestMessage =
    "BCLBL-BENCH-0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kLargestTextLine =
    "Largest job: 999 labels of size 5 on 24 pins.....";
inline constexpr std::int16_t kLargestLabelCount = 999;

/// The settings of the largest job: 24 pins, a text line, Modulus 43, size 5.
menus::LabelSettings largestJobSettings();

/// The message as it goes to the labels: the typed one and its check character.
std::string largestBarCodeMessage();

/// The bytes the print job sends for `labelCount` labels of the largest job, as the program's
/// own print job makes them on the test platform.
std::vector<std::uint8_t> largestJobBytes(std::int16_t labelCount = kLargestLabelCount);

/// The bytes of one label with the largest job's settings and text line for `message`, with
/// its check character, as the print job makes them; the message as printed in `printed`.
std::vector<std::uint8_t> largestJobLabelBytes(std::string_view message, std::string& printed);

}  // namespace bench
