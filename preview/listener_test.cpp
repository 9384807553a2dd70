// bclbl-preview --listen as a network printer: jobs sent over loopback as bclbl sends them,
// through the same port class, each become a PDF of their own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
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
  ListeningPreview(const std::string& folder, const std::vector<std::string>& options) {
    int pipeEnds[2];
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
        argv.push_back(word.data());
      }
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeEnds[1]);
    errors_ = pipeEnds[0];
  }
  ~ListeningPreview() {
    stop();
    if (errors_ >= 0) {
      close(errors_);
    }
  }

  /// The next line of standard error, waiting at most `limit`; empty if none came.
  std::string nextLine(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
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
      if (count <= 0) {
        return "";
      }
      buffered_.append(bytes, static_cast<std::size_t>(count));
    }
  }

  /// Stops it with SIGTERM; its exit status, or -1.
  int stop() {
    if (child_ <= 0) {
      return -1;
    }
    kill(child_, SIGTERM);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  int errors_ = -1;
  std::string buffered_;
};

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
    lpt1::SocketPrinterPort printer("127.0.0.1", port);
    const auto bytes =
        testing::printJob({PrinterKind::kTwentyFourPin, 2, job.message, job.labels, std::nullopt});
    printer.startJob(job.message);
    printer.send(bytes);
    printer.finishJob();
  }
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
  EXPECT_EQ(filesIn(jobs).size(), 2u);
  for (int job = 0; job < 2; ++job) {
    EXPECT_EQ(testing::pageSizes(written[static_cast<std::size_t>(job)]).size(),
              static_cast<std::size_t>(sent[job].labels));
    const std::string page = folder.path("page" + std::to_string(job));
    ASSERT_EQ(std::system(("pdftoppm -r 300 -png -singlefile -f 1 -l 1 " +
                           written[static_cast<std::size_t>(job)] + " " + page)
                              .c_str()),
              0);
    EXPECT_EQ(testing::scan(page + ".png"), sent[job].message);
  }
}

TEST(ListeningPreview, AConnectionThatFallsSilentIsClosedAndWhatCameIsDrawn) {
  ScratchFolder folder;
  ListeningPreview preview(folder.path(""), {"--idle-timeout", "1", "--png"});
  const std::uint16_t port = portOf(preview.nextLine());
  ASSERT_NE(port, 0);
  // One whole label and the start of the next, and then nothing.
  const auto bytes = testing::printJob({PrinterKind::kNinePin, 1, "QUIET", 2, std::nullopt});
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::size_t part = bytes.size() / 2 + 20;
  ASSERT_EQ(send(connection, bytes.data(), part, 0), static_cast<ssize_t>(part));
  const std::string line = preview.nextLine();
  EXPECT_NE(line.find("job 1 from 127.0.0.1:"), std::string::npos) << line;
  EXPECT_NE(line.find(": closed after 1 s without a byte; 2 labels in "), std::string::npos)
      << line;
  char byte = 0;
  EXPECT_EQ(recv(connection, &byte, 1, 0), 0) << "the connection is closed";
  close(connection);
  EXPECT_EQ(preview.stop(), 128 + SIGTERM);
  EXPECT_EQ(filesIn(folder.path("")).size(), 2u);
}

}  // namespace
}  // namespace preview
