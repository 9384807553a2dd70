/*
 * Writes to a channel that may fill up, and decides how long to wait for its far end. writeAll
 * writes until the channel refuses, then gives the far end's count to ProgressWait::look and
 * pauses before it tries again. A changed count restarts the time-out, so it measures a stall and
 * not the length of a job; a wait made by until keeps its fixed end.
 */
#include "lpt1/port_wait.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/end_request.h"

namespace lpt1 {

namespace {

using std::chrono::milliseconds;

// How often a wait looks whether the far end has taken more, or has gone.
constexpr int kProgressCheckMs = 20;
// Rounds up, since look takes 0 as a stall: 0.4 ms left gives 1. A passed deadline gives 0,
// because a negative time would make poll wait without end.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

std::string describeTimeout(milliseconds timeout) {
  // 10,000 ms reads "10 seconds" and 1,000 ms "1 second", but 1,500 ms stays "1500 ms".
  if (timeout.count() % 1000 == 0) {
    const auto seconds = timeout.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  }
  return std::to_string(timeout.count()) + " ms";
}

std::string stallReason(milliseconds timeout) {
  return "no byte taken for " + describeTimeout(timeout);
}

void ignoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

std::string systemWords(int errorNumber) {
  return std::strerror(errorNumber);
}

std::uint64_t bytesUnread(int fd) {
  int unread = 0;
  if (::ioctl(fd, FIONREAD, &unread) < 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(std::max(unread, 0));
}

ProgressWait::ProgressWait(milliseconds timeout, const KeepUp& keepUp, std::uint64_t progress)
    : ProgressWait(timeout, keepUp, progress, std::nullopt) {}

ProgressWait ProgressWait::until(Clock::time_point endBy, const KeepUp& keepUp) {
  return ProgressWait(milliseconds::zero(), keepUp, 0, endBy);
}

// keepUp is held by reference, so the function given must outlive the wait.
ProgressWait::ProgressWait(milliseconds timeout, const KeepUp& keepUp, std::uint64_t progress,
                           std::optional<Clock::time_point> endBy)
    : timeout_(timeout),
      keepUp_(keepUp),
      progress_(progress),
      deadline_(endBy ? *endBy : Clock::now() + timeout),
      fixedEnd_(endBy.has_value()) {}

bool ProgressWait::ending() const {
  return !fixedEnd_ && platform::heldEndSignal() != 0;
}

WaitState ProgressWait::look(std::uint64_t progress) {
  if (ending()) {
    return WaitState::kEnding;
  }
  // Progress is taken in before the deadline is tested: with 300 ms allowed, a look at 310 ms that
  // finds a new count goes on until 610 ms.
  if (progress != progress_ && !fixedEnd_) {
    progress_ = progress;
    deadline_ = Clock::now() + timeout_;
  }
  return millisecondsUntil(deadline_) == 0 ? WaitState::kStalled : WaitState::kGoOn;
}

void ProgressWait::keepUp() const {
  if (keepUp_) {
    keepUp_();
  }
}

short ProgressWait::pause(int fd, short events, int atMostMs) const {
  keepUp();
  pollfd watched{.fd = fd, .events = events, .revents = 0};
  const int waitMs = std::min({millisecondsUntil(deadline_), kProgressCheckMs, atMostMs});
  // An interrupted poll counts as no event; the caller's loop simply looks again.
  if (::poll(&watched, 1, waitMs) <= 0) {
    return 0;
  }
  return watched.revents;
}

WriteOutcome writeAll(int fd, std::span<const std::uint8_t> bytes, ProgressWait& wait,
                      std::uint64_t& written, const std::function<std::uint64_t()>& farEnd) {
  wait.keepUp();
  std::size_t done = 0;
  bool pollLetThrough = false;
  int retryWaitMs = 0;
  while (done < bytes.size()) {
    if (wait.ending()) {
      return {WriteEnd::kEnding};
    }
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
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
    // A write that returns 0 also gets here and is treated as a full channel.
    if (const WaitState state = wait.look(farEnd()); state != WaitState::kGoOn) {
      return {state == WaitState::kStalled ? WriteEnd::kStalled : WriteEnd::kEnding};
    }
    // The lp driver cannot be polled (poll says writable while it is busy), so a channel that
    // refuses right after poll let it through is tried again after a wait that grows.
    if (pollLetThrough) {
      // The waits grow 1, 2, 4, 8, 16 and then stay at 20 ms; a successful write starts them over.
      retryWaitMs = std::min(std::max(1, retryWaitMs * 2), kProgressCheckMs);
      wait.pause(-1, 0, retryWaitMs);
      pollLetThrough = false;
      continue;
    }
    // Whatever poll shows, the loop writes again, so an error on the channel surfaces there with
    // its errno.
    pollLetThrough = (wait.pause(fd, POLLOUT) & POLLOUT) != 0;
  }
  return {WriteEnd::kDone};
}

}  // namespace lpt1
