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

std::uint64_t SocketPrinterPort::closeDeadChannelAndCountHeld() {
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
  ProgressWait wait(timeout_, keepUp_, channelDelivered());
  const WriteOutcome outcome =
      writeAll(fd_, bytes, wait, channelWritten_, [this] { return channelDelivered(); });
  if (outcome.end == WriteEnd::kStalled) {
    failWaiting(WaitState::kStalled);
  }
  if (outcome.end == WriteEnd::kEnding) {
    failWaiting(WaitState::kEnding);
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
  ProgressWait wait(timeout_, keepUp_, channelDelivered());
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
    if (const WaitState state = wait.look(delivered); state != WaitState::kGoOn) {
      giveUpConnection();
      failWaiting(state);
    }
    wait.pause(peerClosed ? -1 : fd_, POLLIN);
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
  ProgressWait wait = ProgressWait::until(endBy, keepUp_);
  writeAll(fd_, bytes, wait, channelWritten_, [this] { return channelDelivered(); });
  // Ended as a finished job is, not with a reset: what the printer has not acknowledged yet
  // goes on after the program, for a printer that wakes up.
  deliveredBefore_ += channelWritten_;
  ::close(fd_);
  fd_ = -1;
  channelWritten_ = 0;
}

}  // namespace lpt1
