// bclbl-preview: draws the labels of a printer stream as PNG or PDF at true size.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_options.h"
#include "platform/outside_text.h"
#include "preview/command_line.h"
#include "preview/job_preview.h"
#include "preview/listener.h"
#include "preview/sheet_templates.h"

namespace {

constexpr const char* kProgram = "bclbl-preview";

// Messages repeat file names, which may hold control bytes: shown escaped, never obeyed.
void report(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, platform::escapeControlBytes(message).c_str());
}

// Draws the stream of the command line's input into its output; the exit status.
int previewStream(const preview::CommandLine& commandLine, const preview::LabelFont& font) {
  const bool fromStandardInput = commandLine.input == "-";
  const std::string inputName = fromStandardInput ? "standard input" : commandLine.input;
  std::FILE* input = fromStandardInput ? stdin : std::fopen(commandLine.input.c_str(), "rb");
  if (input == nullptr) {
    report("cannot open " + inputName + ": " + std::strerror(errno));
    return 1;
  }
  preview::JobPreview job(commandLine, font, commandLine.output, inputName);
  std::vector<std::uint8_t> buffer(64 * 1024);
  bool readFailed = false;
  for (;;) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), input);
    if (!job.feed(std::span(buffer.data(), count))) {
      break;
    }
    if (count < buffer.size()) {
      readFailed = std::ferror(input) != 0;
      break;
    }
  }
  const int readErrno = errno;
  if (!fromStandardInput) {
    std::fclose(input);
  }
  if (readFailed) {
    report("cannot read " + inputName + ": " + std::strerror(readErrno));
    return 1;
  }
  const preview::JobPreview::Outcome outcome = job.finish();
  for (const std::string& message : outcome.messages) {
    report(message);
  }
  return outcome.written ? 0 : 1;
}

// Takes print jobs from the network until stopped; the exit status.
int listen(const preview::CommandLine& commandLine, const preview::LabelFont& font) {
  preview::Listener listener(commandLine, font, report);
  std::string error;
  if (!listener.open(error)) {
    report(error);
    return 1;
  }
  report("listening on " + listener.address() + "; each job goes into " + commandLine.output);
  return 128 + listener.serve();
}

// --list-sheets: the named sheets that hold every word, a line each; 1 when none does.
int listSheets(const std::vector<std::string>& words) {
  auto read = preview::readSheetTemplates(preview::templateFolders());
  if (const std::string* fault = std::get_if<std::string>(&read)) {
    report(*fault);
    return 1;
  }
  const std::vector<preview::SheetTemplate> found =
      preview::sheetsMatching(std::get<std::vector<preview::SheetTemplate>>(read), words);
  for (const preview::SheetTemplate& sheet : found) {
    std::printf("%-28s  %-30s  %s\n", platform::escapeControlBytes(sheet.name()).c_str(),
                sheet.geometry().c_str(), platform::escapeControlBytes(sheet.description).c_str());
  }
  const int written = platform::finishStandardOutput(kProgram);
  return written != 0 || found.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  preview::CommandLine commandLine;
  std::string error;
  if (!preview::parseCommandLine(std::vector<std::string>(argv, argv + argc), commandLine, error)) {
    report(error);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return 2;
  }
  if (commandLine.action == preview::CommandLine::Action::kHelp) {
    std::fputs(preview::helpText().c_str(), stdout);
    return platform::finishStandardOutput(kProgram);
  }
  if (commandLine.action == preview::CommandLine::Action::kVersion) {
    std::printf("%s %s\n", kProgram, BCLBL_VERSION);
    return platform::finishStandardOutput(kProgram);
  }
  if (commandLine.action == preview::CommandLine::Action::kListSheets)
    return listSheets(commandLine.sheetWords);
  if (!commandLine.listen && commandLine.output == "-" && isatty(STDOUT_FILENO)) {
    report("standard output is a terminal: give -o NAME.pdf or -o NAME.png");
    return 2;
  }
  // No one types a printer stream: from a terminal, the INPUT was left out, and the program
  // would wait for it without a word.
  if (!commandLine.listen && commandLine.input == "-" && isatty(STDIN_FILENO)) {
    report(
        "standard input is a terminal: give the printer stream as INPUT, or pipe it in "
        "(bclbl-print -o - ... | bclbl-preview)");
    return 2;
  }
  const preview::LabelFont font;
  if (font.family() != "DejaVu Sans Mono") {
    report("warning: DejaVu Sans Mono is not installed; text is drawn in " + font.family());
  }
  return commandLine.listen ? listen(commandLine, font) : previewStream(commandLine, font);
}
