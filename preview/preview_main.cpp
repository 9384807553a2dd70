// bclbl-preview: draws the labels of a printer stream as PNG or PDF at true size.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "preview/command_line.h"
#include "preview/renderer.h"
#include "preview/stream_reader.h"

namespace {

constexpr const char* kProgram = "bclbl-preview";

void report(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

/// Takes the labels as the reader completes them and writes them in the chosen format.
class LabelWriter {
 public:
  LabelWriter(const preview::CommandLine& commandLine, const preview::LabelFont& font)
      : commandLine_(commandLine), png_(font, commandLine.dpi) {
    if (commandLine.format == preview::OutputFormat::kPdf) {
      pdf_.emplace(commandLine.output, font);
    }
  }

  void add(preview::Label&& label) {
    if (!error_.empty()) {
      return;
    }
    if (pdf_) {
      pdf_->add(label, error_);
    } else if (commandLine_.output == "-") {
      if (label.number == 1) {
        writePng(label, stdout, "standard output");
      } else {
        error_ =
            "standard output takes one PNG and the stream holds more labels: give -o "
            "NAME.png for one file per label, or -o NAME.pdf";
      }
    } else if (!held_ && label.number == 1) {
      held_ = std::move(label);
    } else {
      if (held_) {
        writePngFile(*held_, preview::numberedPath(commandLine_.output, held_->number));
        held_.reset();
      }
      writePngFile(label, preview::numberedPath(commandLine_.output, label.number));
    }
  }

  /// Writes what is still held; false with the error reported if anything failed.
  bool finish() {
    if (error_.empty() && held_) {
      writePngFile(*held_, commandLine_.output);
    }
    if (error_.empty() && pdf_) {
      pdf_->finish(error_);
    }
    if (!error_.empty()) {
      report(error_);
      return false;
    }
    return true;
  }

 private:
  void writePngFile(const preview::Label& label, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      error_ = "cannot write " + path + ": " + std::strerror(errno);
      return;
    }
    writePng(label, file, path);
    if (std::fclose(file) != 0 && error_.empty()) {
      error_ = "cannot write " + path + ": " + std::strerror(errno);
    }
  }

  void writePng(const preview::Label& label, std::FILE* file, const std::string& name) {
    std::string detail;
    if (!png_.write(label, file, detail)) {
      error_ = name + ": " + detail;
    }
  }

  const preview::CommandLine& commandLine_;
  preview::PngWriter png_;
  std::optional<preview::PdfDocument> pdf_;
  std::optional<preview::Label> held_;
  std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
  preview::CommandLine commandLine;
  std::string error;
  if (!preview::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), commandLine,
                                 error)) {
    report(error);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return 2;
  }
  if (commandLine.action == preview::CommandLine::Action::kHelp) {
    std::fputs(preview::helpText().c_str(), stdout);
    return 0;
  }
  if (commandLine.action == preview::CommandLine::Action::kVersion) {
    std::printf("%s %s\n", kProgram, BCLBL_VERSION);
    return 0;
  }
  if (commandLine.output == "-" && isatty(STDOUT_FILENO)) {
    report("standard output is a terminal: give -o NAME.pdf or -o NAME.png");
    return 2;
  }

  const bool fromStandardInput = commandLine.input == "-";
  const std::string inputName = fromStandardInput ? "standard input" : commandLine.input;
  std::FILE* input = fromStandardInput ? stdin : std::fopen(commandLine.input.c_str(), "rb");
  if (input == nullptr) {
    report("cannot open " + inputName + ": " + std::strerror(errno));
    return 1;
  }

  preview::LabelFont font;
  if (font.family() != "DejaVu Sans Mono") {
    report("warning: DejaVu Sans Mono is not installed; text is drawn in " + font.family());
  }
  LabelWriter writer(commandLine, font);
  preview::StreamReader reader({commandLine.pins},
                               [&](preview::Label&& label) { writer.add(std::move(label)); });
  std::vector<std::uint8_t> buffer(64 * 1024);
  bool readFailed = false;
  for (;;) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), input);
    reader.feed(std::span(buffer.data(), count));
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
  reader.finish();
  for (const std::string& line : reader.warnings().lines()) {
    report("warning: " + line);
  }
  if (!writer.finish()) {
    return 1;
  }
  if (reader.labelCount() == 0) {
    report("no labels in " + inputName);
    return 1;
  }
  return 0;
}
