#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/printer_port.h"
#include "printer/job_stream.h"

namespace printer {

/// One print job among the jobs that one printer job sends, one after another: bclbl sends
/// one, bclbl-print one for each message of its run.
struct RunJob {
  PrintJob job;
  /// The message, as the report of a cut label names it.
  std::string message;
  /// The number of the job's first label among all the labels sent.
  std::uint64_t firstLabel = 1;
  /// The job's number, counted from 0.
  std::uint64_t index = 0;

  std::uint64_t labelCount() const { return static_cast<std::uint64_t>(job.labelCount); }
  std::uint64_t lastLabel() const { return firstLabel + labelCount() - 1; }
  std::uint64_t labelSize() const { return job.label.bytes().size(); }
  /// Where part `part` (as `RetryPoint` counts them) begins in the job's uncut stream; the
  /// end of it for the part after the closing.
  std::uint64_t partStart(int part) const;
  std::uint64_t size() const;
};

using SharedJob = std::shared_ptr<const RunJob>;

/// How far the printer is in step with a job: as after the first `taken` bytes of its uncut
/// stream. Sending it on from there begins with `from`.
struct JobPosition {
  SharedJob job;
  std::uint64_t taken = 0;
  RetryPoint from;
};

/// The position of a printer that has the first `taken` bytes of `job`'s uncut stream.
JobPosition positionAt(SharedJob job, std::uint64_t taken);

/// The label whose stretch holds a position in a job (the label's bytes, after the commands
/// that lead up to it from the label before), and how much of that stretch the printer has.
struct LabelPlace {
  std::uint64_t label;
  std::uint64_t taken;
  /// The printer has bytes of the label itself, not only of the commands before it.
  bool labelCut = false;
  std::string message{};
  /// Nothing is left to send: the printer has every label and the closing command.
  bool runWhole = false;
};

/// Where a printer that has `taken` bytes of `job`'s uncut stream stands among the labels. The
/// commands before a job's first label are the closing of the job before, which every job of a
/// run has alike.
LabelPlace placeOf(const RunJob& job, std::uint64_t taken);

/// Labels that may print twice: the far end may have had them whole, but it may also have
/// dropped what it had not read, so they are sent again.
struct LabelRange {
  std::uint64_t first;
  std::uint64_t last;
};

/// "labels 87 to 96 may print twice: the printer may have dropped them unread", short enough for
/// a row of the printer dialog.
std::string mayPrintTwiceWords(const LabelRange& labels);

/// The jobs to send, made as they are needed.
class JobFeed {
 public:
  virtual ~JobFeed() = default;
  /// Back to where sending begins, for a spooler that gets everything anew after a failure.
  virtual void rewind() = 0;
  /// The next job and where in it sending begins; none after the last.
  virtual std::optional<JobPosition> next() = 0;
};

/// What a program does while the sender sends, and with a failure.
class SendControl {
 public:
  virtual ~SendControl() = default;
  /// Before each try, the first included.
  virtual void beforeTry() {}
  /// A printer failure: true to try again, false to stop sending. It may wait first (bclbl's
  /// printer dialog, a pause between two tries); where the printer stopped is asked after it.
  /// `printerTookBytes`: the far end took bytes in the try that failed.
  virtual bool tryAgain(const platform::Failure& failure, bool printerTookBytes) = 0;
  /// True for a program that shows how far the printer is: the sender then takes the port's
  /// keep-up (`PrinterPort::setKeepUp`) while it sends, and tells `printerHas`.
  virtual bool followsThePrinter() const { return false; }
  /// The labels that the printer has whole, counted from the first label sent, and those that
  /// reached it, read or not (`taken`, never fewer); `allSent` once every byte is handed to the
  /// port and the sender only waits for the printer to read it.
  virtual void printerHas(std::uint64_t labels, std::uint64_t taken, bool allSent) {
    (void)labels;
    (void)taken;
    (void)allSent;
  }
};

/// Whether each step of a job goes out in writes of its own, so that a failure names the step
/// of its byte (bclbl's termination screen shows it), or steps share writes (a run of many jobs,
/// which would otherwise write each job's opening and closing alone).
enum class StepWrites { kOwn, kShared };

/// Where a printer stands that has read less, when the program ends, than what is on its way
/// to it (a socket's queue, a pipe, its own buffer). Should the rest not reach it, a run goes
/// on from `surely` (none: from where this one began) after `owed` blanks.
struct OnItsWay {
  std::optional<JobPosition> surely;
  std::size_t owed = 0;
};

/// How a printer job ended.
struct SendOutcome {
  enum class End {
    /// Every job was sent and the port finished the printer job.
    kDone,
    /// The control stopped at a failure.
    kStopped,
    /// A signal that ends the program was held: the printer was first brought back in step.
    kEndedBySignal,
  };
  End end = End::kDone;
  /// The signal held, also at the end of a job that was done; 0 for none.
  int signal = 0;
  /// The failure that stopped the sending.
  std::optional<platform::Failure> failure{};
  /// The first job that the printer lacks bytes of, and how far it is in step with it; none when
  /// it has all that was sent, or the port spools whole jobs.
  std::optional<JobPosition> stop{};
  /// The last job handed to the port, for a printer that has all that was sent.
  SharedJob lastPut{};
  /// After a signal, where the printer was cut before it was brought back in step.
  std::optional<JobPosition> cut{};
  /// Labels before `stop` that the printer may have had whole and dropped.
  std::optional<LabelRange> mayPrintTwice{};
  /// After a stop where the printer may stand anywhere from `stop` to what was sent: the most
  /// bytes a cut there owes, which a run going on from `stop` sends first as blanks. Also the
  /// blanks still owed by a printer that stopped among blanks sent to bring it back in step.
  /// None when the cut is known to the byte and the printer needs only what completes it.
  std::optional<std::size_t> owed{};
  /// After a signal: the printer has not read all that reached it, or that is on its way.
  std::optional<OnItsWay> onItsWay{};
};

/// Sends the jobs of `feed` to `port` as one printer job called `title`, in writes of up to
/// `kWriteSize`. A failure goes to `control`. When it tries again, a spooling port gets every job
/// anew; any other port first gets what completes a cut command or line, then the cut label
/// again from its first byte and the rest. When the far end may have had more than it surely
/// read (a network printer that reset), sending goes on from what it surely read, and the
/// failure that `control` gets says which labels may print twice. Where the printer stopped is what
/// the far end has (the port's count), not what the kernel took. A cut opening or closing command
/// is completed and sending carries on after it. The caller holds end signals
/// (platform/end_request.h) from before the first byte until it has said how the job ended.
SendOutcome sendJobs(platform::PrinterPort& port, std::string_view title, JobFeed& feed,
                     SendControl& control, StepWrites steps);

/// Where bclbl's job hands each printer failure: the program's error trap, which returns only
/// when the operator chose Retry, and otherwise ends the run.
using ErrorTrap = std::function<void(const platform::Failure&)>;

/// bclbl's print job: `sendJobs` with the one job, titled `title` (code page 437), to the
/// machine's printer, showing the screen before each try; each failure goes to `trap`. A signal
/// that ends the program ends it with 128 + the signal once the printer is back in step.
void sendPrintJob(platform::Platform& machine, const ErrorTrap& trap, const PrintJob& job,
                  std::string_view title);

}  // namespace printer
