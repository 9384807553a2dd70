#include "print_cli/run_report.h"

#include <cstring>

#include "platform/code_page_437.h"
#include "platform/outside_text.h"
#include "print_cli/label_run.h"

namespace print_cli {

namespace {

std::string describeLabel(std::uint64_t label, const std::string& message) {
  return "label " + std::to_string(label) + " (" + platform::toUtf8(message) + ")";
}

std::string signalWords(int signal) {
  const char* name = sigabbrev_np(signal);
  return "ended by " +
         (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

// Where the program's name ends in a shell-quoted command: at the first blank outside its
// quotes, as shellQuoted writes them ('...' with \' outside, $'...' with \ escapes).
std::size_t programNameEnd(const std::string& command) {
  enum class Quote { kNone, kSingle, kDollar } quote = Quote::kNone;
  for (std::size_t at = 0; at < command.size(); ++at) {
    const char c = command[at];
    if (quote == Quote::kSingle) {
      quote = c == '\'' ? Quote::kNone : quote;
    } else if (c == '\\') {
      ++at;
    } else if (quote == Quote::kDollar) {
      quote = c == '\'' ? Quote::kNone : quote;
    } else if (c == ' ') {
      return at;
    } else if (c == '\'') {
      quote = Quote::kSingle;
    } else if (c == '$' && at + 1 < command.size() && command[at + 1] == '\'') {
      quote = Quote::kDollar;
      ++at;
    }
  }
  return command.size();
}

// The command that goes on from `label`, of whose stretch the printer has `taken` bytes, or,
// with `owed`, from the label's first byte after as many blank bytes and a line end. The option
// stands right after the program's name: before any "--", after which it would be read as a
// message, whatever the messages look like.
std::string commandFrom(const std::string& command, std::uint64_t label, std::uint64_t taken,
                        const std::optional<std::uint64_t>& owed) {
  if (label == 1 && taken == 0 && !owed)
    return command;
  std::string option = " --start-at " + std::to_string(label);
  if (owed)
    option += "+" + std::to_string(*owed);
  else if (taken > 0)
    option += ":" + std::to_string(taken);
  std::string goOn = command;
  return goOn.insert(programNameEnd(command), option);
}

// "; label 37 (ABC0037) was cut", or nothing when the printer stopped between labels.
std::string cutWords(const std::optional<printer::LabelPlace>& stop) {
  if (!stop || !stop->labelCut)
    return {};
  return "; " + describeLabel(stop->label, stop->message) + " was cut";
}

// "; labels 87 to 96 may print twice: the printer may have dropped them unread".
std::string twiceWords(const std::optional<printer::LabelRange>& labels) {
  return labels ? "; " + printer::mayPrintTwiceWords(*labels) : std::string();
}

}  // namespace

std::string counted(std::uint64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::optional<printer::LabelPlace> RunReport::placeAfter(
    const printer::SendOutcome& outcome) const {
  if (outcome.stop) {
    const printer::RunJob& job = *outcome.stop->job;
    printer::LabelPlace place = printer::placeOf(job, outcome.stop->taken);
    place.runWhole = place.label > labels_ && place.taken >= job.job.closing.size();
    // Brought back in step, the printer stands where the cut label is printed again whole.
    if (outcome.cut) {
      const printer::LabelPlace cut = printer::placeOf(*outcome.cut->job, outcome.cut->taken);
      place.labelCut = cut.labelCut;
      place.message = cut.message;
    }
    return place;
  }
  if (!outcome.lastPut)
    return std::nullopt;
  printer::LabelPlace place = printer::placeOf(*outcome.lastPut, outcome.lastPut->size());
  place.runWhole = outcome.lastPut->lastLabel() == labels_;
  return place;
}

void RunReport::reportDone(const std::string& outputName) const {
  std::fprintf(messages_, "bclbl-print: %s, at %s\n", printedWords(labels_ + 1).c_str(),
               platform::escapeControlBytes(outputName).c_str());
}

int RunReport::report(const printer::SendOutcome& outcome) const {
  using End = printer::SendOutcome::End;
  if (outcome.end == End::kStopped) {
    std::fprintf(messages_, "bclbl-print: %s\n",
                 platform::escapeControlBytes(outcome.failure->detail()).c_str());
    reportStop(placeAfter(outcome), outcome.mayPrintTwice, outcome.owed);
    return kPrinterFailed;
  }
  if (outcome.signal == 0)
    return kPrinted;
  std::fprintf(messages_, "bclbl-print: %s\n", signalWords(outcome.signal).c_str());
  const std::optional<printer::LabelPlace> place =
      outcome.end == End::kDone ? printer::LabelPlace{labels_ + 1, 0, false, {}, true}
                                : placeAfter(outcome);
  if (outcome.onItsWay && place)
    reportOnItsWay(*place, outcome);
  else if (place && place->runWhole)
    std::fprintf(messages_, "bclbl-print: %s\n", printedWords(place->label).c_str());
  else
    reportStop(place, outcome.mayPrintTwice, outcome.owed);
  return kEndedBySignal + outcome.signal;
}

// What the printer has read, what is on its way to it, and how to go on once that has printed
// or should it not reach the printer: the program ends before it knows.
void RunReport::reportOnItsWay(const printer::LabelPlace& reached,
                               const printer::SendOutcome& outcome) const {
  const printer::OnItsWay& way = *outcome.onItsWay;
  std::optional<printer::LabelPlace> surely;
  if (way.surely)
    surely = printer::placeOf(*way.surely->job, way.surely->taken);
  const std::uint64_t read = surely ? surely->label : start_.label;
  std::string words = printedWords(read);
  if (reached.label > read + 1)
    words += "; labels " + std::to_string(read) + " to " + std::to_string(reached.label - 1) +
             " are on their way to it";
  else if (reached.label == read + 1)
    words += "; label " + std::to_string(read) + " is on its way to it";
  if (!reached.runWhole) {
    words += cutWords(reached) + twiceWords(outcome.mayPrintTwice) +
             "; to go on: " + commandFrom(command_, reached.label, reached.taken, outcome.owed);
  }
  std::fprintf(messages_, "bclbl-print: %s\n", words.c_str());
  const std::string fromSurely =
      surely ? commandFrom(command_, read, 0, way.owed)
             : commandFrom(command_, start_.label, start_.taken, start_.owed);
  std::fprintf(messages_,
               "bclbl-print: should what is on its way not reach the printer, to go on: %s\n",
               fromSurely.c_str());
}

// "the printer has labels 1 to 36 of 100", when it stopped before label `stop`: what is known
// of them, which the printer has read, whatever becomes of them there.
std::string RunReport::printedWords(std::uint64_t stop) const {
  const std::string total = std::to_string(labels_);
  if (stop == 1)
    return "the printer has no label of " + total;
  return "the printer has " + (stop == 2 ? "label 1" : "labels 1 to " + std::to_string(stop - 1)) +
         " of " + total;
}

void RunReport::reportStop(const std::optional<printer::LabelPlace>& stop,
                           const std::optional<printer::LabelRange>& mayPrintTwice,
                           const std::optional<std::uint64_t>& owed) const {
  if (!stop) {
    std::fprintf(messages_, "bclbl-print: no label of the run was printed; to go on: %s\n",
                 commandFrom(command_, start_.label, start_.taken, start_.owed).c_str());
    return;
  }
  const std::string words = printedWords(stop->label);
  if (stop->runWhole) {
    std::fprintf(messages_, "bclbl-print: %s; the printer failed at the end of the run\n",
                 words.c_str());
    return;
  }
  std::fprintf(messages_, "bclbl-print: %s%s; to go on: %s\n", words.c_str(),
               (cutWords(stop) + twiceWords(mayPrintTwice)).c_str(),
               commandFrom(command_, stop->label, stop->taken, owed).c_str());
}

}  // namespace print_cli
