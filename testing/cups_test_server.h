#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

/// How long a test waits for cupsd or the printer before it gives up.
inline constexpr std::chrono::milliseconds kCupsDeadline{20'000};

/// Checks `condition` every few milliseconds until it holds or `limit` has passed; says
/// whether it held.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = kCupsDeadline) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// The printer behind a test queue: a TCP listener on the loopback interface that keeps what
/// each connection sent, one job a connection.
class JobListener {
 public:
  JobListener();
  ~JobListener();
  JobListener(const JobListener&) = delete;
  JobListener& operator=(const JobListener&) = delete;

  std::uint16_t port() const { return port_; }
  /// Waits until `count` connections have ended; false at the deadline.
  bool waitForJobs(std::size_t count);
  std::vector<std::string> jobs();

 private:
  bool readable(int socket);
  void run();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::string> jobs_;
  std::thread thread_;
};

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

/// One job as cupsd lists it.
struct JobRecord {
  int id = 0;
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  std::string title;
};

/// A cupsd of the test's own: configuration, spool, state and logs in a private folder, one
/// loopback port, no authentication.
class CupsServer {
 public:
  CupsServer();
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  /// The largest request this server takes, so that a test can have a job refused midway.
  static constexpr int kMaxRequestMegabytes = 8;

  std::string address() const;
  /// Starts cupsd in the foreground; gives the reason when it does not come up, else "".
  std::string start();
  void stop();

  /// A queue without a PPD, so that CUPS sends its jobs to the device unchanged.
  void addRawQueue(const std::string& name, std::uint16_t devicePort);
  void setDefault(const std::string& name);
  void rejectJobs(const std::string& name);

  /// Every job the queue has had, finished or not.
  std::vector<JobRecord> jobs(const std::string& queue) const;
  /// Waits until the queue has no job left to print; false at the deadline.
  bool waitUntilIdle(const std::string& queue) const;
  /// The end of cupsd's logs, for a failure's message.
  std::string logTail() const;

 private:
  Http connect() const;
  ipp_t* queueRequest(ipp_op_t operation, const std::string& name) const;
  void administer(ipp_t* request) const;

  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

/// Restores an environment variable when it goes out of scope.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name);
  ~SavedVariable();
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

/// Tests against a cupsd with the raw queue `kTestQueue` whose printer is `listener`, and
/// libcups of this process pointed at it through CUPS_SERVER, as an operator would point it.
/// Skipped, with the reason, where cupsd cannot run.
class CupsTest : public ::testing::Test {
 protected:
  static constexpr const char* kTestQueue = "testq";

  void SetUp() override;
  void TearDown() override;

  JobListener listener;
  CupsServer server;

 private:
  SavedVariable savedServer_{"CUPS_SERVER"};
  SavedVariable savedDestination_{"LPDEST"};
  SavedVariable savedPrinter_{"PRINTER"};
};

}  // namespace testing_support
