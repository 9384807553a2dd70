#pragma once

#include <optional>
#include <string>

#include "platform/command_options.h"

namespace platform {

/// How far from the left margin a dot-matrix printer prints, in tenths of an inch: 8 inches on
/// a narrow carriage (80 columns of pica), 13.6 on a wide one (136). It drops whatever lies
/// beyond.
inline constexpr int kNarrowCarriageTenths = 80;
inline constexpr int kWideCarriageTenths = 136;

/// The carriages by the names that --carriage takes.
inline constexpr NamedValue<int> kCarriageNames[] = {
    {"8", kNarrowCarriageTenths},
    {"13.6", kWideCarriageTenths},
};

/// Reads --carriage's value into `tenths`; refuses a value that names no carriage.
std::optional<Refusal> readCarriageTenths(const GivenArgument& given, int& tenths);

/// "8.4 in", "14 in": inches to two places at most.
std::string inchesText(double inches);

}  // namespace platform
