#include "lpt1/errno_codes.h"

#include <cerrno>

namespace lpt1 {

namespace {

struct ErrnoMeaning {
  int errorNumber;
  platform::ErrorCode onPrinter;
  platform::ErrorCode onCaptureFile;
  platform::ErrorCode onProgramFile;
};

// A port that is not there yet (unplugged, switched off, its folder not made yet, its server
// down) is a device fault, so that the printer dialog's Retry tries again. Codes outside the
// printer's are BASIC's own: 5 illegal function call (anything else), 7 out of memory, 53 file
// not found, 61 disk full, 64 bad file name, 67 too many files, 68 device unavailable,
// 70 permission denied, 75 path/file access error, 76 path not found.
// clang-format off
constexpr ErrnoMeaning kErrnoMeanings[] = {
    // errno        printer  capture file  program file
    {ENOENT,        25,      25,           53},
    {ENXIO,         25,      25,           68},
    {ENODEV,        25,      25,           68},
    {EBUSY,         25,      25,           5},
    {ECONNREFUSED,  25,      25,           5},
    {EHOSTUNREACH,  25,      25,           5},
    {ENETUNREACH,   25,      25,           5},
    {EHOSTDOWN,     25,      25,           5},
    {ETIMEDOUT,     25,      25,           5},
    {ENETDOWN,      25,      25,           5},
    {EADDRNOTAVAIL, 25,      25,           5},
    {EAFNOSUPPORT,  25,      25,           5},
    {ENOSPC,        27,      61,           61},
    {EDQUOT,        61,      61,           61},
    {EIO,           57,      57,           57},
    {EPIPE,         57,      57,           57},
    {ECONNRESET,    57,      57,           57},
    {ENETRESET,     57,      57,           57},
    {ECONNABORTED,  57,      57,           57},
    {ENOTCONN,      57,      57,           57},
    {EACCES,        70,      70,           70},
    {EPERM,         70,      70,           70},
    {EROFS,         70,      70,           70},
    {ENOMEM,        7,       7,            7},
    {ENAMETOOLONG,  64,      64,           64},
    {EMFILE,        67,      67,           67},
    {ENFILE,        67,      67,           67},
    {EISDIR,        75,      75,           75},
    {ENOTDIR,       76,      76,           76},
};
// clang-format on

}  // namespace

platform::ErrorCode errorCodeForErrno(int errorNumber, Channel channel) {
  for (const ErrnoMeaning& meaning : kErrnoMeanings) {
    if (meaning.errorNumber == errorNumber) {
      switch (channel) {
        case Channel::kPrinter:
          return meaning.onPrinter;
        case Channel::kCaptureFile:
          return meaning.onCaptureFile;
        case Channel::kProgramFile:
          return meaning.onProgramFile;
      }
    }
  }
  return platform::error_codes::kIllegalFunctionCall;
}

}  // namespace lpt1
