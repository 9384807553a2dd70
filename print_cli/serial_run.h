#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/refusal.h"

namespace print_cli {

/// A serial run FIRST:LAST[:STEP]: the two share everything but their last run of digits,
/// which counts up by STEP, its width kept; text may follow it (PART-0001A).
struct SerialRun {
  std::string prefix;
  std::string suffix;
  std::uint64_t first = 0;
  std::uint64_t step = 1;
  std::uint64_t messageCount = 0;
  int width = 0;

  /// The message of the run's `index`th label job, from 0.
  std::string message(std::uint64_t index) const;
};

/// Reads FIRST:LAST[:STEP], or refuses what is no serial run.
platform::Refusable<SerialRun> parseSerialRun(std::string_view text);

}  // namespace print_cli
