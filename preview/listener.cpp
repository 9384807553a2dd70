/*
 * Runs a print server on one ppoll loop, which watches the listening socket and the open
 * connections and feeds what arrives to each connection's JobPreview. open() must succeed before
 * serve(), since it makes the socket and installs the signal mask the loop waits with. A job
 * leaves through end(), which finishes or abandons it, closes its socket and reports; serve()
 * drops the connection from the list afterwards. The signal handler only sets a flag, and the
 * loop's tail then drains what has arrived.
 */
#include "preview/listener.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "preview/job_preview.h"

namespace preview {

namespace {

// Written by the handler and read by serve(); nothing here sets it back to 0.
volatile sig_atomic_t stopSignal = 0;

void stop(int signalNumber) {
  stopSignal = signalNumber;
}

std::string numericName(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  if (getnameinfo(address, length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  const std::string name = host;
  // An IPv6 host holds colons itself, so it is bracketed to keep the port apart: ::1 and 9100 give
  // [::1]:9100.
  return (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" + port;
}

}  // namespace

// The command line and the font are kept by reference and must outlive the listener.
Listener::Listener(const CommandLine& commandLine, const LabelFont& font, Report report)
    : commandLine_(commandLine), font_(font), report_(std::move(report)) {}

Listener::~Listener() {
  if (socket_ >= 0) {
    close(socket_);
  }
}

bool Listener::open(std::string& error) {
  struct stat folder {};
  // Checked before any socket is made, so that a wrong folder shows at the start and not at the
  // first job.
  if (stat(commandLine_.output.c_str(), &folder) != 0) {
    error = "cannot write jobs into " + commandLine_.output + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(folder.st_mode)) {
    error = "cannot write jobs into " + commandLine_.output + ": " + std::strerror(ENOTDIR);
    return false;
  }
  // The caller must have set the listen option; it is read here without a check.
  const CommandLine::Listen& listen = *commandLine_.listen;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(listen.port);
  const int lookup = getaddrinfo(listen.address.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot listen on " + listen.address + ": " + gai_strerror(lookup);
    return false;
  }
  int failure = 0;
  // The first address that can be bound and listened on wins. When none can, the message carries
  // the error of the last one tried.
  for (addrinfo* candidate = found; candidate != nullptr && socket_ < 0;
       candidate = candidate->ai_next) {
    const int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
               candidate->ai_protocol);
    const int reuse = 1;
    if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
        bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 &&
        ::listen(fd, static_cast<int>(kMostConnections)) == 0) {
      socket_ = fd;
    } else {
      // Kept before close(), which may change errno.
      failure = errno;
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  freeaddrinfo(found);
  if (socket_ < 0) {
    error = "cannot listen on " + listen.address + ":" + port + ": " + std::strerror(failure);
    return false;
  }
  // Asked back from the socket because port 0 lets the system choose: the address then names the
  // port really bound.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
  address_ = numericName(reinterpret_cast<sockaddr*>(&bound), length);
  holdStoppingSignals();
  return true;
}

void Listener::holdStoppingSignals() {
  // The stopping signals are held back but while waiting, so that one cannot slip in between
  // the check of the flag and the wait.
  sigset_t stopping;
  sigemptyset(&stopping);
  struct sigaction action {};
  action.sa_handler = stop;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signalNumber, &action, nullptr);
    sigaddset(&stopping, signalNumber);
  }
  sigprocmask(SIG_BLOCK, &stopping, &waitingMask_);
  // Writing to a connection whose far end is gone then gives an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
}

// It has no destructor that closes the socket, so a connection must pass through end() before it
// is dropped from the list.
struct Listener::Connection {
  int socket = -1;
  /// "job 3 from 127.0.0.1:50312", as the reports name it.
  std::string name;
  std::unique_ptr<JobPreview> job;
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::time_point lastByte;
};

int Listener::serve() {
  while (stopSignal == 0) {
    // The listening socket is waited on only while there is room: the connections beyond wait
    // in its backlog, which is as long as the room.
    std::vector<pollfd> waiting;
    // Entry i of waiting belongs to connections_[i], and the listening socket, if waited on, comes
    // last. The loops below count on that order.
    for (const auto& connection : connections_) {
      waiting.push_back({connection->socket, POLLIN, 0});
    }
    const bool room = connections_.size() < kMostConnections;
    if (room) {
      waiting.push_back({socket_, POLLIN, 0});
    }
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::seconds idle(commandLine_.idleSeconds);
    std::optional<std::chrono::steady_clock::duration> untilIdle;
    for (const auto& connection : connections_) {
      // Held at zero or above, as ppoll refuses a negative time-out. The wait lasts until the
      // connection nearest its limit reaches it; with no connections there is no limit.
      const auto left =
          std::max(connection->lastByte + idle - now, std::chrono::steady_clock::duration::zero());
      untilIdle = untilIdle ? std::min(*untilIdle, left) : left;
    }
    timespec timeout{};
    if (untilIdle) {
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(*untilIdle);
      // 1.5 s becomes tv_sec 1 and tv_nsec 500000000.
      timeout.tv_sec = static_cast<time_t>(nanoseconds.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(nanoseconds.count() % 1'000'000'000);
    }
    // ppoll lets the stopping signals in only for the wait itself. A signal makes it fail with
    // EINTR, and going round again tests the flag.
    if (ppoll(waiting.data(), waiting.size(), untilIdle ? &timeout : nullptr, &waitingMask_) < 0 ||
        stopSignal != 0) {
      continue;
    }
    // Connections that are over are collected and erased after the loop, so that the indices still
    // match those of waiting.
    std::vector<Connection*> over;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& connection = *connections_[i];
      if (waiting[i].revents != 0 && readFrom(connection) == Read::kJobOver) {
        over.push_back(&connection);
      } else if (std::chrono::steady_clock::now() - connection.lastByte >= idle) {
        end(connection, Ending::kWritten,
            "closed after " + std::to_string(commandLine_.idleSeconds) + " s without a byte");
        over.push_back(&connection);
      }
    }
    std::erase_if(connections_, [&](const auto& connection) {
      return std::find(over.begin(), over.end(), connection.get()) != over.end();
    });
    // Only with room is the last entry the listening socket. A new connection is added after the
    // pass above, as it has no entry in waiting.
    if (room && waiting.back().revents != 0) {
      accept();
    }
  }
  // What had come in when the stop came is read first, so that each job is written as far as
  // it came, also one still waiting to be taken.
  while (connections_.size() < kMostConnections && accept()) {
  }
  for (const auto& connection : connections_) {
    Read read = Read::kBytes;
    // Reads buffer after buffer until nothing is left or the job is over. In the second case end()
    // has already run and must not run again.
    while (read == Read::kBytes) {
      read = readFrom(*connection);
    }
    if (read == Read::kNothing) {
      end(*connection, Ending::kWritten, "stopped before the job ended");
    }
  }
  connections_.clear();
  return stopSignal;
}

bool Listener::accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  const int socket =
      accept4(socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (socket < 0) {
    return false;
  }
  auto connection = std::make_unique<Connection>();
  connection->socket = socket;
  // Numbers start at 1 and follow the order in which connections are taken.
  const std::uint64_t job = ++jobs_;
  connection->name = "job " + std::to_string(job) + " from " +
                     numericName(reinterpret_cast<sockaddr*>(&peer), length);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char time[32];
  std::strftime(time, sizeof time, "%Y%m%d-%H%M%S", &local);
  connection->job = std::make_unique<JobPreview>(
      commandLine_, font_,
      [this, stamp = std::string(time), job](std::uint64_t attempt) {
        return jobStem(stamp, job, attempt);
      },
      "the job");
  connection->lastByte = std::chrono::steady_clock::now();
  connections_.push_back(std::move(connection));
  return true;
}

std::string Listener::jobStem(const std::string& time, std::uint64_t job,
                              std::uint64_t attempt) const {
  char number[32];
  // Each attempt moves on by one number: job 1 at attempt 3 gives -004. The three digits are a
  // minimum, so 1000 is written in full.
  std::snprintf(number, sizeof number, "-%03llu", static_cast<unsigned long long>(job + attempt));
  return commandLine_.output + "/" + time + number;
}

Listener::Read Listener::readFrom(Connection& connection) {
  // One buffer per turn keeps a fast sender from holding up the other connections.
  std::uint8_t buffer[64 * 1024];
  const ssize_t received = recv(connection.socket, buffer, sizeof buffer, 0);
  if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return Read::kNothing;
  }
  if (received < 0) {
    end(connection, Ending::kWritten, std::string("connection lost: ") + std::strerror(errno));
    return Read::kJobOver;
  }
  if (received == 0) {
    end(connection, Ending::kWritten, "");
    return Read::kJobOver;
  }
  connection.lastByte = std::chrono::steady_clock::now();
  connection.bytes += static_cast<std::uint64_t>(received);
  // Counted before the bytes are drawn, so a buffer that goes over the limit is never fed. A job
  // of exactly maxJobBytes passes.
  if (connection.bytes > commandLine_.maxJobBytes) {
    end(connection, Ending::kRefused,
        "more than " + std::to_string(commandLine_.maxJobBytes) +
            " bytes, the most a job may hold (--max-job-bytes)");
    return Read::kJobOver;
  }
  const bool drawing = connection.job->feed(std::span(buffer, static_cast<std::size_t>(received)));
  // Asked before the result of feed() is looked at, so that a job over its bound is refused with
  // that reason and not treated as a failed output.
  if (connection.job->overBound()) {
    end(connection, Ending::kRefused, *connection.job->overBound());
    return Read::kJobOver;
  }
  if (!drawing) {
    // The output failed: finishing says why, and resets the connection.
    end(connection, Ending::kWritten, "");
    return Read::kJobOver;
  }
  return Read::kBytes;
}

namespace {

/// Closes with a reset rather than an orderly end, so that the sender learns that its job was
/// not taken and tries again.
void resetAndClose(int socket) {
  // Lingering switched on with zero seconds makes close() drop the connection with a reset.
  const linger abort{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(socket);
}

}  // namespace

void Listener::end(Connection& connection, Ending ending, std::string why) {
  const std::string prefix = connection.name + ": ";
  if (ending == Ending::kRefused) {
    connection.job->abandon();
    // Its temporary file goes before the report says so.
    connection.job.reset();
    resetAndClose(connection.socket);
    report_(prefix + why + "; not taken, the connection reset");
    return;
  }
  const JobPreview::Outcome outcome = connection.job->finish();
  // Finishing can itself bring the job over its bound. The second call takes the refusing branch
  // above, which returns, so this goes no deeper than one step.
  if (connection.job->overBound()) {
    end(connection, Ending::kRefused, *connection.job->overBound());
    return;
  }
  std::string line = prefix;
  if (!why.empty()) {
    line += why + "; ";
  }
  if (outcome.cutLabel) {
    line += "label " + std::to_string(*outcome.cutLabel) + " was cut; ";
  }
  // A job drawn but not written (a full disk, a folder gone) is not taken: the sender is told.
  const bool refused = outcome.outputFailed;
  if (outcome.written) {
    line += std::to_string(outcome.labels) + (outcome.labels == 1 ? " label in " : " labels in ") +
            outcome.firstFile +
            (outcome.lastFile != outcome.firstFile ? " to " + outcome.lastFile : "");
  } else if (refused) {
    connection.job->abandon();
    line += "not taken, the connection reset";
  } else {
    line += "nothing written";
  }
  // The job is released before the socket is closed, and the report comes last: whoever reads the
  // line finds both done.
  connection.job.reset();
  if (refused) {
    resetAndClose(connection.socket);
  } else {
    close(connection.socket);
  }
  report_(line);
  for (const std::string& message : outcome.messages) {
    report_(prefix + message);
  }
}

}  // namespace preview
