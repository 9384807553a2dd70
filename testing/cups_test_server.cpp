/*
 * Gives tests a cupsd of their own and a printer for it to print to. A job goes from libcups to
 * cupsd, whose queue sends it over a loopback socket to JobListener; a thread there collects the
 * bytes of each connection, and the test reads them under a mutex. CupsServer writes its
 * configuration when built, but cupsd runs only between start and stop, and queues can be added
 * only while it runs. CupsTest puts the parts together and points libcups at the server through
 * the environment.
 */
#include "testing/cups_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testing_support {

namespace {

// The port in the address is left at 0, so the kernel picks a free one and getsockname reads it
// back into `port`. On failure the test is marked as failed and `port` keeps its value.
int listeningSocket(std::uint16_t& port) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(socket, 8) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback interface: " << std::strerror(errno);
    return -1;
  }
  port = ntohs(address.sin_port);
  return socket;
}

// A probe only: the connection is closed at once, and the answer is whether anything listens on
// the port.
bool acceptsConnections(std::uint16_t port) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return connected;
}

char* argument(const char* text) {
  return const_cast<char*>(text);
}

}  // namespace

JobListener::JobListener() {
  listener_ = listeningSocket(port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
  }
  // Started last, as run() uses the listening socket and the wake pipe from its first step.
  thread_ = std::thread([this] { run(); });
}

JobListener::~JobListener() {
  // Nobody reads this byte, so the pipe stays readable and each later readable() call says false
  // too. The descriptors are closed only after the join, while no thread can still poll them.
  [[maybe_unused]] ssize_t written = ::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

bool JobListener::waitForJobs(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The condition is checked under the lock before any waiting, so jobs that ended before the call
  // count as well.
  return ended_.wait_for(lock, kCupsDeadline, [&] { return jobs_.size() >= count; });
}

std::vector<std::string> JobListener::jobs() {
  std::lock_guard lock(mutex_);
  return jobs_;
}

// Waits without a limit for `socket` or the wake pipe. False means shutdown, and that wins even
// when the socket has data as well.
bool JobListener::readable(int socket) {
  pollfd watched[2] = {{socket, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (::poll(watched, 2, -1) < 0) {
  }
  return watched[1].revents == 0;
}

// Serves one connection at a time; the others wait in the listen backlog. The end of the stream is
// what ends a job, so a connection that sends nothing still counts as one, with an empty string.
void JobListener::run() {
  while (readable(listener_)) {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      continue;
    }
    std::string received;
    std::vector<char> buffer(1 << 16);
    bool over = false;
    for (;;) {
      if (!readable(connection)) {
        over = true;
        break;
      }
      ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      received.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(connection);
    // Shutdown came in the middle of a job: what was received so far is not a whole job and is
    // dropped.
    if (over) {
      return;
    }
    {
      // The block ends before the notify, so that a woken waiter finds the mutex free.
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(received));
    }
    ended_.notify_all();
  }
}

CupsServer::CupsServer() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bclbl-cupsd-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change. The folder it
  // makes is open to its owner alone, hence the wider permissions below.
  folder_ = ::mkdtemp(pattern.data());
  // cupsd run by root runs its backends as the unprivileged user lp, which must reach the spool.
  using std::filesystem::perms;
  std::filesystem::permissions(folder_, perms::owner_all | perms::group_read | perms::group_exec |
                                            perms::others_read | perms::others_exec);
  for (const char* sub : {"conf", "spool", "spool/tmp", "state", "cache", "log"}) {
    std::filesystem::create_directories(folder_ / sub);
  }
  // Only the number is wanted: the socket is closed again so that cupsd can bind the port itself.
  int reserved = listeningSocket(port_);
  ::close(reserved);

  // Both streams are temporaries, closed at the end of their statements, so the files are complete
  // on disk before start() can run cupsd.
  std::ofstream(folder_ / "conf/cupsd.conf") << "Listen 127.0.0.1:" << port_ << "\n"
                                             << "LogLevel info\n"
                                                "Browsing No\n"
                                                "WebInterface No\n"
                                                "DefaultAuthType None\n"
                                                "DirtyCleanInterval 0\n"
                                                "MaxRequestSize "
                                             << kMaxRequestMegabytes << "m\n"
                                             << "<Location />\n"
                                                "  Order allow,deny\n"
                                                "  Allow all\n"
                                                "</Location>\n"
                                                "<Policy default>\n"
                                                "  <Limit All>\n"
                                                "    Order deny,allow\n"
                                                "  </Limit>\n"
                                                "</Policy>\n";
  std::ofstream(folder_ / "conf/cups-files.conf")
      << "ServerRoot " << (folder_ / "conf").string() << "\n"
      << "RequestRoot " << (folder_ / "spool").string() << "\n"
      << "TempDir " << (folder_ / "spool/tmp").string() << "\n"
      << "StateDir " << (folder_ / "state").string() << "\n"
      << "CacheDir " << (folder_ / "cache").string() << "\n"
      << "ErrorLog " << (folder_ / "log/error_log").string() << "\n"
      << "AccessLog " << (folder_ / "log/access_log").string() << "\n"
      << "PageLog " << (folder_ / "log/page_log").string() << "\n"
      << "SystemGroup root\n"
      << "Sandboxing Relaxed\n";
}

CupsServer::~CupsServer() {
  // cupsd must be gone first, or it could write into the folder while it is being removed. The
  // error code keeps remove_all from throwing out of a destructor.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string CupsServer::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string CupsServer::start() {
  std::string program = ::access("/usr/sbin/cupsd", X_OK) == 0 ? "/usr/sbin/cupsd" : "cupsd";
  std::string conf = (folder_ / "conf/cupsd.conf").string();
  std::string files = (folder_ / "conf/cups-files.conf").string();
  std::string output = (folder_ / "log/cupsd.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in order: standard output is opened on the file first, then standard error is
  // made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // With -f cupsd stays in the foreground, so pid_ is the server itself and waitpid can tell when
  // it exits.
  std::vector<char*> arguments = {program.data(), argument("-f"), argument("-c"), conf.data(),
                                  argument("-s"), files.data(),   nullptr};
  int spawned =
      ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return "cannot run " + program + ": " + std::strerror(spawned);
  }
  bool exited = false;
  bool up = waitFor([&] {
    // WNOHANG gives 0 while cupsd runs and its pid once it has exited. An exit ends the wait early
    // instead of using up the whole deadline.
    exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    return exited || acceptsConnections(port_);
  });
  if (up && !exited) {
    return "";
  }
  if (exited) {
    // The wait above has already reaped the process, so stop() must not signal a pid that may
    // since belong to another.
    pid_ = -1;
  }
  // Ends a cupsd that runs but never took a connection.
  stop();
  return "cupsd (" + program + ") did not come up on " + address() + ": " + logTail();
}

void CupsServer::stop() {
  // The test also keeps kill from being called with -1, which would signal every process the user
  // may signal. A second stop() does nothing.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

Http CupsServer::connect() const {
  return Http(httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                           10000, nullptr));
}

void CupsServer::addRawQueue(const std::string& name, std::uint16_t devicePort) {
  ipp_t* request = queueRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name);
  std::string device = "socket://127.0.0.1:" + std::to_string(devicePort);
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
  // A new queue would otherwise start out stopped and rejecting jobs.
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  administer(request);
}

void CupsServer::setDefault(const std::string& name) {
  administer(queueRequest(IPP_OP_CUPS_SET_DEFAULT, name));
}

void CupsServer::rejectJobs(const std::string& name) {
  administer(queueRequest(IPP_OP_CUPS_REJECT_JOBS, name));
}

std::vector<JobRecord> CupsServer::jobs(const std::string& queue) const {
  Http http = connect();
  cups_job_t* found = nullptr;
  // The 0 asks for the jobs of all users, not just this one's.
  int count = cupsGetJobs2(http.get(), &found, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<JobRecord> records;
  for (int index = 0; index < count; ++index) {
    records.push_back({found[index].id, found[index].state, found[index].title});
  }
  cupsFreeJobs(count, found);
  return records;
}

bool CupsServer::waitUntilIdle(const std::string& queue) const {
  return waitFor([&] {
    for (const JobRecord& job : jobs(queue)) {
      // The states are ordered: pending, held and processing come before stopped; cancelled,
      // aborted and completed come after it. A stopped job therefore counts as idle.
      if (job.state < IPP_JSTATE_STOPPED) {
        return false;
      }
    }
    return true;
  });
}

std::string CupsServer::logTail() const {
  std::string all;
  for (const char* name : {"log/cupsd.out", "log/error_log"}) {
    std::ifstream log(folder_ / name);
    all.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }
  // The error log is appended last, so when the text is cut to 2000 bytes its end is what remains.
  return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// The caller owns the request and hands it on to administer(). "localhost" in the URI only helps
// to name the queue; the connection decides which server is asked.
ipp_t* CupsServer::queueRequest(ipp_op_t operation, const std::string& name) const {
  ipp_t* request = ippNewRequest(operation);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

void CupsServer::administer(ipp_t* request) const {
  Http http = connect();
  if (!http) {
    // cupsDoRequest frees the request it is given, so it is deleted by hand only on this path,
    // where it is never sent.
    ippDelete(request);
    ADD_FAILURE() << "cannot reach cupsd on " << address();
    return;
  }
  ippDelete(cupsDoRequest(http.get(), request, "/admin/"));
  // The success codes run from 0 to this one, so a request done with ignored or conflicting
  // attributes passes too.
  EXPECT_LE(cupsLastError(), IPP_STATUS_OK_CONFLICTING) << cupsLastErrorString();
}

// The value is copied, as a later setenv may overwrite what getenv points to. An unset variable
// leaves value_ empty, which the destructor tells apart from one set to "". The name is kept as a
// pointer and must outlive the object.
SavedVariable::SavedVariable(const char* name) : name_(name) {
  if (const char* value = std::getenv(name)) {
    value_ = value;
  }
}

SavedVariable::~SavedVariable() {
  if (value_) {
    ::setenv(name_, value_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

void CupsTest::SetUp() {
  // As the program's ports do: a server that hangs up mid-request is a failure, not the end.
  ::signal(SIGPIPE, SIG_IGN);
  std::string trouble = server.start();
  if (!trouble.empty()) {
    GTEST_SKIP() << "no cupsd of our own on this machine: " << trouble;
  }
  ::setenv("CUPS_SERVER", server.address().c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  // libcups keeps the server it found; make it look again.
  cupsSetServer(nullptr);
  server.addRawQueue(kTestQueue, listener.port());
}

void CupsTest::TearDown() {
  // Makes libcups forget this test's server. The environment is restored later, when the members
  // are destroyed: the saved variables first, then the server, and the listener last, so cupsd is
  // stopped before its printer goes.
  cupsSetServer(nullptr);
}

}  // namespace testing_support
