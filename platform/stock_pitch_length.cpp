/*
 * Turns a length argument into a pitch in inches or a refusal; `inches` is written only on
 * success.
 */
#include "platform/stock_pitch_length.h"

namespace platform {

std::optional<Refusal> readPitchInches(const GivenArgument& given, double& inches) {
  const std::optional<double> length = lengthInInches(given.value);
  // The limit itself is taken: 22 passes, 22.1 is refused.
  if (!length || *length > kLongestPitchInches)
    return valueRefusal(
        given, "the stock's pitch in inches or millimetres, as 1.5in or 38.1mm, up to 22 in");
  inches = *length;
  return std::nullopt;
}

}  // namespace platform
