#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

/// Where a stand-in IPP server lets a job down.
enum class IppFaultStep {
  kNowhere,
  /// Create-Job is answered; the connection then fails, and so does every document request.
  kAfterCreateJob,
  /// A document request fails once `IppFault::documentBytes` of its document have arrived.
  kInsideDocument,
  /// The whole document arrives; the request fails instead of being answered.
  kBeforeDocumentAnswer,
};

/// How the connection fails there.
enum class IppFaultKind {
  kClose,
  kReset,
  /// Holds the connection open and answers nothing more on it.
  kSilence,
  /// Answers with `IppFault::errorStatus` and `IppFault::errorMessage`.
  kErrorAnswer,
};

struct IppFault {
  IppFaultStep step = IppFaultStep::kNowhere;
  IppFaultKind kind = IppFaultKind::kClose;
  std::size_t documentBytes = 3000;
  std::uint16_t errorStatus = 0x0500;  // server-error-internal-error
  std::string errorMessage = "the spool is full";
};

/// An IPP server of the test's own on the loopback interface, written from RFC 8010/8011 and
/// RFC 9112 alone: it takes Create-Job, Send-Document (the last document) and Cancel-Job for
/// any printer, answers over HTTP/1.1 with keep-alive, and lets the documents down as `fault`
/// says until `heal` is called. Every other operation gets server-error-operation-not-supported.
class StandInIppServer {
 public:
  explicit StandInIppServer(IppFault fault = {});
  ~StandInIppServer();
  StandInIppServer(const StandInIppServer&) = delete;
  StandInIppServer& operator=(const StandInIppServer&) = delete;

  /// "127.0.0.1:PORT", as CUPS_SERVER takes it.
  std::string address() const;
  /// From now on every request is answered in full.
  void heal();

  /// The documents this server has answered with success, in order.
  std::vector<std::string> acceptedDocuments();
  std::vector<int> createdJobs();
  std::vector<int> cancelledJobs();
  /// Waits until `count` Cancel-Job requests have been answered; false after 20 seconds.
  bool waitForCancels(std::size_t count);

 private:
  struct Request;
  void acceptConnections();
  void serve(int connection);
  bool serveRequest(int connection, std::string& pending);
  bool faultApplies(IppFaultStep step);
  void answer(int connection, const Request& request, std::uint16_t status,
              const std::string& message, int jobId);
  bool failConnection(int connection, const Request& request);

  IppFault fault_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool healed_ = false;
  int nextJobId_ = 1;
  std::vector<int> created_;
  std::vector<int> cancelled_;
  std::vector<std::string> accepted_;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace testing_support
