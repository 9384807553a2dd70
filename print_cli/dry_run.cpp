#include "print_cli/dry_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/carriage.h"
#include "platform/code_page_437.h"
#include "platform/outside_text.h"
#include "print_cli/run_report.h"
#include "printer/print_job.h"

namespace print_cli {

namespace {

// The account's line for one message, and the bytes of its job that printing would send.
std::uint64_t account(std::FILE* out, const printer::RunJob& job, const CheckedLabel& label,
                      const RunStart& start) {
  std::string line = job.labelCount() == 1 ? "label " + std::to_string(job.firstLabel)
                                           : "labels " + std::to_string(job.firstLabel) + " to " +
                                                 std::to_string(job.lastLabel());
  line += ": " + platform::toUtf8(label.barCodeMessage);
  if (!label.textLine.empty())
    line += ", text line \"" + platform::toUtf8(label.textLine) + "\"";
  std::fprintf(out, "%s\n", platform::escapeControlBytes(line).c_str());
  if (job.index < start.job)
    return 0;
  if (job.index > start.job)
    return job.size();
  const printer::RetryPoint retryPoint = printer::retryPointAfter(job.job, {}, start.taken);
  std::uint64_t bytes =
      start.owed ? printer::completionOwing(*start.owed).size() : retryPoint.completion.size();
  // Past the closing, once the printer has part of it, nothing of the job is left to send.
  if (retryPoint.part <= printer::closingPart(job.job))
    bytes += job.size() - job.partStart(retryPoint.part);
  return bytes;
}

// The widths of the symbols listed, each once, so that the stock and carriage can be held
// against them.
void listWidths(std::FILE* out, std::vector<int>& symbolWidths) {
  if (symbolWidths.empty())
    return;
  std::sort(symbolWidths.begin(), symbolWidths.end());
  std::string line = symbolWidths.size() == 1 ? "symbol width: " : "symbol widths: ";
  for (std::size_t i = 0; i < symbolWidths.size(); ++i) {
    line += i == 0 ? "" : ", ";
    line += platform::inchesText(static_cast<double>(symbolWidths[i]) /
                                 printer::kGraphicsColumnsPerInch);
  }
  std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace

int writeDryRun(CheckedMessages& messages, JobMaker& jobs, const CheckedRun& checked,
                const RunOptions& options, const RunStreams& streams) {
  // Read anew once the check found no fault, so that a run with a fault lists nothing but its
  // faults.
  messages.rewind();
  std::uint64_t firstLabel = 1;
  std::uint64_t bytes = 0;
  CheckedLabel label;
  // In dot columns, each once.
  std::vector<int> symbolWidths;
  // An account that cannot be written goes no further: a serial run may be endless.
  for (std::uint64_t index = 0; !std::ferror(streams.out) && messages.next(label); ++index) {
    const printer::SharedJob job = jobs.make(label, firstLabel, index);
    bytes += account(streams.out, *job, label, *checked.start);
    firstLabel += static_cast<std::uint64_t>(label.labelCount);
    const int columns =
        symbolColumns(options.settings, label, options.settings.labelSettings.barCodeSize);
    if (columns > 0 &&
        std::find(symbolWidths.begin(), symbolWidths.end(), columns) == symbolWidths.end())
      symbolWidths.push_back(columns);
  }
  listWidths(streams.out, symbolWidths);
  std::fprintf(streams.out, "%s, %s, %s to %s\n", counted(checked.messages, "message").c_str(),
               counted(checked.labels - (options.start.label - 1), "label").c_str(),
               counted(bytes, "byte").c_str(),
               platform::escapeControlBytes(options.outputName).c_str());
  // An account that was lost (a full disk) is no check done; a reader that left once it had
  // what it wanted (| head -1) ends it quietly, as it ends GNU tools.
  if (std::fflush(streams.out) != 0 || std::ferror(streams.out)) {
    if (errno == EPIPE)
      return kPrinted;
    std::fprintf(streams.messages, "bclbl-print: cannot write what would be printed: %s\n",
                 std::strerror(errno));
    return kPrinterFailed;
  }
  return kPrinted;
}

}  // namespace print_cli
