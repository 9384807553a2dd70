#include "lpt1/socket_printer_port.h"

#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "lpt1/errno_codes.h"
#include "lpt1/lpt1_setting.h"
#include "platform/failure.h"

namespace lpt1 {

using std::chrono::milliseconds;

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

// tcpi_state values of the kernel's TCP (include/net/tcp_states.h).
constexpr std::uint8_t kTcpEstablished = 1;
constexpr std::uint8_t kTcpFinWait1 = 4;
constexpr std::uint8_t kTcpFinWait2 = 5;
constexpr std::uint8_t kTcpTimeWait = 6;
constexpr std::uint8_t kTcpClose = 7;
constexpr std::uint8_t kTcpCloseWait = 8;
constexpr std::uint8_t kTcpLastAck = 9;

// How many times its largest window a printer whose window stays as it began, unscaled, may
// hold unread (measured up to 2.8 on Linux with fixed buffers of 2 KiB and more).
constexpr std::uint64_t kUnreadPerLargestWindow = 3;

// The most a receiver that tunes its buffer may hold unread: as much as this machine's kernel
// lets a connection's receive buffer grow (Linux's largest tcp_rmem), read once. Its window is
// no bound: a Linux receiver that reads slower than bytes come held 0.4 to 2 MB unread while
// it advertised windows of 95 to 230 KB.
std::uint64_t tunedBufferCeiling() {
  static const std::uint64_t ceiling = [] {
    constexpr std::uint64_t kLinuxDefault = 6 << 20;
    std::FILE* file = std::fopen("/proc/sys/net/ipv4/tcp_rmem", "re");
    if (file == nullptr)
      return kLinuxDefault;
    unsigned long long least = 0;
    unsigned long long initial = 0;
    unsigned long long most = 0;
    const bool read = std::fscanf(file, "%llu %llu %llu", &least, &initial, &most) == 3;
    std::fclose(file);
    return read ? std::max<std::uint64_t>(most, kLinuxDefault) : kLinuxDefault;
  }();
  return ceiling;
}

// How long a connection that is given up may go without progress while the printer reads
// what it still holds.
constexpr milliseconds kGiveUpGrace{1000};

// How many bytes a send writes between two looks at the window.
constexpr std::size_t kWindowLookEvery = 64 << 10;

// What the kernel knows of a connection: its state, the bytes the peer acknowledged (the SYN
// and a FIN among them) and the window it advertises now.
std::optional<tcp_info> connectionInfo(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) < 0 ||
      length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
    return std::nullopt;
  }
  return info;
}

// The connection's pending error, which the kernel tells once.
int takePendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
    return errno;
  }
  return error;
}

// How far the printer has come on a connection: a count that grows as it takes or reads bytes.
std::uint64_t progressOf(const SocketPrinterPort::ConnectionCount& count) {
  return count.acknowledged + count.read;
}

}  // namespace

SocketPrinterPort::ConnectionCount SocketPrinterPort::lookAtConnection() const {
  if (fd_ < 0) {
    return {};
  }
  if (failedWith_ == 0) {
    failedWith_ = takePendingError(fd_);
  }
  const std::optional<tcp_info> info = connectionInfo(fd_);
  if (!info) {
    return {};  // a kernel that does not tell the window: nothing counts as read
  }
  // The SYN counts as one acknowledged byte, and so does the FIN at the end of a job.
  const std::uint64_t acknowledged = std::min<std::uint64_t>(
      info->tcpi_bytes_acked > 0 ? info->tcpi_bytes_acked - 1 : 0, channelWritten_);
  if (failedWith_ == 0) {
    // A printer reads the job's end only after every byte before it; one that closes its side
    // in order after that has read the job whole. One that closed first may have stopped
    // anywhere.
    const std::uint8_t state = info->tcpi_state;
    peerEndedFirst_ = peerEndedFirst_ || state == kTcpCloseWait || state == kTcpLastAck ||
                      (peerEndSeen_ && !endSent_);
    const bool bothEnded = state == kTcpTimeWait || state == kTcpClose;
    endedInOrder_ = endedInOrder_ ||
                    (endSent_ && bothEnded && !peerEndedFirst_ && acknowledged == channelWritten_);
  }
  if (endedInOrder_) {
    return {channelWritten_, channelWritten_, channelWritten_};
  }
  // The printer has read at least what lies beyond what it may hold: its window's right edge
  // moves on only as far as it has room.
  if (firstWindow_ == 0)
    firstWindow_ = info->tcpi_snd_wnd;
  largestWindow_ = std::max(largestWindow_, info->tcpi_snd_wnd);
  const std::uint64_t rightEdge = acknowledged + info->tcpi_snd_wnd;
  // A window that grew is a buffer that grows: it may hold far more than its window shows. So
  // may a window that is scaled: a Linux receiver that tunes its buffer may keep its window at
  // its first or below, the 64 KB its SYN could carry, while it holds 290 KB unread.
  const bool mayGrow = largestWindow_ > firstWindow_ || info->tcpi_snd_wscale > 0;
  const std::uint64_t mayHold =
      mayGrow ? std::max(kUnreadPerLargestWindow * largestWindow_, tunedBufferCeiling())
              : kUnreadPerLargestWindow * largestWindow_;
  // A reset carries an acknowledgement that the kernel does not count: a printer that read
  // a segment it had not acknowledged yet and then reset has read past `acknowledged`. What it
  // may have is all that left this machine (the job's end, once shut down, is among what is
  // not sent yet).
  const std::uint32_t notSent = info->tcpi_notsent_bytes;
  const std::uint64_t queued = endSent_ && notSent > 0 ? notSent - 1 : notSent;
  const std::uint64_t transmitted =
      std::max(acknowledged, channelWritten_ - std::min(queued, channelWritten_));
  return {acknowledged, rightEdge > mayHold ? std::min(rightEdge - mayHold, acknowledged) : 0,
          transmitted};
}

std::uint64_t SocketPrinterPort::bytesDelivered() const {
  return deliveredBefore_ + lookAtConnection().read;
}

std::uint64_t SocketPrinterPort::bytesFarEndMayHave() const {
  return mayHaveBefore_ + lookAtConnection().transmitted;
}

std::uint64_t SocketPrinterPort::closeDeadChannelAndCountReaching() {
  if (fd_ >= 0) {
    drainReplies();
    const ConnectionCount count = lookAtConnection();
    // A printer that reset the connection or closed its end takes nothing more on it, unless
    // it had read the job whole, whatever became of the connection after.
    const std::optional<tcp_info> info = connectionInfo(fd_);
    const bool open =
        info && (info->tcpi_state == kTcpEstablished || info->tcpi_state == kTcpFinWait1 ||
                 info->tcpi_state == kTcpFinWait2);
    const bool readWhole = count.read == channelWritten_ && endSent_;
    if (!readWhole && (failedWith_ != 0 || peerEndedFirst_ || !open)) {
      giveUpConnection();
    }
  }
  // All that an open connection was given reaches the printer, read yet or not.
  return deliveredBefore_ + channelWritten_;
}

void SocketPrinterPort::drainReplies() {
  std::array<std::uint8_t, 4096> discarded{};
  for (;;) {
    const ssize_t received = ::recv(fd_, discarded.data(), discarded.size(), MSG_DONTWAIT);
    if (received > 0 || (received < 0 && errno == EINTR)) {
      continue;
    }
    peerEndSeen_ = peerEndSeen_ || received == 0;
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && failedWith_ == 0) {
      failedWith_ = errno;
    }
    return;
  }
}

void SocketPrinterPort::endConnection(const ConnectionCount& count, bool reset) {
  deliveredBefore_ += count.read;
  // A connection closed in order goes on sending what it holds.
  mayHaveBefore_ += reset || failedWith_ != 0 ? count.transmitted : channelWritten_;
  if (reset) {
    // Not a close that would go on sending the queue to a printer that may wake later.
    const linger noLinger{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
  }
  ::close(fd_);
  fd_ = -1;
  channelWritten_ = 0;
  endSent_ = false;
  largestWindow_ = 0;
  firstWindow_ = 0;
  failedWith_ = 0;
  peerEndedFirst_ = false;
  peerEndSeen_ = false;
  endedInOrder_ = false;
}

void SocketPrinterPort::giveUpConnection() {
  if (fd_ >= 0) {
    endConnection(lookAtConnection(), true);
  }
}

void SocketPrinterPort::close() {
  if (fd_ < 0) {
    return;
  }
  // What the connection still holds reaches a printer that is reading, before the reset, and
  // the end sent after it lets the printer say that it read everything.
  ProgressWait wait(kGiveUpGrace, keepUp_, progressOf(lookAtConnection()));
  const ConnectionCount count = endJobAndLetThePrinterRead(wait);
  endConnection(count, count.read < channelWritten_);
}

SocketPrinterPort::ConnectionCount SocketPrinterPort::endJobAndLetThePrinterRead(
    ProgressWait& wait) {
  drainReplies();
  lookAtConnection();
  if (!endSent_ && failedWith_ == 0 && ::shutdown(fd_, SHUT_WR) == 0) {
    endSent_ = true;
  }
  ConnectionCount count = lookAtConnection();
  while (failedWith_ == 0 && count.read < channelWritten_ &&
         wait.look(progressOf(count)) == WaitState::kGoOn) {
    wait.pause(peerEndSeen_ ? -1 : fd_, POLLIN);
    drainReplies();
    count = lookAtConnection();
  }
  return count;
}

void SocketPrinterPort::failAndGiveUp(int errorNumber, std::string_view doing) {
  giveUpConnection();
  platform::raiseFailure(errorCodeForErrno(errorNumber, Channel::kPrinter),
                         std::string(doing) + " " + name_ + ": " + systemWords(errorNumber));
}

void SocketPrinterPort::failSending(std::string_view reason) {
  platform::raiseFailure(platform::error_codes::kDeviceTimeout,
                         "cannot send to " + name_ + ": " + std::string(reason));
}

void SocketPrinterPort::failWaiting(WaitState state) {
  failSending(state == WaitState::kEnding ? std::string(kProgramEnding) : stallReason(timeout_));
}

namespace {

// Waits for a non-blocking connect to end by `deadline`; gives its errno, 0 once connected.
int awaitConnection(int fd, Clock::time_point deadline, const KeepUp& keepUp) {
  ProgressWait wait = ProgressWait::until(deadline, keepUp);
  for (;;) {
    const WaitState state = wait.look(0);
    const short events = state == WaitState::kGoOn ? wait.pause(fd, POLLOUT) : 0;
    if (events == 0 && state == WaitState::kGoOn) {
      continue;
    }
    if (events == 0) {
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
  const Clock::time_point deadline = Clock::now() + timeout;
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
      error = errno == EINPROGRESS ? awaitConnection(fd, deadline, keepUp_) : errno;
    }
    if (error == 0) {
      fd_ = fd;
      channelWritten_ = 0;
      // What ended connections may have left the printer counts as had from now on: the
      // connection's bytes land after it, as they are placed in the printer's stream.
      deliveredBefore_ = mayHaveBefore_;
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
  if (fd_ >= 0 && endSent_) {
    close();  // a job ended on it that was never read whole: the bytes go on a new connection
  }
  if (fd_ < 0) {
    connect(timeout_);
  }
  ProgressWait wait(timeout_, keepUp_, progressOf(lookAtConnection()));
  const auto farEnd = [this] { return progressOf(lookAtConnection()); };
  WriteOutcome outcome{WriteEnd::kDone};
  // The window is looked at between pieces as well, so that its largest is seen while the
  // printer keeps up.
  for (std::size_t at = 0; at < bytes.size() && outcome.end == WriteEnd::kDone;
       at += kWindowLookEvery) {
    outcome = writeAll(fd_, bytes.subspan(at, std::min(kWindowLookEvery, bytes.size() - at)), wait,
                       channelWritten_, farEnd);
    lookAtConnection();
  }
  if (outcome.end == WriteEnd::kStalled || outcome.end == WriteEnd::kEnding) {
    failWaiting(outcome.end == WriteEnd::kStalled ? WaitState::kStalled : WaitState::kEnding);
  }
  if (outcome.end == WriteEnd::kFailed) {
    failAndGiveUp(failedWith_ != 0 ? failedWith_ : outcome.errorNumber, "cannot send to");
  }
}

void SocketPrinterPort::finishJob() {
  if (fd_ < 0) {
    return;
  }
  // The end of the job goes out at once: the printer reads it after every byte before it, and
  // closing its side in order then says it has read them all. Whether the printer closed its
  // side before is looked at first. A connection the printer reset after the job's last bytes
  // went into it has no end to send: it fails as a send into it would, for a Retry.
  if (!endSent_) {
    drainReplies();
    lookAtConnection();
    if (failedWith_ == 0 && ::shutdown(fd_, SHUT_WR) < 0) {
      const int shutdownError = errno;
      lookAtConnection();
      failAndGiveUp(failedWith_ != 0 ? failedWith_ : shutdownError, "cannot end the job on");
    }
    endSent_ = failedWith_ == 0;
  }
  ProgressWait wait(timeout_, keepUp_, progressOf(lookAtConnection()));
  for (;;) {
    drainReplies();
    const ConnectionCount count = lookAtConnection();
    if (count.read == channelWritten_) {
      endConnection(count, false);
      return;
    }
    if (failedWith_ != 0) {
      failAndGiveUp(failedWith_, "cannot send to");
    }
    if (const WaitState state = wait.look(progressOf(count)); state != WaitState::kGoOn) {
      failWaiting(state);
    }
    wait.pause(peerEndSeen_ ? -1 : fd_, POLLIN);
  }
}

void SocketPrinterPort::sendBeforeEnd(std::span<const std::uint8_t> bytes, milliseconds grace) {
  if (fd_ < 0 && bytes.empty()) {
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
  ProgressWait wait = ProgressWait::until(endBy, keepUp_);
  const auto farEnd = [this] { return progressOf(lookAtConnection()); };
  if (!endSent_) {
    writeAll(fd_, bytes, wait, channelWritten_, farEnd);
  }
  // The job ends here. Ended as a finished job is, not with a reset: the printer has what is
  // left of the grace to read it all, and what it has not read by then goes on after the
  // program, for a printer that reads on.
  endConnection(endJobAndLetThePrinterRead(wait), false);
}

}  // namespace lpt1
