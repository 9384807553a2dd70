#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace platform {

/// The BASIC run-time error number that names the kind of a failure.
using ErrorCode = std::int16_t;

/// Error codes the program tells apart (BASIC's run-time error numbers).
namespace error_codes {
inline constexpr ErrorCode kIllegalFunctionCall = 5;
inline constexpr ErrorCode kDeviceTimeout = 24;
inline constexpr ErrorCode kDeviceFault = 25;
inline constexpr ErrorCode kOutOfPaper = 27;
inline constexpr ErrorCode kFileNotFound = 53;
inline constexpr ErrorCode kDeviceIoError = 57;
inline constexpr ErrorCode kDiskFull = 61;
inline constexpr ErrorCode kDeviceUnavailable = 68;
inline constexpr ErrorCode kPermissionDenied = 70;
inline constexpr ErrorCode kDiskNotReady = 71;
inline constexpr ErrorCode kDiskMediaError = 72;
inline constexpr ErrorCode kPathNotFound = 76;
}  // namespace error_codes

/// A failure of an operation: the one exception type of the program. It carries where it arose:
/// `locationNumber` is the program step in progress, `codePosition` the source line that raised it.
class Failure : public std::runtime_error {
 public:
  Failure(ErrorCode code, std::int32_t locationNumber, std::int32_t codePosition,
          const std::string& detail);

  ErrorCode code() const { return code_; }
  std::int32_t locationNumber() const { return locationNumber_; }
  std::int32_t codePosition() const { return codePosition_; }
  /// The system's own words for the cause, e.g. "cannot open /dev/lp0: Permission denied".
  const char* detail() const { return what(); }

 private:
  ErrorCode code_;
  std::int32_t locationNumber_;
  std::int32_t codePosition_;
};

/// Records the program step now in progress; every failure raised later reports it.
void setLocationNumber(std::int32_t locationNumber);
std::int32_t currentLocationNumber();

/// Raises a failure at the caller's source line, in the program step now in progress.
[[noreturn]] void raiseFailure(ErrorCode code, const std::string& detail,
                               std::source_location where = std::source_location::current());

}  // namespace platform
