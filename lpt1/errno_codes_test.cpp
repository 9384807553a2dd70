#include "lpt1/errno_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// A network that is down or was reset, a connection the host aborted, an address this host
// cannot use (an IPv6 printer on a host without IPv6): each a printer the operator can put
// right and retry, never the end of the program.
TEST(ErrnoCodes, NetworkFailuresOpenThePrinterDialog) {
  const struct {
    int errorNumber;
    ErrorCode onPrinter;
  } cases[] = {
      {ENETDOWN, error_codes::kDeviceFault},       {EADDRNOTAVAIL, error_codes::kDeviceFault},
      {EAFNOSUPPORT, error_codes::kDeviceFault},   {ENETUNREACH, error_codes::kDeviceFault},
      {ECONNREFUSED, error_codes::kDeviceFault},   {ENETRESET, error_codes::kDeviceIoError},
      {ECONNABORTED, error_codes::kDeviceIoError}, {ECONNRESET, error_codes::kDeviceIoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.errorNumber));
    EXPECT_EQ(errorCodeForErrno(c.errorNumber, Channel::kPrinter), c.onPrinter);
    EXPECT_EQ(errorCodeForErrno(c.errorNumber, Channel::kCaptureFile), c.onPrinter);
  }
}

}  // namespace
}  // namespace platform
