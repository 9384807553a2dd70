/*
 * Measures how long each of two programs takes to end after SIGTERM while its print job is stuck
 * on a full pipe. Both measurements follow one order: make the stalled printer, start a job of 999
 * labels, wait until the pipe is full, then time from the signal to the exit. An exit status other
 * than 128 + SIGTERM throws, so no time is returned for a run that ended otherwise.
 */
#include "bench/signal_end.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>

#include "testing/entry_screen_probes.h"
#include "testing/terminal_session.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

/// A printer that takes nothing: a FIFO with a reader that never reads.
class StalledPrinter {
 public:
  explicit StalledPrinter(const std::filesystem::path& folder)
      : path_((folder / "stalled-printer").string()) {
    // A FIFO left by an earlier run would make mkfifo fail.
    std::filesystem::remove(path_);
    if (::mkfifo(path_.c_str(), 0600) != 0)
      throw std::runtime_error("cannot make " + path_);
    // Non-blocking, so the open returns before there is a writer. Holding the read end lets the
    // program open its end and keeps its writes from failing with a broken pipe.
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pipeSize_ = ::fcntl(reader_, F_GETPIPE_SZ);
  }
  ~StalledPrinter() {
    ::close(reader_);
    std::filesystem::remove(path_);
  }
  // A copy would close the same descriptor and remove the same path a second time.
  StalledPrinter(const StalledPrinter&) = delete;
  StalledPrinter& operator=(const StalledPrinter&) = delete;

  const std::string& path() const { return path_; }

  /// Waits until the job has filled the pipe, to within a page that its writes may leave part
  /// empty; `ended` says whether the program is gone meanwhile.
  void waitUntilFull(const std::function<bool()>& ended) const {
    int unread = 0;
    // A pipe of 65536 bytes counts as full from 61440 unread bytes on.
    while (::ioctl(reader_, FIONREAD, &unread) == 0 && unread < pipeSize_ - 4096) {
      // Asked on each round, so a program that fails early raises an error instead of leaving this
      // loop waiting.
      if (ended())
        throw std::runtime_error("the program ended before the pipe was full");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::string path_;
  int reader_ = -1;
  int pipeSize_ = 0;
};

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

std::chrono::nanoseconds endOnSignalInBclblPrint(const std::string& printProgram,
                                                 const std::filesystem::path& folder) {
  const StalledPrinter printer(folder);
  const pid_t run = startRun(printProgram, printer.path());
  int status = 0;
  // With WNOHANG, waitpid gives the child's id only once it has ended. That also reaps it, but
  // then the wait throws, so the later waitpid still has a child to collect.
  printer.waitUntilFull([&] { return ::waitpid(run, &status, WNOHANG) == run; });
  const auto signalled = Clock::now();
  ::kill(run, SIGTERM);
  ::waitpid(run, &status, 0);
  const auto ended = Clock::now();
  // The program must catch the signal and exit with 143 itself; being killed by the signal fails
  // the first test.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM)
    throw std::runtime_error("bclbl-print did not end by its SIGTERM");
  return ended - signalled;
}

std::chrono::nanoseconds endOnSignalInBclbl(const std::string& program,
                                            const std::filesystem::path& folder) {
  // Declared before the session, so it is destroyed after it and the FIFO outlasts the terminal
  // session.
  const StalledPrinter printer(folder);
  testing_support::TerminalSession::Options options;
  options.environment.push_back("BCLBL_LPT1=" + printer.path());
  options.workingDirectory = folder.string();
  testing_support::TerminalSession session(program, options);
  if (!testing_support::walkToThePrinterMenu(session))
    throw std::runtime_error("bclbl did not reach its printer menu");
  session.type("2dd1");
  if (!session.waitFor([&] { return testing_support::emptyEntryScreen(session); }))
    throw std::runtime_error("bclbl did not reach its entry screen");
  session.type("A1\r");
  if (!session.waitForText("NUMBER OF LABELS TO PRINT:"))
    throw std::runtime_error("bclbl did not ask for the count");
  session.type("999\r");
  printer.waitUntilFull(
      [&] { return session.waitForExit(std::chrono::milliseconds(0)).has_value(); });
  const auto signalled = Clock::now();
  session.sendSignal(SIGTERM);
  const std::optional<int> status = session.waitForExit(std::chrono::seconds(30));
  const auto ended = Clock::now();
  // An empty status, from a program still running after 30 seconds, also compares unequal and
  // throws.
  if (status != 128 + SIGTERM)
    throw std::runtime_error("bclbl did not end by its SIGTERM");
  return ended - signalled;
}

}  // namespace bench
