#include "print_cli/label_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "code39/symbology_tables.h"
#include "platform/code_page_437.h"
#include "platform/end_request.h"
#include "platform/failure.h"
#include "platform/outside_text.h"
#include "print_cli/checked_labels.h"
#include "printer/job_stream.h"
#include "printer/print_job.h"
#include "printer/symbol_label.h"

namespace print_cli {

namespace {

using Clock = std::chrono::steady_clock;

// Faults past these many are counted, not listed.
constexpr std::uint64_t kMostFaultLines = 20;
// Runs of more labels than this show a progress line.
constexpr std::uint64_t kProgressFromLabels = 10;
constexpr std::chrono::milliseconds kProgressInterval{200};
// How often a pause between two tries looks whether the program is to end.
constexpr std::chrono::milliseconds kEndCheckInterval{50};

// One message's job, with the number of its first label in the run.
struct RunJob {
  printer::PrintJob job;
  std::string message;
  std::uint64_t firstLabel = 1;
  std::uint64_t index = 0;

  std::uint64_t labelCount() const { return static_cast<std::uint64_t>(job.labelCount); }
  std::uint64_t lastLabel() const { return firstLabel + labelCount() - 1; }
  std::uint64_t labelSize() const { return job.label.bytes().size(); }
  // Where part `part` begins in the job's uncut stream.
  std::uint64_t partStart(int part) const {
    if (part == 0)
      return 0;
    return job.opening.size() + static_cast<std::uint64_t>(part - 1) * labelSize();
  }
  std::uint64_t size() const { return partStart(printer::closingPart(job)) + job.closing.size(); }
};

using SharedJob = std::shared_ptr<const RunJob>;

// Makes the jobs of a run in the memory of jobs made before, which the sender lets go of once
// the printer has them whole, oldest first: a run of any length then allocates next to nothing.
class JobMaker {
 public:
  explicit JobMaker(const RunSettings& settings)
      : labelSettings_(settings.labelSettings), builder_(settings.labelSettings) {}

  SharedJob make(const CheckedLabel& label, std::uint64_t firstLabel, std::uint64_t index) {
    std::shared_ptr<RunJob> job;
    if (!made_.empty() && made_.front().use_count() == 1) {
      job = std::move(made_.front());
      made_.pop_front();
    } else {
      // The oldest is still held, so a printer that is slow to take jobs whole cannot make
      // this keep more than a few.
      if (made_.size() == kMostKept)
        made_.pop_front();
      job = std::make_shared<RunJob>();
    }
    // The check built the symbol's element sequence as the print job builds it, or the
    // modules of another symbology.
    const auto labelCount = static_cast<std::int16_t>(label.labelCount);
    if (label.modules) {
      printer::buildSymbolJob(job->job, labelSettings_, *label.modules, label.barCodeMessage,
                              label.textLine, labelCount);
    } else {
      builder_.build(job->job, label.elementSequence, label.barCodeMessage, label.textLine,
                     labelCount);
    }
    job->message = label.barCodeMessage;
    job->firstLabel = firstLabel;
    job->index = index;
    made_.push_back(job);
    return job;
  }

 private:
  static constexpr std::size_t kMostKept = 64;

  menus::LabelSettings labelSettings_;
  printer::PrintJobBuilder builder_;
  std::deque<std::shared_ptr<RunJob>> made_;
};

// A place in the run: a job, and how much of its uncut stream the printer is in step with.
struct RunPosition {
  SharedJob job;
  std::uint64_t taken = 0;
};

// The label whose stretch holds a position (the label's bytes, after the commands that lead
// up to it from the label before), and how much of that stretch the printer has. The inverse
// of `positionOf`.
struct LabelPlace {
  std::uint64_t label;
  std::uint64_t taken;
  // The printer has bytes of the label itself, not only of the commands before it.
  bool labelCut = false;
  std::string message{};
  // Nothing is left to send: the printer has the whole run.
  bool runWhole = false;
};

LabelPlace placeOf(const RunPosition& position, std::uint64_t previousClosingSize) {
  const RunJob& job = *position.job;
  const std::uint64_t taken = position.taken;
  const std::uint64_t labelsEnd = job.partStart(printer::closingPart(job.job));
  if (taken >= labelsEnd)
    return {job.lastLabel() + 1, taken - labelsEnd};
  if (taken < job.partStart(1))
    return {job.firstLabel, previousClosingSize + taken};
  const std::uint64_t label = (taken - job.partStart(1)) / job.labelSize();
  const std::uint64_t inLabel = taken - job.partStart(static_cast<int>(label) + 1);
  const std::uint64_t lead = label == 0 ? previousClosingSize + job.partStart(1) : 0;
  return {job.firstLabel + label, lead + inLabel, inLabel > 0, job.message};
}

// "1 label", "2 labels".
std::string counted(std::uint64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string describeLabel(std::uint64_t label, const std::string& message) {
  return "label " + std::to_string(label) + " (" + platform::toUtf8(message) + ")";
}

std::string signalWords(int signal) {
  const char* name = sigabbrev_np(signal);
  return "ended by " +
         (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

std::string startOption(const LabelPlace& place) {
  if (place.label == 1 && place.taken == 0)
    return {};
  std::string option = " --start-at " + std::to_string(place.label);
  if (place.taken > 0)
    option += ":" + std::to_string(place.taken);
  return option;
}

// Waits `pause`, or less once a signal that ends the program is held.
void pauseUnlessEnding(std::chrono::milliseconds pause) {
  const Clock::time_point end = Clock::now() + pause;
  for (Clock::time_point now = Clock::now(); now < end && platform::heldEndSignal() == 0;
       now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kEndCheckInterval));
}

// What the check pass learns of the run.
struct CheckedRun {
  std::uint64_t messages = 0;
  std::uint64_t labels = 0;
  std::uint64_t faults = 0;
  std::uint64_t bytes = 0;
  std::string firstMessage;
  std::string lastMessage;
  // Where printing begins: the job's number and how much of it the printer already has.
  std::optional<std::uint64_t> startJob;
  std::uint64_t startTaken = 0;
  std::optional<std::string> startFault;
};

class Run {
 public:
  Run(MessageSource& source, const RunOptions& options, platform::PrinterPort& port,
      const RunStreams& streams)
      : source_(source),
        options_(options),
        port_(port),
        streams_(streams),
        jobs_(options.settings) {
    code39::loadPatternTable(tables_);
    code39::loadCheckCharacterSet(tables_);
  }

  int run() {
    checkAll();
    if (checked_.faults > 0 || checked_.startFault)
      return kRefused;
    if (options_.dryRun) {
      listRun();
      std::fprintf(
          streams_.out, "%s, %s, %s to %s\n", counted(checked_.messages, "message").c_str(),
          counted(labelsToPrint(), "label").c_str(), counted(checked_.bytes, "byte").c_str(),
          platform::escapeControlBytes(options_.outputName).c_str());
      // An account that was lost (a full disk) is no check done; a reader that left once it
      // had what it wanted (| head -1) ends it quietly, as it ends GNU tools.
      if (std::fflush(streams_.out) != 0 || std::ferror(streams_.out)) {
        if (errno == EPIPE)
          return kPrinted;
        std::fprintf(streams_.messages, "bclbl-print: cannot write what would be printed: %s\n",
                     std::strerror(errno));
        return kPrinterFailed;
      }
      return kPrinted;
    }
    return print();
  }

 private:
  std::uint64_t labelsToPrint() const { return checked_.labels - (options_.start.label - 1); }

  void fault(const std::string& origin, const std::string& words) {
    if (++checked_.faults <= kMostFaultLines)
      std::fprintf(streams_.messages, "bclbl-print: %s: %s\n",
                   platform::escapeControlBytes(origin).c_str(),
                   platform::escapeControlBytes(words).c_str());
  }

  // Reads every message once: the faults, the number of labels, and where printing begins.
  void checkAll() {
    if (const std::optional<std::uint64_t> count = source_.alikeMessageCount()) {
      if (checkAlike(*count))
        return reportStartFault();
    }
    kept_.emplace();
    CheckedLabel label;
    std::optional<CheckedLabel> previous;
    while (std::optional<SourceItem> item = source_.next()) {
      if (item->fault) {
        fault(item->origin(), *item->fault);
        continue;
      }
      if (std::optional<std::string> words =
              checkLabel(tables_, options_.settings, item->request, label)) {
        fault(item->origin(), *words);
        continue;
      }
      const std::uint64_t firstLabel = checked_.labels + 1;
      const std::uint64_t index = checked_.messages;
      checked_.labels += static_cast<std::uint64_t>(label.labelCount);
      if (checked_.messages++ == 0)
        checked_.firstMessage = label.barCodeMessage;
      checked_.lastMessage = label.barCodeMessage;
      if (checked_.faults > 0)
        continue;
      if (std::optional<std::string> words = kept_->add(label)) {
        fault(item->origin(), *words);
        continue;
      }
      const StartPoint& start = options_.start;
      if (!checked_.startJob && start.label >= firstLabel && start.label <= checked_.labels)
        findStart(label, firstLabel, index, previous);
      // Swapped, so that both keep their memory for the labels to come.
      if (!previous)
        previous.emplace();
      std::swap(label, *previous);
    }
    reportFaultCount();
    if (checked_.faults == 0 && checked_.messages == 0) {
      std::fputs("bclbl-print: no message to print\n", streams_.messages);
      ++checked_.faults;
    }
    // A start refused inside the run keeps its own words.
    if (checked_.faults == 0 && !checked_.startJob && !checked_.startFault && previous)
      findStartAfterLastLabel(*previous);
    reportStartFault();
  }

  void reportFaultCount() {
    if (checked_.faults > kMostFaultLines) {
      std::fprintf(streams_.messages, "bclbl-print: %llu faults in all\n",
                   static_cast<unsigned long long>(checked_.faults));
    }
  }

  // The check of a source whose messages are alike, from the messages it needs: the first, the
  // last, and those around the start. When the first has a fault, every message has it: those
  // that are listed are checked, the others counted, so that a long run is refused at once.
  bool checkAlike(std::uint64_t count) {
    CheckedLabel first;
    if (checkLabel(tables_, options_.settings, source_.alikeMessage(0).request, first)) {
      for (std::uint64_t index = 0; index < std::min(count, kMostFaultLines); ++index) {
        const SourceItem item = source_.alikeMessage(index);
        fault(item.origin(), *checkLabel(tables_, options_.settings, item.request, first));
      }
      checked_.faults = count;
      reportFaultCount();
      return true;
    }
    const auto labelCount = static_cast<std::uint64_t>(first.labelCount);
    if (count > std::numeric_limits<std::uint64_t>::max() / labelCount) {
      fault(source_.alikeMessage(0).origin(), "the run has " + std::to_string(count) +
                                                  " messages of " + std::to_string(labelCount) +
                                                  " labels, more labels than can be counted");
      return true;
    }
    checked_.messages = count;
    checked_.labels = count * labelCount;
    checked_.firstMessage = first.barCodeMessage;
    CheckedLabel last;
    checkLabel(tables_, options_.settings, source_.alikeMessage(count - 1).request, last);
    checked_.lastMessage = last.barCodeMessage;
    const StartPoint& start = options_.start;
    if (start.label > checked_.labels) {
      findStartAfterLastLabel(last);
      return true;
    }
    const std::uint64_t index = (start.label - 1) / labelCount;
    CheckedLabel label;
    checkLabel(tables_, options_.settings, source_.alikeMessage(index).request, label);
    std::optional<CheckedLabel> previous;
    if (index > 0) {
      checkLabel(tables_, options_.settings, source_.alikeMessage(index - 1).request,
                 previous.emplace());
    }
    findStart(label, index * labelCount + 1, index, previous);
    return true;
  }

  void reportStartFault() {
    if (checked_.startFault)
      std::fprintf(streams_.messages, "bclbl-print: %s\n",
                   platform::escapeControlBytes(*checked_.startFault).c_str());
  }

  void findStart(const CheckedLabel& label, std::uint64_t firstLabel, std::uint64_t index,
                 const std::optional<CheckedLabel>& previous) {
    const StartPoint& start = options_.start;
    SharedJob job = jobs_.make(label, firstLabel, index);
    const std::uint64_t inJob = start.label - firstLabel;
    if (inJob > 0) {
      if (start.taken >= job->labelSize())
        return refuseTaken(job->labelSize());
      setStart(index, job->partStart(static_cast<int>(inJob) + 1) + start.taken);
      return;
    }
    std::uint64_t previousClosing = 0;
    if (previous) {
      SharedJob before = jobs_.make(*previous, 0, index - 1);
      previousClosing = before->job.closing.size();
      if (start.taken < previousClosing) {
        setStart(index - 1, before->partStart(printer::closingPart(before->job)) + start.taken);
        return;
      }
    }
    const std::uint64_t taken = start.taken - previousClosing;
    if (taken >= job->partStart(2))
      return refuseTaken(previousClosing + job->partStart(2));
    setStart(index, taken);
  }

  // A start after the last label sends what the printer lacks of the run's closing command,
  // if it has one.
  void findStartAfterLastLabel(const CheckedLabel& last) {
    const StartPoint& start = options_.start;
    SharedJob job =
        jobs_.make(last, checked_.labels + 1 - static_cast<std::uint64_t>(last.labelCount),
                   checked_.messages - 1);
    if (start.label != checked_.labels + 1 || start.taken >= job->job.closing.size()) {
      checked_.startFault = "--start-at " + std::to_string(start.label) + ": the run has " +
                            counted(checked_.labels, "label");
      return;
    }
    setStart(checked_.messages - 1, job->partStart(printer::closingPart(job->job)) + start.taken);
  }

  void refuseTaken(std::uint64_t size) {
    checked_.startFault = "--start-at " + std::to_string(options_.start.label) + ":" +
                          std::to_string(options_.start.taken) + ": the printer can have at most " +
                          std::to_string(size - 1) + " bytes of label " +
                          std::to_string(options_.start.label);
  }

  void setStart(std::uint64_t job, std::uint64_t taken) {
    checked_.startJob = job;
    checked_.startTaken = taken;
  }

  // Back to the first label for printing or listing it.
  void rewindChecked() {
    if (!kept_) {
      nextAlike_ = 0;
      return;
    }
    if (std::optional<std::string> fault = kept_->rewind())
      platform::raiseFailure(platform::error_codes::kDeviceIoError, *fault);
  }

  // The next label, as the check took it: kept by the check, or, from a source whose messages
  // are alike, made and checked again.
  bool nextChecked(CheckedLabel& label) {
    if (!kept_) {
      if (nextAlike_ == checked_.messages)
        return false;
      // A message checks as the first did, without a fault.
      checkLabel(tables_, options_.settings, source_.alikeMessage(nextAlike_++).request, label);
      return true;
    }
    if (!kept_->next(label)) {
      if (kept_->failure())
        platform::raiseFailure(platform::error_codes::kDeviceIoError, *kept_->failure());
      return false;
    }
    rebuildSymbol(tables_, options_.settings, label);
    return true;
  }

  // A dry run's account, read anew once the check found no fault, so that a run with a fault
  // lists nothing but its faults.
  void listRun() {
    rewindChecked();
    std::uint64_t firstLabel = 1;
    CheckedLabel label;
    // An account that cannot be written goes no further: a serial run may be endless.
    for (std::uint64_t index = 0; !std::ferror(streams_.out) && nextChecked(label); ++index) {
      account(label, firstLabel, index);
      firstLabel += static_cast<std::uint64_t>(label.labelCount);
    }
  }

  void account(const CheckedLabel& label, std::uint64_t firstLabel, std::uint64_t index) {
    SharedJob job = jobs_.make(label, firstLabel, index);
    std::string line = job->labelCount() == 1 ? "label " + std::to_string(firstLabel)
                                              : "labels " + std::to_string(firstLabel) + " to " +
                                                    std::to_string(job->lastLabel());
    line += ": " + platform::toUtf8(label.barCodeMessage);
    if (!label.textLine.empty())
      line += ", text line \"" + platform::toUtf8(label.textLine) + "\"";
    std::fprintf(streams_.out, "%s\n", platform::escapeControlBytes(line).c_str());
    if (!checked_.startJob || index < *checked_.startJob)
      return;
    if (index > *checked_.startJob) {
      checked_.bytes += job->size();
      return;
    }
    printer::RetryPoint from = printer::retryPointAfter(job->job, {}, checked_.startTaken);
    checked_.bytes += from.completion.size();
    // Past the closing, once the printer has part of it, nothing of the job is left to send.
    if (from.part <= printer::closingPart(job->job))
      checked_.bytes += job->size() - job->partStart(from.part);
  }

  int print();
  int endInStep(int signal, const std::deque<RunPosition>& resend,
                const std::optional<LabelPlace>& stop);

  // "; label 37 (ABC0037) was cut", or nothing when the printer stopped between labels.
  static std::string cutWords(const std::optional<LabelPlace>& stop) {
    if (!stop || !stop->labelCut)
      return {};
    return "; " + describeLabel(stop->label, stop->message) + " was cut";
  }

  // "labels 1 to 36 of 100 printed", when the printer stopped before label `stop`.
  std::string printedWords(std::uint64_t stop) const {
    const std::string total = std::to_string(checked_.labels);
    if (stop == 1)
      return "no label of " + total + " printed";
    return (stop == 2 ? "label 1" : "labels 1 to " + std::to_string(stop - 1)) + " of " + total +
           " printed";
  }

  // What was printed and how to go on, after a failure that ends the run.
  void reportStop(const std::optional<LabelPlace>& stop) {
    if (!stop) {
      std::fprintf(streams_.messages,
                   "bclbl-print: no label of the run was printed; to go on: %s%s\n",
                   options_.command.c_str(),
                   startOption({options_.start.label, options_.start.taken}).c_str());
      return;
    }
    const std::string words = printedWords(stop->label);
    if (stop->runWhole) {
      std::fprintf(streams_.messages, "bclbl-print: %s; the printer failed at the end of the run\n",
                   words.c_str());
      return;
    }
    std::fprintf(streams_.messages, "bclbl-print: %s%s; to go on: %s%s\n", words.c_str(),
                 cutWords(stop).c_str(), options_.command.c_str(), startOption(*stop).c_str());
  }

  MessageSource& source_;
  const RunOptions& options_;
  platform::PrinterPort& port_;
  const RunStreams& streams_;
  code39::SymbologyTables tables_;
  CheckedRun checked_;
  // What the check took of a source whose messages are not alike.
  std::optional<CheckedLabels> kept_;
  // The number of the next message to print of a source whose messages are alike.
  std::uint64_t nextAlike_ = 0;
  JobMaker jobs_;
};

// Sends the jobs of a run in large writes, and keeps those that the printer may not have
// whole yet, so that a failure can tell where the printer stopped. Places are counted in the
// printer's stream, as the print job counts them: a byte lands after what the far end has and
// what a channel kept open still holds for it.
class RunSender {
 public:
  explicit RunSender(platform::PrinterPort& port)
      : port_(port), buffer_(std::make_unique<std::uint8_t[]>(printer::kWriteSize)) {}

  /// Begins a try: what is put from here on lands where the printer's stream now ends.
  void beginTry() {
    buffered_ = 0;
    nextLandsAt_ = printer::nextByteLandsAt(port_);
    deliveredAtTry_ = port_.bytesDelivered();
  }

  /// Puts the job from `taken` bytes of its uncut stream on; calls `onLabel` for each label.
  template <typename OnLabel>
  void put(const RunPosition& position, OnLabel&& onLabel) {
    const printer::PrintJob& job = position.job->job;
    sent_.push_back({position, nextLandsAt_ + buffered_});
    printer::RetryPoint from = printer::retryPointAfter(job, {}, position.taken);
    put(from.completion);
    for (int part = from.part; part <= printer::closingPart(job); ++part) {
      put(printer::partBytes(job, part));
      if (part > 0 && part < printer::closingPart(job))
        onLabel();
    }
  }

  void flush() {
    if (buffered_ == 0)
      return;
    port_.send({buffer_.get(), buffered_});
    nextLandsAt_ += buffered_;
    buffered_ = 0;
    forgetWhatThePrinterHas();
  }

  /// Where the printer stopped, asked after a failure: the position it will be in step with
  /// once the channel has given the far end what it holds, and the jobs after it that were put.
  /// Bytes that a channel held and lost can take the stop back into an earlier try.
  std::deque<RunPosition> positionsAfterFailure() {
    std::deque<RunPosition> positions;
    if (sent_.empty())
      return positions;
    const std::uint64_t end = printer::nextByteLandsAt(port_);
    std::size_t stopped = 0;
    while (stopped + 1 < sent_.size() && sent_[stopped + 1].begin <= end)
      ++stopped;
    const Sent& cut = sent_[stopped];
    RunPosition stop = stoppedIn(cut, end - std::min(end, cut.begin));
    if (stop.taken < stop.job->size())
      positions.push_back(stop);
    // A job put again in a later try stands once, from its first byte.
    std::uint64_t lastJob = stop.job->index;
    for (std::size_t later = stopped + 1; later < sent_.size(); ++later) {
      if (sent_[later].position.job->index <= lastJob)
        continue;
      lastJob = sent_[later].position.job->index;
      positions.push_back({sent_[later].position.job, 0});
    }
    sent_.erase(sent_.begin() + static_cast<std::ptrdiff_t>(stopped) + 1, sent_.end());
    return positions;
  }

  bool printerTookBytes() const { return port_.bytesDelivered() > deliveredAtTry_; }

 private:
  struct Sent {
    RunPosition position;
    // Where in the printer's stream the job's first byte put lands.
    std::uint64_t begin;
  };

  void put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t count = std::min(printer::kWriteSize - buffered_, bytes.size());
      std::memcpy(buffer_.get() + buffered_, bytes.data(), count);
      buffered_ += count;
      bytes = bytes.subspan(count);
      if (buffered_ == printer::kWriteSize)
        flush();
    }
  }

  // Jobs that the far end has whole can no longer be cut, and are let go.
  void forgetWhatThePrinterHas() {
    const std::uint64_t delivered = port_.bytesDelivered();
    while (sent_.size() > 1 && sent_[1].begin <= delivered)
      sent_.pop_front();
  }

  // The position of the printer that has `taken` bytes of what was put for `sent`. Bytes that
  // bring the printer back in step stand where the cut bytes stood, so the printer is then in
  // step as after as many bytes of the job itself.
  static RunPosition stoppedIn(const Sent& sent, std::uint64_t taken) {
    const RunJob& job = *sent.position.job;
    printer::RetryPoint from = printer::retryPointAfter(job.job, {}, sent.position.taken);
    if (taken < from.completion.size())
      return {sent.position.job, sent.position.taken + taken};
    return {sent.position.job, job.partStart(from.part) + taken - from.completion.size()};
  }

  platform::PrinterPort& port_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
  std::deque<Sent> sent_;
  std::uint64_t nextLandsAt_ = 0;
  std::uint64_t deliveredAtTry_ = 0;
};

// The line that shows how far a long run is, redrawn in place.
class ProgressLine {
 public:
  ProgressLine(std::FILE* terminal, std::uint64_t total, bool shown)
      : terminal_(terminal), total_(total), shown_(shown && total > kProgressFromLabels) {}

  void labelSent() {
    ++sent_;
    if (!shown_ || (sent_ % 64 != 0 && sent_ != total_))
      return;
    const Clock::time_point now = Clock::now();
    if (now < nextDraw_ && sent_ != total_)
      return;
    nextDraw_ = now + kProgressInterval;
    const double seconds = std::chrono::duration<double>(now - begun_).count();
    const double rate = seconds > 0 ? static_cast<double>(sent_) / seconds : 0;
    const auto left =
        rate > 0 ? static_cast<long long>(static_cast<double>(total_ - sent_) / rate) : 0;
    std::fprintf(terminal_,
                 "\rbclbl-print: %llu of %llu labels, %.0f labels/s, %lld:%02lld left\033[K",
                 static_cast<unsigned long long>(sent_), static_cast<unsigned long long>(total_),
                 rate, left / 60, left % 60);
    std::fflush(terminal_);
    drawn_ = true;
  }

  void restart(std::uint64_t sent) { sent_ = sent; }

  /// Takes the line away, so that a message can stand in its place.
  void clear() {
    if (!drawn_)
      return;
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
    drawn_ = false;
  }

 private:
  std::FILE* terminal_;
  std::uint64_t total_;
  bool shown_;
  std::uint64_t sent_ = 0;
  bool drawn_ = false;
  Clock::time_point begun_ = Clock::now();
  Clock::time_point nextDraw_{};
};

int Run::print() {
  std::string title = checked_.firstMessage;
  if (checked_.messages > 1)
    title += " to " + checked_.lastMessage;
  ProgressLine progress(streams_.messages, labelsToPrint(), options_.progress);
  // A signal that ends the program is held until the printer is back in step.
  const platform::EndSignalsHeld endSignalsHeld;
  auto onLabel = [&] { progress.labelSent(); };
  RunSender sender(port_);
  // What a failed try had put that the printer lacks, to go out first in the next try.
  std::deque<RunPosition> resend;
  std::optional<Clock::time_point> giveUpAt;
  bool started = false;
  bool fromTheStart = true;
  std::uint64_t nextFirstLabel = 1;
  std::uint64_t nextIndex = 0;
  SharedJob lastPut;
  CheckedLabel label;
  for (;;) {
    std::size_t resendPut = 0;
    try {
      if (!started) {
        port_.startJob(title);
        started = true;
      }
      sender.beginTry();
      if (fromTheStart) {
        rewindChecked();
        nextFirstLabel = 1;
        nextIndex = 0;
        resend.clear();
        lastPut.reset();
        progress.restart(0);
        fromTheStart = false;
      }
      for (const RunPosition& position : resend) {
        ++resendPut;
        sender.put(position, onLabel);
      }
      while (nextChecked(label)) {
        // A port that never waits does not look for the signal itself.
        if (platform::heldEndSignal() != 0)
          platform::raiseFailure(platform::error_codes::kDeviceTimeout, "the program is ending");
        const std::uint64_t firstLabel = nextFirstLabel;
        const std::uint64_t index = nextIndex++;
        nextFirstLabel += static_cast<std::uint64_t>(label.labelCount);
        if (index < *checked_.startJob)
          continue;
        lastPut = jobs_.make(label, firstLabel, index);
        sender.put({lastPut, index == *checked_.startJob ? checked_.startTaken : 0}, onLabel);
      }
      sender.flush();
      port_.finishJob();
      progress.clear();
      if (const int signal = platform::heldEndSignal()) {
        std::fprintf(streams_.messages, "bclbl-print: %s\n", signalWords(signal).c_str());
        std::fprintf(streams_.messages, "bclbl-print: %s\n",
                     printedWords(checked_.labels + 1).c_str());
        return kEndedBySignal + signal;
      }
      return kPrinted;
    } catch (const platform::Failure& failure) {
      progress.clear();
      if (sender.printerTookBytes())
        giveUpAt.reset();
      const bool tryAgain = platform::heldEndSignal() == 0 && options_.waitSeconds &&
                            (!giveUpAt || Clock::now() < *giveUpAt);
      if (tryAgain) {
        if (!giveUpAt) {
          giveUpAt = Clock::now() + std::chrono::seconds(*options_.waitSeconds);
          std::fprintf(streams_.messages, "bclbl-print: %s; trying again for up to %d seconds\n",
                       platform::escapeControlBytes(failure.detail()).c_str(),
                       *options_.waitSeconds);
        }
        pauseUnlessEnding(options_.retryInterval);
      }
      // Asked after the pause: the far end may have taken more, or gone, meanwhile.
      std::optional<LabelPlace> stop;
      if (port_.spoolsWholeJobs()) {
        // The spooler printed none of the run: it goes again from its first label.
        started = false;
        fromTheStart = true;
      } else {
        std::deque<RunPosition> positions = sender.positionsAfterFailure();
        positions.insert(positions.end(), resend.begin() + static_cast<std::ptrdiff_t>(resendPut),
                         resend.end());
        resend = std::move(positions);
        // Every job of a run has the same closing, so the one before the stop has it too.
        if (!resend.empty()) {
          const RunJob& stopped = *resend.front().job;
          stop = placeOf(resend.front(), stopped.index > 0 ? stopped.job.closing.size() : 0);
        } else if (lastPut) {
          stop = placeOf({lastPut, lastPut->size()}, 0);
          stop->runWhole = lastPut->lastLabel() == checked_.labels;
        }
        if (stop)
          progress.restart(stop->label - options_.start.label);
      }
      if (const int signal = platform::heldEndSignal())
        return endInStep(signal, resend, stop);
      if (tryAgain)
        continue;
      std::fprintf(streams_.messages, "bclbl-print: %s\n",
                   platform::escapeControlBytes(failure.detail()).c_str());
      reportStop(stop);
      return kPrinterFailed;
    }
  }
}

// Ends a run on `signal` as bclbl ends a job on one: the printer gets what brings it back in step
// before the cut label, which the way to go on then prints again whole.
int Run::endInStep(int signal, const std::deque<RunPosition>& resend,
                   const std::optional<LabelPlace>& stop) {
  std::fprintf(streams_.messages, "bclbl-print: %s\n", signalWords(signal).c_str());
  if (!stop || resend.empty()) {
    // The printer has everything that was put, perhaps the whole run.
    if (stop && stop->runWhole)
      std::fprintf(streams_.messages, "bclbl-print: %s\n", printedWords(stop->label).c_str());
    else
      reportStop(stop);
    return kEndedBySignal + signal;
  }
  const RunJob& job = *resend.front().job;
  const std::uint64_t taken = resend.front().taken;
  const printer::RetryPoint from = printer::retryPointAfter(job.job, {}, taken);
  const std::uint64_t landsAt = printer::nextByteLandsAt(port_);
  port_.sendBeforeEnd(from.completion, platform::kEndGrace);
  const std::uint64_t completed =
      std::min<std::uint64_t>(printer::nextByteLandsAt(port_) - landsAt, from.completion.size());
  // Bytes of the completion stand where the cut bytes stood, as for a stop inside a try.
  std::uint64_t inStep = taken + completed;
  if (completed == from.completion.size())
    inStep = from.part > printer::closingPart(job.job) ? job.size() : job.partStart(from.part);
  LabelPlace goOn =
      placeOf({resend.front().job, inStep}, job.index > 0 ? job.job.closing.size() : 0);
  goOn.labelCut = stop->labelCut;
  goOn.message = stop->message;
  goOn.runWhole = goOn.label > checked_.labels && goOn.taken >= job.job.closing.size();
  if (goOn.runWhole)
    std::fprintf(streams_.messages, "bclbl-print: %s\n", printedWords(goOn.label).c_str());
  else
    reportStop(goOn);
  return kEndedBySignal + signal;
}

}  // namespace

int runLabels(MessageSource& source, const RunOptions& options, platform::PrinterPort& port,
              const RunStreams& streams) {
  Run run(source, options, port, streams);
  return run.run();
}

}  // namespace print_cli
