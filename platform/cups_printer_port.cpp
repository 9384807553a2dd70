#include "platform/cups_printer_port.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/code_page_437.h"
#include "platform/errno_codes.h"
#include "platform/failure.h"

namespace platform {

namespace {

constexpr std::size_t kRequestChunkBytes = std::size_t{1} << 20;

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

[[noreturn]] void raiseErrno(int errorNumber, const std::string& what) {
  raiseFailure(errorCodeForErrno(errorNumber, Channel::kCaptureFile),
               what + ": " + std::strerror(errorNumber));
}

/// The server is down, the queue does not exist, or it refuses jobs for now: the operator can
/// put that right and retry. CUPS refuses a job for any other reason only as an I/O error.
ErrorCode errorCodeForIppStatus(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return error_codes::kDeviceFault;
    default:
      return error_codes::kDeviceIoError;
  }
}

[[noreturn]] void raiseCupsFailure(ipp_status_t status, const std::string& what,
                                   const std::string& cupsText) {
  raiseFailure(errorCodeForIppStatus(status), what + ": " + cupsText);
}

std::string serverName() {
  std::string server = cupsServer();
  if (server.empty() || server.front() != '/') {
    server += ":" + std::to_string(ippPort());
  }
  return server;
}

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

/// A connection to the server that libcups finds, as every CUPS program finds it.
Http connectToServer() {
  return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                           nullptr));
}

/// Takes back a job, on a connection of its own; a server that has gone away has no job to
/// print either way.
void cancelJob(const std::string& queue, int jobId) {
  if (Http http = connectToServer()) {
    cupsCancelJob2(http.get(), queue.c_str(), jobId, 0);
  }
}

}  // namespace

CupsPrinterPort::CupsPrinterPort(std::string queue) : queue_(std::move(queue)) {}

CupsPrinterPort::~CupsPrinterPort() {
  close();
}

void CupsPrinterPort::startJob(std::string_view title) {
  close();
  jobName_ = title.empty() ? "bclbl" : "bclbl: " + toUtf8(title);
  openJobFile();
}

void CupsPrinterPort::openJobFile() {
  std::string folder = temporaryFolder();
  int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // The file system cannot make unnamed files: a named one, unlinked at once, does the same.
    std::string pattern = folder + "/bclbl-job-XXXXXX";
    file = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file >= 0) {
      ::unlink(pattern.c_str());
    }
  }
  if (file < 0) {
    raiseErrno(errno, "cannot make a temporary file in " + folder + " for the CUPS job");
  }
  jobFile_ = file;
  jobBytes_ = 0;
}

void CupsPrinterPort::send(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(jobFile_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      raiseErrno(errno, "cannot gather the CUPS job in a temporary file");
    }
    jobBytes_ += static_cast<std::uint64_t>(written);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

void CupsPrinterPort::finishJob() {
  if (jobFile_ < 0) {
    return;
  }
  // Whatever happens, this job is over: a retry gathers it again from its first byte.
  struct DropJob {
    CupsPrinterPort& port;
    ~DropJob() { port.close(); }
  } dropJob{*this};
  submitJob();
  bytesTaken_ += jobBytes_;
}

void CupsPrinterPort::submitJob() {
  Http http = connectToServer();
  if (!http) {
    raiseFailure(error_codes::kDeviceFault,
                 "cannot reach the CUPS server " + serverName() + ": " + cupsLastErrorString());
  }

  const char* wanted = queue_.empty() ? nullptr : queue_.c_str();
  cups_dest_t* destination = cupsGetNamedDest(http.get(), wanted, nullptr);
  if (destination == nullptr) {
    raiseCupsFailure(cupsLastError(),
                     (wanted ? "no CUPS queue " + queue_ : "no default CUPS destination") + " on " +
                         serverName(),
                     cupsLastErrorString());
  }
  std::string queue = destination->name;
  cupsFreeDests(1, destination);

  int jobId = cupsCreateJob(http.get(), queue.c_str(), jobName_.c_str(), 0, nullptr);
  if (jobId == 0) {
    raiseCupsFailure(cupsLastError(),
                     "CUPS queue " + queue + " on " + serverName() + " took no job",
                     cupsLastErrorString());
  }

  http_status_t sending =
      cupsStartDocument(http.get(), queue.c_str(), jobId, "bclbl", CUPS_FORMAT_RAW, 1);
  std::vector<char> chunk(kRequestChunkBytes);
  off_t offset = 0;
  int readError = 0;
  while (sending == HTTP_STATUS_CONTINUE) {
    ssize_t got = ::pread(jobFile_, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      readError = errno;
      break;
    }
    if (got == 0) {
      break;
    }
    sending = cupsWriteRequestData(http.get(), chunk.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  // A job that exists but whose document did not arrive whole is taken back, so that a retry
  // does not leave two jobs queued. A document left unfinished dies with its connection.
  if (readError != 0) {
    http.reset();
    cancelJob(queue, jobId);
    raiseErrno(readError, "cannot read back the CUPS job from its temporary file");
  }
  ipp_status_t finished = cupsFinishDocument(http.get(), queue.c_str());
  if (sending == HTTP_STATUS_CONTINUE && finished <= IPP_STATUS_OK_CONFLICTING) {
    return;
  }
  ipp_status_t status = finished > IPP_STATUS_OK_CONFLICTING ? finished : cupsLastError();
  std::string cupsText = cupsLastErrorString();
  http.reset();
  cancelJob(queue, jobId);
  raiseCupsFailure(
      status,
      "CUPS queue " + queue + " on " + serverName() + " refused job " + std::to_string(jobId),
      cupsText);
}

void CupsPrinterPort::close() {
  if (jobFile_ >= 0) {
    ::close(jobFile_);
    jobFile_ = -1;
  }
  jobBytes_ = 0;
}

}  // namespace platform
