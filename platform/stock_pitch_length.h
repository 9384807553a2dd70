#pragma once

#include <optional>
#include <string>

#include "platform/command_options.h"

namespace platform {

/// The longest pitch of label stock taken, in inches: the longest page an ESC/P printer knows
/// (ESC "C" 0 n sets 1 to 22 inches).
inline constexpr double kLongestPitchInches = 22;

/// Reads the stock's pitch, a length as `lengthInInches` takes it up to 22 in, into `inches`;
/// refuses what is not one. `given` names where it came from: --pitch on
/// a command line, or a setting such as BCLBL_PITCH.
std::optional<Refusal> readPitchInches(const GivenArgument& given, double& inches);

}  // namespace platform
