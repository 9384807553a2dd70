#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "preview/page_model.h"

namespace preview {

/// How far from the left margin a dot-matrix printer prints: 8 inches on a narrow carriage,
/// 13.6 on a wide one. It drops whatever lies beyond.
inline constexpr std::int64_t kNarrowCarriage = 8 * kTicksPerInch;
inline constexpr std::int64_t kWideCarriage = 136 * kTicksPerInch / 10;

/// What the printer would drop of a label of `width` on the carriage, if any; empty when it
/// fits. `carriage` is the one the printer has, when the operator said.
std::optional<std::string> carriageNoteOf(std::int64_t width, std::optional<std::int64_t> carriage);

/// Drops the dot columns and characters that end beyond `carriage`, as the printer does.
void cutToCarriage(Label& label, std::int64_t carriage);

/// "8.4 in", "14 in": inches to two places at most.
std::string inchesOf(std::int64_t ticks);

}  // namespace preview
