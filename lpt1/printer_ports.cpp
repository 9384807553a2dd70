#include "lpt1/printer_ports.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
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
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "lpt1/cups_printer_port.h"
#include "lpt1/errno_codes.h"
#include "platform/end_request.h"
#include "platform/failure.h"

namespace lpt1 {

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
// How often a wait looks whether the far end has taken more, or has gone.
constexpr int kProgressCheckMs = 20;
// How often a job that finds its file locked by another looks again.
constexpr int kLockCheckMs = 50;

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

using KeepUp = std::function<void()>;

void keepUpWith(const KeepUp& keepUp) {
  if (keepUp) {
    keepUp();
  }
}

// A wait of at most `leftMs` that ends in time for the next keep-up.
int keepUpSlice(int leftMs) {
  return std::min(leftMs, static_cast<int>(platform::kKeepUpInterval.count()));
}

enum class WriteEnd { kDone, kFailed, kStalled, kEnding };

struct WriteOutcome {
  WriteEnd end;
  int errorNumber = 0;
};

// Writes all of `bytes` in as few calls as the channel allows, waiting while it is full. The
// channel has stalled when its far end (`farEnd`, a count that grows as the far end takes
// bytes) takes none for `timeout`: bytes that the kernel takes into a buffer are no progress.
// Every byte written is added to `written`. The write stops once a signal that ends the
// program is held, unless it has an end of its own (`endBy`), the last bytes before the end.
WriteOutcome writeAll(int fd, std::span<const std::uint8_t> bytes, milliseconds timeout,
                      bool isSocket, std::uint64_t& written,
                      const std::function<std::uint64_t()>& farEnd, const KeepUp& keepUp,
                      std::optional<Clock::time_point> endBy = std::nullopt) {
  keepUpWith(keepUp);
  std::size_t done = 0;
  auto deadline = endBy ? *endBy : Clock::now() + timeout;
  std::uint64_t farEndBefore = farEnd();
  bool pollLetThrough = false;
  int retryWaitMs = 0;
  while (done < bytes.size()) {
    if (!endBy && platform::heldEndSignal() != 0) {
      return {WriteEnd::kEnding};
    }
    const std::uint8_t* next = bytes.data() + done;
    const std::size_t left = bytes.size() - done;
    const ssize_t count = isSocket ? ::send(fd, next, left, MSG_NOSIGNAL) : ::write(fd, next, left);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      written += static_cast<std::uint64_t>(count);
      pollLetThrough = false;
      retryWaitMs = 0;
      continue;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return {WriteEnd::kFailed, errno};
    }
    if (const std::uint64_t now = farEnd(); now != farEndBefore && !endBy) {
      farEndBefore = now;
      deadline = Clock::now() + timeout;
    }
    const int leftMs = millisecondsUntil(deadline);
    if (leftMs == 0) {
      return {WriteEnd::kStalled};
    }
    keepUpWith(keepUp);
    const int waitMs = std::min(leftMs, kProgressCheckMs);
    if (pollLetThrough) {
      retryWaitMs = std::min({std::max(1, retryWaitMs * 2), kLongestRetryWaitMs, waitMs});
      ::poll(nullptr, 0, retryWaitMs);
      pollLetThrough = false;
      continue;
    }
    pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
    const int polled = ::poll(&writable, 1, waitMs);
    if (polled < 0 && errno != EINTR) {
      return {WriteEnd::kFailed, errno};
    }
    pollLetThrough = polled > 0 && (writable.revents & POLLOUT) != 0;
  }
  return {WriteEnd::kDone};
}

// Bytes still unread in a pipe, or still unsent in a socket's queue, seen from its write end.
std::uint64_t bytesUnread(int fd) {
  int unread = 0;
  if (::ioctl(fd, FIONREAD, &unread) < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(std::max(unread, 0));
}

// A FIFO whose every reader has gone.
bool readerGone(int fd) {
  pollfd gone{.fd = fd, .events = 0, .revents = 0};
  return ::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLERR | POLLHUP)) != 0;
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

std::string describeTimeout(milliseconds timeout) {
  if (timeout.count() % 1000 == 0) {
    const auto seconds = timeout.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return std::to_string(timeout.count()) + " ms";
}

std::optional<PrinterStatusFailure> failureOfPrinterStatus(int statusLines) {
  if ((statusLines & LP_POUTPA) != 0) {
    return PrinterStatusFailure{platform::error_codes::kOutOfPaper, "the printer is out of paper"};
  }
  if ((statusLines & LP_PERRORP) == 0) {
    return PrinterStatusFailure{platform::error_codes::kDeviceIoError,
                                "the printer reports an error"};
  }
  if ((statusLines & LP_PSELECD) == 0) {
    return PrinterStatusFailure{platform::error_codes::kDeviceTimeout, "the printer is off-line"};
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

std::uint64_t PathPrinterPort::channelDelivered() const {
  if (fd_ < 0) {
    return 0;
  }
  if (fifo_) {
    return channelWritten_ - std::min(bytesUnread(fd_), channelWritten_);
  }
  return channelWritten_;
}

std::uint64_t PathPrinterPort::bytesDelivered() const {
  return deliveredBefore_ + channelDelivered();
}

std::uint64_t PathPrinterPort::bytesInChannel() {
  if (fd_ >= 0 && fifo_ && readerGone(fd_)) {
    close();
  }
  return fd_ >= 0 ? channelWritten_ - channelDelivered() : 0;
}

void PathPrinterPort::close() {
  if (fd_ >= 0) {
    deliveredBefore_ += channelDelivered();
    ::close(fd_);
    fd_ = -1;
  }
  channelWritten_ = 0;
  locked_ = false;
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
    platform::raiseFailure(errorCodeForErrno(error, channelOfPath(path_)),
                           "cannot open " + path_ + ": " + systemWords(error));
  }
  struct stat status {};
  ::fstat(fd, &status);
  regularFile_ = S_ISREG(status.st_mode);
  fifo_ = S_ISFIFO(status.st_mode);
  printerDevice_ = isPrinterDevice(status);
  // A printer driver otherwise waits forever while the printer is off-line or out of paper.
  if (printerDevice_ && ::ioctl(fd, LPABORT, 1) < 0 && errno != ENOTTY && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    platform::raiseFailure(errorCodeForErrno(error, Channel::kPrinter),
                           "cannot open " + path_ + ": " + systemWords(error));
  }
  // A terminal line (a serial printer, a pty) would otherwise turn each line feed into CR LF.
  termios terminal{};
  if (::isatty(fd) && ::tcgetattr(fd, &terminal) == 0 && (terminal.c_oflag & OPOST) != 0) {
    terminal.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(fd, TCSANOW, &terminal);
  }
  fd_ = fd;
  channelWritten_ = 0;
}

void PathPrinterPort::lockForJob() {
  if (!regularFile_ && !fifo_) {
    return;
  }
  const auto deadline = Clock::now() + timeout_;
  while (::flock(fd_, LOCK_EX | LOCK_NB) < 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return;  // a file system without locks: nothing to wait for
    }
    const int leftMs = millisecondsUntil(deadline);
    if (leftMs == 0 || platform::heldEndSignal() != 0) {
      failWriting(platform::error_codes::kDeviceTimeout,
                  "another job has held it for " + describeTimeout(timeout_));
    }
    keepUpWith(keepUp_);
    ::poll(nullptr, 0, std::min(leftMs, kLockCheckMs));
  }
  locked_ = true;
}

void PathPrinterPort::failWriting(platform::ErrorCode code, const std::string& reason) {
  platform::raiseFailure(code, "cannot write to " + path_ + ": " + reason);
}

void PathPrinterPort::send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (fd_ < 0) {
    open();
  }
  if (!locked_) {
    lockForJob();
  }
  const WriteOutcome outcome = writeAll(
      fd_, bytes, timeout_, false, channelWritten_, [this] { return channelDelivered(); }, keepUp_);
  if (outcome.end == WriteEnd::kDone) {
    return;
  }
  if (outcome.end == WriteEnd::kEnding) {
    failWriting(platform::error_codes::kDeviceTimeout, "the program is ending");
  }
  // A device without status lines, or whose lines show it ready, is judged by the write.
  const std::optional<int> status = printerDevice_ ? printerStatus(fd_) : std::optional<int>();
  const std::optional<PrinterStatusFailure> statusFailure =
      status ? failureOfPrinterStatus(*status) : std::nullopt;
  platform::ErrorCode code = platform::error_codes::kDeviceTimeout;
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
  // A stalled channel keeps what it holds for a far end that wakes up, and a printer that is
  // out of paper or off-line stays open, so that the driver's write in flight is not killed.
  // Any other failed channel is opened anew on the next try: a FIFO's new reader, a printer
  // that was unplugged and comes back as a new device.
  const bool unplugged = outcome.errorNumber == ENODEV || outcome.errorNumber == ENXIO;
  if (outcome.end == WriteEnd::kFailed && (!printerDevice_ || unplugged)) {
    close();
  }
  failWriting(code, reason);
}

void PathPrinterPort::finishJob() {
  if (fd_ >= 0 && fifo_) {
    // The job is printed once its reader has read it: a reader that goes away with bytes
    // still in the pipe has not.
    auto deadline = Clock::now() + timeout_;
    std::uint64_t unreadBefore = bytesUnread(fd_);
    for (std::uint64_t unread = unreadBefore; unread > 0; unread = bytesUnread(fd_)) {
      if (readerGone(fd_)) {
        close();
        failWriting(platform::error_codes::kDeviceIoError,
                    "the reader went away before reading the job");
      }
      if (platform::heldEndSignal() != 0) {
        failWriting(platform::error_codes::kDeviceTimeout, "the program is ending");
      }
      if (unread != unreadBefore) {
        unreadBefore = unread;
        deadline = Clock::now() + timeout_;
      }
      const int leftMs = millisecondsUntil(deadline);
      if (leftMs == 0) {
        failWriting(platform::error_codes::kDeviceTimeout,
                    "no byte taken for " + describeTimeout(timeout_));
      }
      keepUpWith(keepUp_);
      pollfd gone{.fd = fd_, .events = 0, .revents = 0};
      ::poll(&gone, 1, std::min(leftMs, kProgressCheckMs));
    }
  }
  if (locked_) {
    ::flock(fd_, LOCK_UN);
    locked_ = false;
  }
}

void PathPrinterPort::sendBeforeEnd(std::span<const std::uint8_t> bytes, milliseconds grace) {
  if (bytes.empty()) {
    return;
  }
  try {
    if (fd_ < 0) {
      open();
    }
  } catch (const platform::Failure&) {
    return;  // a printer that is not there has nothing to be brought in step
  }
  writeAll(
      fd_, bytes, timeout_, false, channelWritten_, [this] { return channelDelivered(); }, keepUp_,
      Clock::now() + grace);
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

namespace {

// tcpi_state of a connection that is open both ways (the kernel's TCP_ESTABLISHED).
constexpr std::uint8_t kTcpEstablished = 1;

// What the kernel knows of a connection: its state and the bytes the peer acknowledged, the
// SYN and a FIN among them.
std::optional<tcp_info> connectionInfo(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) < 0 ||
      length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return std::nullopt;
  }
  return info;
}

}  // namespace

std::uint64_t SocketPrinterPort::channelDelivered() const {
  if (fd_ < 0) {
    return 0;
  }
  const std::optional<tcp_info> info = connectionInfo(fd_);
  if (!info) {
    return channelWritten_ - std::min(bytesUnread(fd_), channelWritten_);
  }
  // The SYN counts as one acknowledged byte, and so does the FIN at the end of a job.
  const std::uint64_t acknowledged = info->tcpi_bytes_acked > 0 ? info->tcpi_bytes_acked - 1 : 0;
  return std::min(acknowledged, channelWritten_);
}

std::uint64_t SocketPrinterPort::bytesDelivered() const {
  return deliveredBefore_ + channelDelivered();
}

std::uint64_t SocketPrinterPort::bytesInChannel() {
  if (fd_ < 0) {
    return 0;
  }
  // A printer that reset the connection or closed its end takes nothing more on it.
  int error = 0;
  socklen_t length = sizeof error;
  const std::optional<tcp_info> info = connectionInfo(fd_);
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0 ||
      (info && info->tcpi_state != kTcpEstablished)) {
    giveUpConnection();
    return 0;
  }
  return channelWritten_ - channelDelivered();
}

void SocketPrinterPort::giveUpConnection() {
  if (fd_ < 0) {
    return;
  }
  deliveredBefore_ += channelDelivered();
  // A reset, not a close that would go on sending the queue to a printer that may wake later.
  const linger reset{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd_);
  fd_ = -1;
  channelWritten_ = 0;
}

void SocketPrinterPort::close() {
  giveUpConnection();
}

void SocketPrinterPort::failAndGiveUp(int errorNumber, std::string_view doing) {
  giveUpConnection();
  platform::raiseFailure(errorCodeForErrno(errorNumber, Channel::kPrinter),
                         std::string(doing) + " " + name_ + ": " + systemWords(errorNumber));
}

void SocketPrinterPort::failStalled() {
  platform::raiseFailure(
      platform::error_codes::kDeviceTimeout,
      "cannot send to " + name_ + ": no byte taken for " + describeTimeout(timeout_));
}

namespace {

// Waits for a non-blocking connect to end; gives its errno, 0 once connected.
int awaitConnection(int fd, milliseconds timeout, const KeepUp& keepUp) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    keepUpWith(keepUp);
    const int leftMs = millisecondsUntil(deadline);
    pollfd connected{.fd = fd, .events = POLLOUT, .revents = 0};
    const int polled = ::poll(&connected, 1, keepUpSlice(leftMs));
    if ((polled < 0 && errno == EINTR) || (polled == 0 && leftMs > 0)) {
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

void SocketPrinterPort::connect(milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
  if (lookup != 0) {
    const std::string words = lookup == EAI_SYSTEM ? systemWords(errno) : ::gai_strerror(lookup);
    platform::raiseFailure(platform::error_codes::kDeviceFault,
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
      error = errno == EINPROGRESS ? awaitConnection(fd, timeout, keepUp_) : errno;
    }
    if (error == 0) {
      fd_ = fd;
      channelWritten_ = 0;
      return;
    }
    ::close(fd);
    lastError = error;
  }
  platform::raiseFailure(errorCodeForErrno(lastError, Channel::kPrinter),
                         "cannot connect to " + name_ + ": " + systemWords(lastError));
}

void SocketPrinterPort::send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (fd_ < 0) {
    connect(timeout_);
  }
  const WriteOutcome outcome = writeAll(
      fd_, bytes, timeout_, true, channelWritten_, [this] { return channelDelivered(); }, keepUp_);
  if (outcome.end == WriteEnd::kStalled) {
    failStalled();
  }
  if (outcome.end == WriteEnd::kEnding) {
    platform::raiseFailure(platform::error_codes::kDeviceTimeout,
                           "cannot send to " + name_ + ": the program is ending");
  }
  if (outcome.end == WriteEnd::kFailed) {
    failAndGiveUp(outcome.errorNumber, "cannot send to");
  }
}

void SocketPrinterPort::finishJob() {
  if (fd_ < 0) {
    return;
  }
  if (::shutdown(fd_, SHUT_WR) < 0) {
    failAndGiveUp(errno, "cannot end the job on");
  }
  // The job is done once the printer has acknowledged its last byte: closing earlier would
  // report a job as printed that a stalled printer never took. A connection whose end was
  // sent cannot carry a retry, so every failure here gives it up.
  auto deadline = Clock::now() + timeout_;
  std::uint64_t deliveredBefore = channelDelivered();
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
        failAndGiveUp(errno, "cannot send to");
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
      failAndGiveUp(error, "cannot send to");
    }
    const std::uint64_t delivered = channelDelivered();
    if (delivered >= channelWritten_) {
      break;
    }
    if (delivered != deliveredBefore) {
      deliveredBefore = delivered;
      deadline = Clock::now() + timeout_;
    }
    const int leftMs = millisecondsUntil(deadline);
    if (leftMs == 0) {
      giveUpConnection();
      failStalled();
    }
    if (platform::heldEndSignal() != 0) {
      giveUpConnection();
      platform::raiseFailure(platform::error_codes::kDeviceTimeout,
                             "cannot send to " + name_ + ": the program is ending");
    }
    keepUpWith(keepUp_);
    pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
    ::poll(peerClosed ? nullptr : &readable, peerClosed ? 0 : 1,
           std::min(leftMs, kProgressCheckMs));
  }
  deliveredBefore_ += channelWritten_;
  ::close(fd_);
  fd_ = -1;
  channelWritten_ = 0;
}

void SocketPrinterPort::sendBeforeEnd(std::span<const std::uint8_t> bytes, milliseconds grace) {
  if (bytes.empty()) {
    return;
  }
  const auto endBy = Clock::now() + grace;
  try {
    if (fd_ < 0) {
      connect(grace);
    }
  } catch (const platform::Failure&) {
    return;  // a printer that is not there has nothing to be brought in step
  }
  writeAll(
      fd_, bytes, timeout_, true, channelWritten_, [this] { return channelDelivered(); }, keepUp_,
      endBy);
  // Ended as a finished job is, not with a reset: what the printer has not acknowledged yet
  // goes on after the program, for a printer that wakes up.
  deliveredBefore_ += channelWritten_;
  ::close(fd_);
  fd_ = -1;
  channelWritten_ = 0;
}

std::unique_ptr<platform::PrinterPort> openPrinterPort(const Lpt1Setting& setting) {
  switch (setting.kind) {
    case Lpt1Setting::Kind::kPath:
      return std::make_unique<PathPrinterPort>(setting.path);
    case Lpt1Setting::Kind::kSocket:
      return std::make_unique<SocketPrinterPort>(setting.host, setting.port);
    case Lpt1Setting::Kind::kCups:
      return std::make_unique<CupsPrinterPort>(setting.queue);
  }
  platform::raiseFailure(
      platform::error_codes::kDeviceUnavailable,
      "cannot print to " + describeLpt1Setting(setting) + ": no port for this setting");
}

}  // namespace lpt1
