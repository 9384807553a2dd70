#include "lpt1/cups_printer_port.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "testing/cups_test_server.h"
#include "testing/ipp_stand_in_server.h"
#include "testing/loopback_listener.h"

namespace lpt1 {
namespace {

using testing_support::CupsServer;
using testing_support::JobRecord;
using testing_support::SavedVariable;

/// Pseudo-random bytes of every value, a different run for each seed.
std::vector<std::uint8_t> knownBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed;
  for (std::uint8_t& byte : bytes) {
    // Unsigned arithmetic wraps at 2^32, so a seed gives the same run on every host. The byte is
    // taken from the top of the state because the low bits of such a generator repeat after short
    // cycles.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::string asString(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

/// Sends the bytes in pieces of uneven size, as a print job does.
void sendJob(CupsPrinterPort& port, std::string_view title,
             const std::vector<std::uint8_t>& bytes) {
  port.startJob(title);
  std::span<const std::uint8_t> rest(bytes);
  std::size_t piece = 1;
  // The piece sizes run 1, 8, 57, 400, 2801, 19608, 37255 and so on. The remainder plus one lies
  // between 1 and 100003, so a piece is never empty and the loop always ends. A job of 1000 bytes
  // goes out as 1, 8, 57, 400 and a last piece of 534. No bytes at all means no send, just
  // startJob and finishJob.
  while (!rest.empty()) {
    std::size_t size = std::min(rest.size(), piece);
    port.send(rest.first(size));
    rest = rest.subspan(size);
    piece = piece * 7 % 100003 + 1;
  }
  port.finishJob();
}

// Runs the operation and hands back the Failure it threw, or nullopt if it returned normally. Any
// other exception type passes through and fails the test by itself.
std::optional<platform::Failure> failureOf(auto&& operation) {
  try {
    operation();
  } catch (const platform::Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

using CupsPrinterPortTest = testing_support::CupsTest;

TEST_F(CupsPrinterPortTest, DeliversEachJobByteForByteUnderItsMessage) {
  CupsPrinterPort port(kTestQueue);
  std::vector<std::uint8_t> first = knownBytes(3 << 20, 1);
  // Seeds differ between the two jobs, so swapped or mixed deliveries cannot compare equal.
  std::vector<std::uint8_t> second = knownBytes(1000, 2);

  // The escape ends at X, which is no hex digit, so the title is the five bytes A, B, C, F9, X.
  // Byte F9 is the small dot in code page 437, which the job title below must show as the Unicode
  // character.
  sendJob(port, "ABC\xF9X", first);
  sendJob(port, "", second);

  ASSERT_TRUE(listener.waitForJobs(2)) << server.logTail();
  std::vector<std::string> delivered = listener.jobs();
  ASSERT_EQ(delivered.size(), 2u);
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch reports sizes
  // instead of printing megabytes of binary data.
  EXPECT_TRUE(delivered[0] == asString(first))
      << "first job differs; " << delivered[0].size() << " bytes of " << first.size();
  EXPECT_TRUE(delivered[1] == asString(second)) << "second job differs";
  // The count runs on over the jobs of one port: 3145728 + 1000 = 3146728.
  EXPECT_EQ(port.bytesDelivered(), first.size() + second.size());

  // The listener can have all the bytes before the server has marked the job as completed, so the
  // states are read only once the queue is idle.
  ASSERT_TRUE(server.waitUntilIdle(kTestQueue));
  std::vector<JobRecord> jobs = server.jobs(kTestQueue);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].title, "bclbl: ABC∙X");
  EXPECT_EQ(jobs[1].title, "bclbl");
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);
}

TEST_F(CupsPrinterPortTest, NoQueueNameMeansTheDefaultDestination) {
  // Both queues lead to the same listener, so the bytes arriving there do not tell which queue was
  // used; the job lists at the end do.
  server.addRawQueue("otherq", listener.port());
  server.setDefault(kTestQueue);
  CupsPrinterPort port("");
  std::vector<std::uint8_t> bytes = knownBytes(5000, 3);

  sendJob(port, "DEFAULT", bytes);

  ASSERT_TRUE(listener.waitForJobs(1)) << server.logTail();
  EXPECT_TRUE(listener.jobs()[0] == asString(bytes));
  EXPECT_EQ(server.jobs(kTestQueue).size(), 1u);
  EXPECT_TRUE(server.jobs("otherq").empty());
}

// Covers a queue that does not exist, one that rejects jobs, and one whose job outgrows the
// server's request limit. The first two fail as a device fault, the third as an I/O error because
// its job was already under way.
TEST_F(CupsPrinterPortTest, RefusedJobsRaiseTheirCodeWithCupsWordsAndLeaveNothingQueued) {
  server.addRawQueue("closedq", listener.port());
  server.rejectJobs("closedq");
  server.addRawQueue("smallq", listener.port());
  struct Case {
    const char* queue;
    std::size_t bytes;
    platform::ErrorCode code;
  };
  const Case cases[] = {
      {"nosuchq", 100, platform::error_codes::kDeviceFault},
      {"closedq", 100, platform::error_codes::kDeviceFault},
      // Larger than the server takes: created, refused midway, cancelled.
      {"smallq", (CupsServer::kMaxRequestMegabytes + 1) << 20,
       platform::error_codes::kDeviceIoError},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.queue);
    // A new port for each case, so the zero count below speaks of this refusal alone.
    CupsPrinterPort port(refused.queue);
    std::optional<platform::Failure> failure =
        failureOf([&] { sendJob(port, "REFUSED", knownBytes(refused.bytes, 4)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), refused.code) << failure->detail();
    std::string detail = failure->detail();
    EXPECT_NE(detail.find(refused.queue), std::string::npos) << detail;
    // Text must follow the first colon and space: a detail that stopped right after them would
    // have exactly the size on the right and fail the check.
    EXPECT_GT(detail.size(), detail.find(": ") + 2) << "no words from CUPS: " << detail;
    EXPECT_EQ(port.bytesDelivered(), 0u);
  }
  // The cancelled job may still be winding down when the failure reaches the test, so its final
  // state is read once the queue is idle.
  ASSERT_TRUE(server.waitUntilIdle("smallq"));
  std::vector<JobRecord> jobs = server.jobs("smallq");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_CANCELED);
  EXPECT_TRUE(server.jobs("closedq").empty());
  // All queues here feed this one listener, so an empty list shows that no part of any refused job
  // was printed, the large one included.
  EXPECT_TRUE(listener.jobs().empty());
}

TEST_F(CupsPrinterPortTest, StoppedServerFailsAsDeviceFaultNamingTheServer) {
  // Built while the server still runs and outside failureOf, so the failure has to come from the
  // job and not from the constructor.
  CupsPrinterPort port(kTestQueue);
  server.stop();

  std::optional<platform::Failure> failure =
      failureOf([&] { sendJob(port, "STOPPED", knownBytes(2 << 20, 5)); });

  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), platform::error_codes::kDeviceFault) << failure->detail();
  EXPECT_NE(std::string(failure->detail()).find(server.address()), std::string::npos)
      << failure->detail();
  EXPECT_EQ(port.bytesDelivered(), 0u);
}

// Not the printer's fault, so not the printer dialog: the program ends naming the folder.
TEST(CupsPrinterPortJobFile, AMissingOrClosedTemporaryFolderIsItsOwnFailure) {
  struct Case {
    std::string folder;
    platform::ErrorCode code;
  };
  // Each folder fails in its own way: the first does not exist, the second exists but cannot hold
  // files. Both count as a path not found.
  std::vector<Case> cases = {
      {"/nonexistent/bclbl-tmp", platform::error_codes::kPathNotFound},
      {"/dev/null", platform::error_codes::kPathNotFound},  // not a folder
  };
  if (::geteuid() != 0) {  // root may write anywhere
    cases.push_back({"/", platform::error_codes::kPermissionDenied});
  }
  SavedVariable savedFolder("TMPDIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ::setenv("TMPDIR", c.folder.c_str(), 1);
    CupsPrinterPort port("labels");

    // startJob runs alone and no server is set up, so the failure must arise there, before any
    // document byte is handed over.
    std::optional<platform::Failure> failure = failureOf([&] { port.startJob("ABC"); });

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), c.code) << failure->detail();
    EXPECT_NE(std::string(failure->detail()).find("in " + c.folder + " for the CUPS job"),
              std::string::npos)
        << failure->detail();
  }
}

}  // namespace
}  // namespace lpt1

namespace lpt1 {
namespace {

// A server that takes the connection and never answers: the request times out, and the job
// fails as a printer that is not there, at the port's time-out, not libcups's.
TEST(CupsPrinterPortSilentServer, OpensThePrinterDialogWithinTheTimeout) {
  ::signal(SIGPIPE, SIG_IGN);
  const testing_support::LoopbackListener silent = testing_support::listenOnLoopback();
  std::atomic<bool> done = false;
  // Accepts connections and keeps them open without reading or answering. Closing one would show
  // the client an end of stream, which is a different failure from silence. The poll wakes every
  // 20 ms so that the thread soon sees done, and the descriptors stay in held, which no other
  // thread touches, until the loop ends.
  std::thread holder([&] {
    std::vector<int> held;
    while (!done) {
      pollfd incoming{.fd = silent.fd, .events = POLLIN, .revents = 0};
      if (::poll(&incoming, 1, 20) > 0)
        held.push_back(::accept4(silent.fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
    for (int fd : held)
      ::close(fd);
  });
  SavedVariable savedServer("CUPS_SERVER");
  ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(silent.port)).c_str(), 1);
  // Makes libcups drop the server name it may already hold and take the one just put into
  // CUPS_SERVER; without this the job could go to an earlier server.
  cupsSetServer(nullptr);
  constexpr std::chrono::milliseconds kTimeout{1000};
  CupsPrinterPort port("labels", kTimeout);
  const auto started = std::chrono::steady_clock::now();
  std::optional<platform::Failure> failure =
      failureOf([&] { sendJob(port, "ABC", knownBytes(5000, 1)); });
  const auto took = std::chrono::steady_clock::now() - started;
  // The thread leaves its loop only on this flag, so it is set before the join. Both come before
  // the first ASSERT, because an ASSERT that returned early with the thread still joinable would
  // terminate the whole test program.
  done = true;
  holder.join();
  ::close(silent.fd);
  cupsSetServer(nullptr);

  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), platform::error_codes::kDeviceTimeout) << failure->detail();
  // Only the port's own time-out gives up with these words; libcups's own waits take minutes.
  EXPECT_NE(std::string(failure->detail()).find("no answer for 1 second"), std::string::npos)
      << failure->detail();
  // A connection refused or dropped would fail much sooner than 1000 ms, so this lower bound shows
  // that the port really waited.
  EXPECT_GE(took, kTimeout);
  EXPECT_EQ(port.bytesDelivered(), 0u);
}

}  // namespace
}  // namespace lpt1

namespace lpt1 {
namespace {

using testing_support::IppFault;
using testing_support::IppFaultKind;
using testing_support::IppFaultStep;
using testing_support::StandInIppServer;

/// libcups of this process pointed at a stand-in IPP server, for as long as it lives.
class StandInServerScope {
 public:
  explicit StandInServerScope(const StandInIppServer& server) {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("CUPS_SERVER", server.address().c_str(), 1);
    // Has to follow the setenv, since it makes libcups forget its old server name and look the
    // variable up afresh.
    cupsSetServer(nullptr);
  }
  // The body runs before savedServer_ is destroyed. That order works because libcups looks the
  // name up again only when it next needs a server.
  ~StandInServerScope() { cupsSetServer(nullptr); }

 private:
  SavedVariable savedServer_{"CUPS_SERVER"};
};

// A job counts only once the server has answered its document with success. Wherever the
// server lets it down, the port fails with the server's reason (never "Success"), takes back
// the job it created, counts nothing; and once the server is well, the same port queues the
// job whole, exactly once.
TEST(CupsPrinterPortStandIn, AJobTheServerDidNotConfirmFailsIsCancelledAndIsSentAgainWhole) {
  constexpr std::chrono::milliseconds kTimeout{1000};
  struct Case {
    const char* name;
    IppFault fault;
    platform::ErrorCode code;
    const char* reason;  // empty: whatever the transport says
  };
  // The code depends on how far the job got. Once it has been created, a broken connection or an
  // error answer is an I/O error and silence is a time-out; an error answer in place of the job is
  // a device fault, as nothing was started.
  const Case cases[] = {
      {"closed after Create-Job",
       {IppFaultStep::kAfterCreateJob, IppFaultKind::kClose},
       platform::error_codes::kDeviceIoError,
       ""},
      {"reset after Create-Job",
       {IppFaultStep::kAfterCreateJob, IppFaultKind::kReset},
       platform::error_codes::kDeviceIoError,
       ""},
      {"silent after Create-Job",
       {IppFaultStep::kAfterCreateJob, IppFaultKind::kSilence},
       platform::error_codes::kDeviceTimeout,
       "no answer for 1 second"},
      {"closed inside the document",
       {IppFaultStep::kInsideDocument, IppFaultKind::kClose},
       platform::error_codes::kDeviceIoError,
       ""},
      {"reset inside the document",
       {IppFaultStep::kInsideDocument, IppFaultKind::kReset},
       platform::error_codes::kDeviceIoError,
       ""},
      {"silent inside the document",
       {IppFaultStep::kInsideDocument, IppFaultKind::kSilence},
       platform::error_codes::kDeviceTimeout,
       "no answer for 1 second"},
      {"closed before the answer",
       {IppFaultStep::kBeforeDocumentAnswer, IppFaultKind::kClose},
       platform::error_codes::kDeviceIoError,
       ""},
      {"reset before the answer",
       {IppFaultStep::kBeforeDocumentAnswer, IppFaultKind::kReset},
       platform::error_codes::kDeviceIoError,
       ""},
      {"silent before the answer",
       {IppFaultStep::kBeforeDocumentAnswer, IppFaultKind::kSilence},
       platform::error_codes::kDeviceTimeout,
       "no answer for 1 second"},
      {"an error for the document",
       {IppFaultStep::kBeforeDocumentAnswer, IppFaultKind::kErrorAnswer},
       platform::error_codes::kDeviceIoError,
       "server-error-internal-error: the spool is full"},
      {"an error inside the document",
       {IppFaultStep::kInsideDocument, IppFaultKind::kErrorAnswer},
       platform::error_codes::kDeviceIoError,
       "server-error-internal-error: the spool is full"},
      {"busy instead of a job",
       {.step = IppFaultStep::kAfterCreateJob,
        .kind = IppFaultKind::kErrorAnswer,
        .errorStatus = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
        .errorMessage = "printer busy"},
       platform::error_codes::kDeviceFault,
       "server-error-service-unavailable: printer busy"},
  };
  // One job that fits in the sockets' buffers, one far larger.
  for (std::size_t size : {std::size_t{20'000}, std::size_t{6} << 20}) {
    // Twelve cases at two sizes make 24 rounds, and the silent ones last at least the one-second
    // time-out each.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
      StandInIppServer server(c.fault);
      // Declared after the server and before the port, so that destruction runs the other way: the
      // port goes first, then libcups lets go of the address, and the server ends last.
      StandInServerScope scope(server);
      CupsPrinterPort port("labels", kTimeout);
      const std::vector<std::uint8_t> job = knownBytes(size, 7);

      std::optional<platform::Failure> failure = failureOf([&] { sendJob(port, "ABC", job); });

      ASSERT_TRUE(failure) << "a job the server did not confirm counted as queued";
      const std::string detail = failure->detail();
      EXPECT_EQ(failure->code(), c.code) << detail;
      // "Success" is the system's text for errno 0, so finding it would mean that the real reason
      // was lost on the way.
      EXPECT_EQ(detail.find("Success"), std::string::npos) << detail;
      EXPECT_NE(detail.find("CUPS queue labels on " + server.address()), std::string::npos)
          << detail;
      EXPECT_NE(detail.find(c.reason), std::string::npos) << detail;
      EXPECT_GT(detail.size(), detail.rfind(": ") + 2) << "no reason: " << detail;
      EXPECT_EQ(port.bytesDelivered(), 0u);
      EXPECT_TRUE(server.acceptedDocuments().empty());
      // Taken before the retry, so it names only the jobs of the failed attempt. The last check of
      // the round compares with it again to show that the retry's own job was not cancelled.
      const std::vector<int> created = server.createdJobs();
      ASSERT_TRUE(server.waitForCancels(created.size()));
      EXPECT_EQ(server.cancelledJobs(), created) << "a job created for nothing stays queued";

      server.heal();
      // Uses the same port and the same bytes, as a Retry would, so anything left over from the
      // failed attempt would show up here.
      std::optional<platform::Failure> retry = failureOf([&] { sendJob(port, "ABC", job); });

      ASSERT_FALSE(retry) << retry->detail();
      const std::vector<std::string> accepted = server.acceptedDocuments();
      ASSERT_EQ(accepted.size(), 1u);
      EXPECT_TRUE(accepted[0] == asString(job)) << accepted[0].size() << " bytes of " << size;
      // Only the confirmed attempt counts: 20000 after a failure and a retry of the small job, not
      // 40000.
      EXPECT_EQ(port.bytesDelivered(), size);
      EXPECT_EQ(server.cancelledJobs(), created);
    }
  }
}

}  // namespace
}  // namespace lpt1
