#include "bench/signal_end.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

// Starts the run into `fifo`, its standard error to /dev/null.
pid_t startRun(const std::string& printProgram, const std::string& fifo) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDERR_FILENO);
    ::execl(printProgram.c_str(), printProgram.c_str(), "-q", "--count", "999", "A1", "-o",
            fifo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child < 0)
    throw std::runtime_error("cannot start bclbl-print");
  return child;
}

}  // namespace

std::chrono::nanoseconds endOnSignalToAStalledPrinter(const std::string& printProgram,
                                                      const std::filesystem::path& folder) {
  const std::string fifo = (folder / "stalled-printer").string();
  std::filesystem::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0)
    throw std::runtime_error("cannot make " + fifo);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int pipeSize = ::fcntl(reader, F_GETPIPE_SZ);
  const pid_t run = startRun(printProgram, fifo);
  // The printer takes nothing: the run fills the pipe, to within a page that its writes may
  // leave part empty, and waits on it.
  int unread = 0;
  while (::ioctl(reader, FIONREAD, &unread) == 0 && unread < pipeSize - 4096) {
    int status = 0;
    if (::waitpid(run, &status, WNOHANG) == run)
      throw std::runtime_error("bclbl-print ended before the pipe was full");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(run, SIGTERM);
  int status = 0;
  ::waitpid(run, &status, 0);
  const auto ended = std::chrono::steady_clock::now();
  ::close(reader);
  std::filesystem::remove(fifo);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM)
    throw std::runtime_error("bclbl-print did not end by its SIGTERM");
  return ended - signalled;
}

}  // namespace bench
