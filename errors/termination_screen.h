#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/platform.h"
#include "screen/screen_kit.h"

namespace errors {

/// A number as the screens write it: a sign position (blank or "-"), the digits, one blank.
std::string standardNumber(std::int64_t value);

/// The termination screen's message for a failure whose code is in no table.
inline constexpr std::string_view kProgramTerminating = "PROGRAM TERMINATING";

/// The termination screen's message for a code: the table's own words, else
/// `kProgramTerminating`.
std::string terminationMessage(platform::ErrorCode code);

/// The line left on the error stream when the trap ends the program: the code, where it arose
/// and the system's words for the cause.
std::string endReportLine(const platform::Failure& failure);

/// Light grey on black, the four rows of the failure, 3 seconds that no key shortens, then the
/// end with status 1. A failure on the way ends the program at once with the first one reported.
/// `message` stands in for the table's words where the code means something else than they say.
[[noreturn]] void terminationScreen(platform::Platform& machine, screen::ScreenColours& colours,
                                    const platform::Failure& failure,
                                    std::optional<std::string_view> message = std::nullopt);

}  // namespace errors
