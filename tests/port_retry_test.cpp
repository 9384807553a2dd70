// Whole runs of the program on the real LPT1 ports, into printers of the test's own: TCP peers
// on the loopback and readers of a FIFO that stop in the middle of a job. After Retry, what
// all the printers received together must hold every label whole, in order, with only the cut
// label twice: cut, brought back in step, and then whole.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "errors/printer_dialog.h"
#include "lpt1/path_printer_port.h"
#include "lpt1/socket_printer_port.h"
#include "testing/loopback_listener.h"
#include "testing/printer_stream.h"
#include "testing/scratch_folder.h"
#include "testing/test_platform.h"

namespace {

using namespace std::chrono_literals;
using platform::Key;
using platform::TestPlatform;
using testing_support::Bytes;

// Short, so that a stalled printer costs little; long enough that a busy machine does not
// stall a printer that reads.
constexpr std::chrono::milliseconds kPortTimeout = 500ms;
constexpr auto kPatience = 30s;

/// A job as the operator asks for it: the menu hot keys, the entry keys, the label count.
struct JobScript {
  const char* name;
  const char* menuKeys;
  const char* entryKeys;
  int labelCount;
};

// About 14 KB: the whole job fits in a pipe and in a socket's buffers, not in the printer's window.
const JobScript kSmallJob = {"small", "9pd1", "AB\rTOP\r", 30};
// About 6 MB, far more than a pipe, a socket's send queue and the printer's window hold.
const JobScript kLargeJob = {"large", "2pd5", "ABCDEFGHIJKLMNOP\rTOP LINE\r", 300};

void typeJob(TestPlatform& machine, const JobScript& job) {
  machine.type("x");
  machine.type("x");
  machine.type(job.menuKeys);
  machine.type(job.entryKeys);
  machine.type(std::to_string(job.labelCount) + "\r");
}

/// One label's bytes, from a clean run into the captured printer: a bar-code job is its labels
/// in a row and the closing ESC "2".
Bytes labelOf(const JobScript& job) {
  TestPlatform machine;
  typeJob(machine, job);
  EXPECT_EQ(machine.run([&] { app::runProgram(machine); }), TestPlatform::RunEnd::kKeysRanOut);
  const Bytes& clean = machine.capture().bytes();
  const std::size_t labelSize = (clean.size() - 2) / static_cast<std::size_t>(job.labelCount);
  return Bytes(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(labelSize));
}

/// Everything the printers of one run received, each printer's bytes after the one before.
class Received {
 public:
  void add(const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    testing_support::append(bytes_, bytes);
  }
  Bytes bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  Bytes bytes_;
};

/// Something one thread waits for and another lets happen.
class Signal {
 public:
  void give() {
    std::lock_guard lock(mutex_);
    given_ = true;
    changed_.notify_all();
  }
  bool await() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return given_; });
  }
  bool given() {
    std::lock_guard lock(mutex_);
    return given_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
};

/// What a read of nothing means: the end of a connection, or a FIFO without a writer for now.
enum class Zero { kEnd, kNothingYet };

/// Reads from a non-blocking descriptor until `limit` bytes, the end or an error, or until
/// `stop` is given and nothing more arrives.
Bytes readUpTo(int fd, std::size_t limit, Zero zero, Signal* stop = nullptr) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (got.size() < limit && std::chrono::steady_clock::now() < deadline) {
    const ssize_t count = ::read(fd, buffer.data(), std::min(buffer.size(), limit - got.size()));
    if (count > 0) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + count);
      continue;
    }
    if ((count == 0 && zero == Zero::kEnd) || (count < 0 && errno != EAGAIN && errno != EINTR))
      break;
    if (stop != nullptr && stop->given())
      break;
    // A FIFO without a writer polls as hung up at once: wait instead.
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    if (count == 0)
      ::poll(nullptr, 0, 10);
    else
      ::poll(&readable, 1, 10);
  }
  return got;
}

/// How the first printer stops after taking its first N bytes.
enum class Stop {
  kCloses,          ///< a TCP printer closes the connection
  kResets,          ///< a TCP printer resets it (switched off and on)
  kStallsAndWakes,  ///< a TCP printer reads nothing until the dialog is up, then reads on
  kStallsForGood,   ///< a TCP printer reads nothing, and is gone by the time of Retry
  kDropsUnread,     ///< a TCP printer resets with bytes it took unread, which are lost
  /// as kDropsUnread; on the next connection it takes as many bytes, then stalls and wakes
  kDropsUnreadThenStalls,
  kReaderExits,   ///< a FIFO's reader exits; a new one reads on Retry
  kReaderStalls,  ///< a FIFO's reader reads nothing until the dialog is up, then reads on
};

bool onSocket(Stop stop) {
  return stop != Stop::kReaderExits && stop != Stop::kReaderStalls;
}

/// A network printer on the loopback: each connection in turn, the first one stopping as told.
/// A printer that goes away first reads what its TCP acknowledged, as a printer prints what
/// it took: it ends its side, which makes any later byte reset the connection unacknowledged,
/// and reads what had arrived.
class LoopbackPrinter {
 public:
  LoopbackPrinter(Stop stop, std::size_t firstTakes, Received& received)
      : stop_(stop), firstTakes_(firstTakes), received_(received) {
    // A small window, so that the printer's side holds little that it has not read.
    const testing_support::LoopbackListener listener =
        testing_support::listenOnLoopback(4096, SOCK_NONBLOCK);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPrinter() {
    done_.give();
    wake_.give();
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

  /// The dialog is up: a stalled printer wakes, or goes away and is gone on return.
  void atDialog() {
    if (stop_ != Stop::kDropsUnreadThenStalls || stalledAgain_.given())
      wake_.give();
    if (stop_ == Stop::kStallsForGood) {
      EXPECT_TRUE(gone_.await());
    }
  }

 private:
  void serve() {
    // Counted as accepted: a program slow to connect is still the first connection.
    int accepted = 0;
    while (!done_.given()) {
      pollfd incoming{.fd = listener_, .events = POLLIN, .revents = 0};
      if (::poll(&incoming, 1, 20) <= 0)
        continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      received_.add(connection(fd, accepted++));
      ::close(fd);
      gone_.give();
    }
  }

  Bytes connection(int fd, int number) {
    if (number == 0)
      return firstConnection(fd);
    if (number > 1 || stop_ != Stop::kDropsUnreadThenStalls)
      return readUpTo(fd, SIZE_MAX, Zero::kEnd);
    Bytes got = readUpTo(fd, firstTakes_, Zero::kEnd);
    stalledAgain_.give();
    wake_.await();
    testing_support::append(got, readUpTo(fd, SIZE_MAX, Zero::kEnd));
    return got;
  }

  Bytes firstConnection(int fd) {
    Bytes got = readUpTo(fd, firstTakes_, Zero::kEnd);
    if (stop_ == Stop::kDropsUnread || stop_ == Stop::kDropsUnreadThenStalls) {
      // Taken, not read: the sender knows only that the printer read somewhere up to them.
      waitForUnread(fd, kDroppedBytes);
      const linger reset{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return got;
    }
    if (stop_ == Stop::kStallsAndWakes || stop_ == Stop::kStallsForGood) {
      wake_.await();
    }
    if (stop_ == Stop::kStallsAndWakes) {
      testing_support::append(got, readUpTo(fd, SIZE_MAX, Zero::kEnd));
      return got;
    }
    ::shutdown(fd, SHUT_RDWR);
    testing_support::append(got, readUpTo(fd, SIZE_MAX, Zero::kEnd));
    if (stop_ == Stop::kResets) {
      const linger reset{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return got;
  }

  static constexpr int kDroppedBytes = 1500;

  static void waitForUnread(int fd, int bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int unread = 0;
    while (::ioctl(fd, FIONREAD, &unread) == 0 && unread < bytes &&
           std::chrono::steady_clock::now() < deadline) {
      ::poll(nullptr, 0, 10);
    }
  }

  Stop stop_;
  std::size_t firstTakes_;
  Received& received_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  Signal wake_;
  Signal stalledAgain_;
  Signal gone_;
  Signal done_;
  std::thread thread_;
};

/// A FIFO and its readers: the first one stops as told; a new one comes when the first exits.
class FifoPrinter {
 public:
  FifoPrinter(Stop stop, std::size_t firstTakes, Received& received)
      : stop_(stop), received_(received) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
    first_ = startReader(firstTakes, stop == Stop::kReaderStalls ? &wake_ : nullptr);
  }
  ~FifoPrinter() { finish(); }
  const std::filesystem::path& path() const { return path_; }

  void atDialog() {
    wake_.give();
    if (stop_ == Stop::kReaderExits && !second_.valid()) {
      received_.add(first_.get());
      second_ = startReader(SIZE_MAX, nullptr);
    }
  }

  /// Once the job is done: the readers take what is left in the pipe and leave.
  void finish() {
    stop_reading_.give();
    wake_.give();
    if (first_.valid())
      received_.add(first_.get());
    if (second_.valid())
      received_.add(second_.get());
  }

 private:
  std::future<Bytes> startReader(std::size_t firstTakes, Signal* stall) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    const bool readsOn = firstTakes == SIZE_MAX || stop_ != Stop::kReaderExits;
    return std::async(std::launch::async, [this, fd, firstTakes, stall, readsOn] {
      Bytes got = readUpTo(fd, firstTakes, Zero::kNothingYet, &stop_reading_);
      if (stall != nullptr)
        stall->await();
      if (readsOn)
        testing_support::append(got, readUpTo(fd, SIZE_MAX, Zero::kNothingYet, &stop_reading_));
      ::close(fd);
      return got;
    });
  }

  Stop stop_;
  Received& received_;
  testing_support::TemporaryFolder folder_;
  std::filesystem::path path_ = folder_.path / "lpt1";
  Signal wake_;
  Signal stop_reading_;
  std::future<Bytes> first_;
  std::future<Bytes> second_;
};

/// The test platform with a real LPT1 port, that answers every printer dialog with Retry
/// after `atDialog` has let the printers do what they do while it is up.
class PlatformWithRealPort : public TestPlatform {
 public:
  PlatformWithRealPort(std::unique_ptr<platform::PrinterPort> port, std::function<void()> atDialog)
      : port_(std::move(port)), atDialog_(std::move(atDialog)) {}
  platform::PrinterPort& printer() override { return *port_; }
  Key waitKey() override {
    if (dialogShown()) {
      ++dialogs_;
      mayPrintTwice_ += labelsSaidToMayPrintTwice();
      atDialog_();
      return Key::character('r');
    }
    return TestPlatform::waitKey();
  }
  int dialogs() const { return dialogs_; }
  /// How many labels the dialogs' reason rows said may print twice, in all.
  int mayPrintTwice() const { return mayPrintTwice_; }

 private:
  // "labels 87 to 96 may print twice: ..." or "label 87 may print twice: ..." on the reason's
  // second row, under its cause.
  int labelsSaidToMayPrintTwice() {
    std::string row;
    for (int column = 2; column <= 79; ++column)
      row += static_cast<char>(screen().characterAt(errors::kReasonRow + 1, column));
    // Centred in its row.
    row.erase(0, row.find_first_not_of(' '));
    unsigned first = 0;
    unsigned last = 0;
    if (std::sscanf(row.c_str(), "labels %u to %u may print twice", &first, &last) == 2)
      return static_cast<int>(last - first + 1);
    if (std::sscanf(row.c_str(), "label %u may print twice", &first) == 1)
      return 1;
    return 0;
  }

  bool dialogShown() {
    std::string row;
    for (int column = 13; column <= 66; ++column)
      row += static_cast<char>(screen().characterAt(16, column));
    return row.find("PRINTER DOES NOT RESPOND") != std::string::npos;
  }

  std::unique_ptr<platform::PrinterPort> port_;
  std::function<void()> atDialog_;
  int dialogs_ = 0;
  int mayPrintTwice_ = 0;
};

/// Where in the cut label the first printer stops taking bytes.
struct CutPlace {
  const char* name;
  std::size_t (*offset)(const Bytes& label);
};

std::size_t insideGraphicsLine(const Bytes& label) {
  return testing_support::insideGraphicsLine(label, 1, 7);
}
std::size_t insideLineSpacing(const Bytes&) {
  return 1;  // between ESC "3" and n
}
std::size_t insideTextLine(const Bytes&) {
  return 5;  // ESC "3" 28, then "TO" of "TOP"
}
std::size_t onLabelBoundary(const Bytes&) {
  return 0;
}

const CutPlace kCutPlaces[] = {
    {"InGraphics", insideGraphicsLine},
    {"InEsc3", insideLineSpacing},
    {"InText", insideTextLine},
    {"OnBoundary", onLabelBoundary},
};

struct StopCase {
  const char* name;
  Stop stop;
};

const StopCase kStops[] = {
    {"SocketCloses", Stop::kCloses},
    {"SocketResets", Stop::kResets},
    {"SocketDropsUnread", Stop::kDropsUnread},
    {"SocketDropsUnreadThenStalls", Stop::kDropsUnreadThenStalls},
    {"SocketStallsAndWakes", Stop::kStallsAndWakes},
    {"SocketStallsForGood", Stop::kStallsForGood},
    {"FifoReaderExits", Stop::kReaderExits},
    {"FifoReaderStalls", Stop::kReaderStalls},
};

const JobScript* const kJobs[] = {&kSmallJob, &kLargeJob};

using PortCase = std::tuple<StopCase, const JobScript*, CutPlace>;

class PrinterStopsOnARealPort : public testing::TestWithParam<PortCase> {};

// Every label whole at least once, in order: a cut one again after the printer is back in
// step, and a whole one twice only as many times as the dialog said may happen.
TEST_P(PrinterStopsOnARealPort, RetryPrintsEveryLabelWholeAndOnlyTheCutOneTwice) {
  const auto& [stopCase, job, place] = GetParam();
  const Bytes label = labelOf(*job);
  ASSERT_GT(label.size(), 100u);
  // The third label is cut; the first printer took the two before it whole.
  const std::size_t firstTakes = 2 * label.size() + place.offset(label);

  Received received;
  std::unique_ptr<LoopbackPrinter> network;
  std::unique_ptr<FifoPrinter> fifo;
  std::unique_ptr<platform::PrinterPort> port;
  if (onSocket(stopCase.stop)) {
    network = std::make_unique<LoopbackPrinter>(stopCase.stop, firstTakes, received);
    port = std::make_unique<lpt1::SocketPrinterPort>("127.0.0.1", network->port(), kPortTimeout);
  } else {
    fifo = std::make_unique<FifoPrinter>(stopCase.stop, firstTakes, received);
    port = std::make_unique<lpt1::PathPrinterPort>(fifo->path().string(), kPortTimeout);
  }
  PlatformWithRealPort machine(std::move(port), [&] {
    if (network)
      network->atDialog();
    if (fifo)
      fifo->atDialog();
  });
  typeJob(machine, *job);
  EXPECT_EQ(machine.run([&] { app::runProgram(machine); }), TestPlatform::RunEnd::kKeysRanOut)
      << machine.endReport();
  EXPECT_GE(machine.dialogs(), 1) << "the printer stopped without a dialog";
  if (fifo)
    fifo->finish();
  network.reset();

  int cuts = 0;
  std::string misprint;
  for (int twice = 0; twice <= machine.mayPrintTwice(); ++twice) {
    misprint = testing_support::misprintIn(received.bytes(), label, job->labelCount + twice, &cuts);
    if (misprint.empty())
      break;
  }
  EXPECT_EQ(misprint, "") << machine.mayPrintTwice() << " labels may print twice";
  EXPECT_LE(cuts, machine.dialogs());
}

std::string caseName(const testing::TestParamInfo<PortCase>& info) {
  const auto& [stopCase, job, place] = info.param;
  return std::string(stopCase.name) + "_" + job->name + "_" + place.name;
}

INSTANTIATE_TEST_SUITE_P(Ports, PrinterStopsOnARealPort,
                         testing::Combine(testing::ValuesIn(kStops), testing::ValuesIn(kJobs),
                                          testing::ValuesIn(kCutPlaces)),
                         caseName);

}  // namespace
