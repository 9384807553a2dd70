/*
 * Exercises PathPrinterPort against what the kernel offers under a path: files in a temporary
 * folder, character devices, a pseudo-terminal and a FIFO. Most tests send seeded pseudo-random
 * jobs, then compare the bytes that came out, the failure raised and bytesDelivered. Where a send
 * can only finish while something reads, or must overlap another job, one side runs in std::async
 * and get() joins it before its result is checked. Tests that wait for a stall use the 300 ms
 * time-out, while the test of waiting jobs uses the long one. The printer status table needs no
 * device at all.
 */
#include "lpt1/path_printer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lpt1/port_test_support.h"
#include "lpt1/printer_ports.h"
#include "platform/failure.h"

namespace lpt1 {
namespace {

using namespace std::chrono_literals;
using namespace port_testing;

class TemporaryFolder {
 public:
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; path_ then
  // takes the finished name.
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bclbl-ports-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Tests declare the folder before their ports, so it is destroyed after them and no port still
  // has a file open in it when the tree is removed.
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

TEST(CaptureFileTest, IsMadeWhenMissingAndAppendedTo) {
  TemporaryFolder folder;
  const std::string path = folder / "labels.prn";
  // With 027 masked, a file asked for with mode 0666 comes out as 0640, the mode checked at the
  // end. The mask belongs to the whole process, so it is put back once the port is gone.
  const mode_t previousMask = ::umask(027);
  const Bytes first = someJob(100'000, 1);
  const Bytes second = someJob(3'000, 2);
  {
    PathPrinterPort port(path);
    port.startJob("bclbl");
    port.send(first);
    port.finishJob();
    port.close();
    // After close the next job opens the file again and adds to it.
    port.startJob("bclbl");
    port.send(second);
    port.finishJob();
    // The count runs on across jobs and reopened channels: 100,000 bytes before the close and
    // 3,000 after it make 103,000.
    EXPECT_EQ(port.bytesDelivered(), first.size() + second.size());
  }
  ::umask(previousMask);
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(fileBytes(path), expected);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Two programs printing to one capture file: each job holds the file for its length, so that
// the second job's labels follow the first's instead of cutting into them at a write.
TEST(CaptureFileTest, TwoJobsAtOnceGetTheFileInTurn) {
  TemporaryFolder folder;
  const std::string path = folder / "labels.prn";
  // The second port has to outwait the first job. With the 300 ms time-out it could fail during
  // the deliberate 300 ms wait below instead of getting its turn.
  PathPrinterPort first(path, kPatience);
  PathPrinterPort second(path, kPatience);
  const Bytes one = someJob(300'000, 1);
  const Bytes other = someJob(300'000, 2);
  first.startJob("bclbl");
  first.send(std::span(one).first(100'000));
  auto secondJob = std::async(std::launch::async, [&] {
    second.startJob("bclbl");
    second.send(other);
    second.finishJob();
  });
  // The file holds 100,000 of the first job's 300,000 bytes at this moment, so a second job that
  // did not wait would land in the middle of them.
  EXPECT_EQ(secondJob.wait_for(300ms), std::future_status::timeout) << "the second job waits";
  first.send(std::span(one).subspan(100'000));
  first.finishJob();
  // get() raises again any failure of the second job, and makes sure its last byte is written
  // before the file is read.
  secondJob.get();
  Bytes expected = one;
  expected.insert(expected.end(), other.begin(), other.end());
  EXPECT_TRUE(fileBytes(path) == expected) << "the jobs are interleaved";
}

TEST(CaptureFileTest, AJobThatFindsTheFileHeldForTheTimeOutOpensTheDialog) {
  TemporaryFolder folder;
  const std::string path = folder / "labels.prn";
  PathPrinterPort first(path, kShortTimeout);
  PathPrinterPort second(path, kShortTimeout);
  const Bytes one = someJob(1'000, 1);
  first.startJob("bclbl");
  // The first job is never finished here, so its lock stays held for the whole of the second
  // port's attempt.
  first.send(one);
  const auto started = Clock::now();
  const platform::Failure failure = failureOf([&] { second.send(someJob(1'000, 2)); });
  // Only the lower bound is checked, because a busy machine may stretch the wait by any amount.
  EXPECT_GE(Clock::now() - started, kShortTimeout);
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
  EXPECT_STREQ(failure.detail(),
               ("cannot write to " + path + ": another job has held it for 300 ms").c_str());
  EXPECT_EQ(second.bytesDelivered(), 0u);
  EXPECT_TRUE(fileBytes(path) == one);
}

TEST(CaptureFileTest, FolderNotMadeYetIsADeviceFaultUntilItIsMade) {
  TemporaryFolder folder;
  // Opening a file can make the file but not the folder above it, so the first attempt ends in "No
  // such file or directory".
  const std::string path = folder / "later/labels.prn";
  PathPrinterPort port(path);
  const Bytes job = someJob(5'000);
  const platform::Failure failure = failureOf([&] { port.send(job); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceFault);
  EXPECT_STREQ(failure.detail(), ("cannot open " + path + ": No such file or directory").c_str());
  EXPECT_EQ(port.bytesDelivered(), 0u);

  std::filesystem::create_directory(folder.path() / "later");
  // The same port object sends again: a failed open must leave it able to try the path afresh,
  // with nothing counted from the first attempt.
  port.send(job);
  EXPECT_EQ(fileBytes(path), job);
  EXPECT_EQ(port.bytesDelivered(), job.size());
}

TEST(CaptureFileTest, FolderWhereNoFileMayBeMadeIsPermissionDenied) {
  // sysfs refuses new files to everyone, root too.
  if (!std::filesystem::exists("/sys/kernel")) {
    GTEST_SKIP() << "no sysfs on this machine";
  }
  const std::string path = "/sys/bclbl-labels.prn";
  PathPrinterPort port(path);
  const platform::Failure failure = failureOf([&] { port.send(someJob(10)); });
  EXPECT_EQ(failure.code(), platform::error_codes::kPermissionDenied);
  EXPECT_STREQ(failure.detail(), ("cannot open " + path + ": Permission denied").c_str());
}

TEST(CaptureFileTest, DefaultGoesToLpt1PrnInTheCurrentDirectory) {
  TemporaryFolder folder;
  const std::filesystem::path previous = std::filesystem::current_path();
  // The capture file's name is relative and is resolved when the port opens it, at the first send.
  // The folder must therefore stay the current directory until the port is done.
  std::filesystem::current_path(folder.path());
  // The only printer device offered does not exist, which leaves the capture file as the default.
  const std::array<std::string_view, 1> noPrinters = {"/nonexistent/bclbl/lp0"};
  const Bytes job = someJob(1'000);
  {
    const std::unique_ptr<platform::PrinterPort> port =
        openPrinterPort(defaultLpt1Setting(noPrinters));
    EXPECT_FALSE(std::filesystem::exists(folder / "lpt1.prn"));  // nothing opened yet
    port->send(job);
  }
  // The current directory is shared by the whole process, and has to be moved out of the temporary
  // folder before that is removed.
  std::filesystem::current_path(previous);
  EXPECT_EQ(fileBytes(folder / "lpt1.prn"), job);
}

TEST(CharacterDeviceTest, DeviceAlwaysFullIsOutOfPaper) {
  // Each write to /dev/full fails with ENOSPC, which the port reports as a printer without paper.
  PathPrinterPort port("/dev/full");
  const platform::Failure failure = failureOf([&] { port.send(someJob(10)); });
  EXPECT_EQ(failure.code(), platform::error_codes::kOutOfPaper);
  EXPECT_STREQ(failure.detail(), "cannot write to /dev/full: No space left on device");
  EXPECT_EQ(port.bytesDelivered(), 0u);
}

TEST(CharacterDeviceTest, DeviceThatIsNoPrinterTakesAJob) {
  PathPrinterPort port("/dev/null");
  // 8 << 20 is 8 MiB, so the two sends, with no end of job between them, must count up to
  // 16,777,216 bytes.
  const Bytes job = someJob(8 << 20);
  port.send(job);
  port.send(job);
  EXPECT_EQ(port.bytesDelivered(), 2 * job.size());
}

TEST(CharacterDeviceTest, MissingDeviceIsADeviceFaultAndIsNeverMade) {
  const std::string path = "/dev/bclbl-no-such-printer";
  PathPrinterPort port(path);
  const platform::Failure failure = failureOf([&] { port.send(someJob(10)); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceFault);
  EXPECT_STREQ(failure.detail(), ("cannot open " + path + ": No such file or directory").c_str());
  // An open that creates missing files would, run as root, leave a regular file in /dev that later
  // passes for the device.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Status lines as LPGETSTATUS gives them: 0x20 paper out, 0x10 selected (on-line), 0x08 no
// error (the error line is active low), 0x80 not busy.
TEST(PrinterStatusTest, PaperOutComesBeforeAnErrorAndAnErrorBeforeOffLine) {
  // Several rows set two conditions at once to fix the order: 0x30 is paper out with an error and
  // gives out of paper, 0x00 is an error while off-line and gives the I/O error. The pairs 0x18
  // and 0x98, and 0x08 and 0x88, differ only in the busy line, which must not change the answer.
  const struct {
    int statusLines;
    std::optional<platform::ErrorCode> expected;
  } cases[] = {
      {0x18, std::nullopt},
      {0x98, std::nullopt},
      {0x38, platform::error_codes::kOutOfPaper},
      {0x30, platform::error_codes::kOutOfPaper},
      {0x20, platform::error_codes::kOutOfPaper},
      {0x10, platform::error_codes::kDeviceIoError},
      {0x00, platform::error_codes::kDeviceIoError},
      {0x08, platform::error_codes::kDeviceTimeout},
      {0x88, platform::error_codes::kDeviceTimeout},
  };
  for (const auto& c : cases) {
    const std::optional<PrinterStatusFailure> failure = failureOfPrinterStatus(c.statusLines);
    EXPECT_EQ(failure ? std::optional<platform::ErrorCode>(failure->code) : std::nullopt,
              c.expected)
        << "status lines " << std::hex << c.statusLines;
  }
}

// A pseudo-terminal: its far end is the printer.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // Non-blocking, as readFrom expects of its descriptor; O_NOCTTY keeps the terminal from
    // becoming the test's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The far side can be opened only after both calls succeed. If any step fails, path_ stays
    // empty, which the tests assert against before they use it.
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      path_ = ::ptsname(master_);
    }
  }
  ~PseudoTerminal() { ::close(master_); }
  int master() const { return master_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

TEST(CharacterDeviceTest, TerminalLineCarriesEveryByteUnchanged) {
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  PathPrinterPort port(terminal.path(), kShortTimeout);
  Bytes job = someJob(256 << 10);
  // Bytes that a terminal may treat specially: CR and LF, the tab, and 4 and 3, the usual
  // end-of-file and interrupt characters. 0 and 255 are the ends of the byte range.
  const Bytes lineEnds = {13, 10, 10, 13, 9, 4, 3, 0, 255};
  job.insert(job.begin(), lineEnds.begin(), lineEnds.end());
  // The job is 262,153 bytes, far more than a pseudo-terminal buffers, so without a reader at work
  // the send would time out.
  auto received =
      std::async(std::launch::async, [&] { return readFrom(terminal.master(), job.size()); });
  port.send(job);
  EXPECT_EQ(received.get(), job);
  EXPECT_EQ(port.bytesDelivered(), job.size());
}

// The settings of a terminal line as the tests compare them.
std::optional<termios> terminalSettings(const std::string& path) {
  // Settings belong to the terminal line and not to a descriptor, so this second open sees what
  // the port has set through its own.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  const bool read = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
  ::close(fd);
  return read ? std::optional(settings) : std::nullopt;
}

// termios has no equality operator, so the four flag words are compared one by one.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// A terminal used as a printer is the terminal's again once the job is done with it: ended,
// or cut and the port closed.
TEST(CharacterDeviceTest, TerminalLineGetsItsSettingsBackWhenTheJobEndsOrThePortCloses) {
  for (const bool jobEnds : {true, false}) {
    SCOPED_TRACE(jobEnds ? "the job ends" : "the port closes on a cut job");
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    const std::optional<termios> before = terminalSettings(terminal.path());
    // Output processing must be on beforehand, or finding it off during the job would prove
    // nothing.
    ASSERT_TRUE(before && (before->c_oflag & OPOST) != 0);
    PathPrinterPort port(terminal.path(), kShortTimeout);
    // With line feeds turned into CR LF, these four bytes would arrive as six.
    const Bytes job = {'A', 10, 'B', 10};
    port.startJob("bclbl");
    port.send(job);
    const std::optional<termios> during = terminalSettings(terminal.path());
    ASSERT_TRUE(during);
    EXPECT_EQ(during->c_oflag & OPOST, 0u) << "line feeds would become CR LF";
    EXPECT_EQ(readFrom(terminal.master(), job.size()), job);
    if (jobEnds) {
      port.finishJob();
    } else {
      port.close();
    }
    const std::optional<termios> after = terminalSettings(terminal.path());
    ASSERT_TRUE(after);
    EXPECT_TRUE(sameSettings(*before, *after))
        << "output flags " << before->c_oflag << " became " << after->c_oflag;
  }
}

TEST(CharacterDeviceTest, TerminalLineNobodyReadsTimesOut) {
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.path().empty());
  PathPrinterPort port(terminal.path(), kShortTimeout);
  const auto started = Clock::now();
  const platform::Failure failure = failureOf([&] { port.send(someJob(1 << 20)); });
  EXPECT_GE(Clock::now() - started, kShortTimeout);
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
  EXPECT_TRUE(contains(failure.detail(), "no byte taken for 300 ms")) << failure.detail();
  // Some bytes may count as delivered although nobody read them: for a device, what write accepted
  // is what it has. For a FIFO the count would be 0.
  EXPECT_LT(port.bytesDelivered(), 1u << 20);
}

class FifoTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }
  // Opened non-blocking, the read end is there at once; a blocking open would wait for a writer.
  int openReader() { return ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

  TemporaryFolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialized in the order of
  // declaration.
  std::string path_ = folder_ / "lpt1.fifo";
};

TEST_F(FifoTest, NoReaderIsADeviceFaultUntilOneComes) {
  PathPrinterPort port(path_, kShortTimeout);
  const Bytes job = someJob(10'000);
  const platform::Failure failure = failureOf([&] { port.send(job); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceFault);
  // These are the words for ENXIO, which a non-blocking open for writing gives on a FIFO that
  // nobody reads.
  EXPECT_STREQ(failure.detail(), ("cannot open " + path_ + ": No such device or address").c_str());

  const int reader = openReader();
  auto received = std::async(std::launch::async, [&] { return readFrom(reader, job.size()); });
  port.send(job);
  EXPECT_EQ(received.get(), job);
  ::close(reader);
}

TEST_F(FifoTest, ReaderThatGoesAwayIsAnIoError) {
  // As a program starts: a write to a FIFO without reader would end it.
  std::signal(SIGPIPE, SIG_DFL);
  const int reader = openReader();
  // Made after SIGPIPE is set back to its default, because making a port is what has the signal
  // ignored. In the other order the write after the reader's close would end the test program.
  PathPrinterPort port(path_, kShortTimeout);
  // 4 MiB is far more than a pipe holds, so the send is still under way when the reader closes
  // after 100,000 bytes.
  const Bytes job = someJob(4 << 20);
  constexpr std::size_t kTaken = 100'000;
  auto received = std::async(std::launch::async, [&] {
    Bytes got = readFrom(reader, kTaken);
    ::close(reader);
    return got;
  });
  const platform::Failure failure = failureOf([&] { port.send(job); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceIoError);
  EXPECT_STREQ(failure.detail(), ("cannot write to " + path_ + ": Broken pipe").c_str());
  const Bytes got = received.get();
  EXPECT_EQ(got, Bytes(job.begin(), job.begin() + kTaken));
  EXPECT_GE(port.bytesDelivered(), kTaken);
  EXPECT_LT(port.bytesDelivered(), job.size());
}

TEST_F(FifoTest, ReaderThatStallsTimesOutAndKeepsWhatThePipeHoldsForIt) {
  const int reader = openReader();
  PathPrinterPort port(path_, kShortTimeout);
  const Bytes job = someJob(1 << 20);
  const auto started = Clock::now();
  const platform::Failure failure = failureOf([&] { port.send(job); });
  EXPECT_GE(Clock::now() - started, kShortTimeout);
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
  EXPECT_STREQ(failure.detail(),
               ("cannot write to " + path_ + ": no byte taken for 300 ms").c_str());
  // The reader has read nothing; the pipe holds the rest for it.
  EXPECT_EQ(port.bytesDelivered(), 0u);
  // Nothing has been read, so this count is wholly what the pipe holds. Its exact size is up to
  // the system's pipe capacity, hence only bounds are checked.
  const std::uint64_t held = port.closeDeadChannelAndCountReaching();
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, job.size());

  // The reader comes back: it finds what the pipe held, and the stream has not ended.
  EXPECT_EQ(readFrom(reader, held),
            Bytes(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(held)));
  EXPECT_EQ(port.bytesDelivered(), held);
  // Asking again once the reader has caught up gives the same total: bytes counted as held must
  // not be added a second time when they are read.
  EXPECT_EQ(port.closeDeadChannelAndCountReaching(), held);
  pollfd ended{.fd = reader, .events = POLLIN, .revents = 0};
  // The pipe is empty now, so a closed write end would show as a hang-up, which poll reports even
  // when not asked for. 0 means that the port still holds the FIFO open.
  EXPECT_EQ(::poll(&ended, 1, 0), 0) << "the writer has closed the FIFO";
  const Bytes next = someJob(200'000, 2);
  auto received = std::async(std::launch::async, [&] { return readFrom(reader, next.size()); });
  port.send(next);
  // The job ends only when the pipe is read empty, so the reader has to be running by now; after
  // that the total is exact.
  port.finishJob();
  EXPECT_EQ(received.get(), next);
  EXPECT_EQ(port.bytesDelivered(), held + next.size());
  ::close(reader);
}

// A TCP listener on the loopback, at a port of its own.

}  // namespace
}  // namespace lpt1
