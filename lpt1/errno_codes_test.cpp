#include "lpt1/errno_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace lpt1 {
namespace {

// A network that is down or was reset, a connection the host aborted or that was gone when the
// job's end was sent, an address this host cannot use (an IPv6 printer on a host without
// IPv6): each a printer the operator can put right and retry, never the end of the program.
TEST(ErrnoCodes, NetworkFailuresOpenThePrinterDialog) {
  const struct {
    int errorNumber;
    platform::ErrorCode onPrinter;
  } cases[] = {
      {ENETDOWN, platform::error_codes::kDeviceFault},
      {EADDRNOTAVAIL, platform::error_codes::kDeviceFault},
      {EAFNOSUPPORT, platform::error_codes::kDeviceFault},
      {ENETUNREACH, platform::error_codes::kDeviceFault},
      {ECONNREFUSED, platform::error_codes::kDeviceFault},
      {ENETRESET, platform::error_codes::kDeviceIoError},
      {ECONNABORTED, platform::error_codes::kDeviceIoError},
      {ECONNRESET, platform::error_codes::kDeviceIoError},
      {ENOTCONN, platform::error_codes::kDeviceIoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.errorNumber));
    EXPECT_EQ(errorCodeForErrno(c.errorNumber, Channel::kPrinter), c.onPrinter);
    EXPECT_EQ(errorCodeForErrno(c.errorNumber, Channel::kCaptureFile), c.onPrinter);
  }
}

}  // namespace
}  // namespace lpt1
