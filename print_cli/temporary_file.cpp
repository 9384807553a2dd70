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
  return ::fdopen(fd, "w+b");
}

}  // namespace print_cli
