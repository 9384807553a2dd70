#include "lpt1/path_printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "lpt1/errno_codes.h"
#include "platform/end_request.h"

namespace lpt1 {

namespace {

using std::chrono::milliseconds;

// Printer devices, by major number: the parallel port's lp, and usblp's minors of the USB major.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;

constexpr std::string_view kDevicePrefix = "/dev/";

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

void PathPrinterPort::startJob(std::string_view) {
  // A device kept open since the last job may have left, and the path name another one now: a
  // printer unplugged and plugged in again, behind a link that follows it (/dev/serial/by-id).
  // The job goes to what the path names when it starts.
  struct stat named {};
  struct stat open {};
  if (fd_ >= 0 && ::stat(path_.c_str(), &named) == 0 && ::fstat(fd_, &open) == 0 &&
      (named.st_dev != open.st_dev || named.st_ino != open.st_ino)) {
    closeChannel();
  }
}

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

std::uint64_t PathPrinterPort::closeDeadChannelAndCountReaching() {
  if (fd_ >= 0 && fifo_ && readerGone(fd_)) {
    closeChannel();
  }
  // Every byte written to an open channel reaches its reader, read yet or not.
  return deliveredBefore_ + channelWritten_;
}

void PathPrinterPort::close() {
  if (completionBeforeClose_) {
    sendBeforeEnd(std::exchange(completionBeforeClose_, nullptr)(), platform::kEndGrace);
  }
  closeChannel();
  releaseLock();
}

void PathPrinterPort::closeChannel() {
  giveBackTerminalLine();
  if (fd_ >= 0) {
    deliveredBefore_ += channelDelivered();
    // The lock keeps the pipe open: what a reader that went away left unread would otherwise
    // be the first bytes the next reader gets, ahead of the label printed again.
    if (fifo_ && lockHolder_ >= 0 && readerGone(fd_)) {
      dropUnreadBytes();
    }
    ::close(fd_);
    fd_ = -1;
  }
  channelWritten_ = 0;
}

void PathPrinterPort::dropUnreadBytes() {
  const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) {
    return;
  }
  std::uint8_t buffer[1 << 16];
  while (::read(reader, buffer, sizeof buffer) > 0) {
  }
  ::close(reader);
}

void PathPrinterPort::releaseLock() {
  if (lockHolder_ >= 0) {
    ::flock(lockHolder_, LOCK_UN);
    ::close(lockHolder_);
    lockHolder_ = -1;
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
  terminalLine_ = ::isatty(fd) != 0;
  fd_ = fd;
  channelWritten_ = 0;
}

void PathPrinterPort::takeTerminalLine() {
  // A terminal line (a serial printer, a pty) would otherwise turn each line feed into CR LF.
  termios terminal{};
  if (::tcgetattr(fd_, &terminal) != 0 || (terminal.c_oflag & OPOST) == 0) {
    return;
  }
  terminalSettings_ = terminal;
  terminal.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(fd_, TCSANOW, &terminal);
}

void PathPrinterPort::giveBackTerminalLine() {
  // What was written is already past output processing: the terminal's own use gets it back.
  if (terminalSettings_ && fd_ >= 0) {
    ::tcsetattr(fd_, TCSANOW, &*terminalSettings_);
  }
  terminalSettings_.reset();
}

void PathPrinterPort::lockForJob() {
  if (!regularFile_ && !fifo_) {
    return;
  }
  ProgressWait wait(timeout_, keepUp_, 0);
  while (::flock(fd_, LOCK_EX | LOCK_NB) < 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return;  // a file system without locks: nothing to wait for
    }
    if (const WaitState state = wait.look(0); state != WaitState::kGoOn) {
      failWriting(platform::error_codes::kDeviceTimeout,
                  state == WaitState::kEnding
                      ? std::string(kProgramEnding)
                      : "another job has held it for " + describeTimeout(timeout_));
    }
    wait.pause(-1, 0);
  }
  // The lock belongs to the open file, not to this channel: held by a descriptor of its own,
  // it outlives a channel closed after a failure, through the dialog and until the job ends.
  lockHolder_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (lockHolder_ < 0) {
    const int error = errno;
    ::flock(fd_, LOCK_UN);
    failWriting(errorCodeForErrno(error, Channel::kPrinter), systemWords(error));
  }
}

void PathPrinterPort::failWriting(platform::ErrorCode code, std::string_view reason) {
  platform::raiseFailure(code, "cannot write to " + path_ + ": " + std::string(reason));
}

void PathPrinterPort::send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (fd_ < 0) {
    open();
  }
  if (lockHolder_ < 0) {
    lockForJob();
  }
  if (terminalLine_ && !terminalSettings_) {
    takeTerminalLine();
  }
  ProgressWait wait(timeout_, keepUp_, channelDelivered());
  const WriteOutcome outcome =
      writeAll(fd_, bytes, wait, channelWritten_, [this] { return channelDelivered(); });
  if (outcome.end == WriteEnd::kDone) {
    return;
  }
  if (outcome.end == WriteEnd::kEnding) {
    failWriting(platform::error_codes::kDeviceTimeout, kProgramEnding);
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
    reason = stallReason(timeout_);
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
    closeChannel();
  }
  failWriting(code, reason);
}

void PathPrinterPort::finishJob() {
  if (fd_ >= 0 && fifo_) {
    // The job is printed once its reader has read it: a reader that goes away with bytes
    // still in the pipe has not.
    ProgressWait wait(timeout_, keepUp_, channelDelivered());
    while (bytesUnread(fd_) > 0) {
      if (readerGone(fd_)) {
        closeChannel();
        failWriting(platform::error_codes::kDeviceIoError,
                    "the reader went away before reading the job");
      }
      if (const WaitState state = wait.look(channelDelivered()); state != WaitState::kGoOn) {
        failWriting(platform::error_codes::kDeviceTimeout, state == WaitState::kEnding
                                                               ? std::string(kProgramEnding)
                                                               : stallReason(timeout_));
      }
      wait.pause(fd_, 0);
    }
  }
  giveBackTerminalLine();
  // The next job goes to the file the path names when it starts: one moved aside or removed
  // since would otherwise take its labels out of sight.
  if (regularFile_) {
    closeChannel();
  }
  releaseLock();
}

void PathPrinterPort::sendBeforeEnd(std::span<const std::uint8_t> bytes, milliseconds grace) {
  if (bytes.empty() && fd_ < 0) {
    return;
  }
  try {
    if (fd_ < 0) {
      open();
    }
  } catch (const platform::Failure&) {
    return;  // a printer that is not there has nothing to be brought in step
  }
  if (terminalLine_ && !terminalSettings_) {
    takeTerminalLine();
  }
  ProgressWait wait = ProgressWait::until(Clock::now() + grace, keepUp_);
  writeAll(fd_, bytes, wait, channelWritten_, [this] { return channelDelivered(); });
  // The reader has what is left of the grace to read what the pipe holds; the rest stays there
  // for it after the program.
  while (fifo_ && bytesUnread(fd_) > 0 && !readerGone(fd_) && wait.look(0) == WaitState::kGoOn) {
    wait.pause(-1, 0);
  }
  giveBackTerminalLine();
}

}  // namespace lpt1
