#include "lpt1/cups_printer_port.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lpt1/errno_codes.h"
#include "platform/code_page_437.h"
#include "platform/failure.h"

namespace lpt1 {

namespace {

using platform::ErrorCode;
using platform::Failure;
using platform::raiseFailure;
using platform::toUtf8;
namespace error_codes = platform::error_codes;

constexpr std::size_t kRequestChunkBytes = std::size_t{1} << 20;

/// The part of libcups that a job needs. The library is loaded when the first job is handed
/// to CUPS, not linked: linked, it and the thirty libraries it pulls in (GnuTLS, Kerberos,
/// Avahi, D-Bus) would load at every start of the program, whatever LPT1 is.
struct CupsLibrary {
  decltype(&::cupsServer) server;
  decltype(&::ippPort) port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::httpConnect2) connect;
  decltype(&::httpClose) close;
  decltype(&::httpSetTimeout) setTimeout;
  decltype(&::cupsLastError) lastError;
  decltype(&::cupsLastErrorString) lastErrorString;
  decltype(&::cupsGetDefault2) getDefault;
  decltype(&::cupsUser) user;
  decltype(&::httpAssembleURIf) assembleUri;
  decltype(&::ippNewRequest) newRequest;
  decltype(&::ippAddString) addString;
  decltype(&::cupsDoRequest) doRequest;
  decltype(&::ippFindAttribute) findAttribute;
  decltype(&::ippGetInteger) getInteger;
  decltype(&::ippDelete) deleteMessage;
  decltype(&::cupsStartDocument) startDocument;
  decltype(&::cupsWriteRequestData) writeRequestData;
  decltype(&::cupsGetResponse) getResponse;
  decltype(&::ippNew) newMessage;
  decltype(&::ippRead) readMessage;
  decltype(&::ippGetStatusCode) statusCode;
  decltype(&::ippGetString) getString;
  decltype(&::ippErrorString) statusName;
  decltype(&::httpError) transportError;
  decltype(&::httpGetStatus) httpStatus;
  decltype(&::httpStatus) httpStatusWords;
  decltype(&::httpUpdate) update;
  decltype(&::cupsCancelJob2) cancelJob;
};

constexpr const char* kCupsLibraryFile = "libcups.so.2";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

/// libcups, loaded once; a library that is missing is a printer that is not there.
const CupsLibrary& cups() {
  static std::optional<CupsLibrary> loaded;
  if (loaded) {
    return *loaded;
  }
  void* library = dlopen(kCupsLibraryFile, RTLD_NOW | RTLD_LOCAL);
  CupsLibrary functions{};
  bool complete = library != nullptr && resolve(library, "cupsServer", functions.server) &&
                  resolve(library, "ippPort", functions.port) &&
                  resolve(library, "cupsEncryption", functions.encryption) &&
                  resolve(library, "httpConnect2", functions.connect) &&
                  resolve(library, "httpClose", functions.close) &&
                  resolve(library, "httpSetTimeout", functions.setTimeout) &&
                  resolve(library, "cupsLastError", functions.lastError) &&
                  resolve(library, "cupsLastErrorString", functions.lastErrorString) &&
                  resolve(library, "cupsGetDefault2", functions.getDefault) &&
                  resolve(library, "cupsUser", functions.user) &&
                  resolve(library, "httpAssembleURIf", functions.assembleUri) &&
                  resolve(library, "ippNewRequest", functions.newRequest) &&
                  resolve(library, "ippAddString", functions.addString) &&
                  resolve(library, "cupsDoRequest", functions.doRequest) &&
                  resolve(library, "ippFindAttribute", functions.findAttribute) &&
                  resolve(library, "ippGetInteger", functions.getInteger) &&
                  resolve(library, "ippDelete", functions.deleteMessage) &&
                  resolve(library, "cupsStartDocument", functions.startDocument) &&
                  resolve(library, "cupsWriteRequestData", functions.writeRequestData) &&
                  resolve(library, "cupsGetResponse", functions.getResponse) &&
                  resolve(library, "ippNew", functions.newMessage) &&
                  resolve(library, "ippRead", functions.readMessage) &&
                  resolve(library, "ippGetStatusCode", functions.statusCode) &&
                  resolve(library, "ippGetString", functions.getString) &&
                  resolve(library, "ippErrorString", functions.statusName) &&
                  resolve(library, "httpError", functions.transportError) &&
                  resolve(library, "httpGetStatus", functions.httpStatus) &&
                  resolve(library, "httpStatus", functions.httpStatusWords) &&
                  resolve(library, "httpUpdate", functions.update) &&
                  resolve(library, "cupsCancelJob2", functions.cancelJob);
  if (!complete) {
    const char* reason = dlerror();
    if (library != nullptr) {
      dlclose(library);
    }
    raiseFailure(error_codes::kDeviceFault, std::string("cannot load ") + kCupsLibraryFile + ": " +
                                                (reason != nullptr ? reason : "unknown"));
  }
  loaded = functions;
  return *loaded;
}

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

std::string serverName() {
  std::string server = cups().server();
  if (server.empty() || server.front() != '/') {
    server += ":" + std::to_string(cups().port());
  }
  return server;
}

struct HttpCloser {
  void operator()(http_t* http) const { cups().close(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

/// How long a request may go unanswered. libcups waits that long for each answer (some of its
/// waits end a request without asking `keepWaiting`, so the wait is never cut into slices) and
/// then asks `keepWaiting`, which gives up.
struct ServerPatience {
  std::chrono::milliseconds timeout{0};
  bool gaveUp = false;
};

int keepWaiting(http_t*, void* data) {
  static_cast<ServerPatience*>(data)->gaveUp = true;
  return 0;
}

/// The patience of the connection of the job being handed to CUPS.
ServerPatience serverPatience;

struct MessageDeleter {
  void operator()(ipp_t* message) const { cups().deleteMessage(message); }
};
using IppMessage = std::unique_ptr<ipp_t, MessageDeleter>;

bool succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_CONFLICTING;
}

/// An IPP status in CUPS's words: its name, and the server's message when it has one.
std::string describeStatus(ipp_status_t status, const char* message) {
  std::string words = cups().statusName(status);
  if (message != nullptr && *message != '\0' && words != message) {
    words += std::string(": ") + message;
  }
  return words;
}

/// Raises the failure of a request that had no success: the server's own status and message
/// when it answered, else what the transport said. A server that answered nothing in time has
/// timed out, whatever libcups makes of it; one that closed without a word is an I/O error.
[[noreturn]] void raiseRequestFailure(http_t* http, ipp_t* answer, const std::string& what) {
  const CupsLibrary& library = cups();
  if (answer != nullptr) {
    const ipp_status_t status = library.statusCode(answer);
    ipp_attribute_t* message = library.findAttribute(answer, "status-message", IPP_TAG_TEXT);
    raiseFailure(
        errorCodeForIppStatus(status),
        what + ": " +
            describeStatus(status,
                           message != nullptr ? library.getString(message, 0, nullptr) : nullptr));
  }
  if (serverPatience.gaveUp) {
    raiseFailure(error_codes::kDeviceTimeout,
                 what + ": no answer for " + describeTimeout(serverPatience.timeout));
  }
  if (const int errorNumber = library.transportError(http)) {
    raiseFailure(errorCodeForErrno(errorNumber, Channel::kPrinter),
                 what + ": " + std::strerror(errorNumber));
  }
  // A refusal in HTTP's words (a request too large, say) rather than IPP's.
  if (const http_status_t status = library.httpStatus(http);
      status >= HTTP_STATUS_MULTIPLE_CHOICES) {
    raiseFailure(status == HTTP_STATUS_NOT_FOUND || status == HTTP_STATUS_SERVICE_UNAVAILABLE
                     ? error_codes::kDeviceFault
                     : error_codes::kDeviceIoError,
                 what + ": " + library.httpStatusWords(status));
  }
  raiseFailure(error_codes::kDeviceIoError,
               what + ": the server ended the connection without an answer");
}

void setPatience(http_t* http) {
  cups().setTimeout(http, std::chrono::duration<double>(serverPatience.timeout).count(),
                    keepWaiting, &serverPatience);
}

/// A connection to the server that libcups finds, as every CUPS program finds it, on which
/// connecting and every request fail once the server has answered nothing for `timeout`
/// (libcups would otherwise wait for minutes, with no key working). Every request of a job goes
/// on it: cupsCreateJob and cupsGetNamedDest would also ask on libcups's own connection, which
/// waits a minute for each answer.
Http connectToServer(std::chrono::milliseconds timeout) {
  const CupsLibrary& library = cups();
  serverPatience = ServerPatience{.timeout = timeout};
  Http http(library.connect(library.server(), library.port(), nullptr, AF_UNSPEC,
                            library.encryption(), 1, static_cast<int>(timeout.count()), nullptr));
  if (http) {
    setPatience(http.get());
  }
  return http;
}

/// libcups keeps the answer to its own request for the default destination only as its last
/// error; the transport's failures come first, as for every request.
[[noreturn]] void raiseNoDefault(http_t* http, const std::string& what) {
  const CupsLibrary& library = cups();
  const ipp_status_t status = library.lastError();
  if (serverPatience.gaveUp || library.transportError(http) != 0 || succeeded(status)) {
    raiseRequestFailure(http, nullptr, what);
  }
  raiseFailure(errorCodeForIppStatus(status),
               what + ": " + describeStatus(status, library.lastErrorString()));
}

/// Creates a job on `queue` (a printer or a class) for its document to follow, and gives its
/// id; a refusal, or no answer, raises its failure with `what` in front.
int createJob(http_t* http, const std::string& queue, const std::string& jobName,
              const std::string& what) {
  const CupsLibrary& library = cups();
  const std::string resource = "/printers/" + queue;
  char uri[HTTP_MAX_URI];
  library.assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                      library.port(), "%s", resource.c_str());
  ipp_t* request = library.newRequest(IPP_OP_CREATE_JOB);
  library.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  library.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    library.user());
  library.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
  IppMessage answer(library.doRequest(http, request, resource.c_str()));
  if (!answer || !succeeded(library.statusCode(answer.get()))) {
    raiseRequestFailure(http, answer.get(), what);
  }
  ipp_attribute_t* id = library.findAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
  const int jobId = id != nullptr ? library.getInteger(id, 0) : 0;
  if (jobId <= 0) {
    raiseFailure(error_codes::kDeviceIoError, what + ": the server's answer names no job");
  }
  return jobId;
}

/// Reads the answer that came while the document was still being sent; libcups has read its
/// status line only.
IppMessage earlyAnswer(http_t* http) {
  const CupsLibrary& library = cups();
  if (library.update(http) != HTTP_STATUS_OK) {
    return nullptr;
  }
  IppMessage answer(library.newMessage());
  for (ipp_state_t state; (state = library.readMessage(http, answer.get())) != IPP_STATE_DATA;) {
    if (state == IPP_STATE_ERROR) {
      return nullptr;
    }
  }
  return answer;
}

/// Sends the job's document from `jobFile` as the last document of job `jobId`, and returns
/// once the server has answered it with success: only then does CUPS have the job whole. Any
/// other end raises its failure with `what` in front.
void sendDocument(http_t* http, int jobFile, const std::string& queue, int jobId,
                  const std::string& what) {
  const CupsLibrary& library = cups();
  http_status_t sending =
      library.startDocument(http, queue.c_str(), jobId, "bclbl", CUPS_FORMAT_RAW, 1);
  std::vector<char> chunk(kRequestChunkBytes);
  off_t offset = 0;
  while (sending == HTTP_STATUS_CONTINUE) {
    ssize_t got = ::pread(jobFile, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      raiseErrno(errno, "cannot read back the CUPS job from its temporary file");
    }
    if (got == 0) {
      break;
    }
    sending = library.writeRequestData(http, chunk.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  if (sending == HTTP_STATUS_CONTINUE) {
    const std::string resource = "/printers/" + queue;
    IppMessage answer(library.getResponse(http, resource.c_str()));
    if (answer && succeeded(library.statusCode(answer.get()))) {
      return;
    }
    raiseRequestFailure(http, answer.get(), what);
  }
  // The server answered before the document was whole: whatever it said, it has no job.
  IppMessage answer = sending == HTTP_STATUS_OK ? earlyAnswer(http) : nullptr;
  if (answer && succeeded(library.statusCode(answer.get()))) {
    raiseFailure(error_codes::kDeviceIoError,
                 what + ": the server answered before it had the whole document");
  }
  raiseRequestFailure(http, answer.get(), what);
}

/// Takes back a job, on a connection of its own; a server that has gone away has no job to
/// print either way.
void cancelJob(const std::string& queue, int jobId, std::chrono::milliseconds timeout) {
  if (Http http = connectToServer(timeout)) {
    cups().cancelJob(http.get(), queue.c_str(), jobId, 0);
  }
}

}  // namespace

CupsPrinterPort::CupsPrinterPort(std::string queue, std::chrono::milliseconds timeout)
    : queue_(std::move(queue)), timeout_(timeout) {}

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
  // The folder is the machine's, not the printer's: Retry could not mend it, so it ends the
  // program with the folder named instead of opening the printer dialog.
  if (file < 0) {
    const int errorNumber = errno;
    raiseFailure(errorNumber == ENOENT ? error_codes::kPathNotFound
                                       : errorCodeForErrno(errorNumber, Channel::kProgramFile),
                 "cannot make a temporary file in " + folder +
                     " for the CUPS job: " + std::strerror(errorNumber));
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
  bytesDelivered_ += jobBytes_;
}

void CupsPrinterPort::submitJob() {
  const CupsLibrary& library = cups();
  Http http = connectToServer(timeout_);
  if (!http) {
    raiseFailure(error_codes::kDeviceFault,
                 "cannot reach the CUPS server " + serverName() + ": " + library.lastErrorString());
  }

  // LPDEST, PRINTER, lpoptions, else the server's default, as `lpstat -d` finds it.
  std::string queue = queue_;
  if (queue.empty()) {
    const char* found = library.getDefault(http.get());
    if (found == nullptr) {
      raiseNoDefault(http.get(), "no default CUPS destination on " + serverName());
    }
    queue = found;
  }

  const std::string where = "CUPS queue " + queue + " on " + serverName();
  const int jobId = createJob(http.get(), queue, jobName_, where + " took no job");
  try {
    sendDocument(http.get(), jobFile_, queue, jobId,
                 where + " did not take job " + std::to_string(jobId));
  } catch (const Failure&) {
    // A job that exists but whose document did not arrive whole is taken back, so that a retry
    // does not leave two jobs queued. A document left unfinished dies with its connection.
    http.reset();
    cancelJob(queue, jobId, timeout_);
    throw;
  }
}

void CupsPrinterPort::close() {
  if (jobFile_ >= 0) {
    ::close(jobFile_);
    jobFile_ = -1;
  }
  jobBytes_ = 0;
}

}  // namespace lpt1
