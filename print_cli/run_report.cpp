#include "print_cli/run_report.h"

#include <cstring>

#include "platform/code_page_437.h"
#include "platform/outside_text.h"
#include "print_cli/label_run.h"

namespace print_cli {

namespace {

// The inverse of a position in a job: the label whose stretch holds it. The commands before a
// job's first label are the closing of the job before, which every job of a run has alike.
LabelPlace placeOf(const printer::RunJob& job, std::uint64_t taken) {
  const std::uint64_t previousClosing = job.index > 0 ? job.job.closing.size() : 0;
  const std::uint64_t labelsEnd = job.partStart(printer::closingPart(job.job));
  if (taken >= labelsEnd)
    return {job.lastLabel() + 1, taken - labelsEnd};
  if (taken < job.partStart(1))
    return {job.firstLabel, previousClosing + taken};
  const std::uint64_t label = (taken - job.partStart(1)) / job.labelSize();
  const std::uint64_t inLabel = taken - job.partStart(static_cast<int>(label) + 1);
  const std::uint64_t lead = label == 0 ? previousClosing + job.partStart(1) : 0;
  return {job.firstLabel + label, lead + inLabel, inLabel > 0, job.message};
}

std::string describeLabel(std::uint64_t label, const std::string& message) {
  return "label " + std::to_string(label) + " (" + platform::toUtf8(message) + ")";
}

std::string signalWords(int signal) {
  const char* name = sigabbrev_np(signal);
  return "ended by " +
         (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
}

std::string startOption(std::uint64_t label, std::uint64_t taken) {
  if (label == 1 && taken == 0)
    return {};
  std::string option = " --start-at " + std::to_string(label);
  if (taken > 0)
    option += ":" + std::to_string(taken);
  return option;
}

// "; label 37 (ABC0037) was cut", or nothing when the printer stopped between labels.
std::string cutWords(const std::optional<LabelPlace>& stop) {
  if (!stop || !stop->labelCut)
    return {};
  return "; " + describeLabel(stop->label, stop->message) + " was cut";
}

}  // namespace

std::string counted(std::uint64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::optional<LabelPlace> RunReport::placeAfter(const printer::SendOutcome& outcome) const {
  if (outcome.stop) {
    const printer::RunJob& job = *outcome.stop->job;
    LabelPlace place = placeOf(job, outcome.stop->taken);
    place.runWhole = place.label > labels_ && place.taken >= job.job.closing.size();
    // Brought back in step, the printer stands where the cut label is printed again whole.
    if (outcome.cut) {
      const LabelPlace cut = placeOf(*outcome.cut->job, outcome.cut->taken);
      place.labelCut = cut.labelCut;
      place.message = cut.message;
    }
    return place;
  }
  if (!outcome.lastPut)
    return std::nullopt;
  LabelPlace place = placeOf(*outcome.lastPut, outcome.lastPut->size());
  place.runWhole = outcome.lastPut->lastLabel() == labels_;
  return place;
}

int RunReport::report(const printer::SendOutcome& outcome) const {
  using End = printer::SendOutcome::End;
  if (outcome.end == End::kStopped) {
    std::fprintf(messages_, "bclbl-print: %s\n",
                 platform::escapeControlBytes(outcome.failure->detail()).c_str());
    reportStop(placeAfter(outcome));
    return kPrinterFailed;
  }
  if (outcome.signal == 0)
    return kPrinted;
  std::fprintf(messages_, "bclbl-print: %s\n", signalWords(outcome.signal).c_str());
  const std::optional<LabelPlace> place =
      outcome.end == End::kDone ? LabelPlace{labels_ + 1, 0, false, {}, true} : placeAfter(outcome);
  if (place && place->runWhole)
    std::fprintf(messages_, "bclbl-print: %s\n", printedWords(place->label).c_str());
  else
    reportStop(place);
  return kEndedBySignal + outcome.signal;
}

// "labels 1 to 36 of 100 printed", when the printer stopped before label `stop`.
std::string RunReport::printedWords(std::uint64_t stop) const {
  const std::string total = std::to_string(labels_);
  if (stop == 1)
    return "no label of " + total + " printed";
  return (stop == 2 ? "label 1" : "labels 1 to " + std::to_string(stop - 1)) + " of " + total +
         " printed";
}

void RunReport::reportStop(const std::optional<LabelPlace>& stop) const {
  if (!stop) {
    std::fprintf(messages_, "bclbl-print: no label of the run was printed; to go on: %s%s\n",
                 command_.c_str(), startOption(start_.label, start_.taken).c_str());
    return;
  }
  const std::string words = printedWords(stop->label);
  if (stop->runWhole) {
    std::fprintf(messages_, "bclbl-print: %s; the printer failed at the end of the run\n",
                 words.c_str());
    return;
  }
  std::fprintf(messages_, "bclbl-print: %s%s; to go on: %s%s\n", words.c_str(),
               cutWords(stop).c_str(), command_.c_str(),
               startOption(stop->label, stop->taken).c_str());
}

}  // namespace print_cli
