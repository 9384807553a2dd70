/*
 * Makes a temporary file and removes its name at once, so that only the open stream keeps it and
 * closing that frees its space.
 */
#include "print_cli/temporary_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace print_cli {

std::FILE* unnamedTemporaryFile(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/bclbl-print-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot make a temporary file in " + pattern.substr(0, pattern.rfind('/')) + ": " +
            std::strerror(errno);
    return nullptr;
  }
  ::unlink(pattern.c_str());
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    // The message is built before the close, which could change errno; a failed fdopen leaves the
    // descriptor open.
    error = std::string("cannot open a temporary file: ") + std::strerror(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace print_cli
