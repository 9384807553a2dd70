// bclbl-preview --listen as a network printer: jobs sent over loopback as bclbl sends them,
// through the same port class, each become a PDF of their own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "lpt1/socket_printer_port.h"
#include "testing/preview_runs.h"

namespace preview {
namespace {

using menus::PrinterKind;
using std::chrono::steady_clock;
using testing::ScratchFolder;

/// The real binary listening on an ephemeral loopback port, with its standard error read
/// line by line.
class ListeningPreview {
 public:
  // Port 0 has the system pick a free port, which portOf() then reads from the first line of
  // standard error.
  ListeningPreview(const std::string& folder, const std::vector<std::string>& options) {
    int pipeEnds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the programs started here. The copy
    // dup2 makes does not carry the flag, so standard error stays open in the child.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> words = {BCLBL_PREVIEW_BINARY, "--listen", "127.0.0.1:0", "-o",
                                      folder};
    words.insert(words.end(), options.begin(), options.end());
    child_ = fork();
    if (child_ == 0) {
      dup2(pipeEnds[1], STDERR_FILENO);
      std::vector<char*> argv;
      for (std::string& word : words) {
        // argv points into words, which must stay unchanged until execv.
        argv.push_back(word.data());
      }
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit leaves without running the test program's exit
      // handlers a second time in the child.
      _exit(127);
    }
    // With the parent's write end closed, the child's exit shows as end of file, and nextLine()
    // need not wait out its limit.
    close(pipeEnds[1]);
    errors_ = pipeEnds[0];
  }
  ~ListeningPreview() {
    // Does nothing if the test has stopped the listener already.
    stop();
    if (errors_ >= 0) {
      close(errors_);
    }
  }

  /// The next line of standard error, waiting at most `limit`; empty if none came.
  std::string nextLine(std::chrono::seconds limit = std::chrono::seconds(30)) {
    // One deadline for the whole call: bytes that trickle in without a newline do not extend it.
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        // One read may bring several lines; the rest stays buffered for the next call.
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
      pollfd waiting{errors_, POLLIN, 0};
      if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
        return "";
      }
      char bytes[512];
      const ssize_t count = read(errors_, bytes, sizeof bytes);
      // At end of file an unfinished line is not returned.
      if (count <= 0) {
        return "";
      }
      buffered_.append(bytes, static_cast<std::size_t>(count));
    }
  }

  /// Stops it with SIGTERM; its exit status, or -1.
  int stop() {
    // Guards kill() as well: a pid of -1 would signal every process it may, and 0 the whole
    // process group.
    if (child_ <= 0) {
      return -1;
    }
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    // A listener that dies of the signal gives -1. One that handles it and exits gives its status,
    // 143 for SIGTERM in these tests.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  int errors_ = -1;
  std::string buffered_;
};

// Gives 0 when the line is not the listening message, which the tests take as a failed start.
std::uint16_t portOf(const std::string& listening) {
  std::smatch match;
  const std::regex address(R"(listening on 127\.0\.0\.1:(\d+);)");
  return std::regex_search(listening, match, address)
             ? static_cast<std::uint16_t>(std::stoi(match[1]))
             : 0;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests address files by index.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ListeningPreview, EachJobSentOverTheNetworkBecomesAPdfOfItsLabels) {
  if (!testing::haveTool("pdfinfo") || !testing::haveTool("pdftoppm") ||
      !testing::haveTool("zbarimg")) {
    GTEST_SKIP() << "pdfinfo, pdftoppm (poppler-utils) and zbarimg (zbar-tools) are needed";
  }
  ScratchFolder folder;
  const std::string jobs = folder.path("");
  ListeningPreview preview(jobs, {});
  const std::string listening = preview.nextLine();
  const std::uint16_t port = portOf(listening);
  ASSERT_NE(port, 0) << listening;

  const struct {
    const char* message;
    std::int16_t labels;
  } sent[] = {{"FIRST", 2}, {"SECOND", 3}};
  for (const auto& job : sent) {
    // Each job has a port object of its own, which is gone before the next is made, so FIRST is
    // job 1 and SECOND is job 2.
    lpt1::SocketPrinterPort printer("127.0.0.1", port);
    const auto bytes =
        testing::printJob({PrinterKind::kTwentyFourPin, 2, job.message, job.labels, std::nullopt});
    printer.startJob(job.message);
    printer.send(bytes);
    printer.finishJob();
  }
  // The groups are the job's number, its count of labels, and the path of its PDF, which the test
  // opens later.
  const std::regex jobLine(
      R"(bclbl-preview: job (\d) from 127\.0\.0\.1:\d+: (\d) labels in (.*/(\d{8}-\d{6}-00\d\.pdf)))");
  std::vector<std::string> written;
  for (int job = 1; job <= 2; ++job) {
    const std::string line = preview.nextLine();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, jobLine)) << line;
    EXPECT_EQ(match[1], std::to_string(job));
    EXPECT_EQ(match[2], std::to_string(sent[job - 1].labels));
    written.push_back(match[3]);
  }
  EXPECT_EQ(preview.stop(), 128 + SIGTERM);
  // Counted before the page images are made, because those go into the same folder.
  EXPECT_EQ(filesIn(jobs).size(), 2u);
  for (int job = 0; job < 2; ++job) {
    EXPECT_EQ(testing::pageSizes(written[static_cast<std::size_t>(job)]).size(),
              static_cast<std::size_t>(sent[job].labels));
    const std::string page = folder.path("page" + std::to_string(job));
    // With -singlefile the output is named page0.png, without a page number, which is the name
    // scanned below.
    ASSERT_EQ(std::system(("pdftoppm -r 300 -png -singlefile -f 1 -l 1 " +
                           written[static_cast<std::size_t>(job)] + " " + page)
                              .c_str()),
              0);
    EXPECT_EQ(testing::scan(page + ".png"), sent[job].message);
  }
}

/// A connection of the test's own to the listener.
int connectTo(std::uint16_t port) {
  // Gives -1 when the connection fails, so callers check for a descriptor of 0 or more.
  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(connection);
    return -1;
  }
  return connection;
}

/// Sends `bytes` and ends the sending; true when the listener reset the connection (the
/// sender's sign that the job was not taken), false when it closed it in order.
bool endsInAReset(int connection, std::span<const std::uint8_t> bytes) {
  bool sendFailed = false;
  for (std::size_t sent = 0; sent < bytes.size() && !sendFailed;) {
    // send() may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a broken connection into an error where SIGPIPE would end the test
    // program.
    const ssize_t count = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    sendFailed = count < 0;
    sent += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
  // Ends only the sending half; the answer can still be read.
  shutdown(connection, SHUT_WR);
  char byte = 0;
  const ssize_t received = recv(connection, &byte, 1, 0);
  // A reset that arrives during the sending is reported by send() and used up there, and recv()
  // then sees a plain end. Both ways of learning of it count.
  return (received < 0 && errno == ECONNRESET) || (received == 0 && sendFailed);
}

/// Waits until the far end has acknowledged every byte sent on the connection.
bool allAcknowledged(int connection) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  int unacknowledged = 0;
  // SIOCOUTQ gives the bytes in the send queue that the far end has not acknowledged yet.
  while (ioctl(connection, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) {
    if (steady_clock::now() > deadline) {
      return false;
    }
    sched_yield();
  }
  return unacknowledged == 0;
}

// Must use the same format and local time as Listener::accept(), or the names planted with it
// would not be the ones the listener tries.
std::string timeStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

TEST(ListeningPreview, AConnectionThatFallsSilentIsClosedAndWhatCameIsDrawn) {
  ScratchFolder folder;
  ListeningPreview preview(folder.path(""), {"--idle-timeout", "1", "--png"});
  const std::uint16_t port = portOf(preview.nextLine());
  ASSERT_NE(port, 0);
  // One whole label and the start of the next, and then nothing.
  const auto bytes = testing::printJob({PrinterKind::kNinePin, 1, "QUIET", 2, std::nullopt});
  const int connection = connectTo(port);
  ASSERT_GE(connection, 0);
  // Half of a job of two labels plus 20 bytes reaches into the second label, as the expected line
  // confirms by naming label 2 as cut.
  const std::size_t part = bytes.size() / 2 + 20;
  ASSERT_EQ(send(connection, bytes.data(), part, 0), static_cast<ssize_t>(part));
  const std::string line = preview.nextLine();
  EXPECT_NE(line.find("job 1 from 127.0.0.1:"), std::string::npos) << line;
  // The cut label counts among those written, hence 2 labels.
  EXPECT_NE(line.find(": closed after 1 s without a byte; label 2 was cut; 2 labels in "),
            std::string::npos)
      << line;
  char byte = 0;
  // 0 means an orderly close: a job that fell silent is taken, not refused with a reset.
  EXPECT_EQ(recv(connection, &byte, 1, 0), 0) << "the connection is closed";
  close(connection);
  EXPECT_EQ(preview.stop(), 128 + SIGTERM);
  const std::vector<std::string> files = filesIn(folder.path(""));
  ASSERT_EQ(files.size(), 2u);
  // The first number is the job's and the second the label's; only the label that was cut carries
  // the mark.
  EXPECT_TRUE(files[0].ends_with("-001-001.png")) << files[0];
  EXPECT_TRUE(files[1].ends_with("-001-002-cut.png")) << files[1];
}

// A sender that sends no label is told of on stderr once by its job's name, and leaves no file.
TEST(ListeningPreview, AJobWithoutALabelIsNamedOnceAndLeavesNoFile) {
  ScratchFolder folder;
  ListeningPreview preview(folder.path(""), {});
  const std::uint16_t port = portOf(preview.nextLine());
  ASSERT_NE(port, 0);
  const int connection = connectTo(port);
  ASSERT_GE(connection, 0);
  // Two bytes that give the listener a job but no label.
  const char lineSpacing[] = {'\x1b', '2'};
  ASSERT_EQ(send(connection, lineSpacing, sizeof lineSpacing, 0),
            static_cast<ssize_t>(sizeof lineSpacing));
  close(connection);
  // Elements in braces are evaluated from left to right, so lines[0] is the job's own line and
  // lines[1] the message reported after it.
  const std::string lines[] = {preview.nextLine(), preview.nextLine()};
  for (const std::string& line : lines) {
    const std::size_t name = line.find("job 1 from 127.0.0.1:");
    EXPECT_NE(name, std::string::npos) << line;
    // Searching on from just behind the first match shows that the name is not put in front twice.
    EXPECT_EQ(line.find("job 1 from", name + 1), std::string::npos) << line;
  }
  EXPECT_NE(lines[1].find(": no labels in the job"), std::string::npos) << lines[1];
  EXPECT_EQ(preview.stop(), 128 + SIGTERM);
  EXPECT_TRUE(filesIn(folder.path("")).empty());
}

// A job that ends inside a label, however it ends, says so in its name and on stderr; one that
// ends between labels does not.
TEST(ListeningPreview, AJobThatEndsInsideALabelIsNamedCut) {
  // The whole job is the counterpart: it must be reported without a cut, under a plain name.
  const struct {
    const char* name;
    bool whole;
    bool stopped;
    const char* said;
    const char* ending;
  } cases[] = {
      {"the sender leaves inside label 2", false, false, ": label 2 was cut; 2 labels in ",
       "-001-cut.pdf"},
      {"the listener is stopped inside label 2", false, true,
       ": stopped before the job ended; label 2 was cut; 2 labels in ", "-001-cut.pdf"},
      {"the whole job", true, false, ": 3 labels in ", "-001.pdf"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    ListeningPreview preview(folder.path(""), {});
    const std::uint16_t port = portOf(preview.nextLine());
    ASSERT_NE(port, 0) << c.name;
    const auto bytes = testing::printJob({PrinterKind::kTwentyFourPin, 1, "CUT", 3, std::nullopt});
    const int connection = connectTo(port);
    ASSERT_GE(connection, 0) << c.name;
    // Half of three labels is one and a half, so the cut falls inside label 2.
    const std::size_t part = c.whole ? bytes.size() : bytes.size() / 2;
    ASSERT_EQ(send(connection, bytes.data(), part, 0), static_cast<ssize_t>(part)) << c.name;
    if (c.stopped) {
      // Stopped once the bytes are in the listener's hands, while the job is open.
      EXPECT_TRUE(allAcknowledged(connection)) << c.name;
      // Waits for the listener to exit; its report stays in the pipe for nextLine(), and the
      // second stop() below does nothing.
      preview.stop();
    } else {
      shutdown(connection, SHUT_WR);
    }
    const std::string line = preview.nextLine();
    EXPECT_NE(line.find(c.said), std::string::npos) << c.name << ": " << line;
    close(connection);
    preview.stop();
    const std::vector<std::string> files = filesIn(folder.path(""));
    ASSERT_EQ(files.size(), 1u) << c.name;
    EXPECT_TRUE(files[0].ends_with(c.ending)) << c.name << ": " << files[0];
    // The report must name the file under the very name found in the folder, the cut mark
    // included.
    EXPECT_NE(line.find(files[0]), std::string::npos) << c.name << ": " << line;
  }
}

// Names already in the folder, whoever put them there, are passed over, and nothing planted is
// followed or replaced.
TEST(ListeningPreview, NamesAlreadyThereArePassedOverAndNothingPlantedIsFollowed) {
  ScratchFolder folder;
  // A folder of its own for the jobs, so that the symlink's target lies outside it.
  const std::string jobs = folder.path("jobs");
  std::filesystem::create_directory(jobs);
  const std::string victim = folder.path("victim.txt");
  std::ofstream(victim) << "not a job";
  ListeningPreview preview(jobs, {});
  const std::uint16_t port = portOf(preview.nextLine());
  ASSERT_NE(port, 0);
  // The first three names of this second and the next few: a file, a folder, a symlink.
  const std::time_t now = std::time(nullptr);
  // The listener stamps a job when it takes the connection, which may be a second or more after
  // now. Five seconds of names cover that delay.
  for (std::time_t second = now; second < now + 5; ++second) {
    const std::string stem = jobs + "/" + timeStamp(second);
    std::ofstream(stem + "-001.pdf") << "planted";
    std::filesystem::create_directory(stem + "-002.pdf");
    // Opening this name for writing would follow the link and empty the victim, which the check of
    // its text below would show.
    std::filesystem::create_symlink(victim, stem + "-003.pdf");
  }
  lpt1::SocketPrinterPort printer("127.0.0.1", port);
  const auto bytes =
      testing::printJob({PrinterKind::kTwentyFourPin, 1, "PLANTED", 2, std::nullopt});
  printer.startJob("PLANTED");
  printer.send(bytes);
  printer.finishJob();
  const std::string line = preview.nextLine();
  // Job 1 finds 001, 002 and 003 taken and lands on 1 + 3 = 004.
  const std::regex written(R"(: 2 labels in (.*/\d{8}-\d{6}-004\.pdf)$)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(line, match, written)) << line;
  EXPECT_EQ(testing::pageSizes(match[1]).size(), 2u);
  EXPECT_EQ(testing::fileText(victim), "not a job");
  // The planted file, folder and link must each still be what they were, for every second covered.
  for (std::time_t second = now; second < now + 5; ++second) {
    const std::string stem = jobs + "/" + timeStamp(second);
    EXPECT_EQ(testing::fileText(stem + "-001.pdf"), "planted");
    EXPECT_TRUE(std::filesystem::is_directory(stem + "-002.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(stem + "-003.pdf"));
  }
}

// Two listeners into one folder, one job each at once: each job keeps a file of its own.
TEST(ListeningPreview, TwoListenersIntoOneFolderKeepEveryJob) {
  ScratchFolder folder;
  const std::string jobs = folder.path("");
  // Each listener counts its own jobs, so both jobs are number 1 and, within one second, try the
  // same name first.
  ListeningPreview first(jobs, {});
  ListeningPreview second(jobs, {});
  const std::uint16_t ports[] = {portOf(first.nextLine()), portOf(second.nextLine())};
  ASSERT_NE(ports[0], 0);
  ASSERT_NE(ports[1], 0);
  const auto bytes = testing::printJob({PrinterKind::kNinePin, 1, "TWICE", 2, std::nullopt});
  // Both jobs whole in the listeners' buffers before either reads its end: the same second.
  int connections[2];
  for (int i = 0; i < 2; ++i) {
    connections[i] = connectTo(ports[i]);
    ASSERT_GE(connections[i], 0);
    ASSERT_EQ(send(connections[i], bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }
  for (int connection : connections) {
    // Ending the sending only now lets both listeners finish their jobs at nearly the same moment.
    shutdown(connection, SHUT_WR);
  }
  const std::regex written(R"(: 2 labels in (.*\.pdf)$)");
  std::vector<std::string> files;
  for (ListeningPreview* preview : {&first, &second}) {
    const std::string line = preview->nextLine();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, written)) << line;
    files.push_back(match[1]);
  }
  for (int connection : connections) {
    close(connection);
  }
  // Different paths and two files in the folder show that neither job replaced the other; the page
  // counts show that both are whole.
  EXPECT_NE(files[0], files[1]);
  EXPECT_EQ(filesIn(jobs).size(), 2u);
  for (const std::string& file : files) {
    EXPECT_EQ(testing::pageSizes(file).size(), 2u) << file;
  }
}

// A sender that holds its connection open and sends nothing holds only its own place.
TEST(ListeningPreview, ASilentSenderDoesNotHoldAnotherOff) {
  ScratchFolder folder;
  ListeningPreview preview(folder.path(""), {});
  const std::uint16_t port = portOf(preview.nextLine());
  ASSERT_NE(port, 0);
  std::vector<int> silent;
  // Seven connections, i from 0 to 6, against the listener's limit of 8: one place is left for the
  // sender below.
  for (std::size_t i = 0; i + 1 < 8; ++i) {
    silent.push_back(connectTo(port));
    ASSERT_GE(silent.back(), 0);
    // One byte each opens a job without completing anything, and the connection then stays open
    // and quiet.
    ASSERT_EQ(send(silent.back(), "\x1b", 1, 0), 1);
  }
  lpt1::SocketPrinterPort printer("127.0.0.1", port);
  const auto bytes = testing::printJob({PrinterKind::kNinePin, 1, "HONEST", 1, std::nullopt});
  printer.startJob("HONEST");
  printer.send(bytes);
  printer.finishJob();
  const std::string line = preview.nextLine();
  // Number 8 shows that the seven silent connections were taken first and were still no hindrance.
  EXPECT_NE(line.find("job 8 from 127.0.0.1:"), std::string::npos) << line;
  EXPECT_NE(line.find(": 1 label in "), std::string::npos) << line;
  for (int connection : silent) {
    close(connection);
  }
}

// A job beyond its bounds, or one that cannot be written, is not taken: the sender is reset,
// so that it sends the job again, and nothing of it is kept.
TEST(ListeningPreview, AJobNotTakenResetsItsSender) {
  // Three labels go over both limits set below, 1000 bytes and 2 labels, so one job serves all the
  // cases.
  const auto threeLabels = testing::printJob({PrinterKind::kNinePin, 1, "BOUND", 3, std::nullopt});
  // The last case gives no reason before its refusal: end() is called without one when the output
  // fails, and no label was cut.
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool folderGone;
    std::string said;
  } cases[] = {
      {"too many bytes",
       {"--max-job-bytes", "1000"},
       false,
       ": more than 1000 bytes, the most a job may hold (--max-job-bytes); not taken, the "
       "connection reset"},
      {"too many labels",
       {"--max-job-labels", "2"},
       false,
       ": more than 2 labels, the most a job may hold (--max-job-labels); not taken, the "
       "connection reset"},
      {"the folder gone", {"--png"}, true, ": not taken, the connection reset"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    const std::string jobs = folder.path("jobs");
    std::filesystem::create_directory(jobs);
    ListeningPreview preview(jobs, c.options);
    const std::uint16_t port = portOf(preview.nextLine());
    ASSERT_NE(port, 0) << c.name;
    // Removed only once the listener is up, since open() refuses to start without the folder.
    if (c.folderGone) {
      std::filesystem::remove(jobs);
    }
    const int connection = connectTo(port);
    ASSERT_GE(connection, 0) << c.name;
    // Tested before the report is read, as the reset is what tells the sender to send again.
    EXPECT_TRUE(endsInAReset(connection, threeLabels)) << c.name;
    close(connection);
    const std::string line = preview.nextLine();
    EXPECT_NE(line.find(c.said), std::string::npos) << c.name << ": " << line;
    // A folder that is gone cannot be listed: the directory iterator would throw.
    if (!c.folderGone) {
      EXPECT_TRUE(filesIn(jobs).empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace preview
