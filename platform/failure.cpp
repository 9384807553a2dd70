/*
 * Stamps a failure raised through `raiseFailure` with the step last given to `setLocationNumber`,
 * which stays in force until the next call.
 */
#include "platform/failure.h"

namespace platform {

namespace {
std::int32_t locationInProgress = 0;
}

Failure::Failure(ErrorCode code, std::int32_t locationNumber, std::int32_t codePosition,
                 const std::string& detail)
    : std::runtime_error(detail),
      code_(code),
      locationNumber_(locationNumber),
      codePosition_(codePosition) {}

void setLocationNumber(std::int32_t locationNumber) { locationInProgress = locationNumber; }

std::int32_t currentLocationNumber() { return locationInProgress; }

void raiseFailure(ErrorCode code, const std::string& detail, std::source_location where) {
  // `where` is a default argument, so this is the line of the call to `raiseFailure`, not of this
  // throw.
  throw Failure(code, locationInProgress, static_cast<std::int32_t>(where.line()), detail);
}

}  // namespace platform
