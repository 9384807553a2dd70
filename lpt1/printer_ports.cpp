#include "lpt1/printer_ports.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <utility>

#include "lpt1/cups_printer_port.h"
#include "lpt1/errno_codes.h"
#include "platform/failure.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Printer devices, by major number: the parallel port's lp, and usblp's minors of the USB major.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;

// The lp driver cannot be polled (poll says writable while it is busy), so a channel that
// refuses right after poll let it through is tried again after a wait that grows to this.
constexpr int kLongestRetryWaitMs = 50;
// How often the end of a TCP job looks whether the printer has acknowledged every byte.
constexpr int kAcknowledgeCheckMs = 20;

constexpr std::string_view kDevicePrefix = "/dev/";

void ignoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

std::string systemWords(int errorNumber) {
  return std::strerror(errorNumber);
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

std::string describeTimeout(milliseconds timeout) {
  if (timeout.count() % 1000 == 0) {
    return std::to_string(timeout.count() / 1000) + " seconds";
  }
  return std::to_string(timeout.count()) + " ms";
}

enum class WriteEnd { kDone, kFailed, kStalled };

struct WriteOutcome {
  WriteEnd end;
  int errorNumber = 0;
};

// Writes all of `bytes` in as few calls as the channel allows, waiting while it is full; a
// channel that takes no byte for `timeout` has stalled. Every byte the kernel took is counted.
WriteOutcome writeAll(int fd, std::span<const std::uint8_t> bytes, milliseconds timeout,
                      bool isSocket, std::uint64_t& taken) {
  std::size_t done = 0;
  auto deadline = Clock::now() + timeout;
  bool pollLetThrough = false;
  int retryWaitMs = 0;
  while (done < bytes.size()) {
    const std::uint8_t* next = bytes.data() + done;
    const std::size_t left = bytes.size() - done;
    const ssize_t written =
        isSocket ? ::send(fd, next, left, MSG_NOSIGNAL) : ::write(fd, next, left);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      taken += static_cast<std::uint64_t>(written);
      deadline = Clock::now() + timeout;
      pollLetThrough = false;
      retryWaitMs = 0;
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return {WriteEnd::kFailed, errno};
    }
    const int leftMs = millisecondsUntil(deadline);
    if (leftMs == 0) {
      return {WriteEnd::kStalled};
    }
    if (pollLetThrough) {
      retryWaitMs = std::min({std::max(1, retryWaitMs * 2), kLongestRetryWaitMs, leftMs});
      ::poll(nullptr, 0, retryWaitMs);
      pollLetThrough = false;
      continue;
    }
    pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
    const int polled = ::poll(&writable, 1, leftMs);
    if (polled < 0 && errno != EINTR) {
      return {WriteEnd::kFailed, errno};
    }
    pollLetThrough = polled > 0;
  }
  return {WriteEnd::kDone};
}

bool isPrinterDevice(const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) {
    return false;
  }
  const unsigned deviceMajor = major(status.st_rdev);
  return deviceMajor == kParallelPrinterMajor ||
         (deviceMajor == kUsbMajor && minor(status.st_rdev) < kUsbPrinterMinors);
}

// The channel that a path names, for an open that failed: a regular file unless it is in
// /dev or exists as something else.
Channel channelOfPath(const std::string& path) {
  struct stat status {};
  if (path.starts_with(kDevicePrefix) ||
      (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))) {
    return Channel::kPrinter;
  }
  return Channel::kCaptureFile;
}

// The printer's status lines, where the device has them.
std::optional<int> printerStatus(int fd) {
  int status = 0;
  if (::ioctl(fd, LPGETSTATUS, &status) < 0) {
    return std::nullopt;
  }
  return status;
}

}  // namespace

std::optional<PrinterStatusFailure> failureOfPrinterStatus(int statusLines) {
  if ((statusLines & LP_POUTPA) != 0) {
    return PrinterStatusFailure{error_codes::kOutOfPaper, "the printer is out of paper"};
  }
  if ((statusLines & LP_PERRORP) == 0) {
    return PrinterStatusFailure{error_codes::kDeviceIoError, "the printer reports an error"};
  }
  if ((statusLines & LP_PSELECD) == 0) {
    return PrinterStatusFailure{error_codes::kDeviceTimeout, "the printer is off-line"};
  }
  return std::nullopt;
}

PathPrinterPort::PathPrinterPort(std::string path, milliseconds timeout)
    : path_(std::move(path)), timeout_(timeout) {
  ignoreBrokenPipes();
}

PathPrinterPort::~PathPrinterPort() {
  close();
}

void PathPrinterPort::startJob(std::string_view) {}

void PathPrinterPort::finishJob() {}

void PathPrinterPort::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void PathPrinterPort::open() {
  // Never open a FIFO or a device in a way that waits: no reader, or a printer that is busy,
  // must come back as a failure instead.
  int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!path_.starts_with(kDevicePrefix)) {
    flags |= O_CREAT;
  }
  const int fd = ::open(path_.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    raiseFailure(errorCodeForErrno(error, channelOfPath(path_)),
                 "cannot open " + path_ + ": " + systemWords(error));
  }
  struct stat status {};
  ::fstat(fd, &status);
  regularFile_ = S_ISREG(status.st_mode);
  printerDevice_ = isPrinterDevice(status);
  // A printer driver otherwise waits forever while the printer is off-line or out of paper.
  if (printerDevice_ && ::ioctl(fd, LPABORT, 1) < 0 && errno != ENOTTY && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    raiseFailure(errorCodeForErrno(error, Channel::kPrinter),
                 "cannot open " + path_ + ": " + systemWords(error));
  }
  // A terminal line (a serial printer, a pty) would otherwise turn each line feed into CR LF.
  termios terminal{};
  if (::isatty(fd) && ::tcgetattr(fd, &terminal) == 0 && (terminal.c_oflag & OPOST) != 0) {
    terminal.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(fd, TCSANOW, &terminal);
  }
  fd_ = fd;
}

void PathPrinterPort::send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (fd_ < 0) {
    open();
  }
  const WriteOutcome outcome = writeAll(fd_, bytes, timeout_, false, bytesTaken_);
  if (outcome.end == WriteEnd::kDone) {
    return;
  }
  // A device without status lines, or whose lines show it ready, is judged by the write.
  const std::optional<int> status = printerDevice_ ? printerStatus(fd_) : std::optional<int>();
  const std::optional<PrinterStatusFailure> statusFailure =
      status ? failureOfPrinterStatus(*status) : std::nullopt;
  ErrorCode code = error_codes::kDeviceTimeout;
  std::string reason;
  if (statusFailure) {
    code = statusFailure->code;
    reason = statusFailure->reason;
  } else if (outcome.end == WriteEnd::kStalled) {
    reason = "no byte taken for " + describeTimeout(timeout_);
  } else {
    code = errorCodeForErrno(outcome.errorNumber,
                             regularFile_ ? Channel::kCaptureFile : Channel::kPrinter);
    reason = systemWords(outcome.errorNumber);
  }
  // A channel whose write failed is opened anew on the next try (an unplugged printer comes
  // back as a new device); one that only stalled keeps what it has taken.
  if (outcome.end == WriteEnd::kFailed) {
    close();
  }
  raiseFailure(code, "cannot write to " + path_ + ": " + reason);
}

SocketPrinterPort::SocketPrinterPort(std::string host, std::uint16_t port, milliseconds timeout)
    : host_(std::move(host)),
      port_(port),
      name_(describeLpt1Setting(
          Lpt1Setting{.kind = Lpt1Setting::Kind::kSocket, .host = host_, .port = port_})),
      timeout_(timeout) {
  ignoreBrokenPipes();
}

SocketPrinterPort::~SocketPrinterPort() {
  close();
}

void SocketPrinterPort::startJob(std::string_view) {}

void SocketPrinterPort::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void SocketPrinterPort::failAndClose(int errorNumber, std::string_view doing) {
  close();
  raiseFailure(errorCodeForErrno(errorNumber, Channel::kPrinter),
               std::string(doing) + " " + name_ + ": " + systemWords(errorNumber));
}

namespace {

// Waits for a non-blocking connect to end; gives its errno, 0 once connected.
int awaitConnection(int fd, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd connected{.fd = fd, .events = POLLOUT, .revents = 0};
    const int polled = ::poll(&connected, 1, millisecondsUntil(deadline));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled < 0) {
      return errno;
    }
    if (polled == 0) {
      return ETIMEDOUT;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
      return errno;
    }
    return error;
  }
}

}  // namespace

void SocketPrinterPort::connect() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
  if (lookup != 0) {
    const std::string words = lookup == EAI_SYSTEM ? systemWords(errno) : ::gai_strerror(lookup);
    raiseFailure(error_codes::kDeviceFault,
                 "cannot find " + host_ + " for " + name_ + ": " + words);
  }
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
  int lastError = EHOSTUNREACH;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int error = 0;
    if (::connect(fd, address->ai_addr, address->ai_addrlen) < 0) {
      error = errno == EINPROGRESS ? awaitConnection(fd, timeout_) : errno;
    }
    if (error == 0) {
      fd_ = fd;
      return;
    }
    ::close(fd);
    lastError = error;
  }
  failAndClose(lastError, "cannot connect to");
}

void SocketPrinterPort::send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (fd_ < 0) {
    connect();
  }
  const WriteOutcome outcome = writeAll(fd_, bytes, timeout_, true, bytesTaken_);
  if (outcome.end == WriteEnd::kStalled) {
    close();
    raiseFailure(error_codes::kDeviceTimeout,
                 "cannot send to " + name_ + ": no byte taken for " + describeTimeout(timeout_));
  }
  if (outcome.end == WriteEnd::kFailed) {
    failAndClose(outcome.errorNumber, "cannot send to");
  }
}

void SocketPrinterPort::finishJob() {
  if (fd_ < 0) {
    return;
  }
  if (::shutdown(fd_, SHUT_WR) < 0) {
    failAndClose(errno, "cannot end the job on");
  }
  // The job is done once the printer has acknowledged its last byte: closing earlier would
  // report a job as printed that a stalled printer never took.
  auto deadline = Clock::now() + timeout_;
  int lastUnacknowledged = -1;
  bool peerClosed = false;
  for (;;) {
    std::array<std::uint8_t, 4096> discarded{};
    ssize_t received = 0;
    while (!peerClosed &&
           (received = ::recv(fd_, discarded.data(), discarded.size(), MSG_DONTWAIT)) != 0) {
      if (received < 0 && errno == EINTR) {
        continue;
      }
      if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      }
      if (received < 0) {
        failAndClose(errno, "cannot send to");
      }
    }
    peerClosed = peerClosed || received == 0;
    // A reset ends the connection without an error from recv once the peer has closed.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
      error = errno;
    }
    if (error != 0) {
      failAndClose(error, "cannot send to");
    }
    int unacknowledged = 0;
    if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) < 0) {
      failAndClose(errno, "cannot send to");
    }
    if (unacknowledged == 0) {
      break;
    }
    if (unacknowledged != lastUnacknowledged) {
      lastUnacknowledged = unacknowledged;
      deadline = Clock::now() + timeout_;
    }
    const int leftMs = millisecondsUntil(deadline);
    if (leftMs == 0) {
      close();
      raiseFailure(error_codes::kDeviceTimeout,
                   "cannot send to " + name_ + ": no byte taken for " + describeTimeout(timeout_));
    }
    pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
    ::poll(peerClosed ? nullptr : &readable, peerClosed ? 0 : 1,
           std::min(leftMs, kAcknowledgeCheckMs));
  }
  close();
}

std::unique_ptr<PrinterPort> openPrinterPort(const Lpt1Setting& setting) {
  switch (setting.kind) {
    case Lpt1Setting::Kind::kPath:
      return std::make_unique<PathPrinterPort>(setting.path);
    case Lpt1Setting::Kind::kSocket:
      return std::make_unique<SocketPrinterPort>(setting.host, setting.port);
    case Lpt1Setting::Kind::kCups:
      return std::make_unique<CupsPrinterPort>(setting.queue);
  }
  raiseFailure(error_codes::kDeviceUnavailable,
               "cannot print to " + describeLpt1Setting(setting) + ": no port for this setting");
}

}  // namespace platform
