#include "preview/listener.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "preview/job_preview.h"

namespace preview {

namespace {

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
  return (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" + port;
}

}  // namespace

Listener::Listener(const CommandLine& commandLine, const LabelFont& font, Report report)
    : commandLine_(commandLine), font_(font), report_(std::move(report)) {}

Listener::~Listener() {
  if (socket_ >= 0) {
    close(socket_);
  }
}

bool Listener::open(std::string& error) {
  struct stat folder {};
  if (stat(commandLine_.output.c_str(), &folder) != 0) {
    error = "cannot write jobs into " + commandLine_.output + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(folder.st_mode)) {
    error = "cannot write jobs into " + commandLine_.output + ": " + std::strerror(ENOTDIR);
    return false;
  }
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
  for (addrinfo* candidate = found; candidate != nullptr && socket_ < 0;
       candidate = candidate->ai_next) {
    const int fd =
        socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    const int reuse = 1;
    if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
        bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, 16) == 0) {
      socket_ = fd;
    } else {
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
  signal(SIGPIPE, SIG_IGN);
}

int Listener::serve() {
  while (stopSignal == 0) {
    pollfd waiting{socket_, POLLIN, 0};
    if (ppoll(&waiting, 1, nullptr, &waitingMask_) <= 0) {
      continue;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int connection =
        accept4(socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) {
      continue;
    }
    serveConnection(connection, numericName(reinterpret_cast<sockaddr*>(&peer), length));
    close(connection);
  }
  return stopSignal;
}

std::string Listener::jobPath(std::uint64_t job) const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
  char number[32];
  std::snprintf(number, sizeof number, "-%03llu", static_cast<unsigned long long>(job));
  return commandLine_.output + "/" + name + number +
         (commandLine_.format == OutputFormat::kPdf ? ".pdf" : ".png");
}

void Listener::serveConnection(int connection, const std::string& peer) {
  const std::uint64_t job = ++jobs_;
  const std::string path = jobPath(job);
  const std::string name = "job " + std::to_string(job) + " from " + peer;
  JobPreview preview(commandLine_, font_, path, name);
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::string cut;
  const timespec idle{commandLine_.idleSeconds, 0};
  for (;;) {
    pollfd waiting{connection, POLLIN, 0};
    const int ready = ppoll(&waiting, 1, &idle, &waitingMask_);
    if (stopSignal != 0) {
      cut = "stopped before the job ended";
      break;
    }
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      cut = "closed after " + std::to_string(commandLine_.idleSeconds) + " s without a byte";
      break;
    }
    const ssize_t received = recv(connection, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received < 0) {
      cut = std::string("connection lost: ") + std::strerror(errno);
      break;
    }
    if (received == 0 ||
        !preview.feed(std::span(buffer.data(), static_cast<std::size_t>(received)))) {
      break;
    }
  }
  const JobPreview::Outcome outcome = preview.finish();
  std::string line = name + ": ";
  if (!cut.empty()) {
    line += cut + "; ";
  }
  if (outcome.written) {
    line += std::to_string(outcome.labels) + (outcome.labels == 1 ? " label in " : " labels in ") +
            (commandLine_.format == OutputFormat::kPng && outcome.labels > 1
                 ? numberedPath(path, 1) + " to " + numberedPath(path, outcome.labels)
                 : path);
  } else {
    line += "nothing written";
  }
  report_(line);
  for (const std::string& message : outcome.messages) {
    report_(name + ": " + message);
  }
}

}  // namespace preview
