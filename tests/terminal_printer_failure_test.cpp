// The real program in a terminal emulator when LPT1 fails for real: a device that is always
// full, a FIFO whose reader goes away, a capture folder not made yet, a full file system, and
// a signal in the middle of a job; what the operator sees while a stalled job waits; and two
// programs sharing one capture file or FIFO while one of them is cut.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_screen.h"
#include "testing/entry_screen_probes.h"
#include "testing/loopback_listener.h"
#include "testing/printer_stream.h"
#include "testing/scratch_folder.h"
#include "testing/terminal_session.h"

namespace {

using testing_support::Bytes;
using testing_support::fileBytes;
using testing_support::TemporaryFolder;
using testing_support::TerminalSession;

constexpr const char* kDialogText = "PRINTER DOES NOT RESPOND -- (R)-Retry  (A)-Abort";

/// A job as the operator asks for it on the menus and the entry screen.
struct JobScript {
  const char* printerKey;
  const char* otherMenuKeys;
  const char* message;
  int labelCount;
};

// A few hundred bytes: three small labels on a 9-pin printer.
const JobScript kSmallJob = {"9", "dd1", "AB", 3};
// About 250 KB, far more than a pipe holds: twelve labels at size 5 on a 24-pin printer.
const JobScript kLargeJob = {"2", "dd5", "ABCDEFGHIJKLMNOP", 12};

TerminalSession::Options optionsFor(const std::string& lpt1, const std::filesystem::path& folder) {
  TerminalSession::Options options;
  options.environment.push_back("BCLBL_LPT1=" + lpt1);
  options.workingDirectory = folder.string();
  return options;
}

bool entryScreenWaits(const TerminalSession& session) {
  return session.rowText(8).find("ENTER/SCAN BAR CODE:") != std::string::npos &&
         session.rowText(13).find("NUMBER OF LABELS") == std::string::npos;
}

/// From the title screen to the label count of `job`, which it types: the job starts.
void startJob(TerminalSession& session, const JobScript& job) {
  ASSERT_TRUE(testing_support::walkToThePrinterMenu(session));
  session.type(job.printerKey);
  ASSERT_TRUE(session.waitForText("Print a Text Line on Labels"));
  session.type(job.otherMenuKeys);
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  session.type(std::string(job.message) + "\r");
  ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
  session.type(std::to_string(job.labelCount) + "\r");
}

/// Waits until the dialog is up and has sounded its cue, which it does once it has dropped the
/// keys typed before it: a key typed from then on is the operator's answer.
bool waitForDialog(TerminalSession& session, int bellsBefore) {
  return session.waitFor([&] {
    return session.bells() > bellsBefore &&
           session.screenText().find(kDialogText) != std::string::npos;
  });
}

/// Waits for a condition that no output of the program announces, looking every few
/// milliseconds until the deadline.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = testing_support::kTerminalDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    ::poll(nullptr, 0, 5);
  }
  return true;
}

/// The job's stream as a clean run of the program writes it into a capture file.
Bytes cleanStream(const JobScript& job) {
  TemporaryFolder folder;
  std::filesystem::path capture = folder.path / "clean.prn";
  TerminalSession session(BCLBL_PROGRAM, optionsFor(capture.string(), folder.path));
  startJob(session, job);
  EXPECT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  return fileBytes(capture);
}

/// One label's bytes: a bar-code job is its labels in a row and the closing ESC "2".
Bytes labelOf(const Bytes& clean, int labelCount) {
  EXPECT_EQ((clean.size() - 2) % labelCount, 0u);
  Bytes label(clean.begin(), clean.begin() + (clean.size() - 2) / labelCount);
  Bytes whole;
  for (int i = 0; i < labelCount; ++i)
    testing_support::append(whole, label);
  testing_support::append(whole, {27, '2'});
  EXPECT_TRUE(whole == clean) << "a clean job is its labels in a row and ESC 2";
  return label;
}

/// The reading end of a FIFO, opened without waiting for a writer, that reads on a thread of
/// its own: up to `limit` bytes, or until told to stop.
class FifoReader {
 public:
  FifoReader(const std::filesystem::path& fifo, std::size_t limit) : limit_(limit) {
    fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    pipeSize_ = static_cast<std::size_t>(::fcntl(fd_, F_GETPIPE_SZ));
    thread_ = std::thread([this] { readAll(); });
  }
  ~FifoReader() { stop(); }

  /// Stops reading once what the writer has put into the pipe is read, and closes the FIFO.
  void stop() {
    stopping_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  /// What the pipe holds at most: bytes a writer counts as sent that a reader may never get.
  std::size_t pipeSize() const { return pipeSize_; }
  Bytes received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void readAll() {
    std::uint8_t buffer[4096];
    for (;;) {
      std::size_t room = std::min(sizeof buffer, limit_ - size());
      ssize_t count = room == 0 ? 0 : ::read(fd_, buffer, room);
      if (count > 0) {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), buffer, buffer + count);
        continue;
      }
      bool drained = count == 0 || errno == EAGAIN;
      if (room == 0 || (stopping_ && drained))
        break;
      pollfd readable = {fd_, POLLIN, 0};
      ::poll(&readable, 1, 10);
    }
    ::close(fd_);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

  int fd_ = -1;
  std::size_t limit_;
  std::size_t pipeSize_ = 0;
  std::mutex mutex_;
  Bytes received_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

TEST(TerminalPrinterFailure, AFullDeviceOpensTheDialogAgainOnRetryAndAbortEndsCleanly) {
  TemporaryFolder folder;
  TerminalSession::Options options = optionsFor("/dev/full", folder.path);
  options.arguments = {"-c", std::string("echo the shell was here; exec ") + BCLBL_PROGRAM};
  TerminalSession session("/bin/sh", options);
  startJob(session, kSmallJob);
  ASSERT_TRUE(waitForDialog(session, 0));
  const int bellsAtFirstDialog = session.bells();

  session.type("r");
  ASSERT_TRUE(waitForDialog(session, bellsAtFirstDialog)) << "Retry meets the full device again";

  session.type("a");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(session.modesGivenBack());
  EXPECT_EQ(session.errorOutput(), "");
  EXPECT_EQ(session.screenText().find_first_not_of(" \n"), std::string::npos)
      << "Abort clears the screen, the shell's lines behind the alternate screen too\n"
      << session.screenText();
}

TEST(TerminalPrinterFailure, EscapeInTheDialogStartsTheProgramAnewInTheSameProcess) {
  TemporaryFolder folder;
  TerminalSession session(BCLBL_PROGRAM, optionsFor("/dev/full", folder.path));
  int bellsBefore = session.bells();
  startJob(session, kSmallJob);
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  const pid_t pid = session.pid();
  std::filesystem::path executable =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe");

  session.type("\x1b");
  ASSERT_TRUE(session.waitFor([&] {
    return session.screenText().find("Press Any Key To Continue") != std::string::npos &&
           session.screenText().find(kDialogText) == std::string::npos;
  }));
  // The process the test started is still the one drawing: not ended, not a zombie.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line) && !line.starts_with("State:")) {
  }
  EXPECT_TRUE(line.find("S (sleeping)") != std::string::npos ||
              line.find("R (running)") != std::string::npos)
      << line;
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), executable);

  // The new run is a whole program: it goes through to the dialog again and ends on Abort.
  bellsBefore = session.bells();
  startJob(session, kSmallJob);
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  session.type("A");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(session.modesGivenBack());
}

TEST(TerminalPrinterFailure, ACaptureFolderMadeWhileTheDialogWaitsGetsTheWholeJob) {
  const Bytes clean = cleanStream(kSmallJob);
  ASSERT_FALSE(clean.empty());
  TemporaryFolder folder;
  std::filesystem::path capture = folder.path / "not-yet" / "labels.prn";
  TerminalSession session(BCLBL_PROGRAM, optionsFor(capture.string(), folder.path));
  int bellsBefore = session.bells();
  startJob(session, kSmallJob);
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  EXPECT_FALSE(std::filesystem::exists(capture));

  std::filesystem::create_directory(folder.path / "not-yet");
  session.type("r");
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  EXPECT_TRUE(fileBytes(capture) == clean) << testing_support::describe(clean, fileBytes(capture));
}

/// A printer on a serial line, as a pseudo-terminal: what the program writes to the line's
/// device is what the printer reads from its master side. Unplugged, the line is gone.
class SerialPrinter {
 public:
  SerialPrinter() {
    char name[256] = {};
    EXPECT_EQ(::openpty(&master_, &line_, name, nullptr, nullptr), 0);
    name_ = name;
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    // Else the program would inherit them, and the line would outlive its unplugging.
    for (int fd : {master_, line_})
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ~SerialPrinter() { unplug(); }
  SerialPrinter(const SerialPrinter&) = delete;
  SerialPrinter& operator=(const SerialPrinter&) = delete;

  const std::string& device() const { return name_; }
  /// What the printer has read so far.
  const Bytes& read() {
    std::uint8_t buffer[4096];
    for (ssize_t count; master_ >= 0 && (count = ::read(master_, buffer, sizeof buffer)) > 0;)
      received_.insert(received_.end(), buffer, buffer + count);
    return received_;
  }
  void unplug() {
    for (int* fd : {&line_, &master_}) {
      if (*fd >= 0)
        ::close(*fd);
      *fd = -1;
    }
  }

 private:
  int master_ = -1;
  int line_ = -1;
  std::string name_;
  Bytes received_;
};

// A serial printer named by a link that follows it (as udev's /dev/serial/by-id links do) is
// unplugged after a job and plugged in again as another device: the next job goes to it whole,
// without a dialog for the device that left.
TEST(TerminalPrinterFailure, APrinterPluggedInAgainBetweenJobsGetsTheNextJob) {
  const Bytes clean = cleanStream(kSmallJob);
  ASSERT_FALSE(clean.empty());
  TemporaryFolder folder;
  const std::filesystem::path link = folder.path / "printer";
  auto printer = std::make_unique<SerialPrinter>();
  std::filesystem::create_symlink(printer->device(), link);
  TerminalSession session(BCLBL_PROGRAM, optionsFor(link.string(), folder.path));
  startJob(session, kSmallJob);
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  ASSERT_TRUE(eventually([&] { return printer->read().size() >= clean.size(); }));
  EXPECT_TRUE(printer->read() == clean) << testing_support::describe(clean, printer->read());

  printer = std::make_unique<SerialPrinter>();
  std::filesystem::remove(link);
  std::filesystem::create_symlink(printer->device(), link);
  session.type(std::string(kSmallJob.message) + "\r");
  ASSERT_TRUE(session.waitForText("NUMBER OF LABELS TO PRINT:"));
  session.type(std::to_string(kSmallJob.labelCount) + "\r");
  ASSERT_TRUE(session.waitFor([&] {
    return entryScreenWaits(session) || session.screenText().find(kDialogText) != std::string::npos;
  }));
  EXPECT_EQ(session.screenText().find(kDialogText), std::string::npos) << session.screenText();
  ASSERT_TRUE(eventually([&] { return printer->read().size() >= clean.size(); }));
  EXPECT_TRUE(printer->read() == clean) << testing_support::describe(clean, printer->read());
}

TEST(TerminalPrinterFailure, ANewReaderOfTheFifoGetsTheCutLabelWholeAndTheRest) {
  const Bytes clean = cleanStream(kLargeJob);
  const Bytes label = labelOf(clean, kLargeJob.labelCount);
  ASSERT_FALSE(label.empty());
  TemporaryFolder folder;
  std::filesystem::path fifo = folder.path / "lpt1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  TerminalSession session(BCLBL_PROGRAM, optionsFor(fifo.string(), folder.path));

  // The first reader takes the first label and half the second, and goes away.
  const std::size_t firstTakes = label.size() * 3 / 2;
  FifoReader first(fifo, firstTakes);
  int bellsBefore = session.bells();
  startJob(session, kLargeJob);
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  first.stop();
  const Bytes firstBytes = first.received();
  ASSERT_EQ(firstBytes.size(), firstTakes);
  EXPECT_TRUE(firstBytes == testing_support::prefix(clean, firstTakes));

  FifoReader second(fifo, clean.size() * 2);
  session.type("r");
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  second.stop();
  const Bytes got = second.received();

  // What reaches the new reader: what brings the printer back in step after the cut label's
  // first `taken` bytes, that label whole, and every label after it, then ESC "2".
  ASSERT_GE(got.size(), label.size() + 2);
  const std::size_t labelsWhole = (got.size() - 2) / label.size();
  const std::size_t resyncSize = got.size() - 2 - labelsWhole * label.size();
  const Bytes resync = testing_support::prefix(got, resyncSize);
  Bytes rest(got.begin() + resyncSize, got.end());
  Bytes want;
  for (std::size_t i = 0; i < labelsWhole; ++i)
    testing_support::append(want, label);
  testing_support::append(want, {27, '2'});
  EXPECT_TRUE(rest == want) << testing_support::describe(want, rest);
  bool resyncFits = false;
  for (std::size_t taken = 0; taken < label.size() && !resyncFits; ++taken) {
    resyncFits = testing_support::resyncAfter(label, taken) == resync;
  }
  EXPECT_TRUE(resyncFits) << "the " << resyncSize
                          << " bytes before the label bring no printer back in step";
  // The first label, which the first reader took whole, is not repeated; the labels that went
  // to the pipe after it are at most what the pipe held when the reader went away.
  const std::size_t jobSize = label.size() * kLargeJob.labelCount;
  EXPECT_LT(labelsWhole, static_cast<std::size_t>(kLargeJob.labelCount));
  EXPECT_GE(labelsWhole * label.size() + firstTakes + first.pipeSize(), jobSize);
}

TEST(TerminalPrinterFailure, ANetworkPrinterThatClosesGetsTheCutLabelWholeOnANewConnection) {
  const Bytes clean = cleanStream(kLargeJob);
  const Bytes label = labelOf(clean, kLargeJob.labelCount);
  ASSERT_FALSE(label.empty());
  TemporaryFolder folder;
  // A small window: the printer holds little that it has not read, the job waits on it.
  const testing_support::LoopbackListener listener = testing_support::listenOnLoopback(4096);
  // The first connection takes the first label and half the second, then the printer closes
  // it with a reset; what its side had taken it reads first, as a printer prints what it took.
  // (Closed without one, a side that stopped reading keeps its window shut, and the job looks
  // like one a stalled printer holds until the time-out.) The second connection reads to its
  // end.
  const std::size_t firstTakes = label.size() * 3 / 2;
  auto printer = std::async(std::launch::async, [&] {
    Bytes got;
    for (int connection = 0; connection < 2; ++connection) {
      pollfd incoming{.fd = listener.fd, .events = POLLIN, .revents = 0};
      if (::poll(&incoming, 1, 30'000) <= 0)
        break;
      const int fd = ::accept(listener.fd, nullptr, nullptr);
      std::uint8_t buffer[65536];
      std::size_t taken = 0;
      for (;;) {
        const std::size_t room =
            connection == 0 && taken < firstTakes ? firstTakes - taken : sizeof buffer;
        const ssize_t count = ::recv(fd, buffer, std::min(room, sizeof buffer), 0);
        if (count <= 0)
          break;
        got.insert(got.end(), buffer, buffer + count);
        taken += static_cast<std::size_t>(count);
        if (connection == 0 && taken == firstTakes)
          ::shutdown(fd, SHUT_RDWR);
      }
      if (connection == 0) {
        const linger reset{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      ::close(fd);
    }
    return got;
  });
  TerminalSession session(
      BCLBL_PROGRAM,
      optionsFor("socket://127.0.0.1:" + std::to_string(listener.port), folder.path));
  int bellsBefore = session.bells();
  startJob(session, kLargeJob);
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  session.type("r");
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  ASSERT_EQ(printer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ::close(listener.fd);
  const Bytes got = printer.get();
  EXPECT_EQ(testing_support::misprintIn(got, label, kLargeJob.labelCount), "");
}

// The printer dialog's row under the box, without the frame's sides and the blanks that centre
// it.
std::string reasonRowText(const TerminalSession& session, int row) {
  const platform::TextScreen grid = testing_support::gridOf(session);
  std::string text;
  for (int column = 2; column < platform::kScreenColumns; ++column)
    text.push_back(static_cast<char>(grid.characterAt(row, column)));
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A network printer that takes more than a label into its buffer, reads none of it and
// resets: the dialog names the printer and its own words for what happened on the first row
// under the box, and on the second the labels that may print twice, numbers whole. Retry goes
// back to the first label on a new connection, which gets every label whole.
TEST(TerminalPrinterFailure, ANetworkPrinterThatDropsWhatItTookShowsTheCauseAndTheLabelsTwice) {
  const Bytes clean = cleanStream(kLargeJob);
  const Bytes label = labelOf(clean, kLargeJob.labelCount);
  ASSERT_FALSE(label.empty());
  TemporaryFolder folder;
  const testing_support::LoopbackListener listener = testing_support::listenOnLoopback();
  const std::size_t heldUnread = label.size() + 1;
  auto printer = std::async(std::launch::async, [&] {
    Bytes got;
    for (int connection = 0; connection < 2; ++connection) {
      pollfd incoming{.fd = listener.fd, .events = POLLIN, .revents = 0};
      if (::poll(&incoming, 1, 30'000) <= 0)
        break;
      const int fd = ::accept(listener.fd, nullptr, nullptr);
      if (connection == 0) {
        int held = 0;
        eventually([&] {
          return ::ioctl(fd, FIONREAD, &held) == 0 && static_cast<std::size_t>(held) >= heldUnread;
        });
        const linger reset{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        continue;
      }
      std::uint8_t buffer[65536];
      for (ssize_t count; (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.insert(got.end(), buffer, buffer + count);
      ::close(fd);
    }
    return got;
  });
  const std::string target = "socket://127.0.0.1:" + std::to_string(listener.port);
  TerminalSession session(BCLBL_PROGRAM, optionsFor(target, folder.path));
  const int bellsBefore = session.bells();
  startJob(session, kLargeJob);
  ASSERT_TRUE(waitForDialog(session, bellsBefore));

  const std::string cause = reasonRowText(session, 19);
  EXPECT_EQ(cause.rfind("cannot ", 0), 0u) << session.screenText();
  EXPECT_NE(cause.find(target + ": "), std::string::npos) << session.screenText();
  const std::string resetWords = "Connection reset by peer";
  EXPECT_EQ(cause.substr(cause.size() - std::min(cause.size(), resetWords.size())), resetWords)
      << session.screenText();
  // As many as its kernel had acknowledged when it reset: "label 1 may print twice: ..." or
  // "labels 1 to 3 may print twice: ...".
  const std::string labels = reasonRowText(session, 20);
  unsigned first = 0;
  unsigned last = 0;
  char colon = 0;
  const bool one = std::sscanf(labels.c_str(), "label %u may print twice%c", &first, &colon) == 2;
  EXPECT_TRUE(one || std::sscanf(labels.c_str(), "labels %u to %u may print twice%c", &first, &last,
                                 &colon) == 3)
      << session.screenText();
  EXPECT_EQ(first, 1u) << "the printer surely read nothing: " << labels;
  EXPECT_EQ(colon, ':') << labels;

  session.type("r");
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  ASSERT_EQ(printer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Bytes got = printer.get();
  EXPECT_EQ(testing_support::misprintIn(got, label, kLargeJob.labelCount), "");
}

// A network printer that prints the first label and a half, resets, and is then switched off
// for a while: the dialog of the refused connection still names the labels that may print
// twice, since Retry sends them again, and once the printer is back the labels it printed
// are those and no more.
TEST(TerminalPrinterFailure, ARefusedReconnectAfterAResetStillNamesTheLabelsThatMayPrintTwice) {
  const Bytes clean = cleanStream(kLargeJob);
  const Bytes label = labelOf(clean, kLargeJob.labelCount);
  ASSERT_FALSE(label.empty());
  TemporaryFolder folder;
  const testing_support::LoopbackListener listener =
      testing_support::listenOnLoopbackAtAFixedPort();
  std::promise<void> switchedOn;
  auto printer = std::async(std::launch::async, [&, on = switchedOn.get_future()]() mutable {
    Bytes got;
    const auto reads = [&](int fd, std::size_t limit) {
      std::uint8_t buffer[65536];
      for (ssize_t count;
           got.size() < limit &&
           (count = ::recv(fd, buffer, std::min(sizeof buffer, limit - got.size()), 0)) > 0;)
        got.insert(got.end(), buffer, buffer + count);
    };
    int fd = ::accept(listener.fd, nullptr, nullptr);
    reads(fd, label.size() * 3 / 2);
    testing_support::refuseConnections(listener);
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    if (on.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return got;
    testing_support::listenAgain(listener);
    fd = ::accept(listener.fd, nullptr, nullptr);
    reads(fd, SIZE_MAX);
    ::close(fd);
    return got;
  });
  const std::string target = "socket://127.0.0.1:" + std::to_string(listener.port);
  TerminalSession session(BCLBL_PROGRAM, optionsFor(target, folder.path));
  int bells = session.bells();
  startJob(session, kLargeJob);
  ASSERT_TRUE(waitForDialog(session, bells));
  const std::string saidAtTheReset = reasonRowText(session, 20);
  unsigned first = 0;
  unsigned last = 0;
  const bool several =
      std::sscanf(saidAtTheReset.c_str(), "labels %u to %u may print twice", &first, &last) == 2;
  ASSERT_TRUE(several ||
              std::sscanf(saidAtTheReset.c_str(), "label %u may print twice", &first) == 1)
      << session.screenText();
  if (!several)
    last = first;

  bells = session.bells();
  session.type("r");
  ASSERT_TRUE(session.waitFor([&] {
    return session.bells() > bells &&
           reasonRowText(session, 19).find("Connection refused") != std::string::npos;
  })) << session.screenText();
  EXPECT_EQ(reasonRowText(session, 20), saidAtTheReset) << session.screenText();

  switchedOn.set_value();
  session.type("r");
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
  ASSERT_EQ(printer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ::close(listener.fd);
  const Bytes got = printer.get();
  const std::string misprint = testing_support::misprintInAllowingTwice(
      got, label, kLargeJob.labelCount, static_cast<int>(last - first + 1));
  EXPECT_EQ(misprint, "");
}

/// A tmpfs of 64 KiB mounted for the test, unmounted at its end.
struct TinyFileSystem {
  std::filesystem::path path;
  int error = 0;
  explicit TinyFileSystem(const std::filesystem::path& where) : path(where) {
    std::filesystem::create_directory(path);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
      error = errno;
  }
  ~TinyFileSystem() {
    if (error == 0)
      ::umount2(path.c_str(), MNT_DETACH);
  }
};

// Rows 6 and 8 of the termination screen for a full disk, as the terminal shows them.
const std::string kDiskFullRow6 = std::string(11, ' ') +
                                  "->   ->   ->   ->    DISK FULL!    <-   <-   <-   <-" +
                                  std::string(17, ' ');
const std::string kDiskFullRow8 = std::string(11, ' ') +
                                  "->   ->   ->   ->   Error #: 61 - L  <-   <-   <-   <-" +
                                  std::string(15, ' ');

// A job too large for the capture file's tiny file system, which ends the program.
class OnAFullFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (full.error != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs of 64k here (" << std::strerror(full.error)
                   << "), so a full file system cannot be made";
    }
    startJob(session, kLargeJob);
  }

  TemporaryFolder folder;
  TinyFileSystem full{folder.path / "full"};
  TerminalSession session{BCLBL_PROGRAM,
                          optionsFor((full.path / "lpt1.prn").string(), folder.path)};
};

TEST_F(OnAFullFileSystem, TheProgramEndsOnTheTerminationScreenThreeSecondsLater) {
  ASSERT_TRUE(session.waitFor([&] {
    return session.rowText(6) == kDiskFullRow6 && session.rowText(8) == kDiskFullRow8 &&
           session.rowText(12).find("<-   <-   <-   <-   <-") != std::string::npos;
  })) << session.screenText();
  const auto shown = std::chrono::steady_clock::now();
  EXPECT_TRUE(session.rowText(10).starts_with(std::string(11, ' ') + "->   ->   ->   ->   ->  5"))
      << "the location number of the print job: " << session.rowText(10);
  session.type("x");  // no key shortens the wait

  EXPECT_EQ(session.waitForExit(), 1);
  const auto shownFor = std::chrono::steady_clock::now() - shown;
  EXPECT_GE(shownFor, std::chrono::milliseconds(2500));
  EXPECT_TRUE(session.modesGivenBack());
  const std::string& report = session.errorOutput();
  EXPECT_TRUE(report.starts_with("bclbl: error 61 at location 5")) << report;
  EXPECT_NE(report.find("No space left on device"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_TRUE(report.ends_with("\n")) << report;
}

TEST_F(OnAFullFileSystem, ASignalDuringTheTerminationScreenStillLeavesTheReport) {
  ASSERT_TRUE(session.waitForText("DISK FULL!")) << session.screenText();
  session.sendSignal(SIGTERM);

  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(session.modesGivenBack());
  EXPECT_NE(session.rowText(6).find("DISK FULL!"), std::string::npos) << session.screenText();
  const std::string& report = session.errorOutput();
  EXPECT_TRUE(report.starts_with("bclbl: error 61 at location 5")) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
}

// The termination screen stays on the terminal when the program has ended, in its place, above
// the line on the error stream: also where the alternate screen it was drawn on goes away.
TEST(TerminalPrinterFailure, TheTerminationScreenStaysOnEveryTerminal) {
  for (const char* term : {"TERM=vt100", "TERM=xterm-256color"}) {
    SCOPED_TRACE(term);
    TemporaryFolder folder;
    TinyFileSystem full{folder.path / "full"};
    if (full.error != 0)
      GTEST_SKIP() << "cannot mount a tmpfs of 64k here (" << std::strerror(full.error) << ")";
    TerminalSession::Options options = optionsFor((full.path / "lpt1.prn").string(), folder.path);
    options.environment = {term, "LANG=C.UTF-8", options.environment.back()};
    options.arguments = {"-c", std::string("echo the shell was here; exec ") + BCLBL_PROGRAM};
    TerminalSession session("/bin/sh", options);
    startJob(session, kLargeJob);
    ASSERT_TRUE(session.waitFor([&] { return session.rowText(6) == kDiskFullRow6; }))
        << session.screenText();

    EXPECT_EQ(session.waitForExit(), 1);
    EXPECT_FALSE(session.alternateScreen());
    EXPECT_EQ(session.rowText(6), kDiskFullRow6) << session.screenText();
    EXPECT_EQ(session.rowText(8), kDiskFullRow8) << session.screenText();
    EXPECT_NE(session.rowText(14).find("cannot write to"), std::string::npos)
        << session.screenText();
    EXPECT_EQ(session.screenText().find("the shell was here"), std::string::npos)
        << "the screen was cleared before the rows were written\n"
        << session.screenText();
    EXPECT_GT(session.cursorRow(), 14) << "the shell goes on below the rows";
    EXPECT_TRUE(session.errorOutput().starts_with("bclbl: error 61")) << session.errorOutput();
  }
}

/// Makes the FIFO and opens its reading end without waiting for a writer, reading nothing yet;
/// `pipeSize` is what the pipe holds before a writer has to wait.
void openFifoUnread(const std::filesystem::path& fifo, int& reader, int& pipeSize) {
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  pipeSize = ::fcntl(reader, F_GETPIPE_SZ);
}

TEST(TerminalPrinterFailure, SigtermInTheMiddleOfAJobGivesTheTerminalBack) {
  TemporaryFolder folder;
  std::filesystem::path fifo = folder.path / "lpt1";
  // A reader that never reads: the job fills the pipe and waits on it.
  int reader = -1;
  int pipeSize = 0;
  ASSERT_NO_FATAL_FAILURE(openFifoUnread(fifo, reader, pipeSize));
  TerminalSession session(BCLBL_PROGRAM, optionsFor(fifo.string(), folder.path));
  startJob(session, kLargeJob);
  ASSERT_TRUE(eventually([&] {
    int waiting = 0;
    return ::ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= pipeSize;
  })) << "the job fills the pipe";

  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(session.modesGivenBack());
  EXPECT_FALSE(session.alternateScreen());
  EXPECT_TRUE(session.cursorVisible());
  ::close(reader);
}

/// Reads a non-blocking FIFO until the writer has gone and the pipe is empty, or the deadline.
Bytes readToTheEnd(int fd, Bytes got) {
  const auto end = std::chrono::steady_clock::now() + testing_support::kTerminalDeadline;
  std::uint8_t buffer[65536];
  while (std::chrono::steady_clock::now() < end) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      got.insert(got.end(), buffer, buffer + count);
      continue;
    }
    if (count == 0)
      break;
    pollfd readable = {fd, POLLIN, 0};
    ::poll(&readable, 1, 10);
  }
  return got;
}

TEST(TerminalPrinterFailure, SigtermInTheMiddleOfAJobBringsThePrinterBackInStepFirst) {
  const Bytes clean = cleanStream(kLargeJob);
  const Bytes label = labelOf(clean, kLargeJob.labelCount);
  ASSERT_FALSE(label.empty());
  TemporaryFolder folder;
  std::filesystem::path fifo = folder.path / "lpt1";
  // A printer that stops reading inside the second label; the job fills the pipe and waits.
  int reader = -1;
  int pipeSize = 0;
  ASSERT_NO_FATAL_FAILURE(openFifoUnread(fifo, reader, pipeSize));
  TerminalSession session(BCLBL_PROGRAM, optionsFor(fifo.string(), folder.path));
  startJob(session, kLargeJob);
  Bytes got;
  ASSERT_TRUE(eventually([&] {
    std::uint8_t buffer[4096];
    const std::size_t wanted = label.size() + label.size() / 3;
    const ssize_t count = ::read(reader, buffer, std::min(sizeof buffer, wanted - got.size()));
    if (count > 0)
      got.insert(got.end(), buffer, buffer + count);
    // Pages of the pipe that the reader emptied in part hold less than a page each.
    int waiting = 0;
    return got.size() == wanted && ::ioctl(reader, FIONREAD, &waiting) == 0 &&
           waiting >= pipeSize - 4096;
  })) << "the job fills the pipe: "
      << got.size() << " bytes read, a pipe of " << pipeSize;

  // The printer reads on once the signal is sent: it gets what the job had put in the pipe,
  // perhaps a write more, then what completes the cut line.
  session.sendSignal(SIGTERM);
  got = readToTheEnd(reader, got);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  EXPECT_TRUE(session.modesGivenBack());
  ::close(reader);

  // Whole labels, then the cut one as far as it went and what completes its cut line.
  std::size_t whole = 0;
  while ((whole + 1) * label.size() <= got.size() &&
         std::equal(label.begin(), label.end(), got.begin() + whole * label.size()))
    ++whole;
  EXPECT_GE(whole, 1u);
  Bytes rest(got.begin() + static_cast<std::ptrdiff_t>(whole * label.size()), got.end());
  bool inStep = rest.empty();
  for (std::size_t taken = 1; taken < label.size() && taken < rest.size() && !inStep; ++taken) {
    Bytes expected = testing_support::prefix(label, taken);
    testing_support::append(expected, testing_support::resyncAfter(label, taken));
    inStep = expected == rest;
  }
  EXPECT_TRUE(inStep) << "the " << rest.size() << " bytes after " << whole
                      << " whole labels are no cut label brought back in step: "
                      << testing_support::describe(label, rest);
}

/// A reader of a FIFO that never reads, on a pipe made as small as the kernel allows: a job
/// of more than a page fills it at once and then waits, until the reader goes away.
class StalledReader {
 public:
  explicit StalledReader(const std::filesystem::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    ::fcntl(fd_, F_SETPIPE_SZ, 4096);
  }
  ~StalledReader() { goAway(); }
  /// True once the job has sent its first bytes, after which it can only wait.
  bool jobWaits() const {
    int waiting = 0;
    return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
  }
  /// The job's next write fails: the printer has gone.
  void goAway() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool gridShows(const TerminalSession& session, int row, int column, std::string_view text) {
  const platform::TextScreen grid = testing_support::gridOf(session);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (grid.characterAt(row, column + static_cast<int>(i)) != static_cast<std::uint8_t>(text[i]))
      return false;
  }
  return true;
}

bool gridRowsBlank(const TerminalSession& session, int firstRow, int lastRow) {
  return gridShows(session, firstRow, 2, std::string(78, ' ')) &&
         (firstRow == lastRow || gridRowsBlank(session, firstRow + 1, lastRow));
}

TEST(TerminalJobScreen, WhileAStalledJobWaitsTheScreenShowsWhatHappened) {
  TemporaryFolder folder;
  std::filesystem::path fifo = folder.path / "lpt1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  auto reader = std::make_unique<StalledReader>(fifo);
  TerminalSession session(BCLBL_PROGRAM, optionsFor(fifo.string(), folder.path));
  ASSERT_TRUE(testing_support::walkToThePrinterMenu(session));
  session.type("9dm5");  // no text line, Modulus 43, size 5: one label is 7 KB
  ASSERT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));

  // A scanner's burst: the message with its Enter, and the count's Enter behind it.
  session.type("ABCDEFGHIJKLMNOP\r\r");
  ASSERT_TRUE(eventually([&] { return reader->jobWaits(); })) << "the job waits on the pipe";
  // A to P are 10 to 25, 280 in all; 280 mod 43 is 22, the check character M. The printer's
  // time-out would bring the dialog and show the screen with it: the job is seen before.
  const auto showsTheWaitingJob = [&] {
    return gridShows(session, 8, 26, "ABCDEFGHIJKLMNOPM ") && gridShows(session, 13, 35, "  1") &&
           session.screenText().find(kDialogText) == std::string::npos;
  };
  constexpr std::chrono::milliseconds kWellWithinTheTimeout{4000};
  EXPECT_TRUE(session.waitFor(showsTheWaitingJob, kWellWithinTheTimeout)) << session.screenText();

  // A resize while the job waits: the notice, then the screen centred in the larger terminal.
  session.resize(24, 80);
  EXPECT_TRUE(session.waitForText("at least 80 × 25", kWellWithinTheTimeout))
      << session.screenText();
  session.resize(31, 100);
  EXPECT_TRUE(session.waitFor(showsTheWaitingJob, kWellWithinTheTimeout)) << session.screenText();
  EXPECT_TRUE(reader->jobWaits()) << "still the same job";

  // The printer goes: the dialog. Retry with a new stalled reader: the dialog is gone from the
  // screen while the job waits again.
  int bellsBefore = session.bells();
  reader->goAway();
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  EXPECT_NE(session.screenText().find("cannot write to " + fifo.string() + ": "), std::string::npos)
      << "the reason under the box: " << session.screenText();
  reader = std::make_unique<StalledReader>(fifo);
  session.type("r");
  ASSERT_TRUE(eventually([&] { return reader->jobWaits(); }));
  EXPECT_TRUE(
      session.waitFor([&] { return gridRowsBlank(session, 15, 17); }, kWellWithinTheTimeout))
      << session.screenText();

  // A key typed while no dialog is up is no answer to the next one, which waits for its own.
  session.type("A");
  bellsBefore = session.bells();
  reader->goAway();
  ASSERT_TRUE(waitForDialog(session, bellsBefore));
  ASSERT_TRUE(session.waitUntilWaitingForKey()) << "the A typed before the dialog is dropped";
  session.type("a");
  EXPECT_EQ(session.waitForExit(), 0);
}

/// bclbl-print run as a child of the test with `arguments`, its standard error in a file.
class PrintRun {
 public:
  PrintRun(const std::vector<std::string>& arguments, std::filesystem::path errors)
      : errors_(std::move(errors)) {
    std::vector<std::string> words = {BCLBL_PRINT_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A process group of its own: a run that the test stops would otherwise be hung up, as job
    // control hangs up a stopped group that the shell which started the tests has left.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PrintRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  pid_t pid() const { return pid_; }
  /// Waits until the run ends; its exit status, -1 for a signal.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string errors() const {
    std::ifstream file(errors_);
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  std::filesystem::path errors_;
  pid_t pid_ = -1;
};

/// The labels of bclbl-print's serial run FIRST to LAST on a 9-pin printer, each as a run of
/// that label alone writes it.
std::vector<Bytes> serialLabels(const std::string& prefix, int first, int last) {
  TemporaryFolder folder;
  std::vector<Bytes> labels;
  for (int number = first; number <= last; ++number) {
    char serial[32];
    std::snprintf(serial, sizeof serial, "%s%04d", prefix.c_str(), number);
    const std::filesystem::path file = folder.path / serial;
    PrintRun run({"--pins", "9", "-o", file.string(), serial}, folder.path / "errors.txt");
    EXPECT_EQ(run.wait(), 0) << run.errors();
    labels.push_back(fileBytes(file));
  }
  return labels;
}

Bytes joined(const std::vector<Bytes>& labels) {
  Bytes all;
  for (const Bytes& label : labels)
    testing_support::append(all, label);
  return all;
}

constexpr const char* kLockRefusal = "another job has held it";

// Two runs on one capture file whose file system fills: the first is cut and waits to try
// again, held there; the second waits for the file instead of landing inside the cut line,
// and prints once the first has finished. Both runs read whole.
TEST(SharedPrinter, TwoRunsOnACaptureFileThatFillsAndIsFreedSpoilNoLabel) {
  TemporaryFolder folder;
  TinyFileSystem disk{folder.path / "disk"};
  if (disk.error != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.error);
  // Room for about fifteen of the first run's forty labels, then a full disk.
  const std::filesystem::path room = disk.path / "room";
  const std::filesystem::path filler = disk.path / "filler";
  std::ofstream(room, std::ios::binary) << std::string(12288, 'r');
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string page(4096, 'f');
    while (fill.write(page.data(), page.size()) && fill.flush()) {
    }
  }
  std::filesystem::remove(room);
  const std::filesystem::path capture = disk.path / "lpt1.prn";
  const std::vector<Bytes> labelsA = serialLabels("A", 1, 40);
  const std::vector<Bytes> labelsB = serialLabels("B", 1, 40);

  PrintRun a({"--pins", "9", "--wait", "60", "--serial", "A0001:A0040", "-o", capture.string()},
             folder.path / "a.txt");
  ASSERT_TRUE(eventually([&] {
    return a.errors().find("No space left on device") != std::string::npos;
  })) << a.errors();
  // The first run stays in its pause, as an operator slow to answer the dialog would.
  ::kill(a.pid(), SIGSTOP);
  std::filesystem::remove(filler);
  const auto cutAt = std::filesystem::file_size(capture);
  PrintRun b({"--pins", "9", "--wait", "60", "--serial", "B0001:B0040", "-o", capture.string()},
             folder.path / "b.txt");
  EXPECT_TRUE(eventually(
      [&] {
        return b.errors().find(kLockRefusal) != std::string::npos ||
               std::filesystem::file_size(capture) != cutAt;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(std::filesystem::file_size(capture), cutAt) << "the second run wrote into the cut";
  ::kill(a.pid(), SIGCONT);

  EXPECT_EQ(a.wait(), 0) << a.errors();
  EXPECT_EQ(b.wait(), 0) << b.errors();
  const Bytes stream = fileBytes(capture);
  std::size_t at = 0;
  int cuts = 0;
  EXPECT_EQ(testing_support::misprintInLabels(stream, at, labelsA, &cuts), "");
  EXPECT_EQ(cuts, 1) << "the file system never filled inside a label";
  const Bytes rest(stream.begin() + static_cast<std::ptrdiff_t>(std::min(at, stream.size())),
                   stream.end());
  EXPECT_TRUE(rest == joined(labelsB)) << testing_support::describe(joined(labelsB), rest);
}

// bclbl in its printer dialog after its FIFO's reader went away inside its second label, a
// new reader, and bclbl-print on the same FIFO: bclbl-print waits for the FIFO while bclbl
// holds it. What the readers got, in turn, is `stream`.
class BesideBclblInItsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    clean = cleanStream(kLargeJob);
    label = labelOf(clean, kLargeJob.labelCount);
    ASSERT_FALSE(label.empty());
    labelsB = joined(serialLabels("B", 1, 10));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  }

  /// Answers the dialog with Retry, or with Abort, once bclbl-print has been kept waiting, and
  /// reads on until bclbl-print has ended.
  void answerDialog(bool abort) {
    TerminalSession session(BCLBL_PROGRAM, optionsFor(fifo.string(), folder.path));
    FifoReader first(fifo, testing_support::insideGraphicsLine(label, 3, 100) + label.size());
    startJob(session, kLargeJob);
    ASSERT_TRUE(waitForDialog(session, 0));
    first.stop();

    FifoReader second(fifo, clean.size() * 2);
    PrintRun b({"--pins", "9", "--wait", "60", "--serial", "B0001:B0010", "-o", fifo.string()},
               folder.path / "b.txt");
    EXPECT_TRUE(eventually(
        [&] {
          return b.errors().find(kLockRefusal) != std::string::npos || !second.received().empty();
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(second.received().empty()) << "bclbl-print printed into bclbl's cut job";
    session.type(abort ? "a" : "r");
    if (abort)
      EXPECT_EQ(session.waitForExit(), 0);
    else
      EXPECT_TRUE(session.waitFor([&] { return entryScreenWaits(session); }));
    EXPECT_EQ(b.wait(), 0) << b.errors();
    second.stop();
    stream = first.received();
    testing_support::append(stream, second.received());
  }

  /// bclbl's part of the stream, once bclbl-print's run whole at its end is taken off.
  Bytes bclblPart() {
    EXPECT_GE(stream.size(), labelsB.size());
    const auto split = stream.end() - static_cast<std::ptrdiff_t>(labelsB.size());
    const Bytes rest(split, stream.end());
    EXPECT_TRUE(rest == labelsB) << testing_support::describe(labelsB, rest);
    return Bytes(stream.begin(), split);
  }

  TemporaryFolder folder;
  std::filesystem::path fifo = folder.path / "lpt1";
  Bytes clean;
  Bytes label;
  Bytes labelsB;
  Bytes stream;
};

// Retry: bclbl brings the printer back in step and finishes its job; only then does
// bclbl-print print its own.
TEST_F(BesideBclblInItsDialog, RetryFinishesTheCutJobBeforeTheOtherProgramPrints) {
  answerDialog(false);
  ASSERT_GE(stream.size(), labelsB.size());
  EXPECT_EQ(testing_support::misprintIn(bclblPart(), label, kLargeJob.labelCount), "");
}

// Abort: bclbl ends, but first completes the graphics line it was cut in, so that
// bclbl-print's first bytes are not taken for its dots.
TEST_F(BesideBclblInItsDialog, AbortCompletesTheCutLineBeforeTheOtherProgramPrints) {
  answerDialog(true);
  ASSERT_GE(stream.size(), labelsB.size());
  const Bytes cutJob = bclblPart();
  // The job's first bytes, up to a cut inside a label, then what a printer needs after that
  // cut to be back in step.
  std::size_t common = 0;
  while (common < cutJob.size() && common < clean.size() && cutJob[common] == clean[common])
    ++common;
  bool inStep = false;
  for (std::size_t taken = common; taken > 0 && taken + label.size() >= common && !inStep;
       --taken) {
    const Bytes resync = testing_support::resyncAfter(label, taken % label.size());
    inStep = taken % label.size() != 0 && taken + resync.size() == cutJob.size() &&
             std::equal(resync.begin(), resync.end(), cutJob.begin() + taken);
  }
  EXPECT_TRUE(inStep) << "bclbl's " << cutJob.size() << " bytes (" << common
                      << " as its job has them) do not end in step";
}

}  // namespace
