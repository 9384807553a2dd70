/*
 * Checks a whole run before printing, counting its messages and labels and finding the job in
 * which printing starts, then hands the labels out again for the print pass. A source that knows
 * its count of alike messages is sized by arithmetic from a few checked ones, and its labels are
 * made anew when printed. From other sources each message is read and checked, and its label is
 * kept until a fault turns up. checkRun() comes first, then CheckedMessages::rewind() and next(),
 * which choose between the two ways by whether any label was kept.
 */
#include "print_cli/checked_run.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "platform/failure.h"
#include "platform/outside_text.h"
#include "print_cli/run_report.h"

namespace print_cli {

namespace {

// Faults past these many are counted, not listed.
constexpr std::uint64_t kMostFaultLines = 20;

// Serves one run, as its counts are not reset. A refused start is printed but not added to the
// faults; the result then simply has no start.
class RunCheck {
 public:
  RunCheck(CheckedMessages& messages, const StartPoint& start, JobMaker& jobs, std::FILE* faults)
      : messages_(messages), start_(start), jobs_(jobs), faults_(faults) {}

  CheckedRun run() {
    if (const std::optional<std::uint64_t> count = messages_.source().alikeMessageCount())
      checkAlike(*count);
    else
      checkEach();
    if (startRefusal_)
      std::fprintf(faults_, "bclbl-print: %s\n",
                   platform::escapeControlBytes(startRefusal_->words).c_str());
    return checked_;
  }

 private:
  void fault(const std::string& origin, const std::string& words) {
    // Counts even when it prints nothing: 23 faults give 20 lines and then a total of 23.
    if (++checked_.faults <= kMostFaultLines)
      std::fprintf(faults_, "bclbl-print: %s: %s\n", platform::escapeControlBytes(origin).c_str(),
                   platform::escapeControlBytes(words).c_str());
  }

  void reportFaultCount() {
    if (checked_.faults > kMostFaultLines) {
      std::fprintf(faults_, "bclbl-print: %llu faults in all\n",
                   static_cast<unsigned long long>(checked_.faults));
    }
  }

  void takeStart(platform::Refusable<RunStart> start) {
    if (RunStart* found = std::get_if<RunStart>(&start)) {
      found->owed = start_.owed;
      checked_.start = *found;
    } else {
      startRefusal_ = std::get<platform::Refusal>(std::move(start));
    }
  }

  // The start falls in `label`'s job, after `previous`'s, if any.
  void findStart(const CheckedLabel& label, std::uint64_t firstLabel, std::uint64_t index,
                 const std::optional<CheckedLabel>& previous) {
    const printer::SharedJob job = jobs_.make(label, firstLabel, index);
    printer::SharedJob before;
    if (previous) {
      before = jobs_.make(*previous, firstLabel - static_cast<std::uint64_t>(previous->labelCount),
                          index - 1);
    }
    takeStart(startInJob(start_, *job, before.get()));
  }

  // With 12 labels in the run and 5 in the last job, that job starts at 12 + 1 - 5 = 8.
  void findStartAfterLastLabel(const CheckedLabel& last) {
    const printer::SharedJob job =
        jobs_.make(last, checked_.labels + 1 - static_cast<std::uint64_t>(last.labelCount),
                   checked_.messages - 1);
    takeStart(startAfterRun(start_, *job, checked_.labels));
  }

  void checkEach() {
    CheckedLabel label;
    std::optional<CheckedLabel> previous;
    while (std::optional<SourceItem> item = messages_.source().next()) {
      if (item->fault) {
        fault(item->origin(), item->fault->words);
        continue;
      }
      if (std::optional<platform::Refusal> refusal = messages_.check(item->request, label)) {
        fault(item->origin(), refusal->words);
        notUtf8Seen_ = notUtf8Seen_ || isNotUtf8Refusal(*refusal);
        continue;
      }
      // Taken before the totals grow: after a message of 3 labels, one of 2 has firstLabel 4 and
      // index 1, and covers labels 4 to 5.
      const std::uint64_t firstLabel = checked_.labels + 1;
      const std::uint64_t index = checked_.messages;
      checked_.labels += static_cast<std::uint64_t>(label.labelCount);
      if (checked_.messages++ == 0)
        checked_.firstMessage = label.barCodeMessage;
      checked_.lastMessage = label.barCodeMessage;
      // After a fault, messages are still checked and counted so that further faults get listed,
      // but keeping labels or seeking the start is pointless.
      if (checked_.faults > 0)
        continue;
      if (std::optional<platform::Refusal> refusal = messages_.keep(label)) {
        fault(item->origin(), refusal->words);
        continue;
      }
      if (!checked_.start && !startRefusal_ && start_.label >= firstLabel &&
          start_.label <= checked_.labels)
        findStart(label, firstLabel, index, previous);
      // Swapped, so that both keep their memory for the labels to come.
      if (!previous)
        previous.emplace();
      // From here previous holds the label just kept, which the next findStart() or
      // findStartAfterLastLabel() needs; label is overwritten by the next check.
      std::swap(label, *previous);
    }
    reportFaultCount();
    if (const std::optional<std::string> hint = messages_.source().notUtf8Hint();
        notUtf8Seen_ && hint) {
      std::fprintf(faults_, "bclbl-print: %s\n", platform::escapeControlBytes(*hint).c_str());
    }
    // An empty run counts as a fault, so it does not pass for a successful check.
    if (checked_.faults == 0 && checked_.messages == 0) {
      std::fputs("bclbl-print: no message to print\n", faults_);
      ++checked_.faults;
    }
    // A start refused inside the run keeps its own words.
    if (checked_.faults == 0 && !checked_.start && !startRefusal_ && previous)
      findStartAfterLastLabel(*previous);
  }

  // When the first message has a fault, every message has it: those that are listed are
  // checked, the others counted, so that a long run is refused at once.
  void checkAlike(std::uint64_t count) {
    messages_.takeAlike(count);
    MessageSource& source = messages_.source();
    CheckedLabel first;
    if (messages_.check(source.alikeMessage(0).request, first)) {
      for (std::uint64_t index = 0; index < std::min(count, kMostFaultLines); ++index) {
        const SourceItem item = source.alikeMessage(index);
        // Relies on each listed message being refused as the first was, since the refusal is read
        // without a test. The label argument is scratch here.
        fault(item.origin(), messages_.check(item.request, first)->words);
      }
      // Replaces the number fault() counted, at most 20, by the true total.
      checked_.faults = count;
      reportFaultCount();
      return;
    }
    const auto labelCount = static_cast<std::uint64_t>(first.labelCount);
    // Dividing avoids the overflow that multiplying would cause: with 2 labels each, up to
    // 9223372036854775807 messages pass.
    if (count > std::numeric_limits<std::uint64_t>::max() / labelCount) {
      fault(source.alikeMessage(0).origin(), "the run has " + std::to_string(count) +
                                                 " messages of " + std::to_string(labelCount) +
                                                 " labels, more labels than can be counted");
      return;
    }
    checked_.messages = count;
    checked_.labels = count * labelCount;
    checked_.firstMessage = first.barCodeMessage;
    CheckedLabel last;
    messages_.check(source.alikeMessage(count - 1).request, last);
    checked_.lastMessage = last.barCodeMessage;
    if (start_.label > checked_.labels)
      return findStartAfterLastLabel(last);
    // With 3 labels a message, start labels 7, 8 and 9 all give index 2, whose job starts at label
    // 2 * 3 + 1 = 7.
    const std::uint64_t index = (start_.label - 1) / labelCount;
    CheckedLabel label;
    messages_.check(source.alikeMessage(index).request, label);
    std::optional<CheckedLabel> previous;
    if (index > 0)
      messages_.check(source.alikeMessage(index - 1).request, previous.emplace());
    findStart(label, index * labelCount + 1, index, previous);
  }

  CheckedMessages& messages_;
  const StartPoint& start_;
  JobMaker& jobs_;
  std::FILE* faults_;
  CheckedRun checked_;
  std::optional<platform::Refusal> startRefusal_;
  // A message was refused for bytes that are not UTF-8.
  bool notUtf8Seen_ = false;
};

}  // namespace

// Both tables are loaded here because check() and next() read them.
CheckedMessages::CheckedMessages(MessageSource& source, const RunSettings& settings)
    : source_(source), settings_(settings) {
  code39::loadPatternTable(tables_);
  code39::loadCheckCharacterSet(tables_);
}

// Changes nothing in this object, so a message may be checked several times, as checkAlike() and
// next() do.
std::optional<platform::Refusal> CheckedMessages::check(const LabelRequest& request,
                                                        CheckedLabel& label) const {
  return checkLabel(tables_, settings_, request, label);
}

void CheckedMessages::takeAlike(std::uint64_t count) {
  alikeCount_ = count;
}

// Creating the store also switches rewind() and next() from making alike messages to reading kept
// labels.
std::optional<platform::Refusal> CheckedMessages::keep(const CheckedLabel& label) {
  if (!kept_)
    kept_.emplace();
  return kept_->add(label);
}

void CheckedMessages::rewind() {
  nextAlike_ = 0;
  if (!kept_)
    return;
  if (std::optional<platform::Refusal> fault = kept_->rewind())
    platform::raiseFailure(platform::error_codes::kDeviceIoError, fault->words);
}

bool CheckedMessages::next(CheckedLabel& label) {
  if (!kept_) {
    if (nextAlike_ == alikeCount_)
      return false;
    // A message checks as the first did, without a fault.
    check(source_.alikeMessage(nextAlike_++).request, label);
    return true;
  }
  // False means either the end or a failed read; without this test a read error would pass for the
  // end and cut the printing short.
  if (!kept_->next(label)) {
    if (kept_->failure())
      platform::raiseFailure(platform::error_codes::kDeviceIoError, kept_->failure()->words);
    return false;
  }
  // Kept labels come back with an empty element sequence, so it is rebuilt before the label is
  // handed out.
  rebuildSymbol(tables_, settings_, label);
  return true;
}

CheckedRun checkRun(CheckedMessages& messages, const StartPoint& start, JobMaker& jobs,
                    std::FILE* faults) {
  return RunCheck(messages, start, jobs, faults).run();
}

}  // namespace print_cli
