#include "lpt1/socket_printer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "lpt1/port_test_support.h"
#include "lpt1/printer_ports.h"
#include "platform/failure.h"
#include "testing/loopback_listener.h"

namespace lpt1 {
namespace {

using namespace std::chrono_literals;
using namespace port_testing;

class Listener {
 public:
  explicit Listener(int receiveBuffer = 0) {
    const testing_support::LoopbackListener listener =
        testing_support::listenOnLoopback(receiveBuffer);
    fd_ = listener.fd;
    port_ = listener.port;
  }
  ~Listener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

  // The next connection, non-blocking, or -1 when none came in time.
  int accept() {
    pollfd incoming{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&incoming, 1, static_cast<int>(kPatience / 1ms)) <= 0) {
      return -1;
    }
    return ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  }

  // Everything the next connection brings once `wake` is given; until then it reads nothing.
  std::future<Bytes> receiveOneOnceWoken(std::future<void> wake) {
    return std::async(std::launch::async, [this, wake = std::move(wake)] {
      const int connection = accept();
      wake.wait_for(kPatience);
      Bytes got = readFrom(connection);
      ::close(connection);
      return got;
    });
  }

  // Everything the next connection brings, up to its end.
  std::future<Bytes> receiveOne() {
    return std::async(std::launch::async, [this] {
      const int connection = accept();
      Bytes got = readFrom(connection);
      ::close(connection);
      return got;
    });
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(SocketPortTest, ListenerReceivesEachJobExactlyOnItsOwnConnection) {
  Listener listener;
  SocketPrinterPort port("127.0.0.1", listener.port(), kShortTimeout);
  const Bytes job = someJob(6 << 20, 7);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto received = listener.receiveOne();
    port.startJob("bclbl");
    // Pieces of very different sizes, as a print job sends them.
    port.send(std::span(job).first(5));
    port.send(std::span(job).subspan(5, 3 << 20));
    port.send(std::span(job).subspan(5 + (3 << 20)));
    port.finishJob();
    EXPECT_EQ(received.get(), job);
  }
  EXPECT_EQ(port.bytesDelivered(), 2 * job.size());
}

TEST(SocketPortTest, RefusedConnectionIsADeviceFault) {
  // The port stays the test's own while it refuses: one closed and let go may be taken at once
  // by another test's listener, or by the connection's own end, which then connects to itself.
  const testing_support::LoopbackListener refusing =
      testing_support::listenOnLoopbackAtAFixedPort();
  testing_support::refuseConnections(refusing);
  const std::uint16_t port = refusing.port;
  const auto setting = parseLpt1Setting(("socket://127.0.0.1:" + std::to_string(port)).c_str());
  const std::unique_ptr<platform::PrinterPort> printer =
      openPrinterPort(std::get<Lpt1Setting>(setting));
  const platform::Failure failure = failureOf([&] { printer->send(someJob(10)); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceFault);
  EXPECT_STREQ(failure.detail(), ("cannot connect to socket://127.0.0.1:" + std::to_string(port) +
                                  ": Connection refused")
                                     .c_str());
  EXPECT_EQ(printer->bytesDelivered(), 0u);
  ::close(refusing.fd);
}

// A listener that accepts and never reads, with a small window so that it fills soon.
class StalledListener {
 public:
  StalledListener() : listener_(64 << 10) {
    held_ = std::async(std::launch::async, [this] {
      const int connection = listener_.accept();
      release_.get_future().wait_for(kPatience);
      ::close(connection);
    });
  }
  ~StalledListener() {
    release_.set_value();
    held_.wait();
  }
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::promise<void> release_;
  std::future<void> held_;
};

TEST(SocketPortTest, PrinterThatStopsReadingTimesOut) {
  StalledListener listener;
  SocketPrinterPort port("127.0.0.1", listener.port(), kShortTimeout);
  const Bytes job = someJob(64 << 20);
  const auto started = Clock::now();
  const platform::Failure failure = failureOf([&] { port.send(job); });
  EXPECT_GE(Clock::now() - started, kShortTimeout);
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
  EXPECT_TRUE(contains(failure.detail(), "no byte taken for 300 ms")) << failure.detail();
  EXPECT_EQ(port.bytesDelivered(), 0u) << "the printer read nothing";
  EXPECT_GT(port.bytesFarEndMayHave(), 0u) << "its TCP took what its buffers hold";
  EXPECT_LT(port.bytesFarEndMayHave(), job.size());
}

// The time-out counts time without progress at the printer: bytes that the kernel takes into
// the send queue after the printer stopped reading do not start it again.
TEST(SocketPortTest, APrinterThatReadsNothingTimesOutAndKeepsWhatItHolds) {
  StalledListener listener;
  constexpr std::chrono::milliseconds kTimeout{1000};
  SocketPrinterPort port("127.0.0.1", listener.port(), kTimeout);
  const Bytes job = someJob(64 << 20);
  const auto started = Clock::now();
  const platform::Failure failure = failureOf([&] { port.send(job); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
  EXPECT_GE(Clock::now() - started, kTimeout);
  // The printer has what its window held; the rest waits in the connection, kept for it.
  EXPECT_GT(port.closeDeadChannelAndCountReaching(), port.bytesDelivered());
}

TEST(SocketPortTest, JobIsNotDoneUntilThePrinterHasTakenItAll) {
  StalledListener listener;
  SocketPrinterPort port("127.0.0.1", listener.port(), kShortTimeout);
  // Small enough to fit the sending side's buffers, too large for the printer's window.
  const Bytes job = someJob(400 << 10);
  const platform::Failure failure = failureOf([&] {
    port.send(job);
    port.finishJob();
  });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
}

TEST(SocketPortTest, ConnectsAgainAfterAFailure) {
  Listener listener;
  SocketPrinterPort port("127.0.0.1", listener.port(), 5s);
  // The first connection is reset once its first byte has come: a reset before the connect
  // has been seen through would fail the connect itself, not the job.
  auto reset = std::async(std::launch::async, [&] {
    const int connection = listener.accept();
    pollfd firstByte{.fd = connection, .events = POLLIN, .revents = 0};
    ::poll(&firstByte, 1, static_cast<int>(kPatience / 1ms));
    const linger abort{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(connection);
  });
  port.send(someJob(1));
  ASSERT_EQ(reset.wait_for(kPatience), std::future_status::ready);
  const platform::Failure failure = failureOf([&] { port.send(someJob(16 << 20)); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceIoError);
  EXPECT_TRUE(contains(failure.detail(), "Connection reset by peer") ||
              contains(failure.detail(), "Broken pipe"))
      << failure.detail();

  auto received = listener.receiveOne();
  const Bytes job = someJob(1 << 20, 3);
  port.send(job);
  port.finishJob();
  EXPECT_EQ(received.get(), job);
}

// Whether the kernel still holds a connection from the loopback port `from` to `to` that has
// not ended: one that a reset ended is gone from its table.
bool loopbackConnectionOpen(std::uint16_t from, std::uint16_t to) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  // The kernel writes an address as the number its bytes make in memory, a port as a number.
  const unsigned loopback = htonl(INADDR_LOOPBACK);
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%08X:%04X %08X:%04X", loopback, from, loopback, to);
  while (std::getline(table, line)) {
    if (line.find(wanted) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A printer that resets the connection once the job's bytes are all in it, before the job's
// end is sent: the end finds no connection, and the job fails as a send into it would, so that
// the dialog offers Retry instead of ending the program.
TEST(SocketPortTest, AResetBeforeTheJobsEndIsAFailureToRetry) {
  Listener listener;
  SocketPrinterPort port("127.0.0.1", listener.port(), 5s);
  const Bytes job = someJob(1000, 6);
  std::promise<void> sent;
  auto reset = std::async(std::launch::async, [&] {
    const int connection = listener.accept();
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length);
    sent.get_future().wait_for(kPatience);
    const linger abort{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(connection);
    return ntohs(peer.sin_port);
  });
  port.send(job);
  sent.set_value();
  ASSERT_EQ(reset.wait_for(kPatience), std::future_status::ready);
  const std::uint16_t from = reset.get();
  const auto deadline = Clock::now() + kPatience;
  while (loopbackConnectionOpen(from, listener.port()) && Clock::now() < deadline) {
    ::poll(nullptr, 0, 5);
  }
  ASSERT_FALSE(loopbackConnectionOpen(from, listener.port())) << "the reset never came";

  const platform::Failure failure = failureOf([&] { port.finishJob(); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceIoError);
  EXPECT_TRUE(contains(failure.detail(), "Connection reset by peer")) << failure.detail();
  const std::uint64_t reaching = port.closeDeadChannelAndCountReaching();
  EXPECT_EQ(reaching, port.bytesDelivered()) << "nothing is held for a reset connection";

  auto received = listener.receiveOne();
  port.send(job);
  port.finishJob();
  EXPECT_EQ(received.get(), job);
}

TEST(SocketPortTest, ReachesAnIpv6Printer) {
  const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(probe);
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  ::listen(probe, 1);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string value = "socket://[::1]:" + std::to_string(ntohs(address.sin6_port));
  const std::unique_ptr<platform::PrinterPort> port =
      openPrinterPort(std::get<Lpt1Setting>(parseLpt1Setting(value.c_str())));
  auto received = std::async(std::launch::async, [&] {
    pollfd incoming{.fd = probe, .events = POLLIN, .revents = 0};
    ::poll(&incoming, 1, static_cast<int>(kPatience / 1ms));
    const int connection = ::accept4(probe, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    Bytes got = readFrom(connection);
    ::close(connection);
    return got;
  });
  const Bytes job = someJob(50'000);
  port->send(job);
  port->finishJob();
  EXPECT_EQ(received.get(), job);
  ::close(probe);
}

// How a printer of the tests ends its connection after reading what it reads.
enum class Ending {
  kCloses,               ///< closes: a reset when bytes are left unread
  kResets,               ///< resets the connection
  kShutsDown,            ///< shuts both directions down, and closes once the test lets it
  kStalls,               ///< reads no more, and closes once the test lets it
  kReadsToEnd,           ///< reads up to the job's end, then closes in order
  kReadsToEndAndResets,  ///< reads up to the job's end, then resets
};

/// A network printer of the test's own on the loopback: it takes one connection, reads up to
/// `reads` bytes (or to the end of the job) and ends as `ending` says. What its reader read is
/// what it has; what its kernel acknowledged is not.
class TestPrinter {
 public:
  TestPrinter(Ending ending, std::size_t reads, int receiveBuffer, bool acknowledgesLate = false)
      : listener_(testing_support::listenOnLoopback(receiveBuffer)) {
    read_ = std::async(std::launch::async,
                       [=, this] { return serve(ending, reads, acknowledgesLate); });
  }
  ~TestPrinter() {
    release();
    if (read_.valid()) {
      read_.wait();
    }
    ::close(listener_.fd);
  }
  std::uint16_t port() const { return listener_.port; }
  /// A printer that waits (kShutsDown, kStalls) closes now.
  void release() {
    if (!released_) {
      released_ = true;
      release_.set_value();
    }
  }
  /// What its reader read, once it has ended.
  Bytes received() {
    release();
    return read_.get();
  }

 private:
  Bytes serve(Ending ending, std::size_t reads, bool acknowledgesLate) {
    const int connection = ::accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (acknowledgesLate)
      testing_support::delayAcknowledgements(connection);
    const bool toEnd = ending == Ending::kReadsToEnd || ending == Ending::kReadsToEndAndResets;
    Bytes got = readFrom(connection, toEnd ? SIZE_MAX : reads);
    if (ending == Ending::kShutsDown) {
      ::shutdown(connection, SHUT_RDWR);
    }
    if (ending == Ending::kShutsDown || ending == Ending::kStalls) {
      release_.get_future().wait_for(kPatience);
    }
    if (ending == Ending::kResets || ending == Ending::kReadsToEndAndResets) {
      const linger reset{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(connection);
    return got;
  }

  testing_support::LoopbackListener listener_;
  std::promise<void> release_;
  bool released_ = false;
  std::future<Bytes> read_;
};

struct PrinterCase {
  const char* name;
  Ending ending;
  std::size_t reads;
  bool acknowledgesLate = false;
};

const PrinterCase kPrinters[] = {
    {"ReadsNothingAndCloses", Ending::kCloses, 0},
    {"ReadsSomeAndCloses", Ending::kCloses, 1000},
    {"ReadsSomeAndResets", Ending::kResets, 1000},
    {"ReadsSomeAndShutsDown", Ending::kShutsDown, 1000},
    {"StallsAndCloses", Ending::kStalls, 1000},
    // Past the first windows, once the loopback has widened them.
    {"ReadsMoreAndCloses", Ending::kCloses, 300'000},
    {"ReadsMoreAndResets", Ending::kResets, 300'000},
    {"ReadsMoreAndStalls", Ending::kStalls, 300'000},
    {"ReadsEverythingAndResets", Ending::kReadsToEndAndResets, 0},
    {"ReadsEverythingAndClosesInOrder", Ending::kReadsToEnd, 0},
};

struct BufferCase {
  const char* name;
  int receiveBuffer;  // 0: the loopback's own, tuned as the connection goes
};

const BufferCase kBuffers[] = {{"Buffer4KiB", 4096}, {"BufferAutotuned", 0}};

struct JobCase {
  const char* name;
  std::size_t size;
};

// Smaller than every buffer on the way, and far larger than all of them together.
const JobCase kJobs[] = {{"SmallJob", 2000}, {"LargeJob", 8 << 20}};

using SocketCase = std::tuple<PrinterCase, BufferCase, JobCase>;

class SocketPrinterEnds : public testing::TestWithParam<SocketCase> {};

// The port never counts more than the printer's reader read, nor less as what it may have, and
// a job is done only when the printer read it whole.
TEST_P(SocketPrinterEnds, CountsNoMoreThanThePrinterRead) {
  const auto& [printerCase, buffer, jobCase] = GetParam();
  if (printerCase.ending == Ending::kShutsDown && jobCase.size < kJobs[1].size) {
    // The job's end reaches it first, and its end in order then looks like the end of a
    // printer that read everything: TCP does not tell the two apart.
    GTEST_SKIP() << "a printer that shuts down after the job's end is taken to have read it";
  }
  TestPrinter printer(printerCase.ending, printerCase.reads, buffer.receiveBuffer,
                      printerCase.acknowledgesLate);
  SocketPrinterPort port("127.0.0.1", printer.port(), kShortTimeout);
  const Bytes job = someJob(jobCase.size, 3);
  bool failed = false;
  try {
    port.startJob("bclbl");
    port.send(job);
    port.finishJob();
  } catch (const platform::Failure&) {
    failed = true;
  }
  EXPECT_GE(port.bytesFarEndMayHave(), port.bytesDelivered());
  const std::uint64_t deliveredAtTheEnd = port.bytesDelivered();
  const Bytes got = printer.received();
  ASSERT_LE(got.size(), job.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), job.begin())) << "the printer read other bytes";
  EXPECT_LE(deliveredAtTheEnd, got.size());
  // Once the printer is gone, a Retry finds the connection gone and counts what it read.
  const std::uint64_t reaching = port.closeDeadChannelAndCountReaching();
  EXPECT_EQ(reaching, port.bytesDelivered());
  EXPECT_LE(port.bytesDelivered(), got.size());
  EXPECT_GE(port.bytesFarEndMayHave(), got.size()) << "the printer read more than it may have";
  if (!failed) {
    EXPECT_EQ(got.size(), job.size()) << "a job reported done that the printer did not read";
    EXPECT_EQ(port.bytesDelivered(), job.size());
  }
  if (printerCase.ending == Ending::kReadsToEnd) {
    EXPECT_FALSE(failed) << "a printer that read everything and closed in order failed";
  }
}

std::string socketCaseName(const testing::TestParamInfo<SocketCase>& info) {
  const auto& [printerCase, buffer, jobCase] = info.param;
  return std::string(printerCase.name) + "_" + buffer.name + "_" + jobCase.name;
}

INSTANTIATE_TEST_SUITE_P(Printers, SocketPrinterEnds,
                         testing::Combine(testing::ValuesIn(kPrinters), testing::ValuesIn(kBuffers),
                                          testing::ValuesIn(kJobs)),
                         socketCaseName);

// A printer that resets before it acknowledged what it read (its acknowledgement would have
// come with the reset, which the kernel takes without it): all it read may have been printed.
TEST(SocketPortTest, APrinterThatResetsBeforeItAcknowledgesMayHaveAllItRead) {
  constexpr std::size_t kReads = 1000;
  Listener listener;
  std::promise<void> accepted;
  std::future<Bytes> read = std::async(std::launch::async, [&] {
    const int connection = listener.accept();
    testing_support::delayAcknowledgements(connection);
    accepted.set_value();
    Bytes got = readFrom(connection, kReads);
    const linger reset{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(connection);
    return got;
  });
  SocketPrinterPort port("127.0.0.1", listener.port(), kShortTimeout);
  const Bytes job = someJob(2 * kReads, 6);
  port.startJob("bclbl");
  // The first byte opens the connection; the rest comes once acknowledgements are held back.
  port.send(std::span(job).first(1));
  accepted.get_future().wait();
  port.send(std::span(job).subspan(1, kReads - 1));
  ASSERT_EQ(read.get().size(), kReads);
  failureOf([&] {
    port.send(std::span(job).subspan(kReads));
    port.finishJob();
  });
  port.closeDeadChannelAndCountReaching();
  EXPECT_GE(port.bytesFarEndMayHave(), kReads);
}

// A job that fits in the buffers stalls while it waits for the printer to read its end; the
// connection stays, and once the printer wakes the job ends over it.
TEST(SocketPortTest, AStallAtTheJobsEndKeepsTheConnectionForThePrinterThatWakes) {
  Listener listener;
  std::promise<void> wake;
  auto received = listener.receiveOneOnceWoken(wake.get_future());
  SocketPrinterPort port("127.0.0.1", listener.port(), kShortTimeout);
  const Bytes job = someJob(20000, 4);
  port.startJob("bclbl");
  port.send(job);
  const platform::Failure failure = failureOf([&] { port.finishJob(); });
  EXPECT_EQ(failure.code(), platform::error_codes::kDeviceTimeout);
  EXPECT_EQ(port.closeDeadChannelAndCountReaching(), job.size()) << "the connection was given up";
  wake.set_value();
  port.finishJob();
  EXPECT_EQ(received.get(), job);
  EXPECT_EQ(port.bytesDelivered(), job.size());
}

// A connection given up after a stall first lets a printer that reads again have what the
// program's send queue still held.
TEST(SocketPortTest, AConnectionGivenUpDeliversItsQueueToAPrinterThatReads) {
  Listener listener(4096);
  std::promise<void> wake;
  auto received = listener.receiveOneOnceWoken(wake.get_future());
  SocketPrinterPort port("127.0.0.1", listener.port(), kShortTimeout);
  const Bytes job = someJob(16 << 20, 5);
  port.startJob("bclbl");
  failureOf([&] { port.send(job); });
  const std::uint64_t written = port.closeDeadChannelAndCountReaching();
  ASSERT_GT(written, port.bytesFarEndMayHave()) << "nothing waited in the send queue";
  wake.set_value();
  port.close();
  const Bytes got = received.get();
  EXPECT_EQ(got.size(), written);
  EXPECT_EQ(port.bytesDelivered(), written) << "the printer read it all and closed in order";
}

}  // namespace
}  // namespace lpt1
