/*
 * Plays a small IPP print server over HTTP that can fail at a chosen step, so that tests see how a
 * client copes. One thread accepts connections and gives each its own thread, which answers
 * requests until the connection is over. Reader takes bytes from the socket, Body undoes the HTTP
 * framing, and parseIppHeader finds where the attributes stop and the document starts. What
 * clients created, sent and cancelled is recorded under one mutex for the test to ask about. A
 * single byte in the wake pipe, never read, ends all the threads.
 */
#include "testing/ipp_stand_in_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "testing/loopback_listener.h"

namespace testing_support {

namespace {

constexpr std::uint16_t kCreateJob = 0x0005;
constexpr std::uint16_t kSendDocument = 0x0006;
constexpr std::uint16_t kCancelJob = 0x0008;
// A status, not an operation: it goes into an answer at the place where a request has its
// operation.
constexpr std::uint16_t kOperationNotSupported = 0x0501;

// Delimiter and value tags of RFC 8010, section 3.5.
constexpr char kOperationGroup = 0x01;
constexpr char kJobGroup = 0x02;
constexpr char kEndOfAttributes = 0x03;
constexpr char kIntegerTag = 0x21;
constexpr char kEnumTag = 0x23;
constexpr char kTextTag = 0x41;
constexpr char kUriTag = 0x45;
constexpr char kCharsetTag = 0x47;
constexpr char kLanguageTag = 0x48;

// The bytes 01 F4 give 1 * 256 + 244 = 500. Without the cast, a byte from 0x80 up could be
// negative and spoil the bits above it.
std::uint32_t bigEndian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char byte : bytes) {
    value = value << 8 | static_cast<unsigned char>(byte);
  }
  return value;
}

// The highest byte goes first: 500 in 2 bytes uses the shifts 8 and 0 and gives 01 F4. Bits above
// the asked width are dropped.
void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>(value >> shift & 0xFF));
  }
}

// The layout is tag, name length, name, value length, value, with lengths of two bytes. A "job-id"
// with its integer takes 1 + 2 + 6 + 2 + 4 = 15 bytes.
void appendAttribute(std::string& out, char tag, std::string_view name, std::string_view value) {
  out.push_back(tag);
  appendBigEndian(out, static_cast<std::uint32_t>(name.size()), 2);
  out.append(name);
  appendBigEndian(out, static_cast<std::uint32_t>(value.size()), 2);
  out.append(value);
}

std::string integerValue(std::uint32_t value) {
  std::string bytes;
  appendBigEndian(bytes, value, 4);
  return bytes;
}

// HTTP field names ignore case, so they are lowered before they are compared. The lambda takes an
// unsigned char because tolower is undefined for other negative values than EOF.
std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

/// Bytes of one connection, read as they are needed; false once the peer has gone or the
/// server is shutting down.
class Reader {
 public:
  Reader(int connection, int wake, std::string& pending)
      : connection_(connection), wake_(wake), pending_(pending) {}

  // Adds what one receive gives, at most 65536 bytes, and waits without a limit for it.
  bool fill() {
    pollfd watched[2] = {{connection_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
    }
    // Looked at before the data, so a busy client cannot delay the shutdown. The byte stays in the
    // pipe for the other threads.
    if (watched[1].revents != 0) {
      return false;
    }
    char buffer[1 << 16];
    ssize_t got = ::recv(connection_, buffer, sizeof buffer, 0);
    while (got < 0 && errno == EINTR) {
      got = ::recv(connection_, buffer, sizeof buffer, 0);
    }
    if (got <= 0) {
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  /// A line ending in CR LF, without it.
  std::optional<std::string> line() {
    std::size_t end;
    // The search covers all pending bytes again after each fill, so a CR LF split between two
    // receives is found.
    while ((end = pending_.find("\r\n")) == std::string::npos) {
      if (!fill()) {
        return std::nullopt;
      }
    }
    std::string text = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    return text;
  }

  bool need(std::size_t count) {
    while (pending_.size() < count) {
      if (!fill()) {
        return false;
      }
    }
    return true;
  }

  // Body takes its bytes straight from here. What it leaves is the start of the next chunk or the
  // next request.
  std::string& pending() { return pending_; }

 private:
  int connection_;
  int wake_;
  std::string& pending_;
};

/// The body of one request, with or without chunked coding, handed out piece by piece.
class Body {
 public:
  Body(Reader& reader, bool chunked, std::size_t length)
      : reader_(reader), chunked_(chunked), left_(length) {}

  /// The next piece; nullopt at the end of the body or when the connection fails (`broken`).
  std::optional<std::string> next() {
    // A new size line is due only when the current chunk is used up.
    if (chunked_ && left_ == 0 && !ended_) {
      if (started_ && !reader_.line()) {  // the CR LF after a chunk
        return broken();
      }
      started_ = true;
      std::optional<std::string> size = reader_.line();
      if (!size) {
        return broken();
      }
      // The size is hexadecimal: "1F4" is 500 bytes. Parsing stops at the first other character,
      // so a chunk extension after ";" is ignored.
      std::from_chars(size->data(), size->data() + size->size(), left_, 16);
      if (left_ == 0) {
        // The last chunk has size 0. Trailer fields are read up to the empty line, or they would
        // be taken for the next request.
        for (std::optional<std::string> trailer; (trailer = reader_.line()) && !trailer->empty();) {
        }
        ended_ = true;
      }
    }
    // Also the way out for a request without a body, whose length stays 0.
    if (left_ == 0) {
      ended_ = true;
      return std::nullopt;
    }
    if (reader_.pending().empty() && !reader_.fill()) {
      return broken();
    }
    // Never past the chunk or body: with 300 bytes left and 500 pending, 300 are handed out and
    // 200 stay.
    std::size_t count = std::min(left_, reader_.pending().size());
    std::string piece = reader_.pending().substr(0, count);
    reader_.pending().erase(0, count);
    left_ -= count;
    return piece;
  }

  // next() gives nullopt for a full end and for a lost connection alike; this tells them apart.
  bool ended() const { return ended_ && !broken_; }

 private:
  std::optional<std::string> broken() {
    broken_ = true;
    ended_ = true;
    return std::nullopt;
  }

  Reader& reader_;
  bool chunked_;
  // Bytes still to come of the current chunk, or of the whole body when it is not chunked.
  std::size_t left_;
  bool started_ = false;
  bool ended_ = false;
  bool broken_ = false;
};

/// Where the attributes of an IPP request end, and the job they name; nullopt while `message`
/// holds only part of them.
struct IppHeader {
  std::size_t end = 0;
  int jobId = 0;
};

// Starts from the beginning on each call, so the caller can simply try again with a longer
// message. Each length is checked against the message before the bytes behind it are used.
std::optional<IppHeader> parseIppHeader(std::string_view message) {
  IppHeader header;
  std::size_t at = 8;  // version, operation, request-id
  while (at < message.size()) {
    const char tag = message[at];
    if (tag == kEndOfAttributes) {
      header.end = at + 1;
      return header;
    }
    // Tags below 0x10 open a group and stand alone, with no name or value. The cast keeps tags
    // from 0x80 up from counting as negative.
    if (static_cast<unsigned char>(tag) < 0x10) {
      ++at;
      continue;
    }
    if (at + 3 > message.size()) {
      return std::nullopt;
    }
    const std::size_t nameLength = bigEndian(message.substr(at + 1, 2));
    if (at + 3 + nameLength + 2 > message.size()) {
      return std::nullopt;
    }
    const std::string_view name = message.substr(at + 3, nameLength);
    const std::size_t valueLength = bigEndian(message.substr(at + 3 + nameLength, 2));
    // The 5 is the tag and the two lengths: an attribute at 8 with a name of 6 bytes has its value
    // at 19, and with 4 bytes of value the next one starts at 23.
    const std::size_t valueAt = at + 5 + nameLength;
    if (valueAt + valueLength > message.size()) {
      return std::nullopt;
    }
    const std::string_view value = message.substr(valueAt, valueLength);
    if (name == "job-id" && tag == kIntegerTag && valueLength == 4) {
      header.jobId = static_cast<int>(bigEndian(value));
    } else if (name == "job-uri") {
      // The id is the last part of the path: ".../jobs/7" gives 7. Without a slash, npos + 1 wraps
      // to 0 and the value is read from its start.
      const std::size_t slash = value.rfind('/');
      std::from_chars(value.data() + slash + 1, value.data() + value.size(), header.jobId);
    }
    at = valueAt + valueLength;
  }
  return std::nullopt;
}

}  // namespace

// The version and request id are kept as raw bytes, as the answer only echoes them.
struct StandInIppServer::Request {
  std::string version;
  std::uint16_t operation = 0;
  std::string requestId;
  int jobId = 0;
};

StandInIppServer::StandInIppServer(IppFault fault) : fault_(std::move(fault)) {
  LoopbackListener listener = listenOnLoopback();
  listener_ = listener.fd;
  port_ = listener.port;
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up the stand-in IPP server: " << std::strerror(errno);
  }
  acceptor_ = std::thread([this] { acceptConnections(); });
}

// The acceptor is joined first: it alone adds to connections_, so the list no longer changes while
// its threads are joined. The descriptors are closed when no thread uses them any more.
StandInIppServer::~StandInIppServer() {
  [[maybe_unused]] ssize_t written = ::write(wake_[1], "x", 1);
  acceptor_.join();
  for (std::thread& connection : connections_) {
    connection.join();
  }
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string StandInIppServer::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// From now on faultApplies() says no for every step. A connection already held in silence stays
// held.
void StandInIppServer::heal() {
  std::lock_guard lock(mutex_);
  healed_ = true;
}

std::vector<std::string> StandInIppServer::acceptedDocuments() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::vector<int> StandInIppServer::createdJobs() {
  std::lock_guard lock(mutex_);
  return created_;
}

std::vector<int> StandInIppServer::cancelledJobs() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

// Gives up after 20 seconds; cancels recorded before the call count.
bool StandInIppServer::waitForCancels(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20),
                           [&] { return cancelled_.size() >= count; });
}

void StandInIppServer::acceptConnections() {
  for (;;) {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      continue;
    }
    if (watched[1].revents != 0) {
      return;
    }
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      // A thread for each connection, so that one held in silence does not keep others from being
      // served.
      connections_.emplace_back([this, connection] { serve(connection); });
    }
  }
}

void StandInIppServer::serve(int connection) {
  // Lives as long as the connection, because a receive may bring in the start of the next request
  // along with the end of this one.
  std::string pending;
  while (serveRequest(connection, pending)) {
  }
  ::close(connection);
}

// Takes the mutex itself, so it is called outside the locked blocks.
bool StandInIppServer::faultApplies(IppFaultStep step) {
  std::lock_guard lock(mutex_);
  return !healed_ && fault_.step == step;
}

/// Reads one request and answers it, or fails the connection as the fault says; false when
/// the connection is over.
bool StandInIppServer::serveRequest(int connection, std::string& pending) {
  Reader reader(connection, wake_[0], pending);
  std::optional<std::string> requestLine = reader.line();
  if (!requestLine) {
    return false;
  }
  bool chunked = false;
  bool expectsContinue = false;
  std::size_t length = 0;
  for (std::optional<std::string> field; (field = reader.line()) && !field->empty();) {
    const std::size_t colon = field->find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string name = lowered(field->substr(0, colon));
    std::string value = lowered(field->substr(colon + 1));
    // Drops the spaces after the colon, without which from_chars would find no number.
    value.erase(0, value.find_first_not_of(' '));
    if (name == "content-length") {
      std::from_chars(value.data(), value.data() + value.size(), length);
    } else if (name == "transfer-encoding") {
      chunked = value.find("chunked") != std::string::npos;
    } else if (name == "expect") {
      expectsContinue = value == "100-continue";
    }
  }
  // Such a client holds its body back until it gets this go-ahead, or until it tires of waiting.
  if (expectsContinue) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (::send(connection, kContinue.data(), kContinue.size(), MSG_NOSIGNAL) < 0) {
      return false;
    }
  }

  Body body(reader, chunked, length);
  std::string message;
  std::optional<IppHeader> header;
  // The attributes may be spread over several pieces. Before 8 bytes are there, the fixed fields
  // are incomplete and parsing has no use.
  while (!header) {
    std::optional<std::string> piece = body.next();
    if (!piece) {
      return false;
    }
    message += *piece;
    if (message.size() >= 8) {
      header = parseIppHeader(message);
    }
  }
  // Bytes 0 and 1 are the version, 2 and 3 the operation, 4 to 7 the request id.
  Request request{.version = message.substr(0, 2),
                  .operation = static_cast<std::uint16_t>(bigEndian(message.substr(2, 2))),
                  .requestId = message.substr(4, 4),
                  .jobId = header->jobId};
  // The piece that completed the attributes may already hold the first bytes of the document.
  std::string document = message.substr(header->end);

  if (request.operation == kSendDocument && faultApplies(IppFaultStep::kAfterCreateJob)) {
    return failConnection(connection, request);
  }
  while (std::optional<std::string> piece = body.next()) {
    document += *piece;
    // Tested after each further piece, so the fault comes with the first piece that brings the
    // document to documentBytes, often somewhat past it.
    if (request.operation == kSendDocument && document.size() >= fault_.documentBytes &&
        faultApplies(IppFaultStep::kInsideDocument)) {
      failConnection(connection, request);
      // The rest is read and dropped, so that closing does not reset the answer away.
      while (fault_.kind == IppFaultKind::kErrorAnswer && body.next()) {
      }
      return false;
    }
  }
  // The connection broke inside the body, so a partial document is never recorded as accepted.
  if (!body.ended()) {
    return false;
  }

  switch (request.operation) {
    case kCreateJob: {
      // An error answer takes the place of the normal one, and no job is made. The other faults
      // let the job be created and answered first, and strike below.
      if (fault_.kind == IppFaultKind::kErrorAnswer &&
          faultApplies(IppFaultStep::kAfterCreateJob)) {
        return failConnection(connection, request);
      }
      int jobId;
      {
        // The id is taken and recorded under one lock, so jobs from two connections get different
        // ids.
        std::lock_guard lock(mutex_);
        jobId = nextJobId_++;
        created_.push_back(jobId);
      }
      answer(connection, request, 0, "", jobId);
      return !faultApplies(IppFaultStep::kAfterCreateJob) || failConnection(connection, request);
    }
    case kSendDocument:
      // The document has arrived whole here, but it is not recorded, as the client never hears
      // that it was taken.
      if (faultApplies(IppFaultStep::kBeforeDocumentAnswer)) {
        return failConnection(connection, request);
      }
      {
        std::lock_guard lock(mutex_);
        accepted_.push_back(std::move(document));
      }
      answer(connection, request, 0, "", request.jobId);
      return true;
    case kCancelJob:
      // Answered before it is recorded, so a test woken by waitForCancels() knows that the answer
      // has been sent.
      answer(connection, request, 0, "", 0);
      {
        std::lock_guard lock(mutex_);
        cancelled_.push_back(request.jobId);
      }
      changed_.notify_all();
      return true;
    default:
      answer(connection, request, kOperationNotSupported, "", 0);
      return true;
  }
}

void StandInIppServer::answer(int connection, const Request& request, std::uint16_t status,
                              const std::string& statusMessage, int jobId) {
  std::string ipp = request.version;
  appendBigEndian(ipp, status, 2);
  ipp += request.requestId;
  ipp.push_back(kOperationGroup);
  appendAttribute(ipp, kCharsetTag, "attributes-charset", "utf-8");
  appendAttribute(ipp, kLanguageTag, "attributes-natural-language", "en");
  if (!statusMessage.empty()) {
    appendAttribute(ipp, kTextTag, "status-message", statusMessage);
  }
  // Job ids are positive; 0 leaves the job group out.
  if (jobId > 0) {
    ipp.push_back(kJobGroup);
    appendAttribute(ipp, kIntegerTag, "job-id", integerValue(static_cast<std::uint32_t>(jobId)));
    appendAttribute(ipp, kUriTag, "job-uri",
                    "ipp://" + address() + "/jobs/" + std::to_string(jobId));
    appendAttribute(ipp, kEnumTag, "job-state", integerValue(3));  // pending
  }
  ipp.push_back(kEndOfAttributes);
  // The exact length lets the client find the end of the answer while the connection stays open
  // for its next request.
  const std::string http = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                           std::to_string(ipp.size()) + "\r\n\r\n" + ipp;
  // MSG_NOSIGNAL turns a client that has gone into an error here instead of a SIGPIPE that would
  // end the test program.
  [[maybe_unused]] ssize_t sent = ::send(connection, http.data(), http.size(), MSG_NOSIGNAL);
}

/// Lets the request down as the fault says; false: the connection is over.
bool StandInIppServer::failConnection(int connection, const Request& request) {
  switch (fault_.kind) {
    case IppFaultKind::kClose:
      return false;
    case IppFaultKind::kReset: {
      // With a linger time of 0, the close in serve() sends a reset in place of an orderly end and
      // drops unsent data.
      const linger abort{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      return false;
    }
    case IppFaultKind::kSilence: {
      // Only the wake pipe is watched, so the connection stays open and unanswered until the
      // server is destroyed, even if the client leaves.
      pollfd wake{wake_[0], POLLIN, 0};
      while (::poll(&wake, 1, -1) < 0) {
      }
      return false;
    }
    case IppFaultKind::kErrorAnswer:
      answer(connection, request, fault_.errorStatus, fault_.errorMessage, 0);
      // An answer before the request was read whole ends the connection, as RFC 9112 lets it.
      return fault_.step == IppFaultStep::kBeforeDocumentAnswer ||
             fault_.step == IppFaultStep::kAfterCreateJob;
  }
  return false;
}

}  // namespace testing_support
