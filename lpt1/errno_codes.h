#pragma once

#include "platform/failure.h"

namespace lpt1 {

/// What a failing system call was reaching; one errno means different things on each.
enum class Channel {
  kPrinter,      ///< LPT1 on a printer device, a FIFO or a network printer
  kCaptureFile,  ///< LPT1 on a regular file that captures the stream
  kProgramFile,  ///< the program's own file, when it is started anew
};

/// The error code of a failed system call's errno on `channel`.
platform::ErrorCode errorCodeForErrno(int errorNumber, Channel channel);

}  // namespace lpt1
