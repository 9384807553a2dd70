// bclbl-print against network printers written for the test, on the loopback: each reads some
// of a run and goes away in its own way, then one reads the way to go on that the run printed.
// What the printers read, taken together, is read back as an ESC/P printer reads it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/job_test_support.h"
#include "testing/loopback_listener.h"
#include "testing/printer_stream.h"
#include "testing/scratch_folder.h"

namespace {

using testing_support::Bytes;
using testing_support::fileBytes;
using testing_support::TemporaryFolder;

// How the first printer leaves once it has read what it reads.
enum class Leaving {
  kCloses,     ///< closes with the rest unread
  kResets,     ///< resets the connection
  kShutsDown,  ///< shuts its reading side down, then closes
  kStalls,     ///< reads nothing more until the run has given up on it, then closes
};

struct SocketCase {
  const char* name;
  /// Labels of the run, and where in them the first printer stops reading: after this many
  /// labels' worth of bytes; none reads to the end of the run, then leaves as `leaving` says.
  int labels;
  std::optional<double> readsLabels;
  Leaving leaving;
  /// The printer's receive buffer; 0 leaves it to the loopback's autotuning.
  int receiveBuffer;
  const char* message = "LOT-0042";
};

// About 22 KB a label at size 5 on 24 pins, as wide as a narrow carriage takes: 999 of them
// are 22 MB.
constexpr const char* kLongMessage = "LOT-0042-ABCDEFGH";

// One label of `message` as bclbl-print prints it, without its job's closing ESC "2".
Bytes labelOf(const std::string& message, const TemporaryFolder& folder) {
  const std::string one = (folder.path / "one.prn").string();
  EXPECT_EQ(
      std::system(
          (std::string(BCLBL_PRINT_PROGRAM) + " --size 5 -o '" + one + "' " + message).c_str()),
      0);
  Bytes label = fileBytes(one);
  label.resize(label.size() - 2);
  return label;
}

// Reads from `fd` until `limit` bytes (none: the end of the connection) or a second of nothing.
Bytes readFrom(int fd, std::optional<std::size_t> limit) {
  Bytes got;
  std::uint8_t buffer[16 * 1024];
  while (!limit || got.size() < *limit) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) <= 0)
      break;
    const std::size_t want = limit ? std::min(sizeof buffer, *limit - got.size()) : sizeof buffer;
    const ssize_t count = ::recv(fd, buffer, want, 0);
    if (count <= 0)
      break;
    got.insert(got.end(), buffer, buffer + count);
  }
  return got;
}

void leave(int fd, Leaving leaving, const std::atomic<bool>& runOver) {
  if (leaving == Leaving::kResets) {
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else if (leaving == Leaving::kShutsDown) {
    ::shutdown(fd, SHUT_RD);
  } else if (leaving == Leaving::kStalls) {
    while (!runOver) {
      pollfd never{-1, 0, 0};
      ::poll(&never, 1, 20);
    }
  }
  ::close(fd);
}

// A printer on the loopback: its first connection reads as the case says, each later one reads
// everything and closes in order.
class SocketPrinter {
 public:
  SocketPrinter(const SocketCase& c, std::optional<std::size_t> firstReads)
      : listener_(testing_support::listenOnLoopback(c.receiveBuffer)) {
    thread_ = std::thread([this, c, firstReads] {
      for (int connection = 0;; ++connection) {
        const int fd = ::accept(listener_.fd, nullptr, nullptr);
        if (fd < 0)
          return;
        if (connection > 0) {
          const Bytes rest = readFrom(fd, std::nullopt);
          read_.insert(read_.end(), rest.begin(), rest.end());
          ::close(fd);
          continue;
        }
        read_ = readFrom(fd, firstReads);
        leave(fd, c.leaving, runOver_);
      }
    });
  }
  ~SocketPrinter() {
    runOver_ = true;
    ::shutdown(listener_.fd, SHUT_RDWR);
    if (thread_.joinable())
      thread_.join();
    ::close(listener_.fd);
  }

  std::string target() const { return "socket://127.0.0.1:" + std::to_string(listener_.port); }
  /// The first run has ended: a printer that stalls may go now.
  void runEnded() { runOver_ = true; }
  /// What every connection read, in order; once the printer is done.
  const Bytes& read() {
    ::shutdown(listener_.fd, SHUT_RDWR);
    if (thread_.joinable())
      thread_.join();
    return read_;
  }

 private:
  testing_support::LoopbackListener listener_;
  std::thread thread_;
  Bytes read_;
  std::atomic<bool> runOver_ = false;
};

std::string fileText(const std::string& path) {
  const Bytes bytes = fileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// "labels 87 to 96 may print twice" or "label 87 may print twice": how many.
int labelsSaidToMayPrintTwice(const std::string& words) {
  unsigned first = 0;
  unsigned last = 0;
  for (std::size_t at = words.find("label"); at != std::string::npos;
       at = words.find("label", at + 1)) {
    if (std::sscanf(words.c_str() + at, "labels %u to %u may print twice", &first, &last) == 2)
      return static_cast<int>(last - first + 1);
    if (std::sscanf(words.c_str() + at, "label %u may print twice", &first) == 1 &&
        words.compare(at + 6 + std::to_string(first).size(), 16, " may print twice") == 0)
      return 1;
  }
  return 0;
}

const SocketCase kCases[] = {
    {"ReadsSomeAndCloses", 40, 12.5, Leaving::kCloses, 0},
    {"ReadsSomeAndResets", 40, 12.5, Leaving::kResets, 0},
    {"ReadsSomeAndShutsDown", 40, 12.5, Leaving::kShutsDown, 0},
    {"ReadsNothingAndCloses", 40, 0.0, Leaving::kCloses, 0},
    {"ReadsSomeAndResetsWithASmallBuffer", 40, 12.5, Leaving::kResets, 4096},
    {"ReadsSomeOfAFewAndResets", 6, 2.5, Leaving::kResets, 0},
    {"ReadsSomeStallsAndCloses", 40, 12.5, Leaving::kStalls, 4096},
    {"ReadsEverythingAndCloses", 40, std::nullopt, Leaving::kCloses, 4096},
    // 29 MB, far more than the send and receive buffers hold.
    {"ReadsPartOfALargeRunAndResets", 999, 300.5, Leaving::kResets, 0, kLongMessage},
};

class OnASocketPrinter : public testing::TestWithParam<SocketCase> {};

// What every connection read, taken together, read as an ESC/P printer reads it: every label
// whole at least once and in order, the cut one brought back in step before it comes again, and
// a label twice only as often as the run said one may print twice.
TEST_P(OnASocketPrinter, TheWayToGoOnLeavesNoLabelOut) {
  const SocketCase& c = GetParam();
  TemporaryFolder folder;
  const std::string program = BCLBL_PRINT_PROGRAM;
  const std::string settings =
      " --size 5 --count " + std::to_string(c.labels) + " " + std::string(c.message);
  const Bytes label = labelOf(c.message, folder);

  std::optional<std::size_t> firstReads;
  if (c.readsLabels)
    firstReads = static_cast<std::size_t>(*c.readsLabels * static_cast<double>(label.size()));
  SocketPrinter printer(c, firstReads);
  const std::string errors = (folder.path / "errors.txt").string();
  const int status = std::system(
      (program + settings + " -q -o " + printer.target() + " 2>'" + errors + "'").c_str());
  printer.runEnded();
  const std::string words = fileText(errors);
  int twice = 0;
  if (!c.readsLabels) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << words;
  } else {
    ASSERT_EQ(WEXITSTATUS(status), 1) << words;
    twice = labelsSaidToMayPrintTwice(words);
    const std::size_t goOn = words.find("; to go on: ");
    ASSERT_NE(goOn, std::string::npos) << words;
    const std::string command = words.substr(goOn + 12, words.find('\n', goOn) - goOn - 12);
    EXPECT_EQ(WEXITSTATUS(std::system((command + " 2>/dev/null").c_str())), 0) << command;
  }

  const Bytes& read = printer.read();
  int cuts = 0;
  const std::string misprint =
      testing_support::misprintInAllowingTwice(read, label, c.labels, twice, &cuts);
  EXPECT_EQ(misprint, "") << words;
  EXPECT_LE(cuts, 1) << words;
}

// A large run under --wait whose printer stops reading past the time-out and then reads on: the
// run tries again over the connection it kept, and the printer gets every label whole, the cut
// one brought back in step and printed again.
TEST(OnASocketPrinterUnderWait, ALargeRunWhosePrinterStallsAndWakesGoesOnOverItsConnection) {
  constexpr int kLabels = 999;
  TemporaryFolder folder;
  const std::string program = BCLBL_PRINT_PROGRAM;
  const Bytes label = labelOf(kLongMessage, folder);

  const std::string errors = (folder.path / "errors.txt").string();
  testing_support::LoopbackListener listener = testing_support::listenOnLoopback();
  int connections = 0;
  Bytes read;
  std::thread printer([&] {
    const int fd = ::accept(listener.fd, nullptr, nullptr);
    if (fd < 0)
      return;
    ++connections;
    read = readFrom(fd, label.size() * kLabels / 3);
    // It wakes once the run has timed out on it and waits to try again.
    for (int look = 0; look < 3000 && fileText(errors).find("trying again") == std::string::npos;
         ++look) {
      pollfd never{-1, 0, 0};
      ::poll(&never, 1, 20);
    }
    const Bytes rest = readFrom(fd, std::nullopt);
    read.insert(read.end(), rest.begin(), rest.end());
    ::close(fd);
  });
  const int status =
      std::system((program + " --size 5 --count " + std::to_string(kLabels) + " " + kLongMessage +
                   " -q --wait 60 -o socket://127.0.0.1:" + std::to_string(listener.port) + " 2>'" +
                   errors + "'")
                      .c_str());
  // A run that never came leaves the printer waiting for it.
  ::shutdown(listener.fd, SHUT_RDWR);
  printer.join();
  ::close(listener.fd);
  const std::string words = fileText(errors);
  EXPECT_EQ(WEXITSTATUS(status), 0) << words;
  EXPECT_NE(words.find("trying again"), std::string::npos) << words;
  EXPECT_EQ(connections, 1);
  int cuts = 0;
  EXPECT_EQ(testing_support::misprintIn(read, label, kLabels, &cuts), "") << words;
  EXPECT_LE(cuts, 1) << words;
}

// Under --wait, a printer that stalls and then closes with bytes unread: the run goes back to
// what it surely read and says which labels may print twice, though it already said it was
// trying again.
TEST(OnASocketPrinterUnderWait, AStallThatEndsInACloseSaysWhichLabelsMayPrintTwice) {
  const SocketCase stalls{"ReadsSomeStallsAndCloses", 40, 12.5, Leaving::kStalls, 4096};
  TemporaryFolder folder;
  const Bytes label = labelOf(stalls.message, folder);
  SocketPrinter printer(stalls, static_cast<std::size_t>(12.5 * static_cast<double>(label.size())));
  const std::string errors = (folder.path / "errors.txt").string();
  int status = -1;
  std::thread run([&] {
    status =
        std::system((std::string(BCLBL_PRINT_PROGRAM) + " --size 5 --count 40 " + stalls.message +
                     " -q --wait 60 -o " + printer.target() + " 2>'" + errors + "'")
                        .c_str());
  });
  // The printer closes once the run has met the stall and is trying again.
  while (fileText(errors).find("trying again") == std::string::npos) {
    pollfd never{-1, 0, 0};
    ::poll(&never, 1, 20);
  }
  printer.runEnded();
  run.join();
  const std::string words = fileText(errors);
  EXPECT_EQ(WEXITSTATUS(status), 0) << words;
  const int twice = labelsSaidToMayPrintTwice(words);
  EXPECT_GT(twice, 0) << words;
  const Bytes& read = printer.read();
  const std::string misprint = testing_support::misprintInAllowingTwice(read, label, 40, twice);
  EXPECT_EQ(misprint, "") << words;
}

// The line of `words` that holds `part`, or nothing.
std::string lineHolding(const std::string& words, const std::string& part) {
  const std::size_t at = words.find(part);
  if (at == std::string::npos)
    return {};
  const std::size_t begin = words.rfind('\n', at);
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  return words.substr(from, words.find('\n', at) - from);
}

// Under --wait, a printer that reads some labels whole, resets, and then refuses to connect
// until the run has given up: the run's last line still names the labels that may print
// twice, which its way to go on sends again. Here the printer printed what it read, so they
// do print twice.
TEST(OnASocketPrinterUnderWait, AResetAndThenARefusedConnectionKeepTheLabelsThatMayPrintTwice) {
  constexpr int kLabels = 40;
  TemporaryFolder folder;
  const std::string message = "LOT-0042";
  const Bytes label = labelOf(message, folder);
  const testing_support::LoopbackListener listener =
      testing_support::listenOnLoopbackAtAFixedPort();
  const std::size_t firstReads = label.size() * 25 / 2;
  Bytes read;
  // Reads what the printer reads from the connection that `listener` takes next.
  const auto printerReads = [&](std::optional<std::size_t> limit) {
    const int fd = ::accept(listener.fd, nullptr, nullptr);
    if (fd < 0)
      return -1;
    const Bytes got = readFrom(fd, limit);
    read.insert(read.end(), got.begin(), got.end());
    return fd;
  };
  std::thread printer([&] {
    const int fd = printerReads(firstReads);
    testing_support::refuseConnections(listener);
    if (fd >= 0)
      leave(fd, Leaving::kResets, true);
  });
  const std::string target = "socket://127.0.0.1:" + std::to_string(listener.port);
  const std::string errors = (folder.path / "errors.txt").string();
  const int status = std::system((std::string(BCLBL_PRINT_PROGRAM) + " --size 5 --count " +
                                  std::to_string(kLabels) + " " + message + " -q --wait 3 -o " +
                                  target + " 2>'" + errors + "'")
                                     .c_str());
  printer.join();
  const std::string words = fileText(errors);
  ASSERT_EQ(WEXITSTATUS(status), 1) << words;
  const int saidAtTheReset =
      labelsSaidToMayPrintTwice(lineHolding(words, "; trying again for up to "));
  EXPECT_GT(saidAtTheReset, 0) << words;
  EXPECT_EQ(labelsSaidToMayPrintTwice(lineHolding(words, "refused; ")), saidAtTheReset) << words;
  const std::string last = lineHolding(words, "; to go on: ");
  const int twice = labelsSaidToMayPrintTwice(last);
  EXPECT_GE(twice, saidAtTheReset) << words;

  // The printer is back: the way to go on, as printed.
  testing_support::listenAgain(listener);
  std::thread back([&] {
    if (const int fd = printerReads(std::nullopt); fd >= 0)
      ::close(fd);
  });
  const std::size_t goOn = last.find("; to go on: ");
  if (goOn != std::string::npos) {
    EXPECT_EQ(WEXITSTATUS(std::system((last.substr(goOn + 12) + " 2>/dev/null").c_str())), 0);
  }
  testing_support::refuseConnections(listener);
  back.join();
  ASSERT_NE(goOn, std::string::npos) << words;
  ::close(listener.fd);
  const std::string misprint =
      testing_support::misprintInAllowingTwice(read, label, kLabels, twice);
  EXPECT_EQ(misprint, "") << words;
}

INSTANTIATE_TEST_SUITE_P(Printers, OnASocketPrinter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SocketCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
