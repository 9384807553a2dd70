#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/carriage.h"
#include "preview/page_model.h"

namespace preview {

/// A carriage of platform/carriage.h in ticks.
inline constexpr std::int64_t carriageTicks(int tenths) {
  return std::int64_t{tenths} * kTicksPerInch / 10;
}
inline constexpr std::int64_t kNarrowCarriage = carriageTicks(platform::kNarrowCarriageTenths);
inline constexpr std::int64_t kWideCarriage = carriageTicks(platform::kWideCarriageTenths);

/// What the printer would drop of a label of `width` on the carriage, if any; empty when it
/// fits. `carriage` is the one the printer has, when the operator said.
std::optional<std::string> carriageNoteOf(std::int64_t width, std::optional<std::int64_t> carriage);

/// Drops the dot columns and characters that end beyond `carriage`, as the printer does.
void cutToCarriage(Label& label, std::int64_t carriage);

/// "8.4 in", "14 in": inches to two places at most.
std::string inchesOf(std::int64_t ticks);

}  // namespace preview
